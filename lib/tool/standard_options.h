// The first-argument options every tool answers: --help and --version.
#ifndef QRV_STANDARD_OPTIONS_H
#define QRV_STANDARD_OPTIONS_H

#include <cstdint>
#include <string>

#include "output.h"

// True when the first argument is "--help" or "--version": the usage text
// (through `printUsage`) or the one version line "<tool> (QRV Utilities)
// <version>" is then on standard output, and the tool ends with status 0.
// Anywhere else these words are file names, as before.
bool QRVStandardOption(int argc, char* argv[], const char* tool, void (*printUsage)());

// Reads the value of -maxpixels: a decimal number of pixels, 1 or more. False
// (nothing set) for anything else.
bool QRVParseMaxPixels(const char* text, uint64_t& maxPixels);

// The one line that refuses the value of -maxpixels; `text` is null when the
// option stood last, without a value.
std::string QRVMaxPixelsError(const char* text);

#endif
