// Reading a whole archive into a resource list, on arbitrary bytes; a list
// that was read is written out as an archive again and read back, and must
// come back record for record as written.
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "archive.h"
#include "fuzz_support.h"

namespace {

// Writes the list as an archive into memory and reads it back into `copy`.
bool RoundTrip(QRVResourceList& resources, QRVResourceList& copy) {
  MemorySink out;
  const bool written = QRVWriteFile(out.get(), resources);
  const std::string bytes = out.Bytes();
  bool read = false;
  if (written) {
    MemoryFile in(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    read = QRVReadFile(in.get(), copy);
  }
  FUZZ_CHECK(!written || read);
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  MemoryFile archive(data, size);
  QRVResourceList resources;
  const bool read = QRVReadFile(archive.get(), resources);
  if (read) {
    QRVResourceList copy;
    if (RoundTrip(resources, copy)) {
      FUZZ_CHECK(copy.size() == resources.size());
      for (auto a = resources.begin(), b = copy.begin(); a != resources.end(); ++a, ++b)
        FUZZ_CHECK((*a)->size == (*b)->size && std::memcmp(*a, *b, (*a)->size) == 0);
    }
    QRVReleaseResourceList(copy);
  }
  // Records read before a failure stay in the list, for the caller to free.
  QRVReleaseResourceList(resources);
  FUZZ_CHECK(resources.empty());
  return 0;
}
