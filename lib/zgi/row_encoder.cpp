// Choosing the draw instructions of one row: a dynamic programme over the
// row's suffixes that finds the shortest instruction bytes, in linear time.
#include <cstdint>
#include <vector>

#include "zgi.h"

namespace {

// Instruction limits: blanks and lists draw 1-64 pixels, runs 2-65.
constexpr size_t kMaxBlanks = 64;
constexpr size_t kMaxList = 64;
constexpr size_t kMinRun = 2;
constexpr size_t kMaxRun = 65;
// Bytes an instruction takes: the code, plus one index for runs and alpha
// pixels, plus one index per pixel for lists.
constexpr uint32_t kBlanksBytes = 1;
constexpr uint32_t kRunBytes = 2;
constexpr uint32_t kAlphaBytes = 2;
constexpr uint32_t kListCodeBytes = 1;

// The cost of drawing a suffix of the row: bytes first, then instructions.
struct Cost {
  uint32_t bytes = 0;
  uint32_t instructions = 0;
};
inline bool operator<(const Cost& a, const Cost& b) {
  return a.bytes != b.bytes ? a.bytes < b.bytes : a.instructions < b.instructions;
}
inline bool operator<=(const Cost& a, const Cost& b) { return !(b < a); }
inline Cost Plus(const Cost& rest, uint32_t bytes) { return {rest.bytes + bytes, rest.instructions + 1}; }

enum class Op : uint8_t { kBlanks, kRun, kList, kAlpha };
struct Choice {
  Op op = Op::kBlanks;
  uint8_t length = 0;
};

// The cheapest list ending among the positions m = i+1 .. i+64 of the current
// stretch of opaque pixels, keyed by (best[m].bytes + m, best[m].instructions):
// a list from i to m costs 1 + (m - i) bytes plus best[m]. A monotone queue
// of at most 64 positions; of equal keys the older one (the larger m, the
// longer list) stays in front.
class ListWindow {
 public:
  void Clear() { head_ = tail_ = 0; }
  bool Empty() const { return head_ == tail_; }
  size_t Front() const { return slots_[head_ % kSlots]; }
  void Push(size_t m, const std::vector<Cost>& best) {
    const Cost key = Key(m, best);
    while (!Empty() && key < Key(slots_[(tail_ - 1) % kSlots], best)) --tail_;
    slots_[tail_++ % kSlots] = m;
  }
  void DropBeyond(size_t last) {
    while (!Empty() && Front() > last) ++head_;
  }

 private:
  static Cost Key(size_t m, const std::vector<Cost>& best) {
    return {best[m].bytes + static_cast<uint32_t>(m), best[m].instructions};
  }
  static constexpr size_t kSlots = kMaxList + 1;
  size_t slots_[kSlots] = {};
  size_t head_ = 0;
  size_t tail_ = 0;
};

inline size_t Min(size_t a, size_t b) { return a < b ? a : b; }

}  // namespace

void ZGIEncodeRow(const ZGIRowPixel* pixels, size_t count, std::string& out) {
  // Transparent pixels at the end of the row cost nothing: the decoder pads
  // every row to its width.
  size_t end = count;
  while (end > 0 && pixels[end - 1].kind == ZGIPixelKind::kBlank) --end;
  if (end == 0) return;

  // best[i]: the cheapest drawing of pixels i .. end-1. It never grows as i
  // moves right (dropping the first pixel of the first instruction never
  // costs more), so the longest run and the longest blank stretch from i are
  // always among the best choices of their kind.
  std::vector<Cost> best(end + 1);
  std::vector<Choice> choice(end);
  ListWindow lists;
  size_t blanks = 0;  // blank pixels from i on
  size_t same = 0;    // opaque pixels of i's index from i on
  for (size_t i = end; i-- > 0;) {
    const ZGIRowPixel& p = pixels[i];
    const ZGIRowPixel* next = i + 1 < end ? &pixels[i + 1] : nullptr;
    if (p.kind == ZGIPixelKind::kBlank) {
      blanks = next != nullptr && next->kind == ZGIPixelKind::kBlank ? blanks + 1 : 1;
      same = 0;
      lists.Clear();
      const size_t k = Min(blanks, kMaxBlanks);
      best[i] = Plus(best[i + k], kBlanksBytes);
      choice[i] = {Op::kBlanks, static_cast<uint8_t>(k)};
      continue;
    }
    blanks = 0;
    if (p.kind == ZGIPixelKind::kAlpha) {
      same = 0;
      lists.Clear();
      best[i] = Plus(best[i + 1], kAlphaBytes);
      choice[i] = {Op::kAlpha, 1};
      continue;
    }

    const bool continues = next != nullptr && next->kind == ZGIPixelKind::kOpaque;
    if (!continues) lists.Clear();
    same = continues && next->index == p.index ? same + 1 : 1;
    lists.Push(i + 1, best);
    lists.DropBeyond(i + kMaxList);
    const size_t m = lists.Front();
    Cost list = Plus(best[m], kListCodeBytes + static_cast<uint32_t>(m - i));
    best[i] = list;
    choice[i] = {Op::kList, static_cast<uint8_t>(m - i)};
    if (same >= kMinRun) {
      const size_t k = Min(same, kMaxRun);
      const Cost run = Plus(best[i + k], kRunBytes);
      if (run <= list) {
        best[i] = run;
        choice[i] = {Op::kRun, static_cast<uint8_t>(k)};
      }
    }
  }

  out.reserve(out.size() + best[0].bytes);
  for (size_t i = 0; i < end;) {
    const Choice c = choice[i];
    switch (c.op) {
      case Op::kBlanks:
        out.push_back(static_cast<char>(ZGI_DRAW_BLANKS | (c.length - 1)));
        break;
      case Op::kRun:
        out.push_back(static_cast<char>(ZGI_DRAW_RUN | (c.length - kMinRun)));
        out.push_back(static_cast<char>(pixels[i].index));
        break;
      case Op::kList:
        out.push_back(static_cast<char>(ZGI_DRAW_LIST | (c.length - 1)));
        for (size_t j = i; j < i + c.length; ++j) out.push_back(static_cast<char>(pixels[j].index));
        break;
      case Op::kAlpha:
        out.push_back(static_cast<char>(ZGI_DRAW_ALPHA | (pixels[i].alpha5 & ZGI_ALPHA_MASK)));
        out.push_back(static_cast<char>(pixels[i].index));
        break;
    }
    i += c.length;
  }
}
