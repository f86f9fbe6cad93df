// The Python module `qrv`: QRV archives and ZGI images from Python, through
// the same library as the tools. Library messages are captured and raised
// as qrv.Error with their text; nothing is printed to the process's
// standard error.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive.h"
#include "edit.h"
#include "output.h"
#include "file_status.h"
#include "safe_output.h"
#include "zgi.h"

namespace py = pybind11;

namespace {

// Collects the library's error lines while alive; installed around every
// call into the library.
class Messages {
 public:
  Messages() { QRVSetMessageSink(Collect, &text_); }
  ~Messages() { QRVSetMessageSink(nullptr, nullptr); }
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;
  // The collected lines, or `fallback` when the library said nothing.
  std::string Text(const std::string& fallback) const { return text_.empty() ? fallback : text_; }

 private:
  static void Collect(std::string_view line, void* context) {
    std::string& text = *static_cast<std::string*>(context);
    if (!text.empty()) text += '\n';
    text += line;
  }
  std::string text_;
};

// Raised as qrv.Error.
class QRVError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const Messages& messages, const std::string& fallback) {
  throw QRVError(messages.Text(fallback));
}

// Type codes are bytes; Python sees them as text of code points 0 to 255.
py::str TypeString(const char type[4]) {
  const std::string text = QRVTypeText(type);
  return py::reinterpret_steal<py::str>(PyUnicode_DecodeLatin1(text.data(), text.size(), nullptr));
}

// A type code given from Python: up to four bytes, zero-filled.
void TypeFromString(const std::string& text, char type[4]) {
  if (text.size() > 4) throw py::value_error("a type code has at most four characters");
  std::memset(type, 0, 4);
  std::memcpy(type, text.data(), text.size());
}

std::string Latin1(const py::str& text) {
  py::bytes bytes = py::reinterpret_steal<py::bytes>(PyUnicode_AsLatin1String(text.ptr()));
  if (!bytes) throw py::error_already_set();
  return bytes;
}

struct Entry {
  int index = 0;
  py::str type;
  uint32_t id = 0;
  int32_t offset = 0;
  uint32_t length = 0;
};

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

class Archive {
 public:
  explicit Archive(std::string path) : path_(std::move(path)) {
    Messages messages;
    File file(std::fopen(path_.c_str(), "rb"));
    if (!file) Fail(messages, "Could not open input file " + path_);
    QRVTOC toc;
    if (!QRVReadTableOfContents(file.get(), toc)) Fail(messages, "Could not read " + path_);
    toc_ = toc;
  }
  ~Archive() { QRVReleaseTOC(toc_); }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  std::vector<Entry> Entries() const {
    std::vector<Entry> entries;
    for (int i = 1; i < toc_.entryCount; ++i) {
      const QRVTOC_Entry& e = toc_.entries[i];
      entries.push_back({i, TypeString(e.type), static_cast<uint32_t>(e.id), e.offset, e.length});
    }
    return entries;
  }

  py::bytes Read(int index) const {
    if (index < 1 || index >= toc_.entryCount) throw py::index_error("no entry " + std::to_string(index));
    Messages messages;
    File file(std::fopen(path_.c_str(), "rb"));
    if (!file) Fail(messages, "Could not open input file " + path_);
    QRVResource* resource = nullptr;
    if (!QRVReadResource(file.get(), toc_, index, resource))
      Fail(messages, "Could not read resource " + std::to_string(index));
    py::bytes data(reinterpret_cast<const char*>(resource->data()),
                   resource->size - QRV_RECORD_HEADER_SIZE);
    std::free(resource);
    return data;
  }

