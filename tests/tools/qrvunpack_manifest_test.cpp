// qrvunpack -m end to end: the manifest's exact bytes beside the files
// (IDs past $FFFF, a PNG with the resource's own digest), what -t and -1
// put in it, the switch applying to the archives after it, and an existing
// manifest refused before anything is written. Python's json module and
// xxh128sum, written elsewhere, judge the document and the digests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "archive_builder.h"
#include "digest.h"
#include "files.h"
#include "posix_only.h"
#include "run_tool.h"
#include "zgi_builder.h"

namespace {

// XXH3-128 of "hello" and of no bytes, as xxh128sum gives them.
const char kHelloDigest[] = "b5e9c1ad071b3e7fc779cfaa5e523818";
const char kEmptyDigest[] = "99aa06d3014798d86001c324468d497f";

class QrvunpackManifestTest : public testing::Test {
 protected:
  void SetUp() override {
    // The builder's bytes are kept so each test can compute the raw digest that the manifest must
    // report for the picture.
    zgi_ = BuildZGI(ZGIWorkedExample());
    // The archive has three entries: an ID above $FFFF, a five-byte text, and an empty resource.
    // The empty one is why kEmptyDigest appears in the expected manifest.
    WriteFile(dir_ / "a.qrv", BuildArchive({{"ZGI", 0x12340001, zgi_},
                                            {"TXT", 0x00050002, "hello"},
                                            {"AIF", 3, ""}}));
    MakeDirectory(dir_ / "out");
  }
  ToolResult Run(const std::vector<std::string>& args) {
    RunOptions options;
    // Relative names such as "a.qrv", "out" and "./a.qrv" resolve inside the temporary directory,
    // so the manifest's archive field shows exactly what was typed.
    options.cwd = dir_.path();
    return RunTool("qrvunpack", args, options);
  }
  std::string DigestOfFile(const std::string& name) {
    const std::string bytes = ReadFile(dir_ / name);
    return QRVDigestHex(QRVDigestOfBytes(bytes.data(), bytes.size()));
  }
  void ClearOut() {
    // Only the entries of out are removed, each joined as "out/" + name, so the directory stays in
    // place for the next run.
    for (const std::string& f : ListDir(dir_ / "out")) std::remove((dir_ / ("out/" + f)).c_str());
  }
  std::string zgi_;
  TempDir dir_;
};

// The fixed prefix pins two-space indentation and the key order format, archive, algorithm,
// entries. Only the archive name changes between runs.
std::string Head(const std::string& archive) {
  return "{\n  \"format\": 1,\n  \"archive\": \"" + archive +
         "\",\n  \"algorithm\": \"xxh3-128\",\n  \"entries\": [\n";
}
// This closes the entries array and the object, ending with a newline.
const char kTail[] = "  ]\n}\n";

std::string TextLine(const char* file, bool last) {
  // The TXT entry is identical in a's and b's manifests except for the file name. For example, ID
  // 0x00050002 is printed as 327682 and as "$00050002", and the file name keeps only the low four
  // hex digits, 0002.
  return std::string("    {\"index\": 2, \"type\": \"TXT\", \"id\": 327682, \"idHex\": \"$00050002\", "
                     "\"length\": 5, \"file\": \"") +
         file + "\", \"digest\": \"" + kHelloDigest + "\"}" + (last ? "\n" : ",\n");
}

}  // namespace

