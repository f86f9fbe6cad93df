// The QRV archive library: file format, table of contents, resource records,
// assembly, listing, type detection, matching and extraction. Library
// functions report failures on standard error and return false; they never
// end the process.
#ifndef QRV_ARCHIVE_H
#define QRV_ARCHIVE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The byte order probe and swapping live in the I/O library; the archive's
// users have them from here as before.
#include "byteorder.h"

// ---------------------------------------------------------------------------
// Version

// The build date in the form "Mmm dd yyyy".
extern const char QRV_UTIL_VERSION[];

// ---------------------------------------------------------------------------
// File layout

constexpr long QRV_HEADER_SIZE = 144;
constexpr long QRV_HEADER_CONSTANTS_SIZE = 138;
constexpr long QRV_HEADER_COUNT16_OFFSET = 138;
constexpr long QRV_HEADER_COUNT32_OFFSET = 140;
constexpr long QRV_TOC_OFFSET = 144;
constexpr long QRV_TOC_ENTRY_SIZE = 24;
constexpr long FQS_HEADER_SIZE = 48;
constexpr long FQS_HEADER_STRING_SIZE = 26;
constexpr long FQS_HEADER_CONSTANTS_SIZE = 18;
constexpr long FQS_HEADER_COUNT_OFFSET = 44;
constexpr long QRV_RECORD_HEADER_SIZE = 28;
// offsetBase = entryCount * QRV_TOC_ENTRY_SIZE + QRV_OFFSET_BASE_ADJUST.
constexpr long QRV_OFFSET_BASE_ADJUST = 116;
// Entry offset of the first record: from offsetBase past the FQS header.
constexpr int32_t QRV_FIRST_RECORD_OFFSET = 76;
// The entry count (resources + 1) is a signed 16-bit number.
constexpr int32_t QRV_MAX_RESOURCES = 32766;

// The format's size limits, one rule for every writer (packing, assembly,
// editing) and reader. A record's size field (header and data) is an
// unsigned 32-bit number.
constexpr uint64_t QRV_MAX_RECORD_SIZE = UINT32_MAX;
constexpr uint64_t QRV_MAX_RECORD_DATA = QRV_MAX_RECORD_SIZE - QRV_RECORD_HEADER_SIZE;
// Every record starts and ends at a file position that is a signed 32-bit
// number (the table's offsets and the readers' positions are signed 32-bit),
// so an archive's records end within this many bytes.
constexpr int64_t QRV_MAX_ARCHIVE_SIZE = INT32_MAX;
// The file position of table offset `offset` in an archive of
// `entryCount` entries (entry 0 included).
constexpr int64_t QRVFilePosition(int64_t entryCount, int64_t offset) {
  return entryCount * QRV_TOC_ENTRY_SIZE + QRV_OFFSET_BASE_ADJUST + offset;
}

extern const unsigned char QRV_HEADER_CONSTANTS[QRV_HEADER_CONSTANTS_SIZE];
extern const char FQS_HEADER_STRING[FQS_HEADER_STRING_SIZE + 1];
extern const unsigned char FQS_HEADER_CONSTANTS[FQS_HEADER_CONSTANTS_SIZE];

// One 24-byte table-of-contents entry; the same layout in the file and in
// memory (integer fields in host order once loaded).
struct QRVTOC_Entry {
  int32_t nextIndex;
  unsigned char reserved[4];
  int32_t offset;
  char type[4];
  int32_t id;
  uint32_t length;
};
static_assert(sizeof(QRVTOC_Entry) == QRV_TOC_ENTRY_SIZE, "entry layout");

constexpr size_t QRV_ENTRY_NEXTINDEX_OFFSET = offsetof(QRVTOC_Entry, nextIndex);
constexpr size_t QRV_ENTRY_OFFSET_OFFSET = offsetof(QRVTOC_Entry, offset);
constexpr size_t QRV_ENTRY_ID_OFFSET = offsetof(QRVTOC_Entry, id);
constexpr size_t QRV_ENTRY_LENGTH_OFFSET = offsetof(QRVTOC_Entry, length);

