// The Python module `qrv`: QRV archives and ZGI images from Python, through
// the same library as the tools. Library messages are captured and raised
// as qrv.Error with their text; nothing is printed to the process's
// standard error. The library's work runs without the interpreter's lock,
// on arguments first copied into C++ values; its messages are collected
// for the calling thread alone, so threads may call at once.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "archive.h"
#include "edit.h"
#include "edit_pictures.h"
#include "file_io.h"
#include "file_status.h"
#include "output.h"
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

// Runs `work` without the interpreter's lock, so that other Python threads
// go on meanwhile. `work` touches no Python object; an exception it throws
// reaches Python once the lock is taken back.
template <typename Work>
auto Unlocked(Work&& work) {
  py::gil_scoped_release unlocked;
  return work();
}

// A path given from Python. An embedded null byte would cut the name short
// (and open another file), so it is refused as Python's own functions do.
std::string PathArgument(const std::string& path, const char* what) {
  if (path.find('\0') != std::string::npos)
    throw py::value_error(std::string(what) + " has an embedded null byte");
  return path;
}

// An ID given from Python: the archive's IDs are 32 bits, so anything from
// -2^31 to 2^32 - 1 (the same 32 bits, read signed or unsigned).
int32_t IdArgument(const py::handle& value) {
  if (!PyLong_Check(value.ptr())) throw py::type_error("an ID is an int");
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (overflow == 0 && number == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow != 0 || number < INT32_MIN || number > static_cast<long long>(UINT32_MAX))
    throw py::value_error("an ID is -2147483648 to 4294967295, not " +
                          py::str(value).cast<std::string>());
  return static_cast<int32_t>(static_cast<uint32_t>(number));
}

