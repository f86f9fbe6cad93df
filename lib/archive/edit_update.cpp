// The inputs of an update from a folder: which manifest it uses, and which
// of the manifest's files the folder has, opened for the plan to read.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "archive.h"
#include "directories.h"
#include "edit.h"
#include "file_io.h"
#include "file_status.h"
#include "output.h"
#include "paths.h"

namespace {

// Returns the text after the last separator, or the whole path when there is none: "in/b.qrv"
// gives "b.qrv".
std::string BaseName(const std::string& path) {
  const size_t slash = QRVLastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The size check comes first, so the offset text.size() - end.size() cannot wrap below zero.
bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// An empty folder gives the bare name, so paths stay relative to the current directory.
std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// The spelling of a manifest's name on this system: where '*' cannot stand
// in a name, extraction wrote it as %2A.
std::string LocalSpelling(const std::string& file) {
  // Where '*' is allowed the name is kept; otherwise each '*' becomes three bytes, so "a.***"
  // reads "a.%2A%2A%2A".
  if (!QRVNameForbidsByte('*')) return file;
  std::string local;
  for (char c : file) local += c == '*' ? std::string("%2A") : std::string(1, c);
  return local;
}

// Picks the manifest of folder `folder` for `archive`: its only manifest,
// or the only one made from an archive of that name.
bool FindManifest(const std::string& folder, const std::string& archive,
                  std::string& path, QRVManifest& manifest, std::vector<std::string>& names) {
  // `names` is the folder listing, and the caller later uses it to report the folder's other
  // files.
  if (!QRVListDirectory(folder, names)) {
    QRVErrLine("Could not read folder " + folder);
    return false;
  }
  std::vector<std::string> found;
  for (const std::string& name : names) {
    // Only entries that are not directories count as manifests, even if their names end in the
    // suffix.
    if (EndsWith(name, QRV_MANIFEST_SUFFIX) && !QRVIsDirectory(Join(folder, name)))
      found.push_back(Join(folder, name));
  }
  if (found.empty()) {
    QRVErrLine("Folder " + folder + " holds no manifest (*" + QRV_MANIFEST_SUFFIX + ")");
    return false;
  }
  // A lone manifest is taken without checking which archive it was made from.
  if (found.size() == 1) {
    path = found[0];
    return QRVReadManifest(path, manifest);
  }
  // Each candidate is read, and any unreadable one fails the whole search. Every match overwrites
  // `path` and `manifest`, so success needs exactly one match.
  int matching = 0;
  for (const std::string& candidate : found) {
    QRVManifest read;
    if (!QRVReadManifest(candidate, read)) return false;
    // Only base names are compared, so an archive named through another folder still matches.
    if (BaseName(read.archive) != BaseName(archive)) continue;
    ++matching;
    path = candidate;
    manifest = read;
  }
  if (matching == 1) return true;
  QRVErrLine(QRVFormat("Folder %s holds %zu manifests and %s; name the manifest to use.",
                       folder.c_str(), found.size(),
                       matching == 0 ? ("none was made from " + BaseName(archive)).c_str()
                                     : ("more than one was made from " + BaseName(archive)).c_str()));
  return false;
}

}  // namespace

bool QRVOpenUpdateSource(const std::string& where, const std::string& archive,
                         QRVUpdateSource& source, std::vector<int>& fds) {
  std::string folder;
  std::vector<std::string> names;
  // `where` names either a folder, searched for its manifest, or a manifest file itself.
  if (QRVIsDirectory(where)) {
    folder = where;
    if (!FindManifest(folder, archive, source.manifestPath, source.manifest, names)) return false;
  } else {
    const size_t slash = QRVLastSeparator(where);
    // The manifest's own folder holds its files; with no separator it is empty and names stay
    // bare.
    folder = slash == std::string::npos ? std::string() : where.substr(0, slash);
    source.manifestPath = where;
    if (!QRVReadManifest(where, source.manifest)) return false;
    // An unreadable listing is not an error here; it only means no files are reported as ignored.
    if (!QRVListDirectory(folder, names)) names.clear();
  }

  std::unordered_set<std::string> listed;
  for (const QRVManifestEntry& entry : source.manifest.entries) {
    QRVUpdateFile file;
    // Entries are looked up under the name extraction wrote, and that spelling is also what
    // `listed` holds.
    const std::string name = LocalSpelling(entry.file);
    listed.insert(name);
    file.path = Join(folder, name);
    // Absent files keep their place in `source.files` unopened. Directories are tried so that the
    // error below can name them as such.
    if (QRVCanOpenForReading(file.path) || QRVIsDirectory(file.path)) {
      bool regular = true;
      // The call clears `regular` when the path is not a regular file, and that choice picks the
      // message.
      file.fd = QRVOpenRegularForReading(file.path, regular, file.length);
      if (file.fd < 0) {
        QRVErrLine(regular ? "Could not open input file " + file.path
                           : QRVInputOpenMessage(file.path, QRVIsDirectory(file.path)
                                                                ? QRVInputOpen::kDirectory
                                                                : QRVInputOpen::kNotRegular));
        return false;
      }
      // Each opened descriptor is added here, so after a later failure `fds` still holds the ones
      // opened before it.
      fds.push_back(file.fd);
    }
    source.files.push_back(file);
  }
  // Every listed name that is neither the manifest nor one of its files is reported as ignored,
  // subdirectories included.
  const std::string manifestName = BaseName(source.manifestPath);
  for (const std::string& name : names) {
    if (name != manifestName && listed.count(name) == 0) source.ignored.push_back(Join(folder, name));
  }
  return true;
}
