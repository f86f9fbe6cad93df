// Internal to the archive library: extraction of one resource through a
// conversion (QRVExtractConversion).
#ifndef QRV_EXTRACTION_CONVERSION_H
#define QRV_EXTRACTION_CONVERSION_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "archive.h"
#include "manifest.h"
#include "safe_output.h"

enum class QRVConversionResult {
  kWritten,       // the converted file stands under its name
  kFailed,        // nothing written: an existing file, or a failed write
  kNotConverted,  // the resource did not convert: write it as it is
};

// Converts entry `index` and writes the result under `rawPath` with the
// conversion's extension in place of the last one. A file that replaces
// another waits in `batch` when one is given. With `entry`, the written
// file's digest, the resource's own digest and its length go there.
QRVConversionResult QRVExtractConverted(FILE* archive, const QRVTOC& toc, int32_t index,
                                        const std::string& rawPath,
                                        const QRVExtractConversion& conversion, bool overwrite,
                                        bool verbose, QRVSafeBatch* batch,
                                        QRVManifestEntry* entry = nullptr);

#endif
