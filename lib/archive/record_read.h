// Internal to the archive library: reading records when the archive's
// length is already known, so that a reader of many records measures the
// file once.
#ifndef QRV_RECORD_READ_H
#define QRV_RECORD_READ_H

#include <cstdint>
#include <cstdio>

#include "archive.h"

class QRVDigester;

// The stream's length in bytes, or -1 when it cannot be told.
int64_t QRVStreamLength(FILE* stream);

// QRVReadResource for an archive of `fileLength` bytes (as QRVStreamLength
// gives it).
bool QRVReadResourceWithin(FILE* archive, const QRVTOC& toc, int32_t index,
                           int64_t fileLength, QRVResource*& resource);

// Where record `index` starts in a file of `fileLength` bytes and how many
// bytes its entry gives it (header included). False, saying nothing, when
// the index is not in the table, the record does not lie wholly inside the
// file or its size is one no record header can state.
bool QRVPlaceRecord(const QRVTOC& toc, int32_t index, int64_t fileLength, int64_t& position,
                    uint64_t& size);

// "Error writing resource TYPE $ID" for the record whose header `resource`
// is (host order), the one message of every failed record write.
void QRVReportRecordWriteError(const QRVResource* resource);

// QRVExtractResource that gives the data bytes to `digester` as they are
// written; `length` receives their number.
bool QRVExtractResourceDigesting(FILE* archive, FILE* out, const QRVTOC& toc, int32_t index,
                                 QRVDigester& digester, uint64_t& length);

#endif