TEST_F(QrvunpackManifestTest, ManifestBytesBesideTheFiles) {
  ToolResult r = Run({"-d", "out", "-m", "a.qrv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(r.out, "File: a.qrv\n");
  EXPECT_EQ(ListDir(dir_ / "out"), (std::vector<std::string>{"a.manifest.json", "a001-0001.zgi",
                                                              "a002-0002.txt", "a003-0003.aif"}));
  // The digest is computed here from the builder's bytes, so the manifest must hash the resource
  // exactly as stored.
  const std::string zgiDigest = QRVDigestHex(QRVDigestOfBytes(zgi_.data(), zgi_.size()));
  EXPECT_EQ(ReadFile(dir_ / "out/a.manifest.json"),
            Head("a.qrv") +
                "    {\"index\": 1, \"type\": \"ZGI\", \"id\": 305397761, \"idHex\": \"$12340001\", "
                "\"length\": " + std::to_string(zgi_.size()) +
                ", \"file\": \"a001-0001.zgi\", \"digest\": \"" + zgiDigest + "\"},\n" +
                TextLine("a002-0002.txt", false) +
                "    {\"index\": 3, \"type\": \"AIF\", \"id\": 3, \"idHex\": \"$00000003\", "
                "\"length\": 0, \"file\": \"a003-0003.aif\", \"digest\": \"" + kEmptyDigest +
                "\"}\n" + kTail);

  // With -png the picture's entry names the PNG file, its digest, and the
  // resource's own as rawDigest; the archive is named as it was given.
  ClearOut();
  // The switches come in a different order, and the archive is given as "./a.qrv". The manifest is
  // still named a.manifest.json.
  r = Run({"-m", "-png", "-d", "out", "-!", "./a.qrv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ListDir(dir_ / "out"), (std::vector<std::string>{"a.manifest.json", "a001-0001.png",
                                                              "a002-0002.txt", "a003-0003.aif"}));
  const std::string manifest = ReadFile(dir_ / "out/a.manifest.json");
  // Only the head is compared exactly. The PNG's digest is then looked up from the bytes actually
  // written to disk.
  EXPECT_EQ(manifest.substr(0, Head("./a.qrv").size()), Head("./a.qrv"));
  EXPECT_NE(manifest.find("\"file\": \"a001-0001.png\", \"digest\": \"" +
                          DigestOfFile("out/a001-0001.png") + "\", \"rawDigest\": \"" + zgiDigest +
                          "\"}"),
            std::string::npos)
      << manifest;
}

TEST_F(QrvunpackManifestTest, FiltersListWhatWasExtracted) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> files;
    std::string manifest;  // empty: none written
  };
  const Case cases[] = {
      {{"-d", "out", "-m", "-t", "TXT", "a.qrv"}, 0, {"a.manifest.json", "a002-0002.txt"},
       Head("a.qrv") + TextLine("a002-0002.txt", true) + kTail},
      {{"-d", "out", "-m", "-1", "TXT", "2", "a.qrv"}, 0, {"a.manifest.json", "a002-0002.txt"},
       Head("a.qrv") + TextLine("a002-0002.txt", true) + kTail},
      // A type that is not there: an empty list.
      {{"-d", "out", "-m", "-t", "LVL", "a.qrv"}, 0, {"a.manifest.json"},
       "{\n  \"format\": 1,\n  \"archive\": \"a.qrv\",\n  \"algorithm\": \"xxh3-128\",\n"
       "  \"entries\": []\n}\n"},
      // One resource not found: no manifest.
      {{"-d", "out", "-m", "-1", "TXT", "9", "a.qrv"}, 1, {}, ""},
      // The switch applies to the archives after it: b's files, in the
      // current directory, and only b's manifest.
      {{"-d", "out", "a.qrv", "-d", "", "-m", "-t", "TXT", "b.qrv"}, 0,
       {"a001-0001.zgi", "a002-0002.txt", "a003-0003.aif"},
       Head("b.qrv") + TextLine("b002-0002.txt", true) + kTail},
  };
  // b.qrv is a byte copy of a.qrv, so b's manifest differs only in the archive name and the file
  // names.
  WriteFile(dir_ / "b.qrv", ReadFile(dir_ / "a.qrv"));
  for (const Case& c : cases) {
    ClearOut();
    // The last case writes b's manifest into the current directory. A copy left over from an
    // earlier case would otherwise be read by the check below.
    std::remove((dir_ / "b.manifest.json").c_str());
    ToolResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(ListDir(dir_ / "out"), c.files) << c.args[3];
    // Only the case that ends with b.qrv writes its manifest outside out. The not-found case ends
    // with a.qrv, so its missing manifest is checked in out.
    const bool inOut = c.args.back() == "a.qrv";
    const std::string path = inOut ? dir_ / "out/a.manifest.json" : dir_ / "b.manifest.json";
    if (c.manifest.empty()) {
      EXPECT_FALSE(FileExists(path));
    } else {
      EXPECT_EQ(ReadFile(path), c.manifest) << c.args[3];
    }
  }
}

