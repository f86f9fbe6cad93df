// Digests and unpack manifests: XXH3-128 against pinned values (which
// xxh128sum gives too), digests in pieces and of whole files, the manifest's
// text pinned byte for byte and read back, and the reader's refusals, each
// with its one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "capture.h"
#include "digest.h"
#include "file_io.h"
#include "files.h"
#include "manifest.h"

namespace {

// 300000 bytes of 'q': more than one block of the descriptor reader.
const std::string kLong(300000, 'q');

// A parse failure is reported as a test failure, but the test goes on with whatever digest is
// returned.
QRVDigest Parsed(const std::string& hex) {
  QRVDigest digest;
  EXPECT_TRUE(QRVParseDigestHex(hex, digest)) << hex;
  return digest;
}

QRVManifestEntry Entry(int32_t index, const char* type, uint32_t id, uint64_t length,
                       const std::string& file, const std::string& digest,
                       const std::string& rawDigest = "") {
  QRVManifestEntry entry;
  entry.index = index;
  // Copies only the type's characters, with no terminator; every type used here has at most three.
  std::memcpy(entry.type, type, std::strlen(type));
  entry.id = id;
  entry.length = length;
  entry.file = file;
  entry.digest = Parsed(digest);
  // The raw digest is optional and is set, with its flag, only when a non-empty hex string is
  // given.
  if (!rawDigest.empty()) {
    entry.hasRawDigest = true;
    entry.rawDigest = Parsed(rawDigest);
  }
  return entry;
}

// kD1 is the digest of "abc" and kD2 the digest of empty input, as the known-value cases below
// show.
const char kD1[] = "06b05ab6733a618578af5f94892f3950";
const char kD2[] = "99aa06d3014798d86001c324468d497f";

QRVManifest Sample() {
  QRVManifest manifest;
  manifest.archive = "dir/g\xE9o \"x\".qrv";
  manifest.entries.push_back(Entry(1, "ZGI", 0x12340001, 10, "g001-0001.png", kD1, kD2));
  manifest.entries.push_back(Entry(3, "A\x01*", 0xFFFFFFFF, 0, "g003-ffff.a%01*", kD2));
  return manifest;
}

// Keys come in a fixed order, with two-space indentation, one entry per line, a comma after each
// entry but the last, and a final newline.
const char kSampleText[] =
    "{\n"
    "  \"format\": 1,\n"
    "  \"archive\": \"dir/g\\u00E9o \\\"x\\\".qrv\",\n"
    "  \"algorithm\": \"xxh3-128\",\n"
    "  \"entries\": [\n"
    "    {\"index\": 1, \"type\": \"ZGI\", \"id\": 305397761, \"idHex\": \"$12340001\", "
    "\"length\": 10, \"file\": \"g001-0001.png\", "
    "\"digest\": \"06b05ab6733a618578af5f94892f3950\", "
    "\"rawDigest\": \"99aa06d3014798d86001c324468d497f\"},\n"
    "    {\"index\": 3, \"type\": \"A\\u0001*\", \"id\": 4294967295, \"idHex\": \"$FFFFFFFF\", "
    "\"length\": 0, \"file\": \"g003-ffff.a%01*\", "
    "\"digest\": \"99aa06d3014798d86001c324468d497f\"}\n"
    "  ]\n"
    "}\n";

// Type fields are compared on all four bytes, and raw digests are compared through RawDigest() as
// well as by their flags.
void ExpectSameEntries(const QRVManifest& a, const QRVManifest& b) {
  EXPECT_EQ(a.format, b.format);
  EXPECT_EQ(a.archive, b.archive);
  ASSERT_EQ(a.entries.size(), b.entries.size());
  for (size_t k = 0; k < a.entries.size(); ++k) {
    const QRVManifestEntry& x = a.entries[k];
    const QRVManifestEntry& y = b.entries[k];
    EXPECT_EQ(x.index, y.index);
    EXPECT_EQ(std::memcmp(x.type, y.type, 4), 0);
    EXPECT_EQ(x.id, y.id);
    EXPECT_EQ(x.length, y.length);
    EXPECT_EQ(x.file, y.file);
    EXPECT_TRUE(x.digest == y.digest);
    EXPECT_EQ(x.hasRawDigest, y.hasRawDigest);
    EXPECT_TRUE(x.RawDigest() == y.RawDigest());
  }
}

}  // namespace

