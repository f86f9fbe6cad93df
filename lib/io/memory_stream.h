// Bytes in memory read through a stdio stream, for readers that take a
// FILE* (an image kept inside an archive, the rest of a PNG read ahead).
#ifndef QRV_MEMORY_STREAM_H
#define QRV_MEMORY_STREAM_H

#include <cstddef>
#include <cstdio>

// A stream reading `size` bytes at `bytes` (which must stay valid until the
// stream is closed with fclose); null when none can be made.
FILE* QRVOpenMemoryStream(const void* bytes, size_t size);

#endif