  // As qrvunpack: everything, every resource of `type`, or the first of
  // `type` with `id`.
  void Extract(const std::string& directory, std::optional<py::str> type,
               std::optional<uint32_t> id, bool overwrite, bool allowOverlap) const {
    if (id && !type) throw py::value_error("an id needs a type");
    Messages messages;
    int32_t first = 0;
    int32_t second = 0;
    if (!allowOverlap && QRVFindOverlappingRecords(toc_, first, second))
      Fail(messages, QRVFormat("Records %d and %d of %s overlap; nothing extracted.",
                               static_cast<int>(first), static_cast<int>(second), path_.c_str()));
    File file(std::fopen(path_.c_str(), "rb"));
    if (!file) Fail(messages, "Could not open input file " + path_);
    const std::string base = GetFileBasename(path_);
    bool done;
    if (!type) {
      done = QRVExtractAllResources(file.get(), toc_, base, directory, overwrite, false);
    } else {
      char code[4];
      TypeFromString(Latin1(*type), code);
      done = id ? QRVExtractMatchingResource(file.get(), toc_, base, directory, code,
                                             static_cast<int32_t>(*id), overwrite, false)
                : QRVExtractAllResourcesOfType(file.get(), toc_, base, directory, code,
                                               overwrite, false);
    }
    if (!done) Fail(messages, "Extraction from " + path_ + " failed");
  }

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  QRVTOC toc_;
};

struct Image {
  int width = 0;
  int height = 0;
  int offsetX = 0;
  int offsetY = 0;
  py::bytes palette;  // RGBA, four bytes an entry
  py::bytes pixels;   // RGBA, rows top to bottom
};

Image DecodeZGI(const py::bytes& data) {
  std::string bytes = data;
  Messages messages;
  if (bytes.empty()) Fail(messages, "ZGI data is empty");
  File stream(fmemopen(&bytes[0], bytes.size(), "rb"));
  if (!stream) Fail(messages, "Could not read the ZGI data");
  ZGIPointers zgi;
  if (!ZGIReadFile(stream.get(), zgi)) Fail(messages, "Could not read the ZGI data");
  RGBA_Pixmap8 pixmap;
  const bool decoded = ZGINewPixmap(zgi, pixmap) && ZGIConvertToPixmap(zgi, pixmap, false);
  ZGIRelease(zgi);
  if (!decoded) {
    ZGIReleasePixmap(pixmap);
    Fail(messages, "Could not decode the ZGI data");
  }
  Image image;
  image.width = pixmap.width;
  image.height = pixmap.height;
  image.offsetX = pixmap.offsetX;
  image.offsetY = pixmap.offsetY;
  image.palette = py::bytes(reinterpret_cast<const char*>(pixmap.palette),
                            size_t{pixmap.paletteCount} * ZGI_RGBA_SIZE);
  image.pixels = py::bytes(reinterpret_cast<const char*>(pixmap.pixels), pixmap.pixelBytes);
  ZGIReleasePixmap(pixmap);
  return image;
}

py::bytes EncodeZGI(int width, int height, const py::bytes& rgba) {
  std::string pixels = rgba;
  if (width < 1 || height < 1 || width > INT16_MAX || height > INT16_MAX)
    throw py::value_error("width and height must be 1 to 32767");
  if (pixels.size() != size_t(width) * size_t(height) * ZGI_RGBA_SIZE)
    throw py::value_error("rgba must hold width * height * 4 bytes");
  RGBA_Pixmap8 image;
  image.width = static_cast<int16_t>(width);
  image.height = static_cast<int16_t>(height);
  image.pixels = reinterpret_cast<uint8_t*>(&pixels[0]);
  image.pixelBytes = static_cast<uint32_t>(pixels.size());
  Messages messages;
  std::string zgi;
  ZGIEncodeStats stats;
  if (!ZGIEncodePixmap(image, zgi, stats)) Fail(messages, "Could not encode the image");
  return py::bytes(zgi);
}

