// qrvunpack -png end to end: ZGI resources become the PNG files zgiconv
// makes of them, a ZGI that does not decode or is past the pixel budget is
// written as it is with a warning (and the run ends with status 10), other
// types are untouched, in every extraction mode.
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
  EXPECT_EQ(r.status, 10);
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
  // Replaced, both in a batch and one by one (entry 2, which does not
  // decode, makes the status of the first run 10).
  const struct {
    std::vector<std::string> args;
    int status;
  } replacements[] = {{{"-png", "-!", "-d", "out", "a.qrv"}, 10},
                      {{"-png", "-!", "-d", "out", "-1", "ZGI", "5", "a.qrv"}, 0}};
  for (const auto& c : replacements) {
    WriteFile(dir_ / "out/a001-0005.png", "old");
    r = Run("qrvunpack", c.args);
    EXPECT_EQ(r.status, c.status);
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
      {{"-d", "out", "-png", "-t", "ZGI", "a.qrv"}, 10, {"a001-0005.png", "a002-0006.zgi"}},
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

// A picture past the pixel budget is never decoded: it is written as it is,
// with the budget's line and the warning, and the run ends with status 10.
// -maxpixels sets the budget for the archives after it.
TEST_F(QrvunpackPNGTest, PicturesPastTheBudgetAreWrittenAsTheyAre) {
  ZGIFixture huge;  // 36 bytes that claim 32767 x 32767 pixels and hold no row
  huge.width = 32767;
  huge.height = 32767;
  const std::string hugeBytes = BuildZGI(huge);
  ASSERT_EQ(hugeBytes.size(), 36u);
  WriteFile(dir_ / "huge.qrv", BuildArchive({{"ZGI", 1, hugeBytes}}));
  WriteFile(dir_ / "b.qrv", BuildArchive({{"ZGI", 2, BuildZGI(ZGIWorkedExample())}}));
  // The PNG file zgiconv makes of b's picture, under the name it takes here.
  EXPECT_EQ(Run("qrvunpack", {"-d", "out", "b.qrv"}).status, 0);
  ToolResult converted = Run("zgiconv", {"-png", "out/b001-0002.zgi"});
  EXPECT_EQ(converted.status, 0);
  const std::string png = converted.out;

  const std::string hugeLines =
      "out/huge001-0001.zgi is 32767 x 32767 pixels, past the budget of 33554432 pixels.\n"
      "Warning: out/huge001-0001.zgi does not decode; written as it is.\n";
  const std::string smallLines =
      "out/b001-0002.zgi is 4 x 2 pixels, past the budget of 7 pixels.\n"
      "Warning: out/b001-0002.zgi does not decode; written as it is.\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // after the platform line
    std::vector<std::string> files;
  } cases[] = {
      {{"-png", "-d", "out", "huge.qrv", "b.qrv"}, 10, hugeLines, {"b001-0002.png", "huge001-0001.zgi"}},
      {{"-png", "-d", "out", "-1", "ZGI", "1", "huge.qrv"}, 10, hugeLines, {"huge001-0001.zgi"}},
      {{"-png", "-d", "out", "-maxpixels", "7", "b.qrv"}, 10, smallLines, {"b001-0002.zgi"}},
      {{"-png", "-d", "out", "-maxpixels", "8", "b.qrv"}, 0, "", {"b001-0002.png"}},
      // The budget of the archives after it: the same archive twice.
      {{"-png", "-d", "out", "-maxpixels", "7", "b.qrv", "-maxpixels", "8", "-!", "b.qrv"},
       10, smallLines, {"b001-0002.png", "b001-0002.zgi"}},
  };
  for (const Case& c : cases) {
    for (const std::string& f : ListDir(dir_ / "out")) std::remove((dir_ / ("out/" + f)).c_str());
    ToolResult r = Run("qrvunpack", c.args);
    EXPECT_EQ(r.status, c.status) << c.args[4];
    EXPECT_EQ(r.err, PlatformLine() + c.err) << c.args[4];
    EXPECT_EQ(ListDir(dir_ / "out"), c.files) << c.args[4];
    if (FileExists(dir_ / "out/huge001-0001.zgi")) {
      EXPECT_EQ(ReadFile(dir_ / "out/huge001-0001.zgi"), hugeBytes);
    }
    if (FileExists(dir_ / "out/b001-0002.png")) {
      EXPECT_TRUE(ReadFile(dir_ / "out/b001-0002.png") == png);
    }
  }
}
