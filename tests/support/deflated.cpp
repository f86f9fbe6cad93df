/*
 * Deflates count zero bytes, fed in 64 KiB slices from one static buffer and drained through a 16
 * KiB buffer, so memory stays fixed however large count is.
 */
#include "deflated.h"

#include <zlib.h>

#include <algorithm>

std::string DeflatedZeros(uint64_t count) {
  z_stream stream{};
  std::string out;
  if (deflateInit(&stream, Z_BEST_COMPRESSION) != Z_OK) return out;
  static const unsigned char kZeros[1 << 16] = {};
  unsigned char buffer[1 << 14];
  int result = Z_OK;
  do {
    const uint64_t chunk = std::min<uint64_t>(count, sizeof kZeros);
    count -= chunk;
    stream.next_in = const_cast<unsigned char*>(kZeros);
    stream.avail_in = static_cast<uInt>(chunk);
    // Only the last slice finishes the stream, and count 0 gives one empty slice and a valid empty
    // stream. A failed init or an unfinished stream returns an empty string.
    const int flush = count == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = buffer;
      stream.avail_out = sizeof buffer;
      result = deflate(&stream, flush);
      out.append(reinterpret_cast<char*>(buffer), sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  } while (count > 0);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? out : std::string();
}
