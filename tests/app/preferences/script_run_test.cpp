// Running a saved script on chosen files: the selection checked against the script's settings,
// the files passed as arguments, once or once per file, and scripts that hang or flood stopped.
#include "app/preferences/script_run.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/quiet_process.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::app {
namespace script_run_test {
namespace {

// Small sh scripts are saved in a sandbox and run on real files, and their output, exit status and
// side effects show how runScript treated them. A test saves its script through the fixture first,
// then passes the resulting ScriptFile with the chosen paths and a time limit in seconds. The
// result holds either a finished run or the text of a refusal, so tests check which one it is
// before reading it.
class ScriptRunTest : public ::testing::Test {
 protected:
  vantle::testing::Sandbox sandbox;
  std::string folder = sandbox.dataHome + "/Vantle/Scripts";

  // A refusal is recorded with its reason, and the get after it then throws, which ends the test
  // before a script that was never saved can be run.
  ScriptFile write(link::VantleScriptSpec spec) {
    auto written = writeScript(folder, spec);
    if (auto* refused = std::get_if<std::string>(&written)) ADD_FAILURE() << *refused;
    return std::get<ScriptFile>(written);
  }
  // A name ending in "/" makes a folder. The slash is taken off the returned path, since refusals
  // quote it without one. The name must not be empty.
  std::string file(const std::string& name) {
    std::string path = sandbox.home + "/" + name;
    if (name.back() == '/') {
      std::filesystem::create_directories(path);
      path.pop_back();
    } else {
      std::ofstream(path) << "x";
    }
    return path;
  }
};

TEST_F(ScriptRunTest, TheFilesAreArgumentsOnceOrOncePerFileNeverShellWords) {
  link::VantleScriptSpec spec;
  spec.name = "show args";
  spec.runner = "sh";
  // Brackets around each argument show where it starts and ends, so a name split at its spaces
  // would give extra pairs.
  spec.code = "for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo";
  ScriptFile once = write(spec);
  std::string odd = file("it's $(rm -rf x) a;b.txt");
  std::string plain = file("plain.txt");
  auto ran = runScript(folder, once, {odd, plain}, 10);
  ASSERT_TRUE(std::holds_alternative<ScriptRun>(ran)) << std::get<std::string>(ran);
  EXPECT_EQ(std::get<ScriptRun>(ran).output, "[" + odd + "][" + plain + "]\n");
  EXPECT_EQ(std::get<ScriptRun>(ran).exitStatus, 0);

  spec.sequential = true;
  // The script has code from the first half of the test, which is not overwritten without this.
  spec.replace = true;
  spec.code = "printf '<%s>' \"$@\"; echo; exit 3";
  ScriptFile each = write(spec);
  ran = runScript(folder, each, {odd, plain}, 10);
  ASSERT_TRUE(std::holds_alternative<ScriptRun>(ran));
  // One run with both files would print both names on one line. The newline after each shows two
  // runs, and the second happened although the first ended with status 3.
  EXPECT_EQ(std::get<ScriptRun>(ran).output, "<" + odd + ">\n<" + plain + ">\n");
  EXPECT_EQ(std::get<ScriptRun>(ran).exitStatus, 3);
}

TEST_F(ScriptRunTest, ASelectionTheScriptDoesNotTakeIsRefusedBeforeAnythingRuns) {
  std::string marker = sandbox.home + "/ran";
  link::VantleScriptSpec spec;
  spec.name = "pics";
  spec.runner = "sh";
  spec.code = "touch '" + marker + "'";
  // The dot is optional and case does not matter: a.PNG and b.jpg are both accepted further down.
  spec.extensions = ".png jpg";
  spec.minFiles = 2;
  spec.maxFiles = 3;
  spec.filesOnly = true;
  ScriptFile script = write(spec);
  std::string a = file("a.PNG"), b = file("b.jpg"), c = file("c.png"), d = file("d.png");
  // The folder's name ends in .png, so it passes the extension check and is refused for being a
  // folder.
  std::string text = file("notes.txt"), folderPath = file("album.png/");
  struct Case {
    std::vector<std::string> files;
    std::string refusal;
  };
  // Inside the table c is the path of c.png, and in the loop's body it is the row. The last three
  // rows hold two files each, enough for minFiles, so the count is not what refuses them.
  for (const Case& c : std::vector<Case>{
           {{}, "Choose the files to run \"pics\" on"},
           {{a}, "\"pics\" needs at least 2 files"},
           {{a, b, c, d}, "\"pics\" takes at most 3 files"},
           {{a, text}, "\"pics\" does not run on " + text},
           {{a, folderPath}, "\"pics\" runs on files only: " + folderPath + " is a folder"},
           {{a, sandbox.home + "/gone.png"},
            "No such file or folder: " + sandbox.home + "/gone.png"},
       }) {
    auto ran = runScript(folder, script, c.files, 10);
    ASSERT_TRUE(std::holds_alternative<std::string>(ran)) << c.refusal;
    EXPECT_EQ(std::get<std::string>(ran), c.refusal);
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
  // An accepted selection does create the marker, which proves that its absence above meant
  // something.
  EXPECT_TRUE(std::holds_alternative<ScriptRun>(runScript(folder, script, {a, b}, 10)));
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST_F(ScriptRunTest, AScriptThatHangsIsStoppedAndOneThatFloodsIsCut) {
  link::VantleScriptSpec spec;
  spec.name = "hang";
  spec.runner = "sh";
  // With exec, sleep takes over the shell's own process, so no child is left holding the output
  // open. Its 30 seconds are far beyond the limit of half a second.
  spec.code = "echo started; exec sleep 30";
  auto ran = runScript(folder, write(spec), {file("x")}, 0.5);
  ASSERT_TRUE(std::holds_alternative<ScriptRun>(ran));
  EXPECT_TRUE(std::get<ScriptRun>(ran).stopped);
  EXPECT_EQ(std::get<ScriptRun>(ran).output, "started\n");

  spec.name = "flood";
  spec.code = "head -c 5000000 /dev/zero";
  ran = runScript(folder, write(spec), {file("y")}, 10);
  ASSERT_TRUE(std::holds_alternative<ScriptRun>(ran));
  // The script writes 5000000 zero bytes, and exactly the limit is kept.
  EXPECT_EQ(std::get<ScriptRun>(ran).output.size(), platform::kMostOutputBytes);
}

}  // namespace
}  // namespace script_run_test
}  // namespace vantle::app
