// Packing loose files into a new archive, as qrvpack and the Python module
// do: each input measured and typed when it is added, the archive written
// at the end with the data copied from the files; or, when the output and
// the number of inputs are known first, each input copied into the archive
// as it is added and the table written before the records at the end.
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive.h"
#include "file_io.h"
#include "file_status.h"
#include "output.h"
#include "safe_output.h"
#include "streamed_assembly.h"

namespace {

constexpr int64_t kMaxArchiveSize = QRV_MAX_ARCHIVE_SIZE;
constexpr int64_t kEmptyArchiveSize = QRV_HEADER_SIZE + QRV_TOC_ENTRY_SIZE + FQS_HEADER_SIZE;
constexpr int64_t kMaxRecordData = static_cast<int64_t>(QRV_MAX_RECORD_DATA);
constexpr char kStopping[] = "Stopping without writing QRV file.";

}  // namespace

struct QRVPackBuilder::Early {
  std::string output;
  size_t inputCount = 0;
  bool tried = false;     // the output was opened, or failed to open
  bool open = false;
  bool recordsIn = false; // a new file: the records go in as they are added
  QRVSafeOutput out;

  // Readies the output for the record of input `index`: opened at the first
  // input, positioned after the table the inputs will need. False when it
  // cannot serve.
  bool Ready(size_t index) {
    if (index >= inputCount) return false;
    if (tried) return open;
    tried = true;
    if (!QRVSafeOpen(output, out)) return false;
    open = true;
    // A device or pipe written directly cannot go back to the table; it is
    // written at the end, as it would be without the early opening.
    recordsIn = out.unnamed || !out.tempPath.empty();
    const int64_t front = kEmptyArchiveSize + static_cast<int64_t>(inputCount) * QRV_TOC_ENTRY_SIZE;
    if (recordsIn && std::fseek(out.stream, static_cast<long>(front), SEEK_SET) != 0) {
      QRVSafeDiscard(out);
      open = false;
    }
    return open;
  }
};

QRVPackBuilder::QRVPackBuilder() : archiveSize_(kEmptyArchiveSize) {}

QRVPackBuilder::~QRVPackBuilder() {
  GiveUpEarly();
  QRVReleaseResourceList(resources_);
}

void QRVPackBuilder::WriteWhileAdding(const std::string& output, bool overwrite,
                                      size_t inputCount) {
  GiveUpEarly();
  if (!resources_.empty() || inputCount == 0 ||
      inputCount > static_cast<size_t>(QRV_MAX_RESOURCES))
    return;
  if (!overwrite && QRVNameTaken(output, QRVNamePolicy::kUserName)) return;
  early_.reset(new Early);
  early_->output = output;
  early_->inputCount = inputCount;
}

void QRVPackBuilder::GiveUpEarly() {
  if (early_ && early_->open) QRVSafeDiscard(early_->out);
  early_.reset();
}

