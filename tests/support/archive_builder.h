// Builds QRV archive bytes from a readable list of resources, independently
// of the library's writer, so tests can state their input in a few lines.
#ifndef QRV_TEST_ARCHIVE_BUILDER_H
#define QRV_TEST_ARCHIVE_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

struct FixtureResource {
  std::string type;  // up to four bytes
  int32_t id = 0;
  std::string data;
  int32_t flags = 0;  // stored in the record; the entry id is id + flags
};

// Little-endian appenders.
void PutLE16(std::string& out, uint16_t value);
void PutLE32(std::string& out, uint32_t value);
void PutBE16(std::string& out, uint16_t value);
void PutBE32(std::string& out, uint32_t value);

// A complete, consistent archive: QRV header, table, FQS header, records.
std::string BuildArchive(const std::vector<FixtureResource>& resources);

// The file offset of entry `index`'s 24 bytes, and of record `index`
// (1-based) in an archive built from `resources`.
size_t EntryPosition(int index);
size_t RecordPosition(const std::vector<FixtureResource>& resources, int index);

// A record in host order as the library holds it (one malloc'ed block, to
// be freed with free()), made directly from the fixture.
struct QRVResource;
QRVResource* MakeRecord(const FixtureResource& resource);

// Overwrites 4 bytes at `position` with `value`, little-endian.
void PatchLE32(std::string& bytes, size_t position, uint32_t value);
void PatchLE16(std::string& bytes, size_t position, uint16_t value);

#endif
