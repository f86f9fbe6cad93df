// The record matcher's switches and the table search by type and low id.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive.h"

namespace {

// A type code in its four-byte field: zero-filled, unterminated at four.
void SetTypeField(char field[4], const char* type) {
  std::memcpy(field, (std::string(type) + std::string(4, '\0')).data(), 4);
}

QRVResource Record(const char* type, int32_t id, int32_t flags, uint32_t size) {
  QRVResource r{};
  SetTypeField(r.type, type);
  r.id = id;
  r.flags = flags;
  r.size = size;
  return r;
}

QRVTOC_Entry Entry(const char* type, int32_t id) {
  QRVTOC_Entry e{};
  SetTypeField(e.type, type);
  e.id = id;
  return e;
}

int32_t Find(std::vector<QRVTOC_Entry> entries, const char* type, int32_t id) {
  QRVTOC toc;
  toc.entryCount = static_cast<int16_t>(entries.size());
  toc.entries = entries.data();
  return QRVFindMatchingResource(toc, type, id);
}

}  // namespace

TEST(Matcher, DefaultAcceptsEverythingAndTypeAndIdIgnoreTheRest) {
  QRVResource zero = Record("", 0, 0, 0);
  EXPECT_TRUE(QRVResourceMatcher()(&zero));

  QRVResourceMatcher m("ZGI", 5);
  QRVResource plain = Record("ZGI", 5, 0, 28);
  QRVResource flagged = Record("ZGI", 5, 9, 1000);
  QRVResource lower = Record("zgi", 5, 0, 28);
  QRVResource highHalf = Record("ZGI", 0x10005, 0, 28);
  EXPECT_TRUE(m(&plain));
  EXPECT_TRUE(m(&flagged));
  EXPECT_FALSE(m(&lower));     // case-sensitive
  EXPECT_FALSE(m(&highHalf));  // all 32 bits of the id

  QRVResource five = Record("AIF", 5, 0, 28);
  EXPECT_TRUE(QRVResourceMatcher(5)(&five));
  EXPECT_FALSE(QRVResourceMatcher(6)(&five));
  EXPECT_TRUE(QRVResourceMatcher("AIF")(&five));
  EXPECT_FALSE(QRVResourceMatcher("AI")(&five));
}

TEST(Matcher, SwitchesTurnTestsOffAndValuesSurvive) {
  QRVResource r = Record("LVL", 7, 0, 28);
  QRVResourceMatcher m("LVL", 7, 3);
  EXPECT_FALSE(m(&r));
  EXPECT_TRUE(m.ClearFlags()(&r));
  EXPECT_TRUE(m.SetFlags(0)(&r));

  // A cleared type is kept but not consulted; SetType replaces it.
  QRVResource other = Record("AIF", 7, 0, 28);
  m.SetType("ZGI");
  EXPECT_FALSE(m(&r));
  EXPECT_TRUE(m.ClearType()(&other));
  EXPECT_TRUE(m.ClearType().ClearID().SetID(7)(&r));
  EXPECT_FALSE(m.SetType("LVL").SetID(8)(&r));
  EXPECT_TRUE(m.ClearID()(&r));

  // A copy carries values and switches.
  QRVResourceMatcher copy = m;
  EXPECT_TRUE(copy(&r));
  EXPECT_FALSE(copy(&other));
}

TEST(Matcher, SizeIsTheWholeRecordSize) {
  QRVResourceMatcher m;
  m.SetSize(100);
  QRVResource data72 = Record("MLT", 1, 0, 72 + 28);
  QRVResource data100 = Record("MLT", 1, 0, 100 + 28);
  EXPECT_TRUE(m(&data72));
  EXPECT_FALSE(m(&data100));
  EXPECT_TRUE(m.ClearSize()(&data100));
}

TEST(Matcher, ServesAsAListPredicate) {
  std::vector<QRVResource> records = {Record("ZGI", 1, 0, 28), Record("AIF", 2, 0, 28),
                                      Record("ZGI", 3, 0, 28)};
  QRVResourceList list;
  for (QRVResource& r : records) list.push_back(&r);
  auto found = std::find_if(list.begin(), list.end(), QRVResourceMatcher("AIF"));
  ASSERT_NE(found, list.end());
  EXPECT_EQ((*found)->id, 2);
  list.remove_if(QRVResourceMatcher("ZGI"));
  EXPECT_EQ(list.size(), 1u);
}

TEST(Matcher, FourByteTypesCompareAllFourBytes) {
  QRVResource full = Record("ABCD", 1, 0, 28);
  QRVResource shorter = Record("ABC", 1, 0, 28);
  EXPECT_TRUE(QRVResourceMatcher("ABCD")(&full));
  EXPECT_TRUE(QRVResourceMatcher("ABCDE")(&full));  // only four bytes are kept
  EXPECT_FALSE(QRVResourceMatcher("ABCD")(&shorter));
}

TEST(FindMatchingResource, FirstEntryByTypeAndLowIdNeverEntryZero) {
  const QRVTOC_Entry head = Entry("", 0);
  EXPECT_EQ(Find({head}, "", 0), 0);
  EXPECT_EQ(Find({head}, "LVL", 1), 0);

  // Two LVL ids that differ only in their high halves: the first one wins,
  // whatever high half is asked for.
  std::vector<QRVTOC_Entry> table = {head, Entry("AIF", 0x2A), Entry("LVL", 0x5002A),
                                     Entry("LVL", 0x2A), Entry("LVL", 0x2B)};
  EXPECT_EQ(Find(table, "LVL", 0x2A), 2);
  EXPECT_EQ(Find(table, "LVL", 0x7002A), 2);
  EXPECT_EQ(Find(table, "LVL", -65536 + 0x2B), 4);
  EXPECT_EQ(Find(table, "AIF", 0x2A), 1);
  EXPECT_EQ(Find(table, "lvl", 0x2A), 0);
  EXPECT_EQ(Find(table, "LV", 0x2A), 0);
  EXPECT_EQ(Find(table, "LVL", 0x2C), 0);
}

// The hint names the one other entry of the type with the same low 16 bits;
// the asked-for ID itself, other types and a second candidate give none.
TEST(SameLowBitsHint, OnlyForExactlyOneOtherEntryOfTheType) {
  const std::vector<QRVTOC_Entry> entries = {
      Entry("ZGI", 0x12340001), Entry("ZGI", 0x00000001), Entry("zgi", 0x00000002),
      Entry("ZGI", -0xFFFD),    Entry("ZGI", 0x00050003), Entry("TXT", 0x00000004)};
  const struct {
    const char* type;
    int32_t id;
    const char* hint;
  } cases[] = {
      {"ZGI", 0x00000001, " (ZGI $12340001 has the same low 16 bits)"},
      {"ZGI", 0x00770001, ""},  // two others
      {"ZGI", 0x00000002, ""},  // only one of another type
      {"ZGI", 0x00000003, ""},  // two others, one negative
      {"ZGI", 0x00050003, " (ZGI $FFFF0003 has the same low 16 bits)"},
      {"TXT", 0x7FFF0004, " (TXT $00000004 has the same low 16 bits)"},
      {"TXT", 0x00000005, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QRVSameLowBitsHint(entries.data(), entries.size(), c.type, c.id), c.hint)
        << c.type << " " << c.id;
  }
  EXPECT_EQ(QRVSameLowBitsHint(nullptr, 0, "ZGI", 1), "");
}