// The pixel budget given from Python: 1 or more; a number past what 64 bits
// hold lifts the budget.
uint64_t MaxPixelsArgument(const py::handle& value) {
  if (!PyLong_Check(value.ptr())) throw py::type_error("max_pixels is an int");
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (overflow == 0 && number == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow > 0) {
    const unsigned long long wide = PyLong_AsUnsignedLongLong(value.ptr());
    if (wide == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
      PyErr_Clear();
      return ZGI_NO_PIXEL_LIMIT;
    }
    return wide;
  }
  if (overflow < 0 || number < 1)
    throw py::value_error("max_pixels is 1 or more, not " + py::str(value).cast<std::string>());
  return static_cast<uint64_t>(number);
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

// Opens an input file (a regular file only, without waiting on a FIFO);
// fails with the library's line for what was found instead.
File OpenInput(const std::string& path, const Messages& messages, uint64_t* length = nullptr) {
  QRVInputOpen result = QRVInputOpen::kCannotOpen;
  File file(QRVOpenInputFile(path, result, length));
  if (!file) Fail(messages, QRVInputOpenMessage(path, result));
  return file;
}

// An open archive: its table, read when it is opened, and the descriptor it
// was read from, kept open until close(), so that every read and extraction
// reads the file that table describes, even once its name has been given
// another file (as an edit does). Reads are made at offsets on that
// descriptor and never use its position, so threads may read and extract
// at once; close() waits for the calls under way.
class Archive {
 public:
  explicit Archive(const std::string& path) : path_(PathArgument(path, "path")) {
    Unlocked([this] {
      Messages messages;
      File file = OpenInput(path_, messages);
      QRVTOC toc;
      if (!QRVReadTableOfContents(file.get(), toc)) Fail(messages, "Could not read " + path_);
      toc_ = toc;
      file_ = std::move(file);
    });
  }
  ~Archive() { QRVReleaseTOC(toc_); }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // The table stays in memory after close(), as a closed archive's name does.
  std::vector<Entry> Entries() const {
    std::vector<Entry> entries;
    for (int i = 1; i < toc_.entryCount; ++i) {
      const QRVTOC_Entry& e = toc_.entries[i];
      entries.push_back({i, TypeString(e.type), static_cast<uint32_t>(e.id), e.offset, e.length});
    }
    return entries;
  }

  py::bytes Read(int index) const {
    if (closed_) ThrowClosed();
    if (index < 1 || index >= toc_.entryCount) throw py::index_error("no entry " + std::to_string(index));
    struct Freer {
      void operator()(QRVResource* resource) const { std::free(resource); }
    };
    std::unique_ptr<QRVResource, Freer> record(Unlocked([this, index] {
      std::shared_lock<std::shared_mutex> open(lock_);
      if (!file_) ThrowClosed();
      Messages messages;
      QRVResource* resource = nullptr;
      if (!QRVReadResourceAt(fileno(file_.get()), toc_, index, resource))
        Fail(messages, "Could not read resource " + std::to_string(index));
      return resource;
    }));
    return py::bytes(reinterpret_cast<const char*>(record->data()),
                     record->size - QRV_RECORD_HEADER_SIZE);
  }

  // As qrvunpack: everything, every resource of `type`, or the first of
  // `type` with `id`.
  void Extract(const std::string& directoryArgument, std::optional<py::str> type,
               const py::object& idArgument, bool overwrite, bool allowOverlap) const {
    if (closed_) ThrowClosed();
    const std::string directory = PathArgument(directoryArgument, "directory");
    const bool withId = !idArgument.is_none();
    if (withId && !type) throw py::value_error("an id needs a type");
    const int32_t id = withId ? IdArgument(idArgument) : 0;
    char code[4] = {0, 0, 0, 0};
    if (type) TypeFromString(Latin1(*type), code);
    const bool withType = type.has_value();
    Unlocked([&] {
      std::shared_lock<std::shared_mutex> open(lock_);
      if (!file_) ThrowClosed();
      Messages messages;
      int32_t first = 0;
      int32_t second = 0;
      if (!allowOverlap && QRVFindOverlappingRecords(toc_, first, second))
        Fail(messages, QRVFormat("Records %d and %d of %s overlap; nothing extracted.",
                                 static_cast<int>(first), static_cast<int>(second), path_.c_str()));
      // The extraction functions take a stream: each call has its own, on a
      // duplicate of the descriptor, with its own buffer and closed without
      // closing the archive. A duplicate shares the file position, which is
      // safe only because extraction to files reads every record at its
      // offset (the header by a positioned read, the data by a ranged
      // copy) and never through the stream's position.
      File stream(QRVStreamOnDuplicate(fileno(file_.get())));
      if (!stream) Fail(messages, "Could not read " + path_);
      const std::string base = GetFileBasename(path_);
      bool done;
      if (!withType) {
        done = QRVExtractAllResources(stream.get(), toc_, base, directory, overwrite, false);
      } else {
        done = withId ? QRVExtractMatchingResource(stream.get(), toc_, base, directory, code, id,
                                                   overwrite, false)
                      : QRVExtractAllResourcesOfType(stream.get(), toc_, base, directory, code,
                                                     overwrite, false);
      }
      if (!done) Fail(messages, "Extraction from " + path_ + " failed");
    });
  }

  // Closes the descriptor once the calls under way have finished; closing
  // again does nothing.
  void Close() {
    Unlocked([this] {
      std::unique_lock<std::shared_mutex> alone(lock_);
      file_.reset();
      closed_ = true;
    });
  }

  bool Closed() const { return closed_; }
  const std::string& Path() const { return path_; }

 private:
  [[noreturn]] static void ThrowClosed() {
    throw py::value_error("I/O operation on a closed archive");
  }

  std::string path_;
  QRVTOC toc_;
  // The archive, open from the start until close(); reads and extractions
  // hold the lock shared, close() alone.
  File file_;
  mutable std::shared_mutex lock_;
  std::atomic<bool> closed_{false};
};

struct Image {
  int width = 0;
  int height = 0;
  int offsetX = 0;
  int offsetY = 0;
  py::bytes palette;  // RGBA, four bytes an entry
  py::bytes pixels;   // RGBA, rows top to bottom
};

// Frees a pixmap on every way out.
struct PixmapHolder {
  RGBA_Pixmap8 pixmap;
  PixmapHolder() = default;
  PixmapHolder(const PixmapHolder&) = delete;
  PixmapHolder& operator=(const PixmapHolder&) = delete;
  ~PixmapHolder() { ZGIReleasePixmap(pixmap); }
};

// The name the budget's line gives a picture handed over in memory.
constexpr const char kDataName[] = "The ZGI data";
constexpr const char kImageName[] = "The image";

Image DecodeZGI(const py::bytes& data, const py::int_& maxPixelsArgument) {
  const uint64_t maxPixels = MaxPixelsArgument(maxPixelsArgument);
  // The bytes object cannot change and stays referenced by the caller for
  // the whole call, so its bytes are read in place without the lock.
  char* bytes = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0) throw py::error_already_set();
  PixmapHolder decoded;
  Unlocked([&] {
    Messages messages;
    if (size == 0) Fail(messages, "ZGI data is empty");
    const bool done = ZGIDecodeResource(reinterpret_cast<const unsigned char*>(bytes),
                                        static_cast<size_t>(size), kDataName, maxPixels,
                                        decoded.pixmap);
    if (!done) Fail(messages, "Could not decode the ZGI data");
  });
  const RGBA_Pixmap8& pixmap = decoded.pixmap;
  Image image;
  image.width = pixmap.width;
  image.height = pixmap.height;
  image.offsetX = pixmap.offsetX;
  image.offsetY = pixmap.offsetY;
  image.palette = py::bytes(reinterpret_cast<const char*>(pixmap.palette),
                            size_t{pixmap.paletteCount} * ZGI_RGBA_SIZE);
  image.pixels = py::bytes(reinterpret_cast<const char*>(pixmap.pixels), pixmap.pixelBytes);
  return image;
}

