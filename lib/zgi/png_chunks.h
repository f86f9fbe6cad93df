// PNG's chunk layer as the writer makes it: the signature, then chunks of a
// big-endian length, a four-letter type, the data and a CRC-32 of type and
// data.
#ifndef QRV_ZGI_PNG_CHUNKS_H
#define QRV_ZGI_PNG_CHUNKS_H

#include <cstddef>
#include <cstdint>
#include <string>

constexpr unsigned char kPNGSignature[] = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};
constexpr size_t kPNGChunkLengthBytes = 4;
constexpr size_t kPNGChunkTypeBytes = 4;
constexpr size_t kPNGChunkCRCBytes = 4;
// What a chunk adds to its data.
constexpr size_t kPNGChunkOverhead = kPNGChunkLengthBytes + kPNGChunkTypeBytes + kPNGChunkCRCBytes;
// The longest chunk data PNG allows.
constexpr uint32_t kPNGMaxChunkData = 0x7FFFFFFFu;

// Stores `value` at `at`, most significant byte first.
void PNGPutUint32(unsigned char* at, uint32_t value);

// Appends a whole chunk of `type` with `size` bytes of `data`.
void PNGAppendChunk(std::string& file, const char* type, const void* data, size_t size);

// Completes a chunk laid out in place at `chunk`: `size` bytes of data
// already follow its length and type fields; fills in the length, the type
// and the CRC after the data.
void PNGSealChunk(unsigned char* chunk, const char* type, size_t size);

#endif  // QRV_ZGI_PNG_CHUNKS_H
