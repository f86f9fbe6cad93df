// qrvunpack end to end: exact stdout, stderr, exit status and the files left
// in the output directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include "archive_builder.h"
#include "devices.h"
#include "files.h"
#include "posix_only.h"
#include "run_tool.h"

namespace {

const std::vector<FixtureResource> kA = {{"ZGI", 0x2B, "zgi of a"},
                                         {"LVL", 0x10003, "level three"},
                                         {"ZGI", 0x5002B, "another zgi"}};
const std::vector<FixtureResource> kB = {{"AIF", 1, "sound"}, {"LVL", 2, "level two"}};

std::string Usage() {
  return "qrvunpack -- extracts the resources of a QRV format file.\n" + VersionLine() +
         "\n"
         "\n"
         "Usage:     qrvunpack [options] [filenames]\n"
         "\n"
         "Options:   -d path    output directory (made when missing)\n"
         "           -t ZZZ     extract only type ZZZ resources\n"
         "           -1 ZZZ N   extract only the resource with type ZZZ\n"
         "                      and ID N (a hexadecimal number)\n"
         "           -v         verbose output\n"
         "           -!         overwrite existing files\n"
         "           -overlap   allow records that overlap\n"
         "           -png       write ZGI resources as PNG files\n"
         "           -m         write a manifest with the files' digests\n"
         "           -maxpixels N\n"
         "                      largest picture for -png, in pixels (default 33554432)\n"
         "\n";
}

class QrvunpackTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "a.qrv", BuildArchive(kA));
    WriteFile(dir_ / "b.qrv", BuildArchive(kB));
    MakeDirectory(dir_ / "out");
  }
  ToolResult Run(const std::vector<std::string>& args, RunOptions options = RunOptions()) {
    options.cwd = dir_.path();
    return RunTool("qrvunpack", args, options);
  }
  ToolResult RunCombined(const std::vector<std::string>& args) {
    RunOptions options;
    options.combined = true;
    return Run(args, options);
  }
  std::vector<std::string> Out() const { return ListDir(dir_ / "out"); }
  std::string OutFile(const std::string& name) const { return ReadFile(dir_ / ("out/" + name)); }

  TempDir dir_;
};

}  // namespace

TEST_F(QrvunpackTest, UsageWithoutArgumentsOrWithAMissingValue) {
  const std::vector<std::vector<std::string>> commands = {
      {}, {"-d"}, {"-t"}, {"-1"}, {"-1", "ZGI"}, {"-v", "-t"}, {"-maxpixels"}};
  for (const auto& args : commands) {
    ToolResult r = Run(args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, PlatformLine());
    EXPECT_EQ(r.out, Usage());
  }
  // An option after the last archive, complete or not, applies to nothing:
  // refused before any archive is read.
  const struct {
    std::vector<std::string> args;
    const char* option;
  } trailing[] = {{{"-d", "out", "b.qrv", "-1", "AIF"}, "-1 AIF"}, {{"b.qrv", "-d", "out"}, "-d out"}};
  for (const auto& c : trailing) {
    ToolResult r = Run(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, PlatformLine() + c.option +
                         " applies to no archive (options come before the files they apply to)\n");
    EXPECT_EQ(Out(), std::vector<std::string>{});
  }
}

// -maxpixels takes a decimal number of pixels, 1 or more; anything else is
// said in one line before the usage text, and nothing is extracted.
TEST_F(QrvunpackTest, InvalidPixelBudgetIsAUsageError) {
  for (const char* value : {"0", "-5", "12x", "", "0x10", "99999999999999999999999"}) {
    ToolResult r = Run({"-d", "out", "-maxpixels", value, "a.qrv"});
    EXPECT_EQ(r.status, 255) << value;
    EXPECT_EQ(r.err, PlatformLine() + "Invalid pixel count for -maxpixels option: " + value + "\n");
    EXPECT_EQ(r.out, Usage());
  }
  EXPECT_EQ(Out(), std::vector<std::string>());
}

