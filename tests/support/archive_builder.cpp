/*
 * Writes a whole QRV archive into a string, little-endian: a header with the count, a chain of
 * 24-byte table entries, a 48-byte FQS header, then the records. EntryPosition and RecordPosition
 * recompute BuildArchive's layout so that tests can patch single fields with PatchLE32 and
 * PatchLE16, so all three must change together. MakeRecord builds one record directly in memory
 * with the same 28-byte header.
 */
#include "archive_builder.h"

#include <cstdlib>
#include <cstring>

#include "archive.h"

namespace {

// The type is cut or padded with NUL bytes to exactly four: "AB" gives "AB\0\0" and "ABCDE" gives
// "ABCD".
std::string TypeBytes(const std::string& type) {
  std::string bytes = type.substr(0, 4);
  bytes.resize(4, '\0');
  return bytes;
}

}  // namespace

void PutLE16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void PutLE32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void PutBE16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value & 0xFF));
}

void PutBE32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::string BuildArchive(const std::vector<FixtureResource>& resources) {
  const uint32_t n = static_cast<uint32_t>(resources.size());
  std::string out;
  // The 138 header bytes, then the count as 16 bits (truncated above 65535) and as 32 bits, put
  // entry 0 at 144, as EntryPosition expects.
  out.push_back('\x01');
  out.append(137, '\0');
  PutLE16(out, static_cast<uint16_t>(n));
  PutLE32(out, n);

  // Entry 0, then one entry per resource.
  PutLE32(out, 1);
  PutLE32(out, 0);
  PutLE32(out, 0xFFFFFFFFu);
  PutLE32(out, 0);
  PutLE32(out, 0);
  PutLE32(out, 0);
  // 76 is the FQS header's 48 bytes (26 text, 18 constants, 4 count) plus a 28-byte record header,
  // so each entry's offset counts from the start of the FQS header to its record's data.
  uint32_t offset = 76;
  for (uint32_t k = 0; k < n; ++k) {
    const FixtureResource& r = resources[k];
    // The entries chain in order: entry 0 holds 1, resource k's entry holds k + 2, and the last
    // holds 0.
    PutLE32(out, k + 1 == n ? 0 : k + 2);
    PutLE32(out, 0);
    PutLE32(out, offset);
    out += TypeBytes(r.type);
    // The entry stores the sum while the record stores id and flags apart: id 128 with flags 2
    // gives 130 here but 128 in the record.
    PutLE32(out, static_cast<uint32_t>(r.id) + static_cast<uint32_t>(r.flags));
    PutLE32(out, static_cast<uint32_t>(r.data.size()));
    offset += 28 + static_cast<uint32_t>(r.data.size());
  }

  out += "FQS Format Resource File\r\n";
  std::string constants(18, '\0');
  constants[5] = '\x1A';
  out += constants;
  PutLE32(out, n);

  for (const FixtureResource& r : resources) {
    out += TypeBytes(r.type);
    PutLE32(out, static_cast<uint32_t>(r.id));
    out.append(12, '\0');
    PutLE32(out, static_cast<uint32_t>(r.flags));
    PutLE32(out, 28 + static_cast<uint32_t>(r.data.size()));
    out += r.data;
  }
  return out;
}

size_t EntryPosition(int index) { return 144 + 24 * static_cast<size_t>(index); }

size_t RecordPosition(const std::vector<FixtureResource>& resources, int index) {
  // The records start at 144 + 24 for entry 0 + 48 FQS bytes = 216, plus 24 per resource. The
  // index is 1-based: with data sizes 10 and 5, record 2 is at 216 + 48 + 38 = 302.
  size_t position = 216 + 24 * resources.size();
  for (int k = 1; k < index; ++k) position += 28 + resources[k - 1].data.size();
  return position;
}

void PatchLE32(std::string& bytes, size_t position, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[position + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PatchLE16(std::string& bytes, size_t position, uint16_t value) {
  bytes[position] = static_cast<char>(value & 0xFF);
  bytes[position + 1] = static_cast<char>(value >> 8);
}

QRVResource* MakeRecord(const FixtureResource& resource) {
  const size_t size = 28 + resource.data.size();
  QRVResource* record = static_cast<QRVResource*>(std::malloc(size));
  std::memset(record, 0, 28);
  std::memcpy(record->type, TypeBytes(resource.type).data(), 4);
  record->id = resource.id;
  record->flags = resource.flags;
  record->size = static_cast<uint32_t>(size);
  if (!resource.data.empty()) std::memcpy(record->data(), resource.data.data(), resource.data.size());
  return record;
}
