// Files by descriptor, alike on every system: opened in binary mode and not
// inherited by programs the process starts; reads at an offset that leave
// the descriptor's position where it was.
#ifndef QRV_FILE_IO_H
#define QRV_FILE_IO_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Opens `path` for reading; -1 with errno set on failure.
int QRVOpenReadOnly(const std::string& path);

// Opens a regular file for reading without waiting on a FIFO and gives its
// length; -1 (with `regular` false when it opened but is something else)
// on failure.
int QRVOpenRegularForReading(const std::string& path, bool& regular, uint64_t& length);

// Reads up to `count` bytes at `offset` without using or moving the
// descriptor's position; the number read, 0 at the end, -1 on failure.
ssize_t QRVReadAt(int fd, void* bytes, size_t count, uint64_t offset);

#endif
