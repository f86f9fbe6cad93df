// Opening archives in the studio: their listing as qrvdir -j gives it, and
// their resources' bytes.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "archive.h"
#include "exit_statuses.h"
#include "file_io.h"
#include "output.h"
#include "sound.h"
#include "studio.h"
#include "workspace.h"

using namespace qrv_studio;

namespace {

// The JSON document of one archive, as qrvdir -j prints it.
std::string Document(const std::string& name, const QRVTOC* toc, const std::string& error) {
  // A null `toc` (the read failed) still yields a whole document, between the start and end
  // markers, that carries `error`.
  std::string text = std::string(QRV_JSON_DOCUMENT_START) + "\n";
  for (const std::string& line : QRVArchiveJSONLines(name, toc, error, true)) text += line + "\n";
  return text + QRV_JSON_DOCUMENT_END + "\n";
}

// Refuses archives whose records overlap, as qrvedit does.
bool RefuseOverlap(const QRVTOC& toc, const std::string& name, QRVStudioResult& result) {
  // Filled only when an overlap is found; a true return means `result` now holds the refusal and
  // the caller stops.
  int32_t first = 0;
  int32_t second = 0;
  if (!QRVFindOverlappingRecords(toc, first, second)) return false;
  Refuse(result, qrvedit_status::kArchiveUnreadable,
         QRVFormat("Records %d and %d of %s overlap.", static_cast<int>(first),
                   static_cast<int>(second), name.c_str()));
  return true;
}

// Reads the table of the archive stored in its directory (its JSON listing
// in the result when `document`) and opens it there; false when it cannot
// be read or is refused.
bool List(Archive& archive, bool document, QRVStudioResult& result) {
  // The table is read from inside the archive's directory; if that directory cannot be entered,
  // `read` is false and the document carries no table.
  InDirectory inside(archive.directory);
  std::string error;
  const bool read = inside.entered() && QRVReadArchiveForListing(archive.name, archive.toc, error);
  // Set before the failure checks, so a caller that asked for the listing gets it even when the
  // archive is not opened.
  if (document) result.data = Document(archive.name, read ? &archive.toc : nullptr, error);
  if (!read) return false;
  // With overlap allowed it only warns and goes on; otherwise a refusal ends the opening.
  if (archive.allowOverlap) QRVWarnOfOverlap(archive.toc, archive.name);
  else if (RefuseOverlap(archive.toc, archive.name, result)) return false;
  // Opened only after the table is accepted, with its length filled in; a null file also makes
  // List fail.
  archive.file = QRVOpenNamedInput(archive.name, &archive.length);
  return archive.file != nullptr;
}

// Opens an archive from bytes, or (bytes null) from the file at `stored`,
// which is moved into the archive's directory.
void Open(const char* nameText, const unsigned char* bytes, size_t size, const char* stored,
          bool allowOverlap, QRVStudioResult& result) {
  if (!CheckName(nameText, result)) return;
  const std::string name = nameText;
  if (!CheckSize(name, size, QRV_STATUS_INPUT_FAILED, result)) return;
  auto archive = std::make_unique<Archive>();
  archive->name = name;
  archive->allowOverlap = allowOverlap;
  // An empty name means no directory could be made; this is tested before anything is written into
  // it.
  archive->directory = NewDirectory(Root());
  const std::string path = archive->directory + "/" + name;
  // Bytes are written into the new directory; without bytes the stored file is moved there.
  if (archive->directory.empty() ||
      !(bytes != nullptr ? WriteFile(path, bytes, size) : MoveFile(stored, path))) {
    RemovePath(archive->directory);
    Refuse(result, QRV_STATUS_INPUT_FAILED, "Could not store " + name + " in the studio.");
    return;
  }
  // The listing runs where the archive is, so that it names it as given.
  if (List(*archive, bytes != nullptr, result)) {
    // The archive is handed over here; a handle of 0 is how qrv_studio_open_file tells that
    // nothing was opened.
    result.handle = AddArchive(std::move(archive));
  } else {
    // A refusal has already set its own status; only a failure that left status at 0 gets
    // QRV_STATUS_INPUT_FAILED.
    if (result.status == 0) result.status = QRV_STATUS_INPUT_FAILED;
    RemovePath(archive->directory);
  }
}

}  // namespace

QRVStudioResult* qrv_studio_open(const char* name, const unsigned char* bytes, size_t size,
                                 int allow_overlap) {
  return Call("", [&](QRVStudioResult& result) {
    // Null bytes become an empty string, so Open always writes bytes here and never moves a file.
    Open(name, bytes != nullptr ? bytes : reinterpret_cast<const unsigned char*>(""), size, nullptr,
         allow_overlap != 0, result);
  });
}

