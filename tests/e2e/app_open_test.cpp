// `vantle open` against the real app stand-in: each way of opening runs the program it should,
// with the paths it should, where it should, detached from the app; a request that cannot be
// carried out opens nothing and says why; the stash; and what was opened leads `recents`.
//
// The desktop's programs are played by small shell scripts in a folder that is the app's whole
// PATH. Each appends one line to a log: "NAME cwd=FOLDER [ARG] [ARG]...".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "link/records.hpp"
#include "platform/message_port.hpp"
#include "tests/e2e/real_app.hpp"
#include "tests/support/scoped_environment.hpp"

namespace vantle::e2e {
namespace app_open_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) found.push_back(line);
  return found;
}

// The fields of /proc/PID/stat after the command name: state, parent, group, session...
std::vector<std::string> processFields(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream in(stat.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

// The processes whose parent is `parent`, each with its state letter.
std::vector<std::string> childrenOf(pid_t parent) {
  std::vector<std::string> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto fields = processFields(std::stoi(name));
    if (fields.size() > 1 && fields[1] == std::to_string(parent)) {
      // The content indexer is the app's child for as long as the app runs.
      std::ifstream comm("/proc/" + name + "/comm");
      std::string command;
      std::getline(comm, command);
      if (command != "vantle-content") children.push_back(name + " " + fields[0]);
    }
  }
  return children;
}

// A signal set of /proc/PID/status ("SigBlk", "SigIgn"), bit N-1 for signal N.
uint64_t signalMask(const std::string& status, const std::string& name) {
  size_t at = status.find(name + ":\t");
  return at == std::string::npos
             ? ~uint64_t{0}
             : std::stoull(status.substr(at + name.size() + 2, 16), nullptr, 16);
}

class AppOpenTest : public AppTest {
 protected:
  std::string bin = sandbox.root + "/bin";
  std::string log = sandbox.root + "/ran.log";
  std::string stash = sandbox.dataHome + "/Vantle/Stash";

  void SetUp() override {
    fs::create_directories(bin);
    for (const char* name : {"xdg-open", "my-terminal", "my-editor", "my-shelf"}) fake(name);
    fakeDbusSend(0);
  }

  // A stand-in program that logs how it was run, then runs `rest` (shell text).
  void fake(const std::string& name, const std::string& rest = "") {
    script(name, "{ printf '%s cwd=%s' '" + name +
                     "' \"$(pwd -P)\"; for a; do printf ' [%s]' \"$a\"; done; echo; } >> '" + log +
                     "'\n" + rest);
  }

  // The file manager's bus call: logged without a folder (it runs wherever the app runs), and
  // ending with `status`, 0 when a file manager answered.
  void fakeDbusSend(int status) {
    script("dbus-send",
           "{ printf 'dbus-send'; for a; do printf ' [%s]' \"$a\"; done; echo; } >> '" + log +
               "'\nexit " + std::to_string(status) + "\n");
  }

  // Written whole and renamed into place: the app may run the old one meanwhile.
  void script(const std::string& name, const std::string& body) {
    std::string temporary = bin + "/." + name + ".new";
    std::ofstream(temporary) << "#!/bin/sh\n" << body;
    fs::permissions(temporary, fs::perms::owner_all);
    fs::rename(temporary, bin + "/" + name);
  }

  void preferences(const json& values) {
    std::string folder = sandbox.configHome + "/com.quietforge.Vantle";
    fs::create_directories(folder);
    std::ofstream(folder + "/preferences.json") << values.dump();
  }

  void startWithFakes() { startRealApp({"--no-tcp"}, {"PATH=" + bin}); }

  // The log's lines once `count` have arrived and a moment has passed for any more, sorted: the
  // programs run side by side.
  std::vector<std::string> ran(size_t count) {
    waitUntil([&] { return lines(readFile(log)).size() >= count; });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto found = lines(readFile(log));
    std::sort(found.begin(), found.end());
    return found;
  }

  // A request no command of the tool sends, straight to the app's port.
  link::VantleResponse answer(const json& request) {
    testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", sandbox.runtimeDir.c_str());
    auto reply = platform::exchangeWithPort("com.quietforge.Vantle.cli", 7, request.dump(), 2, 10);
    return link::decodeResponse(reply.data.value_or("")).value_or(link::VantleResponse{});
  }
};

TEST_F(AppOpenTest, EachWayRunsItsProgramWithThePathsInTheRightFolder) {
  make("docs/a.txt");
  make("docs/sub/");
  make("b c.txt");
  startWithFakes();
  const std::string h = sandbox.home;
  struct Case {
    std::vector<std::string> args;
    json preferences;
    int dbusStatus;
    std::vector<std::string> ran;
  };
  for (const Case& c : std::vector<Case>{
           // Relative paths are read against the folder the tool runs in (the home folder).
           {{"open", "docs/a.txt", "~/b c.txt"},
            json::object(),
            0,
            {"xdg-open cwd=" + h + " [" + h + "/b c.txt]",
             "xdg-open cwd=" + h + " [" + h + "/docs/a.txt]"}},
           {{"open", "--reveal", "docs/a.txt", "b c.txt"},
            json::object(),
            0,
            {"dbus-send [--session] [--print-reply] [--reply-timeout=5000] "
             "[--dest=org.freedesktop.FileManager1] [/org/freedesktop/FileManager1] "
             "[org.freedesktop.FileManager1.ShowItems] [array:string:file://" +
             h + "/docs/a.txt,file://" + h + "/b%20c.txt] [string:]"}},
           // No file manager answers: each folder that holds one of them is opened, once.
           {{"open", "--reveal", "docs/a.txt", "docs/sub", "b c.txt"},
            json::object(),
            1,
            {"dbus-send [--session] [--print-reply] [--reply-timeout=5000] "
             "[--dest=org.freedesktop.FileManager1] [/org/freedesktop/FileManager1] "
             "[org.freedesktop.FileManager1.ShowItems] [array:string:file://" +
                 h + "/docs/a.txt,file://" + h + "/docs/sub,file://" + h + "/b%20c.txt] [string:]",
             "xdg-open cwd=" + h + " [" + h + "]", "xdg-open cwd=" + h + " [" + h + "/docs]"}},
           // A terminal in each folder: a file's folder for a file, a folder itself.
           {{"open", "--terminal", "docs/a.txt", "docs/sub", "docs", "b c.txt"},
            {{"terminalApp", "my-terminal"}},
            0,
            {"my-terminal cwd=" + h, "my-terminal cwd=" + h + "/docs",
             "my-terminal cwd=" + h + "/docs/sub"}},
           {{"open", "--editor", "docs/a.txt", "b c.txt"},
            {{"editorApp", bin + "/my-editor"}},
            0,
            {"my-editor cwd=" + h + " [" + h + "/docs/a.txt] [" + h + "/b c.txt]"}},
           {{"open", "--shelve", "./docs/../docs/a.txt"},
            {{"shelfApp", "my-shelf"}},
            0,
            {"my-shelf cwd=" + h + " [" + h + "/docs/a.txt]"}},
       }) {
    fs::remove(log);
    preferences(c.preferences);
    fakeDbusSend(c.dbusStatus);
    auto result = run(c.args);
    EXPECT_EQ(result.status, 0) << c.args[1];
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    std::vector<std::string> expected = c.ran;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ran(expected.size()), expected) << c.args[1];
  }
}

