// Output directories made on demand, with their missing parents, as archive
// extractors make them. The directory is a name the user typed: a link on
// the way is followed, as a shell would; the names the tools make up inside
// it are never followed (file_status.h).
#ifndef QRV_DIRECTORIES_H
#define QRV_DIRECTORIES_H

#include <string>
#include <vector>

enum class QRVMakeDirectoryResult {
  kReady,           // the directory exists now
  kNotADirectory,   // a component exists and is something else
  kCannotCreate,    // the system refused to create a component
};

// Creates `path` and every missing directory above it. On failure `failed`
// receives the path up to the component that stopped it. An empty path
// names the current directory and is ready.
QRVMakeDirectoryResult QRVMakeDirectories(const std::string& path, std::string& failed);

// The tools' line for a directory that could not be made: "Could not create
// directory X: Y is not a directory." or "Could not create directory Y".
std::string QRVMakeDirectoriesMessage(const std::string& path, QRVMakeDirectoryResult result,
                                      const std::string& failed);

// QRVMakeDirectories for a tool's output directory: on failure the line
// above is printed on standard error and false returned.
bool QRVMakeOutputDirectory(const std::string& path);

// The names in directory `path` (not "." and ".."), sorted byte by byte so
// every system gives the same order. False when it cannot be read.
bool QRVListDirectory(const std::string& path, std::vector<std::string>& names);

#endif
