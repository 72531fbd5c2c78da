/*
 * Backs the pool's lock and condition variable with an SRWLOCK and a CONDITION_VARIABLE, each set
 * up by its static initializer and needing no call to destroy it. The lock is only taken in
 * exclusive mode and is not recursive: a thread that locks it twice blocks itself.
 */
#include "system/PoolSync.h"

#include <windows.h>

struct PoolMutex::State {
  SRWLOCK Lock = SRWLOCK_INIT;
};

PoolMutex::PoolMutex() : state_(std::make_unique<State>()) {}
PoolMutex::~PoolMutex() = default;
void PoolMutex::lock() { AcquireSRWLockExclusive(&state_->Lock); }
void PoolMutex::unlock() { ReleaseSRWLockExclusive(&state_->Lock); }

struct PoolCondition::State {
  CONDITION_VARIABLE Condition = CONDITION_VARIABLE_INIT;
};

PoolCondition::PoolCondition() : state_(std::make_unique<State>()) {}
PoolCondition::~PoolCondition() = default;

void PoolCondition::WaitOnce(PoolMutex& Held) {
  // The last argument 0 says that the lock is held exclusively, matching lock().
  SleepConditionVariableSRW(&state_->Condition, &Held.state_->Lock, INFINITE, 0);
}

void PoolCondition::notify_one() { WakeConditionVariable(&state_->Condition); }
void PoolCondition::notify_all() { WakeAllConditionVariable(&state_->Condition); }
