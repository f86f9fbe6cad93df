// The safe output's system calls on Windows. There are no unnamed files: the
// bytes go to a temporary name beside the target, opened so that it can be
// renamed while open. A new file takes its name with MoveFileExW, which
// fails on a taken name; a replacement with MoveFileExW replacing, its data
// flushed by FlushFileBuffers first, and carrying the replaced file's
// attributes (hidden, system, ...), set on it while it is written as
// fchmod sets the mode elsewhere. (ReplaceFileW would keep them too, but
// refuses a replacement that is still open, as this one is.)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "safe_output.h"
#include "safe_output_system.h"
#include "windows_text.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE HandleOf(FILE* stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))); }

// errno for the last failed call of the Windows API.
void SetErrnoFromSystem() {
  switch (GetLastError()) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      errno = EACCES;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    default:
      errno = EIO;
  }
}

// The path of the file `handle` is open on, without the \\?\ prefix that
// the system puts before it.
bool FinalPath(HANDLE handle, std::string& path) {
  std::wstring wide(MAX_PATH, L'\0');
  DWORD size = GetFinalPathNameByHandleW(handle, &wide[0], static_cast<DWORD>(wide.size()), 0);
  if (size >= wide.size()) {
    wide.resize(size + 1);
    size = GetFinalPathNameByHandleW(handle, &wide[0], static_cast<DWORD>(wide.size()), 0);
  }
  if (size == 0 || size >= wide.size()) return false;
  wide.resize(size);
  if (wide.compare(0, 8, L"\\\\?\\UNC\\") == 0) wide = L"\\\\" + wide.substr(8);
  else if (wide.compare(0, 4, L"\\\\?\\") == 0) wide = wide.substr(4);
  path = QRVNarrowPath(wide);
  return true;
}

}  // namespace

bool QRVSafeNameFree(const std::string&) { return false; }

bool QRVSafeFindTarget(const std::string& path, QRVNamePolicy policy, QRVSafeTarget& target) {
  target = QRVSafeTarget();
  target.path = path;
  const std::wstring wide = QRVWidePath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // A name the file system cannot hold cannot be created either.
    if (error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_INVALID_NAME) {
      errno = ENAMETOOLONG;
      return false;
    }
  }
  const bool link =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // A made-up name replaces a link itself, never what it leads to.
  if (link && policy == QRVNamePolicy::kMadeName) return true;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    errno = EISDIR;
    return false;
  }
  // Opened (following links) only to ask what it is: devices such as NUL
  // have no attributes to read.
  const HANDLE handle = CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;  // a free name, or a dangling link
  const DWORD type = GetFileType(handle);
  bool found = true;
  if (type == FILE_TYPE_DISK) {
    target.replaces = true;
    target.mode = attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info)) target.links = info.nNumberOfLinks;
    if (link) found = FinalPath(handle, target.path);
  } else if (policy == QRVNamePolicy::kUserName) {
    target.direct = true;
  }
  CloseHandle(handle);
  if (!found) errno = EIO;
  return found;
}

std::string QRVSafeDirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

unsigned long QRVSafeProcessNumber() { return GetCurrentProcessId(); }

FILE* QRVSafeCreateExclusive(const std::string& name) {
  const HANDLE handle = CreateFileW(QRVWidePath(name).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrnoFromSystem();
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    DeleteFileW(QRVWidePath(name).c_str());
    errno = EMFILE;
    return nullptr;
  }
  FILE* stream = _fdopen(fd, "wb");
  if (stream != nullptr) return stream;
  _close(fd);
  DeleteFileW(QRVWidePath(name).c_str());
  errno = EMFILE;
  return nullptr;
}

FILE* QRVSafeCreateUnnamed(const std::string&, bool) { return nullptr; }

bool QRVSafeLinkUnnamed(FILE*, const std::string&) {
  errno = ENOSYS;
  return false;
}

// The attributes a replacement takes over: not read-only (such a file is
// refused before), not a directory's or a link's.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Owners are not carried over here: a file written by this process belongs
// to its user, as any file it creates.
bool QRVSafeKeepOwnerAndMode(FILE* stream, const QRVSafeTarget& target) {
  const DWORD kept = static_cast<DWORD>(target.mode) & kKeptAttributes;
  if (kept == 0) return true;
  FILE_BASIC_INFO info = {};  // times of zero stay as they are
  info.FileAttributes = kept;
  if (SetFileInformationByHandle(HandleOf(stream), FileBasicInfo, &info, sizeof info)) return true;
  SetErrnoFromSystem();
  return false;
}

bool QRVSafeRenameNoReplace(const std::string& from, const std::string& to) {
  if (MoveFileExW(QRVWidePath(from).c_str(), QRVWidePath(to).c_str(), MOVEFILE_WRITE_THROUGH))
    return true;
  SetErrnoFromSystem();
  return false;
}

bool QRVSafeRenameReplacing(const std::string& from, const std::string& to) {
  if (MoveFileExW(QRVWidePath(from).c_str(), QRVWidePath(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  SetErrnoFromSystem();
  return false;
}

void QRVSafeRemove(const std::string& name) { DeleteFileW(QRVWidePath(name).c_str()); }

void QRVSafeStartWriteBack(FILE*) {}

bool QRVSafeFlushData(FILE* stream) { return FlushFileBuffers(HandleOf(stream)) != 0; }

void QRVSafeFlushAll(const std::vector<FILE*>& streams, std::vector<bool>& flushed) {
  flushed.assign(streams.size(), false);
  for (size_t i = 0; i < streams.size(); ++i) flushed[i] = QRVSafeFlushData(streams[i]);
}

// Streams of the C library, which the batch holds, are limited by it.
size_t QRVSafeDescriptorLimit() {
  const int streams = _getmaxstdio();
  return streams > 0 ? static_cast<size_t>(streams) : QRV_SAFE_BATCH_FILES;
}

// Renames write through (MOVEFILE_WRITE_THROUGH); a directory cannot be
// flushed by itself.
void QRVSafeFlushDirectory(const std::string&) {}
