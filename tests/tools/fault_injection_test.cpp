// Faults from outside, end to end: inputs cut at every byte, directories in
// the place of files, missing directories, full devices and file-size limits.
// Every tool must report the fault, end normally (never on a signal) and
// leave no partial output behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "files.h"
#include "posix_only.h"
#include "run_tool.h"
#include "zgi_builder.h"

namespace {

// A small archive, the last resource empty: every cut position is run.
const std::vector<FixtureResource> kResources = {
    {"ZGI", 0x80, "zgi!!"},
    {"MLT", 0x81, ""},
};
// Where the table of contents ends, and each record.
const size_t kTableEnd = EntryPosition(static_cast<int>(kResources.size()) + 1);
size_t RecordEnd(int index) {
  return RecordPosition(kResources, index) + 28 + kResources[index - 1].data.size();
}

class FaultInjectionTest : public testing::Test {
 protected:
  ToolResult Run(const std::string& tool, const std::vector<std::string>& args,
                 RunOptions options = RunOptions()) {
    options.cwd = dir_.path();
    return RunTool(tool, args, options);
  }
  // Writes the archive cut to every length from 0 to its full size, as
  // cut-<length>.qrv; returns the names in order of length.
  std::vector<std::string> WriteCutArchives(const std::string& archive) {
    std::vector<std::string> names;
    for (size_t length = 0; length <= archive.size(); ++length) {
      names.push_back("cut-" + std::to_string(length) + ".qrv");
      WriteFile(dir_ / names.back(), archive.substr(0, length));
    }
    return names;
  }
  TempDir dir_;
};

const char kListing[] =
    "Num of entries: 3\n"
    "Index       Offset      Type        ID          Length      \n"
    "\n"
    "1           -1                      $00000000   0\n"
    "2           76          ZGI         $00000080   5\n"
    "0           109         MLT         $00000081   0\n"
    "\n\n";

// The message of a tool that reads the table of an archive cut to `length`
// bytes, or "" when the table is whole.
std::string TableMessage(size_t length) {
  if (length < 140) return "Error reading number of resources in the file.\n";
  if (length < kTableEnd) return "Error reading table of contents.\n";
  return "";
}

}  // namespace

// qrvdir reads only the table of contents: a cut inside the header or the
// table is one error line, any longer cut lists the whole table; the run
// ends with the status of archives that could not be read.
TEST_F(FaultInjectionTest, QrvdirOnArchivesCutAtEveryByte) {
  const std::string archive = BuildArchive(kResources);
  const std::vector<std::string> names = WriteCutArchives(archive);

  std::string expected = PlatformLine();
  for (size_t length = 0; length < names.size(); ++length) {
    expected += "File: " + names[length] + "\n";
    expected += length < kTableEnd ? TableMessage(length) : kListing;
  }
  RunOptions options;
  options.combined = true;
  ToolResult r = Run("qrvdir", names, options);
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.out, expected);
}

TEST_F(FaultInjectionTest, QrvdirOnADirectoryAndAMissingDirectory) {
  ASSERT_EQ(MakeDirectory(dir_ / "folder.qrv"), 0);
  RunOptions options;
  options.combined = true;
  ToolResult r = Run("qrvdir", {"folder.qrv", "nowhere/a.qrv"}, options);
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.out, PlatformLine() +
                       "File: folder.qrv\n"
                       "Input file folder.qrv is a directory.\n"
                       "File: nowhere/a.qrv\n"
                       "Could not open input file nowhere/a.qrv\n");
}

