// The manual page generated from the command tree: roff escaping, and a page that lists every
// visible command and option and nothing hidden.
#include "cli/manual_page.hpp"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <map>
#include <set>
#include <sstream>

#include "cli/command_tree_assembly.hpp"

namespace vantle::cli {
namespace manual_page_test {
namespace {

// Generates the manual page and checks it as roff text, from the escaping of single strings up to
// whole sections. The real command tree supplies the page for most tests: it is cut into lines and
// then into sections by heading, and those are compared with what CLI11 reports about the same
// tree. The last test builds a small tree with awkward texts, so that complete sections can be
// compared word for word.
struct EscapeCase {
  std::string text;
  std::string escaped;
};

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.text; }

class RoffEscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(RoffEscapeTest, KeepsTextFromBecomingRequestsOrEscapes) {
  EXPECT_EQ(roffEscape(GetParam().text), GetParam().escaped);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoffEscapeTest,
    ::testing::Values(EscapeCase{"", ""}, EscapeCase{"plain words", "plain words"},
                      EscapeCase{".so /etc/passwd", "\\&.so /etc/passwd"},
                      EscapeCase{"'br", "\\&'br"},
                      EscapeCase{"one\n.two\n'three\nfour.", "one\n\\&.two\n\\&'three\nfour."},
                      EscapeCase{"a.b 'c' d", "a.b 'c' d"}, EscapeCase{"C:\\temp", "C:\\etemp"},
                      EscapeCase{"\\fBbold\\fR", "\\efBbold\\efR"},
                      EscapeCase{"--count -c", "\\-\\-count \\-c"}, EscapeCase{"\n.", "\n\\&."}));

// A newline at the very end adds no extra entry, while an empty line inside the text comes back as
// an empty string, which the request test below relies on.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The page's subsections by heading, each with its lines up to the next heading.
std::map<std::string, std::string> sections(const std::string& page) {
  std::map<std::string, std::string> out;
  std::string* current = nullptr;
  for (const std::string& line : lines(page)) {
    if (line.rfind(".SS ", 0) == 0 || line.rfind(".SH ", 0) == 0) {
      // The key is the heading as written, quotes and roff escapes included, so lookups must spell
      // it the same way. The pointer stays good while further headings are added, because a
      // std::map does not move its elements.
      current = &out[line.substr(4)];
    } else if (current != nullptr) {
      // Lines before the first heading belong to no section and are dropped.
      current->append(line).append("\n");
    }
  }
  return out;
}

// Collects depth first, each parent before its children. In CLI11 an empty group name marks a
// hidden command, and skipping one also skips everything below it.
void collectVisible(const CLI::App& app, std::vector<const CLI::App*>& into) {
  for (const CLI::App* child : app.get_subcommands({})) {
    if (child->get_group().empty()) continue;
    into.push_back(child);
    collectVisible(*child, into);
  }
}

class ManualPageTest : public ::testing::Test {
 protected:
  // The page is generated last, since it describes the tree as it stands at that moment.
  void SetUp() override {
    assembleCommandTree(tree);
    tree.buildAllFamilies();
    page = manualPage(tree);
  }

