#include "system/File.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "support/Files.h"
#include "system/WinHandle.h"
#include "text/Text.win.h"

using namespace testsupport;

namespace {

// What another program gets when it opens the file while ours holds it,
// sharing everything itself: 0 when it may, else the system's error.
DWORD OtherOpen(const Text& Path, DWORD Access) {
  win::UniqueHandle other(CreateFileW(W(Path), Access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return other ? 0 : GetLastError();
}

TEST(FileSharing, OthersMayDoWhatTheShareModeAdmitsAndNothingElse) {
  struct Case {
    const char* Name;
    bool ForWriting;
    FileCreation How;
    FileShare Share;
    DWORD OtherReads;   // 0 or the error another reader gets
    DWORD OtherWrites;  // 0 or the error another writer gets
    DWORD OtherDeletes; // 0 or the error another program's rename gets
  };
  constexpr DWORD refused = ERROR_SHARING_VIOLATION;
  const Case cases[] = {
      // uninstall.dat read by the uninstaller.
      {"reading, All", false, FileCreation::New, FileShare::All, 0, 0, 0},
      // The language block in the running setup, the archive, the journal read back.
      {"reading, ReadWrite", false, FileCreation::New, FileShare::ReadWrite, 0, 0, refused},
      // The file whose digest is taken.
      {"reading, Read", false, FileCreation::New, FileShare::Read, 0, refused, refused},
      {"reading, None", false, FileCreation::New, FileShare::None, refused, refused, refused},
      // The extraction's output file and uninstall.dat while it is written:
      // nobody else.
      {"new file, None", true, FileCreation::New, FileShare::None, refused, refused, refused},
      // The journal and the run log: others may read along.
      {"replaced file, Read", true, FileCreation::Replace, FileShare::Read, 0, refused, refused},
      {"appended file, Read", true, FileCreation::AppendExisting, FileShare::Read, 0, refused, refused},
  };
  ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Text path = folder / u"geteilt.bin";
    DeleteFileW(W(path));
    if (!c.ForWriting || c.How != FileCreation::New) WriteBytes(path, "alt");
    File file;
    const bool opened = c.ForWriting ? file.CreateForWriting(path, c.How, c.Share)
                                     : file.OpenForReading(path, c.Share, FileReading::Sequential);
    ASSERT_TRUE(opened) << file.Error();
    EXPECT_EQ(OtherOpen(path, GENERIC_READ), c.OtherReads);
    EXPECT_EQ(OtherOpen(path, GENERIC_WRITE), c.OtherWrites);
    const Text renamed = folder / u"umbenannt.bin";
    const DWORD moved = MoveFileW(W(path), W(renamed)) ? 0 : GetLastError();
    EXPECT_EQ(moved, c.OtherDeletes);
    if (moved == 0) MoveFileW(W(renamed), W(path));
    ASSERT_TRUE(file.Close());
    // Closed: the file is free for everyone again.
    EXPECT_EQ(OtherOpen(path, GENERIC_WRITE), 0u);
  }
}

TEST(FileSharing, AFileThatAnotherHoldsWithoutSharingCannotBeOpenedAndSaysWhy) {
  ScratchFolder folder;
  const Text path = folder / u"gesperrt.bin";
  WriteBytes(path, "abc");
  win::UniqueHandle holder(CreateFileW(W(path), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder);
  File file;
  EXPECT_FALSE(file.OpenForReading(path, FileShare::ReadWrite));
  EXPECT_EQ(file.Error(), static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(file.CreateForWriting(path, FileCreation::AppendExisting, FileShare::Read));
  EXPECT_EQ(file.Error(), static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(IsMissingFileError(file.Error()));
  holder.Reset();
  EXPECT_EQ(ReadBytes(path), "abc");
}

TEST(FileErrors, MissingFilesAndFoldersAreTheSystemsTwoCodes) {
  EXPECT_TRUE(IsMissingFileError(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(IsMissingFileError(ERROR_PATH_NOT_FOUND));
  for (const DWORD other : std::initializer_list<DWORD>{ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
                                                       ERROR_INVALID_NAME, ERROR_FILE_EXISTS, ERROR_SUCCESS}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(IsMissingFileError(other));
  }
}

}  // namespace
