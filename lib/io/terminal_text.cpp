// Escaping control bytes for a terminal.
#include "terminal_text.h"

namespace {

constexpr unsigned char kSpace = 0x20;
constexpr unsigned char kTab = 0x09;
constexpr unsigned char kDelete = 0x7F;
// UTF-8 writes the controls 0x80-0x9F as 0xC2 followed by the control.
constexpr unsigned char kUtf8C1Lead = 0xC2;
constexpr unsigned char kC1First = 0x80;
constexpr unsigned char kC1Last = 0x9F;

// Newline, carriage return and ESC count as controls, the tab does not, and DEL (0x7F) is the only
// byte above the space that is caught here; bytes from 0x80 up are left to IsC1At.
bool IsControl(unsigned char c) { return (c < kSpace && c != kTab) || c == kDelete; }

// The lead byte 0xC2 counts only when a byte follows it, so a lone 0xC2 at the end of `text` stays
// as it is and nothing past the end is read.
bool IsC1At(std::string_view text, size_t i) {
  if (static_cast<unsigned char>(text[i]) != kUtf8C1Lead || i + 1 >= text.size()) return false;
  const unsigned char next = static_cast<unsigned char>(text[i + 1]);
  return next >= kC1First && next <= kC1Last;
}

// Two bits, then three, then three: ESC (0x1B, 27) gives 0, 3, 3 for \033, and 0xC2 (194) gives 3,
// 0, 2 for \302.
void AppendOctal(std::string& out, unsigned char c) {
  out += '\\';
  out += static_cast<char>('0' + (c >> 6));
  out += static_cast<char>('0' + ((c >> 3) & 7));
  out += static_cast<char>('0' + (c & 7));
}

}  // namespace

// Uses the same two tests as QRVEscapeForTerminal, so it is true exactly when that function would
// change a byte.
bool QRVNeedsTerminalEscape(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i)
    if (IsControl(static_cast<unsigned char>(text[i])) || IsC1At(text, i)) return true;
  return false;
}

std::string QRVEscapeForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Both bytes of the pair are written in octal, and ++i steps over the second so it is not
    // tested again: 0xC2 0x85 becomes \302\205.
    if (IsC1At(text, i)) {
      AppendOctal(out, c);
      AppendOctal(out, static_cast<unsigned char>(text[++i]));
    } else if (IsControl(c)) {
      AppendOctal(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}
