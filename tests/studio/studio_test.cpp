// The studio's C API: every call gives the tools' own bytes, messages and
// statuses for the same work (compared with the built tools where they
// run), keeps its workspace tidy and refuses what it cannot hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "archive.h"
#include "archive_builder.h"
#include "files.h"
#include "posix_only.h"
#include "run_tool.h"
#include "sound.h"
#include "studio.h"

namespace {

// A result copied out of the API and freed.
struct Got {
  // Stays -1 when the API returned null, so a missing result is told apart from any status the
  // studio reports.
  int status = -1;
  std::string data;
  std::string messages;
  // Nonzero only for calls that open something (an archive or an edit). The tests read 0 as
  // nothing opened.
  int handle = 0;
  int width = 0;
  int height = 0;
  int offsetX = 0;
  int offsetY = 0;
  int colors = 0;
};

// Copies every field out of the result and then frees it, so a Got outlives the API's memory. A
// null result yields the defaults above. data is assigned by size, so NUL bytes inside it survive,
// while messages is read as a C string.
Got Take(QRVStudioResult* result) {
  Got got;
  if (result == nullptr) return got;
  got.status = qrv_studio_result_status(result);
  got.data.assign(reinterpret_cast<const char*>(qrv_studio_result_data(result)),
                  qrv_studio_result_size(result));
  got.messages = qrv_studio_result_messages(result);
  got.handle = qrv_studio_result_handle(result);
  got.width = qrv_studio_result_width(result);
  got.height = qrv_studio_result_height(result);
  got.offsetX = qrv_studio_result_offset_x(result);
  got.offsetY = qrv_studio_result_offset_y(result);
  got.colors = qrv_studio_result_colors(result);
  qrv_studio_result_free(result);
  return got;
}

RunOptions In(const std::string& directory) {
  RunOptions options;
  options.cwd = directory;
  return options;
}

// The pointer views the string's own storage, so it is valid only while that string lives
// unchanged.
const unsigned char* Bytes(const std::string& bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}

// Hands the bytes over from memory, unlike OpenStored, which writes them into the workspace first.
// Only this path returns the JSON listing.
Got Open(const std::string& name, const std::string& bytes, bool allowOverlap = false) {
  return Take(qrv_studio_open(name.c_str(), Bytes(bytes), bytes.size(), allowOverlap));
}

std::string Sample(const std::string& name) {
  return ReadFile(std::string(QRV_SOURCE_DIR) + "/samples/" + name);
}

// What a tool printed on standard error, without the platform line, as the
// studio collects it (lines joined, no final end of line).
std::string Messages(const ToolResult& run) {
  std::string err = run.err;
  const std::string platform = PlatformLine();
  // Removes the platform line only when standard error starts with it, then removes one final
  // newline. For example, the platform line followed by "a\nb\n" becomes "a\nb".
  if (err.compare(0, platform.size(), platform) == 0) err.erase(0, platform.size());
  if (!err.empty() && err.back() == '\n') err.pop_back();
  return err;
}

// Records 1 and 2 share bytes: entry 2 points at record 1.
std::string OverlappingArchive() {
  std::string bytes = BuildArchive({{"TXT", 1, "first"}, {"TXT", 2, "other"}});
  const size_t first = EntryPosition(1) + QRV_ENTRY_OFFSET_OFFSET;
  uint32_t offset = 0;
  // Reads record 1's offset as a little-endian 32-bit value, going from byte 3 down to byte 0 so
  // that byte 3 ends up most significant. For example, the bytes 10 00 00 00 give 16.
  for (int k = 3; k >= 0; --k) offset = offset << 8 | static_cast<unsigned char>(bytes[first + k]);
  // Writing that offset into entry 2 makes both entries cover record 1's bytes. Opening refuses
  // this with status 1 unless overlap is allowed.
  PatchLE32(bytes, EntryPosition(2) + QRV_ENTRY_OFFSET_OFFSET, offset);
  return bytes;
}

class StudioTest : public ::testing::Test {
 protected:
  // start_ is taken before init, so TearDown can check that no studio call left the process in
  // another working directory. Each test gets a fresh workspace inside its own temporary
  // directory.
  void SetUp() override {
    start_ = std::filesystem::current_path();
    ASSERT_EQ(qrv_studio_init((dir_ / "workspace").c_str()), 0);
  }
  void TearDown() override {
    // Every call returns to the directory it started in.
    EXPECT_EQ(std::filesystem::current_path(), start_);
  }
  // The names left in the workspace.
  std::vector<std::string> Left() const { return ListDir(dir_ / "workspace"); }
  // Opens an archive the way the page does: its bytes stored in the
  // workspace first.
  Got OpenStored(const std::string& name, const std::string& bytes, bool allowOverlap = false) {
    // The file sits at the workspace root under one fixed name. After every handle is closed, the
    // tests expect Left() to be empty, so the studio cannot leave this file behind.
    const std::string incoming = dir_ / "workspace/incoming";
    WriteFile(incoming, bytes);
    return Take(qrv_studio_open_file(name.c_str(), incoming.c_str(), allowOverlap));
  }