// As qrvpack: each file's type from its first bytes or its name (or `type`
// for all), IDs counting up from `first_id`; the archive appears complete
// or not at all.
void Pack(const std::string& path, const std::vector<std::string>& files,
          std::optional<py::str> type, int32_t firstId, bool overwrite) {
  Messages messages;
  if (files.empty()) Fail(messages, "No input files");
  if (files.size() > size_t(QRV_MAX_RESOURCES)) Fail(messages, "Too many input files");
  char forced[4] = {0, 0, 0, 0};
  if (type) TypeFromString(Latin1(*type), forced);
  QRVResourceList resources;
  int32_t id = firstId;
  for (const std::string& name : files) {
    char code[4] = {0, 0, 0, 0};
    if (type) {
      std::memcpy(code, forced, sizeof code);
    } else if (!QRVDetermineResourceFileType(name, code)) {
      QRVReleaseResourceList(resources);
      Fail(messages, "Could not determine resource type for file " + name);
    }
    File in(std::fopen(name.c_str(), "rb"));
    QRVResource* resource = nullptr;
    if (!in || !QRVNewResourceFromFile(in.get(), code, id++, 0, resource)) {
      QRVReleaseResourceList(resources);
      Fail(messages, "Could not read input file " + name);
    }
    resources.push_back(resource);
  }
  QRVSafeOutput out;
  if (!QRVSafeOpen(path, out)) {
    QRVReleaseResourceList(resources);
    Fail(messages, "Could not create output file " + path);
  }
  const bool written = QRVWriteFile(out.stream, resources);
  QRVReleaseResourceList(resources);
  if (!written) {
    QRVSafeDiscard(out);
    Fail(messages, "Error writing output file " + path);
  }
  if (!QRVSafeCommitReporting(out, overwrite, path)) Fail(messages, "Could not write " + path);
}

// Closes the descriptors opened for an edit on every way out.
struct Descriptors {
  std::vector<int> fds;
  ~Descriptors() {
    for (int fd : fds) close(fd);
  }
};

// Opens a regular file for reading; -1 (after `messages` are filled) when it
// cannot be opened or is no regular file.
int OpenRegularFile(const std::string& path, Descriptors& open, int64_t& length) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  open.fds.push_back(fd);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  length = static_cast<int64_t>(st.st_size);
  return fd;
}

// As qrvedit: `operations` are tuples ("replace", type, id, file),
// ("add", type, id, file) and ("delete", type, id), applied in order; the
// result replaces the archive, or goes to `output`. Every check is made
// before a byte is written; the result appears complete or not at all.
void Edit(const std::string& path, const std::vector<py::tuple>& operations,
          std::optional<std::string> output, bool overwrite, bool allowOverlap) {
  Messages messages;
  if (operations.empty()) Fail(messages, "No operations");
  Descriptors open;
  int64_t archiveLength = 0;
  const int archiveFd = OpenRegularFile(path, open, archiveLength);
  if (archiveFd < 0) Fail(messages, "Could not open archive " + path);
  std::vector<QRVEditOperation> edits;
  for (const py::tuple& operation : operations) {
    if (operation.size() < 3) throw py::value_error("an operation is (kind, type, id[, file])");
    const std::string kind = operation[0].cast<std::string>();
    QRVEditOperation edit;
    if (kind == "replace") edit.kind = QRVEditKind::kReplace;
    else if (kind == "add") edit.kind = QRVEditKind::kAdd;
    else if (kind == "delete") edit.kind = QRVEditKind::kDelete;
    else throw py::value_error("an operation is replace, add or delete, not " + kind);
    TypeFromString(Latin1(operation[1].cast<py::str>()), edit.type);
    edit.id = static_cast<int32_t>(operation[2].cast<uint32_t>());
    const bool withFile = edit.kind != QRVEditKind::kDelete;
    if (operation.size() != (withFile ? 4u : 3u))
      throw py::value_error(kind + (withFile ? " takes a file" : " takes no file"));
    if (withFile) {
      edit.dataName = operation[3].cast<std::string>();
      int64_t length = 0;
      edit.dataFd = OpenRegularFile(edit.dataName, open, length);
      if (edit.dataFd < 0) Fail(messages, "Could not open input file " + edit.dataName);
      edit.dataLength = static_cast<uint64_t>(length);
    }
    edits.push_back(edit);
  }
  QRVTOC toc;
  {
    const int dupFd = dup(archiveFd);
    File stream(dupFd >= 0 ? fdopen(dupFd, "rb") : nullptr);
    if (!stream) {
      if (dupFd >= 0) close(dupFd);
      Fail(messages, "Could not read archive " + path);
    }
    if (!QRVReadTableOfContents(stream.get(), toc)) Fail(messages, "Could not read archive " + path);
  }
  QRVEditPlan plan;
  QRVEditFailure failure = QRVEditFailure::kNone;
  const bool planned = QRVPlanEdit(archiveFd, path, archiveLength, toc, edits, allowOverlap, plan, failure);
  QRVReleaseTOC(toc);
  if (!planned) Fail(messages, "Could not edit " + path);
  const std::string target = output ? *output : path;
  if (output && !overwrite && QRVNameTaken(target, QRVNamePolicy::kUserName))
    Fail(messages, "Output file " + target + " already exists!");
  QRVSafeOutput out;
  if (!QRVSafeOpen(target, out)) Fail(messages, "Error opening output file " + target);
  if (!QRVWriteEdit(out.stream, archiveFd, plan, target, failure)) {
    QRVSafeDiscard(out);
    Fail(messages, "Error writing output file " + target);
  }
  if (!QRVSafeCommitReporting(out, !output || overwrite, target)) Fail(messages, "Could not write " + target);
}

}  // namespace

