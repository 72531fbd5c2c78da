// Extraction on every core: a pool of worker threads, each with a libzip
// handle of its own on the archive's file, decrypts, inflates and checks
// entries, each into a temporary file beside its target. The thread that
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
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "system/PoolSync.h"
#include "text/Text.h"
#include "archive/ZipArchive.h"

// How many workers extract: Requested when it is not 0; else the number in
// the environment variable ADDON_EXTRACT_WORKERS (1 forces one worker
// everywhere, for comparison and diagnosis); else one per core.
unsigned ExtractionWorkerCount(unsigned Requested = 0);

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
  const Text path_;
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
