/*
 * Scratch directories and whole-file helpers, built twice: on Windows through the wide API and
 * std::filesystem with UTF-8 paths, and elsewhere through POSIX calls. A TempDir creates a fresh,
 * uniquely named directory in its constructor and deletes it, contents included, in its
 * destructor; the other helpers work on paths inside it. The platform-neutral helpers at the end
 * use standard streams.
 */
#include "files.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <fcntl.h>
#include <windows.h>

#include <filesystem>
#include <random>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include "windows_text.h"

// Windows: the same helpers through the wide API and std::filesystem, with
// UTF-8 paths.
namespace {

// Files the tests open without saying text or binary are binary, as on
// the other systems.
struct BinaryFiles {
  // A global's constructor sets the default mode before any test opens a file.
  BinaryFiles() { _fmode = _O_BINARY; }
} gBinaryFiles;

DWORD Attributes(const std::string& path) { return GetFileAttributesW(QRVWidePath(path).c_str()); }

}  // namespace

TempDir::TempDir() {
  wchar_t base[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, base);
  // A result above MAX_PATH is the size the path would need, meaning the buffer was too small.
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("GetTempPathW failed");
  const std::string directory = std::filesystem::path(base).u8string();
  std::random_device random;
  // The path from GetTempPathW ends in a separator. CreateDirectoryW fails on an existing name, so
  // a clash just draws another random name, for up to 100 tries.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = directory + "qrvtest." + std::to_string(random());
    if (CreateDirectoryW(QRVWidePath(candidate).c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary directory");
}

TempDir::~TempDir() {
  // Read-only files (made so by tests) are made writable first: Windows
  // does not delete them otherwise.
  std::error_code ignored;
  const std::filesystem::path root = std::filesystem::u8path(path_);
  // Every error is ignored, so a tree that cannot be removed is left behind.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ignored))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(root, ignored);
}

bool FileExists(const std::string& path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(path), error))
    names.push_back(entry.path().filename().u8string());
  std::sort(names.begin(), names.end());
  return names;
}

bool IsSymbolicLink(const std::string& path) {
  const DWORD attributes = Attributes(path);
  // Any reparse point counts, not only symbolic links.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

int MakeDirectory(const std::string& path, unsigned) {
  return CreateDirectoryW(QRVWidePath(path).c_str(), nullptr) ? 0 : -1;
}

#else
namespace {

void RemoveTree(const std::string& path) {
  struct stat st;
  // lstat is used so that a symbolic link is unlinked, not followed. chmod 0700 first lets a
  // directory that a test made unreadable or unwritable be listed and emptied; failures are
  // ignored.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0700);
    for (const std::string& name : ListDir(path)) RemoveTree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp rewrites the XXXXXX in place, hence the
  // writable copy.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/qrvtest.XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() { RemoveTree(path_); }

bool FileExists(const std::string& path) {
  struct stat st;
  // Because this uses lstat, a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool IsSymbolicLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int MakeDirectory(const std::string& path, unsigned mode) {
  return mkdir(path.c_str(), static_cast<mode_t>(mode));
}
#endif

// The parts are joined with "/" on Windows too.
std::string TempDir::operator/(const std::string& name) const { return path_ + "/" + name; }

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file reads as empty, the same as an empty file.
  if (!in) return std::string();
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  // Only the low 8 bits are kept: 256 gives 0 and -1 gives 255.
  for (int v : values) bytes.push_back(static_cast<char>(v & 0xFF));
  return bytes;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  // For example, {0x0a, 0xff} gives "0a ff".
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (i) text += ' ';
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}