TEST(DigestTest, KnownValuesInOnePieceAndInMany) {
  const struct {
    std::string bytes;
    const char* hex;
  } cases[] = {
      {"", "99aa06d3014798d86001c324468d497f"},
      {"abc", "06b05ab6733a618578af5f94892f3950"},
      {kLong, "e797f3bc0e708aacffbc10a4d5da2358"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QRVDigestHex(QRVDigestOfBytes(c.bytes.data(), c.bytes.size())), c.hex);
    // Pieces of every size from 1 up, and the digester starts over after
    // each Finish.
    QRVDigester digester;
    // One digester serves every piece size, so each Finish must leave it ready for new input; a
    // piece larger than the input is a single Update.
    for (size_t piece : {size_t(1), size_t(7), size_t(4096), size_t(65537)}) {
      for (size_t at = 0; at < c.bytes.size(); at += piece)
        digester.Update(c.bytes.data() + at, std::min(piece, c.bytes.size() - at));
      EXPECT_EQ(QRVDigestHex(digester.Finish()), c.hex) << piece;
      if (c.bytes.size() > 10000 && piece == 1) break;  // one byte at a time once is enough
    }
  }
}

TEST(DigestTest, OfAWholeDescriptor) {
  TempDir dir;
  // Covers an empty file, a short one and kLong, which needs more than one read.
  for (const std::string& bytes : {std::string(), std::string("abc"), kLong}) {
    WriteFile(dir / "f", bytes);
    const int fd = QRVOpenReadOnly(dir / "f");
    ASSERT_GE(fd, 0);
    QRVDigest digest;
    ASSERT_TRUE(QRVDigestOfDescriptor(fd, digest));
    EXPECT_TRUE(digest == QRVDigestOfBytes(bytes.data(), bytes.size()));
    QRVCloseDescriptor(fd);
  }
}

TEST(DigestTest, HexTextBothWays) {
  QRVDigest digest;
  // i * 0x11 gives the bytes 00, 11, 22 up to ff.
  for (int i = 0; i < 16; ++i) digest.bytes[i] = static_cast<unsigned char>(i * 0x11);
  EXPECT_EQ(QRVDigestHex(digest), "00112233445566778899aabbccddeeff");
  QRVDigest back;
  EXPECT_TRUE(QRVParseDigestHex("00112233445566778899aabbccddeeff", back));
  EXPECT_TRUE(back == digest);
  EXPECT_TRUE(QRVParseDigestHex("00112233445566778899AABBCCDDEEFF", back));  // either case
  EXPECT_TRUE(back == digest);
  EXPECT_FALSE(back != digest);

  // Exactly 32 hex digits are accepted, with no prefix and no whitespace.
  const char* refused[] = {"",
                           "00112233445566778899aabbccddeef",    // 31 digits
                           "00112233445566778899aabbccddeeff0",  // 33
                           "00112233445566778899aabbccddeefg",
                           " 0112233445566778899aabbccddeeff",
                           "0x112233445566778899aabbccddeeff"};
  for (const char* text : refused) {
    // Each refused text is parsed into a copy, to show that a failed parse leaves its output as it
    // was.
    QRVDigest untouched = digest;
    EXPECT_FALSE(QRVParseDigestHex(text, untouched)) << text;
    EXPECT_TRUE(untouched == digest) << text;
  }
  // The length comes from the string's size and not from a terminator: 32 characters ending in NUL
  // are refused.
  EXPECT_FALSE(QRVParseDigestHex(std::string("00112233445566778899aabbccddeef\0", 32), back));
}

