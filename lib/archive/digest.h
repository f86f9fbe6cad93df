// XXH3-128 digests of files and byte streams, in the canonical (big-endian)
// byte order, so that a digest reads the same on every host.
#ifndef QRV_DIGEST_H
#define QRV_DIGEST_H

#include <cstddef>
#include <memory>
#include <string>

struct QRVDigest {
  unsigned char bytes[16] = {};
};

bool operator==(const QRVDigest& a, const QRVDigest& b);
bool operator!=(const QRVDigest& a, const QRVDigest& b);

// A digest computed over bytes given in pieces.
class QRVDigester {
 public:
  QRVDigester();
  ~QRVDigester();
  QRVDigester(const QRVDigester&) = delete;
  QRVDigester& operator=(const QRVDigester&) = delete;

  void Update(const void* data, size_t n);
  // The digest of everything given so far; the digester starts over after it.
  QRVDigest Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of `n` bytes at `data` in one call.
QRVDigest QRVDigestOfBytes(const void* data, size_t n);

// 32 lower-case hexadecimal digits, the first byte first.
std::string QRVDigestHex(const QRVDigest& digest);

// Reads exactly 32 hexadecimal digits, of either case; false (and `digest`
// untouched) for anything else.
bool QRVParseDigestHex(const std::string& text, QRVDigest& digest);

// The digest of the whole file open on `fd`, read from its start in blocks
// of bounded size without moving the descriptor's position. False when a
// read fails.
bool QRVDigestOfDescriptor(int fd, QRVDigest& digest);

#endif
