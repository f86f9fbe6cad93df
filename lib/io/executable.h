// Where the running program lives, so that a tool can find the data files
// installed beside it.
#ifndef QRV_EXECUTABLE_H
#define QRV_EXECUTABLE_H

#include <string>

// The directory of the running executable, without a trailing separator;
// empty when the system does not say.
std::string QRVExecutableDirectory();

#endif
