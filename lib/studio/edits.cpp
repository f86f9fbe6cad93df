// Edits in the studio: replace, add and delete put together, then run by
// qrvedit's own operation with an output file, which is read back; and the
// type qrvpack would give a file that is to be added.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "archive.h"
#include "edit.h"
#include "edit_pictures.h"
#include "exit_statuses.h"
#include "output.h"
#include "studio.h"
#include "workspace.h"
#include "zgi.h"

using namespace qrv_studio;

namespace {

// True when anything is at `path`, a dangling symbolic link included, since the link itself is
// examined; an error reading the status counts as nothing there.
bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// Stores the input `name` of an edit of `archive`: under its own name in
// the archive's directory when that is free, else in a directory of its
// own there. Sets the path the edit names it by (relative to the archive's
// directory).
bool StoreInput(const Archive& archive, Edit& edit, const std::string& name,
                const unsigned char* bytes, size_t size, std::string& dataName) {
  std::string place = archive.directory + "/" + name;
  dataName = name;
  // A name already taken gets a fresh numbered directory: for name "a.png" in "/w/1" where
  // "/w/1/a.png" exists and "/w/1/2" is made, dataName becomes "2/a.png" and the file goes to
  // "/w/1/2/a.png".
  if (Exists(place)) {
    const std::string directory = NewDirectory(archive.directory);
    if (directory.empty()) return false;
    // Listed before the file is written, so RemoveEdit removes the directory too, even when the
    // write below fails.
    edit.files.push_back(directory);
    dataName = directory.substr(archive.directory.size() + 1) + "/" + name;
    place = directory + "/" + name;
  }
  // The file is listed only once written; a failed write returns with any directory made above
  // still listed in the edit.
  if (!WriteFile(place, bytes, size)) return false;
  edit.files.push_back(place);
  return true;
}

// The type qrvpack gives the file `name` in `directory` (its warnings
// said); false, said with qrvpack's status, when nothing gives one.
bool DetectTypeIn(const std::string& directory, const std::string& name, char type[4],
                  QRVStudioResult& result) {
  bool decided = false;
  {
    // Detection runs inside `directory` so that `name`, which may be relative like "2/a.png",
    // resolves there; the scope ends, returning to the previous directory, before any refusal is
    // said.
    InDirectory inside(directory);
    // A directory that cannot be entered skips detection and is refused the same way as an
    // undetected type.
    decided = inside.entered() && QRVDetermineResourceFileType(name, type);
  }
  if (decided) return true;
  return Refuse(result, qrvpack_status::kCannotDetermineType,
                "Could not determine resource type for file " + name + ".");
}

QRVStudioResult* AddOperation(int handle, QRVEditKind kind, const char* typeText, uint32_t id,
                              const char* nameText, const unsigned char* bytes, size_t size) {
  // `archive` stays null when there is no such edit, which the work below refuses before touching
  // `edit`.
  Edit* edit = FindEdit(handle);
  const Archive* archive = edit != nullptr ? FindArchive(edit->archive) : nullptr;
  // The empty directory runs the work in the workspace's root; every path used below is built from
  // the archive's absolute directory.
  return Call("", [&](QRVStudioResult& result) {
    if (archive == nullptr) {
      Refuse(result, QRV_STATUS_USAGE, "No edit is open as " + std::to_string(handle) + ".");
      return;
    }
    QRVEditOperation op;
    op.kind = kind;
    // The same 32 bits are kept as a signed value, e.g. 4294967295 becomes -1.
    op.id = static_cast<int32_t>(id);
    // An add without a type takes the one qrvpack would give its file.
    const bool detect = kind == QRVEditKind::kAdd && typeText == nullptr;
    // A replace, a delete, or an add given a type must have a valid type now; a detected add gets
    // op.type filled further down.
    if (!detect && !CheckType(typeText, op.type, result)) return;
    // A delete names no file, so nothing is stored and inputBytes is left alone.
    if (kind != QRVEditKind::kDelete) {
      if (!CheckName(nameText, result)) return;
      const std::string name = nameText;
      // Sizes past the file limit are refused as a usage error before anything is written.
      if (!CheckSize(name, size, QRV_STATUS_USAGE, result)) return;
      if (!StoreInput(*archive, *edit, name, bytes, size, op.dataName)) {
        Refuse(result, qrvedit_status::kInputUnreadable, "Could not store " + name + " in the studio.");
        return;
      }
      // Counted so that Run can refuse an edit whose archive plus inputs would pass the file
      // limit.
      edit->inputBytes += size;
      if (detect && !DetectTypeIn(archive->directory, op.dataName, op.type, result)) {
        // Undoes the store: the file just written is removed and unlisted and its bytes uncounted;
        // a directory made for it stays listed and goes with the edit.
        RemovePath(edit->files.back());
        edit->files.pop_back();
        edit->inputBytes -= size;
        return;
      }
    }
    // Only an operation that passed every check reaches the edit, in the order the calls came.
    edit->operations.push_back(op);
  });
}

// Runs the edit inside the archive's directory with the result going to
// `output` there; false when it failed (said, with qrvedit's status).
bool RunEdit(const Archive& archive, const Edit& edit, const std::string& output,
             QRVStudioResult& result) {
  // qrvedit runs inside the archive's directory so that archive.name, the relative `output` and
  // the stored inputs' data names all resolve there.
  InDirectory inside(archive.directory);
  if (!inside.entered())
    return Refuse(result, qrvedit_status::kArchiveUnreadable, "Could not read " + archive.name);
  QRVEditRequest request;
  request.archive = archive.name;
  request.operations = edit.operations;
  request.hasOutput = true;
  request.output = output;
  request.allowOverlap = archive.allowOverlap;
  request.convert = QRVEditPictureConversion(ZGI_DEFAULT_MAX_PIXELS, false);
  request.same = QRVEditPictureComparison(ZGI_DEFAULT_MAX_PIXELS);
  QRVEditResult done;
  QRVEditFailure failure = QRVEditFailure::kNone;
  // On success result.status is left as it was; on failure it takes the exit status qrvedit gives
  // for that failure.
  if (QRVEditArchive(request, done, failure)) return true;
  result.status = QRVEditExitStatus(failure);
  return false;
}

void Run(const Archive& archive, const Edit& edit, QRVStudioResult& result) {
  // Also the subject named by the size refusals below.
  const std::string tooLarge = "The edited " + archive.name;
  if (edit.operations.empty()) {
    Refuse(result, QRV_STATUS_USAGE, "No operation specified.");
    return;
  }
  // The archive's length plus every stored input must fit one file: a 1.5 GiB archive with 0.6 GiB
  // of inputs is refused before anything runs.
  if (!CheckSize(tooLarge, archive.length + edit.inputBytes, qrvedit_status::kWriteFailed, result))
    return;
  // The output gets a fresh numbered directory inside the archive's, so it cannot overwrite the
  // archive or a stored input of the same name.
  const std::string directory = NewDirectory(archive.directory);
  if (directory.empty()) {
    Refuse(result, qrvedit_status::kCannotOpenOutput, "Could not make room for the edited " + archive.name);
    return;
  }
  // Relative to the archive's directory because RunEdit runs there: for "/w/1" and "/w/1/3" the
  // output is "3/" followed by the archive's name.
  const std::string output = directory.substr(archive.directory.size() + 1) + "/" + archive.name;
  // The output is read back only after a successful run; a failed run keeps RunEdit's status.
  if (RunEdit(archive, edit, output, result) && !ReadFile(directory + "/" + archive.name, result.data))
    Refuse(result, qrvedit_status::kWriteFailed,
           tooLarge + " cannot be read back: it is 2 GiB or larger, or memory ran out.");
  // Removed whether the run and the read succeeded or not, so no output stays in the workspace.
  RemovePath(directory);
}

}  // namespace