// The table of contents in memory: entryCount includes entry 0.
struct QRVTOC {
  int16_t entryCount = 0;
  int32_t offsetBase = 0;
  QRVTOC_Entry* entries = nullptr;
  // The archive's length when QRVReadTableOfContents read the table (-1:
  // not known), so that readers of its records need not measure it again.
  int64_t fileLength = -1;
};

bool QRVReadTableOfContents(FILE* archive, QRVTOC& toc);
// Converts the four integer fields of each entry between file (little-endian)
// and host order, in place.
void QRVSwapTableEntries(QRVTOC_Entry* entries, long count);
void QRVReleaseTOC(QRVTOC& toc);
bool QRVWriteHeader(FILE* archive, int16_t resourceCount);
bool QRVWriteTableOfContents(FILE* archive, QRVTOC& toc);
bool QRVWriteFQSHeader(FILE* archive, int16_t resourceCount);

// A type code as text: the bytes before the first zero, at most four.
std::string QRVTypeText(const char type[4]);

// ---------------------------------------------------------------------------
// Resource records

// One resource as a single malloc'ed block: this 28-byte header, then the
// data. Integer fields are in host order in memory. The holder frees the
// block with free().
struct QRVResource {
  char type[4];
  int32_t id;
  unsigned char reserved[12];
  int32_t flags;
  uint32_t size;  // whole block: QRV_RECORD_HEADER_SIZE + data length

  unsigned char* data() {
    return reinterpret_cast<unsigned char*>(this) + QRV_RECORD_HEADER_SIZE;
  }
  const unsigned char* data() const {
    return reinterpret_cast<const unsigned char*>(this) + QRV_RECORD_HEADER_SIZE;
  }
};
static_assert(sizeof(QRVResource) == QRV_RECORD_HEADER_SIZE, "record layout");

constexpr size_t QRV_RECORD_ID_OFFSET = offsetof(QRVResource, id);
constexpr size_t QRV_RECORD_FLAGS_OFFSET = offsetof(QRVResource, flags);
constexpr size_t QRV_RECORD_SIZE_OFFSET = offsetof(QRVResource, size);

bool QRVReadResource(FILE* archive, const QRVTOC& toc, int32_t index,
                     QRVResource*& resource);
// QRVReadResource for the regular file open as descriptor `fd`, read at the
// record's offset: the descriptor's position is neither used nor moved, so
// threads may read records of one open archive at once.
bool QRVReadResourceAt(int fd, const QRVTOC& toc, int32_t index, QRVResource*& resource);
bool QRVWriteResource(FILE* out, QRVResource* resource, bool withHeader);
bool QRVExtractResource(FILE* archive, FILE* out, const QRVTOC& toc,
                        int32_t index);
// The header of record `index` alone (host order), read and checked as
// QRVReadResource checks a whole record (a warning line per mismatch with
// its entry): its data, header.size - QRV_RECORD_HEADER_SIZE bytes, start
// at `dataPosition` in the file and stay unread. False, with a message,
// when the record does not lie in the file or cannot be read.
bool QRVReadRecordHeader(FILE* archive, const QRVTOC& toc, int32_t index, QRVResource& header,
                         int64_t& dataPosition);
bool QRVNewResourceFromFile(FILE* in, const char* type, int32_t id,
                            uint32_t length, QRVResource*& resource);
bool QRVCopyResource(const QRVResource* source, QRVResource*& copy,
                     int32_t newID);
// A record header alone (28 bytes, `size` counting `length` data bytes that
// stay in their file), for a file the caller measured: refused with the
// messages of QRVNewResourceFromFile when empty or too long for a record.
bool QRVNewResourceHeader(const char* type, int32_t id, int64_t length, QRVResource*& header);
// Writes the 28 bytes of a record header in file order.
bool QRVWriteRecordHeader(FILE* out, QRVResource* header);

