// The studio's workspace: the root directory, the open archives and edits
// by handle, and the frame every call runs in.
#include "workspace.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <new>
#include <system_error>

#include "byteorder.h"
#include "command_line.h"
#include "output.h"

namespace qrv_studio {

namespace {

// A status for what the tools never meet: a call before the workspace was
// made, or memory run out.
constexpr int kStudioFailed = 1;

// The workspace's absolute root; empty until qrv_studio_init succeeds, which Call checks before
// any work.
std::string root;
// Open archives and edits by handle, each owned here; pointers from Find stay valid until the
// entry is removed.
std::map<int, std::unique_ptr<Archive>> archives;
std::map<int, std::unique_ptr<Edit>> edits;
// Archives and edits share one count of handles, so that no handle of
// one can be taken for the other.
int lastHandle = 0;

template <typename Item>
Item* Find(const std::map<int, std::unique_ptr<Item>>& items, int handle) {
  const auto found = items.find(handle);
  return found == items.end() ? nullptr : found->second.get();
}

template <typename Item>
int Add(std::map<int, std::unique_ptr<Item>>& items, std::unique_ptr<Item> item) {
  // The count is raised before use, so handles start at 1 and 0 is never one.
  items[++lastHandle] = std::move(item);
  return lastHandle;
}

}  // namespace

// When the current directory cannot be read, nothing is changed and entered() stays false, as
// there would be no way back.
InDirectory::InDirectory(const std::string& directory) {
  std::error_code error;
  previous_ = std::filesystem::current_path(error);
  if (error) return;
  std::filesystem::current_path(directory, error);
  entered_ = !error;
}

InDirectory::~InDirectory() {
  std::error_code error;
  // Returns only when it moved; an error going back is ignored.
  if (entered_) std::filesystem::current_path(previous_, error);
}

Archive::~Archive() {
  if (file != nullptr) std::fclose(file);
  QRVReleaseTOC(toc);
}

Archive* FindArchive(int handle) { return Find(archives, handle); }

int AddArchive(std::unique_ptr<Archive> archive) { return Add(archives, std::move(archive)); }

void RemoveArchive(int handle) {
  const auto found = archives.find(handle);
  if (found == archives.end()) return;
  // The archive's edits go first; their stored files lie in the archive's directory, removed with
  // it below.
  for (auto edit = edits.begin(); edit != edits.end();) {
    if (edit->second->archive == handle) edit = edits.erase(edit);
    else ++edit;
  }
  // Copied before erase, which destroys the Archive and closes its file, so the directory is
  // removed after the file is closed.
  const std::string directory = found->second->directory;
  archives.erase(found);
  RemovePath(directory);
}

Edit* FindEdit(int handle) { return Find(edits, handle); }

int AddEdit(std::unique_ptr<Edit> edit) { return Add(edits, std::move(edit)); }

void RemoveEdit(int handle) {
  const auto found = edits.find(handle);
  if (found == edits.end()) return;
  // Every listed path, files and directories alike, is removed before the record is dropped.
  for (const std::string& file : found->second->files) RemovePath(file);
  edits.erase(found);
}

const std::string& Root() { return root; }

QRVStudioResult* Call(const std::string& directory,
                      const std::function<void(QRVStudioResult& result)>& work) {
  // Allocated without throwing, so a caller gets null rather than an exception when not even the
  // result fits.
  QRVStudioResult* result = new (std::nothrow) QRVStudioResult;
  if (result == nullptr) return nullptr;
  try {
    // Collects the error lines said during the work, Refuse's included, while it is in scope.
    QRVMessageCollector messages;
    if (root.empty()) {
      Refuse(*result, kStudioFailed, "The studio's workspace is not made yet.");
    } else {
      // An empty directory means the root; leaving the scope, even by an exception, returns to the
      // starting directory.
      InDirectory inside(directory.empty() ? root : directory);
      if (!inside.entered())
        Refuse(*result, kStudioFailed, "The studio's workspace cannot be reached.");
      else
        work(*result);
    }
    // Joined only on the normal path; the catch below puts its own message in their place.
    result->messages = messages.Joined("\n");
  } catch (const std::exception&) {
    // Memory ran out (or the file system failed under the library): the
    // call gives nothing but the reason.
    result->data = std::string();
    // Data and handle are cleared so a failed call gives neither bytes nor a handle to keep.
    result->handle = 0;
    result->status = kStudioFailed;
    result->messages = "Not enough memory for this operation.";
  }
  return result;
}

bool Refuse(QRVStudioResult& result, int status, const std::string& message) {
  // Said while a Call runs, the line joins that call's messages.
  QRVErrLine(message);
  result.status = status;
  return false;
}

bool CheckName(const char* name, QRVStudioResult& result) {
  // Null is taken as empty and refused: "a.png" passes, while "", "..", "dir/a.png" and
  // "dir\a.png" are refused.
  const std::string text = name != nullptr ? name : "";
  if (text.empty() || text == "." || text == ".." || text.find_first_of("/\\") != std::string::npos)
    return Refuse(result, QRV_STATUS_USAGE,
                  "Invalid file name " + text + ": a name without folders expected.");
  return true;
}

bool CheckSize(const std::string& name, uint64_t size, int status, QRVStudioResult& result) {
  // 2147483647 bytes pass and 2147483648 are refused, with the status the caller chose.
  if (size <= QRV_STUDIO_MAX_FILE_BYTES) return true;
  return Refuse(result, status,
                name + " is 2 GiB or larger: the studio cannot hold files that large.");
}

bool CheckType(const char* text, char type[4], QRVStudioResult& result) {
  // Null counts as length zero and passes.
  const size_t length = text != nullptr ? std::strlen(text) : 0;
  if (length > 4)
    return Refuse(result, QRV_STATUS_USAGE,
                  std::string("Invalid type ") + text + ": at most four characters.");
  // Shorter codes are padded with zero bytes: "ab" becomes 'a', 'b', 0, 0.
  std::memset(type, 0, 4);
  if (length > 0) std::memcpy(type, text, length);
  return true;
}

std::string NewDirectory(const std::string& parent) {
  // Tries parent/1, parent/2 and so on: a name already taken moves on to the next, any other error
  // gives up at once; with 1 and 2 taken, parent/3 is made.
  for (int n = 1; n < 1000000; ++n) {
    const std::string path = parent + "/" + std::to_string(n);
    std::error_code error;
    if (std::filesystem::create_directory(path, error)) return path;
    if (error && error != std::errc::file_exists) return std::string();
  }
  return std::string();
}

void RemovePath(const std::string& path) {
  std::error_code error;
  // Errors, a missing path among them, are ignored.
  std::filesystem::remove_all(path, error);
}

bool WriteFile(const std::string& path, const unsigned char* bytes, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  // A short write or a failed close is followed by removing the file and returning false.
  const bool written = std::fwrite(bytes, 1, size, file) == size;
  if (std::fclose(file) == 0 && written) return true;
  std::remove(path.c_str());
  return false;
}

bool MoveFile(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::rename(from, to, error);
  return !error;
}

bool FileSize(const std::string& path, uint64_t& size) {
  std::error_code error;
  // Anything but a regular file, a directory for instance, gives false.
  if (!std::filesystem::is_regular_file(path, error)) return false;
  size = std::filesystem::file_size(path, error);
  return !error;
}

bool ReadFile(const std::string& path, std::string& bytes) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  // The size is checked first, so a file past the limit is refused without allocating for it.
  if (error || size > QRV_STUDIO_MAX_FILE_BYTES) return false;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bytes.resize(static_cast<size_t>(size));
  // For an empty file zero bytes read equals zero wanted, so it reads as true with `bytes` empty.
  const bool read = std::fread(&bytes[0], 1, bytes.size(), file) == bytes.size();
  std::fclose(file);
  return read;
}

}  // namespace qrv_studio

int qrv_studio_init(const char* path) {
  using namespace qrv_studio;
  // A null or empty path fails before anything changes.
  if (path == nullptr || *path == '\0') return 1;
  // Set before the directory is made, even when making it then fails.
  QRVSetNativeByteOrder();
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return 1;
  // Stored absolute so it still names the workspace while calls move the current directory into
  // it.
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return 1;
  root = absolute.string();
  return 0;
}
