// zgiconv end to end: exact stdout, stderr, output files and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "archive_builder.h"
#include "capture.h"
#include "files.h"
#include "posix_only.h"
#include "run_tool.h"
#include "zgi_builder.h"
#include "zgi.h"

namespace {

// The 4 x 2 image of red, blue and a translucent blue pixel.
ZGIFixture RedBlue() { return ZGIWorkedExample(); }
const std::string kRedBluePixels = ZGIWorkedExamplePixels();

// Two green pixels.
ZGIFixture Green() {
  ZGIFixture f;
  f.palette = {0x03E0};
  f.width = 2;
  f.height = 1;
  f.offsetY = 1;
  f.rowData = ZGIRow(Bytes({0x80, 0x00}));
  return f;
}
const std::string kGreenPixels = Bytes({0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF});
const char kGreenTrace[] =
    "Row 0\n"
    "Row length is 2\n"
    "Draw code: 80  Instr: 80\n"
    "Draw one color 2\n"
    "Color index: 0\n"
    "drawcount: 0  colcount: 2  pixmap.width 2\n";

class ZgiconvTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "rb.zgi", BuildZGI(RedBlue()));
    WriteFile(dir_ / "g.zgi", BuildZGI(Green()));
  }
  ToolResult Run(const std::vector<std::string>& args, RunOptions options = RunOptions()) {
    options.cwd = dir_.path();
    return RunTool("zgiconv", args, options);
  }
  std::string RedBluePAM(const std::string& name) { return PAMImage(4, 2, name, kRedBluePixels); }
  std::string GreenPAM(const std::string& name) { return PAMImage(2, 1, name, kGreenPixels); }

  TempDir dir_;
};

}  // namespace

TEST_F(ZgiconvTest, UsageWithoutArguments) {
  ToolResult r = Run({});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(r.out, "zgiconv -- converts ZGI files to PAM (Portable Arbitrary Map) or PNG files.\n" +
                       VersionLine() +
                       "\n"
                       "\n"
                       "Usage:     zgiconv [options] [input-filenames]\n"
                       "\n"
                       "Options:   -o file   write output to file instead of standard out\n"
                       "           -d dir    write each image to dir/name.pam (or .png),\n"
                       "                     name being the input's without its extension;\n"
                       "                     dir is made when missing\n"
                       "           -!        let -d replace existing files\n"
                       "           -v        print verbose ZGI decoding messages\n"
                       "           -png      write PNG (one image an output; also for an\n"
                       "                     -o name ending in .png)\n"
                       "           -pam      write PAM (the default)\n"
                       "           -maxpixels n\n"
                       "                     refuse pictures of more than n pixels\n"
                       "                     (default 33554432)\n"
                       "\n");
}

