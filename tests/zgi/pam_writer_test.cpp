// The PAM writer: header bytes, pixel bytes, the comment, a failed write.
#include <gtest/gtest.h>

#include "files.h"
#include "devices.h"
#include "posix_only.h"
#include "zgi_fixtures.h"

namespace {

class PAMWriterTest : public testing::Test {
 protected:
  void SetUp() override { InitPlatformQuietly(); }

  // Writes `pixmap` to a scratch stream; returns what the stream holds.
  std::string Write(const RGBA_Pixmap8& pixmap, const char* comment, bool& ok, std::string& err) {
    // The writer goes to an anonymous temporary file, which is then read back whole.
    FILE* stream = tmpfile();
    CaptureOutput capture;
    ok = ZGIWritePixmapToPAMFile(stream, pixmap, comment);
    err = capture.Err();
    // fflush moves buffered bytes into the file, so the read after rewind sees them. After the
    // writes the position is at the end, so ftell gives the length written.
    fflush(stream);
    std::string bytes(static_cast<size_t>(ftell(stream)), '\0');
    rewind(stream);
    bytes.resize(fread(&bytes[0], 1, bytes.size(), stream));
    fclose(stream);
    return bytes;
  }
};

}  // namespace

// 4 x 2 pixels need 32 bytes. The header lines come in this fixed order, then the comment as a "#
// " line before ENDHDR, then the 32 bytes unchanged.
TEST_F(PAMWriterTest, HeaderThenPixelsUnchanged) {
  std::string pixels;
  for (int i = 0; i < 32; ++i) pixels.push_back(static_cast<char>(i * 7));
  RGBA_Pixmap8 pixmap;
  pixmap.width = 4;
  pixmap.height = 2;
  pixmap.pixels = reinterpret_cast<uint8_t*>(&pixels[0]);
  pixmap.pixelBytes = 32;
  bool ok = false;
  std::string err;
  EXPECT_EQ(Write(pixmap, "a.zgi", ok, err),
            "P7\nWIDTH 4\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n# a.zgi\nENDHDR\n" + pixels);
  EXPECT_TRUE(ok);
  EXPECT_EQ(err, "");
}

// With width 0 and no pixels the writer still succeeds and writes the header. An empty comment
// still gives the line "# ".
TEST_F(PAMWriterTest, ZeroWidthWritesTheHeaderOnly) {
  RGBA_Pixmap8 pixmap;
  pixmap.height = 3;
  bool ok = false;
  std::string err;
  EXPECT_EQ(Write(pixmap, "", ok, err),
            "P7\nWIDTH 0\nHEIGHT 3\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n# \nENDHDR\n");
  EXPECT_TRUE(ok);
}

// Each of \n and \r becomes one space, so "\r\n" gives two spaces. The text ENDHDR then stays
// inside the comment line instead of ending the header early.
TEST_F(PAMWriterTest, LineBreaksInTheCommentBecomeSpaces) {
  RGBA_Pixmap8 pixmap;
  bool ok = false;
  std::string err;
  EXPECT_EQ(Write(pixmap, "x\nENDHDR\r\ny.zgi", ok, err),
            "P7\nWIDTH 0\nHEIGHT 0\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n# x ENDHDR  y.zgi\nENDHDR\n");
}

TEST_F(PAMWriterTest, AShortWriteIsReported) {
  FILE* full = OpenFullDevice();
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  setvbuf(full, nullptr, _IONBF, 0);  // so that the write itself fails
  std::string pixels(16, '\x01');
  RGBA_Pixmap8 pixmap;
  pixmap.width = 2;
  pixmap.height = 2;
  pixmap.pixels = reinterpret_cast<uint8_t*>(&pixels[0]);
  pixmap.pixelBytes = 16;
  CaptureOutput capture;
  // Writing to /dev/full fails. The writer returns false and names the comment text in its line.
  EXPECT_FALSE(ZGIWritePixmapToPAMFile(full, pixmap, "b.zgi"));
  EXPECT_EQ(capture.Err(), "Error writing PAM file for b.zgi\n");
  fclose(full);
}
