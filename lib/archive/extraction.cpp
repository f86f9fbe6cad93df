// Writing an archive's resources out as loose files under generated names.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "archive.h"
#include "extraction_conversion.h"
#include "file_status.h"
#include "manifest.h"
#include "output.h"
#include "paths.h"
#include "record_read.h"
#include "safe_output.h"
#include "textutil.h"

namespace {

constexpr uint32_t kLowIdMask = 0xFFFF;
// Type-code bytes kept as they are in a file name: printable ASCII apart
// from these, which separate paths, are special on some systems, or start
// an escape ('%') or an extension ('.'); and apart from the bytes that this
// system's names cannot hold. '*' is one only on Windows: elsewhere the
// uncertain type *** keeps its own name, .***, a legal POSIX name.
constexpr char kEscapedNameBytes[] = "/\\:?\"<>|%.";
constexpr unsigned char kFirstPrintable = 0x21;
constexpr unsigned char kDelete = 0x7F;

// The type code as a file name extension: lower case, and every byte that
// could leave the directory, confuse a terminal or a file system written as
// %XX, so an archive gives the same names on every system, '*' aside.
std::string TypeExtension(const char type[4]) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string extension;
  for (unsigned char c : strtolower(QRVTypeText(type))) {
    if (c < kFirstPrintable || c >= kDelete || std::strchr(kEscapedNameBytes, c) != nullptr ||
        QRVNameForbidsByte(c)) {
      extension += '%';
      extension += kHex[c >> 4];
      extension += kHex[c & 0xF];
    } else {
      extension += static_cast<char>(c);
    }
  }
  return extension;
}

bool ValidIndex(const QRVTOC& toc, int32_t index) {
  return index >= 1 && index < toc.entryCount;
}

}  // namespace

