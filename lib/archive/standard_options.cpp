// --help and --version as a tool's first argument.
#include "standard_options.h"

#include <cstring>
#include <string>

#include "archive.h"
#include "output.h"

// Checks only argv[1] with exact, case-sensitive comparison, so either word in a later position is
// left to the caller's own argument handling.
bool QRVStandardOption(int argc, char* argv[], const char* tool, void (*printUsage)()) {
  // With only the program name, argv[1] would be the terminating null pointer.
  if (argc < 2) return false;
  if (std::strcmp(argv[1], "--help") == 0) {
    printUsage();
    return true;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    QRVOutLine(std::string(tool) + " (QRV Utilities) " + QRV_UTIL_VERSION);
    return true;
  }
  return false;
}
