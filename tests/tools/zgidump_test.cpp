// zgidump end to end: exact stdout, stderr and exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files.h"
#include "posix_only.h"
#include "run_tool.h"
#include "zgi_builder.h"

namespace {

// A 4 x 2 image: three red pixels and a blank; a translucent blue pixel, a
// red and a blue one.
ZGIFixture RedBlue() {
  ZGIFixture f = ZGIWorkedExample();
  f.offsetX = -3;
  return f;
}

// "File: " and the seven header lines of a fixture.
std::string Header(const std::string& name, const ZGIFixture& f) {
  return "File: " + name +
         "\n"
         "ZGI size in bytes:   " +
         std::to_string(BuildZGI(f).size()) +
         "\n"
         "Number of images:    " +
         std::to_string(f.imageCount) +
         "\n"
         "Number of colors:    " +
         std::to_string((ZGIImageOffsetOf(f) - 16) / 2) +
         "\n"
         "Image width:         " +
         std::to_string(f.width) +
         "\n"
         "Image height:        " +
         std::to_string(f.height) +
         "\n"
         "Image offset x:      " +
         std::to_string(f.offsetX) +
         "\n"
         "Image offset y:      " +
         std::to_string(f.offsetY) + "\n";
}

const char kTableHeading[] = "Entry   16-bit  red5    green5  blue5   red8    green8  blue8   alpha\n";
const char kRedBlueTable[] =
    "0       7c00    31      0       0       255     0       0       255     \n"
    "1       001f    0       0       31      0       0       255     255     \n";
const char kRedBlueRows[] =
    "Row 0: 00 03 81 00 00 \n"
    "Row 1: 00 05 c5 01 41 00 01 \n";
const char* const kRedBlueTrace = kZGIWorkedExampleTrace;

class ZgidumpTest : public testing::Test {
 protected:
  void SetUp() override { Write("rb.zgi", RedBlue()); }
  void Write(const std::string& name, const ZGIFixture& f) { WriteFile(dir_ / name, BuildZGI(f)); }
  ToolResult Run(const std::vector<std::string>& args, bool combined = false) {
    RunOptions options;
    options.cwd = dir_.path();
    options.combined = combined;
    return RunTool("zgidump", args, options);
  }
  TempDir dir_;
};

}  // namespace

TEST_F(ZgidumpTest, UsageWithoutArguments) {
  ToolResult r = Run({});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(r.out,
            "zgidump -- prints header info for the specified ZGI files.\n" + VersionLine() +
                "\n"
                "\n"
                "Usage:     zgidump [options] [filenames]\n"
                "\n"
                "Options:   -p   dump the palette bytes\n"
                "           -t   print a table of converted palette values\n"
                "           -i   dump the image bytes, one row per line\n"
                "           -d   decode the image pixels and print debugging information\n"
                "\n");
}

