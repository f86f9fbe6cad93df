// Every tool's exit statuses in one place. The manual pages' EXIT STATUS
// tables say the same. Common to all: 0 for a run that did all its work,
// QRV_STATUS_INPUT_FAILED (10, output.h) for a run that went on past an
// input it could not handle, QRV_STATUS_USAGE (255, command_line.h) for a
// usage text shown for a command line that could not run, or a refused one.
#ifndef QRV_EXIT_STATUSES_H
#define QRV_EXIT_STATUSES_H

#include "command_line.h"
#include "edit.h"
#include "output.h"

namespace qrvdir_status {
constexpr int kOutputFailed = 1;  // the listing could not be written
}  // namespace qrvdir_status

namespace qrvpack_status {
constexpr int kCannotOpenInput = 1;
constexpr int kCannotDetermineType = 2;
constexpr int kCannotReadInput = 3;
constexpr int kNoOutputName = 4;
constexpr int kOutputExists = 5;
constexpr int kNoInputs = 6;
constexpr int kCannotOpenOutput = 6;
constexpr int kWriteFailed = 7;  // also: an archive that cannot be represented
constexpr int kMissingValue = 8;
constexpr int kReportFailed = 9;  // a -v line could not be written
}  // namespace qrvpack_status

namespace qrvedit_status {
constexpr int kArchiveUnreadable = 1;
constexpr int kResourceMismatch = 2;
constexpr int kInputUnreadable = 3;
constexpr int kOutputExists = 5;
constexpr int kCannotOpenOutput = 6;
constexpr int kWriteFailed = 7;
constexpr int kBusy = 8;          // another edit holds the archive
constexpr int kReportFailed = 9;  // done, but a -v line could not be written
}  // namespace qrvedit_status

// qrvedit's status for an edit that failed with `failure`.
int QRVEditExitStatus(QRVEditFailure failure);

namespace qrvunpack_status {
constexpr int kFailed = 1;        // an archive's extraction failed, or -1 found nothing
constexpr int kOutputFailed = 2;  // a report line could not be written
}  // namespace qrvunpack_status

namespace zgiconv_status {
constexpr int kOptionValue = 1;  // an option's value is missing or bad
constexpr int kCannotOpenOutput = 2;
constexpr int kWriteFailed = 3;
}  // namespace zgiconv_status

namespace zgidump_status {
constexpr int kNoPixmap = 1;
constexpr int kNoPalette = 2;
constexpr int kOutputFailed = 3;
}  // namespace zgidump_status

namespace zgienc_status {
constexpr int kFailed = 1;  // an input failed, or a report line could not be written
}  // namespace zgienc_status

namespace qrvview_status {
constexpr int kOutputExists = 5;
constexpr int kCannotOpenOutput = 6;
constexpr int kWriteFailed = 7;
constexpr int kMissingValue = 8;
constexpr int kReportFailed = 9;  // a usage text could not be written
}  // namespace qrvview_status

// The status of a run that goes on past failed inputs: the first failure
// of the run's own, else QRV_STATUS_INPUT_FAILED when an input could not be
// handled, else 0.
class QRVRunOutcome {
 public:
  void InputFailed() { inputFailed_ = true; }
  void Failed(int status) {
    if (status_ == 0) status_ = status;
  }
  bool failed() const { return status_ != 0; }
  int Status() const {
    if (status_ != 0) return status_;
    return inputFailed_ ? QRV_STATUS_INPUT_FAILED : 0;
  }

 private:
  int status_ = 0;
  bool inputFailed_ = false;
};

#endif