// ---------------------------------------------------------------------------
// Archive assembly

// Owns its records, in archive order.
typedef std::list<QRVResource*> QRVResourceList;

bool QRVWriteFile(FILE* archive, QRVResourceList& resources);
bool QRVNewTableOfContentsFromResourceList(QRVTOC& toc,
                                           QRVResourceList& resources);
bool QRVWriteResourceList(FILE* archive, QRVResourceList& resources);
void QRVReleaseResourceList(QRVResourceList& resources);
bool QRVReadFile(FILE* archive, QRVResourceList& resources);

// Writes an archive whose data need not be in memory: where `dataPaths[i]`
// names a file, record i of `resources` is a header alone and its data are
// copied from that file when the archive is written; where it is empty, the
// record holds its data. A file whose length is no longer the one its header
// states stops the write with a message and `inputChanged` set.
bool QRVWriteFileStreaming(FILE* archive, QRVResourceList& resources,
                           const std::vector<std::string>& dataPaths, bool& inputChanged);

// ---------------------------------------------------------------------------
// Packing

// Why an input or the write of a pack failed; the tools turn it into their
// status.
enum class QRVPackFailure {
  kNone,
  kCannotOpenInput,
  kNoType,         // nothing gives the input's type (nothing said: the caller says how to give one)
  kCannotReadInput,  // a directory, an unreadable input, or one that changed
  kTooLarge,       // too many inputs, or the archive would pass its largest size
  kOutputExists,
  kNoInputs,
  kCannotOpenOutput,
  kWrite,
};

// An archive built input by input: each is measured when added (one that
// cannot be measured, a pipe, is read into memory) and the archive is
// written at the end through the safe output, its records' data copied
// from the files, so a failed pack never leaves a partial archive.
class QRVPackBuilder {
 public:
  QRVPackBuilder();
  ~QRVPackBuilder();
  QRVPackBuilder(const QRVPackBuilder&) = delete;
  QRVPackBuilder& operator=(const QRVPackBuilder&) = delete;

  // Adds the file `name` as type `forcedType`, or (when null) the type its
  // signature or extension gives. `idFor` is called once the type is known
  // and gives the resource's ID. Failures are said on standard error.
  QRVPackFailure Add(const std::string& name, const char* forcedType,
                     const std::function<int32_t(const char type[4])>& idFor);
  // Writes the archive to `output` (an existing file only with `overwrite`).
  QRVPackFailure Write(const std::string& output, bool overwrite);
  // For a caller that knows, before the first Add, the output Write will be
  // given and how many inputs it will add: each input is then copied into
  // the new archive as it is added (opened once, not measured now and read
  // again at the end), and Write only writes the table before the records.
  // What is written and said stays the same: an output that exists without
  // `overwrite` or cannot be made yet, or another number of inputs, leave
  // Write to do the whole work.
  void WriteWhileAdding(const std::string& output, bool overwrite, size_t inputCount);
  // Refuse inputs that are not regular files (FIFOs, devices) at once, for
  // callers that must never wait on one; by default they are read whole.
  void OnlyRegularFiles() { onlyRegular_ = true; }

 private:
  struct Early;  // the output opened for writing while adding
  // Ends the early output: its records are written again by Write.
  void GiveUpEarly();
  bool onlyRegular_ = false;
  std::unique_ptr<Early> early_;
  QRVResourceList resources_;
  std::vector<std::string> dataPaths_;  // per record: its file, or "" when in memory
  int64_t archiveSize_;
};

// ---------------------------------------------------------------------------
// Listing and hex dump (standard output)

void QRVListTableOfContents(const QRVTOC& toc, const char* fileName);
void PrintHexBytes(const void* bytes, int32_t count);
// Appends what PrintHexBytes prints, without the end of line, to `line`.
void AppendHexBytes(std::string& line, const void* bytes, int32_t count);
void PrintChars(const char* chars, int32_t count);

