// Byte dumps on standard output: hexadecimal and raw characters.
#include "archive.h"
#include "output.h"

void PrintHexBytes(const void* bytes, int32_t count) {
  static const char kDigits[] = "0123456789abcdef";
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  std::string line;
  if (count > 0) {
    line.resize(static_cast<size_t>(count) * 3);
    for (int32_t i = 0; i < count; ++i) {
      line[3 * i] = kDigits[p[i] >> 4];
      line[3 * i + 1] = kDigits[p[i] & 0x0F];
      line[3 * i + 2] = ' ';
    }
  }
  QRVOutLine(line);
}

void PrintChars(const char* chars, int32_t count) {
  QRVOutLine(count > 0 ? std::string_view(chars, static_cast<size_t>(count))
                       : std::string_view());
}
