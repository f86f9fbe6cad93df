// Faults from outside, end to end: inputs cut at every byte, directories in
// the place of files, missing directories, full devices and file-size limits.
// Every tool must report the fault, end normally (never on a signal) and
// leave no partial output behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "files.h"
#include "run_tool.h"

namespace {

// A small archive, the last resource empty: every cut position is run.
const std::vector<FixtureResource> kResources = {
    {"ZGI", 0x80, "zgi!!"},
    {"MLT", 0x81, ""},
};
// Where the table of contents ends, and each record.
const size_t kTableEnd = EntryPosition(static_cast<int>(kResources.size()) + 1);
size_t RecordEnd(int index) {
  return RecordPosition(kResources, index) + 28 + kResources[index - 1].data.size();
}

class FaultInjectionTest : public testing::Test {
 protected:
  ToolResult Run(const std::string& tool, const std::vector<std::string>& args,
                 RunOptions options = RunOptions()) {
    options.cwd = dir_.path();
    return RunTool(tool, args, options);
  }
  // Writes the archive cut to every length from 0 to its full size, as
  // cut-<length>.qrv; returns the names in order of length.
  std::vector<std::string> WriteCutArchives(const std::string& archive) {
    std::vector<std::string> names;
    for (size_t length = 0; length <= archive.size(); ++length) {
      names.push_back("cut-" + std::to_string(length) + ".qrv");
      WriteFile(dir_ / names.back(), archive.substr(0, length));
    }
    return names;
  }
  TempDir dir_;
};

const char kListing[] =
    "Num of entries: 3\n"
    "Index       Offset      Type        ID          Length      \n"
    "\n"
    "1           -1                      $00000000   0\n"
    "2           76          ZGI         $00000080   5\n"
    "0           109         MLT         $00000081   0\n"
    "\n\n";

// The message of a tool that reads the table of an archive cut to `length`
// bytes, or "" when the table is whole.
std::string TableMessage(size_t length) {
  if (length < 140) return "Error reading number of resources in the file.\n";
  if (length < kTableEnd) return "Error reading table of contents.\n";
  return "";
}

}  // namespace

// qrvdir reads only the table of contents: a cut inside the header or the
// table is one error line, any longer cut lists the whole table.
TEST_F(FaultInjectionTest, QrvdirOnArchivesCutAtEveryByte) {
  const std::string archive = BuildArchive(kResources);
  const std::vector<std::string> names = WriteCutArchives(archive);

  std::string expected = PlatformLine();
  for (size_t length = 0; length < names.size(); ++length) {
    expected += "File: " + names[length] + "\n";
    expected += length < kTableEnd ? TableMessage(length) : kListing;
  }
  RunOptions options;
  options.combined = true;
  ToolResult r = Run("qrvdir", names, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
}

TEST_F(FaultInjectionTest, QrvdirOnADirectoryAndAMissingDirectory) {
  ASSERT_EQ(mkdir((dir_ / "folder.qrv").c_str(), 0755), 0);
  RunOptions options;
  options.combined = true;
  ToolResult r = Run("qrvdir", {"folder.qrv", "nowhere/a.qrv"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, PlatformLine() +
                       "File: folder.qrv\n"
                       "Error reading number of resources in the file.\n"
                       "File: nowhere/a.qrv\n"
                       "Could not open input file nowhere/a.qrv\n");
}

// qrvunpack skips an archive whose table is cut (status 0, one message per
// archive, all in one run) and stops at the first record that is cut
// (status 1): the records before it stand complete, and no partial file or
// temporary file is left for it.
TEST_F(FaultInjectionTest, QrvunpackOnArchivesCutAtEveryByte) {
  const std::string archive = BuildArchive(kResources);
  const std::vector<std::string> names = WriteCutArchives(archive);
  ASSERT_EQ(mkdir((dir_ / "out").c_str(), 0755), 0);

  const std::vector<std::string> cutTables(names.begin(), names.begin() + kTableEnd);
  std::vector<std::string> args = {"-d", "out"};
  args.insert(args.end(), cutTables.begin(), cutTables.end());
  RunOptions combined;
  combined.combined = true;
  ToolResult tables = Run("qrvunpack", args, combined);
  std::string expected = PlatformLine();
  for (size_t length = 0; length < kTableEnd; ++length)
    expected += "File: " + names[length] + "\n" + TableMessage(length);
  EXPECT_EQ(tables.status, 0);
  EXPECT_EQ(tables.out, expected);
  EXPECT_EQ(ListDir(dir_ / "out"), std::vector<std::string>());

  std::vector<std::string> files;
  for (size_t length = kTableEnd; length <= archive.size(); ++length) {
    SCOPED_TRACE(names[length]);
    const std::string base = "cut-" + std::to_string(length);
    ToolResult r = Run("qrvunpack", {"-d", "out", names[length]});
    EXPECT_EQ(r.out, "File: " + names[length] + "\n");
    int complete = 0;
    while (complete < static_cast<int>(kResources.size()) && RecordEnd(complete + 1) <= length)
      ++complete;
    if (complete == static_cast<int>(kResources.size())) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, PlatformLine());
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, PlatformLine() + "Error reading resource " + std::to_string(complete + 1) + "\n");
    }
    if (complete >= 1) files.push_back(base + "001-0080.zgi");
    if (complete >= 2) files.push_back(base + "002-0081.mlt");
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(ListDir(dir_ / "out"), files);
  for (const std::string& name : files)
    EXPECT_EQ(ReadFile(dir_ / ("out/" + name)), name.find(".zgi") != std::string::npos ? "zgi!!" : "");
}

