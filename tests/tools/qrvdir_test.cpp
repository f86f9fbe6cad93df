// qrvdir end to end: exact stdout, stderr and exit status.
#include <gtest/gtest.h>

#include "archive_builder.h"
#include "devices.h"
#include "files.h"
#include "run_tool.h"

namespace {

// Each column is padded to 12 characters, with a blank line after the heading.
const char kHeading[] = "Index       Offset      Type        ID          Length      \n\n";
// With -p a filename column 20 characters wide comes first.
const char kHeadingWithName[] =
    "Filename            Index       Offset      Type        ID          Length      \n\n";

class QrvdirTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "empty.qrv", BuildArchive({}));
    WriteFile(dir_ / "two.qrv", BuildArchive({{"ZGI", 0x80, std::string(300, 'z')},
                                             {"MLT", 0x81, std::string(99, 'm')}}));
  }
  // With combined set, both streams land in one capture in the order they were written, which
  // shows where each error falls.
  ToolResult Run(const std::vector<std::string>& args, bool combined = false) {
    RunOptions options;
    options.cwd = dir_.path();
    options.combined = combined;
    return RunTool("qrvdir", args, options);
  }
  TempDir dir_;
};

}  // namespace

TEST_F(QrvdirTest, UsageWithoutArguments) {
  ToolResult r = Run({});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(r.out,
            "qrvdir -- lists the table of contents of a QRV format file.\n" + VersionLine() +
                "\n"
                "\n"
                "Usage:     qrvdir [options] [filenames]\n"
                "\n"
                "Options:   -p   prints the filename at the start of each line\n"
                "           -j   prints one JSON document (before every filename)\n"
                "\n");
}

// "Num of entries" counts the table's first entry too: 1 for empty.qrv, 3 for two.qrv. The first
// column holds the JSON document's nextIndex values (1, 2 and 0 here).
TEST_F(QrvdirTest, PrefixAppliesOnlyToLaterArchives) {
  ToolResult r = Run({"empty.qrv", "-p", "two.qrv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(r.out, std::string("File: empty.qrv\n"
                               "Num of entries: 1\n") +
                       kHeading +
                       "1           -1                      $00000000   0\n"
                       "\n\n"
                       "File: two.qrv\n"
                       "Num of entries: 3\n" +
                       kHeadingWithName +
                       "two.qrv             1           -1                      $00000000   0\n"
                       "two.qrv             2           76          ZGI         $00000080   300\n"
                       "two.qrv             0           404         MLT         $00000081   99\n"
                       "\n\n");
}

// An option with no names lists nothing and still succeeds.
TEST_F(QrvdirTest, OptionAloneListsNothing) {
  ToolResult r = Run({"-p"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, PlatformLine());
}

// The -32768 count makes absurd.qrv fail after its File: line, and the run goes on to empty.qrv.
TEST_F(QrvdirTest, BadInputsAreReportedInOrderAndTheRunGoesOn) {
  std::string absurd = BuildArchive({});
  PatchLE16(absurd, 138, 0x8000);
  WriteFile(dir_ / "short.qrv", std::string(100, '\0'));
  WriteFile(dir_ / "absurd.qrv", absurd);
  // Both streams in one file: the errors stand right after their File: line.
  ToolResult r = Run({"missing.qrv", "--", "-x", "short.qrv", "absurd.qrv", "empty.qrv"}, true);
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.out, PlatformLine() +
                       "File: missing.qrv\n"
                       "Could not open input file missing.qrv\n"
                       "File: -x\n"
                       "Could not open input file -x\n"
                       "File: short.qrv\n"
                       "Error reading number of resources in the file.\n"
                       "File: absurd.qrv\n"
                       "Invalid number of resources in the file: -32768.\n"
                       "File: empty.qrv\n"
                       "Num of entries: 1\n" +
                       kHeading +
                       "1           -1                      $00000000   0\n"
                       "\n\n");
}

// The status says whether every archive was read, in the text listing and
// in the JSON document alike: 10 when one could not be (the run still lists
// the others); a standard output that could not be written takes precedence.
TEST_F(QrvdirTest, StatusSaysWhetherEveryArchiveWasRead) {
  WriteFile(dir_ / "short.qrv", std::string(100, '\0'));
  // A directory given as an archive fails to read, like a missing or short file.
  MakeDirectory(dir_ / "folder.qrv");
  struct Case {
    std::vector<std::string> archives;
    int status;
  } cases[] = {
      {{"two.qrv", "empty.qrv"}, 0},
      {{"missing.qrv", "two.qrv"}, 10},
      {{"two.qrv", "short.qrv"}, 10},
      {{"folder.qrv", "-p", "two.qrv"}, 10},
  };
  for (const Case& c : cases) {
    for (bool json : {false, true}) {
      std::vector<std::string> args = c.archives;
      // -j is put first because an option after an archive name is a usage error.
      if (json) args.insert(args.begin(), "-j");
      SCOPED_TRACE(args.front() + " " + args.back());
      ToolResult r = Run(args);
      EXPECT_EQ(r.status, c.status);
      // Even when the status is 10, two.qrv has been listed.
      EXPECT_NE(r.out.find("two.qrv"), std::string::npos);
      RunOptions full;
      full.cwd = dir_.path();
      // Writing to a full device fails; every case, including those otherwise 0 or 10, must then
      // end with status 1.
      full.stdoutPath = kFullDevice;
      EXPECT_EQ(RunTool("qrvdir", args, full).status, 1);
    }
  }
}
