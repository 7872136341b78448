#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "analysis/file_order/pool.hpp"
#include "support/limits.hpp"

// What one path of the file-order walk is: a state for each file, and a few facts about the data.
//
// A path knows a few facts: that an item holds one of some values, or none of them; that a condition
// holds, or fails; and, for a FILE STATUS field, which OPEN set it last. An item that nothing has written
// yet holds its VALUE. A path knows a bounded number of facts, and forgets its oldest first.
namespace fernwick {

/// Each file's states on a path, by file id, as bits: never opened, open, closed, or not open because a test
/// of its status said that its OPEN failed. On a single path a file is in one of them; where paths had to
/// be merged past the bound, in any of several. A program's first files are kept in place, so that copying
/// a path allocates nothing for them.
class Masks {
 public:
  Masks() = default;
  Masks(const Masks& other) { *this = other; }
  Masks& operator=(const Masks& other) {
    size_ = other.size_;
    if (size_ > places) {
      heap_ = other.heap_;
    } else {
      std::copy_n(other.data(), size_, places_.data());
    }
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t* data() { return size_ > places ? heap_.data() : places_.data(); }
  const std::uint8_t* data() const { return size_ > places ? heap_.data() : places_.data(); }
  std::uint8_t& operator[](std::size_t i) { return data()[i]; }
  std::uint8_t operator[](std::size_t i) const { return data()[i]; }
  std::uint8_t back() const { return data()[size_ - 1]; }
  const std::uint8_t* begin() const { return data(); }
  const std::uint8_t* end() const { return data() + size_; }

  void resize(std::size_t size, std::uint8_t value) {
    if (size > places) {
      if (size_ <= places) heap_.assign(places_.data(), places_.data() + size_);
      heap_.resize(size, value);
    } else {
      if (size_ > places) std::copy_n(heap_.data(), size, places_.data());
      for (std::size_t i = size_; i < size; ++i) places_[i] = value;
    }
    size_ = size;
  }
  void pop_back() { resize(size_ - 1, 0); }

  bool operator==(const Masks& other) const { return std::equal(begin(), end(), other.begin(), other.end()); }
  auto operator<=>(const Masks& other) const {
    return std::lexicographical_compare_three_way(begin(), end(), other.begin(), other.end());
  }

 private:
  static constexpr std::size_t places = 24;
  std::array<std::uint8_t, places> places_;
  PoolVector<std::uint8_t> heap_;
  std::size_t size_ = 0;
};
inline constexpr std::uint8_t never = 1, opened = 2, closed = 4, failed = 8;

/// A missing entry is `never`.
inline std::uint8_t mask_of(const Masks& masks, int file) {
  return file >= 0 && static_cast<std::size_t>(file) < masks.size() ? masks[file] : never;
}

enum class Truth : std::uint8_t { False, True, Unknown };

constexpr Truth truth_of(bool holds) { return holds ? Truth::True : Truth::False; }
constexpr Truth negation(Truth truth) {
  return truth == Truth::Unknown ? truth : truth_of(truth == Truth::False);
}

struct Fact {
  enum class Kind : std::uint8_t {
    In,      ///< The item holds one of `values`.
    NotIn,   ///< It holds none of them.
    Holds,   ///< The condition holds.
    Fails,   ///< It fails.
    Opened,  ///< The status field holds the outcome of the OPEN of `values`, the files it named.
  };
  Kind kind;
  int subject;            ///< An item, or the condition of `Holds` and `Fails`.
  int values = 0;         ///< A list of the model's, sorted: value ids, or the file ids of `Opened`.
  int priors = 0;         ///< Of `Opened`, a list of the model's: what each of its files was before.
  std::uint32_t age = 0;  ///< When it was learnt; it takes no part in comparisons.

  bool operator==(const Fact& other) const {
    return kind == other.kind && subject == other.subject && values == other.values && priors == other.priors;
  }
};

/// Value facts, condition facts and OPEN outcomes each have subjects of their own.
constexpr int group_of(Fact::Kind kind) {
  using enum Fact::Kind;
  return kind == In || kind == NotIn ? 0 : kind == Opened ? 2 : 1;
}

/// Where a path keeps a fact: one of each for each subject of its group.
constexpr std::pair<int, int> place_of(const Fact& fact) { return {group_of(fact.kind), fact.subject}; }

/// Up to N values: the first K in place, so that copying a path that knows little allocates nothing, and
/// the rest in the pool of the walk. For values that are copied as bytes.
template <class T, std::size_t N, std::size_t K = 3>
class Inline {
  static_assert(std::is_trivially_copyable_v<T> && K < N);

 public:
  Inline() = default;
  Inline(const Inline& other) { copy(other); }
  Inline& operator=(const Inline& other) {
    if (this != &other) copy(other);
    return *this;
  }
  Inline(Inline&& other) noexcept { take(other); }
  Inline& operator=(Inline&& other) noexcept {
    if (this != &other) {
      release();
      take(other);
    }
    return *this;
  }
  ~Inline() { release(); }

  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

  void clear() { size_ = 0; }
  /// Where there is room, up to N.
  T* insert(T* at, const T& value) {
    if (size_ == K && data_ == places_) {
      const std::size_t index = at - data_;
      spill();
      at = data_ + index;
    }
    std::move_backward(at, end(), end() + 1);
    *at = value;
    ++size_;
    return at;
  }
  T* erase(T* at) {
    std::move(at + 1, end(), at);
    --size_;
    return at;
  }
  void remove_if(auto&& predicate) { size_ = std::remove_if(begin(), end(), predicate) - begin(); }
  template <class Range>
  void assign(const Range& values) {
    size_ = 0;
    for (const T& value : values) insert(end(), value);
  }
  bool operator==(const Inline& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
  }

 private:
  void spill() {
    pool_ = Pool::current();
    T* heap = static_cast<T*>(pool_ ? pool_->take(N * sizeof(T)) : ::operator new(N * sizeof(T)));
    std::copy(data_, data_ + size_, heap);
    data_ = heap;
  }
  void release() {
    if (data_ == places_) return;
    pool_ ? pool_->give(data_, N * sizeof(T)) : ::operator delete(data_);
    data_ = places_;
  }
  void copy(const Inline& other) {
    if (other.size_ > K && data_ == places_) {
      size_ = 0;
      spill();
    }
    size_ = other.size_;
    std::copy(other.begin(), other.end(), data_);
  }
  void take(Inline& other) {
    size_ = other.size_;
    if (other.data_ == other.places_) {
      std::copy(other.begin(), other.end(), places_);
    } else {
      data_ = std::exchange(other.data_, other.places_);
      pool_ = other.pool_;
    }
    other.size_ = 0;
  }

  T* data_ = places_;
  std::uint32_t size_ = 0;
  Pool* pool_ = nullptr;
  T places_[K];
};

/// A bit for each item whose VALUE the walk follows.
using ValueBits = std::array<std::uint64_t, (limits::file_order_initial_values + 63) / 64>;

struct Facts {
  /// One for each subject, by `Fact::Kind` group and subject; one more while a new one pushes out the oldest.
  Inline<Fact, limits::file_order_facts + 1> known;
  /// Bits of the items that still hold their VALUE.
  ValueBits initial{};

  bool operator==(const Facts&) const = default;
};

/// One way through the program: what each file is, and what is known of the data.
struct Path {
  Masks files;
  Facts facts;
};

}  // namespace fernwick
