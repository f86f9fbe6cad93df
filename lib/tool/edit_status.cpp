// qrvedit's exit status for each way an edit fails, shared with the studio.
#include "edit.h"
#include "exit_statuses.h"

// kChanged, kNone and kArchive have no case of their own: they reach the final return and report
// kArchiveUnreadable (1), as would any value the switch does not list.
int QRVEditExitStatus(QRVEditFailure failure) {
  using namespace qrvedit_status;
  switch (failure) {
    // A missing resource, one that already exists and one that is not the original all report one
    // status, kResourceMismatch (2).
    case QRVEditFailure::kNotFound:
    case QRVEditFailure::kExists:
    case QRVEditFailure::kNotOriginal:
      return kResourceMismatch;
    case QRVEditFailure::kInput:
      return kInputUnreadable;
    // Limit failures share kWriteFailed (7) with write failures.
    case QRVEditFailure::kLimits:
    case QRVEditFailure::kWrite:
      return kWriteFailed;
    case QRVEditFailure::kOutputExists:
      return kOutputExists;
    case QRVEditFailure::kOutputOpen:
      return kCannotOpenOutput;
    case QRVEditFailure::kBusy:
      return kBusy;
    case QRVEditFailure::kChanged:
    case QRVEditFailure::kNone:
    case QRVEditFailure::kArchive:
      break;
  }
  return kArchiveUnreadable;
}
