// Palette reduction: the colour bins are cut into boxes, each time the box
// with the largest squared error at the point along its widest channel that
// removes the most error; the boxes' means, rounded to representable
// colours, then seed a k-means refinement. Sums of up to 32767 x 32767
// pixels of 8-bit values overflow 64 bits when squared, so squares and
// products are formed in 128 bits.
#include "quantizer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "zgi.h"

namespace {

__extension__ typedef __int128 Int128;

constexpr int kChannels = 3;
constexpr int kRed = 0;
constexpr unsigned kChannelBits = 5;
constexpr unsigned kLevels = 32;
// Lloyd iterations stop when no bin changes its palette entry, or after so
// many: each one only lowers the error, and later ones gain little (the
// first phase, with exact means, would go on longest).
constexpr int kMaxMeanRefinements = 12;
constexpr int kMaxRoundedRefinements = 24;

// Squared length of a sum vector divided by its count: the part of a set's
// squared error that depends on how its points are grouped.
Int128 SquaredMeanWeight(const uint64_t sum[kChannels], uint64_t count) {
  Int128 total = 0;
  for (int c = 0; c < kChannels; ++c) total += static_cast<Int128>(sum[c]) * sum[c];
  return total / count;
}

struct Box {
  size_t begin = 0;  // range in the order array
  size_t end = 0;
  Int128 error = 0;  // squared error of the bins' means around the box's mean
};

// The 5-bit level whose 8-bit value lies nearest to sum / count (exactly,
// without division); of two equally near ones, the lower.
uint8_t NearestLevel(uint64_t sum, uint64_t count) {
  uint8_t bestLevel = 0;
  Int128 bestDistance = -1;
  for (unsigned level = 0; level < kLevels; ++level) {
    Int128 d = static_cast<Int128>(ZGI_5bit_to_8bit[level]) * count - static_cast<Int128>(sum);
    if (d < 0) d = -d;
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      bestLevel = static_cast<uint8_t>(level);
    }
  }
  return bestLevel;
}

// Colour values in the refinement are kept in 1/256 steps, so that a
// cluster's exact mean can stand in before colours are rounded to levels.
constexpr int64_t kFixedScale = 256;

struct Entry {
  uint8_t level[kChannels] = {0, 0, 0};  // 5-bit, once rounded
  int64_t value[kChannels] = {0, 0, 0};  // 8-bit value times kFixedScale
};

// The representable colour nearest the mean of `count` pixels with `sum`.
Entry EntryForSums(const uint64_t sum[kChannels], uint64_t count) {
  Entry e;
  for (int c = 0; c < kChannels; ++c) {
    e.level[c] = NearestLevel(sum[c], count);
    e.value[c] = ZGI_5bit_to_8bit[e.level[c]] * kFixedScale;
  }
  return e;
}

// The mean itself, to the nearest 1/256.
Entry MeanEntry(const uint64_t sum[kChannels], uint64_t count) {
  Entry e;
  for (int c = 0; c < kChannels; ++c)
    e.value[c] = static_cast<int64_t>((static_cast<Int128>(sum[c]) * kFixedScale + count / 2) / count);
  return e;
}

uint16_t ColorOf(const Entry& e) {
  return static_cast<uint16_t>(e.level[0] << (2 * kChannelBits) | e.level[1] << kChannelBits |
                               e.level[2]);
}

class Reducer {
 public:
  Reducer(const std::vector<ZGIColorBin>& bins, size_t maxColors)
      : bins_(bins), maxColors_(maxColors) {
    means_.resize(bins.size() * kChannels);
    for (size_t b = 0; b < bins.size(); ++b) {
      const Entry mean = MeanEntry(bins[b].sum, bins[b].count);
      for (int c = 0; c < kChannels; ++c) means_[b * kChannels + c] = mean.value[c];
    }
  }

  void Run(std::vector<uint16_t>& palette, std::vector<uint8_t>& binEntries) {
    Cut();
    for (const Box& box : boxes_) entries_.push_back(BoxEntry(box));
    // Each bin starts in the box it was cut into.
    clusterOf_.assign(bins_.size(), 0);
    for (size_t box = 0; box < boxes_.size(); ++box)
      for (size_t i = boxes_[box].begin; i < boxes_[box].end; ++i) clusterOf_[order_[i]] = box;
    Assign();
    // First with the clusters' exact means, then with representable colours.
    for (bool rounded : {false, true}) {
      const int refinements = rounded ? kMaxRoundedRefinements : kMaxMeanRefinements;
      for (int i = 0; i < refinements; ++i) {
        Update(rounded);
        if (!Assign()) break;
      }
    }
    Finish(palette, binEntries);
  }