py::bytes EncodeZGI(int width, int height, const py::bytes& rgba, const py::int_& maxPixelsArgument) {
  const uint64_t maxPixels = MaxPixelsArgument(maxPixelsArgument);
  if (width < 1 || height < 1 || width > INT16_MAX || height > INT16_MAX)
    throw py::value_error("width and height must be 1 to 32767");
  char* bytes = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(rgba.ptr(), &bytes, &size) != 0) throw py::error_already_set();
  if (static_cast<size_t>(size) != size_t(width) * size_t(height) * ZGI_RGBA_SIZE)
    throw py::value_error("rgba must hold width * height * 4 bytes");
  std::string zgi = Unlocked([&] {
    Messages messages;
    if (!ZGIWithinPixelBudget(static_cast<uint64_t>(width), static_cast<uint64_t>(height),
                              maxPixels, kImageName))
      Fail(messages, "The image is past the pixel budget");
    RGBA_Pixmap8 image;
    image.width = static_cast<int16_t>(width);
    image.height = static_cast<int16_t>(height);
    // Only read: the encoder takes the pixels through a pointer to change.
    image.pixels = reinterpret_cast<uint8_t*>(bytes);
    image.pixelBytes = static_cast<uint32_t>(size);
    std::string encoded;
    ZGIEncodeStats stats;
    if (!ZGIEncodePixmap(image, encoded, stats)) Fail(messages, "Could not encode the image");
    return encoded;
  });
  return py::bytes(zgi);
}

// As qrvpack: each file's type from its first bytes or its name (or `type`
// for all), IDs counting up from `first_id`; the archive appears complete
// or not at all.
void Pack(const std::string& pathArgument, const std::vector<std::string>& fileArguments,
          std::optional<py::str> type, const py::int_& firstIdArgument, bool overwrite) {
  const std::string path = PathArgument(pathArgument, "path");
  std::vector<std::string> files;
  for (const std::string& name : fileArguments) files.push_back(PathArgument(name, "a file name"));
  const int32_t firstId = IdArgument(firstIdArgument);
  char forced[4] = {0, 0, 0, 0};
  if (type) TypeFromString(Latin1(*type), forced);
  const bool typeForced = type.has_value();
  Unlocked([&] {
    Messages messages;
    if (files.empty()) Fail(messages, "No input files");
    QRVPackBuilder pack;
    pack.OnlyRegularFiles();
    pack.WriteWhileAdding(path, overwrite, files.size());
    // IDs count on in 32 bits, as the archive holds them.
    uint32_t id = static_cast<uint32_t>(firstId);
    for (const std::string& name : files) {
      const QRVPackFailure failure = pack.Add(name, typeForced ? forced : nullptr,
                                              [&](const char*) { return static_cast<int32_t>(id++); });
      if (failure == QRVPackFailure::kNoType)
        QRVErrLine("Could not determine resource type for file " + name +
                   ". Please supply a type with the type argument.");
      if (failure != QRVPackFailure::kNone) Fail(messages, "Could not read input file " + name);
    }
    if (pack.Write(path, overwrite) != QRVPackFailure::kNone)
      Fail(messages, "Could not write " + path);
  });
}

