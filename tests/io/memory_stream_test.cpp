// Memory streams: every byte read back, in order, for no bytes, one and many.
#include "memory_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string ReadAll(FILE* stream) {
  std::string bytes;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, n);
  return bytes;
}

}  // namespace

TEST(MemoryStream, ReadsBackEveryByte) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{70000}}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    FILE* stream = QRVOpenMemoryStream(bytes.data(), bytes.size());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(stream), bytes);
    EXPECT_NE(std::feof(stream), 0);
    // It seeks as a file does: the readers measure their input that way.
    ASSERT_EQ(std::fseek(stream, 0, SEEK_END), 0);
    EXPECT_EQ(std::ftell(stream), static_cast<long>(size));
    std::fclose(stream);
  }
}
