// Case mapping, white space and the wildcard matcher.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "files.h"
#include "textutil.h"
#include "wildcard_reference.h"

// All 256 byte values are run through, so the bytes 128 to 255 (negative when char is signed) are
// checked too, along with the neighbours of the letter ranges. Only the 26 letters of each case
// may change.
TEST(TextUtilTest, CaseMapsOnlyAsciiLetters) {
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    const bool upper = value >= 'A' && value <= 'Z';
    const bool lower = value >= 'a' && value <= 'z';
    // Upper and lower case ASCII letters are 32 apart. For example, 'A' (65) must become 'a' (97),
    // and '@' (64) must stay as it is.
    EXPECT_EQ(makelowercase(c), upper ? static_cast<char>(value + 32) : c) << value;
    EXPECT_EQ(makeuppercase(c), lower ? static_cast<char>(value - 32) : c) << value;
  }
}

TEST(TextUtilTest, StringCaseKeepsLengthZeroBytesAndHighBytes) {
  struct Case {
    std::string text, upper, lower;
  };
  // The cases pin down three things: the length is kept across an embedded zero byte, the bytes
  // 0xE9 and 0xC9 pass through unchanged, and '@', '[', '`', '{' and '~' next to the letter ranges
  // are not mapped.
  const std::vector<Case> cases = {
      {"data-7.aif", "DATA-7.AIF", "data-7.aif"},
      {"", "", ""},
      {std::string("ab\0cd", 5), std::string("AB\0CD", 5), std::string("ab\0cd", 5)},
      {Bytes({0xE9, 'z', 0xC9, 'Q'}), Bytes({0xE9, 'Z', 0xC9, 'Q'}), Bytes({0xE9, 'z', 0xC9, 'q'})},
      {"[Mixed_Case@`{~]", "[MIXED_CASE@`{~]", "[mixed_case@`{~]"},
  };
  for (const Case& c : cases) {
    // Results are compared as hex so that zero bytes and high bytes show up in a failure message.
    EXPECT_EQ(Hex(strtoupper(c.text)), Hex(c.upper)) << c.text;
    EXPECT_EQ(Hex(strtolower(c.text)), Hex(c.lower)) << c.text;
  }
}

TEST(TextUtilTest, AnyNonWhitespace) {
  struct Case {
    std::string text;
    bool expected;
  };
  // Only the six ASCII space characters count as white space. NUL, 0xA0 and 0x85 each make the
  // text count as having content.
  const std::vector<Case> cases = {
      {"", false},
      {" \t\n\v\f\r", false},
      {std::string(1, '\0'), true},
      {Bytes({0xA0}), true},
      {Bytes({0x85}), true},
      {"   x", true},
      {std::string(" \t\0", 3), true},
  };
  for (const Case& c : cases) EXPECT_EQ(AnyNonWhitespace(c.text), c.expected) << Hex(c.text);
}

TEST(TextUtilTest, WildcardCases) {
  struct Case {
    std::string text, pattern;
    bool expected;
  };
  // Matching is byte-wise and case-sensitive, and the pattern must cover the whole text: "ab" and
  // "bc" both fail on "abc". An empty text or an empty pattern never matches, and '[' is an
  // ordinary byte.
  const std::vector<Case> cases = {
      {"abc", "a?c", true},
      {"abc", "ab", false},
      {"abc", "bc", false},
      {"abc", "ABC", false},
      {"abc", "*", true},
      {"abc", "??", false},
      {"abc", "????", false},
      {"a?c", "a?c", true},
      {"axc", "a?c", true},
      {"abc", "a*c", true},
      {"abc", "c*", false},
      {"abc", "*b*", true},
      {"", "*", false},
      {"abc", "", false},
      {"", "", false},
      {"a", "a*", true},
      {"a", "a**", false},
      // An asterisk followed by more pattern needs a character after its run.
      {"ab", "ab*c", false},
      {"ab", "a*b", true},
      {"ab", "a*?", true},
      {"a", "*a", true},
      {"a", "**", true},
      {"a", "***", true},
      {"ab", "ab**", false},
      {"ab[c]", "ab[c]", true},
      {"ab", "ab[", false},
      {std::string("a\0b", 3), std::string("a\0b", 3), true},
      {std::string("a\0b", 3), "a?b", true},
      {std::string("a\0b", 3), "a", false},
      {Bytes({0xE9, 'x'}), Bytes({0xE9, '*'}), true},
  };
  // Both the matcher and the reference are held to the same table. That way the exhaustive and
  // random comparisons below are tied to these fixed answers.
  for (const Case& c : cases) {
    EXPECT_EQ(MatchWithWildcards(c.text, c.pattern), c.expected)
        << Hex(c.text) << " / " << Hex(c.pattern);
    EXPECT_EQ(ReferenceMatchWithWildcards(c.text, c.pattern), c.expected)
        << Hex(c.text) << " / " << Hex(c.pattern);
  }
}

