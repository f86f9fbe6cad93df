// What is at a path, asked without blocking: a FIFO or a device at a name
// must not hang the tool that only wants to know whether the name is taken.
#ifndef QRV_FILE_STATUS_H
#define QRV_FILE_STATUS_H

#include <cstdio>
#include <string>

// Whose name a tool writes to. A name the user typed may lead through a
// symbolic link, as a shell redirection does; a name the tool made up from an
// archive's bytes or an input's name never does.
enum class QRVNamePolicy { kUserName, kMadeName };

// True when an output name counts as taken: for a user's name, when it opens
// for reading; for a made-up name, also when it is a link of any kind.
bool QRVNameTaken(const std::string& path, QRVNamePolicy policy);

// True when `path` names something that opens for reading (following
// links); opening does not wait for a FIFO's writer.
bool QRVCanOpenForReading(const std::string& path);

// True when `path` is a directory (following links).
bool QRVIsDirectory(const std::string& path);

// True when the two paths name one file (same device and inode).
bool QRVSameFile(const std::string& a, const std::string& b);

// True when the two streams write to one file, pipe or terminal (as with
// 2>&1), where the order of what each gets can be seen.
bool QRVStreamsShareAFile(FILE* a, FILE* b);

// True when `stream` shows on a terminal (a console on Windows).
bool QRVIsTerminal(FILE* stream);

// True when `path` is an existing regular file (following links) that this
// process may not open for writing: read-only permissions or a read-only
// file system refuse a replacement as they would refuse a plain write.
bool QRVExistingFileRefusesWriting(const std::string& path);

#endif
