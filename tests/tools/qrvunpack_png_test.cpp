// qrvunpack -png end to end: ZGI resources become the PNG files zgiconv
// makes of them, a ZGI that does not decode is written as it is with a
// warning, other types are untouched, in every extraction mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "archive_builder.h"
#include "files.h"
#include "run_tool.h"
#include "zgi_builder.h"

namespace {

class QrvunpackPNGTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "a.qrv", BuildArchive({{"ZGI", 5, BuildZGI(ZGIWorkedExample())},
                                            {"ZGI", 6, "not an image, not at all"},
                                            {"TXT", 7, "hello"}}));
    MakeDirectory(dir_ / "out");
    MakeDirectory(dir_ / "raw");
  }
  ToolResult Run(const std::string& tool, const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir_.path();
    return RunTool(tool, args, options);
  }
  // The PNG that zgiconv makes of the raw extraction of entry 1, named as
  // the raw file in out/ would be.
  std::string ExpectedPNG() {
    EXPECT_EQ(Run("qrvunpack", {"-d", "raw", "a.qrv"}).status, 0);
    rename((dir_ / "raw/a001-0005.zgi").c_str(), (dir_ / "out/a001-0005.zgi").c_str());
    ToolResult r = Run("zgiconv", {"-png", "out/a001-0005.zgi"});
    EXPECT_EQ(r.status, 0);
    std::remove((dir_ / "out/a001-0005.zgi").c_str());
    return r.out;
  }
  TempDir dir_;
};

}  // namespace

TEST_F(QrvunpackPNGTest, ZGIResourcesBecomePNGFiles) {
  const std::string png = ExpectedPNG();
  ToolResult r = Run("qrvunpack", {"-v", "-png", "-d", "out", "a.qrv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "File: a.qrv\n"
            "Writing resource file out/a001-0005.png\n"
            "Writing resource file out/a002-0006.zgi\n"
            "Writing resource file out/a003-0007.txt\n");
  EXPECT_EQ(r.err, PlatformLine() +
                       "File is not an ZGI resource (signature is invalid).\n"
                       "Warning: out/a002-0006.zgi does not decode; written as it is.\n");
  EXPECT_EQ(ListDir(dir_ / "out"),
            (std::vector<std::string>{"a001-0005.png", "a002-0006.zgi", "a003-0007.txt"}));
  EXPECT_TRUE(ReadFile(dir_ / "out/a001-0005.png") == png);
  EXPECT_EQ(ReadFile(dir_ / "out/a002-0006.zgi"), "not an image, not at all");
  EXPECT_EQ(ReadFile(dir_ / "out/a003-0007.txt"), "hello");

  // A second run stops at the existing PNG file, unless overwriting.
  r = Run("qrvunpack", {"-png", "-d", "out", "a.qrv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, PlatformLine() + "Output file out/a001-0005.png already exists!\n");
  // Replaced, both in a batch and one by one.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-png", "-!", "-d", "out", "a.qrv"},
        std::vector<std::string>{"-png", "-!", "-d", "out", "-1", "ZGI", "5", "a.qrv"}}) {
    WriteFile(dir_ / "out/a001-0005.png", "old");
    r = Run("qrvunpack", args);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(ReadFile(dir_ / "out/a001-0005.png") == png);
  }
}

TEST_F(QrvunpackPNGTest, EveryModeTakesTheSwitchAndOnlyTheArchivesAfterIt) {
  const std::string png = ExpectedPNG();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {{"-d", "out", "-png", "-t", "ZGI", "a.qrv"}, 0, {"a001-0005.png", "a002-0006.zgi"}},
      {{"-d", "out", "-png", "-1", "ZGI", "5", "a.qrv"}, 0, {"a001-0005.png"}},
      // The first archive raw; the second time only its text, which exists.
      {{"-d", "out", "a.qrv", "-png", "-t", "TXT", "a.qrv"}, 1,
       {"a001-0005.zgi", "a002-0006.zgi", "a003-0007.txt"}},
  };
  for (const Case& c : cases) {
    for (const std::string& f : ListDir(dir_ / "out")) std::remove((dir_ / ("out/" + f)).c_str());
    ToolResult r = Run("qrvunpack", c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(ListDir(dir_ / "out"), c.files) << c.args[3];
    if (FileExists(dir_ / "out/a001-0005.png")) {
      EXPECT_TRUE(ReadFile(dir_ / "out/a001-0005.png") == png);
    }
  }
}
