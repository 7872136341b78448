#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fernwick {

/// A set of addresses in one array, probed in order: no allocation for each member, unlike a set of nodes,
/// which a walk over a large tree pays for at every step.
class PointerSet {
 public:
  /// Whether `pointer` was not a member before; it is one now. Null is never a member.
  bool insert(const void* pointer) {
    if (!pointer) return false;
    if ((count_ + 1) * 2 > slots_.size()) grow();
    for (std::size_t at = place(pointer);; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at] == pointer) return false;
      if (!slots_[at]) {
        slots_[at] = pointer;
        ++count_;
        return true;
      }
    }
  }

  bool contains(const void* pointer) const {
    if (!pointer || slots_.empty()) return false;
    for (std::size_t at = place(pointer);; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at] == pointer) return true;
      if (!slots_[at]) return false;
    }
  }

  std::size_t size() const { return count_; }

 private:
  std::size_t place(const void* pointer) const {
    // Objects lie at least 16 bytes apart; the multiplication spreads the bits that differ.
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer) >> 4);
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  void grow() {
    std::vector<const void*> old(slots_.empty() ? 64 : slots_.size() * 2, nullptr);
    old.swap(slots_);
    shift_ = 64;
    for (std::size_t size = slots_.size(); size > 1; size /= 2) --shift_;
    count_ = 0;
    for (const void* pointer : old) {
      if (pointer) insert(pointer);
    }
  }

  std::vector<const void*> slots_;
  std::size_t count_ = 0;
  int shift_ = 64;  ///< 64 less the bits of a place.
};

}  // namespace fernwick
