// PNG files built byte by byte, independently of libpng and of the codec:
// chunks with their CRCs, image data in stored (uncompressed) deflate
// blocks, so that a test states any colour type, bit depth or fault in a
// few lines; and the chunks of a PNG file taken apart again.
#ifndef QRV_TEST_PNG_BUILDER_H
#define QRV_TEST_PNG_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

struct PNGChunk {
  std::string type;  // four letters
  std::string data;
};

// The signature and the chunks, each with its length and CRC.
std::string BuildPNG(const std::vector<PNGChunk>& chunks);

// The chunks of a PNG file (empty when the signature is wrong or a chunk
// runs past the end); CRCs are not checked.
std::vector<PNGChunk> PNGChunks(const std::string& png);

// The CRC-32 of the PNG format over the bytes.
uint32_t PNGCrc(const std::string& bytes);

// An IHDR chunk's data.
std::string IHDRData(uint32_t width, uint32_t height, int bitDepth, int colorType,
                     int interlace = 0);

// A zlib stream holding `raw` in stored blocks.
std::string StoredZlib(const std::string& raw);

// A whole non-interlaced PNG: IHDR, the extra chunks (PLTE, tRNS...), one
// IDAT of the rows (filter byte 0 put before each), IEND.
std::string SimplePNG(uint32_t width, uint32_t height, int bitDepth, int colorType,
                      const std::vector<std::string>& rows,
                      const std::vector<PNGChunk>& extra = {});

// Big-endian 32-bit value as four bytes.
std::string BE32(uint32_t value);

#endif
