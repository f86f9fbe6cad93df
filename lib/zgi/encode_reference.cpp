// The picture a new one replaces, as the encoder's reference: its palette,
// its offset, and whether it shows transparency, with the warnings for what
// the new picture changes of it.
#include <string>
#include <utility>

#include "output.h"
#include "zgi.h"

namespace {

constexpr size_t kMaxEntries = 256;  // a row's index is one byte
// The highest 5-bit alpha; any pixel whose alpha rounds below it counts as transparent.
constexpr uint8_t kOpaqueAlpha5 = 31;

// Stops at the first pixel whose rounded alpha is below full opacity; a pixmap with no pixels
// gives false.
bool AnyTransparent(const RGBA_Pixmap8& pixmap) {
  const size_t pixels = static_cast<size_t>(pixmap.width) * static_cast<size_t>(pixmap.height);
  for (size_t i = 0; i < pixels; ++i)
    if (ZGINearest5bit(pixmap.pixels[i * ZGI_RGBA_SIZE + ZGI_ALPHA_BYTE]) != kOpaqueAlpha5)
      return true;
  return false;
}

}  // namespace

bool ZGIReadEncodeReference(const ZGIPointers& pointers, const char* name, uint64_t maxPixels,
                            ZGIEncodeReference& reference) {
  RGBA_Pixmap8 pixmap;
  if (!ZGINewPixmap(pointers, pixmap, name, maxPixels)) return false;
  const bool decoded = ZGIConvertToPixmap(pointers, pixmap, false);
  if (!decoded) {
    ZGIReleasePixmap(pixmap);
    QRVErrLine(std::string(name) + " does not decode; it cannot serve as the reference.");
    return false;
  }
  ZGIEncodeReference read;
  // At most 256 entries are kept: a colorCount of 300 keeps the first 256.
  const size_t entries = pointers.colorCount < kMaxEntries ? pointers.colorCount : kMaxEntries;
  for (size_t e = 0; e < entries; ++e) {
    const unsigned char* at = pointers.palette + e * ZGI_COLOR_ENTRY_SIZE;
    // Each entry is two big-endian bytes, so 0x7C then 0x00 gives 0x7C00.
    read.palette.push_back(static_cast<uint16_t>(at[0] << 8 | at[1]));
  }
  read.offsetX = ZGIOffsetX(pointers);
  // Measured before the release below frees the pixels.
  read.transparent = AnyTransparent(pixmap);
  ZGIReleasePixmap(pixmap);
  // Assigned only here, so every failing path leaves the caller's reference unchanged.
  reference = std::move(read);
  return true;
}

void ZGIWarnAboutReference(const char* name, const RGBA_Pixmap8& image,
                           const ZGIEncodeReference& reference, const ZGIEncodeStats& stats) {
  // Compares only the number of entries, not their colours.
  if (stats.paletteCount != reference.palette.size())
    QRVErrLine(QRVFormat("Warning: %s has %u palette entries; the picture it replaces had %zu.",
                         name, static_cast<unsigned>(stats.paletteCount),
                         reference.palette.size()));
  // Warns only when transparency is lost; gaining it gives no warning.
  if (reference.transparent && !AnyTransparent(image))
    QRVErrLine(std::string("Warning: ") + name +
               " has no transparent pixels; the picture it replaces had some.");
}
