// Type detection from signatures and file-name extensions.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive.h"
#include "capture.h"
#include "files.h"

namespace {

struct SignatureRow {
  std::string bytes;  // first four bytes, in file order
  std::string code;
};

const std::vector<SignatureRow> kSignatures = {
    {Bytes({0x01, 0x02, 0x7E, 0xD7}), "TSD"}, {Bytes({0x01, 0x04, 0x7E, 0xD1}), "SSA"},
    {Bytes({0x01, 0x01, 0x7E, 0xD4}), "***"}, {Bytes({0x0B, 0x1C, 0x7E, 0xC3}), "LVS"},
    {Bytes({0x16, 0x1C, 0x7E, 0xDE}), "MLT"}, {Bytes({0x17, 0x1C, 0x7E, 0xDF}), "MLT"},
    {Bytes({0x17, 0x1B, 0x7E, 0xD8}), "LVL"}, {Bytes({0xD8, 0x7E, 0x1B, 0x17}), "LVL"},
    {"FORM", "AIF"},                          {Bytes({0xA5, 0x7E, 0x70, 0x01}), "ZGI"},
    {Bytes({0xBA, 0x7E, 0x6D, 0x03}), "XMV"}, {Bytes({0xBB, 0x7E, 0x6E, 0x01}), "SID"},
    {Bytes({0xBF, 0x7E, 0x6B, 0x00}), "MSK"},
};

const std::string kLvl = Bytes({0x17, 0x1B, 0x7E, 0xD8}) + "level data";
const std::string kAiff = "FORM" + Bytes({0, 0, 0, 4}) + "AIFF";
const std::string kUncertain = Bytes({0x01, 0x01, 0x7E, 0xD4, 0x00});
const std::string kUnknown = "just some text";
const char kUntouched[4] = {'Q', 'Q', 'Q', 'Q'};

// The four type bytes as text, zero bytes shown as \0.
std::string Shown(const char type[4]) {
  std::string text;
  for (int i = 0; i < 4; ++i) text += type[i] == '\0' ? std::string("\\0") : std::string(1, type[i]);
  return text;
}

std::string Mismatch(const std::string& path, const std::string& extension,
                     const std::string& code) {
  return "Warning: file " + path + " has extension '" + extension + "' but appears to be an " +
         code + " resource.\nUsing resource type " + code + " for file " + path + "\n";
}

std::string Uncertain(const std::string& path) {
  return "Warning: File " + path +
         " appears to be an RDT, SDT, or XUI resource,\n"
         "but I was unable to determine which one for sure.\n";
}

// Runs in the scratch directory, so paths are short and hold no full stop
// other than the ones a case puts there (the directory's own name has one).
class TypeDetectTest : public testing::Test {
 protected:
  void SetUp() override {
    InitPlatformQuietly();
    char* cwd = getcwd(nullptr, 0);
    saved_ = cwd;
    free(cwd);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { EXPECT_EQ(chdir(saved_.c_str()), 0); }
  TempDir dir_;
  std::string saved_;
};

}  // namespace

TEST_F(TypeDetectTest, EachSignatureGivesItsCode) {
  for (const SignatureRow& row : kSignatures) {
    uint32_t value = 0;
    for (unsigned char byte : row.bytes) value = (value << 8) | byte;
    char type[4];
    std::memcpy(type, kUntouched, 4);
    ASSERT_TRUE(QRVDetermineResourceType(value, type)) << row.code;
    EXPECT_EQ(Shown(type), row.code + "\\0");
  }
  char type[4];
  std::memcpy(type, kUntouched, 4);
  // "FORM" read in the other byte order is no signature.
  EXPECT_FALSE(QRVDetermineResourceType(0x4D524F46, type));
  EXPECT_FALSE(QRVDetermineResourceType(0, type));
  EXPECT_EQ(Shown(type), "QQQQ");
}

// A file without extension is decided by its first four bytes, read in file
// order on either host.
TEST_F(TypeDetectTest, SignatureOfFileWithoutExtension) {
  for (const SignatureRow& row : kSignatures) {
    const std::string path = "plain";
    WriteFile(path, row.bytes + "rest");
    char type[4];
    std::memcpy(type, kUntouched, 4);
    CaptureOutput capture;
    const bool ok = QRVDetermineResourceFileType(path, type);
    if (row.code == "***") {
      EXPECT_FALSE(ok);
      EXPECT_EQ(Shown(type), "QQQQ");
      EXPECT_EQ(capture.Err(), Uncertain(path));
    } else {
      EXPECT_TRUE(ok) << row.code;
      EXPECT_EQ(Shown(type), row.code + "\\0");
      EXPECT_EQ(capture.Err(), "");
    }
    EXPECT_EQ(capture.Out(), "");
  }
}

TEST_F(TypeDetectTest, SignatureAndExtension) {
  MakeDirectory("maps.new", 0777);
  MakeDirectory("sub.lvl", 0777);
  struct Case {
    std::string name;
    bool create;
    std::string content;
    bool result;
    std::string type;  // as Shown()
    std::string extensionInWarning;  // "" for no mismatch warning
  };
  const std::vector<Case> cases = {
      {"level01.lvl", true, kLvl, true, "LVL\\0", ""},
      {"level01.lvs", true, kLvl, true, "LVL\\0", "lvs"},
      {"song.aiff", true, kAiff, true, "AIF\\0", ""},
      {"song.wav", true, kAiff, true, "AIF\\0", "wav"},
      {"song.Sound", true, kAiff, true, "AIF\\0", "Sound"},
      {"table.sdt", true, kUncertain, true, "SDT\\0", ""},
      {"table.bin", true, kUncertain, true, "BIN\\0", ""},
      {"table.***", true, kUncertain, true, "***\\0", ""},
      // Escapes that extraction writes into names are read back.
      {"table.%2a%2A%2a", true, kUncertain, true, "***\\0", ""},
      {"odd.%2Frc", true, kUnknown, true, "/RC\\0", ""},
      {"odd.%zz", true, kUnknown, true, "%ZZ\\0", ""},
      {"odd.a%4", true, kUnknown, true, "A%4\\0", ""},
      {"notes", true, kUnknown, false, "QQQQ", ""},
      {"notes.ab", true, kUnknown, true, "AB\\0\\0", ""},
      {"notes.x", true, kUnknown, true, "X\\0\\0\\0", ""},
      {"notes.zgi", true, kUnknown, true, "ZGI\\0", ""},
      {"notes.Zgi", true, kUnknown, true, "ZGI\\0", ""},
      {"notes.", true, kUnknown, false, "QQQQ", ""},
      {"short.ssa", true, "abc", true, "SSA\\0", ""},
      {"short", true, Bytes({0x17, 0x1B, 0x7E}), false, "QQQQ", ""},
      {"empty.lvs", true, "", true, "LVS\\0", ""},
      {"missing.tsd", false, "", true, "TSD\\0", ""},
      {"missing", false, "", false, "QQQQ", ""},
      {"maps.new/level", true, kUnknown, true, "NEW\\0", ""},
      {"maps.new/level", true, kLvl, true, "LVL\\0", "new/level"},
      {"sub.lvl", false, "", true, "LVL\\0", ""},  // a directory: no signature
  };
  for (const Case& c : cases) {
    const std::string& path = c.name;
#ifdef _WIN32
    if (path.find('*') != std::string::npos) continue;  // a name Windows forbids
#endif
    if (c.create) WriteFile(path, c.content);
    char type[4];
    std::memcpy(type, kUntouched, 4);
    CaptureOutput capture;
    EXPECT_EQ(QRVDetermineResourceFileType(path, type), c.result) << c.name;
    EXPECT_EQ(Shown(type), c.type) << c.name;
    const std::string code = c.type.substr(0, 3);
    EXPECT_EQ(capture.Err(), c.extensionInWarning.empty()
                                 ? std::string()
                                 : Mismatch(path, c.extensionInWarning, code))
        << c.name;
    // The same answer and messages for the file already open.
    if (FILE* open = c.create ? fopen(path.c_str(), "rb") : nullptr) {
      char streamType[4];
      std::memcpy(streamType, kUntouched, 4);
      CaptureOutput again;
      EXPECT_EQ(QRVDetermineResourceStreamType(open, path, streamType), c.result) << c.name;
      EXPECT_EQ(Shown(streamType), c.type) << c.name;
      EXPECT_EQ(again.Err(), capture.Err()) << c.name;
      EXPECT_EQ(ftell(open), 0) << c.name;
      fclose(open);
    }
  }
}

// Warnings quote the path exactly as the caller gave it; a leading "./" is
// part of the path and its full stop starts an extension.
TEST_F(TypeDetectTest, PathIsTakenAsGiven) {
  WriteFile("a.wav", kAiff);
  WriteFile("b", kUncertain);
  char type[4];
  CaptureOutput capture;
  EXPECT_TRUE(QRVDetermineResourceFileType("./a.wav", type));
  EXPECT_EQ(Shown(type), "AIF\\0");
  EXPECT_TRUE(QRVDetermineResourceFileType("./b", type));
  EXPECT_EQ(Shown(type), "/B\\0\\0");
  EXPECT_FALSE(QRVDetermineResourceFileType("b", type));
  EXPECT_EQ(capture.Err(), Mismatch("./a.wav", "wav", "AIF") + Uncertain("b"));
}

// The silent core: what the first bytes and the name say, and what it
// settles on, without a line printed.
TEST_F(TypeDetectTest, EvidenceWithoutAWord) {
  const unsigned char zgi[] = {0xA5, 0x7E, 0x70, 0x01};
  const unsigned char uncertain[] = {0x01, 0x01, 0x7E, 0xD4};
  struct Case {
    const char* path;
    const unsigned char* first;
    size_t count;
    const char* signature;  // the signature's type, "" for none
    bool certain;
    const char* extension;  // its type, "" for no extension
    const char* decided;    // "" when nothing decides
    bool conflict;
  };
  const Case cases[] = {
      {"pic.zgi", zgi, 4, "ZGI", true, "ZGI", "ZGI", false},
      {"pic.png", zgi, 4, "ZGI", true, "PNG", "ZGI", true},
      {"pic.zgi", zgi, 3, "", false, "ZGI", "ZGI", false},  // too short for a signature
      {"note.%30%39x", nullptr, 0, "", false, "09X", "09X", false},
      {"a.%2a%2A%2A", uncertain, 4, "***", false, "***", "***", false},
      {"noext", uncertain, 4, "***", false, "", "", false},
      {"dir.x/noext", nullptr, 0, "", false, "X/N", "X/N", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CaptureOutput capture;
    const QRVTypeEvidence e = QRVExamineResourceType(c.path, c.first, c.count);
    EXPECT_EQ(QRVTypeText(e.signatureType), c.signature);
    EXPECT_EQ(e.certain, c.certain);
    EXPECT_EQ(QRVTypeText(e.extensionType), c.extension);
    char decided[4] = {0, 0, 0, 0};
    EXPECT_EQ(e.Decided(decided), c.decided[0] != '\0');
    EXPECT_EQ(QRVTypeText(decided), c.decided);
    EXPECT_EQ(e.Conflict(), c.conflict);
    EXPECT_EQ(capture.Err(), "");
  }
}
