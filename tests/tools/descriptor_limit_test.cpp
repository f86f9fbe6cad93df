// Replacing many files under a low limit of open files: the batch of
// waiting replacements (each holding a descriptor) sizes itself to the
// limit instead of failing partway.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_builder.h"
#include "files.h"
#include "posix_only.h"
#include "run_tool.h"

TEST(DescriptorLimitTest, QrvunpackReplacesEveryFileUnderALowLimit) {
  QRV_POSIX_ONLY("ulimit in a shell");
  if (RunsUnderEmulator()) GTEST_SKIP() << "the tools run under an emulator";
  constexpr int kResources = 100;
  std::vector<FixtureResource> resources;
  for (int i = 0; i < kResources; ++i)
    resources.push_back({"TXT", 0x100 + i, "text " + std::to_string(i)});
  TempDir dir;
  WriteFile(dir / "a.qrv", BuildArchive(resources));
  ASSERT_EQ(MakeDirectory(dir / "out"), 0);
  RunOptions options;
  options.cwd = dir.path();
  const std::vector<std::string> args = {
      "-c", "ulimit -n 64 && exec \"$0\" \"$@\"", ToolPath("qrvunpack"), "-!", "-d", "out",
      "a.qrv"};
  ASSERT_EQ(RunCommand("/bin/sh", args, options).status, 0);
  // The second run replaces every file.
  const ToolResult again = RunCommand("/bin/sh", args, options);
  EXPECT_EQ(again.err, PlatformLine());
  EXPECT_EQ(again.out, "File: a.qrv\n");
  EXPECT_EQ(again.status, 0);
  const std::vector<std::string> names = ListDir(dir / "out");
  ASSERT_EQ(names.size(), static_cast<size_t>(kResources));
  EXPECT_EQ(ReadFile(dir / ("out/" + names.back())), "text 99");
}
