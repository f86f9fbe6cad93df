// Overlapping records: which tables are refused and which pair is named.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive.h"

namespace {

// A table with the given (offset, length) per entry, entry 0 in front.
struct Table {
  std::vector<QRVTOC_Entry> entries;
  QRVTOC toc;
  // A zeroed entry 0 goes in front, so the given records are entries 1 to n.
  explicit Table(std::initializer_list<std::pair<int32_t, uint32_t>> records) {
    entries.push_back(QRVTOC_Entry{});
    for (const auto& r : records) {
      QRVTOC_Entry e{};
      e.offset = r.first;
      e.length = r.second;
      entries.push_back(e);
    }
  }
  // Points into this object's own entries (a copied Table has new ones).
  const QRVTOC& Toc() {
    // Rebuilt on each call, so the table points at the current vector's storage.
    toc.entryCount = static_cast<int16_t>(entries.size());
    toc.offsetBase = 1000;
    toc.entries = entries.data();
    return toc;
  }
};

// Each record spans its offset plus a 28-byte header plus its length. For example, 76 + 28 + 10 =
// 114, so a record at 113 shares one byte, while one at 114 does not.
TEST(OverlappingRecords, NamesThePairMetFirstInFileOrder) {
  struct Case {
    const char* what;
    Table table;
    bool overlap;
    int32_t first, second;
  };
  // Empty records still take a header; a pair is named by entry index, lower index first, and the
  // pair starting earliest in the file wins.
  std::vector<Case> cases = {
      {"empty table", Table({}), false, 0, 0},
      {"back to back", Table({{76, 10}, {114, 0}, {142, 5}}), false, 0, 0},
      {"gap and reversed order", Table({{300, 4}, {76, 10}}), false, 0, 0},
      {"one byte shared", Table({{76, 10}, {113, 3}}), true, 1, 2},
      {"same record twice", Table({{76, 10}, {76, 10}}), true, 1, 2},
      {"empty records share a header", Table({{76, 0}, {76, 0}}), true, 1, 2},
      {"later entry first in the file", Table({{200, 1}, {76, 200}}), true, 1, 2},
      {"inside a long record", Table({{76, 1000}, {1200, 1}, {300, 1}}), true, 1, 3},
      {"first pair by position", Table({{500, 8}, {510, 1}, {76, 4}, {80, 1}}), true, 3, 4},
      {"huge length does not wrap", Table({{76, 0xFFFFFFFFu}, {-2000000000, 1}}), false, 0, 0},
  };
  for (Case& c : cases) {
    // Both stay 0 in every case with no overlap.
    int32_t first = 0, second = 0;
    EXPECT_EQ(QRVFindOverlappingRecords(c.table.Toc(), first, second), c.overlap) << c.what;
    EXPECT_EQ(first, c.first) << c.what;
    EXPECT_EQ(second, c.second) << c.what;
  }
}

}  // namespace
