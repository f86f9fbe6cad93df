// Byte dumps on standard output: hexadecimal and raw characters.
#include "archive.h"
#include "output.h"

// Each byte takes three characters, so 0xAB adds "ab ". The line is resized once, and a count of
// zero or less leaves it unchanged.
void AppendHexBytes(std::string& line, const void* bytes, int32_t count) {
  static const char kDigits[] = "0123456789abcdef";
  if (count <= 0) return;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  const size_t start = line.size();
  line.resize(start + static_cast<size_t>(count) * 3);
  char* out = &line[start];
  for (int32_t i = 0; i < count; ++i) {
    *out++ = kDigits[p[i] >> 4];
    *out++ = kDigits[p[i] & 0x0F];
    *out++ = ' ';
  }
}

void PrintHexBytes(const void* bytes, int32_t count) {
  std::string line;
  AppendHexBytes(line, bytes, count);
  // An empty line is still printed when there are no bytes.
  QRVOutLine(line);
}

void PrintChars(const char* chars, int32_t count) {
  // A count of zero or less prints an empty line.
  QRVOutLine(count > 0 ? std::string_view(chars, static_cast<size_t>(count))
                       : std::string_view());
}
