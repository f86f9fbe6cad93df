// Pictures given to qrvedit for ZGI resources: PNG, PAM and PPM images are
// encoded as zgienc encodes them (a replaced picture's palette and offset
// kept, as with zgienc -p), ZGI files go in as they are, and anything else
// is refused unless -raw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files.h"
#include "png_builder.h"
#include "run_tool.h"
#include "zgi_builder.h"

namespace {

class QrveditPicturesTest : public testing::Test {
 protected:
  void SetUp() override {
    // A picture at x offset 7 whose palette has an unused green and red
    // twice, under an ID past 16 bits, and a note.
    ZGIFixture f = ZGIWorkedExample();
    f.palette = {0x7C00, 0x001F, 0x03E0, 0x7C00};
    f.offsetX = 7;
    WriteFile(dir_ / "old.zgi", BuildZGI(f));
    WriteFile(dir_ / "notes.txt", "some notes\n");
    // An editor's PNG of other colours in its own palette order, and one
    // image of each Netpbm kind.
    const PNGChunk plte = {"PLTE", Bytes({255, 255, 255, 0, 0, 255, 255, 0, 0})};
    WriteFile(dir_ / "new.png", SimplePNG(3, 1, 8, 3, {Bytes({0, 1, 2})}, {plte}));
    WriteFile(dir_ / "add.ppm", "P6\n2 1\n255\n" + Bytes({0, 255, 0, 255, 255, 255}));
    Expect("qrvpack", {"-hid", "12340001", "game.qrv", "old.zgi", "notes.txt"}, 0);
  }
  ToolResult Run(const std::string& tool, const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir_.path();
    return RunTool(tool, args, options);
  }
  void Expect(const std::string& tool, const std::vector<std::string>& args, int status,
              const std::string& err = "") {
    const ToolResult r = Run(tool, args);
    EXPECT_EQ(r.status, status) << tool << " " << r.err;
    EXPECT_EQ(r.err, PlatformLine() + err) << tool;
  }
  TempDir dir_;
};

}  // namespace

TEST_F(QrveditPicturesTest, ImagesAreEncodedAsZgiencEncodesThem) {
  const std::string warnings =
      "Warning: new.png has 5 palette entries; the picture it replaces had 4.\n"
      "Warning: new.png has no transparent pixels; the picture it replaces had some.\n";
  Expect("zgienc", {"-p", "old.zgi", "new.png"}, 0, warnings);
  Expect("zgienc", {"add.ppm"}, 0);
  // ZGI files go in as they are.
  Expect("qrvedit", {"game.qrv", "-o", "expected.qrv", "-r", "ZGI", "12340001", "new.zgi", "-a",
                     "ZGI", "5", "add.zgi"},
         0);
  // The images give the same archive, with zgienc's warnings.
  const ToolResult r = Run("qrvedit", {"-v", "game.qrv", "-o", "out.qrv", "-r", "ZGI", "12340001",
                                       "new.png", "-a", "ZGI", "5", "add.ppm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine() + warnings);
  EXPECT_TRUE(ReadFile(dir_ / "out.qrv") == ReadFile(dir_ / "expected.qrv"));
  EXPECT_EQ(r.out.substr(0, r.out.find("Wrote")),
            "Replaced ZGI $12340001 with new.png (" +
                std::to_string(ReadFile(dir_ / "new.zgi").size()) +
                " bytes)\nAdded ZGI $00000005 from add.ppm (" +
                std::to_string(ReadFile(dir_ / "add.zgi").size()) + " bytes)\n");
}

TEST_F(QrveditPicturesTest, OtherFilesForZgiResourcesAreRefusedUnlessRaw) {
  const std::string before = ReadFile(dir_ / "game.qrv");
  WriteFile(dir_ / "bad.zgi", "not a picture");
  WriteFile(dir_ / "short", Bytes({0xA5, 0x7E}));  // too short for any signature
  struct Case {
    std::vector<std::string> args;
    std::string errEnd;  // the last line said
  };
  const Case cases[] = {
      {{"game.qrv", "-r", "ZGI", "12340001", "notes.txt"},
       "Input file notes.txt is neither a ZGI picture nor a PNG, PAM or PPM image; a ZGI "
       "resource takes it only as raw bytes (-raw).\n"},
      // The picture replaced (as the run's first operation left it) must
      // decode to serve as the reference.
      {{"-raw", "game.qrv", "-r", "ZGI", "12340001", "bad.zgi", "-r", "ZGI", "12340001",
        "new.png"},
       "ZGI $12340001 does not decode; it cannot serve as the reference.\n"},
      {{"game.qrv", "-a", "ZGI", "5", "empty.png"}, "Could not open input file empty.png\n"},
      {{"game.qrv", "-a", "ZGI", "5", "short"},
       "Input file short is neither a ZGI picture nor a PNG, PAM or PPM image; a ZGI resource "
       "takes it only as raw bytes (-raw).\n"},
  };
  for (const Case& c : cases) {
    const ToolResult r = Run("qrvedit", c.args);
    EXPECT_EQ(r.status, 3) << c.errEnd;
    ASSERT_GE(r.err.size(), c.errEnd.size());
    EXPECT_EQ(r.err.substr(r.err.size() - c.errEnd.size()), c.errEnd) << r.err;
    EXPECT_TRUE(ReadFile(dir_ / "game.qrv") == before);
  }

  // -raw stores the note's bytes as the picture's.
  Expect("qrvedit", {"-raw", "game.qrv", "-r", "ZGI", "12340001", "notes.txt"}, 0,
         "Warning: notes.txt appears to be a TXT resource, not ZGI; its bytes are stored as "
         "given.\n");
  EXPECT_NE(ReadFile(dir_ / "game.qrv").find("some notes\n"), std::string::npos);
}
