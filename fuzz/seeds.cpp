// Writes the seed corpora of the fuzz targets, built with the test fixture
// builders: `fuzz_seeds DIR` fills DIR/<target>/ with small valid inputs and
// a few near misses.
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive_builder.h"
#include "files.h"
#include "image_builder.h"
#include "png_builder.h"
#include "zgi_builder.h"

namespace {

typedef std::map<std::string, std::vector<std::string>> Corpora;

std::vector<std::string> ArchiveSeeds() {
  std::vector<std::string> seeds;
  seeds.push_back(BuildArchive({}));
  seeds.push_back(BuildArchive({{"ZGI", 5, std::string(10, 'x')}}));
  const std::vector<FixtureResource> several = {
      {"ZGI", 0x80, std::string(40, 'z')},
      {"AIF", 0x81, std::string("FORM\0\0\0\x08" "AIFFCOMM", 16)},
      {"MLT", 0x1234, ""},
      {"XY", -7, std::string(3, '\xFF'), 9},
  };
  std::string archive = BuildArchive(several);
  seeds.push_back(archive);
  // Near misses: a table entry that points past the file, a record whose
  // size disagrees with its entry, a cut record.
  std::string wrongOffset = archive;
  PatchLE32(wrongOffset, EntryPosition(2) + 8, 0x7FFFFFF0u);
  seeds.push_back(wrongOffset);
  std::string wrongSize = archive;
  PatchLE32(wrongSize, RecordPosition(several, 1) + 24, 5);
  seeds.push_back(wrongSize);
  seeds.push_back(archive.substr(0, archive.size() - 20));
  return seeds;
}

// Tables whose records overlap in the ways a hostile archive would use, and
// the archive seeds beside them.
std::vector<std::string> OverlapSeeds() {
  std::vector<std::string> seeds = ArchiveSeeds();
  const std::vector<FixtureResource> three = {
      {"TXT", 1, std::string(64, 'a')}, {"TXT", 2, "b"}, {"ZGI", 3, std::string(9, 'c')}};
  const std::string archive = BuildArchive(three);
  // Every entry on the first record (the size multiplier of a bomb).
  std::string same = archive;
  for (int i = 2; i <= 3; ++i)
    same.replace(EntryPosition(i) + 8, 4, archive.substr(EntryPosition(1) + 8, 4));
  seeds.push_back(same);
  // One byte shared between neighbours: the first record one byte longer.
  std::string longer = archive;
  PatchLE32(longer, EntryPosition(1) + 20, 65);
  seeds.push_back(longer);
  // The first and last entries swapped: the long record now overlaps.
  std::string reversed = archive;
  const std::string offset1 = archive.substr(EntryPosition(1) + 8, 4);
  reversed.replace(EntryPosition(1) + 8, 4, archive.substr(EntryPosition(3) + 8, 4));
  reversed.replace(EntryPosition(3) + 8, 4, offset1);
  seeds.push_back(reversed);
  return seeds;
}

// Wildcard inputs: a byte giving the text's length, the text, the pattern.
std::vector<std::string> WildcardSeeds() {
  const std::pair<std::string, std::string> cases[] = {
      {"file.zgi", "*.zgi"}, {"abc", "a?c"},       {"aaa", "*a*a"},
      {"ab", "*"},           {"mississippi", "m*iss*p?i"}, {"x", "**"},
  };
  std::vector<std::string> seeds;
  for (const auto& c : cases)
    seeds.push_back(std::string(1, static_cast<char>(c.first.size())) + c.first + c.second);
  return seeds;
}

// ZGI files: every instruction, clipping, a short palette, a wrong
// signature, rows that end early.
std::vector<std::string> ZGISeeds() {
  ZGIFixture image;
  image.palette = {0x7C00, 0x001F, 0x03E0};
  image.width = 4;
  image.height = 2;
  image.offsetY = 2;
  image.rowData = ZGIRow(Bytes({0x81, 0x00, 0x00})) +
                  ZGIRow(Bytes({0xC5, 0x01, 0x41, 0x00, 0x01}));
  std::vector<std::string> seeds;
  seeds.push_back(BuildZGI(image));
  ZGIFixture clipped = image;
  clipped.width = 2;
  clipped.rowData += ZGIRow(Bytes({0x83, 0x02}));
  seeds.push_back(BuildZGI(clipped));
  ZGIFixture taller = image;
  taller.height = 5;
  taller.offsetX = 3;
  seeds.push_back(BuildZGI(taller));
  ZGIFixture badIndex = image;
  badIndex.rowData = ZGIRow(Bytes({0x42, 0x00, 0x07, 0x01, 0xDF, 0x09}));
  seeds.push_back(BuildZGI(badIndex));
  ZGIFixture cut = image;
  cut.rowData = Bytes({0x00, 0x09, 0x81});
  seeds.push_back(BuildZGI(cut));
  ZGIFixture tail = image;
  tail.paletteTail = "\x12";
  seeds.push_back(BuildZGI(tail));
  ZGIFixture wrong = image;
  wrong.signature = 0x12345678;
  seeds.push_back(BuildZGI(wrong));
  // Wide enough rows, with data enough after each instruction, for the
  // decoder's block-drawing paths: runs, lists and blanks of many lengths,
  // alpha pixels, an instruction past the right edge.
  ZGIFixture wide = image;
  wide.width = 150;
  wide.height = 4;
  wide.offsetY = 4;
  wide.rowData.clear();
  for (int row = 0; row < 4; ++row) {
    std::string code;
    for (int n = 1 + row; n <= 40; n += 13) {
      code += static_cast<char>(0x40 + n - 1);
      for (int i = 0; i < n; ++i) code += static_cast<char>(i % 3);
      code += Bytes({0x80 + n, row % 3, n, 0xC0 + n % 32, 0x02});
    }
    code += Bytes({0xBF, 0x01});
    wide.rowData += ZGIRow(code);
  }
  seeds.push_back(BuildZGI(wide));
  return seeds;
}

// Netpbm images for the encoder: every tuple type, PPM, a translucent
// image, one with more colours than a palette holds, and a cut one.
std::vector<std::string> ImageSeeds() {
  const TestImage small = GeneratedImage(9, 4, 6, 1);
  std::vector<std::string> seeds;
  for (const char* type : {"RGB_ALPHA", "RGB", "GRAYSCALE", "GRAYSCALE_ALPHA"})
    seeds.push_back(PAMFile(small, type));
  seeds.push_back(PPMFile(small));
  seeds.push_back(PAMFile(GradientImage(24, 16)));
  seeds.push_back(PAMFile(small).substr(0, 60));
  return seeds;
}

// qrvedit operations: a flags byte, the number of operations, three bytes
// for each (kind: 0 replace, 1 add, 2 delete; target; data length), then an
// archive seed.
std::vector<std::string> EditSeeds() {
  const std::vector<std::string> prefixes = {
      Bytes({0, 1, 0, 0, 5}),                       // replace the first resource
      Bytes({0, 3, 0, 1, 40, 1, 0x85, 7, 2, 0, 0}),  // replace, add, delete
      Bytes({1, 2, 2, 0, 0, 1, 0x80, 0}),           // overlaps accepted; delete, add empty
      Bytes({0, 2, 1, 0, 3, 2, 0x9F, 0}),           // add an existing one; delete a missing one
  };
  std::vector<std::string> seeds;
  for (const std::string& archive : ArchiveSeeds())
    for (const std::string& prefix : prefixes) seeds.push_back(prefix + archive);
  // Records that overlap: the second entry points at the first record.
  const std::vector<FixtureResource> two = {{"ZGI", 1, "abcdef"}, {"TXT", 2, "abcdef"}};
  std::string overlapping = BuildArchive(two);
  PatchLE32(overlapping, EntryPosition(2) + 8, 76);
  for (const std::string& prefix : prefixes) seeds.push_back(prefix + overlapping);
  return seeds;
}

// PNG files: every colour type, small bit depths, 16 bits, tRNS, an
// interlaced one, ignored chunks, and a cut one.
std::vector<std::string> PNGSeeds() {
  const PNGChunk plte = {"PLTE", Bytes({255, 0, 0, 0, 0, 255, 0, 255, 0})};
  const PNGChunk trns = {"tRNS", Bytes({0x80, 0})};
  std::vector<std::string> seeds;
  seeds.push_back(SimplePNG(3, 2, 8, 3, {Bytes({0, 1, 2}), Bytes({2, 2, 1})}, {plte, trns}));
  seeds.push_back(SimplePNG(5, 1, 2, 3, {Bytes({0x1B, 0x40})}, {plte}));
  seeds.push_back(SimplePNG(4, 1, 1, 0, {Bytes({0xA0})}));
  seeds.push_back(SimplePNG(2, 1, 16, 0, {Bytes({0x12, 0xFF, 0xFF, 0xFF})}, {{"tRNS", Bytes({0, 1})}}));
  seeds.push_back(SimplePNG(1, 1, 8, 4, {Bytes({0x40, 0x80})}, {{"gAMA", BE32(45455)}}));
  seeds.push_back(SimplePNG(2, 1, 8, 2, {Bytes({1, 2, 3, 4, 5, 6})}, {{"tRNS", Bytes({0, 1, 0, 2, 0, 3})}}));
  seeds.push_back(SimplePNG(1, 1, 16, 6, {Bytes({1, 2, 3, 4, 5, 6, 7, 8})}, {{"tEXt", "Comment"}}));
  seeds.push_back(BuildPNG({{"IHDR", IHDRData(2, 2, 8, 0, 1)},
                            {"IDAT", StoredZlib(Bytes({0, 0x10, 0, 0x20, 0, 0x30, 0x40}))},
                            {"IEND", ""}}));
  seeds.push_back(seeds[0].substr(0, seeds[0].size() - 20));
  return seeds;
}

// Unpack manifests: the writer's own text, other spacing and key order, a
// type in escapes, and near misses (a name that leaves the folder, a short
// digest, an unknown format, cut text).
std::vector<std::string> ManifestSeeds() {
  const std::string entry =
      "{\"index\": 1, \"type\": \"ZGI\", \"id\": 305397761, \"idHex\": \"$12340001\", "
      "\"length\": 10, \"file\": \"g001-0001.png\", "
      "\"digest\": \"06b05ab6733a618578af5f94892f3950\", "
      "\"rawDigest\": \"99aa06d3014798d86001c324468d497f\"}";
  const std::string head =
      "{\n  \"format\": 1,\n  \"archive\": \"g\\u00E9o.qrv\",\n  \"algorithm\": \"xxh3-128\",\n"
      "  \"entries\": [\n    ";
  const std::string full = head + entry + ",\n    " +
      "{\"index\": 3, \"type\": \"A\\u0001*\", \"id\": 4294967295, \"idHex\": \"$FFFFFFFF\", "
      "\"length\": 0, \"file\": \"g003-ffff.a%01*\", "
      "\"digest\": \"99aa06d3014798d86001c324468d497f\"}\n  ]\n}\n";
  std::vector<std::string> seeds = {
      full,
      "{\"entries\":[],\"algorithm\":\"xxh3-128\",\"archive\":\"a\",\"format\":1}",
      head + entry + "]}",
      full.substr(0, full.size() / 2),
  };
  std::string escaping = full;
  escaping.replace(escaping.find("g001-0001.png"), 13, "../g001.png");
  seeds.push_back(escaping);
  std::string shortDigest = full;
  shortDigest.replace(shortDigest.find("06b05ab6"), 8, "06b0");
  seeds.push_back(shortDigest);
  std::string format2 = full;
  format2.replace(format2.find("\"format\": 1"), 11, "\"format\": 2");
  seeds.push_back(format2);
  return seeds;
}

Corpora AllSeeds() {
  Corpora corpora;
  corpora["toc_listing"] = ArchiveSeeds();
  corpora["toc_overlap"] = OverlapSeeds();
  corpora["records"] = ArchiveSeeds();
  corpora["readfile"] = ArchiveSeeds();
  corpora["wildcards"] = WildcardSeeds();
  corpora["zgi_decode"] = ZGISeeds();
  corpora["zgidump_rows"] = ZGISeeds();
  corpora["png_from_zgi"] = ZGISeeds();
  corpora["pam_encode"] = ImageSeeds();
  corpora["qrvedit_ops"] = EditSeeds();
  corpora["png_encode"] = PNGSeeds();
  corpora["manifest"] = ManifestSeeds();
  return corpora;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  const std::string root = argv[1];
  MakeDirectory(root);
  for (const auto& corpus : AllSeeds()) {
    const std::string dir = root + "/" + corpus.first;
    MakeDirectory(dir);
    for (size_t i = 0; i < corpus.second.size(); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/seed-%02zu", i);
      WriteFile(dir + name, corpus.second[i]);
    }
  }
  return 0;
}
