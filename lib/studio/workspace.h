// Internal to the studio's library: the workspace (open archives, edits and
// their files), the results, and the frame every call runs in.
#ifndef QRV_STUDIO_WORKSPACE_H
#define QRV_STUDIO_WORKSPACE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive.h"
#include "edit.h"
#include "studio.h"

struct QRVStudioResult {
  int status = 0;
  std::string data;
  std::string messages;
  int handle = 0;
  int width = 0;
  int height = 0;
  int offsetX = 0;
  int offsetY = 0;
  int colors = 0;
};

namespace qrv_studio {

// An open archive: its file in a directory of its own, kept open with the
// table read from it.
struct Archive {
  std::string name;       // as the user named it; the file's name in `directory`
  std::string directory;  // absolute
  FILE* file = nullptr;
  QRVTOC toc;
  bool allowOverlap = false;
  uint64_t length = 0;
  Archive() = default;
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  ~Archive();
};

// An edit being put together: its operations and the files they read,
// kept in the archive's directory.
struct Edit {
  int archive = 0;
  std::vector<QRVEditOperation> operations;
  std::vector<std::string> files;  // absolute paths, removed with the edit
  uint64_t inputBytes = 0;
};

Archive* FindArchive(int handle);
int AddArchive(std::unique_ptr<Archive> archive);
void RemoveArchive(int handle);
Edit* FindEdit(int handle);
int AddEdit(std::unique_ptr<Edit> edit);
void RemoveEdit(int handle);

// Runs in `directory` while alive and returns to where it started.
class InDirectory {
 public:
  explicit InDirectory(const std::string& directory);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;
  bool entered() const { return entered_; }

 private:
  std::filesystem::path previous_;
  bool entered_ = false;
};

// The directory of an open archive; empty when there is none.
std::string ArchiveDirectory(int handle);
// The open archive `handle`; null, refused in `result`, when there is none.
const Archive* Opened(int handle, QRVStudioResult& result);
// The data bytes of entry `index` of an open archive; false, said, when
// there is no such archive or entry, or the entry cannot be read.
bool ReadResource(int handle, int index, std::string& data, QRVStudioResult& result);

// The workspace's root, empty before qrv_studio_init.
const std::string& Root();

// Runs `work` inside `directory` (the workspace's root when empty) and
// returns its result, with the error lines said meanwhile as its messages.
// Before the root is set, or when the memory runs out, the result says so.
QRVStudioResult* Call(const std::string& directory,
                      const std::function<void(QRVStudioResult& result)>& work);

// Says why and sets `status` in `result`; false, for returning at once.
bool Refuse(QRVStudioResult& result, int status, const std::string& message);

// A file name without folders (not empty, no slash or backslash, not . or
// ..); otherwise refused with status 255.
bool CheckName(const char* name, QRVStudioResult& result);
// Bytes the in-memory file system can hold as one file; otherwise refused
// with `status`.
bool CheckSize(const std::string& name, uint64_t size, int status, QRVStudioResult& result);
// A type code of up to four bytes into `type`; otherwise refused (255).
bool CheckType(const char* text, char type[4], QRVStudioResult& result);

// A new directory in `parent`, numbered; empty when none could be made.
std::string NewDirectory(const std::string& parent);
// Removes a file or a directory with everything in it.
void RemovePath(const std::string& path);
// Writes `size` bytes to a new file `path`; false on failure.
bool WriteFile(const std::string& path, const unsigned char* bytes, size_t size);
// Moves the file `from` to `to`; false on failure.
bool MoveFile(const std::string& from, const std::string& to);
// The size of the regular file `path`; false when there is none.
bool FileSize(const std::string& path, uint64_t& size);
// Reads a whole file of less than QRV_STUDIO_MAX_FILE_BYTES; false on failure.
bool ReadFile(const std::string& path, std::string& bytes);

}  // namespace qrv_studio

#endif
