// Writing an archive whose records' data stay in their files until they are
// copied into it: the table depends only on the records' sizes, so the
// inputs are measured first and never held in memory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive.h"
#include "copy.h"
#include "file_io.h"
#include "output.h"
#include "record_read.h"

namespace {

// Reports an input that no longer holds what was measured; always false.
bool Changed(const std::string& path, bool& inputChanged) {
  QRVErrLine("Input file " + path + " changed after it was measured.");
  inputChanged = true;
  return false;
}

// Records up to this size go through the archive's stream as one block, as
// a record held in memory would (the stream's buffer is smaller, so a larger
// record always reaches the file at once, whichever way it is written).
constexpr size_t kBlockThroughStream = 64 * 1024;

// Opens the file at `path`, which must still hold `length` bytes.
int OpenMeasured(const std::string& path, uint64_t length, struct stat& status) {
  const int fd = QRVOpenReadOnly(path);
  if (fd >= 0 && fstat(fd, &status) == 0 && static_cast<uint64_t>(status.st_size) == length)
    return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// Reads exactly `count` bytes; false when the file holds fewer or more.
bool ReadExactly(int fd, unsigned char* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = read(fd, bytes + done, count - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  unsigned char extra;
  return read(fd, &extra, 1) == 0;
}

// Writes the record whose header `header` is, with its data from the file
// at `path`, which must still hold exactly the bytes measured. `block` is
// scratch space, reused from record to record.
bool WriteFromFile(FILE* archive, QRVResource* header, const std::string& path,
                   std::vector<unsigned char>& block, bool& inputChanged) {
  const uint64_t length = header->size - static_cast<uint64_t>(QRV_RECORD_HEADER_SIZE);
  if (header->size <= kBlockThroughStream) {
    // Reading exactly the measured bytes, and then the end, tells a file
    // that shrank or grew.
    const int fd = QRVOpenReadOnly(path);
    if (fd < 0) {
      return Changed(path, inputChanged);
    }
    block.resize(header->size);
    std::memcpy(block.data(), header, QRV_RECORD_HEADER_SIZE);
    const bool read = ReadExactly(fd, block.data() + QRV_RECORD_HEADER_SIZE,
                                  static_cast<size_t>(length));
    close(fd);
    if (!read) {
      return Changed(path, inputChanged);
    }
    return QRVWriteResource(archive, reinterpret_cast<QRVResource*>(block.data()), true);
  }

  struct stat before;
  const int fd = OpenMeasured(path, length, before);
  if (fd < 0) {
    return Changed(path, inputChanged);
  }

  if (!QRVWriteRecordHeader(archive, header)) {
    close(fd);
    return false;
  }
  bool copied = false;
  bool writeFailed = true;
  if (fflush(archive) == 0) {
    const QRVCopyResult result = QRVCopyRange(fd, 0, fileno(archive), length);
    copied = result == QRVCopyResult::kCopied;
    writeFailed = result == QRVCopyResult::kWriteFailed;
  }
  // A file that grew while it was copied is as changed as one that shrank.
  struct stat after;
  if (copied && (fstat(fd, &after) != 0 || after.st_size != before.st_size)) {
    copied = false;
    writeFailed = false;
  }
  close(fd);
  if (copied) return true;
  if (writeFailed) {
    QRVReportRecordWriteError(header);
  } else {
    Changed(path, inputChanged);
  }
  return false;
}

}  // namespace

bool QRVWriteFileStreaming(FILE* archive, QRVResourceList& resources,
                           const std::vector<std::string>& dataPaths, bool& inputChanged) {
  inputChanged = false;
  QRVTOC toc;
  if (!QRVNewTableOfContentsFromResourceList(toc, resources)) return false;
  const int16_t resourceCount = static_cast<int16_t>(resources.size());
  bool ok = QRVWriteHeader(archive, resourceCount) && QRVWriteTableOfContents(archive, toc) &&
            QRVWriteFQSHeader(archive, resourceCount);
  QRVReleaseTOC(toc);
  std::vector<unsigned char> block;
  size_t i = 0;
  for (QRVResource* record : resources) {
    if (!ok) break;
    const bool inFile = i < dataPaths.size() && !dataPaths[i].empty();
    ok = inFile ? WriteFromFile(archive, record, dataPaths[i], block, inputChanged)
                : QRVWriteResource(archive, record, true);
    ++i;
  }
  return ok;
}
