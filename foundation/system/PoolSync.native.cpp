/*
 * Backs the pool's lock and condition variable with std::mutex and std::condition_variable, kept
 * in State structs that only this translation unit knows. Waiting reaches into the mutex's state,
 * which is why the condition is its friend.
 */
#include "system/PoolSync.h"

#include <condition_variable>

struct PoolMutex::State {
  std::mutex Mutex;
};

PoolMutex::PoolMutex() : state_(std::make_unique<State>()) {}
PoolMutex::~PoolMutex() = default;
void PoolMutex::lock() { state_->Mutex.lock(); }
void PoolMutex::unlock() { state_->Mutex.unlock(); }

struct PoolCondition::State {
  std::condition_variable Condition;
};

PoolCondition::PoolCondition() : state_(std::make_unique<State>()) {}
PoolCondition::~PoolCondition() = default;

void PoolCondition::WaitOnce(PoolMutex& Held) {
  // The caller holds the mutex: the wait borrows it and gives it back held.
  std::unique_lock<std::mutex> inner(Held.state_->Mutex, std::adopt_lock);
  // May return without a notification; the loop in PoolCondition::wait asks its predicate again.
  state_->Condition.wait(inner);
  // Without release, inner's destructor would unlock a mutex that the caller still counts as held.
  inner.release();
}

void PoolCondition::notify_one() { state_->Condition.notify_one(); }
void PoolCondition::notify_all() { state_->Condition.notify_all(); }