// As qrvedit: `operations` are tuples ("replace", type, id, file),
// ("add", type, id, file), ("delete", type, id) and ("update", where),
// applied in order; the result replaces the archive, or goes to `output`.
// Every check is made before a byte is written; the result appears complete
// or not at all. True when the edit changed the archive's content.
bool Edit(const std::string& pathArgument, const std::vector<py::tuple>& operations,
          std::optional<std::string> outputArgument, bool overwrite, bool allowOverlap,
          bool raw) {
  const std::string path = PathArgument(pathArgument, "path");
  std::optional<std::string> output;
  if (outputArgument) output = PathArgument(*outputArgument, "output");
  std::vector<QRVEditOperation> edits;
  for (const py::tuple& operation : operations) {
    if (operation.size() == 2 && operation[0].cast<std::string>() == "update") {
      QRVEditOperation edit;
      edit.kind = QRVEditKind::kUpdate;
      edit.dataName = PathArgument(operation[1].cast<std::string>(), "a manifest or folder");
      edits.push_back(edit);
      continue;
    }
    if (operation.size() < 3)
      throw py::value_error("an operation is (kind, type, id[, file]) or (\"update\", where)");
    const std::string kind = operation[0].cast<std::string>();
    QRVEditOperation edit;
    if (kind == "replace") edit.kind = QRVEditKind::kReplace;
    else if (kind == "add") edit.kind = QRVEditKind::kAdd;
    else if (kind == "delete") edit.kind = QRVEditKind::kDelete;
    else throw py::value_error("an operation is replace, add, delete or update, not " + kind);
    TypeFromString(Latin1(operation[1].cast<py::str>()), edit.type);
    edit.id = IdArgument(operation[2]);
    const bool withFile = edit.kind != QRVEditKind::kDelete;
    if (operation.size() != (withFile ? 4u : 3u))
      throw py::value_error(kind + (withFile ? " takes a file" : " takes no file"));
    if (withFile) edit.dataName = PathArgument(operation[3].cast<std::string>(), "a file name");
    edits.push_back(edit);
  }
  QRVEditRequest request;
  request.archive = path;
  request.operations = edits;
  request.hasOutput = output.has_value();
  if (output) request.output = *output;
  request.overwrite = overwrite;
  request.allowOverlap = allowOverlap;
  request.convert = QRVEditPictureConversion(ZGI_DEFAULT_MAX_PIXELS, raw);
  request.same = QRVEditPictureComparison(ZGI_DEFAULT_MAX_PIXELS);
  bool changed = false;
  Unlocked([&] {
    Messages messages;
    if (request.operations.empty()) Fail(messages, "No operations");
    QRVEditResult result;
    QRVEditFailure failure = QRVEditFailure::kNone;
    if (!QRVEditArchive(request, result, failure)) Fail(messages, "Could not edit " + path);
    changed = result.changed;
  });
  return changed;
}

}  // namespace

