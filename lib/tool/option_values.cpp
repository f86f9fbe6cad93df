// Option values every tool reads the same way.
#include "option_values.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "archive.h"
#include "output.h"

bool QRVParseMaxPixels(const char* text, uint64_t& maxPixels) {
  // Null text, as when -maxpixels stood last, and empty text both fail before anything is read,
  // leaving maxPixels as it was.
  if (text == nullptr || *text == '\0') return false;
  uint64_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(*c - '0');
    // The check runs before the multiply, so value * 10 + digit always fits:
    // "18446744073709551615" is accepted, while "18446744073709551616" fails at its last digit
    // because 1844674407370955161 exceeds (UINT64_MAX - 6) / 10.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // Zero is refused after the loop, so "0" and "000" both fail.
  if (value == 0) return false;
  maxPixels = value;
  return true;
}

std::string QRVMaxPixelsError(const char* text) {
  if (text == nullptr) return "No pixel count specified for -maxpixels option.";
  return std::string("Invalid pixel count for -maxpixels option: ") + text;
}

int32_t QRVParseClampedID(const char* text, int base) {
  const long value = std::strtol(text, nullptr, base);
  // strtol gives LONG_MAX or LONG_MIN when it overflows long; these clamps then bring any result
  // into the int32_t range.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

bool QRVParseHexID(const std::string& text, int32_t& id) {
  constexpr size_t kMaxDigits = 8;
  size_t start = 0;
  // Here compare() stops at the string's end, so "", "0" and "$" are handled without reading past
  // the text.
  if (text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0) {
    start = 2;
  } else if (text.compare(0, 1, "$") == 0) {
    start = 1;
  }
  const size_t digits = text.size() - start;
  // A bare prefix such as "0x" leaves no digits and fails. The 8-digit limit keeps the shifts
  // within 32 bits.
  if (digits < 1 || digits > kMaxDigits) return false;
  uint32_t value = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    value = (value << 4) | digit;
  }
  // The 32 bits become the signed ID: "FFFFFFFF" gives -1 and "80000000" gives INT32_MIN.
  id = static_cast<int32_t>(value);
  return true;
}