// qrvunpack skips an archive whose table is cut (one message per archive,
// all in one run, status 10 at the end) and stops at the first record that is cut
// (status 1): the records before it stand complete, and no partial file or
// temporary file is left for it.
TEST_F(FaultInjectionTest, QrvunpackOnArchivesCutAtEveryByte) {
  const std::string archive = BuildArchive(kResources);
  const std::vector<std::string> names = WriteCutArchives(archive);
  ASSERT_EQ(MakeDirectory(dir_ / "out"), 0);

  const std::vector<std::string> cutTables(names.begin(), names.begin() + kTableEnd);
  std::vector<std::string> args = {"-d", "out"};
  args.insert(args.end(), cutTables.begin(), cutTables.end());
  RunOptions combined;
  combined.combined = true;
  ToolResult tables = Run("qrvunpack", args, combined);
  std::string expected = PlatformLine();
  for (size_t length = 0; length < kTableEnd; ++length)
    expected += "File: " + names[length] + "\n" + TableMessage(length);
  EXPECT_EQ(tables.status, 10);
  EXPECT_EQ(tables.out, expected);
  EXPECT_EQ(ListDir(dir_ / "out"), std::vector<std::string>());

  std::vector<std::string> files;
  for (size_t length = kTableEnd; length <= archive.size(); ++length) {
    SCOPED_TRACE(names[length]);
    const std::string base = "cut-" + std::to_string(length);
    ToolResult r = Run("qrvunpack", {"-d", "out", names[length]});
    EXPECT_EQ(r.out, "File: " + names[length] + "\n");
    int complete = 0;
    while (complete < static_cast<int>(kResources.size()) && RecordEnd(complete + 1) <= length)
      ++complete;
    if (complete == static_cast<int>(kResources.size())) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, PlatformLine());
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, PlatformLine() + "Error reading resource " + std::to_string(complete + 1) + "\n");
    }
    if (complete >= 1) files.push_back(base + "001-0080.zgi");
    if (complete >= 2) files.push_back(base + "002-0081.mlt");
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(ListDir(dir_ / "out"), files);
  for (const std::string& name : files)
    EXPECT_EQ(ReadFile(dir_ / ("out/" + name)), name.find(".zgi") != std::string::npos ? "zgi!!" : "");
}

// Output that cannot be written: a directory in the file's place, an output
// directory that is a file or lies under one. Each stops the run with status
// 1 and keeps what was there; a link to a full device under a made-up name is
// not written through but replaced, as the first file committed before the
// failure.
TEST_F(FaultInjectionTest, QrvunpackOutputThatCannotBeWritten) {
  QRV_POSIX_ONLY("symbolic links");
  WriteFile(dir_ / "a.qrv", BuildArchive(kResources));
  ASSERT_EQ(MakeDirectory(dir_ / "out"), 0);
  ASSERT_EQ(symlink("/dev/full", (dir_ / "out/a001-0080.zgi").c_str()), 0);
  ASSERT_EQ(MakeDirectory(dir_ / "out/a002-0081.mlt"), 0);
  WriteFile(dir_ / "plain", "not a directory");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-!", "-d", "out", "a.qrv"}, "Could not open output file out/a002-0081.mlt\n"},
      {{"-!", "-d", "out", "-1", "MLT", "81", "a.qrv"},
       "Could not open output file out/a002-0081.mlt\nFailed to find matching resource MLT $81\n"},
      {{"-d", "plain/nowhere", "a.qrv"},
       "Could not create directory plain/nowhere: plain is not a directory.\n"},
      {{"-d", "plain", "a.qrv"}, "Could not create directory plain: plain is not a directory.\n"},
  };
  for (const Case& c : cases) {
    std::string command = "qrvunpack";
    for (const std::string& arg : c.args) command += " " + arg;
    SCOPED_TRACE(command);
    ToolResult r = Run("qrvunpack", c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "File: a.qrv\n");
    EXPECT_EQ(r.err, PlatformLine() + c.err);
  }
  EXPECT_EQ(ListDir(dir_ / "out"), (std::vector<std::string>{"a001-0080.zgi", "a002-0081.mlt"}));
  EXPECT_FALSE(IsSymbolicLink(dir_ / "out/a001-0080.zgi"));
  EXPECT_EQ(ReadFile(dir_ / "out/a001-0080.zgi"), "zgi!!");
  EXPECT_EQ(ListDir(dir_ / "out/a002-0081.mlt"), std::vector<std::string>());
  EXPECT_EQ(ReadFile(dir_ / "plain"), "not a directory");
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"a.qrv", "out", "plain"}));
}

