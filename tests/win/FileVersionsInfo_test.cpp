/*
 * Checks the version text read from a program's version resource, by language code and with an
 * optional 64-bit suffix. The second test strips a scratch copy of the running program, so the
 * program itself stays untouched, and expects a file without version data to give empty text or
 * the suffix alone.
 */
#include "system/FileVersionsInfo.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "support/Files.h"
#include "text/Text.win.h"

using namespace testsupport;

namespace {

TEST(GetFileVersionText, ReadsTheBlockOfTheRequestedLanguage) {
  EXPECT_EQ(U8(GetFileVersionText(u"0409", false)), "2.4.6.8 Testbuild");
  EXPECT_EQ(U8(GetFileVersionText(u"0407", false)), "2.4.6.8 deutsch");
  EXPECT_EQ(U8(GetFileVersionText(u"0409", true)), "2.4.6.8 Testbuild (64-Bit)");
  // No block for that language: empty text, but the suffix still comes.
  EXPECT_EQ(U8(GetFileVersionText(u"040C", false)), "");
  EXPECT_EQ(U8(GetFileVersionText(u"040C", true)), " (64-Bit)");
}

TEST(GetFileVersionText, ProgramWithoutVersionResourceGivesOnlyTheSuffix) {
  // A copy of this program with every resource removed.
  ScratchFolder folder;
  const Text copy = folder.Path() + u"ohne Version.exe";
  ASSERT_TRUE(CopyFileW(W(ProgramFileName()), W(copy), FALSE));
  // Shows that the copy still has a version text, so the empty result further down must come from
  // the removal.
  ASSERT_NE(GetFileVersionTextOf(copy, u"0409", false), u"");
  // TRUE drops the existing resources; as none are added before EndUpdateResourceW writes the
  // file, it ends up with none.
  HANDLE update = BeginUpdateResourceW(W(copy), TRUE);
  ASSERT_NE(update, nullptr);
  ASSERT_TRUE(EndUpdateResourceW(update, FALSE));
  DWORD ignored = 0;
  ASSERT_EQ(GetFileVersionInfoSizeW(W(copy), &ignored), 0u);

  EXPECT_EQ(U8(GetFileVersionTextOf(copy, u"0409", false)), "");
  EXPECT_EQ(U8(GetFileVersionTextOf(copy, u"0409", true)), " (64-Bit)");
  // Neither a program nor present at all.
  const Text plain = folder.Path() + u"notes.txt";
  WriteBytes(plain, "FileVersion 9.9");
  EXPECT_EQ(U8(GetFileVersionTextOf(plain, u"0409", true)), " (64-Bit)");
  EXPECT_EQ(U8(GetFileVersionTextOf(folder.Path() + u"missing.exe", u"0409", false)), "");
}

}  // namespace