TEST_F(AppOpenTest, ARequestThatCannotBeCarriedOutOpensNothing) {
  make("docs/a.txt");
  startWithFakes();
  auto missing = run({"open", "docs/a.txt", "gone.txt"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "error: No such file or folder: " + home("gone.txt") + "\n");
  struct Case {
    json request;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {{{"command", "open"}, {"action", "open"}, {"paths", json::array()}},
            "Give one or more paths to open"},
           {{{"command", "open"}, {"action", "reveal"}}, "Give one or more paths to open"},
           {{{"command", "open"}, {"action", "print"}, {"paths", {home("docs/a.txt")}}},
            "Unknown open action \"print\": use open, reveal, terminal, editor or shelve"},
       }) {
    EXPECT_EQ(answer(c.request).error, c.error) << c.request;
  }
  // Anything the refused requests had started would have logged before this one.
  EXPECT_EQ(run({"open", "docs/a.txt"}).status, 0);
  EXPECT_EQ(ran(1), std::vector<std::string>{"xdg-open cwd=" + sandbox.home + " [" +
                                             home("docs/a.txt") + "]"});
}

TEST_F(AppOpenTest, AProgramThatCannotBeStartedIsNamed) {
  make("docs/a.txt");
  startWithFakes();
  fs::remove(bin + "/xdg-open");
  fs::permissions(bin + "/my-terminal", fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    std::vector<std::string> args;
    json preferences;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           {{"open", "docs/a.txt"},
            json::object(),
            "error: could not start xdg-open: No such file or directory\n"},
           // The file manager does not answer, and the folder cannot be opened either.
           {{"open", "--reveal", "docs/a.txt"},
            json::object(),
            "error: could not start xdg-open: No such file or directory\n"},
           {{"open", "--editor", "docs/a.txt"},
            {{"editorApp", "/nowhere/editor"}},
            "error: could not start /nowhere/editor: No such file or directory\n"},
           {{"open", "--terminal", "docs/a.txt"},
            {{"terminalApp", "my-terminal"}},
            "error: could not start my-terminal: Permission denied\n"},
           {{"open", "--shelve", "docs/a.txt"},
            {{"shelfApp", ""}},
            "error: Set a shelf app in Vantle Settings > Open With\n"},
       }) {
    preferences(c.preferences);
    fakeDbusSend(1);
    auto result = run(c.args);
    EXPECT_EQ(result.status, 1) << c.args[1];
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
  // What could not be opened does not count as opened.
  EXPECT_EQ(run({"recents"}).out.find(home("docs/a.txt")), std::string::npos);
}