TEST_F(FaultInjectionTest, QrvunpackOnADirectory) {
  ASSERT_EQ(MakeDirectory(dir_ / "folder.qrv"), 0);
  RunOptions options;
  options.combined = true;
  ToolResult r = Run("qrvunpack", {"folder.qrv"}, options);
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.out, PlatformLine() + "File: folder.qrv\nInput file folder.qrv is a directory.\n");
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"folder.qrv"});
}

// qrvpack -! over an existing archive, with the disk full after every
// possible number of bytes: each failed write ends with status 7, names the
// record being written when the disk filled, and leaves the old archive
// byte for byte and no temporary file; the first limit that holds the whole
// archive replaces it. The limit also cuts the captured standard error,
// which then holds the first bytes of the messages.
TEST_F(FaultInjectionTest, QrvpackKeepsTheExistingArchiveOnEveryFailedWrite) {
  QRV_POSIX_ONLY("a file-size limit");
  const std::string old = BuildArchive({{"LVL", 7, "the archive that was there"}});
  WriteFile(dir_ / "old.qrv", old);
  WriteFile(dir_ / "one", "abc");
  WriteFile(dir_ / "two", "d");
  const std::string fresh =
      BuildArchive({{"DAT", 0x100, "abc"}, {"DAT", 0x101, "d"}});
  const std::vector<std::string> names = ListDir(dir_.path());
  // The records are written first, each as it is read; the table last.
  const size_t secondRecord = fresh.size() - (28 + 1);

  for (size_t limit = 0; limit < fresh.size(); ++limit) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    RunOptions options;
    options.fileSizeLimit = static_cast<long>(limit);
    ToolResult r = Run("qrvpack", {"-!", "old.qrv", "-t", "DAT", "-hid", "100", "one", "two"}, options);
    ASSERT_EQ(r.status, 7);
    const std::string failure = PlatformLine() + "Error writing resource DAT $" +
                                (limit < secondRecord ? "100" : "101") + "\n";
    ASSERT_EQ(r.err, failure.substr(0, limit));
    ASSERT_EQ(ReadFile(dir_ / "old.qrv"), old);
    ASSERT_EQ(ListDir(dir_.path()), names);
  }
  RunOptions options;
  options.fileSizeLimit = static_cast<long>(fresh.size());
  ToolResult r = Run("qrvpack", {"-!", "old.qrv", "-t", "DAT", "-hid", "100", "one", "two"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Hex(ReadFile(dir_ / "old.qrv")), Hex(fresh));
  EXPECT_EQ(ListDir(dir_.path()), names);
}

// A record bigger than the output stream's buffer, the disk full at
// several places in it: one error line, status 7, and the old archive
// stays.
TEST_F(FaultInjectionTest, QrvpackFailingInsideTheArchiveWriter) {
  QRV_POSIX_ONLY("a file-size limit");
  const std::string old = BuildArchive({{"LVL", 7, "the archive that was there"}});
  WriteFile(dir_ / "old.qrv", old);
  WriteFile(dir_ / "big", std::string(20000, 'b'));
  const std::vector<std::string> names = ListDir(dir_.path());
  // From 143 bytes on, the limit holds the captured standard error.
  for (long limit : {143L, 144L, 215L, 263L, 4095L, 4096L, 10000L, 20267L}) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    RunOptions options;
    options.fileSizeLimit = limit;
    ToolResult r = Run("qrvpack", {"-!", "old.qrv", "-t", "DAT", "big"}, options);
    EXPECT_EQ(r.status, 7);
    const std::string message = r.err.substr(std::min(r.err.size(), PlatformLine().size()));
    EXPECT_EQ(r.err, PlatformLine() + message);
    EXPECT_EQ(message, "Error writing resource DAT $4650\n");
    EXPECT_EQ(ReadFile(dir_ / "old.qrv"), old);
    EXPECT_EQ(ListDir(dir_.path()), names);
  }
}

