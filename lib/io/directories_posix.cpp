// Directories on POSIX systems.
#include "directories_system.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

QRVPathKind QRVPathKindOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0)
    return S_ISDIR(st.st_mode) ? QRVPathKind::kDirectory : QRVPathKind::kOther;
  if (errno == ENOTDIR) return QRVPathKind::kOther;
  if (errno != ENOENT) return QRVPathKind::kUnreachable;
  // A link that leads nowhere is something there all the same: no
  // directory is made in its place.
  struct stat link;
  return lstat(path.c_str(), &link) == 0 ? QRVPathKind::kOther : QRVPathKind::kMissing;
}

bool QRVCreateOneDirectory(const std::string& path) {
  // The permissions mkdir gives: the process's umask applies.
  return mkdir(path.c_str(), 0777) == 0;
}

bool QRVIsSeparator(char c) { return c == '/'; }

size_t QRVRootLength(const std::string& path) { return !path.empty() && path[0] == '/' ? 1 : 0; }

bool QRVReadDirectoryNames(const std::string& path, std::vector<std::string>& names) {
  DIR* directory = opendir(path.empty() ? "." : path.c_str());
  if (directory == nullptr) return false;
  errno = 0;
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const bool complete = errno == 0;
  closedir(directory);
  return complete;
}
