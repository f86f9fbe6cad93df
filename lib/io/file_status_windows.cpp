// Questions about paths on Windows, asked through the wide API (the paths
// are UTF-8). Nothing there blocks as a FIFO would: opening only asks.
#include "file_status.h"

#include <io.h>
#include <windows.h>

#include "windows_text.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `path` with `access` (directories too); INVALID_HANDLE_VALUE on failure.
HANDLE OpenExisting(const std::string& path, DWORD access) {
  return CreateFileW(QRVWidePath(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool Identify(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info) != 0;
}

bool SameIdentity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

HANDLE HandleOf(FILE* stream) {
  const int fd = _fileno(stream);
  return fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(fd)) : INVALID_HANDLE_VALUE;
}

}  // namespace

bool QRVCanOpenForReading(const std::string& path) {
  const HANDLE handle = OpenExisting(path, GENERIC_READ);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

bool QRVIsDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(QRVWidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool QRVSameFile(const std::string& a, const std::string& b) {
  const HANDLE ha = OpenExisting(a, 0);
  const HANDLE hb = OpenExisting(b, 0);
  BY_HANDLE_FILE_INFORMATION ia;
  BY_HANDLE_FILE_INFORMATION ib;
  const bool same = Identify(ha, ia) && Identify(hb, ib) && SameIdentity(ia, ib);
  if (ha != INVALID_HANDLE_VALUE) CloseHandle(ha);
  if (hb != INVALID_HANDLE_VALUE) CloseHandle(hb);
  return same;
}

bool QRVExistingFileRefusesWriting(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(QRVWidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return false;
  // Read-only refuses every writer on Windows, administrators too (an
  // emulation on a Unix system may let its superuser write all the same).
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return true;
  const HANDLE handle = OpenExisting(path, GENERIC_WRITE);
  if (handle == INVALID_HANDLE_VALUE) return true;
  CloseHandle(handle);
  return false;
}

bool QRVNameTaken(const std::string& path, QRVNamePolicy policy) {
  const DWORD attributes = GetFileAttributesW(QRVWidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (policy == QRVNamePolicy::kMadeName && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return true;
  return QRVCanOpenForReading(path);
}

bool QRVStreamsShareAFile(FILE* a, FILE* b) {
  const HANDLE ha = HandleOf(a);
  const HANDLE hb = HandleOf(b);
  if (ha == INVALID_HANDLE_VALUE || hb == INVALID_HANDLE_VALUE) return false;
  if (ha == hb) return true;
  // Two handles on one console show their output in the order written.
  DWORD mode;
  if (GetConsoleMode(ha, &mode) && GetConsoleMode(hb, &mode)) return true;
  BY_HANDLE_FILE_INFORMATION ia;
  BY_HANDLE_FILE_INFORMATION ib;
  return Identify(ha, ia) && Identify(hb, ib) && SameIdentity(ia, ib);
}

bool QRVIsTerminal(FILE* stream) {
  // A console, not any character device: NUL is one too.
  DWORD mode;
  const HANDLE handle = HandleOf(stream);
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}
