/*
 * Counts how often a guard's action runs when its scope ends normally, by an early return, by an
 * exception or after Release. The counter is shared by all blocks of the first test, so each
 * expected value builds on the one before.
 */
#include "text/ScopeGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(ScopeGuard, RunsOnceOnEveryWayOutUnlessReleased) {
  int runs = 0;
  {
    // The guard needs a name: an unnamed temporary would be destroyed, and run its action, at the
    // end of this statement.
    const auto guard = OnScopeExit([&runs] { ++runs; });
    EXPECT_EQ(runs, 0);  // not before the end
  }
  EXPECT_EQ(runs, 1);

  auto leaveEarly = [&runs](bool early) {
    const auto guard = OnScopeExit([&runs] { ++runs; });
    if (early) return 1;
    return 2;
  };
  leaveEarly(true);
  leaveEarly(false);
  // One run from the first block plus one for each of the two calls.
  EXPECT_EQ(runs, 3);

  EXPECT_THROW(
      {
        const auto guard = OnScopeExit([&runs] { ++runs; });
        throw std::runtime_error("passes through");
      },
      std::runtime_error);
  EXPECT_EQ(runs, 4);

  {
    auto guard = OnScopeExit([&runs] { ++runs; });
    guard.Release();
  }
  EXPECT_EQ(runs, 4);
}

// The flag guards of both programs: set, and cleared however the run ends.
TEST(ScopeGuard, ClearsARunningFlagWhenAnErrorPasses) {
  bool running = false;
  auto run = [&running] {
    running = true;
    // Stack unwinding destroys this guard before EXPECT_THROW sees the error, so the flag is
    // already false when it is checked.
    const auto clear = OnScopeExit([&running] { running = false; });
    EXPECT_TRUE(running);
    throw std::runtime_error("Fehler im Lauf");
  };
  EXPECT_THROW(run(), std::runtime_error);
  EXPECT_FALSE(running);
}

}  // namespace