TEST_F(QrvunpackTest, OptionsAloneDoNothing) {
  ToolResult r = Run({"-v", "-!", "-d", "out", "-1", "ZGI", "2b"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, PlatformLine());
}

TEST_F(QrvunpackTest, ExtractsAllOfSeveralArchivesIntoTheDirectory) {
  ToolResult r = RunCombined({"-d", "out", "-v", "a.qrv", "b.qrv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, PlatformLine() +
                       "File: a.qrv\n"
                       "Writing resource file out/a001-002b.zgi\n"
                       "Writing resource file out/a002-0003.lvl\n"
                       "Writing resource file out/a003-002b.zgi\n"
                       "File: b.qrv\n"
                       "Writing resource file out/b001-0001.aif\n"
                       "Writing resource file out/b002-0002.lvl\n");
  EXPECT_EQ(Out(), (std::vector<std::string>{"a001-002b.zgi", "a002-0003.lvl", "a003-002b.zgi",
                                             "b001-0001.aif", "b002-0002.lvl"}));
  EXPECT_EQ(OutFile("a002-0003.lvl"), "level three");
  EXPECT_EQ(OutFile("a003-002b.zgi"), "another zgi");
  EXPECT_EQ(OutFile("b001-0001.aif"), "sound");
}

TEST_F(QrvunpackTest, SettingsApplyToTheArchivesAfterThem) {
  // All of a.qrv into the current directory; only LVL (from LVLX) of b.qrv into out.
  ToolResult r = Run({"a.qrv", "-d", "out", "-t", "LVLX", "b.qrv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(r.out, "File: a.qrv\nFile: b.qrv\n");
  EXPECT_EQ(Out(), std::vector<std::string>{"b002-0002.lvl"});
  EXPECT_EQ(ReadFile(dir_ / "a001-002b.zgi"), "zgi of a");
  EXPECT_TRUE(FileExists(dir_ / "a003-002b.zgi"));

  // A lower-case type selects nothing and is no failure.
  ToolResult lower = Run({"-d", "out", "-t", "zgi", "a.qrv"});
  EXPECT_EQ(lower.status, 0);
  EXPECT_EQ(lower.err, PlatformLine());
  EXPECT_EQ(Out(), std::vector<std::string>{"b002-0002.lvl"});
}

// A missing output directory is made with its missing parents, for an
// archive that is read; nothing is made for one that is not.
TEST_F(QrvunpackTest, MakesAMissingOutputDirectoryWithItsParents) {
  ToolResult r = Run({"-d", "never", "missing.qrv", "-v", "-d", "new/deep/out", "b.qrv"});
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.out, "File: missing.qrv\n"
                   "File: b.qrv\n"
                   "Writing resource file new/deep/out/b001-0001.aif\n"
                   "Writing resource file new/deep/out/b002-0002.lvl\n");
  EXPECT_EQ(r.err, PlatformLine() + "Could not open input file missing.qrv\n");
  EXPECT_EQ(ListDir(dir_ / "new/deep/out"), (std::vector<std::string>{"b001-0001.aif", "b002-0002.lvl"}));
  EXPECT_EQ(ReadFile(dir_ / "new/deep/out/b002-0002.lvl"), "level two");
  EXPECT_FALSE(FileExists(dir_ / "never"));

  // Separators doubled or at the end, "." and a directory that is there.
  ToolResult again = Run({"-d", "new/", "a.qrv", "-d", "new//deep/./out/more/", "-t", "AIF", "b.qrv"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, PlatformLine());
  EXPECT_EQ(ListDir(dir_ / "new/deep/out/more"), std::vector<std::string>{"b001-0001.aif"});
  EXPECT_EQ(ListDir(dir_ / "new"),
            (std::vector<std::string>{"a001-002b.zgi", "a002-0003.lvl", "a003-002b.zgi", "deep"}));
}

// A directory that cannot be made is one line naming it, and fails that
// archive's extraction as a whole: nothing of it is written, and the run
// goes on or ends as after any failed extraction.
TEST_F(QrvunpackTest, AnOutputDirectoryThatCannotBeMadeFailsTheArchive) {
  WriteFile(dir_ / "plain", "a file");
  const std::string underFile =
      "Could not create directory plain/sub/deeper: plain is not a directory.\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    std::vector<std::string> extracted;  // in out
  } cases[] = {
      // All resources: the run ends at the archive.
      {{"-d", "plain/sub/deeper", "a.qrv", "-d", "out", "b.qrv"}, 1, "File: a.qrv\n", underFile, {}},
      {{"-d", "plain", "-t", "LVL", "a.qrv"},
       1,
       "File: a.qrv\n",
       "Could not create directory plain: plain is not a directory.\n",
       {}},
      // One resource: the archive yields nothing, later archives are taken.
      {{"-d", "plain/sub/deeper", "-1", "AIF", "1", "b.qrv", "-d", "out", "b.qrv"},
       0,
       "File: b.qrv\nFile: b.qrv\n",
       underFile,
       {"b001-0001.aif"}},
      {{"-d", "plain/sub/deeper", "-1", "AIF", "1", "b.qrv"},
       1,
       "File: b.qrv\n",
       underFile + "Failed to find matching resource AIF $1\n",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    ToolResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, PlatformLine() + c.err);
    EXPECT_EQ(Out(), c.extracted);
    for (const std::string& name : c.extracted) std::remove((dir_ / ("out/" + name)).c_str());
    EXPECT_EQ(ReadFile(dir_ / "plain"), "a file");
    EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"a.qrv", "b.qrv", "out", "plain"}));
  }
}

