// zgiconv's PNG output end to end: when it is chosen, the bytes of a tiny
// image, one image a PNG output, failures; and readers that nobody here
// wrote (pngcheck, Netpbm's pngtopam) judging the files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "files.h"
#include "image_builder.h"
#include "pixmap_view.h"
#include "png_builder.h"
#include "posix_only.h"
#include "run_tool.h"
#include "zgi.h"
#include "zgi_builder.h"

namespace {

// The worked example as a PNG with the comment rb.zgi: a 2-bit palette of
// red, blue, the translucent blue and the blank.
const std::string kRedBluePNG = Bytes({
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02, 0x02, 0x03, 0x00, 0x00, 0x00, 0x02, 0xc6, 0x95,
    0xf0, 0x00, 0x00, 0x00, 0x0c, 0x50, 0x4c, 0x54, 0x45, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0x00,
    0x00, 0xff, 0x00, 0x00, 0x00, 0x4f, 0xc3, 0x0a, 0x32, 0x00, 0x00, 0x00, 0x04, 0x74, 0x52, 0x4e,
    0x53, 0xff, 0xff, 0x29, 0x00, 0x97, 0x48, 0xcb, 0x6d, 0x00, 0x00, 0x00, 0x0e, 0x74, 0x45, 0x58,
    0x74, 0x43, 0x6f, 0x6d, 0x6d, 0x65, 0x6e, 0x74, 0x00, 0x72, 0x62, 0x2e, 0x7a, 0x67, 0x69, 0x2b,
    0x8b, 0x15, 0x9f, 0x00, 0x00, 0x00, 0x0f, 0x49, 0x44, 0x41, 0x54, 0x78, 0x5e, 0x01, 0x04, 0x00,
    0xfb, 0xff, 0x00, 0x03, 0x00, 0x87, 0x00, 0x94, 0x00, 0x8b, 0xd6, 0x86, 0x18, 0xda, 0x00, 0x00,
    0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82});

ZGIFixture Green() {
  ZGIFixture f;
  f.palette = {0x03E0};
  f.width = 2;
  f.height = 1;
  f.offsetY = 1;
  f.rowData = ZGIRow(Bytes({0x80, 0x00}));
  return f;
}

bool Have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its exit status (-1 when it did not end normally).
int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The pixels of a PAM as pngtopam -alphapam writes it (grey or colour, with
// alpha), as RGBA.
std::string NetpbmRGBA(const std::string& pam) {
  int width = 0, height = 0, depth = 0;
  const size_t end = pam.find("ENDHDR\n");
  if (end == std::string::npos ||
      std::sscanf(pam.c_str(), "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d", &width, &height, &depth) != 3 ||
      (depth != 2 && depth != 4))
    return "unreadable";
  const std::string data = pam.substr(end + 7);
  std::string rgba;
  for (size_t i = 0; i + depth <= data.size(); i += depth)
    rgba += depth == 4 ? data.substr(i, 4) : std::string(3, data[i]) + data[i + 1];
  return rgba;
}

class ZgiconvPNGTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "rb.zgi", BuildZGI(ZGIWorkedExample()));
    WriteFile(dir_ / "g.zgi", BuildZGI(Green()));
  }
  ToolResult Run(const std::vector<std::string>& args, RunOptions options = RunOptions()) {
    options.cwd = dir_.path();
    return RunTool("zgiconv", args, options);
  }
  std::string PNGOf(const std::string& zgi) {
    ToolResult r = Run({"-png", zgi});
    EXPECT_EQ(r.status, 0);
    return r.out;
  }
  TempDir dir_;
};

}  // namespace