TEST(ManifestTest, TextIsPinnedAndReadsBack) {
  EXPECT_EQ(QRVManifestText(Sample()), kSampleText);
  QRVManifest empty;
  empty.archive = "e.qrv";
  // An empty entry list is written as [] on the same line as its key.
  EXPECT_EQ(QRVManifestText(empty),
            "{\n  \"format\": 1,\n  \"archive\": \"e.qrv\",\n  \"algorithm\": \"xxh3-128\",\n"
            "  \"entries\": []\n}\n");

  TempDir dir;
  // Writing to a file and reading back must give the same fields, without any message on stderr.
  for (const QRVManifest& manifest : {Sample(), empty}) {
    WriteFile(dir / "m.manifest.json", QRVManifestText(manifest));
    QRVManifest read;
    CaptureOutput capture;
    ASSERT_TRUE(QRVReadManifest(dir / "m.manifest.json", read));
    EXPECT_EQ(capture.Err(), "");
    ExpectSameEntries(read, manifest);
  }
  // Other spacing, key order and a UTF-8 character U+00E9 read as well.
  QRVManifest read;
  // The key order here is reversed and there is no whitespace. The digest is upper-case, and the
  // type is the UTF-8 bytes C3 A9.
  ASSERT_TRUE(QRVParseManifest(
      "{\"entries\":[{\"file\":\"f\",\"digest\":\"06B05AB6733A618578AF5F94892F3950\",\"length\":2,"
      "\"idHex\":\"$00000010\",\"id\":16,\"type\":\"\xC3\xA9\",\"index\":2}],"
      "\"algorithm\":\"xxh3-128\",\"archive\":\"a\",\"format\":1}",
      "x", read));
  ASSERT_EQ(read.entries.size(), 1u);
  // U+00E9 is stored as the single byte E9, and the rest of the type field is zero.
  EXPECT_EQ(read.entries[0].type[0], '\xE9');
  EXPECT_EQ(read.entries[0].type[1], '\0');
  EXPECT_EQ(QRVDigestHex(read.entries[0].digest), kD1);
}

TEST(ManifestTest, WritingRefusesAnExistingFileUnlessOverwriting) {
  TempDir dir;
  const std::string path = dir / "g.manifest.json";
  // The manifest path is the directory joined with the name plus ".manifest.json"; an empty
  // directory gives the bare name.
  EXPECT_EQ(QRVManifestPath(dir.path(), "g"), path);
  EXPECT_EQ(QRVManifestPath("", "g"), "g.manifest.json");
  WriteFile(path, "old");
  {
    CaptureOutput capture;
    EXPECT_FALSE(QRVWriteManifest(path, Sample(), false));
    EXPECT_EQ(capture.Err(), "Output file " + path + " already exists!\n");
  }
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_TRUE(QRVWriteManifest(path, Sample(), true));
  EXPECT_EQ(ReadFile(path), kSampleText);
}

