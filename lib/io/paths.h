// Where a path's last component starts: after the last '/', and on Windows
// after the last '\' too, which separates directories there as well.
#ifndef QRV_PATHS_H
#define QRV_PATHS_H

#include <string>

// The position of the last directory separator in `path`, or npos.
size_t QRVLastSeparator(const std::string& path);

#endif
