// The lock and the condition variable of the extraction pool. On Windows
// they are the system's slim reader/writer lock and condition variable,
// which wait and wake inside the process; the C++ library of the MinGW
// build waits on a kernel object, a round trip through the system for every
// wait and every wake-up (through Wine's server, under Wine). Elsewhere they
// are the standard ones. Both work with std::lock_guard and
// std::unique_lock.
#pragma once

#include <mutex>

#ifdef _WIN32
#include <windows.h>

class PoolMutex {
 public:
  PoolMutex() = default;
  PoolMutex(const PoolMutex&) = delete;
  PoolMutex& operator=(const PoolMutex&) = delete;

  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }
  SRWLOCK* Native() { return &lock_; }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

class PoolCondition {
 public:
  PoolCondition() = default;
  PoolCondition(const PoolCondition&) = delete;
  PoolCondition& operator=(const PoolCondition&) = delete;

  template <class Ready>
  void wait(std::unique_lock<PoolMutex>& Lock, Ready IsReady) {
    while (!IsReady()) SleepConditionVariableSRW(&condition_, Lock.mutex()->Native(), INFINITE, 0);
  }
  void notify_one() { WakeConditionVariable(&condition_); }
  void notify_all() { WakeAllConditionVariable(&condition_); }

 private:
  CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

#else
#include <condition_variable>

using PoolMutex = std::mutex;
using PoolCondition = std::condition_variable;
#endif
