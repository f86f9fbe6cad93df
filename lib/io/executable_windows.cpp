// The running executable on Windows, from the module's wide file name.
#include "executable.h"

#include <windows.h>

#include <vector>

#include "windows_text.h"

std::string QRVExecutableDirectory() {
  std::vector<wchar_t> path(32768);
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return "";
  std::wstring name(path.data(), length);
  const size_t slash = name.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return "";
  return QRVNarrowPath(name.substr(0, slash));
}
