/*
 * Builds RGBA test images and the Netpbm files that carry them, and predicts decoded output:
 * Mapped8 and MappedImage round each byte to the nearest level of a 5-bit table scaled by Level8.
 * GeneratedImage draws a palette and runs of pixels from a seeded xorshift generator, so a seed
 * gives the same image everywhere. The order of random calls is part of the output, so changing it
 * changes every image.
 */
#include "image_builder.h"

#include <vector>

namespace {

// The decoder's 5-bit to 8-bit scale, i * 255 / 31 rounded.
uint8_t Level8(int level) { return static_cast<uint8_t>((level * 255 + 15) / 31); }

// A small fixed generator, so that images are the same everywhere.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // n must be positive. The modulo leans slightly toward small values when n does not divide 2^32.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

 private:
  uint32_t state_;
};

void Put(TestImage& image, int x, int y, const uint8_t rgba[4]) {
  uint8_t* p = image.At(x, y);
  for (int c = 0; c < 4; ++c) p[c] = rgba[c];
}

}  // namespace

TestImage BlankImage(int width, int height) {
  TestImage image;
  image.width = width;
  image.height = height;
  image.rgba.assign(static_cast<size_t>(width) * height * 4, '\0');
  return image;
}

std::string PAMFile(const TestImage& image, const std::string& tupleType) {
  // Any tuple type other than the three named ones gets depth 4, the full RGBA tuple.
  int depth = 4;
  if (tupleType == "RGB") depth = 3;
  if (tupleType == "GRAYSCALE") depth = 1;
  if (tupleType == "GRAYSCALE_ALPHA") depth = 2;
  std::string file = "P7\nWIDTH " + std::to_string(image.width) + "\nHEIGHT " +
                     std::to_string(image.height) + "\nDEPTH " + std::to_string(depth) +
                     "\nMAXVAL 255\nTUPLTYPE " + tupleType + "\nENDHDR\n";
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    const char* p = &image.rgba[i];
    if (depth == 4) file.append(p, 4);
    if (depth == 3) file.append(p, 3);
    if (depth == 1) file.push_back(p[0]);
    if (depth == 2) file += std::string{p[0], p[3]};
  }
  return file;
}

std::string PPMFile(const TestImage& image) {
  std::string file =
      "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
  for (size_t i = 0; i < image.rgba.size(); i += 4) file.append(&image.rgba[i], 3);
  return file;
}

uint8_t Mapped8(uint8_t value) {
  int best = 0;
  for (int level = 1; level < 32; ++level) {
    int d = value - Level8(level);
    int bestD = value - Level8(best);
    // The strict < keeps the lower of two equal distances. Level8(0) is 0 and Level8(1) is 8, so 4
    // maps to 0 and 5 maps to 8; Level8(30) is 247 and Level8(31) is 255, so 251 maps to 247 and
    // 252 maps to 255.
    if (d * d < bestD * bestD) best = level;
  }
  return Level8(best);
}

TestImage MappedImage(const TestImage& image) {
  TestImage mapped = image;
  for (size_t i = 0; i < mapped.rgba.size(); i += 4) {
    uint8_t* p = reinterpret_cast<uint8_t*>(&mapped.rgba[i]);
    // Alpha values 1 to 4 map to 0, so such a pixel is zeroed entirely, colour included.
    if (Mapped8(p[3]) == 0) {
      p[0] = p[1] = p[2] = p[3] = 0;
      continue;
    }
    for (int c = 0; c < 4; ++c) p[c] = Mapped8(p[c]);
  }
  return mapped;
}

TestImage GeneratedImage(int width, int height, int colors, uint32_t seed) {
  Random random(seed);
  // Distinct 15-bit colours, each given as an 8-bit value off its level's
  // centre where the cell allows, so that the mapping has work to do.
  std::vector<std::vector<uint8_t>> palette;
  std::vector<bool> used(1 << 15, false);
  // colors must be from 1 to 32768: no more distinct 15-bit keys exist, and
  // palette[random.Below(colors)] needs at least one entry.
  while (static_cast<int>(palette.size()) < colors) {
    int level[3] = {random.Below(32), random.Below(32), random.Below(32)};
    int key = level[0] << 10 | level[1] << 5 | level[2];
    if (used[key]) continue;
    used[key] = true;
    std::vector<uint8_t> rgb(3);
    for (int c = 0; c < 3; ++c) {
      int value = Level8(level[c]) + random.Below(7) - 3;
      // The jitter of -3 to 3 is kept only while the value still maps to the same level. For level
      // 0 a jitter of -2 is negative, so the centre value 0 is used.
      if (value < 0 || value > 255 || Mapped8(static_cast<uint8_t>(value)) != Level8(level[c]))
        value = Level8(level[c]);
      rgb[c] = static_cast<uint8_t>(value);
    }
    palette.push_back(rgb);
  }
  // Alpha values worth covering: 0, the ends of the translucent range, the
  // ties between levels, and opaque.
  const uint8_t alphas[] = {1, 4, 5, 100, 128, 247, 250, 251, 252, 254};

  TestImage image = BlankImage(width, height);
  // BlankImage's zeros stay in rows 1, height - 2 and height - 1, leaving them transparent. With a
  // height of 2 or less, every row except row 1 is drawn.
  const int drawnRows = height > 2 ? height - 2 : height;  // two transparent rows at the bottom
  for (int y = 0; y < drawnRows; ++y) {
    if (y == 1) continue;  // a transparent row inside the image
    int x = 0;
    while (x < width) {
      // One run in four is 1 to 150 pixels long and the rest are 1 to 12; each run is clipped at
      // the row's end.
      int length = 1 + random.Below(random.Below(4) == 0 ? 150 : 12);
      if (length > width - x) length = width - x;
      const int kind = random.Below(10);
      const std::vector<uint8_t>& color = palette[random.Below(colors)];
      for (int i = 0; i < length; ++i, ++x) {
        uint8_t rgba[4] = {color[0], color[1], color[2], 255};
        if (kind < 2) {  // transparent, with colour bytes that must not survive
          rgba[3] = 0;
        } else if (kind < 4) {  // single pixels of any colour
          const std::vector<uint8_t>& other = palette[random.Below(colors)];
          for (int c = 0; c < 3; ++c) rgba[c] = other[c];
          // Kinds 2 and 3 give each pixel its own palette colour, and one pixel in five is
          // translucent.
          if (random.Below(5) == 0) rgba[3] = alphas[random.Below(10)];
        } else if (kind == 4) {  // translucent run
          // Alpha is drawn per pixel, not once per run. Kinds 5 to 9 stay opaque runs of one
          // colour.
          rgba[3] = alphas[random.Below(10)];
        }
        Put(image, x, y, rgba);
      }
    }
  }
  return image;
}

TestImage GradientImage(int width, int height) {
  TestImage image = BlankImage(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // A width or height of 1 divides by 1 instead of 0. Blue stays below 127, since x + y never
      // reaches width + height.
      const uint8_t rgba[4] = {static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1)),
                               static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1)),
                               static_cast<uint8_t>((x + y) * 127 / (width + height)), 255};
      Put(image, x, y, rgba);
    }
  return image;
}

double ColorMSE(const TestImage& a, const TestImage& b) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c, ++n) {
      // Only red, green and blue are compared, over the shorter image. One pixel off by 3 in red
      // gives 9 / 3 = 3, and empty images give 0.
      const double d = static_cast<uint8_t>(a.rgba[i + c]) - static_cast<uint8_t>(b.rgba[i + c]);
      sum += d * d;
    }
  return n == 0 ? 0 : sum / n;
}
