// A whole file seen in memory without being read into it: the system maps
// its cached pages, faulting them in as they are used, which costs far less
// than copying the file into fresh memory page by page.
#ifndef QRV_IO_FILE_MAP_H
#define QRV_IO_FILE_MAP_H

#include <cstddef>
#include <cstdio>

// A private view of the `size` bytes of the regular file open as `file`,
// from its first byte: the caller may change the view without changing the
// file. Null when the stream has no file of exactly that size behind it (a
// stream in memory, a pipe) or the system maps none; the caller then reads
// the file. Where the system cannot keep the view's bytes apart from later
// changes to the file, the caller writes the bytes it checks once, which
// makes them its own.
void* QRVMapFilePrivately(FILE* file, size_t size);

// Ends a view from QRVMapFilePrivately.
void QRVUnmapFile(void* view, size_t size);

#endif  // QRV_IO_FILE_MAP_H