TEST_F(AppOpenTest, TheStashHoldsLinksWithFreeNames) {
  make("docs/a.txt");
  make("other/a.txt");
  make("b.txt");
  make(".env");
  make("one/notes.v2/");
  make("two/notes.v2/");
  startWithFakes();
  auto stashed = [&] {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(stash)) {
      entries[entry.path().filename()] = entry.is_symlink()
                                             ? fs::read_symlink(entry.path()).string()
                                             : "file " + readFile(entry.path());
    }
    return entries;
  };
  EXPECT_EQ(run({"open", "--shelve", "docs/a.txt", "other/a.txt"}).status, 0);
  struct stat folder {};
  ASSERT_EQ(::stat(stash.c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  // Something of the user's under a name the stash wants is left alone.
  std::ofstream(stash + "/b.txt") << "mine";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"open", "--shelve", "docs/a.txt"},
           {"open", "--shelve", "b.txt", ".env"},
           {"open", "--shelve", "one/notes.v2", "two/notes.v2"}}) {
    auto result = run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(stashed(), (std::map<std::string, std::string>{{"a.txt", home("docs/a.txt")},
                                                           {"a 2.txt", home("other/a.txt")},
                                                           {"b.txt", "file mine"},
                                                           {"b 2.txt", home("b.txt")},
                                                           {"env", home(".env")},
                                                           {"notes.v2", home("one/notes.v2")},
                                                           {"notes.v2 2", home("two/notes.v2")}}));
  EXPECT_FALSE(fs::exists(log));  // the stash runs no program
}

TEST_F(AppOpenTest, WhatWasOpenedLeadsTheRecentFiles) {
  make("docs/a.txt");
  make("docs/b.txt");
  preferences({{"editorApp", "my-editor"}});
  startWithFakes();
  make("fresh.txt");  // changed while the app runs, so a recent file of its own
  ASSERT_TRUE(waitUntil([&] { return run({"recents"}).out == home("fresh.txt\n"); }));
  EXPECT_EQ(run({"open", "docs/a.txt"}).status, 0);
  EXPECT_EQ(run({"open", "--editor", "docs/b.txt"}).status, 0);
  EXPECT_EQ(run({"recents"}).out,
            home("docs/b.txt\n") + home("docs/a.txt\n") + home("fresh.txt\n"));
  EXPECT_EQ(run({"recents", "--count", "2"}).out, home("docs/b.txt\n") + home("docs/a.txt\n"));
  // Opened again, it moves to the front, still listed once.
  EXPECT_EQ(run({"open", "--reveal", "docs/a.txt"}).status, 0);
  EXPECT_EQ(run({"recents"}).out,
            home("docs/a.txt\n") + home("docs/b.txt\n") + home("fresh.txt\n"));
}

TEST_F(AppOpenTest, ProgramsRunDetachedAndLeaveNoZombieInTheApp) {
  make("docs/a.txt");
  std::string pidFile = sandbox.root + "/terminal.pid";
  // A terminal that stays open, as a real one does.
  fake("my-terminal", "echo $$ > '" + pidFile + ".new'\n/bin/mv '" + pidFile + ".new' '" + pidFile +
                          "'\nexec /bin/sleep 30\n");
  preferences({{"terminalApp", "my-terminal"}});
  startWithFakes();
  EXPECT_EQ(run({"open", "docs/a.txt", "docs"}).status, 0);
  EXPECT_EQ(run({"open", "--terminal", "docs/a.txt"}).status, 0);
  ASSERT_TRUE(waitUntil([&] { return fs::exists(pidFile) && lines(readFile(log)).size() == 3; }));
  pid_t terminal = std::stoi(readFile(pidFile));
  auto terminalFields = processFields(terminal);
  auto appFields = processFields(realApp->pid());
  ASSERT_GE(terminalFields.size(), 4u);
  ASSERT_GE(appFields.size(), 4u);
  EXPECT_NE(terminalFields[1], std::to_string(realApp->pid()));  // not the app's child
  EXPECT_NE(terminalFields[3], appFields[3]);                    // a session of its own
  for (int stream = 0; stream < 3; ++stream) {
    std::string fd = "/proc/" + std::to_string(terminal) + "/fd/" + std::to_string(stream);
    EXPECT_EQ(fs::read_symlink(fd).string(), "/dev/null") << stream;
  }
  // The app blocks SIGINT and SIGTERM and ignores SIGPIPE for itself; a program it starts must not
  // inherit either.
  std::string status = readFile("/proc/" + std::to_string(terminal) + "/status");
  EXPECT_EQ(signalMask(status, "SigBlk"), 0u) << status;
  EXPECT_EQ(signalMask(status, "SigIgn") & (1u << (SIGPIPE - 1)), 0u) << status;
  ::kill(terminal, SIGTERM);
  // Every helper in between is gone and reaped.
  EXPECT_TRUE(waitUntil([&] { return childrenOf(realApp->pid()).empty(); }))
      << ::testing::PrintToString(childrenOf(realApp->pid()));
}

}  // namespace
}  // namespace app_open_test
}  // namespace vantle::e2e
