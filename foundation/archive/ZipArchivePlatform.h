// The platform's side of the archive layer (ZipArchive.win.cpp and
// ZipArchive.native.cpp): the output file of an extraction, the final
// rename, and the error codes that go with a failure. Only ZipArchive.cpp
// uses it.
#pragma once

#include <cstdint>
#include <ctime>

#include "text/Text.h"
#include "archive/ZipArchive.h"

namespace zipplatform {

// The system's message for an error code; the bare number when it has none.
Text SystemErrorText(uint32_t Code);

bool RemoveFile(const Text& Path);

// Moves the finished temporary file over the target. A read-only target is
// replaced as well: overwriting is what the caller asked for.
bool ReplaceWithFile(const Text& From, const Text& To, uint32_t& Error);

// Whether a failed creation of a new file means that the name is taken, or
// that the folder it should go into is missing.
bool IsNameTaken(uint32_t Code);
bool IsFolderMissing(uint32_t Code);

// The system's code for what the archive layer reports, so that a caller
// reading the thread's last error after a failed extraction learns the
// reason (Windows); and the publishing of that code.
uint32_t SystemCodeFor(ZipStatus Status, int ZipError);
void PublishError(uint32_t Code);

// Distinguishes the temporary names of processes.
unsigned long ProcessNumber();

// Readies the C library's local time conversion, which libzip runs for the
// time of every entry of the archive's directory, once per handle. Called
// before the first archive is opened, while the process has one thread.
void SettleLocalTimeZone();

// A new file written from start to end.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { Close(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates a new file; fails when there is one.
  bool Create(const Text& Path, uint32_t& Error);
  bool Write(const uint8_t* Data, size_t Size, uint32_t& Error);
  // Seconds since 1970; 0 or less leaves the time as it is.
  void SetModified(time_t When);
  bool Close(uint32_t* Error = nullptr);

 private:
  intptr_t file_ = -1;  // the HANDLE on Windows, the file descriptor natively; -1: none
};

}  // namespace zipplatform
