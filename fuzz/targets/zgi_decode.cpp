// A loose ZGI file on arbitrary bytes: read and checked, its palette
// converted, its rows decoded with the trace on and again with it off (the
// trace must not change a single pixel), decoded again in bands (the same
// pixels and the same messages as the whole image, none when quiet), and the
// image written as PAM.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "output.h"
#include "zgi.h"

namespace {

// Runs `decode` with the library's messages captured; returns them.
template <typename Decode>
std::string Messages(Decode decode) {
  MemorySink err;
  QRVRedirectOutput(NullOutput(), err.get());
  decode();
  QRVRedirectOutput(NullOutput(), NullOutput());
  return err.Bytes();
}

// Decodes in bands, with or without messages, checking the bands against
// the whole image's pixels and result.
void CheckBands(const ZGIPointers& pointers, const RGBA_Pixmap8& whole, bool wholeOk,
                const std::string& wholeMessages, bool verbose) {
  for (bool quiet : {false, true}) {
    RGBA_Pixmap8 palette;
    FUZZ_CHECK(ZGINewPalette(pointers, palette));
    std::string pixels;
    const size_t rowBytes = static_cast<size_t>(palette.width) * ZGI_RGBA_SIZE;
    const ZGIBandSink sink = [&pixels, rowBytes](const uint8_t* band, size_t rows) {
      pixels.append(reinterpret_cast<const char*>(band), rows * rowBytes);
      return true;
    };
    bool banded = false;
    bool sinkFailed = false;
    const std::string messages = Messages([&] {
      banded = ZGIDecodeInBands(pointers, palette, verbose, quiet, sink, sinkFailed);
    });
    FUZZ_CHECK(banded == wholeOk);
    FUZZ_CHECK(!sinkFailed);
    FUZZ_CHECK(messages == (quiet ? std::string() : wholeMessages));
    FUZZ_CHECK(pixels.size() == whole.pixelBytes);
    FUZZ_CHECK(std::memcmp(pixels.data(), whole.pixels, pixels.size()) == 0);
    ZGIReleasePixmap(palette);
  }
}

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

  // Pictures past the budget are refused before anything is allocated (the
  // fuzz build's budget is small: their rows take the same paths in smaller
  // pictures); the banded path refuses them alike.
  uint32_t pixelBytes = 0;
  if (ZGIPixelBufferSize(ZGIWidth(pointers), ZGIHeight(pointers), pixelBytes)) {
    RGBA_Pixmap8 traced;
    RGBA_Pixmap8 quiet;
    const bool fits = ZGIWithinPixelBudget(static_cast<uint64_t>(ZGIWidth(pointers)),
                                           static_cast<uint64_t>(ZGIHeight(pointers)),
                                           ZGI_DEFAULT_MAX_PIXELS, "fuzz.zgi");
    RGBA_Pixmap8 palette;
    FUZZ_CHECK(ZGINewPalette(pointers, palette) == fits);
    ZGIReleasePixmap(palette);
    if (ZGINewPixmap(pointers, traced) && ZGINewPixmap(pointers, quiet)) {
      FUZZ_CHECK(fits);
      FUZZ_CHECK(traced.pixelBytes == pixelBytes);
      bool tracedOk = false;
      const std::string trace =
          Messages([&] { tracedOk = ZGIConvertToPixmap(pointers, traced, true); });
      FUZZ_CHECK(ZGIConvertPalette(pointers, quiet));
      bool quietOk = false;
      const std::string warnings =
          Messages([&] { quietOk = ZGIConvertToPixmap(pointers, quiet, false); });
      CheckBands(pointers, traced, tracedOk, trace, true);
      CheckBands(pointers, quiet, quietOk, warnings, false);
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