// Each manifest differs from a good one in one place; the line names the
// manifest and the fault, and the caller's manifest is left as it was.
TEST(ManifestTest, ReaderRefusals) {
  // A valid manifest with one entry, where ENTRY marks the spot for a second entry that each case
  // supplies.
  const std::string good =
      "{\"format\": 1, \"archive\": \"a.qrv\", \"algorithm\": \"xxh3-128\", \"entries\": "
      "[{\"index\": 1, \"type\": \"ZGI\", \"id\": 1, \"idHex\": \"$00000001\", \"length\": 3, "
      "\"file\": \"a001-0001.zgi\", \"digest\": \"06b05ab6733a618578af5f94892f3950\"}, ENTRY]}";
  auto with = [&](const std::string& entry) {
    // Splices the second entry in place of ENTRY, whose length of 5 is skipped.
    return good.substr(0, good.find("ENTRY")) + entry + good.substr(good.find("ENTRY") + 5);
  };
  // Builds a valid second entry with one field changed; an empty value leaves that field out, and
  // rawDigest, not among the defaults, is appended.
  auto entry = [](const std::string& field, const std::string& value) {
    std::string fields[][2] = {{"index", "2"},
                               {"type", "\"TXT\""},
                               {"id", "2"},
                               {"idHex", "\"$00000002\""},
                               {"length", "0"},
                               {"file", "\"a002-0002.txt\""},
                               {"digest", "\"99aa06d3014798d86001c324468d497f\""}};
    std::string text = "{";
    for (auto& f : fields) {
      if (f[0] == field && value.empty()) continue;  // the field left out
      // text starts as "{" with size 1, so every field but the first is preceded by a comma.
      if (text.size() > 1) text += ", ";
      text += "\"" + f[0] + "\": " + (f[0] == field ? value : f[1]);
    }
    if (field == "rawDigest") text += ", \"rawDigest\": " + value;
    return text + "}";
  };
  const struct {
    std::string text;
    const char* fault;
  } cases[] = {
      {"", "it is not JSON"},
      {"{\"format\": 1,}", "it is not JSON"},
      {"{\"format\": 1} x", "it is not JSON"},
      {"[1]", "it is not a JSON object"},
      {std::string(20, '[') + std::string(20, ']'), "it is nested too deeply"},
      // Depth counts brackets, with values between them but not in strings.
      {[] {
         std::string deep;
         // Seventeen levels of arrays with values in them already exceed the depth limit.
         for (int k = 0; k < 17; ++k) deep += "[1, ";
         return deep + std::string(17, ']');
       }(),
       "it is nested too deeply"},
      {"[\"" + std::string(20, '[') + "\", \"\\\"{{{{{{{{{{{{{{{{{{{{\"]", "it is not a JSON object"},
      {"{\"archive\": \"a\"}", "it has no format"},
      {"{\"format\": 2}", "its format is not 1"},
      {"{\"format\": \"1\"}", "its format is not 1"},
      {"{\"format\": 1.0}", "its format is not 1"},
      {"{\"format\": 1, \"algorithm\": \"xxh64\"}", "its algorithm is not xxh3-128"},
      {"{\"format\": 1, \"algorithm\": \"xxh3-128\", \"entries\": []}", "it has no archive"},
      {"{\"format\": 1, \"algorithm\": \"xxh3-128\", \"archive\": \"\\u0100\", \"entries\": []}",
       "its archive is not a name"},
      {"{\"format\": 1, \"algorithm\": \"xxh3-128\", \"archive\": \"a\"}", "it has no entries"},
      {"{\"format\": 1, \"algorithm\": \"xxh3-128\", \"archive\": \"a\", \"entries\": {}}",
       "its entries are not a list"},
      {with("7"), "entry 2 is not an object"},
      {with(entry("digest", "")), "entry 2 has no digest"},
      {with(entry("index", "")), "entry 2 has no index"},
      {with(entry("file", "")), "entry 2 has no file"},
      {with(entry("idHex", "")), "entry 2 has no idHex"},
      {with(entry("digest", "\"99aa06d3014798d86001c324468d497\"")), "entry 2 has a bad digest"},
      {with(entry("digest", "\"99aa06d3014798d86001c324468d497z\"")), "entry 2 has a bad digest"},
      {with(entry("digest", "16")), "entry 2 has a bad digest"},
      {with(entry("rawDigest", "\"\"")), "entry 2 has a bad rawDigest"},
      {with(entry("index", "0")), "entry 2 has a bad index"},
      {with(entry("index", "-1")), "entry 2 has a bad index"},
      {with(entry("index", "2147483648")), "entry 2 has a bad index"},
      {with(entry("index", "2.5")), "entry 2 has a bad index"},
      {with(entry("id", "4294967296")), "entry 2 has a bad id"},
      {with(entry("id", "\"2\"")), "entry 2 has a bad id"},
      {with(entry("idHex", "\"00000002\"")), "entry 2 has an idHex that is not its id"},
      {with(entry("idHex", "\"$00000003\"")), "entry 2 has an idHex that is not its id"},
      {with(entry("length", "-3")), "entry 2 has a bad length"},
      {with(entry("type", "\"\"")), "entry 2 has a bad type"},
      {with(entry("type", "\"ABCDE\"")), "entry 2 has a bad type"},
      {with(entry("type", "\"A\\u0000\"")), "entry 2 has a bad type"},
      {with(entry("type", "\"\\u0100\"")), "entry 2 has a bad type"},
      {with(entry("type", "3")), "entry 2 has a bad type"},
      {with(entry("file", "\"../a002-0002.txt\"")), "entry 2 has a file that is not a plain name"},
      {with(entry("file", "\"..\"")), "entry 2 has a file that is not a plain name"},
      {with(entry("file", "\".\"")), "entry 2 has a file that is not a plain name"},
      {with(entry("file", "\"/etc/passwd\"")), "entry 2 has a file that is not a plain name"},
      {with(entry("file", "\"sub\\\\a.txt\"")), "entry 2 has a file that is not a plain name"},
      {with(entry("file", "\"C:a.txt\"")), "entry 2 has a file that is not a plain name"},
      {with(entry("file", "\"\"")), "entry 2 has a file that is not a plain name"},
      {with(entry("file", "\"a\\u0000b\"")), "entry 2 has a file that is not a plain name"},
  };
  TempDir dir;
  const std::string path = dir / "p.manifest.json";
  QRVManifest kept;
  kept.archive = "kept";
  for (const auto& c : cases) {
    WriteFile(path, c.text);
    // Each case starts from a manifest with an archive name, and the refusal must neither change
    // that name nor add entries.
    QRVManifest manifest = kept;
    CaptureOutput capture;
    EXPECT_FALSE(QRVReadManifest(path, manifest)) << c.text;
    // Every refusal is one line naming the path and the fault, ending with a full stop.
    EXPECT_EQ(capture.Err(), "Manifest " + path + " is not valid: " + c.fault + ".\n") << c.text;
    EXPECT_EQ(manifest.archive, "kept");
    EXPECT_TRUE(manifest.entries.empty());
  }
  // The good one with a good second entry, a 4-byte type and one that is
  // a plain name with two dots in it.
  WriteFile(path, with(entry("type", "\"ABCD\"")));
  QRVManifest manifest;
  EXPECT_TRUE(QRVReadManifest(path, manifest));
  WriteFile(path, with(entry("file", "\"a..b\"")));
  EXPECT_TRUE(QRVReadManifest(path, manifest));
}