// The directory is the user's name: a link on its way is followed, as a
// shell would; one that leads nowhere is refused, not replaced.
TEST_F(QrvunpackTest, LinksInTheOutputDirectoryAreFollowed) {
  QRV_POSIX_ONLY("symbolic links");
  ASSERT_EQ(symlink("out", (dir_ / "linked").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir_ / "dangling").c_str()), 0);
  ToolResult r = Run({"-d", "linked/new", "-t", "AIF", "b.qrv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(ListDir(dir_ / "out/new"), std::vector<std::string>{"b001-0001.aif"});

  r = Run({"-d", "dangling/new", "b.qrv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            PlatformLine() + "Could not create directory dangling/new: dangling is not a directory.\n");
  EXPECT_FALSE(FileExists(dir_ / "nowhere"));
  EXPECT_TRUE(IsSymbolicLink(dir_ / "dangling"));
}

TEST_F(QrvunpackTest, SecondRunStopsAtTheFirstExistingFileAndOverwriteRewrites) {
  ASSERT_EQ(Run({"-d", "out", "a.qrv"}).status, 0);
  WriteFile(dir_ / "out/a001-002b.zgi", "edited");

  // The run ends at once: b.qrv and the options after a.qrv are not looked at.
  ToolResult r = Run({"-d", "out", "a.qrv", "-d", ".", "b.qrv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "File: a.qrv\n");
  EXPECT_EQ(r.err, PlatformLine() + "Output file out/a001-002b.zgi already exists!\n");
  EXPECT_EQ(OutFile("a001-002b.zgi"), "edited");
  EXPECT_FALSE(FileExists(dir_ / "b001-0001.aif"));

  ToolResult again = Run({"-!", "-d", "out", "a.qrv"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, PlatformLine());
  EXPECT_EQ(OutFile("a001-002b.zgi"), "zgi of a");
  EXPECT_EQ(Out().size(), 3u);
}

TEST_F(QrvunpackTest, MissingAndUnreadableArchivesAreSkipped) {
  WriteFile(dir_ / "short.qrv", std::string(100, '\0'));
  ToolResult r = RunCombined({"-d", "out", "missing.qrv", "--", "-x", "short.qrv", "b.qrv"});
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.out, PlatformLine() +
                       "File: missing.qrv\n"
                       "Could not open input file missing.qrv\n"
                       "File: -x\n"
                       "Could not open input file -x\n"
                       "File: short.qrv\n"
                       "Error reading number of resources in the file.\n"
                       "File: b.qrv\n");
  EXPECT_EQ(Out().size(), 2u);
  // A report that could not be written takes precedence over status 10.
  RunOptions full;
  full.stdoutPath = kFullDevice;
  EXPECT_EQ(Run({"-!", "-d", "out", "missing.qrv", "b.qrv"}, full).status, 2);
}

TEST_F(QrvunpackTest, OneResourceByTypeAndLowIdInHex) {
  for (const char* id : {"2b", "0x2B", "0X2b", "2bxyz", "  +7002b"}) {
    TempDir out;
    ToolResult r = Run({"-d", out.path(), "-1", "ZGIX", id, "a.qrv"});
    EXPECT_EQ(r.status, 0) << id;
    EXPECT_EQ(r.err, PlatformLine()) << id;
    EXPECT_EQ(ListDir(out.path()), std::vector<std::string>{"a001-002b.zgi"}) << id;
  }
  ToolResult level = Run({"-d", "out", "-1", "LVL", "3", "a.qrv"});
  EXPECT_EQ(level.status, 0);
  EXPECT_EQ(OutFile("a002-0003.lvl"), "level three");
}

TEST_F(QrvunpackTest, OneResourceNotFoundIsReportedOnlyAtTheEnd) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"-1", "ZGI", "2c", "a.qrv"}, 1, "Failed to find matching resource ZGI $2c\n"},
      {{"-1", "zgi", "2b", "a.qrv"}, 1, "Failed to find matching resource zgi $2b\n"},
      // Negative ids in two's complement; beyond 32 bits clamped.
      {{"-1", "ZGI", "-1", "a.qrv"}, 1, "Failed to find matching resource ZGI $ffffffff\n"},
      {{"-1", "ZGI", "ffffffff", "a.qrv"}, 1, "Failed to find matching resource ZGI $7fffffff\n"},
      {{"-1", "ZGI", "-123456789", "a.qrv"}, 1,
       "Failed to find matching resource ZGI $80000000\n"},
      {{"-1", "ZGI", "xyz", "a.qrv"}, 1, "Failed to find matching resource ZGI $0\n"},
      // Found in an earlier archive: the run counts as found.
      {{"-1", "AIF", "1", "b.qrv", "a.qrv"}, 0, ""},
      // Found only in the last one.
      {{"-1", "ZGI", "2b", "b.qrv", "a.qrv"}, 0, ""},
      // An option after the last archive: refused before anything is read.
      {{"-1", "ZGI", "2c", "a.qrv", "-v"},
       255,
       "-v applies to no archive (options come before the files they apply to)\n"},
      // Found nowhere, and the run ends on an unreadable archive: no
      // message, but the status of a failed input.
      {{"-1", "ZGI", "2c", "a.qrv", "missing.qrv"}, 10, ""},
      // Found, but another archive could not be read.
      {{"-1", "AIF", "1", "missing.qrv", "b.qrv"}, 10, ""},
  };
  for (const auto& c : cases) {
    TempDir out;
    std::vector<std::string> args = {"-d", out.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolResult r = Run(args);
    EXPECT_EQ(r.status, c.status) << c.args[2];
    EXPECT_EQ(r.err.substr(0, PlatformLine().size()), PlatformLine());
    if (c.args.back() != "missing.qrv" && c.args[3] != "missing.qrv") {
      EXPECT_EQ(r.err, PlatformLine() + c.message) << c.args[2];
    }
  }
}

TEST_F(QrvunpackTest, OneResourceFoundButNotWritableCountsAsNotFound) {
  WriteFile(dir_ / "out/a001-002b.zgi", "old");
  ToolResult r = Run({"-d", "out", "-1", "ZGI", "2b", "a.qrv", "a.qrv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "File: a.qrv\nFile: a.qrv\n");
  EXPECT_EQ(r.err, PlatformLine() +
                       "Output file out/a001-002b.zgi already exists!\n"
                       "Output file out/a001-002b.zgi already exists!\n"
                       "Failed to find matching resource ZGI $2b\n");
  EXPECT_EQ(OutFile("a001-002b.zgi"), "old");
}

// -1 selects by the low 16 bits, so an entry whose ID differs only above
// them is the one found: the not-found line never names one (as qrvedit's
// does), whether nothing has those bits or the entry found is not written.
TEST_F(QrvunpackTest, OneResourceNotFoundNamesNoEntryWithTheSameLowBits) {
  WriteFile(dir_ / "out/a002-0003.lvl", "old");
  const struct {
    std::vector<std::string> args;
    std::string err;  // after the platform line
  } cases[] = {
      {{"-1", "LVL", "4", "a.qrv"}, "Failed to find matching resource LVL $4\n"},
      {{"-1", "LVL", "20004", "a.qrv"}, "Failed to find matching resource LVL $20004\n"},
      {{"-1", "LVL", "3", "a.qrv"},
       "Output file out/a002-0003.lvl already exists!\nFailed to find matching resource LVL $3\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-d", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolResult r = Run(args);
    EXPECT_EQ(r.status, 1) << c.args[2];
    EXPECT_EQ(r.out, "File: a.qrv\n") << c.args[2];
    EXPECT_EQ(r.err, PlatformLine() + c.err) << c.args[2];
    EXPECT_EQ(Out(), std::vector<std::string>{"a002-0003.lvl"}) << c.args[2];
  }
}

// A failed extraction leaves no file under the resource's name and keeps the
// file that was there, whether the archive is cut short or the disk is full.
TEST_F(QrvunpackTest, FailedExtractionLeavesNoPartialFile) {
  std::string cut = BuildArchive(kA);
  cut.resize(cut.size() - 4);
  WriteFile(dir_ / "cut.qrv", cut);
  ToolResult r = RunCombined({"-d", "out", "-v", "cut.qrv", "b.qrv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, PlatformLine() +
                       "File: cut.qrv\n"
                       "Writing resource file out/cut001-002b.zgi\n"
                       "Writing resource file out/cut002-0003.lvl\n"
                       "Writing resource file out/cut003-002b.zgi\n"
                       "Error reading resource 3\n");
  EXPECT_EQ(Out(), (std::vector<std::string>{"cut001-002b.zgi", "cut002-0003.lvl"}));

  WriteFile(dir_ / "out/cut003-002b.zgi", "earlier");
  ToolResult overwrite = Run({"-!", "-d", "out", "cut.qrv"});
  EXPECT_EQ(overwrite.status, 1);
  EXPECT_EQ(overwrite.err, PlatformLine() + "Error reading resource 3\n");
  EXPECT_EQ(Out().size(), 3u);
  EXPECT_EQ(OutFile("cut003-002b.zgi"), "earlier");
}

TEST_F(QrvunpackTest, WriteFailingPartWayLeavesNoPartialFile) {
  QRV_POSIX_ONLY("a file-size limit");
  const std::string big(20000, 'x');
  WriteFile(dir_ / "big.qrv", BuildArchive({{"AIF", 1, "small"}, {"MLT", 0x2A, big}}));
  WriteFile(dir_ / "out/big002-002a.mlt", "earlier");
  RunOptions limited;
  limited.fileSizeLimit = 8192;
  ToolResult r = Run({"-!", "-d", "out", "big.qrv"}, limited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "File: big.qrv\n");
  EXPECT_EQ(r.err, PlatformLine() + "Error writing resource MLT $2a\n");
  EXPECT_EQ(Out(), (std::vector<std::string>{"big001-0001.aif", "big002-002a.mlt"}));
  EXPECT_EQ(OutFile("big002-002a.mlt"), "earlier");

  // Without the earlier file nothing is left under the name.
  std::remove((dir_ / "out/big002-002a.mlt").c_str());
  ToolResult fresh = Run({"-!", "-d", "out", "big.qrv"}, limited);
  EXPECT_EQ(fresh.status, 1);
  EXPECT_EQ(fresh.err, PlatformLine() + "Error writing resource MLT $2a\n");
  EXPECT_EQ(Out(), std::vector<std::string>{"big001-0001.aif"});
}

// Loose files packed, unpacked and packed again give the same archive: the
// extracted names carry the types back and sort in archive order.
TEST_F(QrvunpackTest, RoundTripWithQrvpack) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.lvl", Bytes({0x17, 0x1B, 0x7E, 0xD8}) + "level one"},
      {"b.zgi", Bytes({0xA5, 0x7E, 0x70, 0x01, 0x00, 0x10}) + "image"},
      {"raw.bin", "forced type"},
      {"notes.txt", "plain text"},
      {"c.lvl", Bytes({0x17, 0x1B, 0x7E, 0xD8}) + std::string(5000, 'c')}};
  std::vector<std::string> packArgs = {"first.qrv", "-hid", "fffe"};
  for (const auto& f : files) {
    WriteFile(dir_ / f.first, f.second);
    if (f.first == "raw.bin") packArgs.insert(packArgs.end(), {"-t", "MLT"});
    packArgs.push_back(f.first);
    if (f.first == "raw.bin") packArgs.push_back("-g");
  }
  RunOptions here;
  here.cwd = dir_.path();
  ASSERT_EQ(RunTool("qrvpack", packArgs, here).status, 0);
  ASSERT_EQ(Run({"-d", "out", "first.qrv"}).status, 0);

  const std::vector<std::string> names = Out();
  ASSERT_EQ(names, (std::vector<std::string>{"first001-fffe.lvl", "first002-ffff.zgi",
                                             "first003-0000.mlt", "first004-0001.txt",
                                             "first005-0002.lvl"}));
  std::vector<std::string> repackArgs = {"second.qrv", "-hid", "fffe"};
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(OutFile(names[i]), files[i].second) << names[i];
    repackArgs.push_back("out/" + names[i]);
  }
  ASSERT_EQ(RunTool("qrvpack", repackArgs, here).status, 0);
  EXPECT_EQ(Hex(ReadFile(dir_ / "second.qrv")), Hex(ReadFile(dir_ / "first.qrv")));
}
