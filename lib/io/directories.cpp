// Making a directory with its missing parents: each component is looked at
// from the root down, and created when it is missing.
#include "directories.h"

#include <algorithm>

#include "directories_system.h"
#include "output.h"

namespace {

// Looks at a component that exists or is missing; creates it when missing.
// Another process may create it meanwhile: a directory there then serves.
QRVMakeDirectoryResult MakeOne(const std::string& path) {
  switch (QRVPathKindOf(path)) {
    case QRVPathKind::kDirectory:
      return QRVMakeDirectoryResult::kReady;
    case QRVPathKind::kOther:
      return QRVMakeDirectoryResult::kNotADirectory;
    case QRVPathKind::kUnreachable:
      return QRVMakeDirectoryResult::kCannotCreate;
    case QRVPathKind::kMissing:
      break;
  }
  if (QRVCreateOneDirectory(path) || QRVPathKindOf(path) == QRVPathKind::kDirectory)
    return QRVMakeDirectoryResult::kReady;
  return QRVMakeDirectoryResult::kCannotCreate;
}

}  // namespace

QRVMakeDirectoryResult QRVMakeDirectories(const std::string& path, std::string& failed) {
  failed.clear();
  // The common case, a directory that is there, costs one look.
  if (path.empty() || QRVPathKindOf(path) == QRVPathKind::kDirectory)
    return QRVMakeDirectoryResult::kReady;
  size_t end = QRVRootLength(path);
  while (end < path.size()) {
    while (end < path.size() && QRVIsSeparator(path[end])) ++end;
    size_t next = end;
    while (next < path.size() && !QRVIsSeparator(path[next])) ++next;
    if (next == end) break;
    const std::string component = path.substr(end, next - end);
    end = next;
    // "." names the directory above, which is there already.
    if (component == ".") continue;
    const std::string prefix = path.substr(0, end);
    const QRVMakeDirectoryResult result = MakeOne(prefix);
    if (result != QRVMakeDirectoryResult::kReady) {
      failed = prefix;
      return result;
    }
  }
  return QRVMakeDirectoryResult::kReady;
}

std::string QRVMakeDirectoriesMessage(const std::string& path, QRVMakeDirectoryResult result,
                                      const std::string& failed) {
  if (result == QRVMakeDirectoryResult::kNotADirectory)
    return "Could not create directory " + path + ": " + failed + " is not a directory.";
  return "Could not create directory " + failed;
}

bool QRVMakeOutputDirectory(const std::string& path) {
  std::string failed;
  const QRVMakeDirectoryResult result = QRVMakeDirectories(path, failed);
  if (result == QRVMakeDirectoryResult::kReady) return true;
  QRVErrLine(QRVMakeDirectoriesMessage(path, result, failed));
  return false;
}

bool QRVListDirectory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  if (!QRVReadDirectoryNames(path, names)) return false;
  std::sort(names.begin(), names.end());
  return true;
}
