// Paths between the suite's UTF-8 strings and the wide strings of the
// Windows API (Windows builds only).
#ifndef QRV_WINDOWS_TEXT_H
#define QRV_WINDOWS_TEXT_H

#include <string>

std::wstring QRVWidePath(const std::string& utf8);
std::string QRVNarrowPath(const std::wstring& wide);

#endif