// ---------------------------------------------------------------------------
// JSON listing

// A byte string as a JSON string, quotes included: `"` and `\` escaped with a
// backslash, every byte outside printable ASCII as \u00XX (bytes read as
// code points 0 to 255), so the text is pure ASCII whatever the input.
std::string QRVJSONString(std::string_view bytes);
// Entry `index` of a table as one JSON object: index, nextIndex, offset,
// type, id (unsigned), idHex ("$" and eight upper-case digits), length.
std::string QRVEntryJSON(const QRVTOC_Entry& entry, int index);
// The first and the last line of the JSON document of archives.
extern const char QRV_JSON_DOCUMENT_START[];
extern const char QRV_JSON_DOCUMENT_END[];
// Archive `name`'s part of the document: its entries one a line when
// `toc` is given, else one line with `error`. A comma follows the last line
// unless `last`.
std::vector<std::string> QRVArchiveJSONLines(const std::string& name, const QRVTOC* toc,
                                             const std::string& error, bool last);
// Opens the regular file `name` and reads its table into `toc`; on failure
// the reasons are said on standard error and also joined in `error`, one a
// line, as the JSON document carries them.
bool QRVReadArchiveForListing(const std::string& name, QRVTOC& toc, std::string& error);

// ---------------------------------------------------------------------------
// Resource type detection

extern const char QRV_AIF_TYPE[4];
extern const char QRV_LVL_TYPE[4];
extern const char QRV_LVS_TYPE[4];
extern const char QRV_MLT_TYPE[4];
extern const char QRV_MSK_TYPE[4];
extern const char QRV_SID_TYPE[4];
extern const char QRV_SSA_TYPE[4];
extern const char QRV_TSD_TYPE[4];
extern const char QRV_XMV_TYPE[4];
extern const char QRV_ZGI_TYPE[4];
extern const char QRV_UNCERTAIN_TYPE[4];

bool QRVDetermineResourceType(uint32_t value, char* type);

// What a file's first bytes and its name say about its type, found without
// a word printed. The extension follows the last full stop anywhere in the
// path; its %XX escapes are read back and its first three characters,
// upper-cased, give its type.
struct QRVTypeEvidence {
  char signatureType[4] = {0, 0, 0, 0};  // the signature's type (*** too), or none
  bool certain = false;                  // the signature names one type
  bool hasExtension = false;
  std::string extension;  // as written in the name
  char extensionType[4] = {0, 0, 0, 0};
  // The certain signature's type, else the extension's; false when neither.
  bool Decided(char type[4]) const;
  // The signature names one type and the extension another.
  bool Conflict() const;
};
// `first` holds the file's first `count` bytes (fewer than four: no
// signature).
QRVTypeEvidence QRVExamineResourceType(const std::string& path, const unsigned char* first,
                                       size_t count);

// The type detection settles on, with its warnings on standard error: a
// conflict between signature and extension, or an uncertain signature and
// no extension. False when nothing gives a type.
bool QRVDetermineResourceFileType(const std::string& path, char* type);
// The same for a file already open as `in` (named `path`): its first bytes
// are read without moving the stream; a stream that cannot be read at an
// offset (a pipe) has no signature, and its extension decides.
bool QRVDetermineResourceStreamType(FILE* in, const std::string& path, char* type);

// ---------------------------------------------------------------------------
// Resource matching

class QRVResourceMatcher {
 public:
  QRVResourceMatcher();
  explicit QRVResourceMatcher(const char* type);
  explicit QRVResourceMatcher(int32_t id);
  QRVResourceMatcher(const char* type, int32_t id);
  QRVResourceMatcher(const char* type, int32_t id, int32_t flags);