namespace {

// Every string of length 0 to maxLength over `alphabet`.
std::vector<std::string> AllStrings(const std::string& alphabet, size_t maxLength) {
  // Strings are built level by level. The range [begin, end) holds the strings of the previous
  // length, and each one is extended by every alphabet letter. With 4 letters and a maxLength of 4
  // this gives 1+4+16+64+256 = 341 strings.
  std::vector<std::string> result = {""};
  size_t begin = 0;
  for (size_t length = 1; length <= maxLength; ++length) {
    // end is taken before the loop appends, so the strings added in this round are not extended
    // again within it.
    const size_t end = result.size();
    for (size_t i = begin; i < end; ++i)
      for (char c : alphabet) result.push_back(result[i] + c);
    begin = end;
  }
  return result;
}

}  // namespace

// Exhaustively over short strings: texts may hold the wildcard characters
// too, where they are ordinary bytes.
TEST(TextUtilTest, WildcardMatchesTheRecursiveRulesOnAllShortInputs) {
  // 341 texts times 5461 patterns (lengths 0 to 6 over 4 letters) gives about 1.86 million pairs.
  const std::vector<std::string> texts = AllStrings("ab*?", 4);
  const std::vector<std::string> patterns = AllStrings("ab*?", 6);
  long matches = 0;
  for (const std::string& text : texts) {
    for (const std::string& pattern : patterns) {
      const bool expected = ReferenceMatchWithWildcards(text, pattern);
      // ASSERT stops at the first disagreement instead of printing up to millions of failures.
      ASSERT_EQ(MatchWithWildcards(text, pattern), expected) << '"' << text << "\" / \"" << pattern << '"';
      matches += expected;
    }
  }
  EXPECT_GT(matches, 1000);  // the comparison is not all "false"
}

// Longer random inputs, with runs of one letter so that asterisks have many
// places to stop.
TEST(TextUtilTest, WildcardMatchesTheRecursiveRulesOnRandomInputs) {
  // A fixed seed makes every run draw the same inputs, so a failure can be reproduced.
  uint32_t state = 12345;
  auto next = [&state](uint32_t bound) {
    state = state * 1103515245u + 12345u;
    // The high bits of the linear congruential state are used because its low bits repeat with
    // short periods. The result lies in 0 to bound-1.
    return (state >> 16) % bound;
  };
  // 'a' appears twice, so it is drawn twice as often as 'b'. The index range of next(3) leaves out
  // the array's terminating zero.
  const char textAlphabet[] = "aab";
  const char patternAlphabet[] = "aab?**";
  long matches = 0;
  for (int round = 0; round < 100000; ++round) {
    std::string text, pattern;
    // Texts are 0 to 12 bytes long and patterns 0 to 10. A third of the pattern bytes are
    // asterisks.
    for (uint32_t i = 0, n = next(13); i < n; ++i) text += textAlphabet[next(3)];
    for (uint32_t i = 0, n = next(11); i < n; ++i) pattern += patternAlphabet[next(6)];
    const bool expected = ReferenceMatchWithWildcards(text, pattern);
    ASSERT_EQ(MatchWithWildcards(text, pattern), expected) << '"' << text << "\" / \"" << pattern << '"';
    matches += expected;
  }
  EXPECT_GT(matches, 1000);
}

// Patterns that would make the recursive rules run practically forever.
TEST(TextUtilTest, WildcardManyAsterisksFinish) {
  std::string stars;
  // The pattern "*a" repeated 30 times is 60 bytes and needs at least 30 'a's.
  for (int i = 0; i < 30; ++i) stars += "*a";
  const std::string text(200, 'a');
  // With no 'b' in the text, every way of placing the 30 asterisks has to be ruled out.
  EXPECT_FALSE(MatchWithWildcards(text, stars + "*b"));
  EXPECT_TRUE(MatchWithWildcards(text, stars + "*"));
  EXPECT_TRUE(MatchWithWildcards(text, stars));
  // 29 'a's are one short of the 30 literal 'a's, while 30 'a's are exactly enough.
  EXPECT_FALSE(MatchWithWildcards(std::string(29, 'a'), stars));
  EXPECT_TRUE(MatchWithWildcards(std::string(30, 'a'), stars));
  // 300 asterisks over 100000 bytes must also finish, and fail for lack of a 'b'.
  EXPECT_FALSE(MatchWithWildcards(std::string(100000, 'a'), std::string(300, '*') + "b"));
}
