// Shared helpers of the codec's unit tests: loading fixture bytes through the
// reader, decoding them, and drawing decoded rows as text.
#ifndef QRV_TEST_ZGI_FIXTURES_H
#define QRV_TEST_ZGI_FIXTURES_H

#include <cstdio>
#include <cstring>
#include <string>

#include "capture.h"
#include "zgi.h"
#include "zgi_builder.h"

// Reads `bytes` as a ZGI file; stderr goes to `err`.
inline bool ReadZGIBytes(const std::string& bytes, ZGIPointers& pointers, std::string& err) {
  FILE* file = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), file);
  CaptureOutput capture;
  bool ok = ZGIReadFile(file, pointers);
  fclose(file);
  err = capture.Err();
  return ok;
}

struct Decoded {
  bool ok = false;
  std::string err;     // everything the decoder printed on stderr
  std::string pixels;  // the pixmap's bytes
  RGBA_Pixmap8 pixmap;  // released; size fields kept for checks
};

// Reads, makes the pixmap and decodes. `dirty` fills the pixel buffer with
// 0xEE first, as a reused buffer might hold.
inline Decoded DecodeZGI(const ZGIFixture& fixture, bool verbose = false, bool dirty = false) {
  Decoded result;
  ZGIPointers pointers;
  std::string err;
  if (!ReadZGIBytes(BuildZGI(fixture), pointers, err)) {
    result.err = err;
    return result;
  }
  RGBA_Pixmap8 pixmap;
  CaptureOutput capture;
  if (ZGINewPixmap(pointers, pixmap)) {
    if (dirty) std::memset(pixmap.pixels, 0xEE, pixmap.pixelBytes);
    result.ok = ZGIConvertToPixmap(pointers, pixmap, verbose);
    result.pixels.assign(reinterpret_cast<const char*>(pixmap.pixels), pixmap.pixelBytes);
    result.pixmap = pixmap;
    result.pixmap.palette = nullptr;
    result.pixmap.pixels = nullptr;
    ZGIReleasePixmap(pixmap);
  }
  ZGIRelease(pointers);
  result.err = capture.Err();
  return result;
}

// One character per pixel, rows separated by '|': '.' transparent, 'R' red,
// 'B' blue, 'G' green (opaque), 'a' any translucent pixel, '?' anything else.
inline std::string Draw(const std::string& pixels, int width) {
  std::string text;
  for (size_t i = 0; i + 4 <= pixels.size(); i += 4) {
    if (width > 0 && i > 0 && (i / 4) % static_cast<size_t>(width) == 0) text += '|';
    const std::string p = pixels.substr(i, 4);
    if (p == std::string(4, '\0')) text += '.';
    else if (p == std::string("\xFF\0\0\xFF", 4)) text += 'R';
    else if (p == std::string("\0\0\xFF\xFF", 4)) text += 'B';
    else if (p == std::string("\0\xFF\0\xFF", 4)) text += 'G';
    else if (p[3] != '\xFF') text += 'a';
    else text += '?';
  }
  return text;
}

#endif
