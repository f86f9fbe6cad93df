// Writing an archive's resources out as loose files under generated names.
#include <cstdint>
#include <cstdio>

#include "archive.h"
#include "output.h"
#include "safe_output.h"
#include "textutil.h"

namespace {

constexpr uint32_t kLowIdMask = 0xFFFF;

bool ValidIndex(const QRVTOC& toc, int32_t index) {
  return index >= 1 && index < toc.entryCount;
}

}  // namespace

std::string GetFileBasename(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string MakePathnameForResourceFile(const QRVTOC_Entry& entry, int index,
                                        std::string basename,
                                        std::string directory) {
  std::string path;
  if (!directory.empty()) path = directory + "/";
  path += basename;
  path += QRVFormat("%03d-%04x.", index,
                    static_cast<unsigned>(static_cast<uint32_t>(entry.id) & kLowIdMask));
  path += strtolower(QRVTypeText(entry.type));
  return path;
}

bool QRVExtractResourceEntry(FILE* archive, const QRVTOC& toc, int32_t index,
                             std::string basename, std::string directory,
                             bool overwrite, bool verbose) {
  if (!ValidIndex(toc, index)) {
    QRVErrLine(QRVFormat("Invalid resource index %d.", static_cast<int>(index)));
    return false;
  }
  const std::string path =
      MakePathnameForResourceFile(toc.entries[index], index, basename, directory);

  if (!overwrite) {
    // A name that can be opened for reading counts as existing.
    if (FILE* existing = std::fopen(path.c_str(), "rb")) {
      std::fclose(existing);
      QRVErrLine("Output file " + path + " already exists!");
      return false;
    }
  }

  // The bytes go to a temporary file that takes the name only once it is
  // complete, so a failure leaves no partial file and keeps an earlier one.
  QRVSafeOutput out;
  if (!QRVSafeOpen(path, out)) {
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
  return QRVSafeCommitReporting(out, overwrite, path);
}

bool QRVExtractMatchingResource(FILE* archive, const QRVTOC& toc,
                                std::string basename, std::string directory,
                                const char* type, int32_t id, bool overwrite,
                                bool verbose) {
  const int32_t index = QRVFindMatchingResource(toc, type, id);
  if (index == 0) return false;
  return QRVExtractResourceEntry(archive, toc, index, basename, directory,
                                 overwrite, verbose);
}

bool QRVExtractAllResourcesOfType(FILE* archive, const QRVTOC& toc,
                                  std::string basename, std::string directory,
                                  const char* type, bool overwrite,
                                  bool verbose) {
  for (int32_t i = 1; i < toc.entryCount; ++i) {
    if (QRVTypeText(toc.entries[i].type) != type) continue;
    if (!QRVExtractResourceEntry(archive, toc, i, basename, directory, overwrite,
                                 verbose))
      return false;
  }
  return true;
}

bool QRVExtractAllResources(FILE* archive, const QRVTOC& toc,
                            std::string basename, std::string directory,
                            bool overwrite, bool verbose) {
  for (int32_t i = 1; i < toc.entryCount; ++i) {
    if (!QRVExtractResourceEntry(archive, toc, i, basename, directory, overwrite,
                                 verbose))
      return false;
  }
  return true;
}