TEST_F(ZgiconvPNGTest, PNGIsChosenByTheSwitchOrTheOutputName) {
  struct Case {
    std::vector<std::string> args;
    std::string file;  // where the PNG goes; empty: standard output
  };
  const Case cases[] = {
      {{"-png", "rb.zgi"}, ""},
      {{"-o", "x.PnG", "rb.zgi"}, "x.PnG"},
      {{"-pam", "-o", "x.png", "rb.zgi"}, "x.png"},  // the name decides
      {{"-png", "-o", "x.pam", "rb.zgi"}, "x.pam"},  // the switch decides
  };
  for (const Case& c : cases) {
    ToolResult r = Run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, PlatformLine());
    const std::string png = c.file.empty() ? r.out : ReadFile(dir_ / c.file);
    EXPECT_EQ(Hex(png), Hex(kRedBluePNG)) << c.args[1];
    if (!c.file.empty()) {
      EXPECT_EQ(r.out, "");
    }
  }
  // -pam switches back: the PAM as ever.
  ToolResult r = Run({"-png", "-pam", "-o", "x.pam", "rb.zgi"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(dir_ / "x.pam"), PAMImage(4, 2, "rb.zgi", ZGIWorkedExamplePixels()));
}

// -png with -d: each picture to name.png; -pam takes the files after it
// back to name.pam.
TEST_F(ZgiconvPNGTest, DirectoryOptionWritesPNGFiles) {
  ToolResult r = Run({"-png", "-d", "out/png", "rb.zgi", "-pam", "g.zgi"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(ListDir(dir_ / "out/png"), (std::vector<std::string>{"g.pam", "rb.png"}));
  EXPECT_EQ(Hex(ReadFile(dir_ / "out/png/rb.png")), Hex(kRedBluePNG));
  EXPECT_EQ(ReadFile(dir_ / "out/png/g.pam"),
            PAMImage(2, 1, "g.zgi", Bytes({0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF})));
}

TEST_F(ZgiconvPNGTest, APNGOutputHoldsOneImage) {
  const std::string rbPNG = PNGOf("rb.zgi");
  const std::string gPNG = PNGOf("g.zgi");
  const std::string rbPAM = PAMImage(4, 2, "rb.zgi", ZGIWorkedExamplePixels());
  const std::string refusedG = "Not writing g.zgi: ";
  const std::string holdsOne = " already holds an image, and a PNG output holds only one.\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err, file;  // file: x.png afterwards ("-": none)
  };
  const Case cases[] = {
      {{"-o", "x.png", "rb.zgi", "g.zgi", "rb.zgi"}, 3, "",
       refusedG + "x.png" + holdsOne + "Not writing rb.zgi: x.png" + holdsOne, rbPNG},
      {{"-png", "rb.zgi", "-pam", "g.zgi"}, 3, rbPNG, refusedG + "standard output" + holdsOne, "-"},
      {{"rb.zgi", "-png", "g.zgi"}, 3, rbPAM, refusedG + "standard output" + holdsOne, "-"},
      // A new -o is a new output; an input that was not written does not count.
      {{"-o", "y.png", "rb.zgi", "-o", "x.png", "missing.zgi", "g.zgi"}, 10, "",
       "Could not open input file missing.zgi\n", gPNG},
  };
  for (const Case& c : cases) {
    std::remove((dir_ / "x.png").c_str());
    ToolResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.err, PlatformLine() + c.err);
    if (c.file == "-") {
      EXPECT_FALSE(FileExists(dir_ / "x.png"));
    } else {
      EXPECT_EQ(Hex(ReadFile(dir_ / "x.png")), Hex(c.file));
    }
  }
}

TEST_F(ZgiconvPNGTest, FailuresLeaveNoPartialFile) {
  QRV_POSIX_ONLY("/dev/full");
  ZGIFixture empty = Green();
  empty.width = 0;
  empty.offsetY = 0;
  empty.rowData.clear();
  WriteFile(dir_ / "e.zgi", BuildZGI(empty));
  WriteFile(dir_ / "x.png", "old contents");
  ToolResult r = Run({"-o", "x.png", "e.zgi"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, PlatformLine() + "Cannot write PNG file for e.zgi: the image is 0 x 1 pixels.\n"
                                    "Error writing output file x.png\n");
  EXPECT_EQ(ReadFile(dir_ / "x.png"), "old contents");

  if (FileExists("/dev/full")) {
    RunOptions toFull;
    toFull.stdoutPath = "/dev/full";
    r = Run({"-png", "rb.zgi"}, toFull);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, PlatformLine() + "Error writing PNG file for rb.zgi\n");
  }
  RunOptions limited;
  limited.fileSizeLimit = 100;
  r = Run({"-o", "x.png", "rb.zgi"}, limited);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, PlatformLine() + "Error writing PNG file for rb.zgi\nError writing output file x.png\n");
  EXPECT_EQ(ReadFile(dir_ / "x.png"), "old contents");
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"e.zgi", "g.zgi", "rb.zgi", "x.png"}));
}

