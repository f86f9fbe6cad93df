// PNG's chunk layer: lengths, types and CRCs around chunk data.
#include "png_chunks.h"

#include <libdeflate.h>

#include <cstring>

// For example, 13 becomes the bytes 00 00 00 0D.
void PNGPutUint32(unsigned char* at, uint32_t value) {
  at[0] = static_cast<unsigned char>(value >> 24);
  at[1] = static_cast<unsigned char>(value >> 16);
  at[2] = static_cast<unsigned char>(value >> 8);
  at[3] = static_cast<unsigned char>(value);
}

// The caller must leave room for the length and type before the data and for four CRC bytes after
// it; the length field is cut to 32 bits.
void PNGSealChunk(unsigned char* chunk, const char* type, size_t size) {
  PNGPutUint32(chunk, static_cast<uint32_t>(size));
  std::memcpy(chunk + kPNGChunkLengthBytes, type, kPNGChunkTypeBytes);
  // The CRC covers the type and the data, not the length.
  const unsigned char* covered = chunk + kPNGChunkLengthBytes;
  const uint32_t crc = libdeflate_crc32(0, covered, kPNGChunkTypeBytes + size);
  PNGPutUint32(chunk + kPNGChunkLengthBytes + kPNGChunkTypeBytes + size, crc);
}

void PNGAppendChunk(std::string& file, const char* type, const void* data, size_t size) {
  const size_t at = file.size();
  // Grows the string by the 12 bytes of overhead plus the data, e.g. 25 bytes for 13 bytes of
  // data.
  file.resize(at + kPNGChunkOverhead + size);
  unsigned char* chunk = reinterpret_cast<unsigned char*>(&file[at]);
  // With size 0 nothing is copied, so `data` may then be null.
  if (size > 0) std::memcpy(chunk + kPNGChunkLengthBytes + kPNGChunkTypeBytes, data, size);
  PNGSealChunk(chunk, type, size);
}