TEST_F(ZgiconvTest, TwoImagesBackToBackOnStandardOutput) {
  ToolResult r = Run({"rb.zgi", "g.zgi"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(r.out,
            std::string("P7\nWIDTH 4\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n# rb.zgi\nENDHDR\n") +
                kRedBluePixels +
                "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n# g.zgi\nENDHDR\n" +
                kGreenPixels);
}

TEST_F(ZgiconvTest, OutputOptionSwitchesFiles) {
  WriteFile(dir_ / "y.pam", "old contents");
  ToolResult r = Run({"rb.zgi", "-o", "x.pam", "g.zgi", "-o", "y.pam", "./rb.zgi", "g.zgi"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(r.out, RedBluePAM("rb.zgi"));
  EXPECT_EQ(ReadFile(dir_ / "x.pam"), GreenPAM("g.zgi"));
  EXPECT_EQ(ReadFile(dir_ / "y.pam"), RedBluePAM("./rb.zgi") + GreenPAM("g.zgi"));

  // -o alone neither creates nor empties the file.
  r = Run({"-o", "y.pam", "-o", "z.pam"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(ReadFile(dir_ / "y.pam"), RedBluePAM("./rb.zgi") + GreenPAM("g.zgi"));
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"g.zgi", "rb.zgi", "x.pam", "y.pam"}));
}

// -d writes each input's picture to a file of its own, named after the
// input without its directories and last extension; the directory is made
// with its missing parents, for the first file after -d.
TEST_F(ZgiconvTest, DirectoryOptionWritesAFilePerInput) {
  ASSERT_EQ(MakeDirectory(dir_ / "sub"), 0);
  WriteFile(dir_ / "sub/g.x.zgi", BuildZGI(Green()));
  ToolResult r = Run({"-d", "never", "-o", "x.pam", "-d", "pics/new", "rb.zgi", "sub/g.x.zgi",
                      "-d", "pics", "g.zgi"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(ListDir(dir_ / "pics/new"), (std::vector<std::string>{"g.x.pam", "rb.pam"}));
  EXPECT_EQ(ReadFile(dir_ / "pics/new/rb.pam"), RedBluePAM("rb.zgi"));
  EXPECT_EQ(ReadFile(dir_ / "pics/new/g.x.pam"), GreenPAM("sub/g.x.zgi"));
  EXPECT_EQ(ListDir(dir_ / "pics"), (std::vector<std::string>{"g.pam", "new"}));
  EXPECT_EQ(ReadFile(dir_ / "pics/g.pam"), GreenPAM("g.zgi"));
  // Neither the -d nor the -o that applied to no file made anything.
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"g.zgi", "pics", "rb.zgi", "sub"}));

  // An input that gives no picture leaves no file; the run goes on.
  r = Run({"-d", "more", "missing.zgi", "g.zgi"});
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.err, PlatformLine() + "Could not open input file missing.zgi\n");
  EXPECT_EQ(ListDir(dir_ / "more"), std::vector<std::string>{"g.pam"});
}

// -o and -d each end the other for the files after them: -d closes the -o
// file before it, and -o takes the files after it back into one file.
TEST_F(ZgiconvTest, OutputFileAndDirectoryCancelEachOther) {
  ToolResult r = Run({"-o", "x.pam", "rb.zgi", "-d", "out", "g.zgi", "-o", "y.pam", "rb.zgi",
                      "g.zgi", "-d", "out", "rb.zgi"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(ReadFile(dir_ / "x.pam"), RedBluePAM("rb.zgi"));
  EXPECT_EQ(ReadFile(dir_ / "y.pam"), RedBluePAM("rb.zgi") + GreenPAM("g.zgi"));
  EXPECT_EQ(ListDir(dir_ / "out"), (std::vector<std::string>{"g.pam", "rb.pam"}));
  EXPECT_EQ(ReadFile(dir_ / "out/g.pam"), GreenPAM("g.zgi"));
  EXPECT_EQ(ReadFile(dir_ / "out/rb.pam"), RedBluePAM("rb.zgi"));
}

// A file at a name -d makes up is refused, and the run goes on with status
// 3; -! (for the files after it) lets -d replace it. A link there is not
// followed: it counts as a file, and -! replaces the link itself.
TEST_F(ZgiconvTest, DirectoryOptionRefusesExistingFilesWithoutOverwrite) {
  ASSERT_EQ(MakeDirectory(dir_ / "out"), 0);
  WriteFile(dir_ / "out/rb.pam", "earlier");
  ToolResult r = Run({"-d", "out", "rb.zgi", "g.zgi"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, PlatformLine() + "Output file out/rb.pam already exists!\n");
  EXPECT_EQ(ReadFile(dir_ / "out/rb.pam"), "earlier");
  EXPECT_EQ(ReadFile(dir_ / "out/g.pam"), GreenPAM("g.zgi"));

  r = Run({"-d", "out", "g.zgi", "-!", "rb.zgi"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, PlatformLine() + "Output file out/g.pam already exists!\n");
  EXPECT_EQ(ReadFile(dir_ / "out/rb.pam"), RedBluePAM("rb.zgi"));
  EXPECT_EQ(ListDir(dir_ / "out"), (std::vector<std::string>{"g.pam", "rb.pam"}));
}

TEST_F(ZgiconvTest, DirectoryOptionNeverFollowsALinkAtAMadeUpName) {
  QRV_POSIX_ONLY("symbolic links");
  ASSERT_EQ(MakeDirectory(dir_ / "out"), 0);
  WriteFile(dir_ / "target", "kept");
  ASSERT_EQ(symlink("../target", (dir_ / "out/g.pam").c_str()), 0);
  ToolResult r = Run({"-d", "out", "g.zgi"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, PlatformLine() + "Output file out/g.pam already exists!\n");
  r = Run({"-!", "-d", "out", "g.zgi"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_FALSE(IsSymbolicLink(dir_ / "out/g.pam"));
  EXPECT_EQ(ReadFile(dir_ / "out/g.pam"), GreenPAM("g.zgi"));
  EXPECT_EQ(ReadFile(dir_ / "target"), "kept");
}

// A directory that cannot be made ends the run with status 2, as an -o file
// that cannot be opened does; what was written before stays.
TEST_F(ZgiconvTest, ADirectoryThatCannotBeMadeEndsTheRun) {
  WriteFile(dir_ / "plain", "a file");
  const std::string tooLong(300, 'n');  // past every system's name length
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-d", "plain", "g.zgi"}, "Could not create directory plain: plain is not a directory.\n"},
      {{"-d", tooLong + "/x", "g.zgi"}, "Could not create directory " + tooLong + "\n"},
      {{"-o", "x.pam", "rb.zgi", "-d", "plain/sub/deeper", "g.zgi", "-o", "y.pam", "g.zgi"},
       "Could not create directory plain/sub/deeper: plain is not a directory.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1].substr(0, 40));
    ToolResult r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, PlatformLine() + c.err);
    EXPECT_EQ(ReadFile(dir_ / "plain"), "a file");
  }
  EXPECT_EQ(ReadFile(dir_ / "x.pam"), RedBluePAM("rb.zgi"));
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"g.zgi", "plain", "rb.zgi", "x.pam"}));
}

// Pictures never go to a terminal, where they would garble the screen: the
// run is refused before anything is converted; -o makes it fine.
TEST_F(ZgiconvTest, PicturesAreNotWrittenToATerminal) {
  QRV_POSIX_ONLY("a pseudo-terminal");
  RunOptions terminal;
  terminal.terminal = true;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"g.zgi"}, std::vector<std::string>{"-png", "rb.zgi", "-o", "x.pam", "g.zgi"}}) {
    ToolResult r = Run(args, terminal);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, PlatformLine() +
                         "Not writing pictures to a terminal: use -o FILE, or redirect standard output.\n");
    EXPECT_FALSE(FileExists(dir_ / "x.pam"));
  }
  ToolResult r = Run({"-o", "x.pam", "rb.zgi", "g.zgi"}, terminal);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(dir_ / "x.pam"), RedBluePAM("rb.zgi") + GreenPAM("g.zgi"));
}