TEST(ManifestTest, ReaderRefusesLargeAndMissingFiles) {
  TempDir dir;
  const std::string path = dir / "big.manifest.json";
  // Valid JSON up to the limit, one byte past it.
  std::string big = QRVManifestText(Sample());
  // Spaces are inserted after the opening brace, so the text stays valid JSON and is exactly one
  // byte over the limit.
  big.insert(1, QRV_MANIFEST_MAX_SIZE + 1 - big.size(), ' ');
  WriteFile(path, big);
  QRVManifest manifest;
  {
    CaptureOutput capture;
    EXPECT_FALSE(QRVReadManifest(path, manifest));
    EXPECT_EQ(capture.Err(), "Manifest " + path + " is not valid: it is larger than 64 MiB.\n");
  }
  // Removing one space leaves the file exactly at the limit, which is accepted.
  big.erase(1, 1);
  WriteFile(path, big);
  EXPECT_TRUE(QRVReadManifest(path, manifest));
  ExpectSameEntries(manifest, Sample());
  // Releases the large buffer.
  big.clear();

  CaptureOutput capture;
  // A missing file gets the open error and not a "not valid" message.
  EXPECT_FALSE(QRVReadManifest(dir / "none.manifest.json", manifest));
  EXPECT_EQ(capture.Err(), "Could not open input file " + (dir / "none.manifest.json") + "\n");
}

TEST(ManifestTest, PlainFileNames) {
  // Leading dots, a lone run of three dots, a dash, spaces and non-ASCII bytes are all plain.
  for (const char* name : {"a", "a.b", "a..b", "...", "-x", "a b", "\xC3\xA9"})
    EXPECT_TRUE(QRVIsPlainFileName(name)) << name;
  for (const char* name : {"", ".", "..", "a/b", "/a", "a\\b", "C:x", "x:"})
    EXPECT_FALSE(QRVIsPlainFileName(name)) << name;
  // An embedded NUL makes a name not plain; the std::string carries all three bytes.
  EXPECT_FALSE(QRVIsPlainFileName(std::string("a\0b", 3)));
}
