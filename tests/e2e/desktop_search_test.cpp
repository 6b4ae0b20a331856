// The desktop search against the real app stand-in on a session bus of the test's own: GNOME
// Shell's search provider and KRunner's runner called with gdbus as the desktops call them, the
// results, their descriptions and icons, opening (through stand-ins of the desktop's programs,
// which log how they were run), the start on demand from a service file, and what a hostile
// caller may send.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/real_app.hpp"
#include "tests/support/private_bus.hpp"

namespace vantle::e2e {
namespace desktop_search_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGdbus = "/usr/bin/gdbus";
constexpr const char* kDbusSend = "/usr/bin/dbus-send";
constexpr const char* kName = "com.quietforge.Vantle.SearchProvider";
constexpr const char* kProvider = "/com/quietforge/Vantle/SearchProvider";
constexpr const char* kShell = "org.gnome.Shell.SearchProvider2.";
constexpr const char* kRunner = "org.kde.krunner1.";

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DesktopSearchTest : public AppTest {
 protected:
  std::string bin = sandbox.root + "/bin";
  std::string log = sandbox.root + "/ran.log";
  std::unique_ptr<testing::PrivateBus> bus;

  void SetUp() override {
    if (::access(testing::kBusDaemon, X_OK) != 0) GTEST_SKIP() << "no dbus-daemon";
    if (::access(kGdbus, X_OK) != 0) GTEST_SKIP() << "no gdbus (libglib2.0-bin)";
    if (::access(kDbusSend, X_OK) != 0) GTEST_SKIP() << "no dbus-send (dbus-bin)";
    fs::create_directories(bin);
    for (const char* name : {"xdg-open", "dbus-send", "x-terminal-emulator", "wl-copy"}) {
      fake(name);
    }
    bus = std::make_unique<testing::PrivateBus>(sandbox.root + "/session-bus", appEnvironment());
  }

  // The app's environment beyond the sandbox's: the fakes as its whole PATH, a Wayland display
  // for the clipboard.
  std::vector<std::string> appEnvironment(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> extra{"PATH=" + bin, "WAYLAND_DISPLAY=wayland-test"};
    if (bus) extra.push_back(bus->environmentEntry());
    extra.insert(extra.end(), more.begin(), more.end());
    return sandbox.environment(extra);
  }

  // A stand-in program that logs "NAME [ARG]..." and ends well.
  void fake(const std::string& name) {
    std::string path = bin + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n{ printf '%s' '" << name
                        << "'; for a; do printf ' [%s]' \"$a\"; done; echo; } >> '" << log << "'\n";
    fs::permissions(path, fs::perms::owner_all);
  }

  // `environment` entries are added to appEnvironment()'s; a bare name takes one away.
  void startOnBus(const std::vector<std::string>& environment = {}) {
    if (!fs::exists(mountTable())) std::ofstream{mountTable()};
    realApp = std::make_unique<testing::RunningApp>(
        VANTLE_APP, std::vector<std::string>{"--no-tcp", "--mount-table", mountTable()},
        appEnvironment(environment));
    waitUntil([&] { return run({"status", "--json"}).out.find("\"idle\"") != std::string::npos; });
  }

  // gdbus's answer to one call: its printed reply, or the error it printed.
  std::string call(const std::string& path, const std::string& method,
                   const std::vector<std::string>& args, const std::string& destination = kName) {
    std::vector<std::string> argv{kGdbus,          "call", "--session", "--dest", destination,
                                  "--object-path", path,   "--method",  method};
    argv.insert(argv.end(), args.begin(), args.end());
    testing::ProcessResult result =
        testing::runProcess(argv, sandbox.environment({bus->environmentEntry()}), "", 20);
    return result.status == 0 ? result.out : "error: " + result.err;
  }
  std::string shell(const std::string& method, const std::vector<std::string>& args) {
    return call(kProvider, kShell + method, args);
  }
  std::string runner(const std::string& method, const std::vector<std::string>& args) {
    return call("/runner", kRunner + method, args);
  }

  std::string ran() const { return readFile(log); }
};

TEST_F(DesktopSearchTest, FindsWithTheToolsRankingAndDescribesEachResult) {
  make("Documents/notes.txt");
  make("meeting-notes.pdf");
  make("notes/");
  make("other.txt");
  startOnBus();
  EXPECT_EQ(shell("GetInitialResultSet", {"['notes']"}),
            "(['vantle-1', 'vantle-2', 'vantle-3'],)\n");
  // The same order as the tool's.
  EXPECT_EQ(run({"notes"}).out,
            home("notes/\n") + home("Documents/notes.txt\n") + home("meeting-notes.pdf\n"));
  EXPECT_EQ(shell("GetResultMetas", {"['vantle-3', 'vantle-1', 'vantle-2']"}),
            "([{'id': <'vantle-3'>, 'name': <'meeting-notes.pdf'>, 'description': <'~'>, "
            "'gicon': <'. GThemedIcon application-pdf x-office-document'>}, "
            "{'id': <'vantle-1'>, 'name': <'notes'>, 'description': <'~'>, 'gicon': <'folder'>}, "
            "{'id': <'vantle-2'>, 'name': <'notes.txt'>, 'description': <'~/Documents'>, "
            "'gicon': <'. GThemedIcon text-plain text-x-generic'>}],)\n");
  // The tool's operators work too; a path the index holds is an id of its own.
  EXPECT_EQ(shell("GetInitialResultSet", {"['notes', 'ext:pdf']"}), "(['vantle-3'],)\n");
  EXPECT_EQ(shell("GetResultMetas", {"['" + home("other.txt") + "']"}),
            "([{'id': <'" + home("other.txt") +
                "'>, 'name': <'other.txt'>, 'description': <'~'>, 'gicon': <'. GThemedIcon "
                "text-plain text-x-generic'>}],)\n");
}

TEST_F(DesktopSearchTest, ASubsearchNarrowsThePreviousResultsOnly) {
  make("notes-a.pdf");
  make("notes-b.txt");
  startOnBus();
  ASSERT_EQ(shell("GetInitialResultSet", {"['notes']"}), "(['vantle-1', 'vantle-2'],)\n");
  // A file that came since matches too, but it was not among the results narrowed; nor are
  // ids never handed out.
  make("notes-c.pdf");
  ASSERT_TRUE(waitUntil([&] { return run({"notes-c"}).out == home("notes-c.pdf\n"); }));
  EXPECT_EQ(shell("GetSubsearchResultSet",
                  {"['vantle-1', 'vantle-2', 'vantle-77', '/etc/passwd']", "['notes', 'pdf']"}),
            "(['vantle-1'],)\n");
  EXPECT_EQ(shell("GetInitialResultSet", {"['notes', 'pdf']"}), "(['vantle-1', 'vantle-3'],)\n");
}

TEST_F(DesktopSearchTest, ActivatingOpensAsVantleOpenDoesAndCountsInRecents) {
  make("docs/report.odt");
  startOnBus();
  ASSERT_EQ(shell("GetInitialResultSet", {"['report']"}), "(['vantle-1'],)\n");
  EXPECT_EQ(shell("ActivateResult", {"vantle-1", "['report']", "0"}), "()\n");
  ASSERT_TRUE(waitUntil([&] { return !ran().empty(); }));
  EXPECT_EQ(ran(), "xdg-open [" + home("docs/report.odt") + "]\n");
  EXPECT_EQ(run({"recents", "--count", "1"}).out, home("docs/report.odt\n"));
}

TEST_F(DesktopSearchTest, IdsNeverHandedOutOpenNothing) {
  make("notes.txt");
  startOnBus();
  for (const std::string& id : std::vector<std::string>{
           "vantle-1", "/etc/passwd", home("notes.txt/../notes.txt"), "../../etc/passwd", ""}) {
    EXPECT_EQ(shell("ActivateResult", {id, "[]", "0"}),
              "error: Error: GDBus.Error:com.quietforge.Vantle.Error.Refused: No such result\n")
        << id;
    EXPECT_EQ(shell("GetResultMetas", {"['" + id + "']"}), "(@aa{sv} [],)\n") << id;
    EXPECT_EQ(runner("Run", {id, ""}),
              "error: Error: GDBus.Error:com.quietforge.Vantle.Error.Refused: No such result\n")
        << id;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(ran(), "");
}

TEST_F(DesktopSearchTest, HostileArgumentsAreRefusedAndTheAppGoesOn) {
  make("notes.txt");
  // A name that is not UTF-8 is shown with U+FFFD: the bus carries UTF-8 only.
  make("bad\xff-notes.md");
  startOnBus();
  std::string many = "[";
  for (int i = 0; i < 5000; ++i) many += std::string(i == 0 ? "" : ", ") + "'notes'";
  many += "]";
  EXPECT_EQ(shell("GetInitialResultSet", {many}), "(@as [],)\n");
  EXPECT_EQ(shell("GetInitialResultSet", {"['" + std::string(5000, 'n') + "']"}), "(@as [],)\n");
  EXPECT_EQ(shell("GetInitialResultSet", {"@as []"}), "(@as [],)\n");
  EXPECT_EQ(shell("GetSubsearchResultSet", {many, "['notes']"}), "(@as [],)\n");
  // Arguments of the wrong types, sent as dbus-send sends them (gdbus would check them against
  // the interface first), are refused by the bus library before any search. Strings that are
  // not UTF-8 never arrive: the bus daemon drops such a message.
  for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
           {kProvider, std::string(kShell) + "GetInitialResultSet", "array:byte:255,254"},
           {kProvider, std::string(kShell) + "GetResultMetas", "string:vantle-1"},
           {kProvider, std::string(kShell) + "ActivateResult", "string:vantle-1"},
           {"/runner", std::string(kRunner) + "Match", "int32:42"},
           {"/runner", std::string(kRunner) + "Run", "string:vantle-1"},
       }) {
    std::vector<std::string> argv{kDbusSend, "--session", "--print-reply",
                                  std::string("--dest=") + kName};
    argv.insert(argv.end(), wrong.begin(), wrong.end());
    testing::ProcessResult sent =
        testing::runProcess(argv, sandbox.environment({bus->environmentEntry()}), "", 20);
    EXPECT_NE(sent.status, 0) << wrong[1];
    EXPECT_NE(sent.err.find("org.freedesktop.DBus.Error.InvalidArgs"), std::string::npos)
        << wrong[1] << ": " << sent.err;
  }
  EXPECT_EQ(runner("Run", {"vantle-1", "rm -rf"}).substr(0, 7), "error: ");
  ASSERT_EQ(shell("GetInitialResultSet", {"['notes']"}), "(['vantle-1', 'vantle-2'],)\n");
  EXPECT_EQ(shell("GetResultMetas", {"['vantle-2']"}),
            "([{'id': <'vantle-2'>, 'name': <'bad\xef\xbf\xbd-notes.md'>, 'description': <'~'>, "
            "'gicon': <'. GThemedIcon text-markdown text-x-generic'>}],)\n");
}

TEST_F(DesktopSearchTest, LaunchSearchShowsVantleInATerminalWithTheTermsAsArguments) {
  startOnBus();
  std::string vantle = fs::path(VANTLE_APP).parent_path().string() + "/vantle";
  EXPECT_EQ(shell("LaunchSearch", {"['notes', '$(reboot)', '-v']", "0"}), "()\n");
  ASSERT_TRUE(waitUntil([&] { return !ran().empty(); }));
  EXPECT_EQ(ran(), "x-terminal-emulator [-e] [" + vantle + "] [--] [notes] [$(reboot)] [-v]\n");
}

TEST_F(DesktopSearchTest, KRunnerMatchesAndRunsEachAction) {
  make("Documents/notes.txt");
  startOnBus();
  EXPECT_EQ(runner("Match", {"notes"}),
            "([('vantle-1', 'notes.txt', 'text-plain', 30, 1.0, {'subtext': <'~/Documents'>, "
            "'urls': <['file://" +
                home("Documents/notes.txt") + "']>})],)\n");
  EXPECT_EQ(runner("Actions", {}),
            "([('open-folder', 'Open Containing Folder', 'document-open-folder'), ('copy-path', "
            "'Copy Path', 'edit-copy')],)\n");
  struct Case {
    std::string action;
    std::string ran;
  };
  const std::string path = home("Documents/notes.txt");
  for (const Case& c : std::vector<Case>{
           {"", "xdg-open [" + path + "]\n"},
           {"copy-path", "wl-copy [--] [" + path + "]\n"},
           {"open-folder",
            "dbus-send [--session] [--print-reply] [--reply-timeout=5000] "
            "[--dest=org.freedesktop.FileManager1] [/org/freedesktop/FileManager1] "
            "[org.freedesktop.FileManager1.ShowItems] [array:string:file://" +
                path + "] [string:]\n"},
       }) {
    fs::remove(log);
    EXPECT_EQ(runner("Run", {"vantle-1", c.action}), "()\n") << c.action;
    ASSERT_TRUE(waitUntil([&] { return !ran().empty(); })) << c.action;
    EXPECT_EQ(ran(), c.ran);
  }
}

TEST_F(DesktopSearchTest, OnXThePathIsCopiedThroughXclipFromAFileItRemoves) {
  make("notes.txt");
  // The stand-in logs its arguments and what the file named last holds (with the shell's own
  // read: the fakes' folder is the app's whole PATH).
  std::ofstream(bin + "/xclip")
      << "#!/bin/sh\nfor last; do :; done\nread -r text < \"$last\"\n{ printf 'xclip'; for a; do "
         "printf ' [%s]' \"$a\"; done; printf ' read:%s\\n' \"$text\"; } >> '"
      << log << "'\n";
  fs::permissions(bin + "/xclip", fs::perms::owner_all);
  startOnBus({"WAYLAND_DISPLAY", "DISPLAY=:9"});
  ASSERT_EQ(shell("GetInitialResultSet", {"['notes']"}), "(['vantle-1'],)\n");
  EXPECT_EQ(runner("Run", {"vantle-1", "copy-path"}), "()\n");
  std::string said = ran();
  const std::string head = "xclip [-selection] [clipboard] [-i] [";
  const std::string stem = sandbox.runtimeDir + "/vantle-clipboard-";
  ASSERT_EQ(said.substr(0, head.size() + stem.size()), head + stem) << said;
  std::string file = said.substr(head.size(), stem.size() + 6);  // mkstemp's six letters
  EXPECT_EQ(said.substr(said.find("] read:")), "] read:" + home("notes.txt") + "\n");
  EXPECT_FALSE(fs::exists(file)) << file;
}

// The bus has a thread of its own: its searches and the socket's run side by side, each with its
// own answers, while a live change comes in.
TEST_F(DesktopSearchTest, BusAndSocketSearchesRunSideBySide) {
  make("notes.txt");
  make("docs/notes.md");
  startOnBus();
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 2; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < 8; ++i) {
        if (shell("GetInitialResultSet", {"['notes']"}) != "(['vantle-1', 'vantle-2'],)\n") ++wrong;
      }
    });
    callers.emplace_back([&] {
      for (int i = 0; i < 8; ++i) {
        if (run({"notes"}).out != home("notes.txt\n") + home("docs/notes.md\n")) ++wrong;
      }
    });
  }
  make("other/unrelated.txt");
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(DesktopSearchTest, TheBusStartsTheAppOnDemand) {
  make("notes.txt");
  std::ofstream{mountTable()};
  std::ofstream(bus->servicesFolder() + "/" + kName + ".service")
      << "[D-BUS Service]\nName=" << kName << "\nExec=" << VANTLE_APP << " --no-tcp --mount-table "
      << mountTable() << "\n";
  // The first call starts it; the walk of a small home is over before the search runs, or the
  // search says so and the second call finds the file.
  std::string first = shell("GetInitialResultSet", {"['notes']"});
  EXPECT_TRUE(first == "(['vantle-1'],)\n" || first == "(@as [],)\n") << first;
  EXPECT_TRUE(waitUntil(
      [&] { return shell("GetInitialResultSet", {"['notes']"}) == "(['vantle-1'],)\n"; }));
  // The app the bus started is stopped the way systemd stops it.
  std::string owner =
      call("/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID", {kName},
           "org.freedesktop.DBus");
  ASSERT_EQ(owner.substr(0, 8), "(uint32 ") << owner;
  pid_t pid = std::stoi(owner.substr(8));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_TRUE(waitUntil([&] { return ::kill(pid, 0) != 0; }));
}

}  // namespace
}  // namespace desktop_search_test
}  // namespace vantle::e2e
