// The system calls under directories.cpp, one file per system.
#ifndef QRV_DIRECTORIES_SYSTEM_H
#define QRV_DIRECTORIES_SYSTEM_H

#include <string>
#include <vector>

enum class QRVPathKind {
  kMissing,
  kDirectory,
  kOther,       // something that is no directory (a link leading nowhere too)
  kUnreachable, // the system does not let the process look (no search permission)
};

// What is at `path`, links followed.
QRVPathKind QRVPathKindOf(const std::string& path);

// Creates one directory whose parent exists; true when it was created.
bool QRVCreateOneDirectory(const std::string& path);

// True when `c` separates directories in a path.
bool QRVIsSeparator(char c);

// The length of the part of `path` that names a root or volume and is
// never created: "/" on POSIX systems; a drive ("C:", "C:\") or a share
// ("\\server\share\") on Windows.
size_t QRVRootLength(const std::string& path);

// The names in directory `path`, in the system's order, "." and ".." left out.
bool QRVReadDirectoryNames(const std::string& path, std::vector<std::string>& names);

#endif
