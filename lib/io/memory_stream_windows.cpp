// Memory streams on Windows, which has no fmemopen: the bytes go to a
// temporary file that the system deletes when the stream is closed, kept in
// memory by the system's cache for as long as it lives.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "memory_stream.h"

FILE* QRVOpenMemoryStream(const void* bytes, size_t size) {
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
  const char* next = static_cast<const char*>(bytes);
  size_t left = size;
  bool written = true;
  while (left > 0 && written) {
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD done = 0;
    written = WriteFile(handle, next, chunk, &done, nullptr) != 0 && done == chunk;
    next += chunk;
    left -= chunk;
  }
  LARGE_INTEGER start = {};
  if (!written || !SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) {
    CloseHandle(handle);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  FILE* stream = _fdopen(fd, "rb");
  if (stream == nullptr) _close(fd);
  return stream;
}
