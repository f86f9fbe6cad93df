// A whole ZGI resource in memory to a PNG file in memory, for extraction
// straight to PNG.
#include <cstdio>
#include <string>

#include "memory_stream.h"
#include "output.h"
#include "zgi.h"

bool ZGIResourceToPNG(const unsigned char* data, size_t size, const char* name,
                      uint64_t maxPixels, std::string& png) {
  if (size == 0) {
    QRVErrLine("Error finding file length (ZGI file may be empty).");
    return false;
  }
  // The reader works on a stream; this one reads the bytes in place.
  FILE* stream = QRVOpenMemoryStream(data, size);
  if (stream == nullptr) {
    QRVErrLine("Memory allocation error while reading ZGI file.");
    return false;
  }
  ZGIPointers resource;
  const bool read = ZGIReadFile(stream, resource);
  std::fclose(stream);
  if (!read) return false;

  bool made = false;
  if (ZGIImageCount(resource) != 1) {
    QRVErrLine(QRVFormat("%s holds %d images; only single-image ZGIs convert.", name,
                         ZGIImageCount(resource)));
  } else {
    RGBA_Pixmap8 pixmap;
    if (ZGINewPixmap(resource, pixmap, name, maxPixels)) {
      made = ZGIConvertToPixmap(resource, pixmap, false) && ZGIEncodePNG(pixmap, name, png);
      ZGIReleasePixmap(pixmap);
    }
  }
  ZGIRelease(resource);
  return made;
}
