// zgidump's report sections on a loose ZGI file of arbitrary bytes: the row
// dump, which takes each row's length at face value, the palette bytes and
// the palette table.
#include "fuzz_support.h"
#include "report.h"
#include "zgi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  MemoryFile file(data, size);
  ZGIPointers pointers;
  if (!ZGIReadFile(file.get(), pointers)) return 0;
  PrintImageRowBytes(pointers);
  PrintPaletteBytes(pointers);
  // The palette table needs the palette only, whatever the picture's size.
  RGBA_Pixmap8 pixmap;
  if (ZGINewPalette(pointers, pixmap, "fuzz.zgi", ZGI_NO_PIXEL_LIMIT) &&
      ZGIConvertPalette(pointers, pixmap))
    PrintPaletteTable(pointers, pixmap);
  ZGIReleasePixmap(pixmap);
  ZGIRelease(pointers);
  return 0;
}