QRVPackFailure QRVPackBuilder::Add(const std::string& name, const char* forcedType,
                                   const std::function<int32_t(const char type[4])>& idFor) {
  if (resources_.size() >= static_cast<size_t>(QRV_MAX_RESOURCES)) {
    QRVErrLine("Too many input files: a QRV file holds at most " +
               std::to_string(QRV_MAX_RESOURCES) + " resources.");
    return QRVPackFailure::kTooLarge;
  }
  FILE* in = nullptr;
  if (onlyRegular_) {
    QRVInputOpen opened = QRVInputOpen::kCannotOpen;
    in = QRVOpenInputFile(name, opened, nullptr);
    if (in == nullptr && opened == QRVInputOpen::kNotRegular) {
      QRVErrLine(QRVInputOpenMessage(name, opened));
      return QRVPackFailure::kCannotReadInput;
    }
  } else {
    in = std::fopen(name.c_str(), "rb");
  }
  bool directory = false;
  int64_t regularLength = -1;  // -1 for anything but a regular file
  const bool measured =
      in != nullptr && QRVMeasureDescriptor(fileno(in), directory, regularLength);
  // A directory opens on some systems (measuring it tells it then) and not
  // on others.
  if ((measured && directory) || (in == nullptr && QRVIsDirectory(name))) {
    QRVErrLine("Input file " + name + " is a directory.");
    QRVErrLine(kStopping);
    if (in != nullptr) std::fclose(in);
    return QRVPackFailure::kCannotReadInput;
  }
  if (in == nullptr) {
    QRVErrLine("Could not open input file " + name);
    return QRVPackFailure::kCannotOpenInput;
  }
  // The whole file is read in one request straight into the record; a
  // stream buffer would only add a copy and a read for the tail.
  std::setvbuf(in, nullptr, _IONBF, 0);
  char type[4] = {0, 0, 0, 0};
  if (forcedType != nullptr) {
    std::memcpy(type, forcedType, sizeof type);
  } else if (!QRVDetermineResourceStreamType(in, name, type)) {
    std::fclose(in);
    return QRVPackFailure::kNoType;
  }
  const int32_t id = idFor(type);

  // Refuse an input that would take the archive past what its offsets can
  // address before reading it. Lengths the record cannot hold at all (and
  // empty or unmeasurable inputs) are left to the record maker to report.
  // The sum is formed only for a length the record can hold, so that it
  // cannot overflow.
  const int64_t length = regularLength;
  if (length > 0 && length <= kMaxRecordData &&
      archiveSize_ + QRV_TOC_ENTRY_SIZE + QRV_RECORD_HEADER_SIZE + length > kMaxArchiveSize) {
    QRVErrLine("Input file " + name + " does not fit: a QRV file holds at most " +
               std::to_string(kMaxArchiveSize) + " bytes.");
    std::fclose(in);
    return QRVPackFailure::kTooLarge;
  }

  // A regular file is only measured now; its bytes are copied when the
  // archive is written. Anything else is read whole.
  QRVResource* resource = nullptr;
  const bool streamed = length >= 0;
  if (!(streamed ? QRVNewResourceHeader(type, id, length, resource)
                 : QRVNewResourceFromFile(in, type, id, 0, resource))) {
    QRVErrLine("Error while reading file " + name);
    QRVErrLine(kStopping);
    std::fclose(in);
    return QRVPackFailure::kCannotReadInput;
  }
  if (early_ && !early_->Ready(resources_.size())) GiveUpEarly();
  if (early_ && early_->recordsIn) {
    // Copied now, from the descriptor already open.
    bool changed = false;
    const bool written =
        streamed ? QRVWriteRecordFromDescriptor(early_->out.stream, resource, fileno(in), name,
                                                changed)
                 : QRVWriteResource(early_->out.stream, resource, true);
    if (!written) {
      GiveUpEarly();
      std::free(resource);
      std::fclose(in);
      if (!changed) return QRVPackFailure::kWrite;
      QRVErrLine(kStopping);
      return QRVPackFailure::kCannotReadInput;
    }
  }
  resources_.push_back(resource);
  dataPaths_.push_back(streamed ? name : std::string());
  archiveSize_ += QRV_TOC_ENTRY_SIZE + resource->size;
  std::fclose(in);
  return QRVPackFailure::kNone;
}

QRVPackFailure QRVPackBuilder::Write(const std::string& output, bool overwrite) {
  if (!overwrite && QRVNameTaken(output, QRVNamePolicy::kUserName)) {
    QRVErrLine("Output file " + output + " already exists!");
    return QRVPackFailure::kOutputExists;
  }
  if (resources_.empty()) {
    QRVErrLine("Warning: no input files specified. QRV file will not contain any resources. ");
    return QRVPackFailure::kNoInputs;
  }
  // The early output serves when it was made for this output and every
  // input went into it; otherwise the whole archive is written here.
  if (early_ && (!early_->open || early_->output != output ||
                 early_->inputCount != resources_.size()))
    GiveUpEarly();
  QRVSafeOutput out;
  const bool recordsIn = early_ && early_->recordsIn;
  if (early_) {
    out = early_->out;
    early_.reset();
  } else if (!QRVSafeOpen(output, out)) {
    QRVErrLine("Error opening output file " + output);
    return QRVPackFailure::kCannotOpenOutput;
  }
  bool inputChanged = false;
  bool written;
  if (!recordsIn) {
    written = QRVWriteFileStreaming(out.stream, resources_, dataPaths_, inputChanged);
  } else if (std::fseek(out.stream, 0, SEEK_SET) != 0) {
    // Going back flushes the records' buffered bytes, which may fail.
    QRVErrLine("Error writing output file " + output);
    written = false;
  } else {
    written = QRVWriteArchiveFront(out.stream, resources_);
  }
  if (!written) {
    // The library has said what failed; the output name is left as it was.
    QRVSafeDiscard(out);
    if (!inputChanged) return QRVPackFailure::kWrite;
    QRVErrLine(kStopping);
    return QRVPackFailure::kCannotReadInput;
  }
  // A full disk may only show when the buffered bytes are flushed at close.
  if (QRVSafeCommit(out, true) != QRVSafeCommitResult::kCommitted) {
    QRVErrLine("Error writing output file " + output);
    return QRVPackFailure::kWrite;
  }
  return QRVPackFailure::kNone;
}
