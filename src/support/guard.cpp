/*
 * Limits recursion by a count of levels and by the stack left, both kept per thread, and holds the
 * collector pause and signal check that long work uses.
 */
#include "support/guard.hpp"

#include <pthread.h>

#include <cstdint>

#include "support/python.hpp"

namespace fernwick {
namespace {

thread_local int depth = 0;
thread_local std::uintptr_t lowest_safe_address = 0;

std::uintptr_t find_lowest_safe_address() {
  void* bottom = nullptr;
  std::size_t size = 0;
#if defined(__APPLE__)
  size = pthread_get_stacksize_np(pthread_self());
  bottom = static_cast<char*>(pthread_get_stackaddr_np(pthread_self())) - size;
#else
  pthread_attr_t attributes;
  // 1 is not 0, so the result is kept and not looked up again.
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 1;  // Only the depth count is left.
  pthread_attr_getstack(&attributes, &bottom, &size);
  pthread_attr_destroy(&attributes);
#endif
  // The stack grows down towards `bottom`. A 128 KiB stack reserves 64 KiB, not 96, so half stays
  // usable.
  return reinterpret_cast<std::uintptr_t>(bottom) + std::min(limits::stack_reserve, size / 2);
}

}  // namespace

bool stack_has_room() {
  if (lowest_safe_address == 0) lowest_safe_address = find_lowest_safe_address();
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) > lowest_safe_address;
}

DepthGuard::DepthGuard() {
  if (depth >= limits::recursion || !stack_has_room()) throw_too_deep();
  check_interrupt();
  // Counted last: if a line above throws, no destructor runs to take the level back.
  ++depth;
}

DepthGuard::~DepthGuard() { --depth; }

CollectorPause::CollectorPause() : was_enabled_(PyGC_Disable()) {}

CollectorPause::~CollectorPause() {
  // An inner pause finds the collector already off and leaves it so for the outer one.
  if (was_enabled_) PyGC_Enable();
}

void throw_too_deep() {
  throw_error(PyExc_RecursionError, "the tree is nested too deeply for this operation");
}

void run_signal_handlers() {
  if (PyErr_CheckSignals() != 0) throw nb::python_error();
}

}  // namespace fernwick
