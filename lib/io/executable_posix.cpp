// The running executable on POSIX systems: Linux names it in /proc; where
// there is no such link the answer is empty.
#include "executable.h"

#include <unistd.h>

#include <vector>

std::string QRVExecutableDirectory() {
  std::vector<char> path(4096);
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<size_t>(length) >= path.size()) return "";
  std::string name(path.data(), static_cast<size_t>(length));
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : name.substr(0, slash);
}