TEST_F(FaultInjectionTest, QrvpackWithADirectoryAsInputWritesNothing) {
  ASSERT_EQ(MakeDirectory(dir_ / "folder.lvl"), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"out.qrv", "folder.lvl"},
        std::vector<std::string>{"out.qrv", "-t", "DAT", "folder.lvl"}}) {
    ToolResult r = Run("qrvpack", args);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, PlatformLine() +
                         "Input file folder.lvl is a directory.\n"
                         "Stopping without writing QRV file.\n");
  }
  EXPECT_EQ(ListDir(dir_.path()), std::vector<std::string>{"folder.lvl"});
}

namespace {

// A 4 x 2 ZGI image of two colours: 16-byte header, 2 palette entries,
// 20-byte image header at 20, 12 bytes of rows.
ZGIFixture SmallImage() { return ZGIWorkedExample(); }
constexpr size_t kImageHeaderEnd = 40;

// The reader's message for a ZGI file cut to `length` bytes, or "" when its
// headers are whole.
std::string ZGIHeaderMessage(size_t length) {
  if (length == 0) return "Error finding file length (ZGI file may be empty).\n";
  if (length < 16) return "ZGI file is too short for its 16-byte file header.\n";
  if (length <= 20) return "ZGI file has an invalid byte offset for image data.\n";
  if (length < kImageHeaderEnd) return "ZGI file is too short for its 20-byte image header.\n";
  return "";
}

// Splits text into lines, each without its end of line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

// zgiconv on a ZGI file cut at every byte: a cut header is one message and
// the run goes on (to status 10); with whole headers the image is always
// written whole, at most one decoding message is printed (status 10 for a
// fault), and every pixel is either the full image's pixel or transparent,
// more of them the more bytes there are.
TEST_F(FaultInjectionTest, ZgiconvOnImagesCutAtEveryByte) {
  const std::string image = BuildZGI(SmallImage());
  std::vector<std::string> names;
  for (size_t length = 0; length <= image.size(); ++length) {
    names.push_back("cut-" + std::to_string(length) + ".zgi");
    WriteFile(dir_ / names.back(), image.substr(0, length));
  }
  const std::vector<std::string> headerCuts(names.begin(), names.begin() + kImageHeaderEnd);
  ToolResult cutHeaders = Run("zgiconv", headerCuts);
  std::string expected = PlatformLine();
  for (size_t length = 0; length < kImageHeaderEnd; ++length) expected += ZGIHeaderMessage(length);
  EXPECT_EQ(cutHeaders.status, 10);
  EXPECT_EQ(cutHeaders.out, "");
  EXPECT_EQ(cutHeaders.err, expected);

  const size_t pixelBytes = 4 * 2 * 4;
  ToolResult whole = Run("zgiconv", {names.back()});
  ASSERT_EQ(whole.status, 0);
  ASSERT_EQ(whole.err, PlatformLine());
  const std::string fullPixels = whole.out.substr(whole.out.size() - pixelBytes);
  size_t previouslyDrawn = 0;
  for (size_t length = kImageHeaderEnd; length <= image.size(); ++length) {
    SCOPED_TRACE(names[length]);
    ToolResult r = Run("zgiconv", {names[length]});
    EXPECT_EQ(r.status, r.err.find("Unexpected end") != std::string::npos ? 10 : 0) << r.err;
    EXPECT_LE(Lines(r.err).size(), 2u) << r.err;
    EXPECT_EQ(r.err.substr(0, PlatformLine().size()), PlatformLine());
    const std::string header = PAMImage(4, 2, names[length], "");
    ASSERT_EQ(r.out.size(), header.size() + pixelBytes);
    EXPECT_EQ(r.out.substr(0, header.size()), header);
    size_t drawn = 0;
    for (size_t p = 0; p < pixelBytes; p += 4) {
      const std::string pixel = r.out.substr(header.size() + p, 4);
      if (pixel == fullPixels.substr(p, 4) && pixel != std::string(4, '\0')) ++drawn;
      else EXPECT_EQ(Hex(pixel), "00 00 00 00") << "pixel " << p / 4;
    }
    EXPECT_GE(drawn, previouslyDrawn);
    previouslyDrawn = drawn;
  }
  EXPECT_EQ(previouslyDrawn, 6u);  // two pixels of the image are transparent
}

// zgidump with every section on the same cut files, all in one run: every
// file is reported in order and the run goes to its end, with status 10.
TEST_F(FaultInjectionTest, ZgidumpOnImagesCutAtEveryByte) {
  const std::string image = BuildZGI(SmallImage());
  std::vector<std::string> args = {"-p", "-t", "-i", "-d"};
  for (size_t length = 0; length <= image.size(); ++length) {
    args.push_back("cut-" + std::to_string(length) + ".zgi");
    WriteFile(dir_ / args.back(), image.substr(0, length));
  }
  ToolResult r = Run("zgidump", args);
  EXPECT_EQ(r.status, 10);
  std::vector<std::string> files;
  for (const std::string& line : Lines(r.out))
    if (line.rfind("File: ", 0) == 0) files.push_back(line.substr(6));
  EXPECT_EQ(files, std::vector<std::string>(args.begin() + 4, args.end()));
  std::string headerMessages;
  for (const std::string& line : Lines(r.err))
    if (line.find("ZGI file") != std::string::npos && line.find("Unexpected") == std::string::npos)
      headerMessages += line + "\n";
  std::string expected;
  for (size_t length = 0; length < kImageHeaderEnd; ++length) expected += ZGIHeaderMessage(length);
  EXPECT_EQ(headerMessages, expected);
}

// A directory named as an input: one message, and the run goes on with the
// next file, to status 10. (What the message says depends on how the file
// system measures a directory, so only its presence is checked for the
// image tools.)
TEST_F(FaultInjectionTest, ImageToolsOnADirectory) {
  ASSERT_EQ(MakeDirectory(dir_ / "folder.zgi"), 0);
  WriteFile(dir_ / "small.zgi", BuildZGI(SmallImage()));
  for (const char* tool : {"zgiconv", "zgidump"}) {
    SCOPED_TRACE(tool);
    ToolResult r = Run(tool, {"folder.zgi", "small.zgi"});
    EXPECT_EQ(r.status, 10);
    const std::vector<std::string> err = Lines(r.err);
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_EQ(err[0] + "\n", PlatformLine());
    EXPECT_NE(r.out.find("small.zgi"), std::string::npos);
  }
  // zgiconv -o onto a directory: refused, the directory stays empty.
  ToolResult r = Run("zgiconv", {"-o", "folder.zgi", "small.zgi"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, PlatformLine() + "Could not open output file folder.zgi\n");
  EXPECT_EQ(ListDir(dir_ / "folder.zgi"), std::vector<std::string>());
}

// zgienc on a PAM image cut at every byte, all in one run: one message
// naming each cut file, nothing written for it, status 1; the whole image
// alone becomes a ZGI file.
TEST_F(FaultInjectionTest, ZgiencOnImagesCutAtEveryByte) {
  const std::string pam = PAMImage(4, 2, "small", Bytes({255, 0, 0, 255, 0, 0, 255, 128, 0, 0, 0, 0, 9, 9, 9, 255,  //
                                                         0, 255, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 1, 2, 3, 64}));
  std::vector<std::string> names;
  for (size_t length = 0; length <= pam.size(); ++length) {
    names.push_back("cut-" + std::to_string(length) + ".pam");
    WriteFile(dir_ / names.back(), pam.substr(0, length));
  }
  ToolResult r = Run("zgienc", names);
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> err = Lines(r.err);
  ASSERT_EQ(err.size(), pam.size() + 1) << r.err;
  EXPECT_EQ(err[0] + "\n", PlatformLine());
  for (size_t length = 0; length < pam.size(); ++length)
    EXPECT_NE(err[length + 1].find(" " + names[length]), std::string::npos) << err[length + 1];
  std::vector<std::string> expected = names;
  expected.push_back("cut-" + std::to_string(pam.size()) + ".zgi");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListDir(dir_.path()), expected);
}

// zgienc output that cannot be written: a directory in its place, a
// directory as the input. Each is one message, status 1, and what was there
// stays. A link to a full device under the made-up name is replaced, not
// written through.
TEST_F(FaultInjectionTest, ZgiencOutputThatCannotBeWritten) {
  QRV_POSIX_ONLY("symbolic links");
  WriteFile(dir_ / "a.pam", PAMImage(1, 1, "a", Bytes({1, 2, 3, 255})));
  ASSERT_EQ(MakeDirectory(dir_ / "out"), 0);
  ASSERT_EQ(symlink("/dev/full", (dir_ / "out/a.zgi").c_str()), 0);
  ASSERT_EQ(MakeDirectory(dir_ / "a.zgi"), 0);
  ASSERT_EQ(MakeDirectory(dir_ / "folder.pam"), 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-d", "out", "a.pam"}, "Output file out/a.zgi already exists!\n"},
      {{"-!", "a.pam"}, "Could not open output file a.zgi\n"},
      {{"a.pam"}, "Output file a.zgi already exists!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    ToolResult r = Run("zgienc", c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, PlatformLine() + c.err);
  }
  ToolResult folder = Run("zgienc", {"folder.pam"});
  EXPECT_EQ(folder.status, 1);
  const std::vector<std::string> err = Lines(folder.err);
  ASSERT_EQ(err.size(), 2u) << folder.err;
  EXPECT_NE(err[1].find("folder.pam"), std::string::npos);

  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"a.pam", "a.zgi", "folder.pam", "out"}));
  EXPECT_EQ(ListDir(dir_ / "a.zgi"), std::vector<std::string>());
  EXPECT_EQ(ListDir(dir_ / "out"), std::vector<std::string>{"a.zgi"});
  ToolResult replaced = Run("zgienc", {"-!", "-d", "out", "a.pam"});
  EXPECT_EQ(replaced.status, 0);
  EXPECT_EQ(replaced.err, PlatformLine());
  EXPECT_FALSE(IsSymbolicLink(dir_ / "out/a.zgi"));
  EXPECT_EQ(ReadFile(dir_ / "out/a.zgi").substr(0, 4), "\xA5\x7E\x70\x01");
  EXPECT_EQ(ListDir(dir_ / "folder.pam"), std::vector<std::string>());
}