// The options in reverse order: the sections still come in their fixed order.
TEST_F(ZgidumpTest, FullReportWithAllFourSections) {
  ToolResult r = Run({"-d", "-i", "-t", "-p", "rb.zgi"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Header("rb.zgi", RedBlue()) +
                       "\n"
                       "Palette bytes:\n"
                       "7c 00 00 1f \n"
                       "\n"
                       "Palette table:\n" +
                       kTableHeading + kRedBlueTable +
                       "\n"
                       "Image row bytes:\n" +
                       kRedBlueRows +
                       "\n"
                       "Decoding image pixels:\n"
                       "\n\n");
  EXPECT_EQ(r.err, PlatformLine() + kRedBlueTrace);
  // The header values as they lie in the file, signed where they are signed.
  EXPECT_NE(r.out.find("ZGI size in bytes:   52\n"), std::string::npos);
  EXPECT_NE(r.out.find("Image offset x:      -3\n"), std::string::npos);
}

TEST_F(ZgidumpTest, TraceStandsBetweenTheDecodingTitleAndTheClosingLines) {
  ToolResult r = Run({"-d", "rb.zgi"}, true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, PlatformLine() + Header("rb.zgi", RedBlue()) +
                       "\n"
                       "Decoding image pixels:\n" +
                       kRedBlueTrace + "\n\n");
}

TEST_F(ZgidumpTest, AnOptionSwitchesItsSectionOnForLaterFilesOnly) {
  WriteFile(dir_ / "a.zgi", BuildZGI(RedBlue()));
  ToolResult r = Run({"a.zgi", "-t", "rb.zgi"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(r.out, Header("a.zgi", RedBlue()) + "\n\n" + Header("rb.zgi", RedBlue()) +
                       "\n"
                       "Palette table:\n" +
                       kTableHeading + kRedBlueTable + "\n\n");
}

TEST_F(ZgidumpTest, OptionsAloneReportNothing) {
  ToolResult r = Run({"-p", "-t", "-i", "-d"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, PlatformLine());
}

TEST_F(ZgidumpTest, FilesThatCannotBeReadAreReportedAndTheRunGoesOn) {
  WriteFile(dir_ / "bad.zgi", Bytes({0x01, 0x70, 0x7E, 0xA5}) + std::string(40, '\0'));
  ZGIFixture badIndex = RedBlue();
  badIndex.rowData = ZGIRow(Bytes({0x80, 0x02}));
  badIndex.offsetY = 1;
  Write("index.zgi", badIndex);
  // After "--" a dash does not make an option: "-x" is a file name.
  ToolResult r = Run({"-d", "missing.zgi", "--", "-x", "bad.zgi", "index.zgi", "rb.zgi"}, true);
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.out, PlatformLine() +
                       "File: missing.zgi\n"
                       "Could not open input file missing.zgi\n"
                       "File: -x\n"
                       "Could not open input file -x\n"
                       "File: bad.zgi\n"
                       "File is not an ZGI resource (signature is invalid).\n" +
                       Header("index.zgi", badIndex) +
                       "\n"
                       "Decoding image pixels:\n"
                       "Row 0\n"
                       "Row length is 2\n"
                       "Draw code: 80  Instr: 80\n"
                       "Draw one color 2\n"
                       "Color index: 2\n"
                       "Color index (2) is larger than palette size in row 0\n"
                       "\n\n" +
                       Header("rb.zgi", RedBlue()) +
                       "\n"
                       "Decoding image pixels:\n" +
                       kRedBlueTrace + "\n\n");
}

// 20 colours are 40 bytes: lines of 16, 16 and 8. The odd byte between the
// palette and the image header belongs to no entry and is not shown.
TEST_F(ZgidumpTest, PaletteBytesAsInTheFileSixteenToALine) {
  ZGIFixture f = RedBlue();
  f.palette.clear();
  for (int i = 0; i < 20; ++i) f.palette.push_back(static_cast<uint16_t>((2 * i) << 8 | (2 * i + 1)));
  f.paletteTail = Bytes({0xEE});
  Write("twenty.zgi", f);
  ToolResult r = Run({"-p", "twenty.zgi"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(r.out, Header("twenty.zgi", f) +
                       "\n"
                       "Palette bytes:\n"
                       "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n"
                       "10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e 1f \n"
                       "20 21 22 23 24 25 26 27 \n"
                       "\n\n");
}

TEST_F(ZgidumpTest, TableColumnsAndAnEmptyPalette) {
  ZGIFixture f = RedBlue();
  // Bit 15 is ignored by the conversion; 01 8c is red 0, green 12, blue 12.
  f.palette = {0xFFFF, 0x018C, 0x8000};
  Write("three.zgi", f);
  ZGIFixture empty = RedBlue();
  empty.palette.clear();
  Write("empty.zgi", empty);
  ToolResult r = Run({"-p", "-t", "three.zgi", "empty.zgi"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(r.out, Header("three.zgi", f) +
                       "\n"
                       "Palette bytes:\n"
                       "ff ff 01 8c 80 00 \n"
                       "\n"
                       "Palette table:\n" +
                       kTableHeading +
                       "0       ffff    31      31      31      255     255     255     255     \n"
                       "1       018c    0       12      12      0       99      99      255     \n"
                       "2       8000    0       0       0       0       0       0       255     \n"
                       "\n\n" +
                       Header("empty.zgi", empty) +
                       "\n"
                       "Palette bytes:\n"
                       "\n"
                       "Palette table:\n" +
                       kTableHeading + "\n\n");
}

// The row dump takes each row's length at face value and never reads past
// the end of the file. Both streams in one file, so the order shows.
TEST_F(ZgidumpTest, RowDumpStopsAtTheEndOfTheData) {
  const std::string kPastEnd =
      "Warning! Read past the end of the ZGI data!\n"
      "Could be an internal program error or a bad ZGI?\n";
  struct Case {
    const char* what;
    int16_t offsetY;
    std::string rowData;
    std::string rows;  // what follows "Image row bytes:"
  };
  const Case cases[] = {
      {"zero-length row", 1, ZGIRow(""), "Row 0: 00 00 \n"},
      {"length field cut off", 3, ZGIRow(Bytes({0x41, 0x00})) + Bytes({0x00}),
       "Row 0: 00 02 41 00 \n"
       "Row 1: Unexpected end of ZGI while reading row length.\n"},
      {"row reaches past the end", 3, ZGIRow(Bytes({0x81, 0x00})) + Bytes({0xFF, 0xFF, 0x41, 0x00}),
       "Row 0: 00 02 81 00 \n"
       "Row 1: ff ff 41 00 \n" +
           kPastEnd},
      {"length field alone, past the end", 1, Bytes({0x00, 0x01}), "Row 0: 00 01 \n" + kPastEnd},
      {"data ends before the rows due", 5, ZGIRow(Bytes({0x00})), "Row 0: 00 01 00 \n"},
      {"more data than rows due", 1, ZGIRow(Bytes({0x00})) + ZGIRow(Bytes({0x01})), "Row 0: 00 01 00 \n"},
      {"no rows due", 0, ZGIRow(Bytes({0x00})), ""},
      {"negative row count", -1, ZGIRow(Bytes({0x00})), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZGIFixture f = RedBlue();
    f.offsetY = c.offsetY;
    f.rowData = c.rowData;
    Write("rows.zgi", f);
    ToolResult r = Run({"-i", "rows.zgi"}, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, PlatformLine() + Header("rows.zgi", f) +
                         "\n"
                         "Image row bytes:\n" +
                         c.rows + "\n\n");
  }
}

// The row whose length is cut off stays without an end of line on standard
// output; the rest of the report follows it.
TEST_F(ZgidumpTest, CutOffRowStaysOpenOnStandardOutput) {
  ZGIFixture f = RedBlue();
  f.rowData = ZGIRow(Bytes({0x81, 0x00, 0x00})) + Bytes({0x00});
  Write("cut.zgi", f);
  ToolResult r = Run({"-i", "-d", "cut.zgi"});
  EXPECT_EQ(r.status, 10);  // the decoding's fault
  EXPECT_EQ(r.out, Header("cut.zgi", f) +
                       "\n"
                       "Image row bytes:\n"
                       "Row 0: 00 03 81 00 00 \n"
                       "Row 1: \n"
                       "Decoding image pixels:\n"
                       "\n\n");
  EXPECT_EQ(r.err, PlatformLine() +
                       "Unexpected end of ZGI while reading row length.\n"
                       "Row 0\n"
                       "Row length is 3\n"
                       "Draw code: 81  Instr: 80\n"
                       "Draw one color 3\n"
                       "Color index: 0\n"
                       "drawcount: 0  colcount: 3  pixmap.width 4\n"
                       "Draw code: 0  Instr: 0\n"
                       "Draw blanks 1\n"
                       "drawcount: 0  colcount: 4  pixmap.width 4\n"
                       "Row 1\n"
                       "Unexpected end of ZGI while reading row length.\n");
}

// A pixmap is made only for -t and -d; when it cannot be made the run ends
// at that file with status 1.
TEST_F(ZgidumpTest, PixmapFailureEndsTheRunWithStatus1) {
  ZGIFixture f = RedBlue();
  f.width = -1;
  Write("negative.zgi", f);
  ToolResult r = Run({"-i", "negative.zgi", "-t", "negative.zgi", "rb.zgi"}, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, PlatformLine() + Header("negative.zgi", f) +
                       "\n"
                       "Image row bytes:\n" +
                       kRedBlueRows + "\n\n" + Header("negative.zgi", f) +
                       "Memory allocation error in ZGINewPixmap(), line 153\n");
}

// Each file that cannot be read, and each whose traced decoding reports a
// fault, ends the run with status 10; the run goes on with the next file. A
// report that could not be written takes precedence.
TEST_F(ZgidumpTest, AFileThatCannotBeHandledEndsTheRunWithStatus10) {
  WriteFile(dir_ / "text.zgi", "not an image at all");
  ASSERT_EQ(MakeDirectory(dir_ / "dir.zgi"), 0);
  ZGIFixture badIndex = RedBlue();
  badIndex.rowData = ZGIRow(Bytes({0x80, 0x02}));
  badIndex.offsetY = 1;
  Write("index.zgi", badIndex);
  struct Case {
    std::vector<std::string> args;  // before rb.zgi
    std::string out;                // what is reported before rb.zgi
    std::string err;
  };
  std::vector<Case> cases = {
      {{"missing.zgi"}, "File: missing.zgi\n", "Could not open input file missing.zgi\n"},
      {{"dir.zgi"}, "File: dir.zgi\n", "Input file dir.zgi is a directory.\n"},
      {{"text.zgi"}, "File: text.zgi\n", "File is not an ZGI resource (signature is invalid).\n"},
      {{"-d", "index.zgi"}, Header("index.zgi", badIndex) + "\nDecoding image pixels:\n\n\n",
       "Row 0\nRow length is 2\nDraw code: 80  Instr: 80\nDraw one color 2\nColor index: 2\n"
       "Color index (2) is larger than palette size in row 0\n" +
           std::string(kRedBlueTrace)},
  };
  // A FIFO named like a picture is refused at once, never waited on.
  if (mkfifo((dir_ / "fifo.zgi").c_str(), 0644) == 0)
    cases.push_back({{"fifo.zgi"}, "File: fifo.zgi\n", "Input file fifo.zgi is not a regular file.\n"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = c.args;
    args.push_back("rb.zgi");
    ToolResult r = Run(args);
    EXPECT_EQ(r.status, 10);
    const bool traced = c.args.front() == "-d";
    EXPECT_EQ(r.out, c.out + Header("rb.zgi", RedBlue()) + (traced ? "\nDecoding image pixels:\n" : "") + "\n\n");
    EXPECT_EQ(r.err, PlatformLine() + c.err);
  }

  QRV_POSIX_ONLY("/dev/full");
  if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  RunOptions full;
  full.combined = false;
  full.cwd = dir_.path();
  full.stdoutPath = "/dev/full";
  ToolResult r = RunTool("zgidump", {"missing.zgi", "rb.zgi"}, full);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, PlatformLine() + "Could not open input file missing.zgi\nError writing standard output.\n");
}

// The palette table needs the palette alone and the trace is decoded a few
// rows at a time: a 36-byte file that claims 32767 x 32767 pixels is
// reported in full, with no budget to refuse it, and costs next to nothing.
TEST_F(ZgidumpTest, APictureOfAnySizeIsReportedWithoutAWholePixmap) {
  ZGIFixture huge = RedBlue();
  huge.width = 32767;
  huge.height = 32767;
  huge.offsetX = 0;
  huge.offsetY = 0;
  huge.rowData.clear();
  Write("huge.zgi", huge);
  ZGIFixture drawn = huge;  // one row drawn, 32766 left to the padding
  drawn.offsetY = 1;
  drawn.rowData = ZGIRow(Bytes({0xBF, 0x01}));
  Write("drawn.zgi", drawn);
  ToolResult r = Run({"-t", "-d", "huge.zgi", "drawn.zgi"});
  EXPECT_EQ(r.status, 0);
  const std::string sections = "\nPalette table:\n" + std::string(kTableHeading) + kRedBlueTable +
                               "\nDecoding image pixels:\n\n\n";
  EXPECT_EQ(r.out, Header("huge.zgi", huge) + sections + Header("drawn.zgi", drawn) + sections);
  EXPECT_EQ(r.err, PlatformLine() +
                       "Skipping last 32767 rows of pixmap.\n"
                       "Row 0\n"
                       "Row length is 2\n"
                       "Draw code: bf  Instr: 80\n"
                       "Draw one color 65\n"
                       "Color index: 1\n"
                       "drawcount: 0  colcount: 65  pixmap.width 32767\n"
                       "Skipping last 32766 rows of pixmap.\n");
}

// -maxpixels is taken as the other picture tools take it and changes
// nothing here; a bad count is a usage error.
TEST_F(ZgidumpTest, APixelCountIsAcceptedAndChangesNothing) {
  ToolResult plain = Run({"-d", "rb.zgi"});
  ToolResult r = Run({"-maxpixels", "1", "-d", "rb.zgi"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.err, plain.err);

  const ToolResult usage = Run({});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"rb.zgi", "-maxpixels", "0", "rb.zgi"}, std::vector<std::string>{"-maxpixels"}}) {
    SCOPED_TRACE(args.size());
    r = Run(args);
    EXPECT_EQ(r.status, 255);
    const bool withValue = args.size() > 1;
    EXPECT_EQ(r.out, (withValue ? Header("rb.zgi", RedBlue()) + "\n\n" : std::string()) + usage.out);
    EXPECT_EQ(r.err, PlatformLine() + (withValue ? "Invalid pixel count for -maxpixels option: 0\n" : ""));
  }
}
