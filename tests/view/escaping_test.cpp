// The page's escaping: HTML text, strings in the embedded data block,
// base64, and what counts as text.
#include <gtest/gtest.h>

#include <string>

#include "files.h"
#include "view.h"

TEST(HTMLEscapeTest, MarkupCharactersAndControlBytes) {
  EXPECT_EQ(HTMLEscape("<s>a&b\"c'd</textarea>"),
            "&lt;s&gt;a&amp;b&quot;c&#39;d&lt;/textarea&gt;");
  // Tab, line feed and carriage return stay; other controls and DEL cannot
  // stand in a page and become U+FFFD; bytes from 0x80 on are left to UTF-8.
  EXPECT_EQ(HTMLEscape(Bytes({0x09, 0x0A, 0x0D, 0x00, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF})),
            "\t\n\r&#xFFFD;&#xFFFD; ~&#xFFFD;" + Bytes({0x80, 0xFF}));
  EXPECT_EQ(HTMLEscape(""), "");
}

TEST(ScriptStringTest, NothingCanEndTheScriptElementOrTheString) {
  EXPECT_EQ(ScriptString("</script><!--"), "\"\\u003C/script\\u003E\\u003C!--\"");
  EXPECT_EQ(ScriptString("a\"b\\c'd&e"), "\"a\\u0022b\\u005Cc\\u0027d\\u0026e\"");
  // The edges of printable ASCII; bytes above it as code points 0 to 255.
  EXPECT_EQ(ScriptString(Bytes({0x00, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF})),
            "\"\\u0000\\u001F ~\\u007F\\u0080\\u00FF\"");
  EXPECT_EQ(ScriptString(""), "\"\"");
}

TEST(Base64Test, EveryTailLengthAndEveryAlphabetPosition) {
  const struct {
    std::string in, out;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {Bytes({0x00, 0x10, 0x83, 0x10, 0x51, 0x87, 0x20, 0x92, 0x8B, 0x30, 0xD3, 0x8F,
                       0x41, 0x14, 0x93, 0x51, 0x55, 0x97, 0x61, 0x96, 0x9B, 0x71, 0xD7, 0x9F,
                       0x82, 0x18, 0xA3, 0x92, 0x59, 0xA7, 0xA2, 0x9A, 0xAB, 0xB2, 0xDB, 0xAF,
                       0xC3, 0x1C, 0xB3, 0xD3, 0x5D, 0xB7, 0xE3, 0x9E, 0xBB, 0xF3, 0xDF, 0xBF}),
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"}};
  for (const auto& c : cases) EXPECT_EQ(Base64(c.in), c.out) << c.out;
}

TEST(IsPrintableTextTest, ASCIIAndValidUTF8WithoutControls) {
  const struct {
    std::string bytes;
    bool text;
  } cases[] = {
      {"hello, archive\n", true},
      {"tab\there\r\nform\f", true},
      {"", false},
      {Bytes({'a', 0x00}), false},
      {Bytes({'a', 0x1B}), false},
      {Bytes({'a', 0x7F}), false},
      {"gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 \xF0\x9F\x98\x80", true},
      {Bytes({0xC3}), false},              // cut short
      {Bytes({0xC3, 0x41}), false},        // no continuation
      {Bytes({0x80}), false},              // a lone continuation
      {Bytes({0xC0, 0xAF}), false},        // overlong
      {Bytes({0xE0, 0x9F, 0xBF}), false},  // overlong three-byte form
      {Bytes({0xED, 0xA0, 0x80}), false},  // a surrogate
      {Bytes({0xF4, 0x90, 0x80, 0x80}), false},  // past U+10FFFF
      {Bytes({0xF4, 0x8F, 0xBF, 0xBF}), true},   // U+10FFFF itself
      {Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), false},
      {Bytes({0xC2, 0x80}), true},  // the smallest two-byte form
      {Bytes({0xEF, 0xBF, 0xBD}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPrintableText(c.bytes), c.text) << Hex(c.bytes);
}

TEST(HexViewTest, OffsetsBytesCharactersAndTheLimit) {
  std::string bytes;
  for (int i = 0; i < 40; ++i) bytes += static_cast<char>(0x1E + i * 3);
  EXPECT_EQ(HexView(bytes, 256),
            "00000000  1e 21 24 27 2a 2d 30 33  36 39 3c 3f 42 45 48 4b  |.!$'*-0369<?BEHK|\n"
            "00000010  4e 51 54 57 5a 5d 60 63  66 69 6c 6f 72 75 78 7b  |NQTWZ]`cfilorux{|\n"
            "00000020  7e 81 84 87 8a 8d 90 93                           |~.......|\n");
  EXPECT_EQ(HexView(bytes, 17),
            "00000000  1e 21 24 27 2a 2d 30 33  36 39 3c 3f 42 45 48 4b  |.!$'*-0369<?BEHK|\n"
            "00000010  4e                                                |N|\n");
  // The edges of printable ASCII.
  EXPECT_EQ(HexView(Bytes({0x1F, 0x20, 0x7E, 0x7F}), 256),
            "00000000  1f 20 7e 7f                                       |. ~.|\n");
  EXPECT_EQ(HexView("", 256), "");
}