 private:
  // ---- median cut
  void Cut() {
    order_.resize(bins_.size());
    for (size_t b = 0; b < bins_.size(); ++b) order_[b] = b;
    boxes_.push_back(MakeBox(0, bins_.size()));
    while (boxes_.size() < maxColors_) {
      size_t pick = boxes_.size();
      for (size_t i = 0; i < boxes_.size(); ++i) {
        if (boxes_[i].end - boxes_[i].begin < 2) continue;
        if (pick == boxes_.size() || boxes_[i].error > boxes_[pick].error) pick = i;
      }
      if (pick == boxes_.size()) break;  // every box holds a single colour
      const size_t cut = SplitPoint(boxes_[pick]);
      const Box upper = MakeBox(cut, boxes_[pick].end);
      boxes_[pick] = MakeBox(boxes_[pick].begin, cut);
      boxes_.push_back(upper);
    }
  }

  void Sums(size_t begin, size_t end, uint64_t& count, uint64_t sum[kChannels]) const {
    count = 0;
    for (int c = 0; c < kChannels; ++c) sum[c] = 0;
    for (size_t i = begin; i < end; ++i) {
      const ZGIColorBin& bin = bins_[order_[i]];
      count += bin.count;
      for (int c = 0; c < kChannels; ++c) sum[c] += bin.sum[c];
    }
  }

  Box MakeBox(size_t begin, size_t end) const {
    Box box;
    box.begin = begin;
    box.end = end;
    uint64_t count;
    uint64_t sum[kChannels];
    Sums(begin, end, count, sum);
    Int128 within = 0;
    for (size_t i = begin; i < end; ++i) {
      const ZGIColorBin& bin = bins_[order_[i]];
      within += SquaredMeanWeight(bin.sum, bin.count);
    }
    const Int128 whole = SquaredMeanWeight(sum, count);
    box.error = within > whole ? within - whole : 0;
    return box;
  }

  // Sorts the box along the channel whose bin means spread most, and returns
  // the cut that leaves the least squared error in the two halves.
  size_t SplitPoint(const Box& box) {
    uint64_t count;
    uint64_t sum[kChannels];
    Sums(box.begin, box.end, count, sum);
    int axis = 0;
    Int128 widest = -1;
    for (int c = 0; c < kChannels; ++c) {
      Int128 spread = 0;
      for (size_t i = box.begin; i < box.end; ++i) {
        const ZGIColorBin& bin = bins_[order_[i]];
        spread += static_cast<Int128>(bin.sum[c]) * bin.sum[c] / bin.count;
      }
      spread -= static_cast<Int128>(sum[c]) * sum[c] / count;
      if (spread > widest) {
        widest = spread;
        axis = c;
      }
    }
    const std::vector<ZGIColorBin>& bins = bins_;
    std::sort(order_.begin() + box.begin, order_.begin() + box.end, [&](size_t a, size_t b) {
      const Int128 left = static_cast<Int128>(bins[a].sum[axis]) * bins[b].count;
      const Int128 right = static_cast<Int128>(bins[b].sum[axis]) * bins[a].count;
      if (left != right) return left < right;
      return bins[a].key < bins[b].key;
    });

    // Removing a cut's error means keeping the most of |sum|^2 / count in
    // the two halves.
    uint64_t lowCount = 0;
    uint64_t lowSum[kChannels] = {0, 0, 0};
    size_t bestCut = box.begin + 1;
    Int128 bestKept = -1;
    for (size_t i = box.begin; i + 1 < box.end; ++i) {
      const ZGIColorBin& bin = bins_[order_[i]];
      lowCount += bin.count;
      uint64_t highSum[kChannels];
      for (int c = 0; c < kChannels; ++c) {
        lowSum[c] += bin.sum[c];
        highSum[c] = sum[c] - lowSum[c];
      }
      const Int128 kept =
          SquaredMeanWeight(lowSum, lowCount) + SquaredMeanWeight(highSum, count - lowCount);
      if (kept > bestKept) {
        bestKept = kept;
        bestCut = i + 1;
      }
    }
    return bestCut;
  }

