// Internal to the archive library: the pieces of writing an archive whose
// records' data are copied from files, shared by QRVWriteFileStreaming and
// packing as inputs are added.
#ifndef QRV_STREAMED_ASSEMBLY_H
#define QRV_STREAMED_ASSEMBLY_H

#include <cstdio>
#include <string>

#include "archive.h"

// Writes the record whose header `header` is, its data read from `fd` (the
// file `path`, open at its start, measured as the header's size says). A
// file that no longer holds exactly those bytes is said ("Input file X
// changed after it was measured.") and sets `inputChanged`.
bool QRVWriteRecordFromDescriptor(FILE* archive, QRVResource* header, int fd,
                                  const std::string& path, bool& inputChanged);

// Writes what comes before the records: the QRV header, the table of
// contents of `resources` and the FQS header.
bool QRVWriteArchiveFront(FILE* archive, QRVResourceList& resources);

#endif
