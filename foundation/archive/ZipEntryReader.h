// The archive's parsed central directory, opened once and shared, and the
// readers that extract entries through it: one per thread, each with a file
// handle, a read-ahead buffer and an extraction buffer of its own, so that
// the threads read side by side while the directory (libzip's copy of it,
// some 300 bytes per entry) is held only once. Only the archive layer
// (ZipArchive.cpp, ZipExtractPool.cpp) uses it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "system/PoolSync.h"
#include "text/Text.h"
#include "archive/ZipArchive.h"

typedef struct zip zip_t;
typedef struct zip_source zip_source_t;

// One libzip handle on the archive file. libzip lets one thread at a time
// change a handle: the readers take Lock to make and free an entry's chain
// of sources (which registers it with the handle) and read the entry itself
// without it. The lock is the pool's (PoolSync.h): it waits inside the
// process.
class ZipDirectory {
 public:
  ~ZipDirectory();
  ZipDirectory(const ZipDirectory&) = delete;
  ZipDirectory& operator=(const ZipDirectory&) = delete;

  // Opens the archive at Path read-only and reads its directory. A failure
  // comes back unreported, with Directory empty.
  static ZipResult Open(const Text& Path, std::shared_ptr<ZipDirectory>& Directory);

  zip_t* Archive() const { return archive_; }
  const Text& Path() const { return path_; }
  PoolMutex& Lock() const { return lock_; }

 private:
  ZipDirectory() = default;
  zip_t* archive_ = nullptr;
  Text path_;
  mutable PoolMutex lock_;
};

// What a caller adds to the staging of one entry.
struct ZipStageHooks {
  // Asked once when the target's folder turns out to be missing: makes it
  // again, false (with the system's code in Error) when it cannot.
  std::function<bool(uint32_t& Error)> RemakeFolder;
  // Checked between reads: once set, the entry is given up.
  const std::atomic<bool>* Abort = nullptr;
  // The caller knows that nothing is at Target (its record to remove the
  // file is written already): the entry is written there directly, as a new
  // file, without a temporary name and a rename. Should a file have come
  // there meanwhile, the entry goes the temporary way.
  bool TargetIsFree = false;
};

class ZipEntryReader {
 public:
  explicit ZipEntryReader(std::shared_ptr<const ZipDirectory> Directory);
  ~ZipEntryReader();
  ZipEntryReader(const ZipEntryReader&) = delete;
  ZipEntryReader& operator=(const ZipEntryReader&) = delete;

  // Opens the reader's own file handle on the archive (Stage does it on
  // first use). A failure comes back unreported.
  ZipResult Open();

  // Writes file entry Index (Entry) into a new temporary file beside Target
  // (or, with Hooks.TargetIsFree, into a new file at Target) and checks it
  // (size, CRC-32 or the AES authentication code). On success Temporary
  // names the finished, closed file with the entry's time, which is Target
  // itself when it was written in place; on a failure or an abort nothing
  // stays on the disk and Temporary is empty.
  // The result is not reported (ReportZipFailure): the thread that acts on
  // it does that.
  ZipResult Stage(size_t Index, const ZipEntry& Entry, const std::string& Password, const Text& Target, Text& Temporary,
                  const ZipStageHooks& Hooks = ZipStageHooks());

 private:
  std::shared_ptr<const ZipDirectory> directory_;
  zip_source_t* data_ = nullptr;  // the reader's own source on the archive's file
  std::vector<uint8_t> buffer_;
};

// Logs a failure and leaves its system code as the calling thread's last
// error (Windows); an Ok result passes unchanged.
const ZipResult& ReportZipFailure(const ZipResult& Result);

// Moves a finished temporary file over its target (a read-only target as
// well); a file written in place (Temporary is Target) is there already. On
// failure the failure is reported and the temporary file removed, unless
// KeepTemporaryOnFailure (the caller may try again or discards it).
ZipResult PlaceStagedFile(const Text& Temporary, const Text& Target, bool KeepTemporaryOnFailure = false);

// Removes a finished temporary file that is not placed, or a file written
// in place (the run's own new file); empty text: nothing.
void DiscardStagedFile(const Text& Temporary);