  TempDir dir_;
  std::filesystem::path start_;
};

TEST_F(StudioTest, OpenListsAndRefusesAsTheToolsDo) {
  const std::string overlapping = OverlappingArchive();
  struct Case {
    std::string name;
    std::string bytes;
    bool allowOverlap;
    int status;
    bool opened;
  };
  // notes.txt and the three bytes "QRV" are not archives and give 10. The overlapping archive
  // opens only with allowOverlap; otherwise it is refused with 1.
  const std::vector<Case> cases = {
      {"sample.qrv", Sample("sample.qrv"), false, 0, true},
      {"empty.qrv", BuildArchive({}), false, 0, true},
      {"notes.txt", Sample("notes.txt"), false, 10, false},
      {"short.qrv", "QRV", false, 10, false},
      {"x.qrv", overlapping, true, 0, true},
      {"x.qrv", overlapping, false, 1, false},
  };
  // Each case runs twice, once from memory and once stored first. Both runs must give the case's
  // status and the same opened-or-not result.
  for (const Case& c : cases) for (const bool stored : {false, true}) {
    SCOPED_TRACE(c.name + (c.allowOverlap ? " (overlap allowed)" : "") +
                 (stored ? ", stored first" : ""));
    const Got got = stored ? OpenStored(c.name, c.bytes, c.allowOverlap)
                           : Open(c.name, c.bytes, c.allowOverlap);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.handle != 0, c.opened);
    // A stored archive's table comes from qrv_studio_entries, not as JSON.
    if (stored) {
      EXPECT_EQ(got.data, "");
    } else {
      // rfind at position 0 is a starts-with test: the JSON must begin with the format header and
      // the archive's name exactly as it was passed in.
      EXPECT_EQ(got.data.rfind("{\"format\": 1, \"archives\": [\n  {\"name\": \"" + c.name + "\"", 0), 0u)
          << got.data;
    }
    if (got.handle != 0) qrv_studio_close(got.handle);
    // Under an emulator the studio's own results above are still checked; only the comparison with
    // the native tools is skipped.
    if (RunsUnderEmulator()) continue;
    // qrvdir -j on the same file prints the same document; its lines on
    // standard error are the studio's messages, and so is qrvedit's refusal
    // of overlapping records.
    QRV_NATIVE_ONLY("the tools");
    TempDir here;
    // The tool runs in a fresh folder where the file carries the case's name, so names in its JSON
    // and messages can match the studio's.
    WriteFile(here / c.name, c.bytes);
    const ToolResult listed = RunTool("qrvdir", {"-j", c.name}, In(here.path()));
    // A stored open returns no data, so only the memory open has JSON to compare with qrvdir's.
    if (!stored) {
      EXPECT_EQ(got.data, listed.out);
    }
    if (c.status == 1) {
      const ToolResult refused = RunTool("qrvedit", {"-o", "out.qrv", c.name, "-d", "TXT", "1"},
                                         In(here.path()));
      EXPECT_EQ(refused.status, 1);
      EXPECT_EQ(got.messages, Messages(refused));
    } else {
      EXPECT_EQ(got.messages, Messages(listed));
    }
  }
  // Closing every handle must empty the workspace, including after stored opens and refusals.
  EXPECT_TRUE(Left().empty());
}

