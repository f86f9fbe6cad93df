// The palette sections of zgidump: raw bytes and the conversion table.
#include <cstdint>
#include <cstring>

#include "archive.h"
#include "output.h"
#include "report.h"

namespace {

constexpr uint32_t kPaletteBytesPerLine = 16;

}  // namespace

void PrintPaletteBytes(const ZGIPointers& pointers) {
  // colorCount entries lie inside the buffer, so the byte count fits 32 bits.
  const uint32_t total = pointers.colorCount * static_cast<uint32_t>(ZGI_COLOR_ENTRY_SIZE);
  for (uint32_t done = 0; done < total; done += kPaletteBytesPerLine) {
    const uint32_t count = total - done < kPaletteBytesPerLine ? total - done : kPaletteBytesPerLine;
    PrintHexBytes(pointers.palette + done, static_cast<int32_t>(count));
  }
}

void PrintPaletteTable(const ZGIPointers& pointers, const RGBA_Pixmap8& pixmap) {
  QRVOutLine("Entry   16-bit  red5    green5  blue5   red8    green8  blue8   alpha");
  for (uint32_t i = 0; i < pointers.colorCount && i < pixmap.paletteCount; ++i) {
    uint16_t color;
    std::memcpy(&color, pointers.palette + i * ZGI_COLOR_ENTRY_SIZE, sizeof color);
    Swap2Bytes(false, &color);
    const uint8_t* rgba = pixmap.palette + i * ZGI_RGBA_SIZE;
    // Nine columns of 8 characters, left-aligned; the 16-bit value is always
    // four digits and four spaces.
    QRVOutLine(QRVFormat("%-8u%04x    %-8u%-8u%-8u%-8u%-8u%-8u%-8u", static_cast<unsigned>(i),
                         static_cast<unsigned>(color), static_cast<unsigned>((color & 0x7C00) >> 10),
                         static_cast<unsigned>((color & 0x03E0) >> 5),
                         static_cast<unsigned>(color & 0x001F), static_cast<unsigned>(rgba[0]),
                         static_cast<unsigned>(rgba[1]), static_cast<unsigned>(rgba[2]),
                         static_cast<unsigned>(rgba[ZGI_ALPHA_BYTE])));
  }
}