TEST_F(ZgiconvTest, OutputOptionFailures) {
  // -o after the last file applies to nothing: refused before anything is
  // converted. -o as the only argument: status 1.
  ToolResult r = Run({"g.zgi", "-o", "x.pam", "rb.zgi", "-o"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, PlatformLine() + "-o applies to no file (options come before the files they apply to)\n");
  EXPECT_FALSE(FileExists(dir_ / "x.pam"));
  r = Run({"-o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, PlatformLine() + "No output file specified for -o option.\n");
  r = Run({"-d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, PlatformLine() + "No directory specified for -d option.\n");

  // An output that cannot be opened: status 2, the earlier file complete,
  // nothing after it converted.
  r = Run({"-o", "z.pam", "g.zgi", "-o", "no/such/dir.pam", "rb.zgi"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, PlatformLine() + "Could not open output file no/such/dir.pam\n");
  EXPECT_EQ(ReadFile(dir_ / "z.pam"), GreenPAM("g.zgi"));

  // A write-protected file is not replaced.
  WriteFile(dir_ / "ro.pam", "keep");
  chmod((dir_ / "ro.pam").c_str(), 0444);
  if (access((dir_ / "ro.pam").c_str(), W_OK) != 0) {  // not when run as root
    r = Run({"-o", "ro.pam", "g.zgi"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, PlatformLine() + "Could not open output file ro.pam\n");
    EXPECT_EQ(ReadFile(dir_ / "ro.pam"), "keep");
  }
}

TEST_F(ZgiconvTest, VerboseTracesOnlyLaterFilesInOrderWithTheImages) {
  RunOptions options;
  options.combined = true;
  ToolResult r = Run({"rb.zgi", "-v", "g.zgi", "g.zgi"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, PlatformLine() + RedBluePAM("rb.zgi") + kGreenTrace + GreenPAM("g.zgi") + kGreenTrace +
                       GreenPAM("g.zgi"));
}

TEST_F(ZgiconvTest, BadInputsAreReportedAndTheRunGoesOn) {
  ZGIFixture twoImages = Green();
  twoImages.imageCount = 2;
  WriteFile(dir_ / "two.zgi", BuildZGI(twoImages));
  WriteFile(dir_ / "text.zgi", "not an image at all");
  ZGIFixture cut = RedBlue();  // row 1 ends inside a list of three
  cut.rowData = ZGIRow(Bytes({0x80, 0x00})) + Bytes({0x00, 0x03, 0x42, 0x01});
  WriteFile(dir_ / "cut.zgi", BuildZGI(cut));
  ZGIFixture wide = Green();
  wide.width = -2;
  WriteFile(dir_ / "wide.zgi", BuildZGI(wide));

  RunOptions options;
  options.combined = true;
  ToolResult r = Run({"missing.zgi", "--", "-x", "two.zgi", "text.zgi", "wide.zgi", "cut.zgi", "g.zgi"}, options);
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.out, PlatformLine() +
                       "Could not open input file missing.zgi\n"
                       "Could not open input file -x\n"
                       "Skipping file two.zgi\n"
                       "zgiconv only supports single-image ZGIs at this time.\n"
                       "File is not an ZGI resource (signature is invalid).\n"
                       "Memory allocation error in ZGINewPixmap(), line 153\n"
                       "Unexpected end of ZGI while reading pixel color list.\n" +
                       PAMImage(4, 2, "cut.zgi",
                                Bytes({0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                       0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) +
                       GreenPAM("g.zgi"));
}

TEST_F(ZgiconvTest, FailedWritesAreReportedWithStatus3) {
  QRV_POSIX_ONLY("/dev/full");
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  RunOptions toFull;
  toFull.stdoutPath = "/dev/full";
  ToolResult r = Run({"rb.zgi", "g.zgi"}, toFull);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, PlatformLine() + "Error writing PAM file for rb.zgi\nError writing PAM file for g.zgi\n");

  r = Run({"-o", "/dev/full", "rb.zgi", "-o", "x.pam", "g.zgi"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, PlatformLine() + "Error writing PAM file for rb.zgi\nError writing output file /dev/full\n");
  EXPECT_EQ(ReadFile(dir_ / "x.pam"), GreenPAM("g.zgi"));
}

TEST_F(ZgiconvTest, AFailedWriteLeavesTheEarlierFileAlone) {
  QRV_POSIX_ONLY("a file-size limit");
  ZGIFixture big = Green();  // 64 x 64 pixels, 16 KiB of PAM
  big.width = 64;
  big.height = 64;
  big.offsetY = 0;
  big.rowData.clear();
  WriteFile(dir_ / "big.zgi", BuildZGI(big));
  WriteFile(dir_ / "x.pam", "old contents");
  RunOptions limited;
  limited.fileSizeLimit = 4096;
  ToolResult r = Run({"-o", "x.pam", "g.zgi", "big.zgi"}, limited);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, PlatformLine() + "Error writing PAM file for big.zgi\nError writing output file x.pam\n");
  EXPECT_EQ(ReadFile(dir_ / "x.pam"), "old contents");
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"big.zgi", "g.zgi", "rb.zgi", "x.pam"}));
}

TEST_F(ZgiconvTest, NetpbmReadsTheImages) {
  QRV_POSIX_ONLY("POSIX device files");
  if (system("command -v pamfile >/dev/null 2>&1") != 0) GTEST_SKIP() << "pamfile is not installed";
  ToolResult r = Run({"-o", "both.pam", "rb.zgi", "g.zgi"});
  ASSERT_EQ(r.status, 0);
  const std::string listing = dir_ / "listing.txt";
  ASSERT_EQ(system(("pamfile -allimages " + (dir_ / "both.pam") + " > " + listing + " 2>&1").c_str()), 0)
      << ReadFile(listing);
  const std::string text = ReadFile(listing);
  EXPECT_NE(text.find("Image 0"), std::string::npos) << text;
  EXPECT_NE(text.find("4 by 2 by 4 maxval 255"), std::string::npos) << text;
  EXPECT_NE(text.find("2 by 1 by 4 maxval 255"), std::string::npos) << text;
  EXPECT_NE(text.find("RGB_ALPHA"), std::string::npos) << text;
}

// An image of several bands with a fault in its middle: the tool decodes it
// band by band, yet standard output and error, apart or in one file
// (2>&1), hold exactly what decoding the whole image first gives: every
// message before the image, the pixels after the fault transparent.
TEST_F(ZgiconvTest, BandedDecodingKeepsTheOutputOfAWholeImage) {
  InitPlatformQuietly();
  ZGIFixture big;
  big.palette = {0x7C00, 0x001F};
  big.width = 300;
  big.height = 200;  // about four bands
  big.offsetY = 200;
  for (int row = 0; row < 200; ++row)
    big.rowData += row == 120 ? ZGIRow(Bytes({0x80 | 63, row % 2, 0x40, 5}))
                              : ZGIRow(Bytes({0x80 | 63, row % 2, 0x00 | 9, 0xC0 | 7, 1}));
  const std::string zgi = BuildZGI(big);
  WriteFile(dir_ / "big.zgi", zgi);
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "-v" : "quiet");
    // What decoding the whole image gives, through the library.
    std::string messages;
    std::string pixels;
    {
      FILE* file = fopen((dir_ / "big.zgi").c_str(), "rb");
      ZGIPointers pointers;
      ASSERT_TRUE(ZGIReadFile(file, pointers));
      fclose(file);
      RGBA_Pixmap8 pixmap;
      ASSERT_TRUE(ZGINewPixmap(pointers, pixmap));
      CaptureOutput capture;
      EXPECT_FALSE(ZGIConvertToPixmap(pointers, pixmap, verbose));
      messages = capture.Err();
      pixels.assign(reinterpret_cast<const char*>(pixmap.pixels), pixmap.pixelBytes);
      ZGIReleasePixmap(pixmap);
      ZGIRelease(pointers);
    }
    ASSERT_NE(messages.find("row 120"), std::string::npos);
    const std::string pam = PAMImage(300, 200, "big.zgi", pixels);
    std::vector<std::string> args = {"big.zgi"};
    if (verbose) args.insert(args.begin(), "-v");

    RunOptions combined;
    combined.combined = true;
    ToolResult both = Run(args, combined);
    EXPECT_EQ(both.status, 10);  // the fault in row 120
    EXPECT_TRUE(both.out == PlatformLine() + messages + pam) << both.out.substr(0, 300);
    ToolResult apart = Run(args);
    EXPECT_EQ(apart.status, 10);  // the fault in row 120
    EXPECT_TRUE(apart.out == pam);
    EXPECT_EQ(apart.err, PlatformLine() + messages);
    args.insert(args.begin(), {"-o", "big.pam"});
    ToolResult file = Run(args, combined);
    EXPECT_EQ(file.status, 10);
    EXPECT_EQ(file.out, PlatformLine() + messages);
    EXPECT_TRUE(ReadFile(dir_ / "big.pam") == pam);
  }
}

namespace {

// What zgiconv makes of one bad input among good ones.
struct BadInput {
  const char* what;
  std::vector<std::string> args;  // before the good input, g.zgi
  std::string err;                // after the byte-order line
  std::string out;                // before g.zgi's image
};

// A ZGI of 36 bytes that claims 32767 x 32767 pixels and stores no rows.
std::string HugeZGI() {
  ZGIFixture f;
  f.width = 32767;
  f.height = 32767;
  return BuildZGI(f);
}

}  // namespace

// Each input that cannot be handled is reported, the run goes on, and the
// run ends with status 10; a picture whose decoding reported a fault is
// written all the same. A failed write takes precedence.
TEST_F(ZgiconvTest, AnInputThatCannotBeHandledEndsTheRunWithStatus10) {
  WriteFile(dir_ / "text.zgi", "not an image at all");
  WriteFile(dir_ / "huge.zgi", HugeZGI());
  ASSERT_EQ(MakeDirectory(dir_ / "dir.zgi"), 0);
  ZGIFixture two = Green();
  two.imageCount = 2;
  WriteFile(dir_ / "two.zgi", BuildZGI(two));
  ZGIFixture cut = RedBlue();  // row 1 ends inside a list of three
  cut.rowData = ZGIRow(Bytes({0x80, 0x00})) + Bytes({0x00, 0x03, 0x42, 0x01});
  WriteFile(dir_ / "cut.zgi", BuildZGI(cut));
  const std::string cutPixels = Bytes({0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                       0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

  std::vector<BadInput> cases = {
      {"missing", {"missing.zgi"}, "Could not open input file missing.zgi\n", ""},
      {"directory", {"dir.zgi"}, "Input file dir.zgi is a directory.\n", ""},
      {"not a ZGI", {"text.zgi"}, "File is not an ZGI resource (signature is invalid).\n", ""},
      {"two images", {"two.zgi"},
       "Skipping file two.zgi\nzgiconv only supports single-image ZGIs at this time.\n", ""},
      {"past the budget", {"huge.zgi"},
       "huge.zgi is 32767 x 32767 pixels, past the budget of 33554432 pixels.\n", ""},
      {"past a lowered budget", {"-maxpixels", "7", "rb.zgi", "-maxpixels", "8"},
       "rb.zgi is 4 x 2 pixels, past the budget of 7 pixels.\n", ""},
      {"decoding fault", {"cut.zgi"}, "Unexpected end of ZGI while reading pixel color list.\n",
       PAMImage(4, 2, "cut.zgi", cutPixels)},
  };
  // A FIFO named like a picture is refused at once, never waited on.
  if (mkfifo((dir_ / "fifo.zgi").c_str(), 0644) == 0)
    cases.push_back({"FIFO", {"fifo.zgi"}, "Input file fifo.zgi is not a regular file.\n", ""});
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.push_back("g.zgi");
    ToolResult r = Run(args);
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.err, PlatformLine() + c.err);
    EXPECT_TRUE(r.out == c.out + GreenPAM("g.zgi"));
  }

  // The 36-byte file costs nothing under a higher budget's refusal either.
  ToolResult r = Run({"-maxpixels", "1073676288", "huge.zgi"});
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.err, PlatformLine() + "huge.zgi is 32767 x 32767 pixels, past the budget of 1073676288 pixels.\n");
  EXPECT_EQ(r.out, "");

  if (FileExists("/dev/full")) {
    r = Run({"-o", "/dev/full", "missing.zgi", "g.zgi"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, PlatformLine() + "Could not open input file missing.zgi\nError writing PAM file for g.zgi\n"
                                      "Error writing output file /dev/full\n");
  }
}

// An -o file that receives no image is not written: the file there stays as
// it was, or none is made. One that receives some is written.
TEST_F(ZgiconvTest, AnOutputFileThatReceivesNoImageIsNotWritten) {
  WriteFile(dir_ / "text.zgi", "not an image at all");
  WriteFile(dir_ / "huge.zgi", HugeZGI());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string file;  // x.pam afterwards; "-": none
  };
  const Case cases[] = {
      {{"-o", "x.pam"}, 0, "", "-"},
      {{"-o", "x.pam", "text.zgi"}, 10, "File is not an ZGI resource (signature is invalid).\n", "-"},
      {{"-o", "x.pam", "missing.zgi"}, 10, "Could not open input file missing.zgi\n", "-"},
      {{"-o", "x.pam", "huge.zgi"}, 10, "huge.zgi is 32767 x 32767 pixels, past the budget of 33554432 pixels.\n",
       "-"},
      {{"-o", "x.pam", "missing.zgi", "g.zgi"}, 10, "Could not open input file missing.zgi\n",
       PAMImage(2, 1, "g.zgi", kGreenPixels)},
  };
  for (const std::string& before : {std::string("-"), std::string("old contents")}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.args.back() + " over " + before);
      if (before == "-") std::remove((dir_ / "x.pam").c_str());
      else WriteFile(dir_ / "x.pam", before);
      ToolResult r = Run(c.args);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.err, PlatformLine() + c.err);
      EXPECT_EQ(r.out, "");
      const std::string expected = c.file == "-" ? before : c.file;
      EXPECT_EQ(FileExists(dir_ / "x.pam"), expected != "-");
      if (expected != "-") {
        EXPECT_EQ(ReadFile(dir_ / "x.pam"), expected);
      }
    }
  }
}

// -maxpixels wants a count of 1 or more; anything else ends the run with
// status 1, as a missing -o name does, after the files before it.
TEST_F(ZgiconvTest, ABadPixelCountEndsTheRun) {
  struct Case {
    std::vector<std::string> tail;
    std::string err;
  };
  const Case cases[] = {
      {{"-maxpixels", "0", "rb.zgi"}, "Invalid pixel count for -maxpixels option: 0\n"},
      {{"-maxpixels", "12x", "rb.zgi"}, "Invalid pixel count for -maxpixels option: 12x\n"},
      {{"-maxpixels", "-o", "rb.zgi"}, "Invalid pixel count for -maxpixels option: -o\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    std::remove((dir_ / "x.pam").c_str());
    std::vector<std::string> args = {"-o", "x.pam", "g.zgi"};
    args.insert(args.end(), c.tail.begin(), c.tail.end());
    ToolResult r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, PlatformLine() + c.err);
    EXPECT_EQ(ReadFile(dir_ / "x.pam"), GreenPAM("g.zgi"));
  }
  ToolResult r = Run({"-maxpixels"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, PlatformLine() + "No pixel count specified for -maxpixels option.\n");
}
