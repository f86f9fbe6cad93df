// A loose ZGI file on arbitrary bytes: read and checked, its palette
// converted, its rows decoded with the trace on and again with it off (the
// trace must not change a single pixel), and the image written as PAM.
#include <cstring>

#include "fuzz_support.h"
#include "zgi.h"

namespace {

// Images up to this many pixel bytes are decoded. Bigger ones are legal
// (up to 4 GiB) but only make the run slow and trip libFuzzer's malloc
// limit; their rows take the same paths in smaller images.
constexpr uint32_t kMaxPixelBytes = 256u << 10;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  MemoryFile file(data, size);
  ZGIPointers pointers;
  if (!ZGIReadFile(file.get(), pointers)) {
    FUZZ_CHECK(pointers.buffer == nullptr);
    return 0;
  }
  FUZZ_CHECK(pointers.bufferSize == size);
  FUZZ_CHECK(pointers.rows <= pointers.buffer + pointers.bufferSize);

  uint32_t pixelBytes = 0;
  if (ZGIPixelBufferSize(ZGIWidth(pointers), ZGIHeight(pointers), pixelBytes) &&
      pixelBytes <= kMaxPixelBytes) {
    RGBA_Pixmap8 traced;
    RGBA_Pixmap8 quiet;
    if (ZGINewPixmap(pointers, traced) && ZGINewPixmap(pointers, quiet)) {
      FUZZ_CHECK(traced.pixelBytes == pixelBytes);
      const bool tracedOk = ZGIConvertToPixmap(pointers, traced, true);
      FUZZ_CHECK(ZGIConvertPalette(pointers, quiet));
      const bool quietOk = ZGIConvertToPixmap(pointers, quiet, false);
      FUZZ_CHECK(tracedOk == quietOk);
      FUZZ_CHECK(std::memcmp(traced.pixels, quiet.pixels, pixelBytes) == 0);
      FUZZ_CHECK(traced.paletteCount == pointers.colorCount);
      ZGIWritePixmapToPAMFile(NullOutput(), traced, "fuzz\n.zgi");
    }
    ZGIReleasePixmap(traced);
    ZGIReleasePixmap(quiet);
  }
  ZGIRelease(pointers);
  FUZZ_CHECK(pointers.buffer == nullptr);
  return 0;
}
