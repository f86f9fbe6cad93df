// --help and --version as the first argument of every tool: the usage text
// or one version line on standard output, status 0; a full standard output
// gives the tool's own failure status. Later on, the words are file names.
#include <gtest/gtest.h>

#include "devices.h"
#include "files.h"
#include "posix_only.h"
#include "run_tool.h"

namespace {

// Pairs each tool with the status it exits with when its usage or version text cannot be written
// to standard output; the statuses differ per tool.
struct ToolCase {
  const char* tool;
  int outputFailedStatus;
};

const ToolCase kTools[] = {{"qrvdir", 1},  {"qrvedit", 9}, {"qrvpack", 9}, {"qrvunpack", 2},
                           {"zgiconv", 3}, {"zgidump", 3}, {"zgienc", 1}};

}  // namespace

TEST(StandardOptionsTest, HelpAndVersionFirst) {
  // Drops the "QRV Utilities " prefix so each tool's line can be rebuilt as its name, " (QRV
  // Utilities) " and this rest.
  const std::string date = VersionLine().substr(std::string("QRV Utilities ").size());
  for (const ToolCase& c : kTools) {
    SCOPED_TRACE(c.tool);
    // With no arguments each tool prints its usage and exits 255; that standard output is the text
    // --help must match.
    ToolResult usage = RunTool(c.tool, {});
    ASSERT_EQ(usage.status, 255);
    // Words after --help are ignored: still status 0 and the same usage text.
    ToolResult help = RunTool(c.tool, {"--help", "more", "-v"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usage.out);
    EXPECT_EQ(help.err, PlatformLine());
    ToolResult version = RunTool(c.tool, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(c.tool) + " (QRV Utilities) " + date + "\n");
    EXPECT_EQ(version.err, PlatformLine());
    for (const char* option : {"--help", "--version"}) {
      RunOptions full;
      // Every write to kFullDevice fails, so the tool must report it.
      full.stdoutPath = kFullDevice;
      ToolResult r = RunTool(c.tool, {option}, full);
      EXPECT_EQ(r.status, c.outputFailedStatus) << option;
      EXPECT_EQ(r.err, PlatformLine() + "Error writing standard output.\n") << option;
    }
  }
}

TEST(StandardOptionsTest, LaterTheyAreFileNames) {
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path();
  // After -p, both words are tried as files; neither exists, so each gets a line and the run ends
  // with status 10.
  ToolResult r = RunTool("qrvdir", {"-p", "--help", "--version"}, options);
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.out, "File: --help\nFile: --version\n");
  EXPECT_EQ(r.err, PlatformLine() + "Could not open input file --help\n" +
                       "Could not open input file --version\n");
  // A file named --version that holds no image makes zgidump report an error, not print a version
  // line.
  WriteFile(dir / "--version", "not an image");
  r = RunTool("zgidump", {"-p", "--version"}, options);
  EXPECT_EQ(r.out.find("(QRV Utilities)"), std::string::npos);
  EXPECT_NE(r.err, PlatformLine());
}
