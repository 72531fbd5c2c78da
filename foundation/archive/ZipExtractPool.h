// Extraction on several cores: a pool of worker threads, each reading the
// archive's one parsed directory through a file handle of its own,
// decrypts, inflates and checks entries, each into a temporary file beside
// its target. The thread that
// owns the pool hands entries over in the order it wants them placed and
// takes them back in that same order, then puts each in place or gives it up;
// so everything that must happen in entry order (records, saving originals,
// renaming, progress) stays on that one thread.
//
// Memory stays bounded whatever the archive holds: every worker streams its
// entry through a fixed buffer, and the owner decides how many entries are
// handed over at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "system/PoolSync.h"
#include "text/Text.h"
#include "archive/ZipArchive.h"

class ZipDirectory;

// How many workers extract Archive: Requested when it is not 0; else the
// number in the environment variable ADDON_EXTRACT_WORKERS (1 forces one
// worker everywhere, for comparison and diagnosis); else as many as the
// work can use on the cores this process may run on (SizedWorkerCount).
unsigned ExtractionWorkerCount(const ZipArchive& Archive, unsigned Requested = 0);

// The pool's size for Files files of Bytes bytes in all on Cores cores.
// More workers only help where the data keeps them busy: every file costs
// its creation in the file system, which takes one file at a time in a
// folder (and under Wine one request at a time for the whole process), so
// past two workers files of a few kilobytes only queue there while the
// extra threads take the cores the owner and the file system need. The
// workers grow with the mean size of a file (two up to 64 KiB, one more
// for every further 64 KiB), with the data (one per 32 MiB) and with the
// cores (three quarters of them: the rest is for the thread that places the
// files and for the file system), at most eight: past that even the largest
// files gave back nothing but queueing on the file systems measured.
unsigned SizedWorkerCount(unsigned Cores, uint64_t Files, uint64_t Bytes);

// The cores this process may run on (its affinity), at least 1.
unsigned UsableCores();

// One entry back from the workers: in its temporary file beside its target,
// or the reason why not. Removes its temporary file unless it was placed.
class ZipStagedEntry {
 public:
  ZipStagedEntry() = default;
  ZipStagedEntry(size_t Index, Text Target, ZipResult Result, Text Temporary);
  ~ZipStagedEntry();
  ZipStagedEntry(ZipStagedEntry&& Other) noexcept;
  ZipStagedEntry& operator=(ZipStagedEntry&& Other) noexcept;
  ZipStagedEntry(const ZipStagedEntry&) = delete;
  ZipStagedEntry& operator=(const ZipStagedEntry&) = delete;

  size_t Index() const { return index_; }
  const Text& Target() const { return target_; }
  // The extraction's outcome.
  const ZipResult& Result() const { return result_; }
  // Moves the finished file over its target (ZipArchive::Extract's last
  // step); the extraction's failure when there is no finished file. A
  // failure is reported as ZipArchive::Extract reports it: logged, and left
  // as the calling thread's last error; the finished file then stays for
  // another call (a target held by another program may be free by then).
  ZipResult Place();

 private:
  size_t index_ = 0;
  Text target_;
  ZipResult result_;
  Text temporary_;
};

class ZipExtractPool {
 public:
  // Starts Workers threads (at least one) reading Archive's file with its
  // password. Archive must stay open while the pool lives.
  ZipExtractPool(const ZipArchive& Archive, unsigned Workers);
  // Gives up every entry not started, stops the entries in work between two
  // reads, waits for the workers, and removes every temporary file that was
  // not taken back.
  ~ZipExtractPool();
  ZipExtractPool(const ZipExtractPool&) = delete;
  ZipExtractPool& operator=(const ZipExtractPool&) = delete;

  unsigned Workers() const { return static_cast<unsigned>(threads_.size()); }

  // Hands file entry Index over, to be written beside Target, or at Target
  // itself when TargetIsFree (the caller knows nothing is there and has
  // recorded the new file); Target's folder must exist (the pool makes no
  // folders).
  void Submit(size_t Index, const Text& Target, bool TargetIsFree = false);
  // Entries handed over and not taken back yet.
  size_t Outstanding() const;
  // Waits for the oldest entry not taken back yet and returns it. Only with
  // Outstanding() above 0.
  ZipStagedEntry TakeNext();

 private:
  struct Job {
    size_t Index = 0;
    Text Target;
    bool TargetIsFree = false;
    bool Done = false;
    ZipResult Result;
    Text Temporary;
  };
  void Work();
  // Whether the owner, waiting in TakeNext, has enough to go on: the oldest
  // entries are finished, a few of them at once (every wake-up costs a
  // round trip through the system).
  bool OwnerMayGoOn() const;

  const std::vector<ZipEntry>& entries_;
  const std::shared_ptr<const ZipDirectory> directory_;
  const std::string password_;
  mutable PoolMutex mutex_;
  PoolCondition work_;  // a job was queued, or the pool stops
  PoolCondition done_;  // a job was finished
  std::deque<std::unique_ptr<Job>> outstanding_;  // in order of Submit
  std::deque<Job*> queued_;                       // not started yet
  unsigned idleWorkers_ = 0;                      // waiting for a job
  bool ownerWaiting_ = false;                     // in TakeNext
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};
