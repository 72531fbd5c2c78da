/*
 * Runs deletions on worker threads and returns their results in the order they were added. Add
 * puts one shared job into both order_ and toStart_; Work takes it from toStart_ under mutex_, and
 * Next waits for the front of order_. With no threads, Add finishes the job itself.
 */
#include "record/DeletionPool.win.h"

#include <cstdlib>
#include <utility>

unsigned ReplayWorkerCount() {
  if (const char* text = std::getenv("ADDON_REPLAY_WORKERS")) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // "8" gives 8 and "0" gives no threads; "", "8x" and "65" fall through to the default.
    if (end != text && *end == '\0' && value <= 64) return static_cast<unsigned>(value);
  }
  return kReplayWorkers;
}

DeletionPool::DeletionPool(unsigned Workers) {
  for (unsigned i = 0; i < Workers; ++i) threads_.emplace_back([this] { Work(); });
}

DeletionPool::~DeletionPool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    toStart_.clear();
  }
  // The lock must be released before the joins: workers need it to see stopping_ and to mark their
  // last job Done.
  queued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void DeletionPool::Carry(Job& Item) {
  Item.Outcome = DeleteHeldIfUnchanged(Item.Target, Item.Recorded ? &*Item.Recorded : nullptr);
  // The folder may be closed as soon as its last deletion is done.
  Item.Target.Folder.reset();
}

void DeletionPool::Add(size_t Tag, HeldName Target, std::optional<Fingerprint> Recorded) {
  auto job = std::make_shared<Job>();
  job->Tag = Tag;
  job->Target = std::move(Target);
  job->Recorded = Recorded;
  order_.push_back(job);
  if (threads_.empty()) {
    // Without threads the deletion is carried out here and now, as the
    // replay carried out every record before there was a pool.
    Carry(*job);
    job->Done = true;
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    toStart_.push_back(std::move(job));
  }
  queued_.notify_one();
}

DeletionPool::Result DeletionPool::Next() {
  std::shared_ptr<Job> job = std::move(order_.front());
  order_.pop_front();
  if (!threads_.empty()) {
    std::unique_lock<std::mutex> lock(mutex_);
    // If the second job finishes first, this wakes, finds the oldest still not Done and waits on.
    finished_.wait(lock, [&] { return job->Done; });
  }
  // Read without the lock: the worker wrote Outcome before it set Done under mutex_.
  return Result{job->Tag, job->Outcome};
}

void DeletionPool::Work() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [&] { return stopping_ || !toStart_.empty(); });
      if (stopping_) return;
      job = std::move(toStart_.front());
      toStart_.pop_front();
    }
    Carry(*job);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      job->Done = true;
    }
    finished_.notify_all();
  }
}
