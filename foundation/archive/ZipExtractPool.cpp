#include "archive/ZipExtractPool.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <new>
#include <utility>

#include "archive/ZipArchivePlatform.h"
#include "archive/ZipEntryReader.h"

unsigned ExtractionWorkerCount(const ZipArchive& archive, unsigned requested) {
  if (requested > 0) return requested;
  if (const char* text = std::getenv("ADDON_EXTRACT_WORKERS")) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end != text && *end == '\0' && value > 0 && value <= 256) return static_cast<unsigned>(value);
  }
  uint64_t files = 0;
  for (const ZipEntry& entry : archive.Entries()) {
    if (!entry.IsFolder) ++files;
  }
  return SizedWorkerCount(UsableCores(), files, archive.TotalSize());
}

unsigned SizedWorkerCount(unsigned cores, uint64_t files, uint64_t bytes) {
  constexpr uint64_t kMostWorkers = 8;
  constexpr uint64_t kFileSizeStep = 64 * 1024;
  constexpr uint64_t kBytesPerWorker = 32 * 1024 * 1024;
  if (files == 0) return 1;
  const uint64_t mean = bytes / files;
  const uint64_t bySize = 2 + mean / kFileSizeStep;
  const uint64_t byBytes = (bytes + kBytesPerWorker - 1) / kBytesPerWorker;
  // A quarter of the cores stays for the thread that places the files and
  // for the file system (Wine's server): with a worker on every core but one
  // of eight, the runs took twice as long as with six, now and then.
  const uint64_t forWorkers = cores > 0 ? cores - cores / 4 : 1;
  uint64_t workers = std::min<uint64_t>({kMostWorkers, bySize, byBytes, files, forWorkers});
  return static_cast<unsigned>(std::max<uint64_t>(workers, 1));
}

unsigned UsableCores() {
  const unsigned cores = zipplatform::UsableCores();
  if (cores > 0) return cores;
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1;
}

// ---- One entry back from the workers ---------------------------------------

ZipStagedEntry::ZipStagedEntry(size_t index, Text target, ZipResult result, Text temporary)
    : index_(index), target_(std::move(target)), result_(std::move(result)), temporary_(std::move(temporary)) {}

ZipStagedEntry::~ZipStagedEntry() { DiscardStagedFile(temporary_); }

ZipStagedEntry::ZipStagedEntry(ZipStagedEntry&& other) noexcept
    : index_(other.index_),
      target_(std::move(other.target_)),
      result_(std::move(other.result_)),
      temporary_(std::exchange(other.temporary_, Text())) {}

ZipStagedEntry& ZipStagedEntry::operator=(ZipStagedEntry&& other) noexcept {
  if (this != &other) {
    DiscardStagedFile(temporary_);
    index_ = other.index_;
    target_ = std::move(other.target_);
    result_ = std::move(other.result_);
    temporary_ = std::exchange(other.temporary_, Text());
  }
  return *this;
}

ZipResult ZipStagedEntry::Place() {
  if (!result_.Ok()) return ReportZipFailure(result_);
  if (temporary_.empty()) return result_;  // placed before
  // A target held by another program may be free on another try: the
  // finished file stays until it is placed or the entry goes.
  const ZipResult placed = PlaceStagedFile(temporary_, target_, true);
  if (placed.Ok()) temporary_.clear();
  return placed;
}

// ---- The pool -------------------------------------------------------------------

ZipExtractPool::ZipExtractPool(const ZipArchive& archive, unsigned workers)
    : entries_(archive.Entries()), directory_(archive.Directory()), password_(archive.password_) {
  if (workers == 0) workers = 1;
  threads_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
}

