// Escaping of archive bytes for the page: as HTML text, as a string in the
// page's embedded data, and as base64 for data: URIs.
#include <cstdint>
#include <string>
#include <string_view>

#include "view.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;
constexpr size_t kBase64GroupBytes = 3;
constexpr size_t kBase64GroupChars = 4;
constexpr unsigned kSixBits = 0x3F;

// Tab, line feed and carriage return pass as text in both the HTML escaping and the text check.
bool IsAllowedControl(unsigned char c) { return c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string HTMLEscape(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // Bytes 0x80 and up are copied unchanged, so UTF-8 sequences survive; only C0 controls
        // other than tab, LF and CR, and DEL, become U+FFFD.
        if ((c < kFirstPrintable && !IsAllowedControl(c)) || c == kDelete)
          out += "&#xFFFD;";
        else
          out += ch;
    }
  }
  return out;
}

std::string ScriptString(std::string_view bytes) {
  std::string out = "\"";
  for (const char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool markup = c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c == '\'';
    if (c < kFirstPrintable || c >= kDelete || markup) {
      out += "\\u00";
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 0xF];
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

std::string Base64(std::string_view bytes) {
  std::string out;
  // Four characters for each started group of three bytes: 5 bytes reserve 8.
  out.reserve((bytes.size() + kBase64GroupBytes - 1) / kBase64GroupBytes * kBase64GroupChars);
  size_t i = 0;
  for (; i + kBase64GroupBytes <= bytes.size(); i += kBase64GroupBytes) {
    const uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
    out += kBase64Alphabet[group >> 18 & kSixBits];
    out += kBase64Alphabet[group >> 12 & kSixBits];
    out += kBase64Alphabet[group >> 6 & kSixBits];
    out += kBase64Alphabet[group & kSixBits];
  }
  // One or two trailing bytes are zero-padded: one byte gives two characters and "==", two give
  // three and "=".
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kBase64Alphabet[group >> 18 & kSixBits];
    out += kBase64Alphabet[group >> 12 & kSixBits];
    out += rest == 2 ? kBase64Alphabet[group >> 6 & kSixBits] : '=';
    out += '=';
  }
  return out;
}

bool IsPrintableText(std::string_view bytes) {
  if (bytes.empty()) return false;
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      // Form feed is also accepted here, unlike in HTMLEscape.
      if ((c < kFirstPrintable && !IsAllowedControl(c) && c != '\f') || c == kDelete) return false;
      ++i;
      continue;
    }
    // A UTF-8 sequence: its length from the lead byte, then continuation
    // bytes; overlong forms and surrogates are not text.
    size_t length = 0;
    uint32_t code = 0;
    if ((c & 0xE0) == 0xC0) {
      length = 2;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (bytes.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    // The smallest code point each length may encode: C3 A9 decodes to 0xE9 and passes, while C1
    // A9 decodes to 0x69, below 0x80, and is rejected as overlong.
    const uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}
