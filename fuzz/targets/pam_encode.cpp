// zgienc's input path on arbitrary bytes: the PAM and PPM reader, then the
// encoder on every image it accepts; the ZGI made must read and decode
// without a fault, and when the colours fit the palette, encoding the
// decoded image again must give the same bytes.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "zgi.h"

namespace {

// Encoding is linear in the pixels; bigger images only slow the run.
constexpr uint32_t kMaxPixelBytes = 256u << 10;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  MemoryFile file(data, size);
  RGBA_Pixmap8 image;
  if (!ZGIReadPixmapFromPAMFile(file.get(), "fuzz.pam", image)) {
    FUZZ_CHECK(image.pixels == nullptr);
    return 0;
  }
  FUZZ_CHECK(image.width >= 1 && image.height >= 1);
  FUZZ_CHECK(image.pixelBytes == static_cast<uint32_t>(image.width) * image.height * ZGI_RGBA_SIZE);
  if (image.pixelBytes <= kMaxPixelBytes) {
    std::string zgi;
    ZGIEncodeStats stats;
    if (ZGIEncodePixmap(image, zgi, stats)) {
      MemoryFile encoded(reinterpret_cast<const uint8_t*>(zgi.data()), zgi.size());
      ZGIPointers pointers;
      FUZZ_CHECK(ZGIReadFile(encoded.get(), pointers));
      RGBA_Pixmap8 decoded;
      FUZZ_CHECK(ZGINewPixmap(pointers, decoded));
      FUZZ_CHECK(ZGIConvertToPixmap(pointers, decoded, false));
      FUZZ_CHECK(decoded.width == image.width && decoded.height == image.height);
      if (!stats.reduced) {
        std::string again;
        ZGIEncodeStats againStats;
        FUZZ_CHECK(ZGIEncodePixmap(decoded, again, againStats));
        FUZZ_CHECK(again == zgi);
      }
      ZGIReleasePixmap(decoded);
      ZGIRelease(pointers);
    }
  }
  ZGIReleasePixmap(image);
  return 0;
}
