// Faults from outside, end to end: inputs cut at every byte, directories in
// the place of files, missing directories, full devices and file-size limits.
// Every tool must report the fault, end normally (never on a signal) and
// leave no partial output behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "archive_builder.h"
#include "files.h"
#include "run_tool.h"

namespace {

// A small archive with resources of several sizes, including an empty one.
const std::vector<FixtureResource> kResources = {
    {"ZGI", 0x80, std::string(30, 'z')},
    {"MLT", 0x81, ""},
    {"AIF", 0x82, std::string(7, 'a')},
};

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

const char kListingHeading[] =
    "Num of entries: 4\n"
    "Index       Offset      Type        ID          Length      \n"
    "\n";
const char kListingRows[] =
    "1           -1                      $00000000   0\n"
    "2           76          ZGI         $00000080   30\n"
    "3           134         MLT         $00000081   0\n"
    "0           162         AIF         $00000082   7\n"
    "\n\n";

}  // namespace

// qrvdir reads only the table of contents: a cut inside the header or the
// table is one error line, any longer cut lists the whole table.
TEST_F(FaultInjectionTest, QrvdirOnArchivesCutAtEveryByte) {
  const std::string archive = BuildArchive(kResources);
  const std::vector<std::string> names = WriteCutArchives(archive);
  const size_t tableEnd = EntryPosition(static_cast<int>(kResources.size()) + 1);

  std::string expected = PlatformLine();
  for (size_t length = 0; length < names.size(); ++length) {
    expected += "File: " + names[length] + "\n";
    if (length < 140)
      expected += "Error reading number of resources in the file.\n";
    else if (length < tableEnd)
      expected += "Error reading table of contents.\n";
    else
      expected += std::string(kListingHeading) + kListingRows;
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
