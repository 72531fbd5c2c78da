/*
 * Exercises the File class on real files in a temporary folder: writing and reading back, the ways
 * of creating, appending, error codes, the modification time, and moving an open file. What File
 * writes is mostly checked through standard streams, and the files it starts from are mostly
 * written by them, so an error in File can't cancel itself out. Each test has its own folder,
 * removed before and after.
 */
#include "system/File.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are on Windows. A file that can't be opened gives an empty
// string, so a test that expects empty content must check separately that the file exists.
std::string ReadAll(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream closes on return, so the bytes are in the file and no handle is left when File opens
// it next.
void WriteAll(const fs::path& Path, const std::string& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out << Bytes;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name of the test keeps tests apart that run at the same time. With an equal seed the
    // name comes back in the next run, so leftovers of a run that broke off are removed first.
    folder_ = fs::temp_directory_path() / ("file-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  Text PathOf(const char* Name) const { return (folder_ / Name).u16string(); }
  fs::path folder_;
};

TEST_F(FileTest, WhatIsWrittenIsReadBackAtAnyOffsetAndTheEndIsTold) {
  // More than one read of the reading side's buffers, with every byte value.
  std::string data(300000, '\0');
  // The factor 7 is odd, so 256 bytes in a row pass through many values, and i / 251 shifts the
  // pattern from one stretch to the next: byte 0 is 0, byte 256 is 1. A read that is off by 256
  // bytes therefore shows.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  File out;
  ASSERT_TRUE(out.CreateForWriting(PathOf("daten.bin"), FileCreation::New, FileShare::None)) << out.Error();
  ASSERT_TRUE(out.Write(data.data(), 1000));
  // The second write must go on where the first ended.
  ASSERT_TRUE(out.Write(data.data() + 1000, data.size() - 1000));
  ASSERT_TRUE(out.Close()) << out.Error();
  EXPECT_FALSE(out.IsOpen());
  EXPECT_TRUE(out.Close());  // nothing open: nothing to report
  ASSERT_EQ(ReadAll(folder_ / "daten.bin"), data);

  File in;
  ASSERT_TRUE(in.OpenForReading(PathOf("daten.bin"), FileShare::ReadWrite, FileReading::Sequential)) << in.Error();
  uint64_t size = 0;
  ASSERT_TRUE(in.Size(size));
  EXPECT_EQ(size, data.size());

  std::string part(5000, '\0');
  ASSERT_TRUE(in.ReadExactlyAt(123457, part.data(), part.size()));
  EXPECT_EQ(part, data.substr(123457, part.size()));
  std::string whole(data.size(), '\0');
  // Reading from the start after a read in the middle shows that the offset given counts, not
  // where the last read stopped.
  ASSERT_TRUE(in.ReadExactlyAt(0, whole.data(), whole.size()));
  EXPECT_EQ(whole, data);

  // A read across the end gives what there is; at the end nothing, no failure.
  size_t got = 99;
  // Asks for 5000 bytes where 10 are left. The count is the only sign of the short read, as the
  // call itself succeeds.
  ASSERT_TRUE(in.ReadAt(data.size() - 10, part.data(), part.size(), got));
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(part.substr(0, 10), data.substr(data.size() - 10));
  ASSERT_TRUE(in.ReadAt(data.size(), part.data(), part.size(), got));
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(in.ReadAt(data.size() + 4096, part.data(), part.size(), got));
  EXPECT_EQ(got, 0u);

  // Exactly so many bytes, and the file ends before: a failure without a
  // system error.
  EXPECT_FALSE(in.ReadExactlyAt(data.size() - 10, part.data(), 11));
  EXPECT_EQ(in.Error(), 0u);
  // Zero bytes at the very end are complete, so this is no failure.
  EXPECT_TRUE(in.ReadExactlyAt(data.size(), part.data(), 0));
}

TEST_F(FileTest, EachWayOfCreatingTreatsTheFileThereAsItSays) {
  struct Case {
    const char* Name;
    FileCreation How;
    bool FileThere;
    bool Opens;
    std::string After;  // the file's bytes after writing "neu" (or trying to)
  };
  const Case cases[] = {
      {"New, free name", FileCreation::New, false, true, "neu"},
      {"New, name taken", FileCreation::New, true, false, "alt"},
      {"Replace, free name", FileCreation::Replace, false, true, "neu"},
      {"Replace, file there", FileCreation::Replace, true, true, "neu"},
      {"AppendExisting, file there", FileCreation::AppendExisting, true, true, "altneu"},
      {"AppendExisting, no file", FileCreation::AppendExisting, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path path = folder_ / "ziel.txt";
    // All rows use one name, so the file of the row before has to go first.
    fs::remove(path);
    if (c.FileThere) WriteAll(path, "alt");
    File file;
    const bool opened = file.CreateForWriting(path.u16string(), c.How, FileShare::Read);
    // The branches below depend on this, so a mismatch ends the test.
    ASSERT_EQ(opened, c.Opens);
    EXPECT_EQ(file.IsOpen(), c.Opens);
    if (opened) {
      EXPECT_TRUE(file.Write("neu", 3));
      EXPECT_TRUE(file.Flush()) << file.Error();
      EXPECT_TRUE(file.Close()) << file.Error();
    } else {
      EXPECT_NE(file.Error(), 0u);
      EXPECT_FALSE(file.Write("neu", 3));  // nothing open: nothing written
    }
    // A refused AppendExisting must not leave an empty file behind.
    EXPECT_EQ(fs::exists(path), c.FileThere || c.Opens);
    if (fs::exists(path)) {
      // For the taken name this shows that the refused call left "alt" untouched.
      EXPECT_EQ(ReadAll(path), c.After);
    }
  }
}

TEST_F(FileTest, AnAppendingFileWritesAtTheEndWhateverWasAddedMeanwhile) {
  const fs::path path = folder_ / "setup.log";
  WriteAll(path, "eins\n");
  File first;
  // Sharing for writing lets the second writer below open the file on Windows while this one is
  // open.
  ASSERT_TRUE(first.CreateForWriting(path.u16string(), FileCreation::AppendExisting, FileShare::ReadWrite));
  {
    // The block closes the stream, so "zwei" is in the file before the next write. Had File kept
    // the end it saw on opening, offset 5, "drei" would overwrite "zwei", which is just as long.
    std::ofstream other(path, std::ios::binary | std::ios::app);
    other << "zwei\n";
  }
  ASSERT_TRUE(first.Write("drei\n", 5));
  ASSERT_TRUE(first.Close());
  EXPECT_EQ(ReadAll(path), "eins\nzwei\ndrei\n");
}

// One File object goes through all the attempts, so each check also shows that the code of the
// attempt before was replaced.
TEST_F(FileTest, FailuresKeepTheSystemsCodeAndTellAMissingFile) {
  File file;
  EXPECT_FALSE(file.OpenForReading(PathOf("fehlt.bin"), FileShare::ReadWrite));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(IsMissingFileError(file.Error())) << file.Error();

  // A missing folder on the way counts as a missing file too, though the system may have a
  // different code for it.
  EXPECT_FALSE(file.CreateForWriting((folder_ / "kein Ordner" / "x.bin").u16string(), FileCreation::New,
                                     FileShare::None));
  EXPECT_TRUE(IsMissingFileError(file.Error())) << file.Error();

  // A folder is there, but it is no file to read.
  fs::create_directories(folder_ / "Ordner");
  EXPECT_FALSE(file.OpenForReading(PathOf("Ordner"), FileShare::ReadWrite));
  EXPECT_NE(file.Error(), 0u);
  EXPECT_FALSE(IsMissingFileError(file.Error()));

  // A file opened for reading refuses writes with the system's reason.
  WriteAll(folder_ / "lesen.txt", "abc");
  ASSERT_TRUE(file.OpenForReading(PathOf("lesen.txt"), FileShare::ReadWrite));
  // A successful open clears the code that the folder left.
  EXPECT_EQ(file.Error(), 0u);
  EXPECT_FALSE(file.Write("x", 1));
  EXPECT_NE(file.Error(), 0u);
  EXPECT_FALSE(IsMissingFileError(file.Error()));
  EXPECT_EQ(ReadAll(folder_ / "lesen.txt"), "abc");

  // Nothing open: every question fails.
  File none;
  uint64_t size = 0;
  size_t got = 0;
  char byte = 0;
  EXPECT_FALSE(none.Size(size));
  // The object was never opened, yet the failed question leaves a code to report.
  EXPECT_NE(none.Error(), 0u);
  EXPECT_FALSE(none.ReadAt(0, &byte, 1, got));
  EXPECT_FALSE(none.Flush());
}

TEST_F(FileTest, TheTimeOfTheLastWriteIsSetAndRead) {
  // A whole second, since time_t can't hold the finer part that a file system may keep.
  const time_t when = 1600000000;  // 2020-09-13, on a second
  {
    File out;
    ASSERT_TRUE(out.CreateForWriting(PathOf("zeit.txt"), FileCreation::New, FileShare::None));
    ASSERT_TRUE(out.Write("x", 1));
    // Set after the write, because a later write would move the time to now. Closing must leave it
    // as set.
    ASSERT_TRUE(out.SetModified(when)) << out.Error();
    ASSERT_TRUE(out.Close());
  }
  File in;
  ASSERT_TRUE(in.OpenForReading(PathOf("zeit.txt"), FileShare::Read));
  time_t read = 0;
  ASSERT_TRUE(in.Modified(read));
  EXPECT_EQ(read, when);
}

TEST_F(FileTest, TheOpenFileMovesWithItsOwnerAndClosesWithIt) {
  const fs::path path = folder_ / "gezogen.txt";
  File moved;
  {
    File first;
    ASSERT_TRUE(first.CreateForWriting(path.u16string(), FileCreation::New, FileShare::Read));
    // Move assignment into a File that has nothing open; the handle then has one owner, and the
    // end of "first" must not close it.
    moved = std::move(first);
    EXPECT_TRUE(moved.IsOpen());
  }  // the moved-from object goes: the file stays open
  ASSERT_TRUE(moved.Write("abc", 3));
  {
    // The move constructor takes the handle over, and the end of this block closes it without a
    // call of Close.
    File other(std::move(moved));
    ASSERT_TRUE(other.IsOpen());
  }  // closed here, with what was written on the disk
  EXPECT_EQ(ReadAll(path), "abc");
  // A closed file can be opened again, by name only once.
  File again;
  // New refuses the name because the file is there now; opening it for reading shows that only
  // this way of creating was refused.
  EXPECT_FALSE(again.CreateForWriting(path.u16string(), FileCreation::New, FileShare::None));
  EXPECT_TRUE(again.OpenForReading(path.u16string(), FileShare::Read));
}

}  // namespace