  Entry BoxEntry(const Box& box) const {
    uint64_t count;
    uint64_t sum[kChannels];
    Sums(box.begin, box.end, count, sum);
    return MeanEntry(sum, count);
  }

  // ---- k-means refinement

  static int64_t EntryDistance(const Entry& a, const Entry& b) {
    int64_t d = 0;
    for (int c = 0; c < kChannels; ++c) {
      const int64_t diff = a.value[c] - b.value[c];
      d += diff * diff;
    }
    return d;
  }

  // Gives each bin its nearest entry (of equal ones the first), measured
  // from the bin's mean to 1/256; true when any bin changed. A bin whose
  // entry is nearer than half the distance from that entry to any other
  // keeps it without a search. Otherwise entries are searched outward from
  // the bin's red value, and a direction ends once red alone is farther than
  // the best so far.
  bool Assign() {
    std::vector<size_t> byRed(entries_.size());
    for (size_t i = 0; i < byRed.size(); ++i) byRed[i] = i;
    std::stable_sort(byRed.begin(), byRed.end(), [&](size_t a, size_t b) {
      return entries_[a].value[kRed] < entries_[b].value[kRed];
    });
    // Squared distance from each entry to its nearest other entry.
    std::vector<int64_t> clearance(entries_.size(), INT64_MAX);
    for (size_t a = 0; a < entries_.size(); ++a)
      for (size_t e = a + 1; e < entries_.size(); ++e) {
        const int64_t d = EntryDistance(entries_[a], entries_[e]);
        if (d < clearance[a]) clearance[a] = d;
        if (d < clearance[e]) clearance[e] = d;
      }
    bool changed = false;
    for (size_t b = 0; b < bins_.size(); ++b) {
      const int64_t* mean = &means_[b * kChannels];
      {
        const Entry& present = entries_[clusterOf_[b]];
        int64_t d = 0;
        for (int c = 0; c < kChannels; ++c) {
          const int64_t diff = present.value[c] - mean[c];
          d += diff * diff;
        }
        // |mean - other| >= |present - other| - |mean - present| > |mean - present|.
        if (4 * d < clearance[clusterOf_[b]]) continue;
      }
      size_t start = 0;
      size_t hi = byRed.size();
      while (start < hi) {  // the first entry whose red is not below the mean's
        const size_t mid = (start + hi) / 2;
        if (entries_[byRed[mid]].value[kRed] < mean[kRed]) start = mid + 1; else hi = mid;
      }
      auto distance = [&](size_t entry) {
        int64_t d = 0;
        for (int c = 0; c < kChannels; ++c) {
          const int64_t diff = entries_[entry].value[c] - mean[c];
          d += diff * diff;
        }
        return d;
      };
      // The bin's present entry bounds the search from the start.
      size_t best = clusterOf_[b];
      int64_t bestDistance = distance(best);
      auto consider = [&](size_t i) {
        const size_t entry = byRed[i];
        const int64_t d = distance(entry);
        if (d < bestDistance || (d == bestDistance && entry < best)) {
          best = entry;
          bestDistance = d;
        }
      };
      for (size_t i = start; i < byRed.size(); ++i) {
        const int64_t gap = entries_[byRed[i]].value[kRed] - mean[kRed];
        if (gap * gap > bestDistance) break;
        consider(i);
      }
      for (size_t i = start; i-- > 0;) {
        const int64_t gap = mean[kRed] - entries_[byRed[i]].value[kRed];
        if (gap * gap > bestDistance) break;
        consider(i);
      }
      if (clusterOf_[b] != best) {
        clusterOf_[b] = best;
        changed = true;
      }
    }
    return changed;
  }

