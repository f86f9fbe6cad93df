// Writing an archive's resources out as loose files under generated names.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "archive.h"
#include "extraction_conversion.h"
#include "file_status.h"
#include "output.h"
#include "paths.h"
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

// Extracts entry `index`. A file that replaces an earlier one waits in
// `batch` (when given) to be flushed and named with others.
bool ExtractEntry(FILE* archive, const QRVTOC& toc, int32_t index, const std::string& basename,
                  const std::string& directory, bool overwrite, bool verbose,
                  QRVSafeBatch* batch, const QRVExtractConversion* conversion) {
  if (!ValidIndex(toc, index)) {
    QRVErrLine(QRVFormat("Invalid resource index %d.", static_cast<int>(index)));
    return false;
  }
  const std::string path =
      MakePathnameForResourceFile(toc.entries[index], index, basename, directory);
  if (conversion != nullptr && QRVTypeText(toc.entries[index].type) == conversion->type) {
    const QRVConversionResult converted =
        QRVExtractConverted(archive, toc, index, path, *conversion, overwrite, verbose, batch);
    if (converted != QRVConversionResult::kNotConverted)
      return converted == QRVConversionResult::kWritten;
    if (conversion->notConverted != nullptr) ++*conversion->notConverted;
  }

  // The name is made from the archive's bytes: a link there is never
  // followed, and counts as an existing file.
  if (!overwrite && QRVNameTaken(path, QRVNamePolicy::kMadeName)) {
    QRVErrLine("Output file " + path + " already exists!");
    return false;
  }

  // The bytes go to a new file that takes the name only once it is
  // complete, so a failure leaves no partial file and keeps an earlier one.
  QRVSafeOutput out;
  if (!QRVSafeOpen(path, out, QRVNamePolicy::kMadeName)) {
    QRVErrLine("Could not open output file " + path);
    return false;
  }
  // Unbuffered: the resource's data go out in the one write of the record
  // writer, and a failing write is reported there.
  std::setvbuf(out.stream, nullptr, _IONBF, 0);

  if (verbose) QRVOutLine("Writing resource file " + path);

  if (!QRVExtractResource(archive, out.stream, toc, index)) {
    QRVSafeDiscard(out);
    return false;
  }
  if (batch != nullptr) return QRVSafeCommitBatched(out, overwrite, path, *batch);
  return QRVSafeCommitReporting(out, overwrite, path);
}

// Extracts the entries that `wanted` accepts, in table order, stopping at
// the first failure; the files finished before it are still committed.
template <typename Wanted>
bool ExtractEntries(FILE* archive, const QRVTOC& toc, const std::string& basename,
                    const std::string& directory, bool overwrite, bool verbose,
                    const QRVExtractConversion* conversion, Wanted wanted) {
  QRVSafeBatch batch;
  bool extracted = true;
  for (int32_t i = 1; i < toc.entryCount && extracted; ++i) {
    if (!wanted(toc.entries[i])) continue;
    extracted = ExtractEntry(archive, toc, i, basename, directory, overwrite, verbose, &batch,
                             conversion);
  }
  const bool committed = QRVSafeFinishBatch(batch);
  return extracted && committed;
}

}  // namespace

bool QRVExtractResourceEntry(FILE* archive, const QRVTOC& toc, int32_t index,
                             std::string basename, std::string directory,
                             bool overwrite, bool verbose,
                             const QRVExtractConversion* conversion) {
  return ExtractEntry(archive, toc, index, basename, directory, overwrite, verbose, nullptr,
                      conversion);
}

bool QRVExtractMatchingResource(FILE* archive, const QRVTOC& toc,
                                std::string basename, std::string directory,
                                const char* type, int32_t id, bool overwrite,
                                bool verbose, const QRVExtractConversion* conversion) {
  const int32_t index = QRVFindMatchingResource(toc, type, id);
  if (index == 0) return false;
  return QRVExtractResourceEntry(archive, toc, index, basename, directory,
                                 overwrite, verbose, conversion);
}

bool QRVExtractAllResourcesOfType(FILE* archive, const QRVTOC& toc,
                                  std::string basename, std::string directory,
                                  const char* type, bool overwrite,
                                  bool verbose, const QRVExtractConversion* conversion) {
  return ExtractEntries(archive, toc, basename, directory, overwrite, verbose, conversion,
                        [type](const QRVTOC_Entry& entry) { return QRVTypeText(entry.type) == type; });
}

bool QRVExtractAllResources(FILE* archive, const QRVTOC& toc,
                            std::string basename, std::string directory,
                            bool overwrite, bool verbose,
                            const QRVExtractConversion* conversion) {
  return ExtractEntries(archive, toc, basename, directory, overwrite, verbose, conversion,
                        [](const QRVTOC_Entry&) { return true; });
}
