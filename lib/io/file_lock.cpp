// What the lock's systems share: comparing identities.
#include "file_lock.h"

bool operator==(const QRVFileIdentity& a, const QRVFileIdentity& b) {
  return a.device == b.device && a.file == b.file && a.size == b.size &&
         a.modifiedSeconds == b.modifiedSeconds && a.modifiedFraction == b.modifiedFraction;
}

bool QRVNameStillLeadsTo(const std::string& path, int fd, const QRVFileIdentity& read) {
  // The open file as it is now must be the one read, unchanged, and the name
  // must lead to it: a file renamed over the name, or written to in place,
  // fails one of the two.
  QRVFileIdentity now;
  QRVFileIdentity named;
  return QRVDescriptorIdentity(fd, now) && now == read && QRVPathIdentity(path, named) &&
         named == read;
}