TEST_F(StudioTest, ResourcesAreTheirDataBytes) {
  const std::vector<FixtureResource> resources = {{"TXT", 7, "seven"}, {"BIN", 8, std::string("\0\1", 2)}};
  const Got archive = Open("two.qrv", BuildArchive(resources));
  ASSERT_EQ(archive.status, 0);
  EXPECT_EQ(Take(qrv_studio_resource(archive.handle, 1)).data, "seven");
  // The NUL byte comes back intact because Take copies data by size.
  EXPECT_EQ(Take(qrv_studio_resource(archive.handle, 2)).data, std::string("\0\1", 2));
  struct Case {
    int handle;
    int index;
    std::string message;
  };
  // Entry indexes start at 1. Index 0, one past the last (3 for two entries) and an unknown handle
  // are all refused with 10, a message naming the archive or the handle, and no data.
  for (const Case& c : std::vector<Case>{{archive.handle, 0, "No entry 0 in two.qrv."},
                                         {archive.handle, 3, "No entry 3 in two.qrv."},
                                         {archive.handle + 100, 1, "No archive is open as " +
                                                                        std::to_string(archive.handle + 100) + "."}}) {
    const Got got = Take(qrv_studio_resource(c.handle, c.index));
    EXPECT_EQ(got.status, 10);
    EXPECT_EQ(got.messages, c.message);
    EXPECT_TRUE(got.data.empty());
  }
  qrv_studio_close(archive.handle);
  // Once closed, the handle is refused like any unknown one.
  EXPECT_EQ(Take(qrv_studio_resource(archive.handle, 1)).status, 10);
  EXPECT_TRUE(Left().empty());
}

// A picture's header read alone agrees with its decoding; a sound becomes
// the WAV qrvview's page plays; other resources get the codec's reasons.
TEST_F(StudioTest, PictureHeadersAndSounds) {
  const std::string sample = Sample("sample.qrv");
  const Got archive = Open("sample.qrv", sample);
  ASSERT_EQ(archive.status, 0);
  // These are the six entries of sample.qrv that decode as pictures. The header-only call must
  // return no pixel data and must report the same geometry and colour count as a full decode.
  for (int index : {1, 4, 5, 6, 7, 8}) {
    SCOPED_TRACE(index);
    const Got info = Take(qrv_studio_picture_info(archive.handle, index));
    const Got rgba = Take(qrv_studio_picture_rgba(archive.handle, index));
    ASSERT_EQ(info.status, 0);
    EXPECT_TRUE(info.data.empty());
    EXPECT_EQ(std::make_tuple(info.width, info.height, info.offsetX, info.offsetY, info.colors),
              std::make_tuple(rgba.width, rgba.height, rgba.offsetX, rgba.offsetY, rgba.colors));
  }
  const Got picture = Take(qrv_studio_picture_info(archive.handle, 4));
  // Entry 4 is pinned to actual values, so the two calls cannot agree on wrong ones: 96 by 64
  // pixels, 256 colours, vertical offset 64.
  EXPECT_EQ(std::make_tuple(picture.width, picture.height, picture.colors, picture.offsetY),
            std::make_tuple(96, 64, 256, 64));
  const Got text = Take(qrv_studio_picture_info(archive.handle, 3));
  EXPECT_EQ(text.status, 10);
  EXPECT_EQ(text.messages, "File is not an ZGI resource (signature is invalid).");

  const Got sound = Take(qrv_studio_sound_wav(archive.handle, 2));
  ASSERT_EQ(sound.status, 0);
  std::string wav;
  // The expected WAV is made separately by passing entry 2's raw bytes through AIFFToWAV. The
  // studio's output must match it byte for byte.
  ASSERT_TRUE(AIFFToWAV(Take(qrv_studio_resource(archive.handle, 2)).data, wav));
  EXPECT_EQ(sound.data, wav);
  // Entry 3, a text, is refused with kNotPlayableSound and no data.
  const Got notSound = Take(qrv_studio_sound_wav(archive.handle, 3));
  EXPECT_EQ(notSound.status, 10);
  EXPECT_EQ(notSound.messages, kNotPlayableSound);
  EXPECT_TRUE(notSound.data.empty());
  qrv_studio_close(archive.handle);
  EXPECT_TRUE(Left().empty());
}

