// The user's scripts as files, and the scripts answers over a folder of a test's own.
#include "app/preferences/script_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "app/answers/answers.hpp"
#include "tests/support/sandbox.hpp"

namespace vantle::app {
namespace script_files_test {
namespace {

using nlohmann::json;

// Scripts are written, shown, listed, given keys and deleted through answerScripts, and the files
// this leaves in a sandbox folder are read back and compared whole. The fixture supplies the
// folder, a way to send a request and a way to read a file. Tests check both sides, the answer and
// the file, because a script's settings are kept as comment lines inside the script itself.
class ScriptFilesTest : public ::testing::Test {
 protected:
  // Must stay above the folder, whose initializer reads it: members are set up in the order they
  // are declared.
  vantle::testing::Sandbox sandbox;
  std::string folder = sandbox.dataHome + "/Vantle/Scripts";

  // Show and delete take the script's name as the value, while write and key take a JSON record as
  // the payload.
  link::VantleResponse request(std::string action, std::optional<std::string> value = std::nullopt,
                               std::optional<std::string> payload = std::nullopt) {
    link::VantleRequest r;
    r.command = link::VantleCommand::scripts;
    r.action = std::move(action);
    r.value = std::move(value);
    r.payload = std::move(payload);
    return answerScripts(folder, r);
  }
  // A file that cannot be opened reads as "", which the tests use to see that a script is not
  // there.
  std::string file(const std::string& name) const {
    std::ifstream in(folder + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(ScriptFilesTest, AScriptIsAFileWithItsRunnerSettingsAndCode) {
  // The j in the raw string's delimiter is needed because the code holds a bracket followed by a
  // quote, which would end a plain raw string early.
  auto write = request("write", {}, R"j({"name": "tidy", "runner": "python3",
      "code": "import sys\nprint(sys.argv[1:])", "description": "Tidy the names", "key": "t",
      "minFiles": 1, "filesOnly": true})j");
  ASSERT_FALSE(write.error) << *write.error;
  // The settings stand in alphabetical order, not in the record's, and the code gains the final
  // newline it lacked.
  EXPECT_EQ(file("tidy.py"),
            "#!/usr/bin/env python3\n"
            "# vantle: description = Tidy the names\n"
            "# vantle: filesOnly = true\n"
            "# vantle: key = t\n"
            "# vantle: minFiles = 1\n"
            "import sys\nprint(sys.argv[1:])\n");
  struct stat status {};
  ASSERT_EQ(::stat((folder + "/tidy.py").c_str(), &status), 0);
  // The mask drops the file type and keeps the permissions: the owner may read, write and run the
  // script, and nobody else may do anything.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  auto shown = request("show", "tidy");
  EXPECT_EQ(json::parse(*shown.payload),
            json::parse(R"j({"name": "tidy", "runner": "python3", "description": "Tidy the names",
                           "key": "t", "minFiles": 1, "filesOnly": true,
                           "code": "import sys\nprint(sys.argv[1:])\n"})j"));
  EXPECT_EQ(request("list").status, "tidy (python3), key t: Tidy the names");
}

TEST_F(ScriptFilesTest, ChangesKeepWhatTheRecordLeavesOutAndCodeNeedsReplace) {
  // No runner is named, so the script becomes an sh one, in tidy.sh.
  request("write", {}, R"({"name": "tidy", "code": "echo one"})");
  EXPECT_EQ(request("write", {}, R"({"name": "tidy", "code": "echo two"})").error,
            "The script \"tidy\" has code already; --replace overwrites it");
  // A record without code needs no replace, even though the script has code.
  EXPECT_FALSE(request("write", {}, R"({"name": "tidy", "description": "Both"})").error);
  EXPECT_FALSE(
      request("write", {}, R"({"name": "tidy", "code": "echo two", "replace": true})").error);
  // The description came from the write before, and replacing the code kept it.
  EXPECT_EQ(file("tidy.sh"), "#!/bin/sh\n# vantle: description = Both\necho two\n");
  // Another runner moves the script to a file with that runner's extension.
  EXPECT_FALSE(request("write", {}, R"({"name": "tidy", "runner": "perl"})").error);
  EXPECT_EQ(file("tidy.sh"), "");
  EXPECT_EQ(file("tidy.pl"), "#!/usr/bin/env perl\n# vantle: description = Both\necho two\n");
}

TEST_F(ScriptFilesTest, KeysArePickedWhenAskedAndBadRecordsAreRefused) {
  request("write", {}, R"({"name": "a", "key": "a"})");
  request("write", {}, R"({"name": "b"})");
  // Here "none" asks for a key to be picked; with "a" taken by the other script, this one gets
  // "b".
  auto picked = request("key", {}, R"({"name": "b", "key": "none"})");
  EXPECT_EQ(json::parse(*picked.payload)["key"], "b");
  EXPECT_EQ(request("key", {}, R"({"name": "zz", "key": "x"})").error, "No script named \"zz\"");
  struct Case {
    std::string payload;
    std::string error;
  };
  for (const Case& row : std::vector<Case>{
           {R"({"name": "../evil", "code": "x"})",
            "A script's name is one line without \"/\", not starting with \".\": \"../evil\""},
           {R"({"name": ".hidden"})",
            "A script's name is one line without \"/\", not starting with \".\": \".hidden\""},
           {R"({"name": "x", "runner": "osascript"})",
            "The runner \"osascript\" is not one of sh, zsh, fish, python3, ruby, perl, node"},
           {R"({"name": "x", "key": "ab"})", "key takes one letter or digit, or none, not \"ab\""},
           {R"({"name": "x", "maxFiles": -1})", "maxFiles takes 0 or more"},
           {R"({"name": "x", "description": "two\nlines"})", "description must be one line"},
           {R"({"runner": "sh"})", "The script record cannot be read"},
       }) {
    // The error is optional, so a record that was accepted fails this comparison too.
    EXPECT_EQ(request("write", {}, row.payload).error, row.error) << row.payload;
  }
  // Rows that name "x" without a runner would have ended up in this file.
  EXPECT_EQ(file("x.sh"), "");
  EXPECT_EQ(request("delete", "a").status, "Deleted the script \"a\"");
  EXPECT_EQ(request("delete", "a").error, "No script named \"a\"");
  EXPECT_EQ(request("show", "../b").error, "No script named \"../b\"");
}

}  // namespace
}  // namespace script_files_test
}  // namespace vantle::app
