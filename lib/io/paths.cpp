/*
 * Locates a path's last directory separator and which bytes file names here reject.
 */
#include "paths.h"

size_t QRVLastSeparator(const std::string& path) {
#ifdef _WIN32
  return path.find_last_of("/\\");
#else
  return path.rfind('/');
#endif
}

bool QRVNameForbidsByte(unsigned char c) {
#ifdef _WIN32
  return c == '*';
#else
  static_cast<void>(c);
  return false;
#endif
}
