// Where a path's last component starts: after the last '/', and on Windows
// after the last '\' too, which separates directories there as well; and
// which bytes a file name on this system cannot hold.
#ifndef QRV_PATHS_H
#define QRV_PATHS_H

#include <string>

// The position of the last directory separator in `path`, or npos.
size_t QRVLastSeparator(const std::string& path);

// True when `c` cannot stand in a file name on this system apart from the
// separators: '*' on Windows (a wildcard there), nothing elsewhere.
bool QRVNameForbidsByte(unsigned char c);

#endif
