// The whole-picture path on arbitrary bytes: a ZGI resource in memory made
// into a PNG file, as qrvunpack -png and the page tool make it. A picture
// past the pixel budget is refused before anything is allocated for it;
// a PNG made must read back to the pixels the decoder gives.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "zgi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  std::string png;
  const bool made = ZGIResourceToPNG(data, size, "fuzz.zgi", ZGI_DEFAULT_MAX_PIXELS, png);
  if (!made) {
    FUZZ_CHECK(png.empty());
    return 0;
  }
  MemoryFile file(data, size);
  ZGIPointers pointers;
  FUZZ_CHECK(ZGIReadFile(file.get(), pointers));
  FUZZ_CHECK(ZGIImageCount(pointers) == 1);
  RGBA_Pixmap8 decoded;
  FUZZ_CHECK(ZGINewPixmap(pointers, decoded));
  FUZZ_CHECK(ZGIConvertToPixmap(pointers, decoded, false));
  MemoryFile pngFile(reinterpret_cast<const uint8_t*>(png.data()), png.size());
  RGBA_Pixmap8 back;
  FUZZ_CHECK(ZGIReadPixmapFromPNGFile(pngFile.get(), "back.png", back));
  FUZZ_CHECK(back.width == decoded.width && back.height == decoded.height);
  FUZZ_CHECK(back.pixelBytes == decoded.pixelBytes &&
             std::memcmp(back.pixels, decoded.pixels, back.pixelBytes) == 0);
  ZGIReleasePixmap(back);
  ZGIReleasePixmap(decoded);
  ZGIRelease(pointers);
  return 0;
}
