// XXH3-128 digests. The hash is compiled into this file alone, from the
// header, so no hashing library is linked and its names stay private here.
#include "digest.h"

#include <cstring>
#include <vector>

#include "file_io.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

// The block read at a time by QRVDigestOfDescriptor.
constexpr size_t kReadBlock = 1 << 18;

// Gives 0 to 15 for a hexadecimal digit of either case and -1 for any other character; 'B' gives
// 11.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Copies the hash's canonical byte form, so the digest's bytes do not depend on the host's byte
// order.
QRVDigest FromHash(XXH128_hash_t hash) {
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, hash);
  QRVDigest digest;
  static_assert(sizeof canonical.digest == sizeof digest.bytes, "a digest is 16 bytes");
  std::memcpy(digest.bytes, canonical.digest, sizeof digest.bytes);
  return digest;
}

}  // namespace

bool operator==(const QRVDigest& a, const QRVDigest& b) {
  return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

bool operator!=(const QRVDigest& a, const QRVDigest& b) { return !(a == b); }

// The hash's state, held by value (it asks for 64-byte alignment, which
// the allocation of C++17 gives).
struct QRVDigester::State {
  XXH3_state_t xxh;
};

// XXH3_INITSTATE prepares a state not made by XXH3_createState; it must come before the first
// reset.
QRVDigester::QRVDigester() : state_(new State) {
  XXH3_INITSTATE(&state_->xxh);
  XXH3_128bits_reset(&state_->xxh);
}

QRVDigester::~QRVDigester() = default;

// A zero length is skipped, so a null `data` with no bytes never reaches the hash.
void QRVDigester::Update(const void* data, size_t n) {
  if (n > 0) XXH3_128bits_update(&state_->xxh, data, n);
}

// Resetting after the digest lets the digester be reused; a second Finish with no Update in
// between gives the digest of no bytes.
QRVDigest QRVDigester::Finish() {
  const QRVDigest digest = FromHash(XXH3_128bits_digest(&state_->xxh));
  XXH3_128bits_reset(&state_->xxh);
  return digest;
}

QRVDigest QRVDigestOfBytes(const void* data, size_t n) {
  // With no bytes, a valid empty string is hashed in place of a possibly null `data`.
  return FromHash(XXH3_128bits(n == 0 ? "" : data, n));
}

std::string QRVDigestHex(const QRVDigest& digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * sizeof digest.bytes);
  for (unsigned char byte : digest.bytes) {
    // High half first: the byte 0x3A becomes "3a".
    text += kHex[byte >> 4];
    text += kHex[byte & 0xF];
  }
  return text;
}

bool QRVParseDigestHex(const std::string& text, QRVDigest& digest) {
  // Digits go into a local copy first, so a bad digit anywhere leaves `digest` untouched.
  QRVDigest parsed;
  if (text.size() != 2 * sizeof parsed.bytes) return false;
  for (size_t i = 0; i < sizeof parsed.bytes; ++i) {
    const int high = HexValue(text[2 * i]);
    const int low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    parsed.bytes[i] = static_cast<unsigned char>(high << 4 | low);
  }
  digest = parsed;
  return true;
}

bool QRVDigestOfDescriptor(int fd, QRVDigest& digest) {
  std::vector<unsigned char> block(kReadBlock);
  QRVDigester digester;
  uint64_t offset = 0;
  for (;;) {
    // Reads at an explicit offset, so the descriptor's position is not used; a short read only
    // advances `offset`, and a zero-length read ends the loop.
    const ssize_t n = QRVReadAt(fd, block.data(), block.size(), offset);
    if (n < 0) return false;
    if (n == 0) break;
    digester.Update(block.data(), static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  digest = digester.Finish();
  return true;
}
