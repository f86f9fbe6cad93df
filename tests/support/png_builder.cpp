/*
 * Builds PNG byte strings from chunk lists and splits them back into chunks. BuildPNG frames each
 * chunk with a big-endian length and a CRC over its type and data. StoredZlib wraps raw bytes in
 * uncompressed deflate blocks with an Adler-32 trailer, and SimplePNG combines the pieces into a
 * minimal image.
 */
#include "png_builder.h"

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
constexpr size_t kSignatureSize = 8;
constexpr size_t kMaxStoredBlock = 65535;
constexpr uint32_t kAdlerModulus = 65521;

uint32_t ReadBE32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
         static_cast<unsigned char>(s[at + 3]);
}

}  // namespace

std::string BE32(uint32_t value) {
  return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16 & 0xFF),
                     static_cast<char>(value >> 8 & 0xFF), static_cast<char>(value & 0xFF)};
}

uint32_t PNGCrc(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // 0u - (crc & 1) is all ones when the low bit is set, so the reflected CRC-32 polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

std::string BuildPNG(const std::vector<PNGChunk>& chunks) {
  std::string png(kSignature, kSignatureSize);
  for (const PNGChunk& c : chunks) {
    png += BE32(static_cast<uint32_t>(c.data.size()));
    png += c.type + c.data;
    png += BE32(PNGCrc(c.type + c.data));
  }
  return png;
}

std::vector<PNGChunk> PNGChunks(const std::string& png) {
  std::vector<PNGChunk> chunks;
  if (png.compare(0, kSignatureSize, std::string(kSignature, kSignatureSize)) != 0) return chunks;
  size_t at = kSignatureSize;
  while (at + 12 <= png.size()) {
    const uint32_t length = ReadBE32(png, at);
    // The check is written as a subtraction so that a huge length cannot overflow. Trailing bytes
    // fewer than 12 stop the loop short of the end, and the result is then empty.
    if (length > png.size() - at - 12) return {};
    chunks.push_back(PNGChunk{png.substr(at + 4, 4), png.substr(at + 8, length)});
    at += 12 + length;
  }
  return at == png.size() ? chunks : std::vector<PNGChunk>{};
}

std::string IHDRData(uint32_t width, uint32_t height, int bitDepth, int colorType, int interlace) {
  return BE32(width) + BE32(height) +
         std::string{static_cast<char>(bitDepth), static_cast<char>(colorType), 0, 0,
                      static_cast<char>(interlace)};
}

std::string StoredZlib(const std::string& raw) {
  std::string z = "\x78\x01";
  size_t at = 0;
  do {
    // Each block holds at most 65535 bytes, and the do loop writes one final empty block for empty
    // input. Each block header is the final flag, LEN and its complement NLEN, little-endian.
    const size_t n = raw.size() - at < kMaxStoredBlock ? raw.size() - at : kMaxStoredBlock;
    const bool last = at + n == raw.size();
    z += static_cast<char>(last ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>(~n >> 8 & 0xFF);
    z += raw.substr(at, n);
    at += n;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % kAdlerModulus;
    b = (b + a) % kAdlerModulus;
  }
  // The Adler-32 value is stored big-endian. For the bytes 0 and 5, a = 6 and b = 7.
  return z + BE32(b << 16 | a);
}

std::string SimplePNG(uint32_t width, uint32_t height, int bitDepth, int colorType,
                      const std::vector<std::string>& rows, const std::vector<PNGChunk>& extra) {
  std::string raw;
  // Each row must already hold the packed bytes for its width and bit depth; nothing checks them.
  for (const std::string& row : rows) raw += '\0' + row;
  std::vector<PNGChunk> chunks = {{"IHDR", IHDRData(width, height, bitDepth, colorType)}};
  chunks.insert(chunks.end(), extra.begin(), extra.end());
  chunks.push_back({"IDAT", StoredZlib(raw)});
  chunks.push_back({"IEND", ""});
  return BuildPNG(chunks);
}
