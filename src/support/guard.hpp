#pragma once

#include "support/limits.hpp"

namespace fernwick {

/// Whether the calling thread has room on its stack for another level of recursion.
bool stack_has_room();

/// One level of a recursive walk. Raises `RecursionError` where going deeper could overflow the stack.
class DepthGuard {
 public:
  DepthGuard();
  ~DepthGuard();
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

[[noreturn]] void throw_too_deep();

/// Keeps the garbage collector from searching, again and again, a large result that is still being built.
class CollectorPause {
 public:
  CollectorPause();
  ~CollectorPause();
  CollectorPause(const CollectorPause&) = delete;
  CollectorPause& operator=(const CollectorPause&) = delete;

 private:
  bool was_enabled_;
};

/// Runs pending signal handlers, so that Ctrl-C raises `KeyboardInterrupt`.
void run_signal_handlers();

/// For each round of a long loop. Python code may run inside it.
inline void check_interrupt() {
  static unsigned rounds = 0;
  if (++rounds % limits::interrupt_interval == 0) run_signal_handlers();
}

}  // namespace fernwick
