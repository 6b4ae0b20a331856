// Default subcommands put in where the words name no subcommand.
#include "cli/default_routing.hpp"

#include <gtest/gtest.h>

#include "cli/command_tree_assembly.hpp"

namespace vantle::cli {
namespace default_routing_test {
namespace {

using Words = std::vector<std::string>;

struct Case {
  Words typed;
  Words routed;
};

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

}  // namespace
}  // namespace default_routing_test
}  // namespace vantle::cli
