// The RGBA pixmap: allocation, palette conversion and release.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "byteorder.h"
#include "large_buffer.h"
#include "output.h"
#include "zgi.h"

// Entry i is i * 255 / 31 rounded to nearest, not bit replication.
const uint8_t ZGI_5bit_to_8bit[32] = {
    0,   8,   16,  25,  33,  41,  49,  58,  66,  74,  82,  90,  99,  107, 115, 123,
    132, 140, 148, 156, 165, 173, 181, 189, 197, 206, 214, 222, 230, 239, 247, 255};

namespace {

void AllocationError(int line) {
  QRVErrLine("Memory allocation error in ZGINewPixmap(), line " + std::to_string(line));
}

// A zero-filled block of `bytes` bytes; a request for zero bytes still
// yields a valid (one-byte) block, so it never counts as a failure.
uint8_t* AllocateZeroed(uint64_t bytes) {
  if (bytes > SIZE_MAX) return nullptr;
  return static_cast<uint8_t*>(QRVAllocateLargeZeroed(static_cast<size_t>(bytes)));
}

}  // namespace

bool ZGIPixelBufferSize(int16_t width, int16_t height, uint32_t& bytes) {
  if (width < 0 || height < 0) return false;
  // At most 32767 * 32767 * 4 = 4294705156, which fits 32 bits; the product
  // is formed in 64 bits so that it cannot overflow on the way.
  const uint64_t size = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * ZGI_RGBA_SIZE;
  bytes = static_cast<uint32_t>(size);
  return true;
}

namespace {

// The name the two-argument forms give a picture in the budget's message.
constexpr char kUnnamedPicture[] = "The ZGI image";

// The pixmap for the resource, with or without its pixel buffer.
bool NewPixmap(const ZGIPointers& pointers, RGBA_Pixmap8& pixmap, bool withPixels,
               const char* name, uint64_t maxPixels) {
  // Line numbers name the two allocations in the messages: the palette (146)
  // and the pixel buffer (153).
  constexpr int kPaletteLine = 146;
  constexpr int kPixelsLine = 153;

  const int16_t width = ZGIWidth(pointers);
  const int16_t height = ZGIHeight(pointers);
  uint32_t pixelBytes = 0;
  // A negative dimension cannot be allocated; nothing is allocated for it.
  if (!ZGIPixelBufferSize(width, height, pixelBytes)) {
    AllocationError(kPixelsLine);
    return false;
  }
  if (!ZGIWithinPixelBudget(static_cast<uint64_t>(width), static_cast<uint64_t>(height), maxPixels,
                            name))
    return false;
  uint8_t* palette = AllocateZeroed(static_cast<uint64_t>(pointers.colorCount) * ZGI_RGBA_SIZE);
  if (palette == nullptr) {
    AllocationError(kPaletteLine);
    return false;
  }
  // Cleared to transparent, so that pixels a failed decode never reaches
  // are 00 00 00 00.
  uint8_t* pixels = nullptr;
  if (withPixels) {
    pixels = AllocateZeroed(pixelBytes);
    if (pixels == nullptr) {
      AllocationError(kPixelsLine);
      std::free(palette);
      return false;
    }
  }

  pixmap.width = width;
  pixmap.height = height;
  pixmap.offsetX = ZGIOffsetX(pointers);
  pixmap.offsetY = ZGIOffsetY(pointers);
  pixmap.palette = palette;
  pixmap.paletteCapacity = pointers.colorCount;
  pixmap.paletteCount = 0;
  pixmap.pixels = pixels;
  pixmap.pixelBytes = withPixels ? pixelBytes : 0;
  return true;
}

}  // namespace

bool ZGIWithinPixelBudget(uint64_t width, uint64_t height, uint64_t maxPixels, const char* name) {
  // Both sides are at most 2^32 where this is called from a file's fields;
  // the product is checked by division so that no size can wrap it.
  if (width == 0 || height == 0 || width <= maxPixels / height) return true;
  QRVErrLine(QRVFormat("%s is %llu x %llu pixels, past the budget of %llu pixels.", name,
                       static_cast<unsigned long long>(width),
                       static_cast<unsigned long long>(height),
                       static_cast<unsigned long long>(maxPixels)));
  return false;
}

bool ZGINewPixmap(const ZGIPointers& pointers, RGBA_Pixmap8& pixmap, const char* name,
                  uint64_t maxPixels) {
  return NewPixmap(pointers, pixmap, true, name, maxPixels);
}

bool ZGINewPixmap(const ZGIPointers& pointers, RGBA_Pixmap8& pixmap) {
  return NewPixmap(pointers, pixmap, true, kUnnamedPicture, ZGI_DEFAULT_MAX_PIXELS);
}

bool ZGINewPalette(const ZGIPointers& pointers, RGBA_Pixmap8& pixmap, const char* name,
                   uint64_t maxPixels) {
  return NewPixmap(pointers, pixmap, false, name, maxPixels);
}

bool ZGINewPalette(const ZGIPointers& pointers, RGBA_Pixmap8& pixmap) {
  return NewPixmap(pointers, pixmap, false, kUnnamedPicture, ZGI_DEFAULT_MAX_PIXELS);
}

bool ZGIConvertPalette(const ZGIPointers& pointers, RGBA_Pixmap8& pixmap) {
  if (pointers.colorCount > pixmap.paletteCapacity) {
    QRVErrLine("Not enough palette space allocated in ZGIConvertPalette! ");
    return false;
  }
  for (uint32_t i = 0; i < pointers.colorCount; ++i) {
    uint16_t color;
    std::memcpy(&color, pointers.palette + i * ZGI_COLOR_ENTRY_SIZE, sizeof color);
    Swap2Bytes(false, &color);
    uint8_t* entry = pixmap.palette + i * ZGI_RGBA_SIZE;
    entry[0] = ZGI_5bit_to_8bit[(color >> 10) & 0x1F];
    entry[1] = ZGI_5bit_to_8bit[(color >> 5) & 0x1F];
    entry[2] = ZGI_5bit_to_8bit[color & 0x1F];
    entry[ZGI_ALPHA_BYTE] = 255;
  }
  pixmap.paletteCount = pointers.colorCount;
  return true;
}

void ZGIReleasePixmap(RGBA_Pixmap8& pixmap) {
  std::free(pixmap.palette);
  std::free(pixmap.pixels);
  pixmap = RGBA_Pixmap8();
}