TEST_F(StudioTest, PicturesDecodeAsZgiconvAndQrvunpackGiveThem) {
  const std::string sample = Sample("sample.qrv");
  const Got archive = Open("sample.qrv", sample);
  ASSERT_EQ(archive.status, 0);
  // Entry 3 is a text: no picture, the codec's reason.
  const Got sound = Take(qrv_studio_picture_rgba(archive.handle, 3));
  EXPECT_EQ(sound.status, 10);
  EXPECT_EQ(sound.messages, "File is not an ZGI resource (signature is invalid).");
  QRV_NATIVE_ONLY("the tools");
  // Only the tool comparisons below are skipped here; entry 3's refusal above has already been
  // checked.
  if (RunsUnderEmulator()) GTEST_SKIP() << "the tools run under an emulator";
  TempDir here;
  WriteFile(here / "sample.qrv", sample);
  ASSERT_EQ(RunTool("qrvunpack", {"-png", "sample.qrv"}, In(here.path())).status, 0);
  // The loop expects each PNG from the first run to have a raw resource of the same base name,
  // with a .zgi extension, under raw/ from the second run.
  ASSERT_EQ(RunTool("qrvunpack", {"-d", "raw", "sample.qrv"}, In(here.path())).status, 0);
  int pictures = 0;
  for (int index = 1; index <= 8; ++index) {
    const Got rgba = Take(qrv_studio_picture_rgba(archive.handle, index));
    if (rgba.status != 0) continue;
    ++pictures;
    const Got png = Take(qrv_studio_picture_png(archive.handle, index));
    ASSERT_EQ(png.status, 0);
    bool matched = false;
    // Files are matched by content, not by name, so any .png with identical bytes counts as the
    // studio's picture.
    for (const std::string& name : ListDir(here.path())) {
      if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
      if (ReadFile(here / name) != png.data) continue;
      matched = true;
      // The PAM zgiconv makes of the same resource holds the same pixels.
      const std::string raw = "raw/" + name.substr(0, name.size() - 4) + ".zgi";
      const ToolResult pam = RunTool("zgiconv", {raw}, In(here.path()));
      ASSERT_EQ(pam.status, 0);
      ASSERT_GE(pam.out.size(), rgba.data.size());
      // A PAM ends with its raster, so the last rgba.data.size() bytes of zgiconv's output must be
      // the studio's RGBA pixels. Its header must carry the same WIDTH and HEIGHT lines.
      EXPECT_EQ(pam.out.substr(pam.out.size() - rgba.data.size()), rgba.data) << name;
      EXPECT_NE(pam.out.find("WIDTH " + std::to_string(rgba.width) + "\nHEIGHT " +
                             std::to_string(rgba.height) + "\n"),
                std::string::npos);
    }
    EXPECT_TRUE(matched) << "entry " << index << " has no PNG of qrvunpack's";
  }
  // Six of the eight entries decode, the same indexes that PictureHeadersAndSounds checks.
  EXPECT_EQ(pictures, 6);
  qrv_studio_close(archive.handle);
}

