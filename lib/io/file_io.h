// Files by descriptor, alike on every system: opened in binary mode and not
// inherited by programs the process starts; reads at an offset that leave
// the descriptor's position where it was.
#ifndef QRV_FILE_IO_H
#define QRV_FILE_IO_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Opens `path` for reading; -1 with errno set on failure.
int QRVOpenReadOnly(const std::string& path);

// Opens a regular file for reading without waiting on a FIFO and gives its
// length; -1 (with `regular` false when it opened but is something else)
// on failure.
int QRVOpenRegularForReading(const std::string& path, bool& regular, uint64_t& length);

// What came of opening an input file.
enum class QRVInputOpen { kOpened, kCannotOpen, kDirectory, kNotRegular };

// Opens an input file as a binary stream for reading, without waiting on a
// FIFO or a device: only a regular file (links followed) is opened; anything
// else is refused at once, so that a FIFO named like an archive cannot hang
// a tool. Null, with `result` saying why, on failure; `length`, when given,
// receives the file's length.
FILE* QRVOpenInputFile(const std::string& path, QRVInputOpen& result, uint64_t* length = nullptr);

// The tools' line for an input that did not open: "Could not open input file
// X", "Input file X is a directory." or "Input file X is not a regular file."
std::string QRVInputOpenMessage(const std::string& path, QRVInputOpen result);

// QRVOpenInputFile for a tool's named input: on failure the line above is
// printed on standard error (or goes to the installed message sink, see
// output.h) and null returned.
FILE* QRVOpenNamedInput(const std::string& path, uint64_t* length = nullptr);

// The size of the file open on `fd` as the system gives it; -1 on failure.
int64_t QRVDescriptorSize(int fd);

// The length of the regular file open on `fd`; -1 when it is no regular
// file (a pipe, a device) or cannot be measured.
int64_t QRVRegularFileLength(int fd);

// Measures the file open on `fd` at once: whether it is a directory, and
// its length when it is a regular file (-1 for anything else). False, with
// nothing set, when the system cannot tell.
bool QRVMeasureDescriptor(int fd, bool& directory, int64_t& regularLength);

// Closes a descriptor.
void QRVCloseDescriptor(int fd);

// A binary stream for reading on a duplicate of `fd`: closing the stream
// leaves `fd` open. Null on failure.
FILE* QRVStreamOnDuplicate(int fd);

// Reads up to `count` bytes at `offset` without using or moving the
// descriptor's position; the number read, 0 at the end, -1 on failure.
ssize_t QRVReadAt(int fd, void* bytes, size_t count, uint64_t offset);

#endif
