// Palette reduction for the encoder: variance-based median cut over the
// image's colours, refined by k-means, and the search for the palette entry
// nearest a pixel. All arithmetic is integer, so every host chooses the same
// palette and the same entries.
#ifndef QRV_ZGI_QUANTIZER_H
#define QRV_ZGI_QUANTIZER_H

#include <cstddef>
#include <cstdint>
#include <vector>

// The pixels of one small cell of colour space: the cell's number (any
// distinct key; it orders cells of equal means), how many pixels, and the
// sums of their 8-bit red, green and blue values.
struct ZGIColorBin {
  uint32_t key = 0;
  uint64_t count = 0;
  uint64_t sum[3] = {0, 0, 0};
};

// Chooses at most `maxColors` (1 to 256) 15-bit palette colours (red << 10 |
// green << 5 | blue) for `bins` (each with a count above 0) so that the
// squared error against the pixels' 8-bit values is small. The palette comes
// out sorted by colour, without duplicates; it is empty only without bins.
// `binEntries[b]` is the entry nearest the mean of bins[b]. An entry may
// end up nearest no pixel.
void ZGIReducePalette(const std::vector<ZGIColorBin>& bins, size_t maxColors,
                      std::vector<uint16_t>& palette, std::vector<uint8_t>& binEntries);

// The entry of a palette (at most 256 15-bit colours, not empty) whose
// decoded colour lies nearest an 8-bit colour; of equally near ones, the
// first. `hint`, an entry likely to be near (such as the one nearest the
// pixel's histogram cell), bounds the search, which goes outward from the
// pixel's red value.
class ZGINearestColor {
 public:
  explicit ZGINearestColor(const std::vector<uint16_t>& palette);
  uint8_t Find(const uint8_t rgb[3], uint8_t hint) const;

 private:
  struct Candidate {
    int rgb[3];
    uint8_t index;
  };
  std::vector<Candidate> byIndex_;
  std::vector<Candidate> byRed_;
};

#endif
