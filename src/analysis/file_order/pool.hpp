#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

// Memory for the many small blocks that one walk of file order makes and drops: a block given back is
// handed out again for the next of its size, and all of it goes with the pool.
namespace fernwick {

class Pool {
 public:
  /// Containers made while it lives take their memory from it, unless told otherwise.
  Pool() : outer_(std::exchange(current_, this)) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  ~Pool() {
    current_ = outer_;
    for (void* chunk : chunks_) ::operator delete(chunk);
  }

  static Pool* current() { return current_; }

  void* take(std::size_t bytes) {
    const std::size_t size = (bytes + grain - 1) / grain;
    if (size >= sizes) return ::operator new(bytes);
    if (void* block = free_[size]) {
      free_[size] = *static_cast<void**>(block);
      return block;
    }
    const std::size_t rounded = size * grain;
    if (static_cast<std::size_t>(limit_ - next_) < rounded) {
      chunks_.push_back(::operator new(chunk));
      next_ = static_cast<char*>(chunks_.back());
      limit_ = next_ + chunk;
    }
    return std::exchange(next_, next_ + rounded);
  }

  void give(void* block, std::size_t bytes) {
    const std::size_t size = (bytes + grain - 1) / grain;
    if (size >= sizes) return ::operator delete(block);
    *static_cast<void**>(block) = free_[size];
    free_[size] = block;
  }

 private:
  static constexpr std::size_t grain = 16, sizes = 256, chunk = 1 << 16;
  static inline thread_local Pool* current_ = nullptr;

  Pool* outer_;
  std::array<void*, sizes> free_{};
  std::vector<void*> chunks_;
  char *next_ = nullptr, *limit_ = nullptr;
};

/// An allocator on the pool that was current when it was made, or on the heap without one.
template <class T>
struct Pooled {
  using value_type = T;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  Pool* pool = Pool::current();

  Pooled() = default;
  template <class U>
  Pooled(const Pooled<U>& other) : pool(other.pool) {}

  T* allocate(std::size_t n) {
    return static_cast<T*>(pool ? pool->take(n * sizeof(T)) : ::operator new(n * sizeof(T)));
  }
  void deallocate(T* block, std::size_t n) {
    pool ? pool->give(block, n * sizeof(T)) : ::operator delete(block);
  }
  template <class U>
  bool operator==(const Pooled<U>& other) const {
    return pool == other.pool;
  }
};

template <class T>
using PoolVector = std::vector<T, Pooled<T>>;

}  // namespace fernwick