// zgienc -! over an existing ZGI file with the disk full after every byte
// count: the old file stays byte for byte and no temporary file is left.
TEST_F(FaultInjectionTest, ZgiencKeepsTheExistingFileOnEveryFailedWrite) {
  QRV_POSIX_ONLY("a file-size limit");
  WriteFile(dir_ / "a.pam", PAMImage(2, 1, "a", Bytes({255, 0, 0, 255, 0, 0, 255, 255})));
  WriteFile(dir_ / "a.zgi", "the file that was there");
  const std::vector<std::string> names = ListDir(dir_.path());
  // The bytes a successful run writes, made in a directory of their own.
  ASSERT_EQ(MakeDirectory(dir_ / "whole"), 0);
  ToolResult whole = Run("zgienc", {"-d", "whole", "a.pam"});
  ASSERT_EQ(whole.status, 0);
  const std::string fresh = ReadFile(dir_ / "whole/a.zgi");
  ASSERT_GT(fresh.size(), 40u);
  ASSERT_EQ(std::remove((dir_ / "whole/a.zgi").c_str()), 0);
  ASSERT_EQ(rmdir((dir_ / "whole").c_str()), 0);

  const std::string failure = PlatformLine() + "Error writing output file a.zgi\n";
  for (size_t limit = 0; limit < fresh.size(); ++limit) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    RunOptions options;
    options.fileSizeLimit = static_cast<long>(limit);
    ToolResult r = Run("zgienc", {"-!", "a.pam"}, options);
    ASSERT_EQ(r.status, 1);
    ASSERT_EQ(r.err, failure.substr(0, limit));
    ASSERT_EQ(ReadFile(dir_ / "a.zgi"), "the file that was there");
    ASSERT_EQ(ListDir(dir_.path()), names);
  }
}