TEST_F(QrvunpackManifestTest, AnExistingManifestIsRefusedBeforeAnyFileIsWritten) {
  // The stale manifest means the tool must refuse before writing any resource, leaving out with
  // only this file and its content unchanged.
  WriteFile(dir_ / "out/a.manifest.json", "old");
  ToolResult r = Run({"-d", "out", "-m", "a.qrv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "File: a.qrv\n");
  EXPECT_EQ(r.err, PlatformLine() + "Output file out/a.manifest.json already exists!\n");
  EXPECT_EQ(ListDir(dir_ / "out"), std::vector<std::string>{"a.manifest.json"});
  EXPECT_EQ(ReadFile(dir_ / "out/a.manifest.json"), "old");

  // With -! it is replaced; a second run without -! stops at the first file.
  r = Run({"-d", "out", "-!", "-m", "a.qrv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir_ / "out/a.manifest.json").substr(0, Head("a.qrv").size()),
            Head("a.qrv"));
  // With the manifest removed but the resources still present from the -! run, the refusal moves
  // to the first resource file, and no manifest is created.
  std::remove((dir_ / "out/a.manifest.json").c_str());
  r = Run({"-d", "out", "-m", "a.qrv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, PlatformLine() + "Output file out/a001-0001.zgi already exists!\n");
  EXPECT_FALSE(FileExists(dir_ / "out/a.manifest.json"));
}

// Python's json module reads the document strictly; xxh128sum recomputes
// every digest from the files on disk.
TEST_F(QrvunpackManifestTest, OutsideProgramsAgree) {
  QRV_POSIX_ONLY("the outside programs that judge the output");
  // ID 0x7FFF0011 tests a large ID whose file name keeps only 0011, and the 300000-byte text tests
  // a long resource.
  WriteFile(dir_ / "c.qrv", BuildArchive({{"ZGI", 0x00070010, zgi_},
                                          {"TXT", 0x7FFF0011, std::string(300000, 't')}}));
  ASSERT_EQ(Run({"-d", "out", "-m", "-png", "c.qrv"}).status, 0);
  // The script reads the manifest strictly. Duplicate keys and NaN or Infinity constants raise
  // errors, and non-ASCII bytes fail to decode. Each digest line is printed in xxh128sum's "digest
  // file" form so the two outputs can be compared directly. rawDigest goes to stderr, shown as "-"
  // when it is absent.
  const char kReader[] = R"PY(
import json, sys
def pairs(items):
    keys = [k for k, _ in items]
    if len(set(keys)) != len(keys): raise ValueError("duplicate key")
    return dict(items)
def reject(name): raise ValueError(name)
doc = json.loads(open(sys.argv[1], "rb").read().decode("ascii"), object_pairs_hook=pairs,
                 parse_constant=reject)
assert list(doc) == ["format", "archive", "algorithm", "entries"], list(doc)
assert doc["format"] == 1 and doc["algorithm"] == "xxh3-128"
for e in doc["entries"]:
    keys = ["index", "type", "id", "idHex", "length", "file", "digest"]
    assert list(e) in (keys, keys + ["rawDigest"]), list(e)
    assert all(type(e[k]) is int for k in ("index", "id", "length"))
    assert e["idHex"] == "$%08X" % e["id"]
    print(e["digest"] + "  " + e["file"])
    print("raw", e.get("rawDigest", "-"), file=sys.stderr)
)PY";
  ToolResult parsed = RunCommand("python3", {"-c", kReader, dir_ / "out/c.manifest.json"});
  ASSERT_EQ(parsed.status, 0) << parsed.err;
  const std::string zgiDigest = QRVDigestHex(QRVDigestOfBytes(zgi_.data(), zgi_.size()));
  // The PNG digest comes from the file on disk. The text digest is fixed in the test rather than
  // computed.
  EXPECT_EQ(parsed.out, DigestOfFile("out/c001-0010.png") + "  c001-0010.png\n" +
                            "c25d48f1e898b51d40d5dbf47a087fce  c002-0011.txt\n");
  EXPECT_EQ(parsed.err, "raw " + zgiDigest + "\nraw -\n");

  // The JSON checks have already run by this point. Only the comparison with the outside hasher is
  // skipped.
  if (access("/usr/bin/xxh128sum", X_OK) != 0) GTEST_SKIP() << "xxh128sum is not installed";
  RunOptions inOut;
  // Running inside out makes xxh128sum print the same bare file names that the manifest holds.
  inOut.cwd = dir_ / "out";
  ToolResult sums = RunCommand("/usr/bin/xxh128sum", {"c001-0010.png", "c002-0011.txt"}, inOut);
  ASSERT_EQ(sums.status, 0) << sums.err;
  EXPECT_EQ(sums.out, parsed.out);
}