PYBIND11_MODULE(qrv, m) {
  m.doc() = "QRV resource archives and ZGI palette images";
  QRVSetNativeByteOrder();
  py::register_exception<QRVError>(m, "Error");

  py::class_<Entry>(m, "Entry")
      .def_readonly("index", &Entry::index)
      .def_readonly("type", &Entry::type)
      .def_readonly("id", &Entry::id)
      .def_readonly("offset", &Entry::offset)
      .def_readonly("length", &Entry::length)
      .def("__repr__", [](const Entry& e) {
        return py::str("Entry(index={}, type={!r}, id={}, offset={}, length={})")
            .format(e.index, e.type, e.id, e.offset, e.length);
      });

  py::class_<Archive>(m, "Archive")
      .def(py::init<std::string>(), py::arg("path"))
      .def_property_readonly("path", &Archive::Path)
      .def_property_readonly("entries", &Archive::Entries)
      .def("read", &Archive::Read, py::arg("index"))
      .def("extract", &Archive::Extract, py::arg("directory") = ".", py::arg("type") = py::none(),
           py::arg("id") = py::none(), py::arg("overwrite") = false,
           py::arg("allow_overlap") = false);

  py::class_<Image>(m, "Image")
      .def_readonly("width", &Image::width)
      .def_readonly("height", &Image::height)
      .def_readonly("offset_x", &Image::offsetX)
      .def_readonly("offset_y", &Image::offsetY)
      .def_readonly("palette", &Image::palette)
      .def_readonly("pixels", &Image::pixels)
      // The pixels as a height x width x 4 array of uint8, when NumPy is there.
      .def_property_readonly("array", [](const Image& image) {
        py::module_ numpy = py::module_::import("numpy");
        return numpy.attr("frombuffer")(image.pixels, "uint8")
            .attr("reshape")(image.height, image.width, 4);
      });

  m.def("decode_zgi", &DecodeZGI, py::arg("data"));
  m.def("encode_zgi", &EncodeZGI, py::arg("width"), py::arg("height"), py::arg("rgba"));
  m.def("edit", &Edit, py::arg("path"), py::arg("operations"), py::arg("output") = py::none(),
        py::arg("overwrite") = false, py::arg("allow_overlap") = false);
  m.def("pack", &Pack, py::arg("path"), py::arg("files"), py::arg("type") = py::none(),
        py::arg("first_id") = 18000, py::arg("overwrite") = false);
}
