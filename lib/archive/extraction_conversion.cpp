// Extraction through a conversion: the record is read whole, converted in
// memory, and the result written under the converted name.
#include "extraction_conversion.h"

#include <cstdlib>

#include "file_status.h"
#include "output.h"

QRVConversionResult QRVExtractConverted(FILE* archive, const QRVTOC& toc, int32_t index,
                                        const std::string& rawPath,
                                        const QRVExtractConversion& conversion, bool overwrite,
                                        bool verbose, QRVSafeBatch* batch,
                                        QRVManifestEntry* entry) {
  // "out/a-001.pict" with extension "png" gives "out/a-001.png".
  const size_t dot = rawPath.rfind('.');
  const std::string path = rawPath.substr(0, dot + 1) + conversion.extension;
  // A made-up name: a link there is never followed, and counts as a file.
  if (!overwrite && QRVNameTaken(path, QRVNamePolicy::kMadeName)) {
    QRVErrLine("Output file " + path + " already exists!");
    return QRVConversionResult::kFailed;
  }
  QRVResource* resource = nullptr;
  if (!QRVReadResource(archive, toc, index, resource)) return QRVConversionResult::kFailed;
  std::string converted;
  // The resource's size counts its record header; the raw data are the rest.
  const size_t rawSize = resource->size - QRV_RECORD_HEADER_SIZE;
  const bool made = conversion.convert(resource->data(), rawSize, rawPath.c_str(),
                                       conversion.limit, converted);
  // Digests and length are recorded only when the conversion succeeded.
  if (made && entry != nullptr) {
    entry->length = rawSize;
    entry->hasRawDigest = true;
    entry->rawDigest = QRVDigestOfBytes(resource->data(), rawSize);
    entry->digest = QRVDigestOfBytes(converted.data(), converted.size());
  }
  // The resource is freed here, before any of the returns that follow.
  std::free(resource);
  if (!made) {
    QRVErrLine("Warning: " + rawPath + " does not decode; written as it is.");
    // kNotConverted lets the caller write the raw bytes under the type's own name.
    return QRVConversionResult::kNotConverted;
  }

  QRVSafeOutput out;
  if (!QRVSafeOpen(path, out, QRVNamePolicy::kMadeName)) {
    QRVErrLine("Could not open output file " + path);
    return QRVConversionResult::kFailed;
  }
  if (verbose) QRVOutLine("Writing resource file " + path);
  if (std::fwrite(converted.data(), 1, converted.size(), out.stream) != converted.size()) {
    QRVSafeDiscard(out);
    QRVErrLine("Error writing output file " + path);
    return QRVConversionResult::kFailed;
  }
  // The new file takes its name only at commit, so a failed write leaves no partial file.
  const bool committed = batch != nullptr ? QRVSafeCommitBatched(out, overwrite, path, *batch)
                                          : QRVSafeCommitReporting(out, overwrite, path);
  return committed ? QRVConversionResult::kWritten : QRVConversionResult::kFailed;
}