std::string GetFileBasename(const std::string& path) {
  const size_t slash = QRVLastSeparator(path);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string QRVOutputPathFor(const std::string& input, const std::string& directory,
                             const char* extension) {
  std::string path;
  if (!directory.empty()) path = directory + "/";
  return path + GetFileBasename(input) + extension;
}

std::string MakePathnameForResourceFile(const QRVTOC_Entry& entry, int index,
                                        std::string basename,
                                        std::string directory) {
  std::string path;
  if (!directory.empty()) path = directory + "/";
  path += basename;
  path += QRVFormat("%03d-%04x.", index,
                    static_cast<unsigned>(static_cast<uint32_t>(entry.id) & kLowIdMask));
  path += TypeExtension(entry.type);
  return path;
}

namespace {

// The manifest's entry for table entry `index`, written to `path`, a name
// in `directory`.
QRVManifestEntry ManifestEntry(const QRVTOC& toc, int32_t index, const std::string& path,
                               const std::string& directory) {
  QRVManifestEntry entry;
  entry.index = index;
  std::memcpy(entry.type, toc.entries[index].type, sizeof entry.type);
  entry.id = static_cast<uint32_t>(toc.entries[index].id);
  entry.file = directory.empty() ? path : path.substr(directory.size() + 1);
  return entry;
}

// Extracts entry `index`. A file that replaces an earlier one waits in
// `batch` (when given) to be flushed and named with others. With
// `manifest`, the file written is added to it.
bool ExtractEntry(FILE* archive, const QRVTOC& toc, int32_t index, const std::string& basename,
                  const std::string& directory, bool overwrite, bool verbose,
                  QRVSafeBatch* batch, const QRVExtractConversion* conversion,
                  QRVManifest* manifest) {
  if (!ValidIndex(toc, index)) {
    QRVErrLine(QRVFormat("Invalid resource index %d.", static_cast<int>(index)));
    return false;
  }
  const std::string path =
      MakePathnameForResourceFile(toc.entries[index], index, basename, directory);
  QRVManifestEntry entry = ManifestEntry(toc, index, path, directory);
  if (conversion != nullptr && QRVTypeText(toc.entries[index].type) == conversion->type) {
    const QRVConversionResult converted =
        QRVExtractConverted(archive, toc, index, path, *conversion, overwrite, verbose, batch,
                            manifest != nullptr ? &entry : nullptr);
    if (converted == QRVConversionResult::kWritten && manifest != nullptr) {
      // The converted file's name: the conversion's extension for the type's.
      entry.file = entry.file.substr(0, entry.file.rfind('.') + 1) + conversion->extension;
      manifest->entries.push_back(entry);
    }
    if (converted != QRVConversionResult::kNotConverted)
      return converted == QRVConversionResult::kWritten;
    if (conversion->notConverted != nullptr) ++*conversion->notConverted;
  }

  // The name is made from the archive's bytes: a link there is never
  // followed, and counts as an existing file. The bytes go to a new file
  // that takes the name only once it is complete, so a failure leaves no
  // partial file and keeps an earlier one.
  QRVSafeOutput out;
  if (!QRVSafeOpenReporting(path, overwrite, out, QRVNamePolicy::kMadeName)) return false;
  // Unbuffered: the resource's data go out in the one write of the record
  // writer, and a failing write is reported there.
  std::setvbuf(out.stream, nullptr, _IONBF, 0);

  if (verbose) QRVOutLine("Writing resource file " + path);

  QRVDigester digester;
  const bool written =
      manifest != nullptr
          ? QRVExtractResourceDigesting(archive, out.stream, toc, index, digester, entry.length)
          : QRVExtractResource(archive, out.stream, toc, index);
  if (!written) {
    QRVSafeDiscard(out);
    return false;
  }
  const bool committed = batch != nullptr ? QRVSafeCommitBatched(out, overwrite, path, *batch)
                                          : QRVSafeCommitReporting(out, overwrite, path);
  if (committed && manifest != nullptr) {
    entry.digest = digester.Finish();
    manifest->entries.push_back(entry);
  }
  return committed;
}

// Extracts the entries that `wanted` accepts, in table order, stopping at
// the first failure; the files finished before it are still committed.
template <typename Wanted>
bool ExtractEntries(FILE* archive, const QRVTOC& toc, const std::string& basename,
                    const std::string& directory, bool overwrite, bool verbose,
                    const QRVExtractConversion* conversion, QRVManifest* manifest,
                    Wanted wanted) {
  QRVSafeBatch batch;
  bool extracted = true;
  for (int32_t i = 1; i < toc.entryCount && extracted; ++i) {
    if (!wanted(toc.entries[i])) continue;
    extracted = ExtractEntry(archive, toc, i, basename, directory, overwrite, verbose, &batch,
                             conversion, manifest);
  }
  const bool committed = QRVSafeFinishBatch(batch);
  return extracted && committed;
}

}  // namespace

bool QRVExtractResourceEntry(FILE* archive, const QRVTOC& toc, int32_t index,
                             std::string basename, std::string directory,
                             bool overwrite, bool verbose,
                             const QRVExtractConversion* conversion, QRVManifest* manifest) {
  return ExtractEntry(archive, toc, index, basename, directory, overwrite, verbose, nullptr,
                      conversion, manifest);
}

bool QRVExtractMatchingResource(FILE* archive, const QRVTOC& toc,
                                std::string basename, std::string directory,
                                const char* type, int32_t id, bool overwrite,
                                bool verbose, const QRVExtractConversion* conversion,
                                QRVManifest* manifest) {
  const int32_t index = QRVFindMatchingResource(toc, type, id);
  if (index == 0) return false;
  return QRVExtractResourceEntry(archive, toc, index, basename, directory,
                                 overwrite, verbose, conversion, manifest);
}

bool QRVExtractAllResourcesOfType(FILE* archive, const QRVTOC& toc,
                                  std::string basename, std::string directory,
                                  const char* type, bool overwrite,
                                  bool verbose, const QRVExtractConversion* conversion,
                                  QRVManifest* manifest) {
  return ExtractEntries(archive, toc, basename, directory, overwrite, verbose, conversion, manifest,
                        [type](const QRVTOC_Entry& entry) { return QRVTypeText(entry.type) == type; });
}

bool QRVExtractAllResources(FILE* archive, const QRVTOC& toc,
                            std::string basename, std::string directory,
                            bool overwrite, bool verbose,
                            const QRVExtractConversion* conversion, QRVManifest* manifest) {
  return ExtractEntries(archive, toc, basename, directory, overwrite, verbose, conversion, manifest,
                        [](const QRVTOC_Entry&) { return true; });
}
