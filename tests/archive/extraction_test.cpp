// Extracted file names and the extraction functions' choices, messages and
// the files they leave behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "archive.h"
#include "archive_builder.h"
#include "capture.h"
#include "files.h"
#include "posix_only.h"

namespace {

// Builds a table entry whose other fields stay zero. The type is padded with four NULs and then
// its first four bytes are copied, so "LVL" becomes 'L','V','L','\0' and "" becomes four zero
// bytes, which ends the type at once.
QRVTOC_Entry Entry(const char* type, int32_t id) {
  QRVTOC_Entry e{};
  std::memcpy(e.type, (std::string(type) + std::string(4, '\0')).data(), 4);
  e.id = id;
  return e;
}

// Holds what an extraction call returned and all it printed to standard output and standard error
// during that call.
struct Outcome {
  bool result;
  std::string out;
  std::string err;
};

// Each test gets a fresh temporary directory with an empty "out" subdirectory inside it, and
// extracts into that subdirectory.
class ExtractionTest : public testing::Test {
 protected:
  void SetUp() override {
    InitPlatformQuietly();
    out_ = dir_ / "out";
    MakeDirectory(out_);
  }

  // Opens `bytes` as an archive and runs `extract` on it with its table.
  Outcome Run(const std::string& bytes,
              const std::function<bool(FILE*, const QRVTOC&)>& extract) {
    // Output is captured only around `extract`, so anything printed while the table is read never
    // reaches the Outcome. The table is released and the file closed before returning, so one test
    // can call Run several times, rewriting a.qrv each time.
    WriteFile(dir_ / "a.qrv", bytes);
    FILE* archive = fopen((dir_ / "a.qrv").c_str(), "rb");
    QRVTOC toc;
    EXPECT_TRUE(QRVReadTableOfContents(archive, toc));
    CaptureOutput capture;
    Outcome o{extract(archive, toc), "", ""};
    o.out = capture.Out();
    o.err = capture.Err();
    QRVReleaseTOC(toc);
    fclose(archive);
    return o;
  }

  // Joins with a single "/", the same form the extraction messages and made-up names use for a
  // non-empty directory.
  std::string Path(const std::string& name) const { return out_ + "/" + name; }

  TempDir dir_;
  std::string out_;
};

// All three of the first entries share the low 16 bits 0x2B, so their names differ only by index
// and type. 0x1002B checks that the high half never reaches the name, and LVL 7 checks that empty
// data still gives an empty file.
const std::vector<FixtureResource> kMixed = {{"ZGI", 0x2B, "first zgi"},
                                             {"AIF", 0x2B, "an aif"},
                                             {"ZGI", 0x1002B, "second zgi"},
                                             {"LVL", 7, ""}};

}  // namespace

