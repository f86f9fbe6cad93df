// Descriptor-level file access. Windows has no pread: a read at an offset
// there moves the position, which is put back, since a stdio stream on the
// same descriptor reads on from it.
#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "windows_text.h"
#endif
#include <unistd.h>

#include <cerrno>

#include "file_status.h"
#include "output.h"

int QRVOpenReadOnly(const std::string& path) {
#ifdef _WIN32
  // Shared for deleting too, so that another program may rename or delete
  // a file while it is read here, as on POSIX systems.
  const HANDLE handle =
      CreateFileW(QRVWidePath(path).c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) CloseHandle(handle);
  return fd;
#else
  return open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
#endif
}

int QRVOpenRegularForReading(const std::string& path, bool& regular, uint64_t& length) {
  regular = true;
#ifdef _WIN32
  // A directory does not open here, where it does on POSIX systems: it is
  // told apart all the same.
  const int fd = QRVOpenReadOnly(path);
  if (fd < 0) {
    const DWORD attributes = GetFileAttributesW(QRVWidePath(path).c_str());
    regular = attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return -1;
  }
#else
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    regular = false;
    return -1;
  }
  length = static_cast<uint64_t>(st.st_size);
  return fd;
}

FILE* QRVOpenInputFile(const std::string& path, QRVInputOpen& result, uint64_t* length) {
  bool regular = true;
  uint64_t bytes = 0;
  const int fd = QRVOpenRegularForReading(path, regular, bytes);
  if (fd < 0) {
    if (QRVIsDirectory(path)) result = QRVInputOpen::kDirectory;
    else result = regular ? QRVInputOpen::kCannotOpen : QRVInputOpen::kNotRegular;
    return nullptr;
  }
#ifdef _WIN32
  FILE* stream = _fdopen(fd, "rb");
#else
  // Opened without blocking so that a FIFO could not hang the open; reads
  // of the regular file it turned out to be block as usual.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* stream = fdopen(fd, "rb");
#endif
  if (stream == nullptr) {
    close(fd);
    result = QRVInputOpen::kCannotOpen;
    return nullptr;
  }
  if (length != nullptr) *length = bytes;
  result = QRVInputOpen::kOpened;
  return stream;
}

std::string QRVInputOpenMessage(const std::string& path, QRVInputOpen result) {
  switch (result) {
    case QRVInputOpen::kDirectory:
      return "Input file " + path + " is a directory.";
    case QRVInputOpen::kNotRegular:
      return "Input file " + path + " is not a regular file.";
    case QRVInputOpen::kOpened:
    case QRVInputOpen::kCannotOpen:
      break;
  }
  return "Could not open input file " + path;
}

FILE* QRVOpenNamedInput(const std::string& path, uint64_t* length) {
  QRVInputOpen result = QRVInputOpen::kOpened;
  FILE* stream = QRVOpenInputFile(path, result, length);
  if (stream == nullptr) QRVErrLine(QRVInputOpenMessage(path, result));
  return stream;
}

ssize_t QRVReadAt(int fd, void* bytes, size_t count, uint64_t offset) {
#ifdef _WIN32
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  const __int64 position = _lseeki64(fd, 0, SEEK_CUR);
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD want = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
  DWORD got = 0;
  const bool read = ReadFile(handle, bytes, want, &got, &at) != 0;
  const DWORD error = GetLastError();
  if (position >= 0) _lseeki64(fd, position, SEEK_SET);
  if (!read) {
    if (error == ERROR_HANDLE_EOF) return 0;
    errno = EIO;
    return -1;
  }
  return static_cast<ssize_t>(got);
#else
  for (;;) {
    const ssize_t n = pread(fd, bytes, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
#endif
}

int64_t QRVDescriptorSize(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool QRVMeasureDescriptor(int fd, bool& directory, int64_t& regularLength) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  directory = S_ISDIR(st.st_mode);
  regularLength = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
  return true;
}

int64_t QRVRegularFileLength(int fd) {
  bool directory = false;
  int64_t length = -1;
  return QRVMeasureDescriptor(fd, directory, length) ? length : -1;
}

void QRVCloseDescriptor(int fd) { close(fd); }

FILE* QRVStreamOnDuplicate(int fd) {
  const int copy = dup(fd);
  if (copy < 0) return nullptr;
  FILE* stream = fdopen(copy, "rb");
  if (stream == nullptr) close(copy);
  return stream;
}
