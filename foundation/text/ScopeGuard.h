// Runs a piece of work when the enclosing scope ends, on every way out:
// normal end, early return, and an error passing through. Release() before
// the end cancels it.
//
//   g_Running = true;
//   const auto clear = OnScopeExit([] { g_Running = false; });
#pragma once

#include <type_traits>
#include <utility>

template <class Work>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(Work work) noexcept(std::is_nothrow_move_constructible_v<Work>) : work_(std::move(work)) {}
  ~ScopeExit() {
    if (armed_) work_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

  // The work will not run.
  void Release() noexcept { armed_ = false; }

 private:
  Work work_;
  bool armed_ = true;
};

template <class Work>
[[nodiscard]] ScopeExit<std::decay_t<Work>> OnScopeExit(Work&& work) {
  return ScopeExit<std::decay_t<Work>>(std::forward<Work>(work));
}
