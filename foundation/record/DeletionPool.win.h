// The deletions of a replay on a few threads. Under Wine (and on a network
// drive) a file's open, read and deletion mostly wait: for the Wine server,
// for the file system. Several under way at once keep the cores busy that a
// single loop leaves waiting; the results still come back one by one in the
// order the records were given, so that the replay notes them, asks about
// them and dies at them (a kill switch) as it would without the pool.
//
// Only deletions go here (DeleteHeldIfUnchanged): each can be carried out
// twice, and one that the replay has not yet taken up by Next when it dies
// is what a killed run leaves anyway (a file deleted whose record is still to
// do: the next run finds it gone).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "record/Ownership.h"
#include "record/ReplayRoots.win.h"

// The number of threads for the deletions of a replay: the number in the
// environment variable ADDON_REPLAY_WORKERS (0: each is carried out on the
// replay's own thread when it is added, in the order of the records as
// before), otherwise kReplayWorkers.
inline constexpr unsigned kReplayWorkers = 4;
unsigned ReplayWorkerCount();

class DeletionPool {
 public:
  // Workers threads; none: every deletion is carried out by Add.
  explicit DeletionPool(unsigned Workers);
  // Deletions not begun are dropped, those under way end first.
  ~DeletionPool();
  DeletionPool(const DeletionPool&) = delete;
  DeletionPool& operator=(const DeletionPool&) = delete;

  // Queues the deletion of Target, checked against Recorded when given;
  // Tag comes back with its result.
  void Add(size_t Tag, HeldName Target, std::optional<Fingerprint> Recorded);
  // Whether the deletions run on threads of their own.
  bool Threaded() const { return !threads_.empty(); }
  // How many results are still to take.
  size_t Waiting() const { return order_.size(); }
  // Waits for the oldest deletion queued and gives its tag and result.
  struct Result {
    size_t Tag = 0;
    HeldDeletion Outcome = HeldDeletion::NotDeleted;
  };
  Result Next();

 private:
  struct Job {
    size_t Tag = 0;
    HeldName Target;
    std::optional<Fingerprint> Recorded;
    HeldDeletion Outcome = HeldDeletion::NotDeleted;
    bool Done = false;
  };
  void Work();
  static void Carry(Job& Item);

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<std::shared_ptr<Job>> toStart_;
  std::deque<std::shared_ptr<Job>> order_;  // touched by the replay's thread only
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
