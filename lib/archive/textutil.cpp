// Byte-string utilities in the POSIX locale: only the ASCII letters have a
// case, only the six ASCII white-space characters are white space. Every
// loop is bounded by the string's length, so zero bytes are ordinary bytes.
#include "textutil.h"

#include <vector>

namespace {

constexpr char kAnyOne = '?';
constexpr char kAnyRun = '*';
constexpr int kCaseDistance = 'a' - 'A';

bool IsWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

char makelowercase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + kCaseDistance) : c;
}

char makeuppercase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - kCaseDistance) : c;
}

std::string strtolower(const std::string& text) {
  std::string result(text);
  for (char& c : result) c = makelowercase(c);
  return result;
}

std::string strtoupper(const std::string& text) {
  std::string result(text);
  for (char& c : result) c = makeuppercase(c);
  return result;
}

// The matcher's defining rules are recursive: an asterisk followed by more
// pattern tries every start s = t .. n-1 of the rest of the text (never the
// empty rest) against the rest of the pattern; when the text runs out, only
// the end of the pattern or a single last asterisk still matches. Run as
// written that is exponential in the number of asterisks. The same results
// come from a table over positions: C(t, p) is the outcome of the matching
// loop at text position t and pattern position p, and
// G(t, p) = C(t, p) || C(t + 1, p) || ... || C(n - 1, p) is what an asterisk
// just before pattern position p answers at text position t. Each column p
// needs only column p + 1, so the columns are filled from the end of the
// pattern backwards: O(n * m) time, O(n) memory, no recursion.
bool MatchWithWildcards(const std::string& text, const std::string& pattern) {
  const size_t n = text.size();
  const size_t m = pattern.size();
  if (n == 0 || m == 0) return false;

  // Column m: the loop ends with both used up exactly when t == n.
  std::vector<char> loopRight(n + 1, 0);
  std::vector<char> anyRight(n + 1, 0);
  loopRight[n] = 1;
  std::vector<char> loopHere(n + 1, 0);
  std::vector<char> anyHere(n + 1, 0);

  for (size_t p = m; p-- > 0;) {
    const char want = pattern[p];
    // Text used up with pattern left: only one last asterisk matches.
    loopHere[n] = (p + 1 == m && want == kAnyRun) ? 1 : 0;
    anyHere[n] = 0;
    for (size_t t = n; t-- > 0;) {
      char result;
      if (want == kAnyRun)
        result = (p + 1 == m) ? 1 : anyRight[t];
      else if (want == kAnyOne || want == text[t])
        result = loopRight[t + 1];
      else
        result = 0;
      loopHere[t] = result;
      anyHere[t] = static_cast<char>(result | anyHere[t + 1]);
    }
    loopRight.swap(loopHere);
    anyRight.swap(anyHere);
  }
  return loopRight[0] != 0;
}

bool AnyNonWhitespace(const std::string& text) {
  for (char c : text)
    if (!IsWhitespace(c)) return true;
  return false;
}
