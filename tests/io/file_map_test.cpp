// Private file views: a regular file's bytes, changes to the view kept from
// the file; none for anything else, where the caller reads instead.
#include "file_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "memory_stream.h"

namespace {

// Windows and WebAssembly make no views: their callers always read.
#if defined(_WIN32) || defined(__EMSCRIPTEN__)
constexpr bool kViews = false;
#else
constexpr bool kViews = true;
#endif

std::string ReadAll(FILE* stream) {
  std::string bytes;
  char buffer[4096];
  size_t n;
  std::fseek(stream, 0, SEEK_SET);
  while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, n);
  return bytes;
}

}  // namespace

TEST(FileMap, AViewHoldsTheFileAndKeepsItsChangesFromIt) {
  std::string bytes(70000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  ASSERT_EQ(std::fflush(file), 0);
  void* view = QRVMapFilePrivately(file, bytes.size());
  if (!kViews) {
    EXPECT_EQ(view, nullptr);
  } else {
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::memcmp(view, bytes.data(), bytes.size()), 0);
    unsigned char* at = static_cast<unsigned char*>(view);
    at[0] ^= 0xFF;
    at[bytes.size() - 1] ^= 0xFF;
    EXPECT_EQ(at[0], static_cast<unsigned char>(bytes[0] ^ 0xFF));
    QRVUnmapFile(view, bytes.size());
  }
  EXPECT_TRUE(ReadAll(file) == bytes);

  // A size that is not the file's gets none.
  EXPECT_EQ(QRVMapFilePrivately(file, bytes.size() - 1), nullptr);
  EXPECT_EQ(QRVMapFilePrivately(file, bytes.size() + 1), nullptr);
  std::fclose(file);
}

TEST(FileMap, NoViewOfWhatIsNoRegularFile) {
  const std::string bytes(5000, 'x');
  FILE* memory = QRVOpenMemoryStream(bytes.data(), bytes.size());
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(QRVMapFilePrivately(memory, bytes.size()), nullptr);
  std::fclose(memory);

  FILE* empty = std::tmpfile();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(QRVMapFilePrivately(empty, 0), nullptr);
  std::fclose(empty);
}