  // Moves each used entry to the representable colour nearest its bins' mean.
  void Update(bool rounded) {
    std::vector<uint64_t> counts(entries_.size(), 0);
    std::vector<uint64_t> sums(entries_.size() * kChannels, 0);
    for (size_t b = 0; b < bins_.size(); ++b) {
      const size_t e = clusterOf_[b];
      counts[e] += bins_[b].count;
      for (int c = 0; c < kChannels; ++c) sums[e * kChannels + c] += bins_[b].sum[c];
    }
    for (size_t e = 0; e < entries_.size(); ++e) {
      if (counts[e] > 0) {
        entries_[e] = rounded ? EntryForSums(&sums[e * kChannels], counts[e])
                              : MeanEntry(&sums[e * kChannels], counts[e]);
      } else if (rounded) {
        // An entry no bin chose keeps its place, rounded like the others.
        uint64_t place[kChannels];
        for (int c = 0; c < kChannels; ++c) place[c] = static_cast<uint64_t>(entries_[e].value[c]);
        entries_[e] = EntryForSums(place, kFixedScale);
      }
    }
  }

  // The used entries' colours, sorted and without duplicates, and each
  // bin's index among them.
  void Finish(std::vector<uint16_t>& palette, std::vector<uint8_t>& binEntries) const {
    palette.clear();
    for (size_t b = 0; b < bins_.size(); ++b) palette.push_back(ColorOf(entries_[clusterOf_[b]]));
    std::sort(palette.begin(), palette.end());
    palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
    binEntries.resize(bins_.size());
    for (size_t b = 0; b < bins_.size(); ++b) {
      const uint16_t color = ColorOf(entries_[clusterOf_[b]]);
      binEntries[b] = static_cast<uint8_t>(
          std::lower_bound(palette.begin(), palette.end(), color) - palette.begin());
    }
  }

  const std::vector<ZGIColorBin>& bins_;
  const size_t maxColors_;
  std::vector<size_t> order_;
  std::vector<Box> boxes_;
  std::vector<Entry> entries_;
  std::vector<size_t> clusterOf_;
  std::vector<int64_t> means_;  // each bin's mean, in 1/256 steps
};

}  // namespace

void ZGIReducePalette(const std::vector<ZGIColorBin>& bins, size_t maxColors,
                      std::vector<uint16_t>& palette, std::vector<uint8_t>& binEntries) {
  palette.clear();
  binEntries.clear();
  if (bins.empty() || maxColors == 0) return;
  Reducer(bins, maxColors).Run(palette, binEntries);
}

ZGINearestColor::ZGINearestColor(const std::vector<uint16_t>& palette) {
  for (size_t i = 0; i < palette.size(); ++i) {
    Candidate c;
    for (int channel = 0; channel < kChannels; ++channel)
      c.rgb[channel] = ZGI_5bit_to_8bit[(palette[i] >> (kChannelBits * (2 - channel))) & (kLevels - 1)];
    c.index = static_cast<uint8_t>(i);
    byIndex_.push_back(c);
  }
  byRed_ = byIndex_;
  std::stable_sort(byRed_.begin(), byRed_.end(),
                   [](const Candidate& a, const Candidate& b) { return a.rgb[kRed] < b.rgb[kRed]; });
}

uint8_t ZGINearestColor::Find(const uint8_t rgb[3], uint8_t hint) const {
  auto distance = [&](const int entry[kChannels]) {
    int d = 0;
    for (int channel = 0; channel < kChannels; ++channel) {
      const int diff = entry[channel] - rgb[channel];
      d += diff * diff;
    }
    return d;
  };
  uint8_t best = hint;
  int bestDistance = distance(byIndex_[hint].rgb);
  const int red = rgb[kRed];
  size_t start = 0;
  size_t hi = byRed_.size();
  while (start < hi) {  // the first entry whose red is not below the pixel's
    const size_t mid = (start + hi) / 2;
    if (byRed_[mid].rgb[kRed] < red) start = mid + 1; else hi = mid;
  }
  auto consider = [&](const Candidate& c) {
    const int d = distance(c.rgb);
    if (d < bestDistance || (d == bestDistance && c.index < best)) {
      bestDistance = d;
      best = c.index;
    }
  };
  for (size_t i = start; i < byRed_.size(); ++i) {
    const int gap = byRed_[i].rgb[kRed] - red;
    if (gap * gap > bestDistance) break;
    consider(byRed_[i]);
  }
  for (size_t i = start; i-- > 0;) {
    const int gap = red - byRed_[i].rgb[kRed];
    if (gap * gap > bestDistance) break;
    consider(byRed_[i]);
  }
  return best;
}
