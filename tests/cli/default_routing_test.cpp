// Default subcommands put in where the words name no subcommand.
#include "cli/default_routing.hpp"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <optional>

#include "cli/command_tree_assembly.hpp"

namespace vantle::cli {
namespace default_routing_test {
namespace {

using Words = std::vector<std::string>;

// Checks how typed words are routed, as tables run against the real command tree. Each Case pairs
// the words typed with the complete list expected back, so a row fixes both which subcommand is
// put in and where it goes. The second table asks whether typed words count as a plain query, and
// the last test walks the tree's own children so that the names plainQuery refuses keep in step
// with the families declared.
struct Case {
  Words typed;
  Words routed;
};

// GoogleTest finds this overload through the namespace of Case, so it has to stay beside the
// struct for failures to show the typed words.
void PrintTo(const Case& c, std::ostream* out) {
  for (const auto& word : c.typed) *out << word << ' ';
}

class DefaultRoutingTest : public ::testing::TestWithParam<Case> {};

TEST_P(DefaultRoutingTest, InsertsTheDefaults) {
  commands::CommandTree tree;
  assembleCommandTree(tree);
  tree.buildAllFamilies();
  EXPECT_EQ(routeDefaultSubcommands(tree, GetParam().typed), GetParam().routed);
}

// The default goes straight after the family and before its options: changes --json becomes
// changes list --json. A word that is no subcommand stays as an argument, so settings buttons
// under gains schema. A help flag after a family blocks the insertion, and a leading -- still gets
// search put before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultRoutingTest,
    ::testing::Values(
        Case{{}, {"search"}}, Case{{"notes"}, {"search", "notes"}},
        Case{{"--count", "5", "notes"}, {"search", "--count", "5", "notes"}},
        Case{{"search", "status"}, {"search", "status"}}, Case{{"status"}, {"status"}},
        Case{{"changes"}, {"changes", "list"}},
        Case{{"changes", "--json"}, {"changes", "list", "--json"}},
        Case{{"changes", "hidden"}, {"changes", "hidden"}},
        Case{{"settings", "buttons", "under"}, {"settings", "schema", "buttons", "under"}},
        Case{{"mcp"}, {"mcp", "status"}}, Case{{"mcp", "serve"}, {"mcp", "serve"}},
        Case{{"index"}, {"index"}}, Case{{"index", "add", "x"}, {"index", "add", "x"}},
        Case{{"logs"}, {"logs"}}, Case{{"alfred"}, {"alfred"}}, Case{{"--help"}, {"--help"}},
        Case{{"changes", "-h"}, {"changes", "-h"}}, Case{{"ignore"}, {"ignore", "show"}},
        Case{{"shortcut", "set"}, {"shortcut", "set"}}, Case{{"filter"}, {"filter", "list"}},
        Case{{"script", "x"}, {"script", "list", "x"}},
        Case{{"--", "-x"}, {"search", "--", "-x"}}));

struct PlainCase {
  Words typed;
  std::optional<std::string> query;
};

// Brackets keep the word boundaries visible: one word with a space prints as [a b], and an empty
// word as [].
void PrintTo(const PlainCase& c, std::ostream* out) {
  for (const auto& word : c.typed) *out << '[' << word << "] ";
}

class PlainQueryTest : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainQueryTest, IsOneWordThatNamesNothingElse) {
  EXPECT_EQ(plainQuery(GetParam().typed), GetParam().query);
}

// Matching is exact and case-sensitive: status is refused, while Status and statusx are queries.
// Two words, an empty word and a leading dash all give no query, but a dash inside a word does no
// harm.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainQueryTest,
    ::testing::Values(PlainCase{{"notes"}, "notes"}, PlainCase{{"a b"}, "a b"},
                      PlainCase{{"ext:pdf"}, "ext:pdf"}, PlainCase{{"caf\xc3\xa9"}, "caf\xc3\xa9"},
                      PlainCase{{"Status"}, "Status"}, PlainCase{{"statusx"}, "statusx"},
                      PlainCase{{"a-b"}, "a-b"}, PlainCase{{"x\ny"}, "x\ny"},
                      PlainCase{{}, std::nullopt}, PlainCase{{""}, std::nullopt},
                      PlainCase{{"notes", "2026"}, std::nullopt}, PlainCase{{"-v"}, std::nullopt},
                      PlainCase{{"--"}, std::nullopt}, PlainCase{{"-"}, std::nullopt},
                      PlainCase{{"--help"}, std::nullopt}, PlainCase{{"-h"}, std::nullopt},
                      PlainCase{{"help"}, std::nullopt}, PlainCase{{"--version"}, std::nullopt},
                      PlainCase{{"--generate-man-page"}, std::nullopt},
                      PlainCase{{"search"}, std::nullopt}, PlainCase{{"status"}, std::nullopt},
                      PlainCase{{"changes"}, std::nullopt}, PlainCase{{"catch-up"}, std::nullopt},
                      PlainCase{{"alfred"}, std::nullopt}, PlainCase{{"mcp"}, std::nullopt}));

// Every family the tree declares is a name that is not a plain query, and the other way round.
TEST(PlainQueryTest, KnowsEveryFamilyTheTreeDeclares) {
  commands::CommandTree tree;
  assembleCommandTree(tree);
  tree.buildAllFamilies();
  // The filter matters: without an argument CLI11 returns the subcommands met while parsing, and
  // nothing has been parsed here.
  auto children = tree.root().get_subcommands([](const CLI::App*) { return true; });
  // With no children the loop below would pass without checking a thing.
  ASSERT_FALSE(children.empty());
  for (const CLI::App* child : children) {
    EXPECT_TRUE(namesCommandFamily(child->get_name())) << child->get_name();
    EXPECT_FALSE(plainQuery({child->get_name()})) << child->get_name();
    for (const std::string& alias : child->get_aliases()) {
      EXPECT_FALSE(plainQuery({alias})) << alias;
    }
  }
}

}  // namespace
}  // namespace default_routing_test
}  // namespace vantle::cli