  commands::CommandTree tree;
  std::string page;
};

TEST_F(ManualPageTest, EveryVisibleCommandHasASectionWithEachOfItsOptions) {
  std::vector<const CLI::App*> visible;
  collectVisible(tree.root(), visible);
  // A floor on the number of commands, so that a tree that came out nearly empty cannot pass by
  // giving the loop little to check.
  ASSERT_GT(visible.size(), 40u);
  auto bySection = sections(page);
  for (const CLI::App* app : visible) {
    std::string heading = "\"" + roffEscape(commands::commandPath(*app)) + "\"";
    auto section = bySection.find(heading);
    ASSERT_NE(section, bySection.end()) << heading;
    for (const CLI::Option* option : app->get_options()) {
      // An empty group hides an option just as it hides a command. The help flag is passed over
      // too, because the page leaves it out.
      if (option->get_group().empty() || option == app->get_help_ptr()) continue;
      // Only long names are looked up here; the short form is covered by the small tree at the
      // end.
      for (const std::string& name : option->get_lnames()) {
        EXPECT_NE(section->second.find("\\fB" + roffEscape("--" + name) + "\\fR"),
                  std::string::npos)
            << heading << " --" << name;
      }
      if (option->get_positional()) {
        EXPECT_NE(section->second.find("\\fI" + option->get_name(true) + "\\fR"), std::string::npos)
            << heading << " " << option->get_name(true);
      }
      // Only the first line of a description is searched for, escaped as the page would have it.
      if (!option->get_description().empty()) {
        std::string firstLine =
            option->get_description().substr(0, option->get_description().find('\n'));
        EXPECT_NE(section->second.find(roffEscape(firstLine)), std::string::npos)
            << heading << ": " << firstLine;
      }
    }
  }
}

TEST_F(ManualPageTest, HiddenCommandsAndTheHelpFlagAreLeftOut) {
  auto bySection = sections(page);
  // The hyphen in catch-up is escaped as in a real heading. Spelled plainly, the key would never
  // match, and the count would be zero even if the command were listed.
  for (const char* hidden : {"\"vantle mcp serve\"", "\"vantle catch\\-up\"", "\"vantle alfred\"",
                             "\"vantle alfred search\""}) {
    EXPECT_EQ(bySection.count(hidden), 0u) << hidden;
  }
  EXPECT_EQ(page.find("Print this help message"), std::string::npos);
}

// Every line that roff reads as a request is one the page means: no help text became one.
TEST_F(ManualPageTest, OnlyThePagesOwnRequestsStartALine) {
  // The complete set of requests the page may use, the comment marker among them. Text guarded
  // with \& begins with a backslash, so it does not reach this check; a new request in the
  // generator has to be added here.
  const std::set<std::string> requests{".\\\"", ".TH", ".nh", ".SH", ".SS",
                                       ".PP",   ".TP", ".br", ".nf", ".fi"};
  for (const std::string& line : lines(page)) {
    if (line.empty()) {
      ADD_FAILURE() << "an empty line (a blank line in roff)";
    } else if (line[0] == '.' || line[0] == '\'') {
      // The request name runs to the first space. When there is no space, find gives npos and
      // substr keeps the whole line, as with .PP.
      EXPECT_EQ(requests.count(line.substr(0, line.find(' '))), 1u) << line;
    }
  }
}

TEST_F(ManualPageTest, HasTheStandardSectionsAndEveryExitStatus) {
  std::string headings;
  for (const std::string& line : lines(page)) {
    if (line.rfind(".SH ", 0) == 0) headings.append(line.substr(4)).append("|");
  }
  // One joined string checks the names, the order and the absence of extra sections together.
  // Headings of several words keep their quotes.
  EXPECT_EQ(headings,
            "NAME|SYNOPSIS|DESCRIPTION|COMMANDS|QUERIES|\"EXIT STATUS\"|ENVIRONMENT|FILES|"
            "\"SEE ALSO\"|");
  EXPECT_NE(page.find(".SH NAME\nvantle \\- fast fuzzy file search from the command line\n"),
            std::string::npos);
  std::string exits = sections(page)["\"EXIT STATUS\""];
  // The closing \fR is part of the search, so status 1 cannot be satisfied by the entry for 127.
  for (const char* status : {"0", "1", "64", "127"}) {
    EXPECT_NE(exits.find(".TP\n\\fB" + std::string(status) + "\\fR\n"), std::string::npos)
        << status;
  }
  EXPECT_NE(sections(page)["ENVIRONMENT"].find("\\fBXDG_RUNTIME_DIR\\fR"), std::string::npos);
  // Every operator a person types is on the page, its backslashes kept for roff.
  std::string queries = sections(page)["QUERIES"];
  for (const char* term : {"\\fB\\&.pdf\\fR", "ext:pdf;jpg", "in:folder", "depth:N", "dm:time",
                           "size:size", "\\fB#tag\\fR", "\\fB@name\\fR", "\\e# \\e@ \\e["}) {
    EXPECT_NE(queries.find(term), std::string::npos) << term;
  }
}

// The tree needs a command object for each leaf, but the page is made without running one.
struct Leaf : commands::Command {
  void run() override {}
};

// A tree of our own whose texts try to become requests, with a default subcommand and a
// discussion laid out in lines.
TEST(ManualPageOfATreeTest, EscapesTheTreesTextsAndKeepsLaidOutLines) {
  commands::CommandTree tree;
  CLI::App& group = tree.addGroup(tree.root(), {"things", ".so /etc/passwd", ""}, "list");
  CLI::App& list =
      tree.addLeaf(group, {"list", "'br\nmore", "usage:\n  things list   all of them\n\nEnd."},
                   std::make_shared<Leaf>());
  int count = 0;
  std::vector<std::string> names;
  // capture_default_str records the value of count at this point, which is where the (default: 0)
  // expected below comes from.
  list.add_option("-n,--max-count", count, "At most \\fBthis\\fR many")->capture_default_str();
  list.add_option("names", names, "Which ones")->required();
  // The final true hides the leaf. It must be missing both as a section and from the Subcommands
  // line of its parent.
  tree.addLeaf(group, {"secret", "Hidden", "", true}, std::make_shared<Leaf>());

  std::string page = manualPage(tree);
  auto bySection = sections(page);
  EXPECT_EQ(bySection["\"vantle things\""],
            "\\fBvantle things\\fR [\\fIsubcommand\\fR]\n.PP\n\\&.so /etc/passwd\n"
            ".PP\nSubcommands: \\fBlist\\fR (run when no other is named).\n");
  // Text laid out in lines is wrapped in .nf and .fi so that roff does not refill it: the two-line
  // summary and the usage block get them, while the single line End. is an ordinary paragraph. The
  // positional takes several values and so is followed by dots, and being required it has no
  // brackets.
  EXPECT_EQ(bySection["\"vantle things list\""],
            "\\fBvantle things list\\fR [\\fIoptions\\fR] \\fInames\\fR ...\n"
            ".PP\n.nf\n\\&'br\nmore\n.fi\n"
            ".PP\n.nf\nusage:\n  things list   all of them\n.fi\n.PP\nEnd.\n"
            ".TP\n\\fInames\\fR ...\nWhich ones\n"
            ".TP\n\\fB\\-n\\fR, \\fB\\-\\-max\\-count\\fR \\fIINT\\fR\n"
            "At most \\efBthis\\efR many (default: 0)\n");
  EXPECT_EQ(bySection.count("\"vantle things secret\""), 0u);
}

}  // namespace
}  // namespace manual_page_test
}  // namespace vantle::cli
