// The value of -maxpixels: a decimal count of pixels, 1 or more.
#include <gtest/gtest.h>

#include <cstdint>

#include "option_values.h"

// Each case runs through one pass of the loop below; a valid text must yield exactly its value,
// and an invalid one must return false.
TEST(MaxPixelsValue, DecimalCountsOfOneOrMoreOnly) {
  const struct {
    const char* text;
    bool valid;
    uint64_t value;
  } cases[] = {
      {"1", true, 1},
      {"33554432", true, 33554432},
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", false, 0},  // one past the largest
      {"0", false, 0},
      {"", false, 0},
      {"-5", false, 0},
      {"+5", false, 0},
      {"5x", false, 0},
      {"0x10", false, 0},
      {" 5", false, 0},
  };
  for (const auto& c : cases) {
    // 7 is a marker: a refused text must leave the output untouched, so the check below expects 7
    // again whenever valid is false.
    uint64_t value = 7;
    EXPECT_EQ(QRVParseMaxPixels(c.text, value), c.valid) << c.text;
    EXPECT_EQ(value, c.valid ? c.value : 7) << c.text;
  }
  uint64_t value = 7;
  // A null text is refused like the empty one and must not be read.
  EXPECT_FALSE(QRVParseMaxPixels(nullptr, value));
}