// Only the last dot after the last slash starts the dropped extension. "a.b.c" gives "a.b",
// "dir.d/file" keeps "file" because that dot is in a directory, and "dir/" gives "".
TEST(GetFileBasename, DropsDirectoriesAndTheLastExtension) {
  const struct {
    const char* path;
    const char* base;
  } cases[] = {
      {"levels.dat", "levels"}, {"dir/sub/levels.dat", "levels"}, {"a.b.c", "a.b"},
      {"dir.d/file", "file"},   {".dat", ""},                     {"dir/", ""},
      {"levels", "levels"},     {"/abs/x.qrv", "x"},              {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetFileBasename(c.path), c.base) << c.path;
}

// The cases show the name layout: the directory plus "/" when it is non-empty, then the base, the
// index padded to three digits, "-", the low 16 bits of the id as four lowercase hex digits, ".",
// and the lowercased type up to its first NUL. For example id -1 gives "ffff" and index 1000
// widens to four digits. The second memcpy fills all four type bytes with no NUL, so the extension
// is all four bytes.
TEST(MakePathname, DirectoryIndexIdAndType) {
  QRVTOC_Entry four = Entry("", 1);
  std::memcpy(four.type, "AbCd", 4);
  const struct {
    QRVTOC_Entry entry;
    int index;
    const char* base;
    const char* dir;
    const char* path;
  } cases[] = {
      {Entry("LVL", 3), 12, "world", "out", "out/world012-0003.lvl"},
      {Entry("LVL", 3), 12, "world", "", "world012-0003.lvl"},
      {Entry("ZGI", 0xB2), 1, "title", "", "title001-00b2.zgi"},
      {Entry("AIF", 0x10), 3, "", "x", "x/003-0010.aif"},
      {Entry("AIF", 0x50010), 3, "", "x", "x/003-0010.aif"},  // high half never shows
      {Entry("AIF", -1), 3, "a", "x/", "x//a003-ffff.aif"},    // directory as given
      {Entry("ZGI", 0xBEEF), 1000, "world", "", "world1000-beef.zgi"},
      {Entry("", 0), 5, "b", "", "b005-0000."},
      {four, 2, "b", "", "b002-0001.abcd"},  // a full four-byte code, no more
  };
  for (const auto& c : cases)
    EXPECT_EQ(MakePathnameForResourceFile(c.entry, c.index, c.base, c.dir), c.path);
}

// '*' stands in POSIX names as it is, so the uncertain type *** keeps its
// own extension there; Windows names cannot hold it, so there it is %2A.
TEST(MakePathname, StarsAreEscapedOnlyWhereNamesCannotHoldThem) {
#ifdef _WIN32
  const std::string star = "%2A";
#else
  const std::string star = "*";
#endif
  // "***" keeps three stars. In "A*." the 'A' is lowercased, the star follows the platform rule,
  // and the dot is always escaped as %2E.
  EXPECT_EQ(MakePathnameForResourceFile(Entry("***", 0), 99, "b", ""),
            "b099-0000." + star + star + star);
  EXPECT_EQ(MakePathnameForResourceFile(Entry("A*.", 7), 1, "b", "out"),
            "out/b001-0007.a" + star + "%2E");
}

// A type code never takes a name out of its directory or puts control bytes,
// separators or characters special to some file system into it: those bytes
// become %XX, after the change to lower case.
TEST(MakePathname, TypeBytesThatAreNotPlainAreEscaped) {
  // Every byte that is not a letter, a digit or one of _-~ becomes % followed by two uppercase hex
  // digits, and letters are lowercased first. So "A\\B" gives "a%5Cb", and '%' itself becomes %25.
  const struct {
    const char* type;
    const char* extension;
  } cases[] = {
      {"/rc", "%2Frc"},        {"..", "%2E%2E"},         {"A\\B", "a%5Cb"},
      {"\x1b" "c", "%1Bc"},   {"\n\t ", "%0A%09%20"},  {"\x7f\xe9\xff", "%7F%E9%FF"},
      {"<s>", "%3Cs%3E"},      {"|?\"", "%7C%3F%22"},   {":%", "%3A%25"},
      {"Ab1", "ab1"},          {"_-~", "_-~"},
  };
  for (const auto& c : cases) {
    QRVTOC_Entry entry = Entry("", 1);
    // Copies strlen bytes, at most three here, over the zeroed type, so the fourth byte stays NUL
    // and ends the type.
    std::memcpy(entry.type, c.type, std::strlen(c.type));
    EXPECT_EQ(MakePathnameForResourceFile(entry, 1, "a", "out"),
              std::string("out/a001-0001.") + c.extension)
        << c.type;
  }
}

// With verbose set, each entry prints one line in table order, and the index in each name counts
// from 1.
TEST_F(ExtractionTest, AllResourcesNamesBytesAndVerboseLines) {
  Outcome o = Run(BuildArchive(kMixed), [&](FILE* a, const QRVTOC& toc) {
    return QRVExtractAllResources(a, toc, "a", out_, false, true);
  });
  EXPECT_TRUE(o.result);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "Writing resource file " + Path("a001-002b.zgi") + "\n" +
                       "Writing resource file " + Path("a002-002b.aif") + "\n" +
                       "Writing resource file " + Path("a003-002b.zgi") + "\n" +
                       "Writing resource file " + Path("a004-0007.lvl") + "\n");
  EXPECT_EQ(ListDir(out_), (std::vector<std::string>{"a001-002b.zgi", "a002-002b.aif",
                                                     "a003-002b.zgi", "a004-0007.lvl"}));
  EXPECT_EQ(ReadFile(Path("a003-002b.zgi")), "second zgi");
  EXPECT_EQ(ReadFile(Path("a004-0007.lvl")), "");
}

