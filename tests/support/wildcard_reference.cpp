/*
 * Matches the whole text against a pattern in which '?' takes one character and '*' takes any run,
 * trying every remaining suffix of the text at each asterisk.
 */
#include "wildcard_reference.h"

bool ReferenceMatchWithWildcards(const std::string& text, const std::string& pattern) {
  const size_t n = text.size();
  const size_t m = pattern.size();
  // 1. An empty text or an empty pattern never matches.
  if (n == 0 || m == 0) return false;
  // 2.
  size_t t = 0;
  size_t p = 0;
  // 3.
  while (t < n && p < m) {
    const char c = pattern[p];
    if (c == '?') {
      ++t;
      ++p;
    } else if (c == '*') {
      ++p;
      if (p == m) return true;
      for (size_t s = t; s < n; ++s)
        if (ReferenceMatchWithWildcards(text.substr(s), pattern.substr(p))) return true;
      return false;
    } else {
      if (c != text[t]) return false;
      ++t;
      ++p;
    }
  }
  // 4.
  if (t == n && p == m) return true;
  // Once the text is used up, only a single trailing asterisk still matches: "ab" matches "ab*"
  // but not "ab**".
  if (t == n && p + 1 == m && pattern[p] == '*') return true;
  return false;
}
