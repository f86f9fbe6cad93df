// Escaping for terminals: which bytes change, and how.
#include "terminal_text.h"

#include <gtest/gtest.h>

#include <string>

// Each case checks both calls. C0 controls, DEL and the pair C2 9B (the UTF-8 form of the C1
// control CSI) become three-digit octal escapes. Tabs, other UTF-8, backslashes and a trailing
// lone C2 stay as they are.
TEST(TerminalText, ControlBytesBecomeOctalEscapesAndOthersStay) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text, tabs\tand UTF-8 \xC3\xA9", "plain text, tabs\tand UTF-8 \xC3\xA9"},
      {"\x1b" "c", "\\033c"},
      {"a\x1b[8mb", "a\\033[8mb"},
      {std::string("\0\r\n\x1f\x7f", 5), "\\000\\015\\012\\037\\177"},
      {"csi \xC2\x9B" "2J", "csi \\302\\2332J"},
      {"\xC2\x9B" "2J", "\\302\\2332J"},
      {"ends in \xC2\x9B", "ends in \\302\\233"},
      {"\xC2\xA0 and \xC2\x7F", "\xC2\xA0 and \xC2\\177"},
      {"end \xC2", "end \xC2"},
      {"back\\slash", "back\\slash"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QRVEscapeForTerminal(c.text), c.shown) << c.text;
    // The predicate is true exactly when escaping would change the text.
    EXPECT_EQ(QRVNeedsTerminalEscape(c.text), c.shown != c.text) << c.text;
  }
}
