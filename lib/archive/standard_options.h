// The first-argument options every tool answers: --help and --version.
#ifndef QRV_STANDARD_OPTIONS_H
#define QRV_STANDARD_OPTIONS_H

// True when the first argument is "--help" or "--version": the usage text
// (through `printUsage`) or the one version line "<tool> (QRV Utilities)
// <version>" is then on standard output, and the tool ends with status 0.
// Anywhere else these words are file names, as before.
bool QRVStandardOption(int argc, char* argv[], const char* tool, void (*printUsage)());

#endif
