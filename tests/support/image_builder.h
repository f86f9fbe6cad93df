// RGBA test images, independently of the codec: Netpbm files made from them,
// the image the ZGI encoder is meant to give back after decoding, and
// generated images with chosen features.
#ifndef QRV_TEST_IMAGE_BUILDER_H
#define QRV_TEST_IMAGE_BUILDER_H

#include <cstdint>
#include <string>

struct TestImage {
  int width = 0;
  int height = 0;
  std::string rgba;  // width x height pixels, red, green, blue, alpha bytes

  uint8_t* At(int x, int y) {
    return reinterpret_cast<uint8_t*>(&rgba[(static_cast<size_t>(y) * width + x) * 4]);
  }
};

TestImage BlankImage(int width, int height);

// PAM files with the given tuple type (RGB_ALPHA, RGB, GRAYSCALE,
// GRAYSCALE_ALPHA; the channels the type lacks are dropped, grey is taken
// from red) and a binary PPM file.
std::string PAMFile(const TestImage& image, const std::string& tupleType = "RGB_ALPHA");
std::string PPMFile(const TestImage& image);

// The 8-bit value that the decoder's 5-bit table gives for the level
// nearest to `value` (of two equally near levels, the lower).
uint8_t Mapped8(uint8_t value);

// What decoding the encoded image gives when its colours fit the palette:
// a pixel whose alpha maps to 0 becomes all zero; otherwise each channel,
// alpha included, is mapped by Mapped8.
TestImage MappedImage(const TestImage& image);

// An image of `colors` distinct colours (at most 256, each distinct after
// mapping) drawn in runs, stretches and single pixels, with transparent and
// translucent pixels and transparent rows at the bottom; the same for the
// same seed on every host.
TestImage GeneratedImage(int width, int height, int colors, uint32_t seed);

// A smooth image with many more colours than a palette holds.
TestImage GradientImage(int width, int height);

// The mean squared error per colour channel between two opaque images.
double ColorMSE(const TestImage& a, const TestImage& b);

#endif
