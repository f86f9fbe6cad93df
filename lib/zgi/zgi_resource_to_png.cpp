// A whole ZGI resource in memory: read in place, decoded to a pixmap, or
// made into a PNG file in memory for extraction straight to PNG.
#include <cstdio>
#include <string>

#include "memory_stream.h"
#include "output.h"
#include "zgi.h"

bool ZGIReadResourceBytes(const unsigned char* data, size_t size, ZGIPointers& pointers) {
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
  const bool read = ZGIReadFile(stream, pointers);
  std::fclose(stream);
  return read;
}

namespace {

// Decodes the first image of `resource`; false with nothing allocated.
bool Decode(const ZGIPointers& resource, const char* name, uint64_t maxPixels,
            RGBA_Pixmap8& pixmap) {
  RGBA_Pixmap8 decoded;
  if (!ZGINewPixmap(resource, decoded, name, maxPixels)) return false;
  if (!ZGIConvertToPixmap(resource, decoded, false)) {
    ZGIReleasePixmap(decoded);
    return false;
  }
  pixmap = decoded;
  return true;
}

}  // namespace

bool ZGIDecodeResource(const unsigned char* data, size_t size, const char* name,
                       uint64_t maxPixels, RGBA_Pixmap8& pixmap) {
  ZGIPointers resource;
  if (!ZGIReadResourceBytes(data, size, resource)) return false;
  const bool decoded = Decode(resource, name, maxPixels, pixmap);
  ZGIRelease(resource);
  return decoded;
}

bool ZGIResourceToPNG(const unsigned char* data, size_t size, const char* name,
                      uint64_t maxPixels, std::string& png) {
  ZGIPointers resource;
  if (!ZGIReadResourceBytes(data, size, resource)) return false;
  bool made = false;
  if (ZGIImageCount(resource) != 1) {
    QRVErrLine(QRVFormat("%s holds %d images; only single-image ZGIs convert.", name,
                         ZGIImageCount(resource)));
  } else {
    RGBA_Pixmap8 pixmap;
    if (Decode(resource, name, maxPixels, pixmap)) made = ZGIEncodePNGReleasing(pixmap, name, png);
  }
  ZGIRelease(resource);
  return made;
}