// Output that cannot be written: a full device under the file's name, a
// directory in its place, an output directory that does not exist or is a
// file. Each stops the run with status 1 and keeps what was there.
TEST_F(FaultInjectionTest, QrvunpackOutputThatCannotBeWritten) {
  WriteFile(dir_ / "a.qrv", BuildArchive(kResources));
  ASSERT_EQ(mkdir((dir_ / "out").c_str(), 0755), 0);
  ASSERT_EQ(symlink("/dev/full", (dir_ / "out/a001-0080.zgi").c_str()), 0);
  ASSERT_EQ(mkdir((dir_ / "out/a002-0081.mlt").c_str(), 0755), 0);
  WriteFile(dir_ / "plain", "not a directory");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-!", "-d", "out", "a.qrv"}, "Error writing resource ZGI $80\n"},
      {{"-!", "-d", "out", "-1", "MLT", "81", "a.qrv"},
       "Could not open output file out/a002-0081.mlt\nFailed to find matching resource MLT $81\n"},
      {{"-d", "nowhere", "a.qrv"}, "Could not open output file nowhere/a001-0080.zgi\n"},
      {{"-d", "plain", "a.qrv"}, "Could not open output file plain/a001-0080.zgi\n"},
  };
  for (const Case& c : cases) {
    std::string command = "qrvunpack";
    for (const std::string& arg : c.args) command += " " + arg;
    SCOPED_TRACE(command);
    ToolResult r = Run("qrvunpack", c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "File: a.qrv\n");
    EXPECT_EQ(r.err, PlatformLine() + c.err);
  }
  EXPECT_EQ(ListDir(dir_ / "out"), (std::vector<std::string>{"a001-0080.zgi", "a002-0081.mlt"}));
  EXPECT_EQ(ListDir(dir_ / "out/a002-0081.mlt"), std::vector<std::string>());
  EXPECT_EQ(ReadFile(dir_ / "plain"), "not a directory");
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"a.qrv", "out", "plain"}));
}

TEST_F(FaultInjectionTest, QrvunpackOnADirectory) {
  ASSERT_EQ(mkdir((dir_ / "folder.qrv").c_str(), 0755), 0);
  RunOptions options;
  options.combined = true;
  ToolResult r = Run("qrvunpack", {"folder.qrv"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, PlatformLine() + "File: folder.qrv\nError reading number of resources in the file.\n");
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"folder.qrv"});
}
