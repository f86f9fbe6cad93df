// zgidump's report sections on a loose ZGI file of arbitrary bytes: the row
// dump, which takes each row's length at face value, the palette bytes and
// the palette table.
#include "fuzz_support.h"
#include "report.h"
#include "zgi.h"

namespace {

// The palette table needs a pixmap; images bigger than this are skipped
// for speed, as in the decoder target.
constexpr uint32_t kMaxPixelBytes = 256u << 10;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  MemoryFile file(data, size);
  ZGIPointers pointers;
  if (!ZGIReadFile(file.get(), pointers)) return 0;
  PrintImageRowBytes(pointers);
  PrintPaletteBytes(pointers);
  uint32_t pixelBytes = 0;
  if (ZGIPixelBufferSize(ZGIWidth(pointers), ZGIHeight(pointers), pixelBytes) &&
      pixelBytes <= kMaxPixelBytes) {
    RGBA_Pixmap8 pixmap;
    if (ZGINewPixmap(pointers, pixmap) && ZGIConvertPalette(pointers, pixmap))
      PrintPaletteTable(pointers, pixmap);
    ZGIReleasePixmap(pixmap);
  }
  ZGIRelease(pointers);
  return 0;
}
