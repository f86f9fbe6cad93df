// Loading ZGI files: the checks, the byte order of the headers, release.
#include <gtest/gtest.h>

#include <algorithm>

#include "archive.h"
#include "archive_builder.h"
#include "files.h"
#include "zgi_fixtures.h"

namespace {

class ZGIReaderTest : public testing::Test {
 protected:
  void SetUp() override { InitPlatformQuietly(); }
};

// Two colours, a 2 x 1 image, one row.
ZGIFixture SmallImage() {
  ZGIFixture f;
  f.palette = {kRed, kBlue};
  f.width = 2;
  f.height = 1;
  f.offsetX = -3;
  f.offsetY = 1;
  f.rowData = ZGIRow(Bytes({0x80, 0x01}));
  return f;
}

void PatchBE32(std::string& bytes, size_t at, uint32_t value) {
  std::string be;
  PutBE32(be, value);
  bytes.replace(at, 4, be);
}

}  // namespace

TEST_F(ZGIReaderTest, RefusesBadFilesWithOneLineAndLeavesTheRecordAlone) {
  const std::string good = BuildZGI(SmallImage());  // 16 + 4 + 20 + 4 bytes
  const uint32_t size = static_cast<uint32_t>(good.size());
  std::string littleEndianSignature = good;
  PatchBE32(littleEndianSignature, 0, 0x01707EA5);
  std::string badSignatureAndOffset = littleEndianSignature;
  PatchBE32(badSignatureAndOffset, 8, size);
  std::string offsetAtEnd = good;
  PatchBE32(offsetAtEnd, 8, size);
  std::string offsetTopBit = good;  // a huge unsigned offset, not a negative one
  PatchBE32(offsetTopBit, 8, 0x80000014);
  std::string offsetInHeader = good;
  PatchBE32(offsetInHeader, 8, 15);
  std::string headerCut = good;
  PatchBE32(headerCut, 8, size - 19);

  const struct {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"empty", "", "Error finding file length (ZGI file may be empty).\n"},
      {"shorter than the file header", good.substr(0, 15),
       "ZGI file is too short for its 16-byte file header.\n"},
      {"little-endian signature", littleEndianSignature,
       "File is not an ZGI resource (signature is invalid).\n"},
      {"signature reported before offset", badSignatureAndOffset,
       "File is not an ZGI resource (signature is invalid).\n"},
      {"offset at the end", offsetAtEnd, "ZGI file has an invalid byte offset for image data.\n"},
      {"offset with top bit", offsetTopBit, "ZGI file has an invalid byte offset for image data.\n"},
      {"offset inside the file header", offsetInHeader,
       "ZGI file has its image data offset inside the 16-byte file header.\n"},
      {"image header cut short", headerCut, "ZGI file is too short for its 20-byte image header.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZGIPointers pointers;
    pointers.bufferSize = 77;  // a sentinel that must survive
    std::string err;
    EXPECT_FALSE(ReadZGIBytes(c.bytes, pointers, err));
    EXPECT_EQ(err, c.message);
    EXPECT_EQ(pointers.buffer, nullptr);
    EXPECT_EQ(pointers.bufferSize, 77u);
  }
}

TEST_F(ZGIReaderTest, HeaderValuesInHostOrderAndPointersIntoTheBuffer) {
  // A small file is read into memory; one of a mebibyte or more (here with
  // bytes after its row) is viewed where the system can, and converting
  // its headers leaves the file itself as it was.
  for (size_t after : {size_t{0}, size_t{1} << 20}) {
    SCOPED_TRACE(after);
    const std::string bytes = BuildZGI(SmallImage()) + std::string(after, '\x5A');
    ZGIPointers p;
    FILE* file = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), file);
    fflush(file);
    fseek(file, 7, SEEK_SET);  // the whole file is read whatever the position
    ASSERT_TRUE(ZGIReadFile(file, p));
#if defined(_WIN32) || defined(__EMSCRIPTEN__)
    EXPECT_FALSE(p.mapped);  // these systems always read
#else
    EXPECT_EQ(p.mapped, after > 0);
