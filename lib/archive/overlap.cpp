// Finding table entries whose records share bytes. A record spans its
// 28-byte header and the entry's length from offsetBase + offset on; a
// table whose records overlap can make a small archive extract to many
// times its size, so the tools refuse it unless asked to allow it.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "archive.h"
#include "output.h"

namespace {

struct Span {
  int64_t begin;
  int64_t end;
  int32_t index;
};

}  // namespace

bool QRVFindOverlappingRecords(const QRVTOC& toc, int32_t& first, int32_t& second) {
  std::vector<Span> spans;
  spans.reserve(toc.entryCount > 1 ? static_cast<size_t>(toc.entryCount - 1) : 0);
  for (int32_t i = 1; i < toc.entryCount; ++i) {
    const int64_t begin = int64_t{toc.offsetBase} + toc.entries[i].offset;
    spans.push_back({begin, begin + QRV_RECORD_HEADER_SIZE + toc.entries[i].length, i});
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.index < b.index;
  });
  // Sweeping in file order, a record overlaps an earlier one exactly when it
  // begins before the furthest end seen so far.
  const Span* furthest = nullptr;
  for (const Span& span : spans) {
    if (furthest != nullptr && span.begin < furthest->end) {
      first = std::min(furthest->index, span.index);
      second = std::max(furthest->index, span.index);
      return true;
    }
    if (furthest == nullptr || span.end > furthest->end) furthest = &span;
  }
  return false;
}

bool QRVWarnOfOverlap(const QRVTOC& toc, const std::string& name) {
  int32_t first = 0;
  int32_t second = 0;
  if (!QRVFindOverlappingRecords(toc, first, second)) return false;
  QRVErrLine(QRVFormat("Warning: records %d and %d of %s overlap.", static_cast<int>(first),
                       static_cast<int>(second), name.c_str()));
  return true;
}
