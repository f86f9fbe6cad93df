// The hex view of a resource's first bytes, as text for a <pre> element.
#include <string>
#include <string_view>

#include "view.h"

namespace {

// Lays out at most `limit` bytes, 16 per line: an eight-digit hex offset, the bytes in hex with a
// gap after the eighth, then their printable ASCII between bars, with other bytes as dots.
constexpr size_t kBytesPerLine = 16;
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;
constexpr int kOffsetDigits = 8;

}  // namespace

std::string HexView(std::string_view bytes, size_t limit) {
  const size_t count = bytes.size() < limit ? bytes.size() : limit;
  std::string out;
  for (size_t line = 0; line < count; line += kBytesPerLine) {
    // Prints the offset's low 32 bits a nibble at a time, from shift 28 down to 0, so offset 32
    // gives 00000020.
    for (int shift = (kOffsetDigits - 1) * 4; shift >= 0; shift -= 4)
      out += kHexDigits[(line >> shift) & 0xF];
    out += ' ';
    std::string chars;
    for (size_t k = 0; k < kBytesPerLine; ++k) {
      if (k == kBytesPerLine / 2) out += ' ';
      if (line + k < count) {
        const unsigned char c = static_cast<unsigned char>(bytes[line + k]);
        out += ' ';
        out += kHexDigits[c >> 4];
        out += kHexDigits[c & 0xF];
        chars += c >= kFirstPrintable && c <= kLastPrintable ? static_cast<char>(c) : '.';
      } else {
        // A short last line is padded so that its bar column lines up with the full lines.
        out += "   ";
      }
    }
    out += "  |" + chars + "|\n";
  }
  return out;
}
