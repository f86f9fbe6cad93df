// Small file helpers for tests: a scratch directory and whole-file I/O.
#ifndef QRV_TEST_FILES_H
#define QRV_TEST_FILES_H

#include <string>
#include <vector>

// A fresh directory under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const;

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// True when `path` itself is a symbolic link.
bool IsSymbolicLink(const std::string& path);
// Makes a directory (with `mode` where the system has permission bits);
// 0 on success, as mkdir.
int MakeDirectory(const std::string& path, unsigned mode = 0755);
// Names in a directory, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& path);

// Bytes from a list of values 0-255, for readable fixtures.
std::string Bytes(std::initializer_list<int> values);
// Two-digit lower-case hex of each byte, separated by spaces.
std::string Hex(const std::string& bytes);

#endif