// Puts the operations into a new edit of `archive` and runs it.
struct Operation {
  char kind;  // r, a or d
  std::string type;
  uint32_t id;
  // The file name the studio stores the bytes under; it is empty for a delete.
  std::string name;
  // The file's contents for r and a; empty for d.
  std::string bytes;
};
// Returns the first failing result as it is, from begin or from any operation, and otherwise the
// run's result. After a successful begin the edit is freed on every path, so no edit outlives the
// call.
Got RunEdit(int archive, const std::vector<Operation>& operations) {
  const Got edit = Take(qrv_studio_edit_begin(archive));
  if (edit.status != 0) return edit;
  for (const Operation& op : operations) {
    Got added;
    if (op.kind == 'd')
      added = Take(qrv_studio_edit_delete(edit.handle, op.type.c_str(), op.id));
    else
      added = Take((op.kind == 'r' ? qrv_studio_edit_replace : qrv_studio_edit_add)(
          edit.handle, op.type.c_str(), op.id, op.name.c_str(), Bytes(op.bytes), op.bytes.size()));
    if (added.status != 0) {
      qrv_studio_edit_free(edit.handle);
      return added;
    }
  }
  Got ran = Take(qrv_studio_edit_run(edit.handle));
  qrv_studio_edit_free(edit.handle);
  return ran;
}

