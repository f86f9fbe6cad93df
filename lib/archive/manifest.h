// The manifest that qrvunpack -m writes beside the files it extracts: one
// entry per file, with the resource's index, type, ID and length, the file's
// name and the digest of its bytes. qrvedit -u reads it back to tell which
// files changed.
#ifndef QRV_MANIFEST_H
#define QRV_MANIFEST_H

#include <cstdint>
#include <string>
#include <vector>

#include "digest.h"

constexpr char QRV_MANIFEST_SUFFIX[] = ".manifest.json";
constexpr int QRV_MANIFEST_FORMAT = 1;
constexpr char QRV_MANIFEST_ALGORITHM[] = "xxh3-128";
// The largest manifest file that is read.
constexpr uint64_t QRV_MANIFEST_MAX_SIZE = 64ull << 20;

struct QRVManifestEntry {
  int32_t index = 0;
  char type[4] = {0, 0, 0, 0};
  uint32_t id = 0;
  uint64_t length = 0;   // the resource's data length
  std::string file;      // the file's name, in the manifest's directory
  QRVDigest digest;      // of the file's bytes
  bool hasRawDigest = false;
  QRVDigest rawDigest;   // of the resource's bytes, for a converted file
  const QRVDigest& RawDigest() const { return hasRawDigest ? rawDigest : digest; }
};

struct QRVManifest {
  int format = QRV_MANIFEST_FORMAT;
  std::string archive;   // the archive's name as the command line gave it
  std::vector<QRVManifestEntry> entries;
};

// The manifest's path for the files extracted under `basename` into
// `directory` (the current one when empty).
std::string QRVManifestPath(const std::string& directory, const std::string& basename);

// The JSON text of a manifest, as written: the top-level fields one to a
// line, each entry on a line of its own, two spaces of indentation.
std::string QRVManifestText(const QRVManifest& manifest);

// Writes the manifest to `path` through the safe output: an existing file is
// refused ("Output file X already exists!") unless `overwrite`. False, with
// the line printed, on failure.
bool QRVWriteManifest(const std::string& path, const QRVManifest& manifest, bool overwrite);

// Reads and checks a manifest file: at most QRV_MANIFEST_MAX_SIZE bytes of
// JSON, format 1, algorithm "xxh3-128", every field present with the right
// type and range, and each file a plain name in the manifest's directory.
// On failure one line names the manifest and the fault ("Manifest X is not
// valid: entry 3 has no digest.") and the result is false, `manifest`
// untouched.
bool QRVReadManifest(const std::string& path, QRVManifest& manifest);

// Checks the JSON text of a manifest as QRVReadManifest does, `name` naming
// it in the message.
bool QRVParseManifest(const std::string& text, const std::string& name, QRVManifest& manifest);

// Whether `name` is a plain file name: not empty, no '/', '\\', ':' or NUL,
// not "." or "..".
bool QRVIsPlainFileName(const std::string& name);

#endif
