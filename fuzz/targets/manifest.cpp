// The manifest reader on arbitrary text: a refused text leaves the result
// untouched; an accepted one holds only plain file names and comes back the
// same from the text the writer makes of it.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "manifest.h"

namespace {

bool SameEntry(const QRVManifestEntry& a, const QRVManifestEntry& b) {
  return a.index == b.index && std::memcmp(a.type, b.type, sizeof a.type) == 0 && a.id == b.id &&
         a.length == b.length && a.file == b.file && a.digest == b.digest &&
         a.hasRawDigest == b.hasRawDigest && (!a.hasRawDigest || a.rawDigest == b.rawDigest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  const std::string text(reinterpret_cast<const char*>(data), size);
  QRVManifest manifest;
  manifest.archive = "untouched";
  if (!QRVParseManifest(text, "fuzz.manifest.json", manifest)) {
    FUZZ_CHECK(manifest.archive == "untouched" && manifest.entries.empty());
    return 0;
  }
  FUZZ_CHECK(manifest.format == QRV_MANIFEST_FORMAT);
  for (const QRVManifestEntry& entry : manifest.entries) FUZZ_CHECK(QRVIsPlainFileName(entry.file));

  const std::string written = QRVManifestText(manifest);
  QRVManifest again;
  FUZZ_CHECK(QRVParseManifest(written, "fuzz.manifest.json", again));
  FUZZ_CHECK(again.archive == manifest.archive);
  FUZZ_CHECK(again.entries.size() == manifest.entries.size());
  for (size_t i = 0; i < manifest.entries.size(); ++i)
    FUZZ_CHECK(SameEntry(again.entries[i], manifest.entries[i]));
  FUZZ_CHECK(QRVManifestText(again) == written);
  return 0;
}
