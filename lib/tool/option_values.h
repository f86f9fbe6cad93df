// Option values every tool reads the same way: pixel counts and IDs.
#ifndef QRV_OPTION_VALUES_H
#define QRV_OPTION_VALUES_H

#include <cstdint>
#include <string>

#include "output.h"

// Reads the value of -maxpixels: a decimal number of pixels, 1 or more. False
// (nothing set) for anything else.
bool QRVParseMaxPixels(const char* text, uint64_t& maxPixels);

// The one line that refuses the value of -maxpixels; `text` is null when the
// option stood last, without a value.
std::string QRVMaxPixelsError(const char* text);

// An ID as qrvpack's -id/-hid and qrvunpack's -1 read it: a number in
// `base` as strtol reads it (leading white space and sign allowed, reading
// stops at the first other character, nothing read is 0), clamped to the
// signed 32-bit range.
int32_t QRVParseClampedID(const char* text, int base);

// An ID as qrvedit reads it: 1 to 8 hexadecimal digits, optionally after
// "0x", "0X" or "$"; nothing else, not even white space. False (nothing
// set) for anything else.
bool QRVParseHexID(const std::string& text, int32_t& id);

#endif
