// The suite's version: the build date, "Mmm dd yyyy". The compiler takes
// __DATE__ from SOURCE_DATE_EPOCH when that is set, so builds reproduce.
#include "archive.h"

const char QRV_UTIL_VERSION[] = __DATE__;
