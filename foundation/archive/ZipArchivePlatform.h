// The platform's side of the archive layer (ZipArchive.win.cpp and
// ZipArchive.native.cpp): the final rename of an extraction's output file
// and the error codes that go with a failure. Only ZipArchive.cpp
// uses it.
#pragma once

#include <cstdint>

#include "text/Text.h"
#include "archive/ZipArchive.h"

namespace zipplatform {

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

// The code for a write of the output file that stopped without the system
// naming a reason.
uint32_t WriteStoppedCode();

// The processors this process may run on (its affinity mask); 0 when the
// system does not say.
unsigned UsableCores();

// Distinguishes the temporary names of processes.
unsigned long ProcessNumber();

// Readies the C library's local time conversion, which libzip runs for the
// time of every entry of the archive's directory, once per handle. Called
// before the first archive is opened, while the process has one thread.
void SettleLocalTimeZone();

}  // namespace zipplatform
