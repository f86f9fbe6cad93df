// qrvedit end to end: exact stdout, stderr, exit status and archive bytes.
// The archive under edit carries bytes that the writer never makes (header
// and FQS constants, entry 0, reserved bytes, flags, IDs that are not
// consecutive, bytes after the last record), so that every kept byte shows.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "files.h"
#include "posix_only.h"
#include "run_tool.h"

namespace {

// A resource with the bytes the writer would set to zero.
struct Decorated {
  FixtureResource resource;
  uint32_t entryReserved = 0;
  std::string recordReserved = std::string(12, '\0');
};

const std::string kZgiData = Bytes({0xA5, 0x7E, 0x70, 0x01}) + "old picture";
const std::string kAifData = "FORM" + std::string("\0\0\0\x08", 4) + "AIFF";
const std::string kTxtData = "some notes";
const std::string kTrailer = "TRAILING BYTES";

// The fixture's three resources: not consecutive IDs, one with flags (its
// entry ID is $00012347), every one with its own reserved bytes.
std::vector<Decorated> Original() {
  return {
      {{"ZGI", 0x4650, kZgiData}, 0x11223344u, "zgi-reserved"},
      {{"AIF", 0x12345, kAifData, 2}, 0x55667788u, "aif-reserved"},
      {{"TXT", 0x4652, kTxtData}, 0u, "txt-reserved"},
  };
}

// The archive the writer would make for the list, with the fixture's own
// header, entry 0 and FQS bytes, reserved bytes, and the trailer.
std::string ArchiveOf(const std::vector<Decorated>& list, const std::string& trailer = kTrailer) {
  std::vector<FixtureResource> plain;
  for (const Decorated& d : list) plain.push_back(d.resource);
  std::string bytes = BuildArchive(plain);
  bytes[7] = '\x42';
  bytes[137] = '\x99';
  PatchLE32(bytes, EntryPosition(0) + 4, 0xCAFEF00Du);  // entry 0 reserved
  PatchLE32(bytes, EntryPosition(0) + 16, 0x77u);       // entry 0 id
  bytes[EntryPosition(static_cast<int>(list.size()) + 1) + 30] = '\x5C';  // FQS constants
  for (size_t k = 0; k < list.size(); ++k) {
    const int index = static_cast<int>(k) + 1;
    PatchLE32(bytes, EntryPosition(index) + 4, list[k].entryReserved);
    bytes.replace(RecordPosition(plain, index) + 8, 12, list[k].recordReserved);
  }
  return bytes + trailer;
}

// A resource added by qrvedit: zero reserved bytes and flags.
Decorated Added(const std::string& type, int32_t id, const std::string& data) {
  return {{type, id, data}, 0, std::string(12, '\0')};
}

const std::string kHeroData = Bytes({0xA5, 0x7E, 0x70, 0x01}) + std::string(300, 'h');
const std::string kSmallData = "tiny";
const std::string kNotesData = "new notes, longer";

std::string Usage() {
  return "qrvedit -- replaces, adds and deletes resources of a QRV file.\n" + VersionLine() +
         "\n"
         "\n"
         "Usage:     qrvedit [options] archive operations\n"
         "\n"
         "Options:   -o path    write the edited archive to path (the archive is kept)\n"
         "           -!         overwrite an existing -o file\n"
         "           -overlap   accept an archive whose records overlap\n"
         "           -raw       store files given for ZGI resources as they are\n"
         "                      (PNG, PAM and PPM images are otherwise encoded)\n"
         "           -v         verbose output\n"
         "\n"
         "Operations: (applied in order; N is the ID as qrvdir prints it, hexadecimal)\n"
         "           -r ZZZ N F replace the data of resource ZZZ $N with file F\n"
         "           -a ZZZ N F add file F as resource ZZZ $N after the last one\n"
         "           -d ZZZ N   delete resource ZZZ $N\n"
         "           -u WHERE   replace the resources whose files changed in the folder\n"
         "                      WHERE, as its manifest (from qrvunpack -m) tells\n"
         "\n";
}

std::string Shown(const std::vector<std::string>& args) {
  std::string shown;
  for (const std::string& a : args) shown += "[" + a + "]";
  return shown;
}

#ifndef _WIN32
mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}
#endif

class QrveditTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "game.qrv", ArchiveOf(Original()));
    WriteFile(dir_ / "one.qrv", ArchiveOf({Original()[1]}));
    WriteFile(dir_ / "zgi.dat", kZgiData);
    WriteFile(dir_ / "hero.zgi", kHeroData);
    WriteFile(dir_ / "small", kSmallData);
    WriteFile(dir_ / "notes", kNotesData);
    WriteFile(dir_ / "empty", "");
  }
  ToolResult Run(const std::vector<std::string>& args, RunOptions options = RunOptions()) {
    options.cwd = dir_.path();
    return RunTool("qrvedit", args, options);
  }
  std::vector<std::string> Names() { return ListDir(dir_.path()); }
  std::vector<std::string> FixtureNames(std::vector<std::string> extra = {}) {
    extra.insert(extra.end(),
                 {"empty", "game.qrv", "hero.zgi", "notes", "one.qrv", "small", "zgi.dat"});
    std::sort(extra.begin(), extra.end());
    return extra;
  }
  TempDir dir_;
};

}  // namespace

TEST_F(QrveditTest, UsageWithoutArguments) {
  ToolResult r = Run({});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, Usage());
  EXPECT_EQ(r.err, PlatformLine());
}

// Each edit written with -o: the result compared whole with the archive the
// writer's layout gives for the edited list, the verbose report, and the
// archive itself left alone.
TEST_F(QrveditTest, Edits) {
  const std::vector<Decorated> o = Original();
  struct Case {
    std::vector<std::string> operations;
    std::string archive;  // game.qrv or one.qrv
    std::vector<Decorated> expected;
    std::string report;  // the verbose lines before the "Wrote" line
  };
  Decorated heroZgi = o[0];
  heroZgi.resource.data = kHeroData;
  Decorated smallTxt = o[2];
  smallTxt.resource.data = kSmallData;
  Decorated emptyAif = o[1];
  emptyAif.resource.data = "";
  const std::vector<Case> cases = {
      {{"-r", "ZGI", "4650", "zgi.dat"},
       "game.qrv",
       o,
       "Replaced ZGI $00004650 with zgi.dat (15 bytes)\n"},
      {{"-r", "ZGI", "$4650", "hero.zgi"},
       "game.qrv",
       {heroZgi, o[1], o[2]},
       "Replaced ZGI $00004650 with hero.zgi (304 bytes)\n"},
      {{"-r", "TXT", "0x00004652", "small"},
       "game.qrv",
       {o[0], o[1], smallTxt},
       "Replaced TXT $00004652 with small (4 bytes)\n"},
      // The ID is the entry's: record id $12345 plus flags 2.
      {{"-r", "AIF", "12347", "empty"},
       "game.qrv",
       {o[0], emptyAif, o[2]},
       "Replaced AIF $00012347 with empty (0 bytes)\n"},
      {{"-a", "TXT", "0XaBcDeF01", "notes"},
       "game.qrv",
       {o[0], o[1], o[2], Added("TXT", static_cast<int32_t>(0xABCDEF01u), kNotesData)},
       "Added TXT $ABCDEF01 from notes (17 bytes)\n"},
      {{"-d", "ZGI", "4650"}, "game.qrv", {o[1], o[2]}, "Deleted ZGI $00004650\n"},
      {{"-d", "AIF", "12347"}, "game.qrv", {o[0], o[2]}, "Deleted AIF $00012347\n"},
      {{"-d", "TXT", "4652"}, "game.qrv", {o[0], o[1]}, "Deleted TXT $00004652\n"},
      {{"-d", "AIF", "12347"}, "one.qrv", {}, "Deleted AIF $00012347\n"},
      // Operations apply in order: a resource moves to the end with new data.
      {{"-d", "ZGI", "4650", "-a", "ZGI", "4650", "hero.zgi"},
       "game.qrv",
       {o[1], o[2], Added("ZGI", 0x4650, kHeroData)},
       "Deleted ZGI $00004650\nAdded ZGI $00004650 from hero.zgi (304 bytes)\n"},
      // An added resource can be replaced and deleted by later operations;
      // a replaced one keeps its header through a second replacement.
      {{"-a", "LVL", "1", "notes", "-r", "LVL", "1", "small", "-r", "ZGI", "4650",
        "hero.zgi", "-r", "ZGI", "4650", "zgi.dat", "-d", "TXT", "4652"},
       "game.qrv",
       {o[0], o[1], Added("LVL", 1, kSmallData)},
       "Added LVL $00000001 from notes (17 bytes)\n"
       "Replaced LVL $00000001 with small (4 bytes)\n"
       "Replaced ZGI $00004650 with hero.zgi (304 bytes)\n"
       "Replaced ZGI $00004650 with zgi.dat (15 bytes)\n"
       "Deleted TXT $00004652\n"},
  };
  const std::string game = ReadFile(dir_ / "game.qrv");
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-v", "-o", "out.qrv", c.archive};
    args.insert(args.end(), c.operations.begin(), c.operations.end());
    ToolResult r = Run(args);
    const std::string expected = ArchiveOf(c.expected);
    EXPECT_EQ(r.status, 0) << Shown(args);
    EXPECT_EQ(r.err, PlatformLine()) << Shown(args);
    EXPECT_EQ(r.out, c.report + "Wrote out.qrv: " + std::to_string(c.expected.size()) +
                         " resources, " + std::to_string(expected.size()) + " bytes\n")
        << Shown(args);
    EXPECT_EQ(Hex(ReadFile(dir_ / "out.qrv")), Hex(expected)) << Shown(args);
    EXPECT_EQ(ReadFile(dir_ / "game.qrv"), game);
    unlink((dir_ / "out.qrv").c_str());
  }
  EXPECT_EQ(Names(), FixtureNames());
}