// The type is matched byte for byte. "zgi" finds nothing yet still returns true, prints nothing
// and creates no file.
TEST_F(ExtractionTest, OneTypeIsCaseSensitiveAndQuiet) {
  Outcome lower = Run(BuildArchive(kMixed), [&](FILE* a, const QRVTOC& toc) {
    return QRVExtractAllResourcesOfType(a, toc, "a", out_, "zgi", false, false);
  });
  EXPECT_TRUE(lower.result);
  EXPECT_EQ(lower.out + lower.err, "");
  EXPECT_TRUE(ListDir(out_).empty());

  Outcome upper = Run(BuildArchive(kMixed), [&](FILE* a, const QRVTOC& toc) {
    return QRVExtractAllResourcesOfType(a, toc, "a", out_, "ZGI", false, false);
  });
  EXPECT_TRUE(upper.result);
  EXPECT_EQ(upper.out + upper.err, "");
  EXPECT_EQ(ListDir(out_), (std::vector<std::string>{"a001-002b.zgi", "a003-002b.zgi"}));
}

// Id 0x7002B extracts the entry with id 0x2B, so only the low 16 bits are compared. Only the first
// of the two ZGI matches is written. With 0x2C nothing matches, and the call returns false and
// prints nothing even with verbose set.
TEST_F(ExtractionTest, MatchingTakesOnlyTheFirstAndIsSilentWhenNothingMatches) {
  Outcome o = Run(BuildArchive(kMixed), [&](FILE* a, const QRVTOC& toc) {
    return QRVExtractMatchingResource(a, toc, "a", out_, "ZGI", 0x7002B, false, false);
  });
  EXPECT_TRUE(o.result);
  EXPECT_EQ(ListDir(out_), std::vector<std::string>{"a001-002b.zgi"});
  EXPECT_EQ(ReadFile(Path("a001-002b.zgi")), "first zgi");

  Outcome none = Run(BuildArchive(kMixed), [&](FILE* a, const QRVTOC& toc) {
    return QRVExtractMatchingResource(a, toc, "a", out_, "ZGI", 0x2C, false, true);
  });
  EXPECT_FALSE(none.result);
  EXPECT_EQ(none.out + none.err, "");
}

