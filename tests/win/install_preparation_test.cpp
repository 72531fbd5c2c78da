// The free space that the setup reports for a destination (the wizard's
// field and the unattended run's check): asked of the nearest existing
// folder at or above it, up to its drive's root or its network share, and
// never of any other folder.
#include <windows.h>
#include <gtest/gtest.h>

#include <vector>

#include "InstallPreparation.h"
#include "support/Files.h"

namespace {

using setup::FreeBytesFor;
using testsupport::ScratchFolder;

TEST(FreeSpace, AFolderYetToBeMadeIsMeasuredOnItsDrive) {
  ScratchFolder scratch{u"free-space-"};
  for (const Text& folder : {scratch.Path(), scratch.Path() + u"Spiele\\Bus 2\\", scratch.Path() + u"Spiele\\Bus 2",
                             Text(u"C:\\")}) {
    SCOPED_TRACE(TextToUtf8(folder));
    EXPECT_GT(FreeBytesFor(folder), 0);
  }
}

// A drive letter that names no drive here.
Text UnmappedDrive() {
  const DWORD drives = GetLogicalDrives();
  for (int letter = 'Y'; letter >= 'D'; --letter) {
    if ((drives & (1u << (letter - 'A'))) == 0) return Text(1, static_cast<char16_t>(letter)) + u":\\";
  }
  return Text();
}

TEST(FreeSpace, NoFigureWhenNothingUpToTheRootExists) {
  // A folder of that name lies in the current folder: a text that is no
  // absolute path must not be measured against it.
  ScratchFolder scratch{u"free-space-"};
  ASSERT_TRUE(CreateDirectoryW(W(scratch.Path() + u"Spiele"), nullptr));
  wchar_t saved[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, saved);
  ASSERT_TRUE(SetCurrentDirectoryW(W(scratch.Path())));
  const Text unmapped = UnmappedDrive();
  ASSERT_FALSE(unmapped.empty());
  const std::vector<Text> cases = {
      Text(),
      u"Spiele\\Bus 2\\",
      u"\\Spiele\\Bus 2\\",
      unmapped + u"Spiele\\Bus 2\\",
      // A share that does not exist: neither the current drive nor any
      // other stands in for it.
      u"\\\\addon-no-such-server\\spiele\\Bus 2\\",
      u"\\\\addon-no-such-server\\spiele\\",
  };
  for (const Text& folder : cases) {
    SCOPED_TRACE(TextToUtf8(folder));
    EXPECT_EQ(FreeBytesFor(folder), -1);
  }
  SetCurrentDirectoryW(saved);
}

}  // namespace
