// Large blank images in few bytes: zlib streams of zero bytes, deflated as
// tightly as zlib can, for fixtures of pictures that claim far more pixels
// than their files seem to hold.
#ifndef QRV_TEST_DEFLATED_H
#define QRV_TEST_DEFLATED_H

#include <cstdint>
#include <string>

// A zlib stream of `count` zero bytes (the filtered rows of a blank PNG),
// about 1030 to 1, made without holding the bytes.
std::string DeflatedZeros(uint64_t count);

#endif
