// Memory streams on Windows, which has no fmemopen: the bytes go to a
// temporary file that the system deletes when the stream is closed, kept in
// memory by the system's cache for as long as it lives.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "memory_stream.h"

FILE* QRVOpenScratchStream() {
  wchar_t directory[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, directory);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(directory, L"qrv", 0, name) == 0)
    return nullptr;
  const HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DeleteFileW(name);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  FILE* stream = _fdopen(fd, "w+b");
  if (stream == nullptr) _close(fd);
  return stream;
}

FILE* QRVOpenMemoryStream(const void* bytes, size_t size) {
  FILE* stream = QRVOpenScratchStream();
  if (stream == nullptr) return nullptr;
  if (std::fwrite(bytes, 1, size, stream) != size || std::fflush(stream) != 0) {
    std::fclose(stream);
    return nullptr;
  }
  std::rewind(stream);
  return stream;
}
