// zgienc's PNG input path on arbitrary bytes: the image reader (PNG, or PAM
// and PPM), then the encoder on every image it accepts. The ZGI made must
// decode without a fault; when its colours fit, the PNG made of the decoded
// image must read back to the same pixels and, when indexed, encode to the
// same ZGI. The PNG of the image as read is made twice, reading its pixels
// and with its pixel buffer as work space: the same bytes, read back to the
// same pixels.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "zgi.h"

namespace {

// Encoding is linear in the pixels; bigger images only slow the run.
constexpr uint32_t kMaxPixelBytes = 256u << 10;

// A copy of `image` in buffers of its own, which ZGIReleasePixmap frees.
RGBA_Pixmap8 Copy(const RGBA_Pixmap8& image) {
  RGBA_Pixmap8 copy = image;
  copy.pixels = static_cast<uint8_t*>(std::malloc(image.pixelBytes));
  FUZZ_CHECK(copy.pixels != nullptr);
  std::memcpy(copy.pixels, image.pixels, image.pixelBytes);
  copy.palette = nullptr;
  copy.paletteCapacity = copy.paletteCount;
  if (image.paletteCount > 0) {
    copy.palette = static_cast<uint8_t*>(std::malloc(image.paletteCount * ZGI_RGBA_SIZE));
    FUZZ_CHECK(copy.palette != nullptr);
    std::memcpy(copy.palette, image.palette, image.paletteCount * ZGI_RGBA_SIZE);
  }
  return copy;
}

void CheckPNGOfImage(const RGBA_Pixmap8& image) {
  std::string read;
  FUZZ_CHECK(ZGIEncodePNG(image, "fuzz.png", read));
  RGBA_Pixmap8 lent = Copy(image);
  std::string lentPNG;
  FUZZ_CHECK(ZGIEncodePNGReleasing(lent, "fuzz.png", lentPNG));
  FUZZ_CHECK(lent.pixels == nullptr && lentPNG == read);
  MemoryFile pngFile(reinterpret_cast<const uint8_t*>(read.data()), read.size());
  RGBA_Pixmap8 back;
  FUZZ_CHECK(ZGIReadPixmapFromPNGFile(pngFile.get(), "back.png", back));
  FUZZ_CHECK(back.pixelBytes == image.pixelBytes &&
             std::memcmp(back.pixels, image.pixels, back.pixelBytes) == 0);
  ZGIReleasePixmap(back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  MemoryFile file(data, size);
  RGBA_Pixmap8 image;
  if (!ZGIReadPixmapFromImageFile(file.get(), "fuzz.png", image)) {
    FUZZ_CHECK(image.pixels == nullptr && image.palette == nullptr);
    return 0;
  }
  FUZZ_CHECK(image.width >= 1 && image.height >= 1);
  FUZZ_CHECK(image.pixelBytes == static_cast<uint32_t>(image.width) * image.height * ZGI_RGBA_SIZE);
  FUZZ_CHECK(image.paletteCount <= 256);
  std::string zgi;
  ZGIEncodeStats stats;
  if (image.pixelBytes <= kMaxPixelBytes && ZGIEncodePixmap(image, zgi, stats)) {
    MemoryFile encoded(reinterpret_cast<const uint8_t*>(zgi.data()), zgi.size());
    ZGIPointers pointers;
    FUZZ_CHECK(ZGIReadFile(encoded.get(), pointers));
    RGBA_Pixmap8 decoded;
    FUZZ_CHECK(ZGINewPixmap(pointers, decoded));
    FUZZ_CHECK(ZGIConvertToPixmap(pointers, decoded, false));
    if (!stats.reduced) {
      std::string png;
      FUZZ_CHECK(ZGIEncodePNG(decoded, "fuzz.zgi", png));
      MemoryFile pngFile(reinterpret_cast<const uint8_t*>(png.data()), png.size());
      RGBA_Pixmap8 back;
      FUZZ_CHECK(ZGIReadPixmapFromPNGFile(pngFile.get(), "back.png", back));
      FUZZ_CHECK(back.pixelBytes == decoded.pixelBytes &&
                 std::memcmp(back.pixels, decoded.pixels, back.pixelBytes) == 0);
      // An indexed PNG carries the palette's order back; an RGBA one (256
      // entries and the blank) does not.
      if (back.paletteCount > 0) {
        std::string again;
        ZGIEncodeStats againStats;
        FUZZ_CHECK(ZGIEncodePixmap(back, again, againStats));
        FUZZ_CHECK(again == zgi);
      }
      ZGIReleasePixmap(back);
    }
    ZGIReleasePixmap(decoded);
    ZGIRelease(pointers);
  }
  if (image.pixelBytes <= kMaxPixelBytes) CheckPNGOfImage(image);
  ZGIReleasePixmap(image);
  return 0;
}
