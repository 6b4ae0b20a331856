// The rofi script mode of the package, run as rofi runs it (ROFI_RETV, ROFI_INFO, the typed text
// as its argument) against the real app stand-in: the rows it prints, and what it starts for a
// chosen row or key.
//
// The desktop's programs (xdg-open, systemctl, an editor) are small shell scripts in a folder at
// the front of PATH. Each appends "NAME [ARG] [ARG]..." and a newline to a log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/e2e/real_app.hpp"

namespace vantle::e2e {
namespace launcher_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One row of rofi's script protocol: the text shown, and its row options ("info", ...).
struct Row {
  std::string text;
  std::map<std::string, std::string> options;
};

// What one run of the script printed: the mode options (prompt, message...) and the rows.
struct Shown {
  std::map<std::string, std::string> modeOptions;
  std::vector<Row> rows;
};

Shown parse(const std::string& out) {
  Shown shown;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    size_t nul = line.find('\0');
    std::map<std::string, std::string> options;
    if (nul != std::string::npos) {
      std::istringstream fields(line.substr(nul + 1));
      std::string key;
      std::string value;
      while (std::getline(fields, key, '\x1f') && std::getline(fields, value, '\x1f')) {
        options[key] = value;
      }
    }
    if (nul == 0) {
      shown.modeOptions.insert(options.begin(), options.end());
    } else {
      shown.rows.push_back({line.substr(0, nul), options});
    }
  }
  return shown;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LauncherTest : public AppTest {
 protected:
  std::string bin = sandbox.root + "/bin";
  std::string log = sandbox.root + "/ran.log";

  void SetUp() override {
    if (!fs::exists("/usr/bin/jq") && !fs::exists("/bin/jq")) {
      GTEST_SKIP() << "the launcher script needs jq, which is not installed";
    }
    fs::create_directories(bin);
    for (const char* name : {"xdg-open", "systemctl", "my-editor"}) {
      std::string path = bin + "/" + name;
      std::ofstream(path) << "#!/bin/sh\n{ printf '%s' '" << name
                          << "'; for a; do printf ' [%s]' \"$a\"; done; echo; } >> '" << log
                          << "'\n";
      fs::permissions(path, fs::perms::owner_all);
    }
  }

  // The script as rofi runs it: `retv` in ROFI_RETV, `info` (when given) in ROFI_INFO, and
  // `text` as its one argument. It finds vantle on PATH, after the stand-ins.
  Shown launcher(int retv, const std::vector<std::string>& text = {},
                 const std::optional<std::string>& info = std::nullopt) {
    std::vector<std::string> argv{VANTLE_LAUNCHER};
    argv.insert(argv.end(), text.begin(), text.end());
    std::vector<std::string> environment{
        "ROFI_RETV=" + std::to_string(retv),
        "PATH=" + bin + ":" + fs::path(VANTLE_BINARY).parent_path().string() + ":/usr/bin:/bin"};
    if (info) environment.push_back("ROFI_INFO=" + *info);
    auto result = testing::runProcess(argv, sandbox.environment(environment), sandbox.home);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return parse(result.out);
  }

  // The row whose text begins with `start`, or an empty row (and a failure).
  Row rowStarting(const Shown& shown, const std::string& start) {
    for (const Row& row : shown.rows) {
      if (row.text.rfind(start, 0) == 0) return row;
    }
    ADD_FAILURE() << "no row starts with " << start;
    return {};
  }

  // The log once `count` lines have arrived: the programs run detached, a moment later.
  std::string ran(size_t count) {
    waitUntil([&] {
      std::string text = readFile(log);
      return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= count;
    });
    return readFile(log);
  }

  void preferences(const json& values) {
    std::string folder = sandbox.configHome + "/com.quietforge.Vantle";
    fs::create_directories(folder);
    std::ofstream(folder + "/preferences.json") << values.dump();
  }
};

TEST_F(LauncherTest, SearchesTheTypedTextAndOpensTheChosenRowsPathAsItIs) {
  // A name that a shell would read as code, and a line break that rofi would read as a new row.
  const std::string name = "it's $HOME; `touch pwned` \"x\"\nline.txt";
  make("docs/" + name);
  startRealApp();
  Shown shown = launcher(2, {"it's"});
  EXPECT_EQ(shown.modeOptions["prompt"], "Vantle");
  EXPECT_EQ(shown.modeOptions["use-hot-keys"], "true");
  Row row = rowStarting(shown, "it's $HOME; `touch pwned` \"x\"\xEF\xBF\xBDline.txt  —  ~/docs");
  EXPECT_EQ(row.options.count("nonselectable"), 0u);
  const std::string path = home("docs/" + name);
  EXPECT_EQ(json::parse(row.options["info"]).value("arg", ""), path);

  // Enter on it: rofi passes the row's text and its info.
  Shown after = launcher(1, {row.text}, row.options["info"]);
  EXPECT_TRUE(after.rows.empty()) << "rofi closes when the script prints no row";
  EXPECT_EQ(ran(2), "xdg-open [" + path + "]\n");
  EXPECT_FALSE(fs::exists(home("pwned")));
  EXPECT_FALSE(fs::exists(home("docs/pwned")));
}

TEST_F(LauncherTest, AQueryThatLooksLikeCodeOrAnOptionIsOnlyEverAQuery) {
  startRealApp();
  for (const std::string query : {"$(touch pwned)", "-x; touch pwned", "--help"}) {
    Shown shown = launcher(2, {query});
    ASSERT_EQ(shown.rows.size(), 1u) << query;
    EXPECT_EQ(shown.rows[0].text, "No files match \"" + query + "\"");
    EXPECT_EQ(shown.rows[0].options["nonselectable"], "true");
  }
  EXPECT_FALSE(fs::exists(home("pwned")));
}

TEST_F(LauncherTest, ModifierKeysDoWhatTheRowsModifiersSay) {
  make("docs/report.txt");
  preferences({{"editorApp", bin + "/my-editor"}, {"terminalApp", "/nowhere/terminal"}});
  startRealApp({"--no-tcp"}, {"PATH=" + bin + ":/usr/bin:/bin"});
  Row row = rowStarting(launcher(2, {"report"}), "report.txt");
  const std::string path = home("docs/report.txt");

  // Alt+1: the folder that holds it.
  EXPECT_TRUE(launcher(10, {row.text}, row.options["info"]).rows.empty());
  EXPECT_EQ(ran(1), "xdg-open [" + home("docs") + "]\n");
  // Alt+2: the editor of the preferences, started by the app.
  EXPECT_TRUE(launcher(11, {row.text}, row.options["info"]).rows.empty());
  EXPECT_EQ(ran(2), "xdg-open [" + home("docs") + "]\nmy-editor [" + path + "]\n");
  // Alt+3: no terminal is installed; the row that says so cannot be chosen, and nothing runs.
  Shown refused = launcher(12, {row.text}, row.options["info"]);
  ASSERT_EQ(refused.rows.size(), 1u);
  EXPECT_EQ(refused.rows[0].text, "Set a terminal in Vantle Settings > Open With");
  EXPECT_EQ(refused.rows[0].options["nonselectable"], "true");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(readFile(log), "xdg-open [" + home("docs") + "]\nmy-editor [" + path + "]\n");
}

TEST_F(LauncherTest, WithoutTheAppItsRowStartsItsUnit) {
  Shown shown = launcher(0);
  ASSERT_EQ(shown.rows.size(), 1u);
  EXPECT_EQ(shown.rows[0].text, "Vantle isn't running  —  ↩ to open it");
  EXPECT_EQ(shown.rows[0].options.count("nonselectable"), 0u);
  // The stand-in systemctl starts nothing, so the search that follows finds the app still gone.
  Shown after = launcher(1, {shown.rows[0].text}, shown.rows[0].options["info"]);
  EXPECT_EQ(ran(1), "systemctl [--user] [start] [vantle-app.service]\n");
  ASSERT_EQ(after.rows.size(), 1u);
  EXPECT_EQ(after.rows[0].text, shown.rows[0].text);
}

}  // namespace
}  // namespace launcher_test
}  // namespace vantle::e2e