// Without overwrite, extraction stops at the first name that exists: entry 1 is written, entry 2
// is refused with a message, and entries 3 and 4 are never reached.
TEST_F(ExtractionTest, StopsAtTheFirstExistingFileAndOverwriteRewrites) {
  WriteFile(Path("a002-002b.aif"), "keep me");
  Outcome o = Run(BuildArchive(kMixed), [&](FILE* a, const QRVTOC& toc) {
    return QRVExtractAllResources(a, toc, "a", out_, false, true);
  });
  EXPECT_FALSE(o.result);
  EXPECT_EQ(o.out, "Writing resource file " + Path("a001-002b.zgi") + "\n");
  EXPECT_EQ(o.err, "Output file " + Path("a002-002b.aif") + " already exists!\n");
  EXPECT_EQ(ListDir(out_), (std::vector<std::string>{"a001-002b.zgi", "a002-002b.aif"}));
  EXPECT_EQ(ReadFile(Path("a002-002b.aif")), "keep me");

  // A mode different from the default, so the later check can show that it survives the rewrite.
  chmod(Path("a002-002b.aif").c_str(), 0600);
  Outcome again = Run(BuildArchive(kMixed), [&](FILE* a, const QRVTOC& toc) {
    return QRVExtractAllResources(a, toc, "a", out_, true, false);
  });
  EXPECT_TRUE(again.result);
  EXPECT_EQ(again.out + again.err, "");
  EXPECT_EQ(ReadFile(Path("a002-002b.aif")), "an aif");
#ifndef _WIN32  // no permission bits there (attributes are kept instead)
  struct stat st;
  ASSERT_EQ(stat(Path("a002-002b.aif").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // a rewritten file keeps its permissions
#endif
  EXPECT_EQ(ListDir(out_).size(), 4u);
}

// Names made from an archive's bytes never lead through a link: without
// overwrite a link there (even a dangling one) counts as an existing file;
// with it, the link itself is replaced and what it pointed at is untouched,
// a device as much as a set-user-ID program.
TEST_F(ExtractionTest, LinksUnderMadeUpNamesAreNeverFollowed) {
  // The victim lies beside out_, outside it, and carries the set-user-ID bit, so any write or mode
  // change through a link would show.
  QRV_POSIX_ONLY("symbolic links");
  const std::string victim = out_ + "/../victim";
  WriteFile(victim, "program");
  chmod(victim.c_str(), 04755);
  // A dangling link still counts as an existing file when overwrite is off.
  ASSERT_EQ(symlink("nowhere", Path("a001-002b.zgi").c_str()), 0);
  ASSERT_EQ(symlink("../victim", Path("a002-002b.aif").c_str()), 0);
  for (int index : {1, 2}) {
    Outcome o = Run(BuildArchive(kMixed), [&](FILE* a, const QRVTOC& toc) {
      return QRVExtractResourceEntry(a, toc, index, "a", out_, false, true);
    });
    EXPECT_FALSE(o.result);
    EXPECT_EQ(o.out, "");
    const std::string name = index == 1 ? "a001-002b.zgi" : "a002-002b.aif";
    EXPECT_EQ(o.err, "Output file " + Path(name) + " already exists!\n");
  }
  // If this link were followed, the write would fail on the full device. The run succeeding
  // therefore shows that the link itself was replaced.
  ASSERT_EQ(symlink("/dev/full", Path("a003-002b.zgi").c_str()), 0);
  Outcome all = Run(BuildArchive(kMixed), [&](FILE* a, const QRVTOC& toc) {
    return QRVExtractAllResources(a, toc, "a", out_, true, false);
  });
  EXPECT_TRUE(all.result);
  EXPECT_EQ(all.err, "");
  // After the overwrite run, no name in out_ is still a symbolic link.
  for (const std::string& name : ListDir(out_)) EXPECT_FALSE(IsSymbolicLink(Path(name))) << name;
  EXPECT_EQ(ReadFile(Path("a002-002b.aif")), "an aif");
  EXPECT_EQ(ReadFile(victim), "program");
  struct stat st;
  ASSERT_EQ(stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 04755u);
}

// A replaced file keeps its permission bits but never set-user-ID or
// set-group-ID.
TEST_F(ExtractionTest, ReplacedFileLosesSetIdBits) {
  // 06750 carries both set-user-ID and set-group-ID bits; after the replacement only 0750 remains.
  QRV_POSIX_ONLY("permission bits");
  WriteFile(Path("a001-002b.zgi"), "old");
  chmod(Path("a001-002b.zgi").c_str(), 06750);
  Outcome o = Run(BuildArchive(kMixed), [&](FILE* a, const QRVTOC& toc) {
    return QRVExtractResourceEntry(a, toc, 1, "a", out_, true, false);
  });
  EXPECT_TRUE(o.result);
  struct stat st;
  ASSERT_EQ(stat(Path("a001-002b.zgi").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
}

// A missing directory fails on the first entry's open. The message names the full path, and
// nothing goes to standard output even with verbose set.
TEST_F(ExtractionTest, MissingDirectoryAndBadIndexCreateNothing) {
  Outcome o = Run(BuildArchive(kMixed), [&](FILE* a, const QRVTOC& toc) {
    return QRVExtractAllResources(a, toc, "a", dir_ / "absent", false, true);
  });
  EXPECT_FALSE(o.result);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "Could not open output file " + (dir_ / "absent") + "/a001-002b.zgi\n");

  // With four entries, only 1 to 4 are valid: 0, one past the end (5) and negative indexes are all
  // refused, and no file is created.
  for (int32_t index : {0, 5, -1}) {
    Outcome bad = Run(BuildArchive(kMixed), [&](FILE* a, const QRVTOC& toc) {
      return QRVExtractResourceEntry(a, toc, index, "a", out_, false, false);
    });
    EXPECT_FALSE(bad.result);
    EXPECT_EQ(bad.err, "Invalid resource index " + std::to_string(index) + ".\n");
  }
  EXPECT_TRUE(ListDir(out_).empty());
}
