// --help and --version as a tool's first argument.
#include "standard_options.h"

#include <cstring>
#include <string>

#include "archive.h"
#include "output.h"

bool QRVStandardOption(int argc, char* argv[], const char* tool, void (*printUsage)()) {
  // Only argv[1] is looked at; an empty command line answers nothing and returns false.
  if (argc < 2) return false;
  if (std::strcmp(argv[1], "--help") == 0) {
    printUsage();
    return true;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    // The version line goes to standard output; its words are the tool name, "(QRV Utilities)" and
    // QRV_UTIL_VERSION.
    QRVOutLine(std::string(tool) + " (QRV Utilities) " + QRV_UTIL_VERSION);
    return true;
  }
  return false;
}

bool QRVParseMaxPixels(const char* text, uint64_t& maxPixels) {
  // Null means the option had no value, and empty text is refused as well.
  if (text == nullptr || *text == '\0') return false;
  uint64_t value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    // Leading zeros pass ("007" reads 7); a sign, a space or any other non-digit refuses the whole
    // value.
    if (*c < '0' || *c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(*c - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (value == 0) return false;
  maxPixels = value;
  return true;
}

std::string QRVMaxPixelsError(const char* text) {
  // Null text names the option standing last on the line.
  if (text == nullptr) return "No pixel count specified for -maxpixels option.";
  return std::string("Invalid pixel count for -maxpixels option: ") + text;
}
