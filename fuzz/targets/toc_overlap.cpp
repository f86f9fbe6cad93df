// The overlap check on arbitrary tables: its answer must agree with a plain
// comparison of every pair of records, and the pair it names must overlap.
#include <algorithm>
#include <cstdint>

#include "archive.h"
#include "fuzz_support.h"

namespace {

// The bytes record `index` spans, from the start of the file.
void Extent(const QRVTOC& toc, int32_t index, int64_t& begin, int64_t& end) {
  begin = int64_t{toc.offsetBase} + toc.entries[index].offset;
  end = begin + QRV_RECORD_HEADER_SIZE + toc.entries[index].length;
}

bool Overlap(const QRVTOC& toc, int32_t a, int32_t b) {
  int64_t beginA, endA, beginB, endB;
  Extent(toc, a, beginA, endA);
  Extent(toc, b, beginB, endB);
  return beginA < endB && beginB < endA;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  MemoryFile archive(data, size);
  QRVTOC toc;
  if (!QRVReadTableOfContents(archive.get(), toc)) return 0;
  // The pairwise reference is quadratic: keep it to tables a run can afford.
  constexpr int32_t kLargestCompared = 2000;
  int32_t first = 0;
  int32_t second = 0;
  const bool found = QRVFindOverlappingRecords(toc, first, second);
  if (found) {
    FUZZ_CHECK(1 <= first && first < second && second < toc.entryCount);
    FUZZ_CHECK(Overlap(toc, first, second));
  }
  if (toc.entryCount <= kLargestCompared) {
    bool any = false;
    for (int32_t a = 1; a < toc.entryCount && !any; ++a)
      for (int32_t b = a + 1; b < toc.entryCount && !any; ++b) any = Overlap(toc, a, b);
    FUZZ_CHECK(any == found);
  }
  QRVReleaseTOC(toc);
  return 0;
}
