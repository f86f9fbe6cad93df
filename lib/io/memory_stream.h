// Bytes in memory read through a stdio stream, for readers that take a
// FILE* (an image kept inside an archive, the rest of a PNG read ahead).
#ifndef QRV_MEMORY_STREAM_H
#define QRV_MEMORY_STREAM_H

#include <cstddef>
#include <cstdio>

// A stream reading `size` bytes at `bytes` (which must stay valid until the
// stream is closed with fclose); null when none can be made.
FILE* QRVOpenMemoryStream(const void* bytes, size_t size);

// A stream to write and then read back, gone once closed: a temporary file
// that the system deletes (tmpfile on POSIX systems; on Windows in the
// user's temporary directory, where tmpfile would use the drive's root);
// null when none can be made.
FILE* QRVOpenScratchStream();

#endif
