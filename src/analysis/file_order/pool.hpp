#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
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

  /// A block that is never given back: it goes with the pool.
  void* hold(std::size_t bytes) {
    if ((bytes + grain - 1) / grain < sizes) return take(bytes);
    chunks_.push_back(::operator new(bytes));
    return chunks_.back();
  }
  /// A copy of `values` that lives as long as the pool; it needs no destroying.
  template <class T>
  auto keep(std::span<const T> values);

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
using PoolString = std::basic_string<char, std::char_traits<char>, Pooled<char>>;

/// A value made in the current pool, which goes with the pool without being destroyed: for what holds
/// nothing but memory of that pool, and would only take time to take apart.
template <class T>
class Kept {
 public:
  Kept() : value_(new(Pool::current()->hold(sizeof(T))) T()) {}
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;

  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }

 private:
  T* value_;
};

/// Values in a row, kept in a pool.
template <class T>
struct Row {
  T* data = nullptr;
  std::uint32_t count = 0;

  T* begin() const { return data; }
  T* end() const { return data + count; }
  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  T& front() const { return *data; }
  T& operator[](std::size_t i) const { return data[i]; }
};

template <class T>
auto Pool::keep(std::span<const T> values) {
  static_assert(std::is_trivially_destructible_v<T> && alignof(T) <= grain);
  Row<T> row;
  if (values.empty()) return row;
  row.data = static_cast<T*>(hold(values.size() * sizeof(T)));
  std::uninitialized_copy(values.begin(), values.end(), row.data);
  row.count = static_cast<std::uint32_t>(values.size());
  return row;
}

}  // namespace fernwick