PYBIND11_MODULE(qrv, m) {
  m.doc() =
      "QRV resource archives and ZGI palette images.\n\n"
      "Failures raise qrv.Error with the library's message; nothing is printed.\n"
      "Paths with an embedded null byte, IDs outside -2147483648 to 4294967295\n"
      "(32 bits: -1 and 0xFFFFFFFF are the same ID) and a max_pixels below 1\n"
      "raise ValueError. Inputs must be regular files: a FIFO, a device or a\n"
      "directory is refused at once, never waited on.\n\n"
      "An Archive keeps its file open until close() (or the end of a with\n"
      "block) and reads only that file.\n\n"
      "Decoding, encoding, reading, extraction, packing and editing run without\n"
      "the interpreter's lock: other threads go on meanwhile, several threads\n"
      "may call at once, and each call's qrv.Error carries its own messages.";
  QRVSetNativeByteOrder();
  py::register_exception<QRVError>(m, "Error");

  py::class_<Entry>(m, "Entry", "One resource of an archive's table of contents.")
      .def_readonly("index", &Entry::index)
      .def_readonly("type", &Entry::type)
      .def_readonly("id", &Entry::id)
      .def_readonly("offset", &Entry::offset)
      .def_readonly("length", &Entry::length)
      .def("__repr__", [](const Entry& e) {
        return py::str("Entry(index={}, type={!r}, id={}, offset={}, length={})")
            .format(e.index, e.type, e.id, e.offset, e.length);
      });

  py::class_<Archive>(m, "Archive",
                      "An open archive: its table of contents, read when it is opened, and the\n"
                      "file it was read from, kept open until close(). Reads and extraction\n"
                      "read that file, as it was opened, even after its name has been given\n"
                      "another file (an edit writes a new file under the name). Use it as a\n"
                      "context manager, or call close(); after close() read and extract raise\n"
                      "ValueError, while path and entries stay. Threads may read and extract\n"
                      "at once on one Archive.")
      .def(py::init<const std::string&>(), py::arg("path"))
      .def_property_readonly("path", &Archive::Path)
      .def_property_readonly("entries", &Archive::Entries,
                             "The table of contents: an Entry for each resource, in table order.")
      .def_property_readonly("closed", &Archive::Closed, "Whether close() has been called.")
      .def("read", &Archive::Read, py::arg("index"),
           "The data of the resource at `index` (1 to the number of entries), from\n"
           "the file opened with the Archive.")
      .def("extract", &Archive::Extract,
           "Writes resources of the file opened with the Archive to files in\n"
           "`directory` as qrvunpack does: all of them, every one of `type`, or the\n"
           "first of `type` with `id`.",
           py::arg("directory") = ".", py::arg("type") = py::none(), py::arg("id") = py::none(),
           py::arg("overwrite") = false, py::arg("allow_overlap") = false)
      .def("close", &Archive::Close,
           "Closes the archive's file once the reads under way have finished.\n"
           "Closing a closed archive does nothing.")
      .def("__enter__", [](Archive& archive) -> Archive& { return archive; },
           py::return_value_policy::reference)
      .def("__exit__", [](Archive& archive, const py::args&) { archive.Close(); });

  py::class_<Image>(m, "Image", "A decoded ZGI picture: RGBA pixels, rows top to bottom.")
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

  m.def("decode_zgi", &DecodeZGI,
        "Decodes a ZGI resource's bytes. A picture of more than max_pixels pixels\n"
        "(2^25 by default) is refused before anything is allocated for it.",
        py::arg("data"), py::arg("max_pixels") = ZGI_DEFAULT_MAX_PIXELS);
  m.def("encode_zgi", &EncodeZGI,
        "Encodes width x height RGBA pixels as a ZGI resource. A picture of more\n"
        "than max_pixels pixels (2^25 by default) is refused.",
        py::arg("width"), py::arg("height"), py::arg("rgba"),
        py::arg("max_pixels") = ZGI_DEFAULT_MAX_PIXELS);
  m.def("edit", &Edit,
        "Edits an archive as qrvedit does. Operations: (\"replace\", type, id, file),\n"
        "(\"add\", type, id, file), (\"delete\", type, id), (\"update\", where),\n"
        "applied in order. An update reads the manifest qrvunpack -m wrote (`where`\n"
        "names it or its folder) and replaces the resources whose\n"
        "files changed. The result replaces the archive, or goes to `output`,\n"
        "complete or not at all. Returns False when nothing changed (the archive\n"
        "is then not written; `output` gets its bytes as they are).\n"
        "A PNG, PAM or PPM image given for a ZGI resource is encoded as ZGI (a\n"
        "replaced picture's palette and offset kept); any other file for a ZGI\n"
        "resource is refused unless `raw`, which stores files as given.",
        py::arg("path"), py::arg("operations"), py::arg("output") = py::none(),
        py::arg("overwrite") = false, py::arg("allow_overlap") = false,
        py::arg("raw") = false);
  m.def("pack", &Pack,
        "Packs files into a new archive as qrvpack does: types from the files (or\n"
        "`type` for all), IDs counting up from `first_id`.",
        py::arg("path"), py::arg("files"), py::arg("type") = py::none(),
        py::arg("first_id") = 18000, py::arg("overwrite") = false);
}
