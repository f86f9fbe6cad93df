// What is at a path, asked without blocking: a FIFO or a device at a name
// must not hang the tool that only wants to know whether the name is taken.
#ifndef QRV_FILE_STATUS_H
#define QRV_FILE_STATUS_H

#include <string>

// True when `path` names something that opens for reading (following
// links); opening does not wait for a FIFO's writer.
bool QRVCanOpenForReading(const std::string& path);

// True when `path` is a directory (following links).
bool QRVIsDirectory(const std::string& path);

// True when `path` is a symbolic link (not followed).
bool QRVIsSymbolicLink(const std::string& path);

// True when the two paths name one file (same device and inode).
bool QRVSameFile(const std::string& a, const std::string& b);

// True when `path` is an existing regular file (following links) that this
// process may not open for writing: read-only permissions or a read-only
// file system refuse a replacement as they would refuse a plain write.
bool QRVExistingFileRefusesWriting(const std::string& path);

#endif