// Images in every form the writer takes: a few colours, alpha pixels and
// blanks, a full palette, and more values than a palette holds (RGBA).
TEST_F(ZgiconvPNGTest, PngcheckAndPngtopamAgreeWithThePAM) {
  QRV_POSIX_ONLY("POSIX device files");
  if (!Have("pngcheck") || !Have("pngtopam")) GTEST_SKIP() << "pngcheck or Netpbm is not installed";
  TestImage rgba = GeneratedImage(300, 20, 256, 5);
  for (int x = 0; x < 300; ++x) rgba.At(x, 0)[3] = static_cast<uint8_t>(20 + (x % 200));
  struct Case {
    std::string name;
    TestImage image;
    std::string kind;  // in pngcheck's summary
  };
  // Visible pixels made opaque; blanks stay.
  auto opaque = [](TestImage i) {
    for (size_t p = 3; p < i.rgba.size(); p += 4)
      if (i.rgba[p] != 0) i.rgba[p] = '\xFF';
    return i;
  };
  auto allOpaque = [](TestImage i) {
    for (size_t p = 3; p < i.rgba.size(); p += 4) i.rgba[p] = '\xFF';
    return i;
  };
  const Case cases[] = {
      {"few", GeneratedImage(41, 7, 3, 1), "palette+trns"},
      {"many", opaque(GeneratedImage(130, 30, 200, 2)), "8-bit palette+trns"},
      // Widths that leave part of each row's last byte unused.
      {"opaque", allOpaque(GeneratedImage(33, 5, 12, 3)), "4-bit palette,"},
      {"two", allOpaque(GeneratedImage(37, 4, 1, 6)), "1-bit palette,"},
      {"rgba", rgba, "RGB+alpha"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir_ / (c.name + ".zgi"), InProcessZGI(c.image));
    ASSERT_EQ(Run({"-o", c.name + ".png", c.name + ".zgi"}).status, 0);
    ASSERT_EQ(Run({"-o", c.name + ".pam", c.name + ".zgi"}).status, 0);
    const std::string png = dir_ / (c.name + ".png");
    const std::string check = dir_ / "check.txt";
    EXPECT_EQ(Shell("pngcheck -v '" + png + "' > '" + check + "' 2>&1"), 0) << ReadFile(check);
    EXPECT_EQ(Shell("pngcheck '" + png + "' > '" + check + "' 2>&1"), 0);
    EXPECT_NE(ReadFile(check).find(c.kind), std::string::npos) << ReadFile(check);
    const std::string back = dir_ / "back.pam";
    ASSERT_EQ(Shell("pngtopam -alphapam '" + png + "' > '" + back + "' 2>/dev/null"), 0);
    const std::string pam = ReadFile(dir_ / (c.name + ".pam"));
    const size_t bytes = c.image.rgba.size();
    EXPECT_TRUE(NetpbmRGBA(ReadFile(back)) == pam.substr(pam.size() - bytes));
  }
}

// A 36-byte ZGI that claims 32767 x 32767 pixels is refused before its
// pixels are allocated, and nothing is written for it.
TEST_F(ZgiconvPNGTest, APicturePastTheBudgetIsRefused) {
  ZGIFixture huge;
  huge.width = 32767;
  huge.height = 32767;
  WriteFile(dir_ / "huge.zgi", BuildZGI(huge));
  const std::string refused = "huge.zgi is 32767 x 32767 pixels, past the budget of 33554432 pixels.\n";
  const std::string gPNG = PNGOf("g.zgi");
  ToolResult r = Run({"-png", "huge.zgi", "g.zgi"});
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.err, PlatformLine() + refused);
  EXPECT_EQ(Hex(r.out), Hex(gPNG));

  WriteFile(dir_ / "x.png", "old contents");
  r = Run({"-o", "x.png", "huge.zgi"});
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.err, PlatformLine() + refused);
  EXPECT_EQ(ReadFile(dir_ / "x.png"), "old contents");
}
