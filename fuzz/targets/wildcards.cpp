// The wildcard matcher against the direct recursive transcription of its
// rules, on short texts and patterns: any disagreement stops the run. The
// first byte splits the rest into text and pattern.
#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "textutil.h"
#include "wildcard_reference.h"

namespace {

// The reference is exponential in the number of asterisks; short inputs
// with a few asterisks keep every run fast.
constexpr size_t kMaxInput = 33;
constexpr long kMaxAsterisks = 5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  if (size == 0 || size > kMaxInput) return 0;
  const char* bytes = reinterpret_cast<const char*>(data) + 1;
  const size_t rest = size - 1;
  const size_t textLength = rest == 0 ? 0 : data[0] % (rest + 1);
  const std::string text(bytes, textLength);
  const std::string pattern(bytes + textLength, rest - textLength);
  if (std::count(pattern.begin(), pattern.end(), '*') > kMaxAsterisks) return 0;
  FUZZ_CHECK(MatchWithWildcards(text, pattern) == ReferenceMatchWithWildcards(text, pattern));
  return 0;
}