// The edit starts empty and tied to the archive's handle; its own handle comes from the count
// shared with archives.
QRVStudioResult* qrv_studio_edit_begin(int archive) {
  return Call("", [&](QRVStudioResult& result) {
    if (FindArchive(archive) == nullptr) {
      Refuse(result, QRV_STATUS_USAGE, "No archive is open as " + std::to_string(archive) + ".");
      return;
    }
    auto edit = std::make_unique<Edit>();
    edit->archive = archive;
    result.handle = AddEdit(std::move(edit));
  });
}

QRVStudioResult* qrv_studio_edit_replace(int edit, const char* type, uint32_t id, const char* name,
                                         const unsigned char* bytes, size_t size) {
  return AddOperation(edit, QRVEditKind::kReplace, type, id, name, bytes, size);
}

QRVStudioResult* qrv_studio_edit_add(int edit, const char* type, uint32_t id, const char* name,
                                     const unsigned char* bytes, size_t size) {
  return AddOperation(edit, QRVEditKind::kAdd, type, id, name, bytes, size);
}

QRVStudioResult* qrv_studio_edit_delete(int edit, const char* type, uint32_t id) {
  // Null name and bytes with size zero, since AddOperation stores no file for a delete.
  return AddOperation(edit, QRVEditKind::kDelete, type, id, nullptr, nullptr, 0);
}

// Running leaves the edit unchanged, so it can be run again or extended until
// qrv_studio_edit_free.
QRVStudioResult* qrv_studio_edit_run(int handle) {
  const Edit* edit = FindEdit(handle);
  const Archive* archive = edit != nullptr ? FindArchive(edit->archive) : nullptr;
  return Call("", [&](QRVStudioResult& result) {
    if (archive == nullptr) {
      Refuse(result, QRV_STATUS_USAGE, "No edit is open as " + std::to_string(handle) + ".");
      return;
    }
    Run(*archive, *edit, result);
  });
}

void qrv_studio_edit_free(int edit) { RemoveEdit(edit); }

QRVStudioResult* qrv_studio_detect_type(const char* nameText, const unsigned char* bytes,
                                        size_t size) {
  return Call("", [&](QRVStudioResult& result) {
    if (!CheckName(nameText, result)) return;
    const std::string name = nameText;
    if (!CheckSize(name, size, qrvpack_status::kCannotReadInput, result)) return;
    // The file goes into its own numbered directory under the root, apart from any archive, and
    // that directory is removed in every case below.
    const std::string directory = NewDirectory(Root());
    // A directory that could not be made and a failed write both end here; RemovePath clears
    // whatever was made.
    if (directory.empty() || !WriteFile(directory + "/" + name, bytes, size)) {
      RemovePath(directory);
      Refuse(result, qrvpack_status::kCannotReadInput, "Could not store " + name + " in the studio.");
      return;
    }
    char type[4] = {0, 0, 0, 0};
    const bool decided = DetectTypeIn(directory, name, type, result);
    RemovePath(directory);
    // The type text becomes the data only when detection decided; otherwise DetectTypeIn has
    // already set the status and said why.
    if (decided) result.data = QRVTypeText(type);
  });
}
