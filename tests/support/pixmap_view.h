// The codec's view of a test image: a pixmap over its bytes (not owned), for
// handing test images to the encoder and the writers.
#ifndef QRV_TEST_PIXMAP_VIEW_H
#define QRV_TEST_PIXMAP_VIEW_H

#include <cstdint>
#include <string>

#include "image_builder.h"
#include "zgi.h"

inline RGBA_Pixmap8 PixmapView(TestImage& image) {
  RGBA_Pixmap8 pixmap;
  pixmap.width = static_cast<int16_t>(image.width);
  pixmap.height = static_cast<int16_t>(image.height);
  pixmap.pixels = reinterpret_cast<uint8_t*>(&image.rgba[0]);
  pixmap.pixelBytes = static_cast<uint32_t>(image.rgba.size());
  return pixmap;
}

// The ZGI encoding of an image, made in process.
inline std::string InProcessZGI(TestImage image, ZGIEncodeStats* statsOut = nullptr) {
  std::string zgi;
  ZGIEncodeStats stats;
  const bool encoded = ZGIEncodePixmap(PixmapView(image), zgi, stats);
  if (statsOut != nullptr) *statsOut = stats;
  return encoded ? zgi : std::string();
}

#endif