TEST_F(StudioTest, EditsGiveTheBytesAndMessagesOfQrvedit) {
  const std::string sample = Sample("sample.qrv");
  const Got archive = Open("sample.qrv", sample);
  ASSERT_EQ(archive.status, 0);
  const std::string glass = Sample("glass.pam");
  const std::string notes = Sample("notes.txt");
  struct Case {
    std::string what;
    std::vector<Operation> operations;
    int status;
  };
  // The "nothing changed" case replaces ID 4652 hex with the data the studio reads for entry 3,
  // and the result must equal the input archive byte for byte. A delete of a missing ID gives 2,
  // and an image that does not decode gives 3.
  const std::vector<Case> cases = {
      {"a picture replaced by a PAM, a sound deleted, a text added",
       {{'r', "ZGI", 0x4650, "glass.pam", glass},
        {'d', "AIF", 0x4651, "", ""},
        {'a', "TXT", 0x5000, "notes.txt", notes},
        {'a', "X", 0x5001, "x.bin", "x"}},
       0},
      {"the same file name twice", {{'a', "TXT", 0x5000, "notes.txt", notes}, {'a', "TXT", 0x5001, "notes.txt", "other"}}, 0},
      {"an input named as the archive", {{'r', "TXT", 0x4652, "sample.qrv", notes}}, 0},
      {"nothing changed", {{'r', "TXT", 0x4652, "same.txt", Take(qrv_studio_resource(archive.handle, 3)).data}}, 0},
      {"a resource that is not there", {{'d', "TXT", 0x9999, "", ""}}, 2},
      {"an image that does not decode", {{'r', "ZGI", 0x4650, "bad.png", "\x89PNG\r\n\x1a\n"}}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Got got = RunEdit(archive.handle, c.operations);
    EXPECT_EQ(got.status, c.status) << got.messages;
    // A success always carries the new archive's bytes; a failure carries none.
    EXPECT_EQ(got.data.empty(), c.status != 0);
    if (c.what == "nothing changed") {
      EXPECT_TRUE(got.data == sample) << got.data.size() << " bytes, not " << sample.size();
    }
    if (RunsUnderEmulator()) continue;
    QRV_NATIVE_ONLY("the tools");
    // qrvedit -o in a folder of the archive and the inputs, named alike.
    TempDir here;
    WriteFile(here / "sample.qrv", sample);
    // The output goes into out/, so it never lands on the input archive sample.qrv.
    std::vector<std::string> args = {"-o", "out/sample.qrv", "sample.qrv"};
    int stored = 0;
    for (const Operation& op : c.operations) {
      char id[16];
      // qrvedit takes IDs as uppercase hex without a prefix; for example, 0x4650 becomes 4650.
      // Sixteen bytes hold any 32-bit value.
      std::snprintf(id, sizeof id, "%X", op.id);
      args.insert(args.end(), {std::string("-") + op.kind, op.type, id});
      if (op.kind == 'd') continue;
      // A second file of one name goes to a folder of its own, as the
      // studio stores it.
      std::string name = op.name;
      // For example, the second notes.txt goes to 1/notes.txt. The input named sample.qrv collides
      // with the archive itself and goes to 1/sample.qrv. stored restarts at 0 for each case,
      // because each case has a fresh folder.
      if (FileExists(here / name)) {
        MakeDirectory(here / std::to_string(++stored));
        name = std::to_string(stored) + "/" + name;
      }
      WriteFile(here / name, op.bytes);
      args.push_back(name);
    }
    MakeDirectory(here / "out");
    const ToolResult edited = RunTool("qrvedit", args, In(here.path()));
    EXPECT_EQ(got.status, edited.status);
    EXPECT_EQ(got.messages, Messages(edited));
    // The output file is compared only when qrvedit succeeded; on failure the studio's empty data
    // was already checked above.
    if (edited.status == 0) {
      EXPECT_TRUE(got.data == ReadFile(here / "out/sample.qrv"));
    }
  }
  qrv_studio_close(archive.handle);
  EXPECT_TRUE(Left().empty());
}

TEST_F(StudioTest, EntriesAreTheTableTheListingShows) {
  // A type code with a byte past ASCII, one of four bytes, IDs at both ends.
  const std::string bytes =
      BuildArchive({{"TXT", 1, "one"}, {"\xe9", -2, "two"}, {"ABCD", 0x7fffffff, "three"}});
  // The same bytes are opened both ways: the memory open gives the JSON listing, and the stored
  // open gives the binary table.
  const Got listed = Open("t.qrv", bytes);
  const Got stored = OpenStored("t.qrv", bytes);
  ASSERT_NE(stored.handle, 0) << stored.messages;
  EXPECT_EQ(stored.data, "");
  const Got entries = Take(qrv_studio_entries(stored.handle));
  // The table holds QRV_STUDIO_ENTRY_SIZE bytes per entry, back to back, in entry order.
  ASSERT_EQ(entries.data.size(), 3u * QRV_STUDIO_ENTRY_SIZE);
  // Reads the little-endian 32-bit word at byte offset at within entry index, counting from 1. For
  // example, field(2, 16) reads bytes 16 to 19 of the second entry. As traced below, the words are
  // the index at 0, nextIndex at 4, offset at 8, four type bytes at 12, id at 16 and length at 20.
  auto field = [&](int index, size_t at) {
    uint32_t value = 0;
    for (int k = 3; k >= 0; --k)
      value = value << 8 | static_cast<unsigned char>(entries.data[(index - 1) * QRV_STUDIO_ENTRY_SIZE + at + k]);
    return value;
  };
  // Each entry, put back in the table's own layout, gives the line of the
  // JSON listing that qrvdir -j prints for it.
  for (int index = 1; index <= 3; ++index) {
    EXPECT_EQ(field(index, 0), static_cast<uint32_t>(index));
    QRVTOC_Entry entry{};
    entry.nextIndex = static_cast<int32_t>(field(index, 4));
    entry.offset = static_cast<int32_t>(field(index, 8));
    // The type is copied as raw bytes, not as a number, so the byte past ASCII and the
    // one-character code keep their exact bytes.
    std::memcpy(entry.type, entries.data.data() + (index - 1) * QRV_STUDIO_ENTRY_SIZE + 12, 4);
    // The cast brings -2 back from the uint32_t as -2, and 0x7fffffff stays positive.
    entry.id = static_cast<int32_t>(field(index, 16));
    entry.length = field(index, 20);
    // The line may appear anywhere in the listing, indented four spaces as an entry is there, so
    // entry order in the JSON is not checked.
    EXPECT_NE(listed.data.find("    " + QRVEntryJSON(entry, index)), std::string::npos)
        << QRVEntryJSON(entry, index);
  }
  EXPECT_EQ(Take(qrv_studio_entries(stored.handle + 100)).status, 10);
  // An archive without entries has neither entries nor flags.
  const Got empty = OpenStored("e.qrv", BuildArchive({}));
  EXPECT_EQ(Take(qrv_studio_entries(empty.handle)).data, "");
  EXPECT_EQ(Take(qrv_studio_flags(empty.handle)).data, "");
  qrv_studio_close(empty.handle);
  qrv_studio_close(listed.handle);
  qrv_studio_close(stored.handle);
}

TEST_F(StudioTest, FlagsComeFromTheRecordHeaders) {
  const std::vector<FixtureResource> resources = {{"TXT", 1, "one"}, {"TXT", 2, "two"}, {"TXT", 3, "six"}};
  std::string bytes = BuildArchive(resources);
  // Record 2 carries flags -3, its entry the ID 2 - 3; entry 3 points past
  // the end of the file.
  PatchLE32(bytes, RecordPosition(resources, 2) + QRV_RECORD_FLAGS_OFFSET, static_cast<uint32_t>(-3));
  PatchLE32(bytes, EntryPosition(2) + QRV_ENTRY_ID_OFFSET, static_cast<uint32_t>(-1));
  // An offset equal to the file size points at no record header.
  PatchLE32(bytes, EntryPosition(3) + QRV_ENTRY_OFFSET_OFFSET, static_cast<uint32_t>(bytes.size()));
  const Got archive = Open("f.qrv", bytes);
  ASSERT_NE(archive.handle, 0) << archive.messages;
  const Got flags = Take(qrv_studio_flags(archive.handle));
  EXPECT_EQ(flags.status, 0);
  // Holds one little-endian 32-bit word per entry: 0 for records 1 and 3, and -3 (FD FF FF FF) for
  // record 2. The entry whose record lies past the end still has its word, and messages are not
  // empty.
  EXPECT_EQ(flags.data, std::string("\0\0\0\0\xfd\xff\xff\xff\0\0\0\0", 12));
  EXPECT_NE(flags.messages, "");
  EXPECT_EQ(Take(qrv_studio_flags(archive.handle + 100)).status, 10);
  qrv_studio_close(archive.handle);
}

TEST_F(StudioTest, TheWorkspaceTakesTheNextFreeDirectory) {
  // A directory already in the workspace is passed over.
  std::filesystem::create_directory(dir_ / "workspace/1");
  const Got got = Open("a.qrv", BuildArchive({{"TXT", 1, "one"}}));
  EXPECT_NE(got.handle, 0) << got.messages;
  qrv_studio_close(got.handle);
  // The archive took the next free directory, 2, and closing removed it, so only the directory
  // made beforehand is left.
  EXPECT_EQ(Left(), std::vector<std::string>{"1"});
  // A null or empty path is refused with 1, while SetUp's real path gives 0.
  EXPECT_EQ(qrv_studio_init(nullptr), 1);
  EXPECT_EQ(qrv_studio_init(""), 1);
}

TEST_F(StudioTest, RefusesNamesTypesAndSizesItCannotTake) {
  const Got archive = Open("a.qrv", BuildArchive({{"TXT", 1, "one"}}));
  ASSERT_EQ(archive.status, 0);
  // The names are empty, dot, dot-dot, or contain either kind of slash. Each is refused with 255,
  // while "QRV" with a good name gives 10, so the name is checked before the bytes.
  for (const char* name : {"", ".", "..", "dir/a.qrv", "dir\\a.qrv"}) {
    const Got got = Open(name, "QRV");
    EXPECT_EQ(got.status, 255) << name;
    EXPECT_EQ(got.messages, std::string("Invalid file name ") + name + ": a name without folders expected.");
    // A stored archive that is refused is removed.
    EXPECT_EQ(OpenStored(name, "QRV").status, 255) << name;
    // Only directory 1, the archive opened at the top, remains after each refusal.
    EXPECT_EQ(Left(), std::vector<std::string>{"1"}) << name;
  }
  // A stored path that does not exist gives 10 and a message about storing the named archive.
  const Got missing = Take(qrv_studio_open_file("m.qrv", (dir_ / "none").c_str(), 0));
  EXPECT_EQ(missing.status, 10);
  EXPECT_EQ(missing.messages, "Could not store m.qrv in the studio.");
  // A type code of five characters is refused with 255 through RunEdit.
  const Got typed = RunEdit(archive.handle, {{'a', "TEXT1", 2, "n.txt", "x"}});
  EXPECT_EQ(typed.status, 255);
  EXPECT_EQ(typed.messages, "Invalid type TEXT1: at most four characters.");
  // Sizes are checked before a byte is read.
  const unsigned char byte = 0;
  // The guard skips the case if adding one wrapped around in size_t.
  const size_t tooLarge = static_cast<size_t>(QRV_STUDIO_MAX_FILE_BYTES) + 1;
  if (tooLarge > QRV_STUDIO_MAX_FILE_BYTES) {
    const Got big = Take(qrv_studio_open("big.qrv", &byte, tooLarge, 0));
    EXPECT_EQ(big.status, 10);
    EXPECT_EQ(big.messages, "big.qrv is 2 GiB or larger: the studio cannot hold files that large.");
  }
  // An unknown archive handle fails already at edit_begin with 255, unlike qrv_studio_resource,
  // which answers 10.
  EXPECT_EQ(RunEdit(archive.handle + 100, {}).status, 255);
  EXPECT_EQ(RunEdit(archive.handle, {}).messages, "No operation specified.");
  qrv_studio_close(archive.handle);
  EXPECT_TRUE(Left().empty());
}

TEST_F(StudioTest, DetectsTypesAsQrvpack) {
  struct Case {
    std::string name;
    std::string bytes;
    int status;
    std::string type;
  };
  // In these cases the extension decides, not the content: x.aif holding text is still AIF, and a
  // name without an extension gives 2 and no type.
  for (const Case& c : std::vector<Case>{{"notes.txt", "hello", 0, "TXT"},
                                         {"tone.aif", Sample("tone.aif"), 0, "AIF"},
                                         {"x.aif", "hello", 0, "AIF"},
                                         {"noname", "hello", 2, ""}}) {
    SCOPED_TRACE(c.name);
    const Got got = Take(qrv_studio_detect_type(c.name.c_str(), Bytes(c.bytes), c.bytes.size()));
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.data, c.type);
    if (c.status != 0) {
      EXPECT_EQ(got.messages, "Could not determine resource type for file " + c.name + ".");
    }
  }
  // An add without a type takes the detected one, or is refused.
  const Got archive = Open("a.qrv", BuildArchive({{"TXT", 1, "one"}}));
  ASSERT_EQ(archive.status, 0);
  const Got edit = Take(qrv_studio_edit_begin(archive.handle));
  const std::string text = "hello";
  // A null type makes the studio detect one from the name, as qrv_studio_detect_type does, so
  // n.txt becomes TXT.
  EXPECT_EQ(Take(qrv_studio_edit_add(edit.handle, nullptr, 2, "n.txt", Bytes(text), text.size())).status, 0);
  const Got refused = Take(qrv_studio_edit_add(edit.handle, nullptr, 3, "noname", Bytes(text), text.size()));
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.messages, "Could not determine resource type for file noname.");
  const Got ran = Take(qrv_studio_edit_run(edit.handle));
  qrv_studio_edit_free(edit.handle);
  EXPECT_EQ(ran.status, 0);
  // Equal to an archive built from scratch with TXT 2 "hello" added, so the refused add left no
  // trace in the edit.
  EXPECT_TRUE(ran.data == BuildArchive({{"TXT", 1, "one"}, {"TXT", 2, "hello"}})) << Hex(ran.data);
  qrv_studio_close(archive.handle);
  EXPECT_TRUE(Left().empty());
}

}  // namespace
