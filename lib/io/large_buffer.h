// Large buffers: a picture's pixels, touched once each, fault a page every
// 4 KiB, which on a 2048 x 2048 picture costs about as much as decoding it.
#ifndef QRV_IO_LARGE_BUFFER_H
#define QRV_IO_LARGE_BUFFER_H

#include <cstddef>

// A zero-filled block of `bytes` bytes from calloc (freed with free), which
// the system is asked to back with large pages where it can; nullptr when
// it cannot be had. A request for zero bytes yields a one-byte block.
void* QRVAllocateLargeZeroed(size_t bytes);

#endif  // QRV_IO_LARGE_BUFFER_H
