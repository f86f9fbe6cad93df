// The studio's C API: what the page calls in the WebAssembly module (and
// what the host's tests call). Every operation is the tools' own: the bytes
// handed in are written to files of a workspace (on WebAssembly, the
// module's in-memory file system), the library's operation runs on them,
// and what it writes is read back. The error lines a tool would print on
// standard error are collected into the call's result instead.
//
// The API belongs to one thread: each call runs inside a directory of the
// workspace (so that messages name files as the user named them) and
// returns to the directory it started in.
//
// Memory: bytes handed in are the caller's (qrv_studio_alloc and
// qrv_studio_free for a caller that has no other way to place them);
// every result is freed with qrv_studio_result_free.
#ifndef QRV_STUDIO_H
#define QRV_STUDIO_H

#include <cstddef>
#include <cstdint>

extern "C" {

// What a call gives back: a status (0, or the exit status the tool would
// give for the same failure), bytes, the collected error lines (joined by
// new lines) and, for some calls, numbers.
typedef struct QRVStudioResult QRVStudioResult;

int qrv_studio_result_status(const QRVStudioResult* result);
const unsigned char* qrv_studio_result_data(const QRVStudioResult* result);
size_t qrv_studio_result_size(const QRVStudioResult* result);
// NUL-terminated; empty when nothing was said.
const char* qrv_studio_result_messages(const QRVStudioResult* result);
// qrv_studio_open: the archive's handle (0 when it was not opened).
// qrv_studio_edit_begin: the edit's handle.
int qrv_studio_result_handle(const QRVStudioResult* result);
// The pictures' size and offset.
int qrv_studio_result_width(const QRVStudioResult* result);
int qrv_studio_result_height(const QRVStudioResult* result);
int qrv_studio_result_offset_x(const QRVStudioResult* result);
int qrv_studio_result_offset_y(const QRVStudioResult* result);
// The pictures' palette size.
int qrv_studio_result_colors(const QRVStudioResult* result);
void qrv_studio_result_free(QRVStudioResult* result);

// Memory for bytes handed in; null when there is none to be had.
unsigned char* qrv_studio_alloc(size_t size);
void qrv_studio_free(void* bytes);

// Makes `root` (with its missing parents) the workspace, before any other
// call, and learns the host's byte order. 0 on success, 1 when it cannot be made.
int qrv_studio_init(const char* root);

// Files of 2 GiB or more are refused: the in-memory file system of
// WebAssembly counts in 32 bits.
constexpr uint64_t QRV_STUDIO_MAX_FILE_BYTES = (uint64_t{1} << 31) - 1;

// Opens the archive `name` (a file name without folders) whose bytes are
// given. The data: the JSON document `qrvdir -j name` prints; the error
// lines: those it prints (a warning of overlapping records). An archive
// whose table cannot be read has status 10 and no handle. Overlapping
// records are refused (status 1, as qrvedit refuses them, the document
// given) unless `allow_overlap`, which also lets its edits through as
// qrvedit -overlap does.
QRVStudioResult* qrv_studio_open(const char* name, const unsigned char* bytes, size_t size,
                                 int allow_overlap);
// The same for an archive already stored in the workspace's file system at
// `path` (the page writes a file it opened there without copying it through
// the module's memory): the file is moved into the archive's own directory,
// or removed when it is refused. Its data is empty: the page takes the
// table from qrv_studio_entries, which costs a fraction of the JSON.
QRVStudioResult* qrv_studio_open_file(const char* name, const char* path, int allow_overlap);
// The table of an open archive, entry 1 first, QRV_STUDIO_ENTRY_SIZE bytes
// an entry: index, nextIndex, offset (signed), the four bytes of the type
// code, id and length (unsigned), each integer four bytes little-endian.
#define QRV_STUDIO_ENTRY_SIZE 24
QRVStudioResult* qrv_studio_entries(int archive);
// Forgets an open archive and its files (its edits included).
void qrv_studio_close(int archive);

// The data bytes of entry `index` (1 up) of an open archive; status 10 when
// it cannot be read.
QRVStudioResult* qrv_studio_resource(int archive, int index);
// The `flags` of every record, from their headers alone: four bytes an
// entry (signed, little-endian), entry 1 first; 0 for a record whose header
// cannot be read. The messages: the warnings reading the headers gives.
QRVStudioResult* qrv_studio_flags(int archive);

// Entry `index` decoded as a picture: the pixels as RGBA rows, top to bottom,
// with the size and offset; or its PNG file, as qrvunpack -png writes it.
// Status 10, with the reason, for a resource that does not decode or a
// picture past the pixel budget.
QRVStudioResult* qrv_studio_picture_rgba(int archive, int index);
QRVStudioResult* qrv_studio_picture_png(int archive, int index);
// Entry `index`'s picture header only: its size, offset and palette size,
// without decoding its pixels (status 10 when it cannot be read).
QRVStudioResult* qrv_studio_picture_info(int archive, int index);

// Entry `index` as a WAV file a browser plays, from an uncompressed PCM
// AIFF sound; status 10, with the reason, for anything else.
QRVStudioResult* qrv_studio_sound_wav(int archive, int index);

// The type qrvpack would give the file `name` with these bytes (its
// warnings said): the type code as the data. Status 2 when none.
QRVStudioResult* qrv_studio_detect_type(const char* name, const unsigned char* bytes,
                                        size_t size);

// An edit of an open archive: operations added in order, then run. A
// replace or add takes the file `name` with the bytes given; for a ZGI
// resource a PNG, PAM or PPM image is encoded as qrvedit encodes it. Types
// are up to four bytes; IDs are the entry IDs as qrvdir prints them.
// An add whose type is null takes the type qrvpack would give its file
// (its warnings said; status 2 when none). Adding an operation fails
// otherwise only on its arguments (status 255).
QRVStudioResult* qrv_studio_edit_begin(int archive);
QRVStudioResult* qrv_studio_edit_replace(int edit, const char* type, uint32_t id, const char* name,
                                         const unsigned char* bytes, size_t size);
QRVStudioResult* qrv_studio_edit_add(int edit, const char* type, uint32_t id, const char* name,
                                     const unsigned char* bytes, size_t size);
QRVStudioResult* qrv_studio_edit_delete(int edit, const char* type, uint32_t id);
// The edited archive: the bytes `qrvedit -o` writes for the same
// operations, with its error lines and its exit status.
QRVStudioResult* qrv_studio_edit_run(int edit);
// Forgets an edit and its files.
void qrv_studio_edit_free(int edit);

}  // extern "C"

#endif