// Without -o the archive itself is replaced, keeping its permission bits;
// options may follow the operations.
TEST_F(QrveditTest, InPlaceKeepsPermissions) {
  chmod((dir_ / "game.qrv").c_str(), 0604);
  ToolResult r = Run({"game.qrv", "-d", "AIF", "12347", "-r", "TXT", "4652", "small", "-v"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine());
  Decorated smallTxt = Original()[2];
  smallTxt.resource.data = kSmallData;
  const std::string expected = ArchiveOf({Original()[0], smallTxt});
  EXPECT_EQ(r.out, "Deleted AIF $00012347\n"
                   "Replaced TXT $00004652 with small (4 bytes)\n"
                   "Wrote game.qrv: 2 resources, " + std::to_string(expected.size()) + " bytes\n");
  EXPECT_EQ(Hex(ReadFile(dir_ / "game.qrv")), Hex(expected));
#ifndef _WIN32  // no permission bits there (attributes are kept instead)
  EXPECT_EQ(ModeOf(dir_ / "game.qrv"), 0604u);
#endif
  EXPECT_EQ(Names(), FixtureNames());
}

// With several entries of one TYPE/ID, each operation takes the first in
// table order; types compare case-sensitively and as at most four bytes.
TEST_F(QrveditTest, DuplicatesAndTypeCodes) {
  std::vector<Decorated> list = Original();
  list.push_back({{"ZGI", 0x4650, "second"}, 9, "second-resv!"});
  list.push_back({{"ABCD", 7, "four"}, 0, std::string(12, '\0')});
  WriteFile(dir_ / "dup.qrv", ArchiveOf(list));

  ToolResult r = Run({"-o", "out.qrv", "dup.qrv", "-d", "ZGI", "4650", "-r", "ABCD", "7",
                      "small"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine());
  Decorated abcd = list[4];
  abcd.resource.data = kSmallData;
  EXPECT_EQ(Hex(ReadFile(dir_ / "out.qrv")), Hex(ArchiveOf({list[1], list[2], list[3], abcd})));

  r = Run({"-o", "out2.qrv", "dup.qrv", "-d", "ZGI", "4650", "-d", "ZGI", "4650"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Hex(ReadFile(dir_ / "out2.qrv")), Hex(ArchiveOf({list[1], list[2], list[4]})));

  r = Run({"dup.qrv", "-d", "zgi", "4650"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, PlatformLine() + "Resource zgi $00004650 not found in dup.qrv\n");
  r = Run({"dup.qrv", "-d", "ABC", "7"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, PlatformLine() + "Resource ABC $00000007 not found in dup.qrv\n");
}

// An ID not found whose low 16 bits (the part extracted file names carry)
// are those of exactly one other entry of its type: the line names that
// entry. Two such entries, none, or one of another type: the line alone.
// The entries are those that the operations before left.
TEST_F(QrveditTest, NotFoundNamesTheOneEntryWithTheSameLowBits) {
  const std::vector<Decorated> list = {
      Added("ZGI", 0x12340001, "one"), Added("ZGI", 0x00010002, "two a"),
      Added("ZGI", 0x00020002, "two b"), Added("TXT", 0x00000003, "text"),
      Added("zgi", 0x00050004, "lower")};
  const std::string archive = ArchiveOf(list);
  WriteFile(dir_ / "h.qrv", archive);
  struct Case {
    std::vector<std::string> args;
    std::string err;  // after the platform line
  };
  const std::vector<Case> cases = {
      {{"-d", "ZGI", "1"},
       "Resource ZGI $00000001 not found in h.qrv (ZGI $12340001 has the same low 16 bits)\n"},
      {{"-r", "ZGI", "ABCD0001", "small"},
       "Resource ZGI $ABCD0001 not found in h.qrv (ZGI $12340001 has the same low 16 bits)\n"},
      {{"-d", "TXT", "FFFF0003"},
       "Resource TXT $FFFF0003 not found in h.qrv (TXT $00000003 has the same low 16 bits)\n"},
      // Two candidates, none, or one of another type (types compare exactly).
      {{"-d", "ZGI", "2"}, "Resource ZGI $00000002 not found in h.qrv\n"},
      {{"-r", "ZGI", "3", "small"}, "Resource ZGI $00000003 not found in h.qrv\n"},
      {{"-d", "ZGI", "4"}, "Resource ZGI $00000004 not found in h.qrv\n"},
      {{"-d", "zgi", "1"}, "Resource zgi $00000001 not found in h.qrv\n"},
      // Earlier operations change the candidates.
      {{"-d", "ZGI", "12340001", "-d", "ZGI", "1"}, "Resource ZGI $00000001 not found in h.qrv\n"},
      {{"-d", "ZGI", "10002", "-r", "ZGI", "2", "small"},
       "Resource ZGI $00000002 not found in h.qrv (ZGI $00020002 has the same low 16 bits)\n"},
      {{"-a", "ZGI", "77770001", "small", "-d", "ZGI", "1"},
       "Resource ZGI $00000001 not found in h.qrv\n"},
      {{"-d", "ZGI", "12340001", "-a", "ZGI", "99990001", "small", "-r", "ZGI", "1", "notes"},
       "Resource ZGI $00000001 not found in h.qrv (ZGI $99990001 has the same low 16 bits)\n"},
  };
  for (const Case& c : cases) {
    // -raw: the small files stand for pictures.
    std::vector<std::string> args = {"-raw", "h.qrv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolResult r = Run(args);
    EXPECT_EQ(r.status, 2) << Shown(args);
    EXPECT_EQ(r.out, "") << Shown(args);
    EXPECT_EQ(r.err, PlatformLine() + c.err) << Shown(args);
    EXPECT_EQ(ReadFile(dir_ / "h.qrv"), archive) << Shown(args);
  }
}

// Usage errors: one line saying what is wrong, the usage text, status 255,
// and nothing read or written.
TEST_F(QrveditTest, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"game.qrv"}, "No operation specified."},
      {{"-v", "-o", "x.qrv"}, "No archive specified."},
      {{"-d", "ZGI", "4650"}, "No archive specified."},
      {{"game.qrv", "-d", "ZGI", "4650", "other.qrv"}, "Unexpected argument other.qrv"},
      {{"game.qrv", "-d", "ZGI"}, "Option -d needs TYPE and ID."},
      {{"game.qrv", "-r", "ZGI", "4650"}, "Option -r needs TYPE, ID and FILE."},
      {{"game.qrv", "-a"}, "Option -a needs TYPE, ID and FILE."},
      {{"game.qrv", "-d", "ZGI", "1", "-o"}, "Option -o needs a file name."},
      {{"game.qrv", "-d", "ABCDE", "1"}, "Invalid type ABCDE for -d: at most four characters."},
  };
  for (const Case& c : cases) {
    ToolResult r = Run(c.args);
    EXPECT_EQ(r.status, 255) << Shown(c.args);
    EXPECT_EQ(r.out, Usage()) << Shown(c.args);
    EXPECT_EQ(r.err, PlatformLine() + c.err + "\n") << Shown(c.args);
  }
  // IDs: 1 to 8 hexadecimal digits after an optional 0x or $, nothing else.
  for (const char* id : {"", "0x", "$", "123456789", "0x123456789", "12g", " 12", "12 ",
                         "+12", "-1", "0x-1", "$$1", "x12", "$0x12", "0x$12", "1.0"}) {
    ToolResult r = Run({"game.qrv", "-d", "ZGI", "4650", "-r", "ZGI", id, "zgi.dat"});
    EXPECT_EQ(r.status, 255) << "[" << id << "]";
    EXPECT_EQ(r.out, Usage()) << "[" << id << "]";
    EXPECT_EQ(r.err, PlatformLine() + "Invalid ID " + id +
                         " for -r: 1 to 8 hexadecimal digits expected.\n")
        << "[" << id << "]";
  }
  EXPECT_EQ(ReadFile(dir_ / "game.qrv"), ArchiveOf(Original()));
  EXPECT_EQ(Names(), FixtureNames());
}

// Every failure: its status and one line naming the file or resource, the
// archive and an existing output exactly as they were, and no file left
// behind.
TEST_F(QrveditTest, FailuresChangeNothing) {
  MakeDirectory(dir_ / "sub", 0777);
  WriteFile(dir_ / "old.qrv", "precious");
  std::string outside = ArchiveOf(Original());
  PatchLE32(outside, EntryPosition(3) + 20, 100);  // TXT's record now ends past the file
  WriteFile(dir_ / "outside.qrv", outside);
  WriteFile(dir_ / "cut.qrv", ArchiveOf(Original()).substr(0, EntryPosition(3)));
  // The FQS header cut: the table reads, the header is not all there.
  WriteFile(dir_ / "nofqs.qrv", BuildArchive({}).substr(0, 200));
  std::string overlapping = ArchiveOf(Original());
  PatchLE32(overlapping, EntryPosition(3) + 8, 76 + 28 + 10);  // TXT inside ZGI's record
  WriteFile(dir_ / "overlap.qrv", overlapping);
  const std::vector<std::string> names =
      FixtureNames({"cut.qrv", "nofqs.qrv", "old.qrv", "outside.qrv", "overlap.qrv", "sub"});

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // after the platform line
  };
  const std::vector<Case> cases = {
      {{"missing.qrv", "-d", "ZGI", "4650"}, 1, "Could not open archive missing.qrv\n"},
      {{"sub", "-d", "ZGI", "4650"}, 1, "Input file sub is a directory.\n"},
      {{"cut.qrv", "-d", "ZGI", "4650"},
       1,
       "Error reading table of contents.\nCould not read archive cut.qrv\n"},
      {{"nofqs.qrv", "-a", "ZGI", "1", "zgi.dat"}, 1, "Error reading the headers of nofqs.qrv\n"},
      {{"outside.qrv", "-d", "ZGI", "4650"},
       1,
       "Error reading resource 3 of outside.qrv: its record lies outside the file.\n"},
      {{"overlap.qrv", "-d", "AIF", "12347"}, 1, "Records 1 and 3 of overlap.qrv overlap.\n"},
      {{"game.qrv", "-d", "ZGI", "4650", "-r", "ZGI", "4650", "zgi.dat"},
       2,
       "Resource ZGI $00004650 not found in game.qrv\n"},
      {{"game.qrv", "-d", "AIF", "12345"}, 2, "Resource AIF $00012345 not found in game.qrv\n"},
      {{"game.qrv", "-a", "TXT", "4652", "notes"},
       2,
       "Resource TXT $00004652 already exists in game.qrv\n"},
      {{"game.qrv", "-r", "ZGI", "4650", "missing.zgi"}, 3, "Could not open input file missing.zgi\n"},
      {{"game.qrv", "-a", "DIR", "1", "sub"}, 3, "Input file sub is a directory.\n"},
      {{"-o", "old.qrv", "game.qrv", "-d", "ZGI", "4650"}, 5, "Output file old.qrv already exists!\n"},
      {{"-o", "nodir/out.qrv", "game.qrv", "-d", "ZGI", "4650"},
       6,
       "Error opening output file nodir/out.qrv\n"},
      {{"-!", "-o", "sub", "game.qrv", "-d", "ZGI", "4650"}, 6, "Error opening output file sub\n"},
  };
  for (const Case& c : cases) {
    ToolResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << Shown(c.args);
    EXPECT_EQ(r.out, "") << Shown(c.args);
    EXPECT_EQ(r.err, PlatformLine() + c.err) << Shown(c.args);
    EXPECT_EQ(ReadFile(dir_ / "game.qrv"), ArchiveOf(Original())) << Shown(c.args);
    EXPECT_EQ(ReadFile(dir_ / "old.qrv"), "precious") << Shown(c.args);
    EXPECT_EQ(ReadFile(dir_ / "overlap.qrv"), overlapping) << Shown(c.args);
    EXPECT_EQ(Names(), names) << Shown(c.args);
  }
}

// -! lets -o replace an existing file.
TEST_F(QrveditTest, OverwriteOutput) {
  WriteFile(dir_ / "old.qrv", "precious");
  ToolResult r = Run({"-o", "old.qrv", "-!", "game.qrv", "-d", "TXT", "4652"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(Hex(ReadFile(dir_ / "old.qrv")), Hex(ArchiveOf({Original()[0], Original()[1]})));
}

// Overlapping records are accepted with -overlap: each entry gets its own
// whole copy, in the writer's layout, with the note that the layout changed.
TEST_F(QrveditTest, OverlapAccepted) {
  std::string overlapping = ArchiveOf(Original());
  PatchLE32(overlapping, EntryPosition(3) + 8, 76);  // TXT's entry points at the ZGI record
  PatchLE32(overlapping, EntryPosition(3) + 20, static_cast<uint32_t>(kZgiData.size()));
  WriteFile(dir_ / "overlap.qrv", overlapping);
  ToolResult r = Run({"-overlap", "-o", "out.qrv", "overlap.qrv", "-d", "AIF", "12347"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine() +
                       "Note: the records of overlap.qrv are not stored back to back in table "
                       "order; each is copied whole into that order.\n");
  // The TXT entry keeps its own type, ID and reserved bytes; its record is
  // the ZGI record's header and data.
  // The TXT record no entry points at any more lies after the last record
  // now, so it is kept with the trailer.
  std::vector<FixtureResource> plain;
  for (const Decorated& d : Original()) plain.push_back(d.resource);
  const std::string oldTxtRecord = overlapping.substr(RecordPosition(plain, 3), 28 + kTxtData.size());
  std::string expected = ArchiveOf({Original()[0], Original()[0]}, oldTxtRecord + kTrailer);
  expected.replace(EntryPosition(2) + 12, 4, std::string("TXT\0", 4));
  PatchLE32(expected, EntryPosition(2) + 16, 0x4652);
  PatchLE32(expected, EntryPosition(2) + 4, 0);
  EXPECT_EQ(Hex(ReadFile(dir_ / "out.qrv")), Hex(expected));
}

// Records stored in another order and with gaps between them are written
// back to back in table order, each copied whole.
TEST_F(QrveditTest, OtherLayoutIsRelaid) {
  const std::vector<Decorated> o = Original();
  // Records in reverse order after the FQS header, with a gap of 5 bytes
  // before each; then the trailer.
  std::string archive = ArchiveOf(o, "");
  std::vector<FixtureResource> plain;
  for (const Decorated& d : o) plain.push_back(d.resource);
  const size_t recordsStart = RecordPosition(plain, 1);
  std::string records;
  std::vector<std::string> each;
  for (int k = 1; k <= 3; ++k)
    each.push_back(archive.substr(RecordPosition(plain, k), 28 + plain[k - 1].data.size()));
  archive.resize(recordsStart);
  const int32_t offsetBase = 24 * 4 + 116;
  for (int k = 3; k >= 1; --k) {
    archive += "gap!!";
    PatchLE32(archive, EntryPosition(k) + 8, static_cast<uint32_t>(archive.size() - offsetBase));
    archive += each[k - 1];
  }
  archive += kTrailer;
  WriteFile(dir_ / "other.qrv", archive);

  ToolResult r = Run({"other.qrv", "-r", "AIF", "12347", "small"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine() +
                       "Note: the records of other.qrv are not stored back to back in table "
                       "order; each is copied whole into that order.\n");
  Decorated small = o[1];
  small.resource.data = kSmallData;
  EXPECT_EQ(Hex(ReadFile(dir_ / "other.qrv")), Hex(ArchiveOf({o[0], small, o[2]})));
}

// A file whose signature or extension names another type than the one it
// is stored as gets one warning; its bytes are stored all the same. The
// type is found as qrvpack finds it: the last full stop of the path counts
// (also one in a directory's name), and %XX escapes are read back. (-raw
// stores files that are no pictures as ZGI resources.)
TEST_F(QrveditTest, MismatchedTypeWarning) {
  WriteFile(dir_ / "hero.png", kTxtData);
  WriteFile(dir_ / "notes.txt", kNotesData);
  WriteFile(dir_ / "pic.jpeg", kSmallData);  // an extension counts with three characters
  MakeDirectory(dir_ / "dir.x", 0777);
  WriteFile(dir_ / "dir.x/notes", kSmallData);
  WriteFile(dir_ / "u.%2A%2A%2A", kSmallData);
  ToolResult r = Run({"-raw", "-o", "out.qrv", "game.qrv", "-r", "ZGI", "4650", "hero.png", "-r", "TXT",
                      "4652", "hero.zgi", "-a", "ZGI", "1", "notes.txt", "-a", "NOTE", "2",
                      "dir.x/notes", "-a", "ZGI", "3", "hero.zgi", "-a", "TXT", "4", "notes.txt",
                      "-a", "ZGI", "5", "empty", "-a", "JPE", "6", "pic.jpeg", "-a", "***", "7",
                      "u.%2A%2A%2A"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine() +
                       "Warning: hero.png appears to be a PNG resource, not ZGI; its bytes are "
                       "stored as given.\n"
                       "Warning: hero.zgi appears to be a ZGI resource, not TXT; its bytes are "
                       "stored as given.\n"
                       "Warning: notes.txt appears to be a TXT resource, not ZGI; its bytes are "
                       "stored as given.\n"
                       "Warning: dir.x/notes appears to be a X/N resource, not NOTE; its bytes "
                       "are stored as given.\n");
  Decorated png = Original()[0];
  png.resource.data = kTxtData;
  Decorated zgi = Original()[2];
  zgi.resource.data = kHeroData;
  EXPECT_EQ(Hex(ReadFile(dir_ / "out.qrv")),
            Hex(ArchiveOf({png, Original()[1], zgi, Added("ZGI", 1, kNotesData),
                           Added("NOTE", 2, kSmallData), Added("ZGI", 3, kHeroData),
                           Added("TXT", 4, kNotesData), Added("ZGI", 5, ""),
                           Added("JPE", 6, kSmallData), Added("***", 7, kSmallData)})));
}

// What a user does: unpack, change one file, put it back, unpack again.
// Only that file differs.
TEST_F(QrveditTest, RoundTripThroughQrvunpack) {
  MakeDirectory(dir_ / "a", 0777);
  MakeDirectory(dir_ / "b", 0777);
  RunOptions options;
  options.cwd = dir_.path();
  ASSERT_EQ(RunTool("qrvunpack", {"-d", "a", "game.qrv"}, options).status, 0);
  const std::vector<std::string> files = ListDir(dir_ / "a");
  ASSERT_EQ(files.size(), 3u);
  WriteFile(dir_ / "a/game001-4650.zgi", kHeroData);
  ToolResult r = Run({"game.qrv", "-r", "ZGI", "4650", "a/game001-4650.zgi"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine());
  ASSERT_EQ(RunTool("qrvunpack", {"-d", "b", "game.qrv"}, options).status, 0);
  EXPECT_EQ(ListDir(dir_ / "b"), files);
  for (const std::string& name : files)
    EXPECT_EQ(ReadFile(dir_ / ("b/" + name)), ReadFile(dir_ / ("a/" + name))) << name;
}

// Writes that fail part of the way (a file-size limit), in place and with
// -o, and a device that refuses every byte: nothing is replaced and nothing
// is left behind.
TEST_F(QrveditTest, FailedWritesLeaveEverythingAsItWas) {
  QRV_POSIX_ONLY("/dev/full");
  WriteFile(dir_ / "big", std::string(5000, 'b'));
  WriteFile(dir_ / "old.qrv", "precious");
  const std::vector<std::string> names = FixtureNames({"big", "old.qrv"});
  const std::string game = ReadFile(dir_ / "game.qrv");
  RunOptions limited;
  for (const long limit : {100L, 300L, 1000L, 5200L}) {
    limited.fileSizeLimit = limit;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-v", "game.qrv", "-a", "BIG", "1", "big"},
          std::vector<std::string>{"-v", "-!", "-o", "old.qrv", "game.qrv", "-a", "BIG", "1",
                                   "big"}}) {
      ToolResult r = Run(args, limited);
      const std::string target = args[1] == "-!" ? "old.qrv" : "game.qrv";
      EXPECT_EQ(r.status, 7) << limit << Shown(args);
      EXPECT_EQ(r.out, "") << limit << Shown(args);
      EXPECT_EQ(r.err, PlatformLine() + "Error writing output file " + target + "\n")
          << limit << Shown(args);
      EXPECT_EQ(ReadFile(dir_ / "game.qrv"), game);
      EXPECT_EQ(ReadFile(dir_ / "old.qrv"), "precious");
      EXPECT_EQ(Names(), names) << limit;
    }
  }
  ToolResult r = Run({"-!", "-o", "/dev/full", "game.qrv", "-d", "ZGI", "4650"});
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, PlatformLine() + "Error writing output file /dev/full\n");
  r = Run({"-o", "/dev/full", "game.qrv", "-d", "ZGI", "4650"});
  EXPECT_EQ(r.status, 5);
}

// The format's limits, checked before anything is written: a resource of
// 4 GiB or more, records past 2 GiB, more than 32766 resources.
TEST_F(QrveditTest, FormatLimits) {
  QRV_POSIX_ONLY("/dev/full");
  const std::string game = ReadFile(dir_ / "game.qrv");
  auto sparse = [&](const std::string& name, int64_t length) {
    WriteFile(dir_ / name, "");
    ASSERT_EQ(truncate((dir_ / name).c_str(), static_cast<off_t>(length)), 0);
  };
  sparse("huge", int64_t{UINT32_MAX} - 27);
  sparse("largest", int64_t{UINT32_MAX} - 28);
  // The three resources, their table and headers take game.qrv's length
  // less the trailer; records must end by 2147483647.
  const int64_t used = static_cast<int64_t>(game.size() - kTrailer.size()) + 24 + 28;
  sparse("fits", int64_t{INT32_MAX} - used);
  sparse("over", int64_t{INT32_MAX} - used + 1);
  ToolResult r = Run({"game.qrv", "-a", "BIG", "1", "huge"});
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, PlatformLine() +
                       "Input file huge is too large: a resource holds at most 4294967267 bytes.\n");
  r = Run({"game.qrv", "-a", "BIG", "1", "largest"});
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, PlatformLine() + "The edited archive would be " +
                       std::to_string(used + int64_t{UINT32_MAX} - 28) +
                       " bytes long; the records of a QRV file end within 2147483647 bytes.\n");
  r = Run({"game.qrv", "-a", "BIG", "1", "over"});
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, PlatformLine() +
                       "The edited archive would be 2147483648 bytes long; the records of a QRV "
                       "file end within 2147483647 bytes.\n");
  // One byte less fits: the write is tried (and fails on /dev/full, so
  // that 2 GiB are not written here).
  r = Run({"-!", "-o", "/dev/full", "game.qrv", "-a", "BIG", "1", "fits"});
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, PlatformLine() + "Error writing output file /dev/full\n");
  EXPECT_EQ(ReadFile(dir_ / "game.qrv"), game);

  std::vector<FixtureResource> full;
  for (int32_t k = 0; k < 32766; ++k) full.push_back({"ONE", k, ""});
  WriteFile(dir_ / "full.qrv", BuildArchive(full));
  r = Run({"full.qrv", "-a", "TWO", "1", "empty"});
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, PlatformLine() +
                       "The edited archive would hold 32767 resources; a QRV file holds at most "
                       "32766.\n");
  r = Run({"-o", "out.qrv", "full.qrv", "-d", "ONE", "0", "-a", "TWO", "1", "empty"});
  EXPECT_EQ(r.status, 0);
  full.erase(full.begin());
  full.push_back({"TWO", 1, ""});
  EXPECT_TRUE(ReadFile(dir_ / "out.qrv") == BuildArchive(full));
}
