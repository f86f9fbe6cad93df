// The table-of-contents listing and the hex dump, column by column.
#include <gtest/gtest.h>

#include <cstring>

#include "archive.h"
#include "capture.h"

namespace {

// Builds table entries, lists them through a table that points into a vector, and checks the
// captured standard output character by character. The listing prints a count line, a header, a
// blank line and one row per entry, with each column padded to twelve characters. An optional
// twenty-character file name column comes first, and a longer name overflows it with no gap. IDs
// print as a dollar sign and eight upper-case hex digits, and the hex dump helpers end every call
// with a newline.
QRVTOC_Entry Entry(int32_t next, int32_t offset, const char* type, int32_t id, uint32_t length) {
  QRVTOC_Entry e{};
  e.nextIndex = next;
  e.offset = offset;
  // strncpy zero-fills the rest of the four bytes for shorter types and leaves no terminator for a
  // four-byte one.
  std::strncpy(e.type, type, 4);
  e.id = id;
  e.length = length;
  return e;
}

std::string List(std::vector<QRVTOC_Entry> entries, const char* fileName) {
  QRVTOC toc;
  toc.entryCount = static_cast<int16_t>(entries.size());
  // The table borrows the vector's storage, which lives until the listing has returned.
  toc.entries = entries.data();
  CaptureOutput capture;
  QRVListTableOfContents(toc, fileName);
  EXPECT_EQ(capture.Err(), "");
  return capture.Out();
}

}  // namespace

TEST(Listing, TwoResourcesWithoutFileName) {
  EXPECT_EQ(List({Entry(1, -1, "", 0, 0), Entry(2, 76, "ZGI", 0x80, 300), Entry(0, 404, "MLT", 0x81, 99)},
                 nullptr),
            "Num of entries: 3\n"
            "Index       Offset      Type        ID          Length      \n"
            "\n"
            "1           -1                      $00000000   0\n"
            "2           76          ZGI         $00000080   300\n"
            "0           404         MLT         $00000081   99\n");
}

TEST(Listing, FileNameColumnShortAndLong) {
  EXPECT_EQ(List({Entry(1, -1, "", 0, 0)}, "a.qrv"),
            "Num of entries: 1\n"
            "Filename            Index       Offset      Type        ID          Length      \n"
            "\n"
            "a.qrv               1           -1                      $00000000   0\n");
  // The 28-character name runs straight into the Index column.
  EXPECT_EQ(List({Entry(0, 76, "AIF", -1, 4)}, "a-very-long-archive-name.qrv"),
            "Num of entries: 1\n"
            "Filename            Index       Offset      Type        ID          Length      \n"
            "\n"
            "a-very-long-archive-name.qrv0           76          AIF         $FFFFFFFF   4\n");
}

TEST(Listing, IdsAreUpperCaseHexAndTypesAtMostFourBytes) {
  QRVTOC_Entry full = Entry(0, 76, "", 0x1A, 4294967295u);
  std::memcpy(full.type, "ABCD", 4);
  std::string out = List({full}, nullptr);
  EXPECT_NE(out.find("0           76          ABCD        $0000001A   4294967295\n"), std::string::npos) << out;
}

TEST(HexDump, BytesAsLowerCaseHexEachFollowedByASpace) {
  CaptureOutput capture;
  const unsigned char bytes[] = {0x00, 0x0F, 0xFF, 0xAB};
  PrintHexBytes(bytes, 3);
  PrintHexBytes(bytes, 0);
  // A negative count prints only the newline, as a count of zero does.
  PrintHexBytes(bytes, -5);
  PrintChars("ab\x01", 3);
  EXPECT_EQ(capture.Out(), "00 0f ff \n\n\nab\x01\n");
}
