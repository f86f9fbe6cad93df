// The first-argument options every tool answers: --help and --version.
#ifndef QRV_STANDARD_OPTIONS_H
#define QRV_STANDARD_OPTIONS_H

#include <cstdint>

// True when the first argument is "--help" or "--version": the usage text
// (through `printUsage`) or the one version line "<tool> (QRV Utilities)
// <version>" is then on standard output, and the tool ends with status 0.
// Anywhere else these words are file names, as before.
bool QRVStandardOption(int argc, char* argv[], const char* tool, void (*printUsage)());

// The status of a run that went on past an input it could not handle (not
// found, not readable, not a regular file, not a valid archive or picture,
// past the pixel budget, a resource not found, a picture whose decoding
// reported an error). Any other failure status of the run takes precedence.
constexpr int QRV_STATUS_INPUT_FAILED = 10;

// Reads the value of -maxpixels: a decimal number of pixels, 1 or more. False
// (nothing set) for anything else.
bool QRVParseMaxPixels(const char* text, uint64_t& maxPixels);

#endif
