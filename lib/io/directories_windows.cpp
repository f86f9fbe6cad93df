// Directories on Windows, through the wide API (the paths are UTF-8).
#include "directories_system.h"

#include <windows.h>

#include "windows_text.h"

QRVPathKind QRVPathKindOf(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(QRVWidePath(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES)
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? QRVPathKind::kDirectory
                                                        : QRVPathKind::kOther;
  // Read at once, before another call can replace it; a missing file and a missing parent both
  // count as missing, and any other error, such as denied access, counts as unreachable.
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return QRVPathKind::kMissing;
  if (error == ERROR_DIRECTORY) return QRVPathKind::kOther;
  return QRVPathKind::kUnreachable;
}

bool QRVCreateOneDirectory(const std::string& path) {
  return CreateDirectoryW(QRVWidePath(path).c_str(), nullptr) != 0;
}

bool QRVIsSeparator(char c) { return c == '/' || c == '\\'; }

size_t QRVRootLength(const std::string& path) {
  // A share, \\server\share, is there or not: it is never created.
  if (path.size() >= 2 && QRVIsSeparator(path[0]) && QRVIsSeparator(path[1])) {
    size_t end = 2;
    for (int part = 0; part < 2; ++part) {
      while (end < path.size() && !QRVIsSeparator(path[end])) ++end;
      if (end < path.size()) ++end;
    }
    return end;
  }
  size_t end = 0;
  // C:\x gives 3, the drive-relative C:x gives 2, and a bare \x gives 1.
  if (path.size() >= 2 && path[1] == ':') end = 2;  // a drive, C:
  if (end < path.size() && QRVIsSeparator(path[end])) ++end;
  return end;
}

bool QRVReadDirectoryNames(const std::string& path, std::vector<std::string>& names) {
  const std::string pattern = (path.empty() ? std::string(".") : path) + "\\*";
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(QRVWidePath(pattern).c_str(), &found);
  // A pattern that matches nothing counts as an empty directory, not as a failure.
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const std::string name = QRVNarrowPath(found.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(search, &found) != 0);
  // The loop ends on any FindNextFileW failure; only the no-more-files error means every name was
  // read.
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  return complete;
}
