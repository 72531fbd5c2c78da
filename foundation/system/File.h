// One open file of the programs: read at offsets, written from start to end
// or appended to, its size and time, forced onto the disk and closed with a
// report. Every failure keeps the system's error code (Error()): the
// Windows error code, or errno in the native build. The file is closed when
// the object goes, on every way out.
//
// File.win.cpp holds the file in the Win32 handle owner (WinHandle.h);
// File.native.cpp in an owner of a POSIX descriptor. The native build has no sharing modes: Share is a
// Windows matter there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>

#include "text/Text.h"

// What others may do with the file while it is open.
enum class FileShare {
  None,       // nobody else may open it
  Read,       // others may read it
  ReadWrite,  // others may read and write it
  All,        // others may read, write, delete and rename it
};

// How a file for writing comes about.
enum class FileCreation {
  New,             // a new file; fails when the name is taken
  Replace,         // a new file, or the one there emptied
  AppendExisting,  // the file there, every write going to its end; fails when there is none
};

// How the file will be read: Sequential tells the system that it is read
// from start to end (Windows reads ahead further).
enum class FileReading { Random, Sequential };

class File {
 public:
  File() noexcept;
  ~File();
  File(File&& Other) noexcept;
  File& operator=(File&& Other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file for reading; a folder is refused (natively also
  // a device or pipe). Closes what was open first. False with Error() on
  // failure.
  bool OpenForReading(const Text& Path, FileShare Share, FileReading How = FileReading::Random);
  // Opens a file for writing as How says. Closes what was open first.
  bool CreateForWriting(const Text& Path, FileCreation How, FileShare Share);

  bool IsOpen() const noexcept;

  // Reads up to Count bytes at Offset into Buffer; Got receives how many
  // (0 at the end of the file). False with Error() on a failure.
  bool ReadAt(uint64_t Offset, void* Buffer, size_t Count, size_t& Got);
  // Reads exactly Count bytes at Offset: false when the file ends before
  // (Error() is 0 then) or a read fails.
  bool ReadExactlyAt(uint64_t Offset, void* Buffer, size_t Count);

  // Writes all of Data (at the file's end for AppendExisting, after what was
  // written before otherwise). False when a write fails, with Error(); 0
  // when the system took no byte without naming a reason.
  bool Write(const void* Data, size_t Count);

  bool Size(uint64_t& Bytes);
  // The time of the last write, in seconds since 1970 (0 for a time before).
  bool Modified(time_t& When);
  // Sets the time of the last write (seconds since 1970).
  bool SetModified(time_t When);

  // Forces what was written onto the disk.
  bool Flush();
  // Closes the file; false with Error() when the system reports a failure
  // (a write that it had kept back, say). True when nothing was open.
  bool Close();

  // The system's error code of the last failure.
  uint32_t Error() const noexcept { return error_; }

 private:
  // The platform's owner of the open file (made with the first open and
  // kept for the next one).
  struct Owner;
  Owner& Held();
  bool Fail(uint32_t Code) noexcept {
    error_ = Code;
    return false;
  }

  std::unique_ptr<Owner> owner_;
  uint32_t error_ = 0;
};

// Whether Code (from Error()) says that the file, or a folder on its way,
// is not there.
bool IsMissingFileError(uint32_t Code);

// Forces the existing file at Path onto the disk (its data and size), for a
// caller that is about to delete the only other copy of what it replaced.
// False when it cannot be opened for writing or flushed.
bool FlushFileAt(const Text& Path);