#endif
    EXPECT_EQ(p.bufferSize, bytes.size());
    EXPECT_EQ(ZGISignature(p), ZGI_SIGNATURE);
    EXPECT_EQ(ZGIImageCount(p), 1);
    EXPECT_EQ(ZGIImageOffset(p), 20u);
    EXPECT_EQ(p.colorCount, 2u);
    EXPECT_EQ(p.palette, p.buffer + 16);
    EXPECT_EQ(p.image, p.buffer + 20);
    EXPECT_EQ(p.rows, p.buffer + 40);
    EXPECT_EQ(ZGIWidth(p), 2);
    EXPECT_EQ(ZGIHeight(p), 1);
    EXPECT_EQ(ZGIOffsetX(p), -3);
    EXPECT_EQ(ZGIOffsetY(p), 1);
    // The palette and the rows stay in file order; the uninterpreted 32-bit
    // words are converted like the other fields.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p.palette), 4), bytes.substr(16, 4));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p.rows), 4), bytes.substr(40, 4));
    EXPECT_EQ(ZGIReadUInt32(p.buffer + 12), 0x33445566u);
    EXPECT_EQ(ZGIReadUInt32(p.image + 16), 0x0F1E2D3Cu);

    ZGIRelease(p);
    EXPECT_EQ(p.buffer, nullptr);
    EXPECT_EQ(p.bufferSize, 0u);
    EXPECT_EQ(p.palette, nullptr);
    EXPECT_EQ(p.colorCount, 0u);
    EXPECT_EQ(p.image, nullptr);
    EXPECT_EQ(p.rows, nullptr);
    EXPECT_FALSE(p.mapped);
    ZGIRelease(p);

    std::string kept(bytes.size(), '\0');
    fseek(file, 0, SEEK_SET);
    EXPECT_EQ(fread(&kept[0], 1, kept.size(), file), kept.size());
    EXPECT_TRUE(kept == bytes);
    fclose(file);
  }
}

TEST_F(ZGIReaderTest, WithHostOrderBigEndianNothingIsSwapped) {
  // A host whose order is the file's own converts nothing. Emulated here by
  // claiming big-endian and giving the header fields in this host's order.
  std::string bytes = BuildZGI(SmallImage());
  const bool hostIsLittle = gNativeByteOrderIsLittleEndian != 0;
  for (auto field : {std::pair<size_t, size_t>{0, 4}, {6, 2}, {8, 4}, {12, 4}, {24, 2}, {26, 2},
                     {32, 2}, {34, 2}, {36, 4}})
    if (hostIsLittle) std::reverse(bytes.begin() + field.first, bytes.begin() + field.first + field.second);
  ByteOrderOverride bigEndian(false);
  ZGIPointers p;
  std::string err;
  ASSERT_TRUE(ReadZGIBytes(bytes, p, err));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p.buffer), p.bufferSize), bytes);
  EXPECT_EQ(ZGIImageOffset(p), 20u);
  EXPECT_EQ(ZGIWidth(p), 2);
  EXPECT_EQ(ZGIOffsetX(p), -3);
  ZGIRelease(p);
}

TEST_F(ZGIReaderTest, ColorCountFromTheImageOffset) {
  // Offsets 16, 17, 18 and 21: an odd gap leaves a byte that is no entry, and
  // the image header then sits at an odd address.
  const struct {
    std::vector<uint16_t> palette;
    std::string tail;
    uint32_t colorCount;
  } cases[] = {{{}, "", 0}, {{}, "\x01", 0}, {{kRed}, "", 1}, {{kRed, kBlue}, "\x01", 2}};
  for (const auto& c : cases) {
    ZGIFixture f = SmallImage();
    f.palette = c.palette;
    f.paletteTail = c.tail;
    f.rowData.clear();
    f.offsetY = 0;
    SCOPED_TRACE(ZGIImageOffsetOf(f));
    ZGIPointers p;
    std::string err;
    ASSERT_TRUE(ReadZGIBytes(BuildZGI(f), p, err));
    EXPECT_EQ(p.colorCount, c.colorCount);
    EXPECT_EQ(ZGIWidth(p), 2);
    EXPECT_EQ(ZGIOffsetX(p), -3);
    ZGIRelease(p);
  }
}