ZipExtractPool::~ZipExtractPool() {
  {
    std::lock_guard<PoolMutex> lock(mutex_);
    stop_ = true;
    queued_.clear();
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  // The workers are gone: what they finished and nobody took goes.
  for (const auto& job : outstanding_) DiscardStagedFile(job->Temporary);
}

void ZipExtractPool::Submit(size_t index, const Text& target, bool targetIsFree) {
  auto job = std::make_unique<Job>();
  job->Index = index;
  job->Target = target;
  job->TargetIsFree = targetIsFree;
  bool wake = false;
  {
    std::lock_guard<PoolMutex> lock(mutex_);
    queued_.push_back(job.get());
    outstanding_.push_back(std::move(job));
    // A busy worker takes the job when it is done with its own.
    wake = idleWorkers_ > 0;
  }
  if (wake) work_.notify_one();
}

size_t ZipExtractPool::Outstanding() const {
  std::lock_guard<PoolMutex> lock(mutex_);
  return outstanding_.size();
}

ZipStagedEntry ZipExtractPool::TakeNext() {
  std::unique_ptr<Job> job;
  {
    std::unique_lock<PoolMutex> lock(mutex_);
    if (!outstanding_.front()->Done) {
      ownerWaiting_ = true;
      done_.wait(lock, [this] { return OwnerMayGoOn(); });
      ownerWaiting_ = false;
    }
    job = std::move(outstanding_.front());
    outstanding_.pop_front();
  }
  return ZipStagedEntry(job->Index, std::move(job->Target), std::move(job->Result), std::move(job->Temporary));
}

bool ZipExtractPool::OwnerMayGoOn() const {
  constexpr size_t kFinishedAtOnce = 8;
  const size_t wanted = outstanding_.size() < kFinishedAtOnce ? outstanding_.size() : kFinishedAtOnce;
  for (size_t i = 0; i < wanted; ++i) {
    if (!outstanding_[i]->Done) return false;
  }
  return true;
}

namespace {

// An entry that a worker could not take on: the reason, in the form of a read
// failure of the archive.
ZipResult WorkerFailure(const Text& Message, int ZipError) {
  ZipResult result;
  result.Status = ZipStatus::ReadError;
  result.ZipError = ZipError;
  result.SystemError = zipplatform::SystemCodeFor(ZipStatus::ReadError, ZipError);
  result.Message = Message;
  return result;
}

}  // namespace

void ZipExtractPool::Work() {
  // Every worker reads the archive's one directory through a file handle of
  // its own. Nothing that goes wrong in here may leave the thread (that
  // would end the program): whatever is thrown fails the entry at hand, and
  // the worker goes on with the next one.
  std::unique_ptr<ZipEntryReader> reader;
  ZipResult opened;
  if (!directory_) {
    opened = WorkerFailure(u"Das Archiv ist nicht ge\u00F6ffnet.", ZIP_ER_INVAL);
  } else {
    try {
      reader = std::make_unique<ZipEntryReader>(directory_);
      opened = reader->Open();
    } catch (...) {
      opened = WorkerFailure(Fmt(u"Das Archiv \"%s\" kann nicht ge\u00F6ffnet werden: zu wenig Arbeitsspeicher.",
                                 directory_->Path()),
                             ZIP_ER_MEMORY);
    }
  }
  ZipStageHooks hooks;
  hooks.Abort = &stop_;
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock<PoolMutex> lock(mutex_);
      ++idleWorkers_;
      work_.wait(lock, [this] { return stop_ || !queued_.empty(); });
      --idleWorkers_;
      if (stop_) return;
      job = queued_.front();
      queued_.pop_front();
    }
    ZipResult result = opened;
    Text temporary;
    if (opened.Ok()) {
      const Text name = job->Index < entries_.size() ? entries_[job->Index].Name : u"Nr. " + UIntToText(job->Index);
      bool threw = true;
      try {
        const ZipEntry& entry = entries_.at(job->Index);
        hooks.TargetIsFree = job->TargetIsFree;
        result = reader->Stage(job->Index, entry, password_, job->Target, temporary, hooks);
        threw = false;
      } catch (const std::bad_alloc&) {
        result = WorkerFailure(Fmt(u"Fehler beim Entpacken von \"%s\": zu wenig Arbeitsspeicher.", name),
                               ZIP_ER_MEMORY);
      } catch (const std::exception& e) {
        result = WorkerFailure(Fmt(u"Fehler beim Entpacken von \"%s\": %s", name, TextFromUtf8(e.what())),
                               ZIP_ER_INTERNAL);
      } catch (...) {
        result = WorkerFailure(Fmt(u"Fehler beim Entpacken von \"%s\": ein unerwarteter Fehler.", name),
                               ZIP_ER_INTERNAL);
      }
      if (threw && !temporary.empty()) {
        DiscardStagedFile(temporary);
        temporary.clear();
      }
    }
    bool wake = false;
    {
      std::lock_guard<PoolMutex> lock(mutex_);
      job->Result = std::move(result);
      job->Temporary = std::move(temporary);
      job->Done = true;
      wake = ownerWaiting_ && OwnerMayGoOn();
    }
    if (wake) done_.notify_all();
  }
}
