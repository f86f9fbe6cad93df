// When an image file shows what a ZGI resource shows: the rule that tells an
// editor's re-saved, unchanged picture from a changed one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "capture.h"
#include "edit_pictures.h"
#include "files.h"
#include "png_builder.h"
#include "zgi_builder.h"

namespace {

// The worked example's picture with an offset of 7, and a PAM file of what
// it shows, to be changed case by case.
class PictureComparisonTest : public testing::Test {
 protected:
  void SetUp() override { InitPlatformQuietly(); }

  QRVEditComparison Compare(const std::string& fileBytes, int16_t resourceOffsetX) {
    ZGIFixture fixture = ZGIWorkedExample();
    fixture.offsetX = resourceOffsetX;
    const std::string resource = BuildZGI(fixture);
    WriteFile(dir_ / "picture.pam", fileBytes);
    FILE* file = std::fopen((dir_ / "picture.pam").c_str(), "rb");
    EXPECT_NE(file, nullptr);
    QRVEditOperation op;
    op.kind = QRVEditKind::kReplace;
    std::memcpy(op.type, "ZGI", 3);
    op.id = 1;
    op.dataName = dir_ / "picture.pam";
    op.dataFd = fileno(file);
    const std::function<bool(std::string&)> current = [&](std::string& bytes) {
      bytes = resource;
      return true;
    };
    const QRVEditComparison result = QRVEditPictureComparison(1 << 20)(op, current);
    std::fclose(file);
    return result;
  }
  TempDir dir_;
};

TEST_F(PictureComparisonTest, SameSizePixelsAndOffsetOnly) {
  const std::string shown = ZGIWorkedExamplePixels();  // 4 x 2 RGBA
  // The PAM's comment carries no offset: the file's offset is 0.
  const auto pam = [](const std::string& pixels) { return PAMImage(4, 2, "", pixels); };
  std::string redderFirst = shown;
  redderFirst[0] = static_cast<char>(redderFirst[0] ^ 1);
  std::string blankColoured = shown;
  blankColoured.replace(12, 3, "\x10\x20\x30");  // pixel 3 of row 0 is fully transparent
  std::string lastAlpha = shown;
  lastAlpha[lastAlpha.size() - 1] = static_cast<char>(lastAlpha.back() ^ 1);
  struct Case {
    const char* what;
    std::string file;
    int16_t resourceOffsetX;
    QRVEditComparison expected;
  };
  // A PNG of the picture with an offset of 5 in its oFFs chunk.
  const std::string withOffset =
      SimplePNG(4, 2, 8, 6, {shown.substr(0, 16), shown.substr(16)},
                {{"oFFs", BE32(5) + BE32(0) + std::string(1, '\0')}});
  const Case cases[] = {
      {"the same", pam(shown), 7, QRVEditComparison::kSame},
      {"the same, no offset either", pam(shown), 0, QRVEditComparison::kSame},
      {"a transparent pixel's colour", pam(blankColoured), 7, QRVEditComparison::kSame},
      {"the first pixel's red", pam(redderFirst), 7, QRVEditComparison::kDifferent},
      {"the last pixel's alpha", pam(lastAlpha), 7, QRVEditComparison::kDifferent},
      {"another size", PAMImage(2, 4, "", shown), 7, QRVEditComparison::kDifferent},
      // The resource's offset is kept whatever the file says; a file's offset
      // is taken only where the resource has none.
      {"an offset the resource keeps", withOffset, 7, QRVEditComparison::kSame},
      {"an offset the resource lacks", withOffset, 0, QRVEditComparison::kDifferent},
      {"not a picture", "plain text", 7, QRVEditComparison::kDifferent},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compare(c.file, c.resourceOffsetX), c.expected) << c.what;
  }
  // A file that looks like a picture but does not decode fails, with a line.
  CaptureOutput capture;
  EXPECT_EQ(Compare("P7\nWIDTH 4\n", 7), QRVEditComparison::kFailed);
  EXPECT_NE(capture.Err(), "");
}

}  // namespace