QRVStudioResult* qrv_studio_open_file(const char* name, const char* path, int allow_overlap) {
  return Call("", [&](QRVStudioResult& result) {
    uint64_t size = 0;
    // FileSize fills `size`, which Open passes to CheckSize.
    if (path == nullptr || !FileSize(path, size)) {
      Refuse(result, QRV_STATUS_INPUT_FAILED,
             std::string("Could not store ") + (name != nullptr ? name : "") + " in the studio.");
    } else {
      Open(name, nullptr, size, path, allow_overlap != 0, result);
    }
    // The file at `path` is removed whenever no archive was opened from it, whether Open stopped
    // before moving it or after.
    if (result.handle == 0 && path != nullptr) RemovePath(path);
  });
}

void qrv_studio_close(int archive) { RemoveArchive(archive); }

namespace qrv_studio {

std::string ArchiveDirectory(int handle) {
  const Archive* archive = FindArchive(handle);
  return archive != nullptr ? archive->directory : std::string();
}

const Archive* Opened(int handle, QRVStudioResult& result) {
  const Archive* archive = FindArchive(handle);
  if (archive == nullptr)
    Refuse(result, QRV_STATUS_INPUT_FAILED, "No archive is open as " + std::to_string(handle) + ".");
  return archive;
}

bool ReadResource(int handle, int index, std::string& data, QRVStudioResult& result) {
  const Archive* archive = Opened(handle, result);
  if (archive == nullptr) return false;
  // Index 0 is never a resource; with entryCount 5 the indexes 1 to 4 are valid.
  if (index < 1 || index >= archive->toc.entryCount)
    return Refuse(result, QRV_STATUS_INPUT_FAILED,
                  "No entry " + std::to_string(index) + " in " + archive->name + ".");
  QRVResource* resource = nullptr;
  if (!QRVReadResourceAt(fileno(archive->file), archive->toc, index, resource)) {
    result.status = QRV_STATUS_INPUT_FAILED;
    return false;
  }
  // The resource is freed with std::free when this returns, after its data (its size less the
  // record header) has been copied into `data`.
  std::unique_ptr<QRVResource, decltype(&std::free)> held(resource, &std::free);
  data.assign(reinterpret_cast<const char*>(resource->data()),
              resource->size - QRV_RECORD_HEADER_SIZE);
  return true;
}

}  // namespace qrv_studio

QRVStudioResult* qrv_studio_entries(int handle) {
  return Call(ArchiveDirectory(handle), [&](QRVStudioResult& result) {
    const Archive* archive = Opened(handle, result);
    if (archive == nullptr) return;
    // The first table entry is not listed, so a table with at most one entry gives no records.
    const int32_t count = archive->toc.entryCount > 1 ? archive->toc.entryCount - 1 : 0;
    result.data.reserve(static_cast<size_t>(count) * QRV_STUDIO_ENTRY_SIZE);
    // Each value goes out as four bytes, low byte first: 0x01020304 is written 04 03 02 01.
    auto put = [&](uint32_t value) {
      for (int shift = 0; shift < 32; shift += 8) result.data.push_back(static_cast<char>(value >> shift));
    };
    for (int32_t index = 1; index <= count; ++index) {
      const QRVTOC_Entry& entry = archive->toc.entries[index];
      put(static_cast<uint32_t>(index));
      put(static_cast<uint32_t>(entry.nextIndex));
      put(static_cast<uint32_t>(entry.offset));
      result.data.append(entry.type, sizeof entry.type);
      put(static_cast<uint32_t>(entry.id));
      put(entry.length);
    }
  });
}

QRVStudioResult* qrv_studio_flags(int handle) {
  return Call(ArchiveDirectory(handle), [&](QRVStudioResult& result) {
    const Archive* archive = Opened(handle, result);
    if (archive == nullptr) return;
    const int32_t count = archive->toc.entryCount > 1 ? archive->toc.entryCount - 1 : 0;
    result.data.reserve(static_cast<size_t>(count) * sizeof(int32_t));
    for (int32_t index = 1; index <= count; ++index) {
      QRVResource header;
      int64_t dataPosition = 0;
      // A record whose header cannot be read gives flags 0, so there is still one 32-bit word per
      // entry, in entry order.
      const uint32_t flags =
          QRVReadRecordHeader(archive->file, archive->toc, index, header, dataPosition)
              ? static_cast<uint32_t>(header.flags)
              : 0;
      for (int shift = 0; shift < 32; shift += 8) result.data.push_back(static_cast<char>(flags >> shift));
    }
  });
}

QRVStudioResult* qrv_studio_resource(int handle, int index) {
  return Call(ArchiveDirectory(handle), [&](QRVStudioResult& result) {
    // On failure ReadResource has already set the status; result.data is filled only on success.
    ReadResource(handle, index, result.data, result);
  });
}

QRVStudioResult* qrv_studio_sound_wav(int handle, int index) {
  return Call(ArchiveDirectory(handle), [&](QRVStudioResult& result) {
    std::string data;
    if (!ReadResource(handle, index, data, result)) return;
    // AIFFToWAV writes to result.data only when it succeeds, so on a refusal the data stay empty.
    if (!AIFFToWAV(data, result.data)) Refuse(result, QRV_STATUS_INPUT_FAILED, kNotPlayableSound);
  });
}
