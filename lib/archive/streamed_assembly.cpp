// Writing an archive whose records' data stay in their files until they are
// copied into it: the table depends only on the records' sizes, so the
// inputs are measured first and never held in memory.
#include <cstdint>
#include <string>
#include <vector>

#include "archive.h"
#include "copy.h"
#include "file_io.h"
#include "output.h"
#include "record_read.h"
#include "streamed_assembly.h"

namespace {

// Reports an input that no longer holds what was measured; always false.
bool Changed(const std::string& path, bool& inputChanged) {
  QRVErrLine("Input file " + path + " changed after it was measured.");
  inputChanged = true;
  return false;
}

// Opens the file at `path`, which must still hold `length` bytes.
int OpenMeasured(const std::string& path, uint64_t length) {
  const int fd = QRVOpenReadOnly(path);
  if (fd >= 0 && QRVDescriptorSize(fd) == static_cast<int64_t>(length)) return fd;
  if (fd >= 0) QRVCloseDescriptor(fd);
  return -1;
}

// Writes the record whose header `header` is, with its data from the file
// at `path`, which must still hold exactly the bytes measured.
bool WriteFromFile(FILE* archive, QRVResource* header, const std::string& path,
                   bool& inputChanged) {
  const uint64_t length = header->size - static_cast<uint64_t>(QRV_RECORD_HEADER_SIZE);
  const int fd = OpenMeasured(path, length);
  if (fd < 0) return Changed(path, inputChanged);
  const bool written = QRVWriteRecordFromDescriptor(archive, header, fd, path, inputChanged);
  QRVCloseDescriptor(fd);
  return written;
}

}  // namespace

bool QRVWriteRecordFromDescriptor(FILE* archive, QRVResource* header, int fd,
                                  const std::string& path, bool& inputChanged) {
  const uint64_t length = header->size - static_cast<uint64_t>(QRV_RECORD_HEADER_SIZE);
  // The data go from file to file in the kernel where it can (no copy
  // through this process, whatever the record's size); the header is
  // flushed before them.
  if (!QRVWriteRecordHeader(archive, header)) return false;
  bool copied = false;
  bool writeFailed = true;
  if (fflush(archive) == 0) {
    const QRVCopyResult result = QRVCopyRange(fd, 0, fileno(archive), length);
    copied = result == QRVCopyResult::kCopied;
    writeFailed = result == QRVCopyResult::kWriteFailed;
  }
  // A file that grew while it was copied is as changed as one that shrank.
  if (copied && QRVDescriptorSize(fd) != static_cast<int64_t>(length)) {
    copied = false;
    writeFailed = false;
  }
  if (copied) return true;
  if (writeFailed) {
    QRVReportRecordWriteError(header);
  } else {
    Changed(path, inputChanged);
  }
  return false;
}

bool QRVWriteArchiveFront(FILE* archive, QRVResourceList& resources) {
  QRVTOC toc;
  if (!QRVNewTableOfContentsFromResourceList(toc, resources)) return false;
  const int16_t resourceCount = static_cast<int16_t>(resources.size());
  const bool ok = QRVWriteHeader(archive, resourceCount) && QRVWriteTableOfContents(archive, toc) &&
                  QRVWriteFQSHeader(archive, resourceCount);
  QRVReleaseTOC(toc);
  return ok;
}

bool QRVWriteFileStreaming(FILE* archive, QRVResourceList& resources,
                           const std::vector<std::string>& dataPaths, bool& inputChanged) {
  inputChanged = false;
  bool ok = QRVWriteArchiveFront(archive, resources);
  size_t i = 0;
  for (QRVResource* record : resources) {
    if (!ok) break;
    const bool inFile = i < dataPaths.size() && !dataPaths[i].empty();
    ok = inFile ? WriteFromFile(archive, record, dataPaths[i], inputChanged)
                : QRVWriteResource(archive, record, true);
    ++i;
  }
  return ok;
}