  QRVResourceMatcher& SetType(const char* type);
  QRVResourceMatcher& SetID(int32_t id);
  QRVResourceMatcher& SetFlags(int32_t flags);
  QRVResourceMatcher& SetSize(int32_t size);
  QRVResourceMatcher& ClearType();
  QRVResourceMatcher& ClearID();
  QRVResourceMatcher& ClearFlags();
  QRVResourceMatcher& ClearSize();

  bool operator()(const QRVResource* resource) const;

 private:
  char type[4];
  int32_t id;
  int32_t flags;
  int32_t size;
  bool hasType;
  bool hasId;
  bool hasFlags;
  bool hasSize;
};

int32_t QRVFindMatchingResource(const QRVTOC& toc, const char* type,
                                int32_t id);

// For a line saying that resource `type` `id` was not found among `count`
// entries: " (ZGI $12340001 has the same low 16 bits)" when exactly one
// entry of that type has another ID with the same low 16 bits (the part
// that extracted file names carry), otherwise nothing.
std::string QRVSameLowBitsHint(const QRVTOC_Entry* entries, size_t count, const char* type,
                               int32_t id);

// ---------------------------------------------------------------------------
// Overlapping records

// True when the records of two entries share a byte; `first` and `second`
// (first < second) are then the indexes of the pair met first in file order.
bool QRVFindOverlappingRecords(const QRVTOC& toc, int32_t& first, int32_t& second);
// A listing's warning on standard error when two records of archive `name`
// overlap ("Warning: records 1 and 2 of x.qrv overlap."). True when they do.
bool QRVWarnOfOverlap(const QRVTOC& toc, const std::string& name);

// ---------------------------------------------------------------------------
// Extraction to files

// A conversion applied on extraction to the resources of one type (the
// image codec supplies one; this library links no codec). `convert` makes
// the file's bytes from the resource's data, with `name` (the path the raw
// file would have) for its messages and `limit` (the conversion's own bound,
// such as a picture's largest number of pixels); the file takes `extension`
// in place of the type's. When it fails, the resource is written as it is,
// with a warning, and counted in `*notConverted` when that is given, so
// that the caller can tell a run that wrote some resources unconverted.
struct QRVExtractConversion {
  const char* type;
  const char* extension;
  bool (*convert)(const unsigned char* data, size_t size, const char* name, uint64_t limit,
                  std::string& out);
  uint64_t limit;
  int* notConverted;
};

// The extraction functions below add an entry for each file they write to
// `manifest` when it is given (see manifest.h): the file's name without the
// directory and the digest of its bytes, computed as they are written.
struct QRVManifest;

std::string GetFileBasename(const std::string& path);
// The name a tool makes up for the output of `input` in `directory` (the
// current one when empty): its base name with `extension`.
std::string QRVOutputPathFor(const std::string& input, const std::string& directory,
                             const char* extension);
std::string MakePathnameForResourceFile(const QRVTOC_Entry& entry, int index,
                                        std::string basename,
                                        std::string directory);
bool QRVExtractResourceEntry(FILE* archive, const QRVTOC& toc, int32_t index,
                             std::string basename, std::string directory,
                             bool overwrite, bool verbose,
    const QRVExtractConversion* conversion = nullptr, QRVManifest* manifest = nullptr);
bool QRVExtractMatchingResource(FILE* archive, const QRVTOC& toc,
                                std::string basename, std::string directory,
                                const char* type, int32_t id, bool overwrite,
                                bool verbose,
    const QRVExtractConversion* conversion = nullptr, QRVManifest* manifest = nullptr);
bool QRVExtractAllResourcesOfType(FILE* archive, const QRVTOC& toc,
                                  std::string basename, std::string directory,
                                  const char* type, bool overwrite,
                                  bool verbose,
    const QRVExtractConversion* conversion = nullptr, QRVManifest* manifest = nullptr);
bool QRVExtractAllResources(FILE* archive, const QRVTOC& toc,
                            std::string basename, std::string directory,
                            bool overwrite, bool verbose,
    const QRVExtractConversion* conversion = nullptr, QRVManifest* manifest = nullptr);

#endif
