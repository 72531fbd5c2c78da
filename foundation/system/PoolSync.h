// The lock and the condition variable of the extraction pool. On Windows
// they are the system's slim reader/writer lock and condition variable,
// which wait and wake inside the process; the C++ library of the MinGW
// build waits on a kernel object, a round trip through the system for every
// wait and every wake-up (through Wine's server, under Wine). Elsewhere they
// are the standard ones (PoolSync.win.cpp, PoolSync.native.cpp). Both work
// with std::lock_guard and std::unique_lock.
#pragma once

#include <memory>
#include <mutex>

class PoolMutex {
 public:
  PoolMutex();
  ~PoolMutex();
  PoolMutex(const PoolMutex&) = delete;
  PoolMutex& operator=(const PoolMutex&) = delete;

  void lock();
  void unlock();

 private:
  friend class PoolCondition;
  struct State;
  std::unique_ptr<State> state_;
};

class PoolCondition {
 public:
  PoolCondition();
  ~PoolCondition();
  PoolCondition(const PoolCondition&) = delete;
  PoolCondition& operator=(const PoolCondition&) = delete;

  // Waits, with Lock held, until IsReady says so (asked with the lock held).
  template <class Ready>
  void wait(std::unique_lock<PoolMutex>& Lock, Ready IsReady) {
    while (!IsReady()) WaitOnce(*Lock.mutex());
  }
  void notify_one();
  void notify_all();

 private:
  // Gives up Held until woken (or woken spuriously) and takes it again.
  void WaitOnce(PoolMutex& Held);
  struct State;
  std::unique_ptr<State> state_;
};
