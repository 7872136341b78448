#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace fernwick {

/// A set whose members stand in one vector in the order they came, found through one array of places probed
/// in order, each with the member's number and part of its hash. Unlike a set of allocated entries, a walk or
/// a chart over a long program then misses the caches once or twice a lookup, not at every link. `Hash` may
/// take other types than `Key`, as `std::hash<std::string_view>` does for a `std::string` and a view of one.
template <class Key, class Hash = std::hash<Key>>
class ProbedSet {
 public:
  /// Whether `key` was not a member before; it is one now.
  template <class Given>
  bool insert(Given&& key) {
    if ((keys_.size() + 1) * 2 > places_.size()) grow();
    const std::size_t hash = Hash{}(key);
    Place& place = places_[place_of(key, hash)];
    if (place.number) return false;
    keys_.emplace_back(std::forward<Given>(key));
    place = {static_cast<std::uint32_t>(keys_.size()), static_cast<std::uint32_t>(hash)};
    return true;
  }

  template <class Given>
  bool contains(const Given& key) const {
    return !keys_.empty() && places_[place_of(key, Hash{}(key))].number;
  }

  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }

 private:
  struct Place {
    std::uint32_t number = 0;  ///< The member's place in `keys_`, plus one; 0 where the place is free.
    std::uint32_t hash = 0;
  };

  /// The place of `key`, or the free place where it would go.
  template <class Given>
  std::size_t place_of(const Given& key, std::size_t hash) const {
    // The multiplication spreads a hash that is an address, whose low bits are all alike, over the places.
    for (std::size_t at = (static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >> shift_;;
         at = (at + 1) & (places_.size() - 1)) {
      const Place& place = places_[at];
      if (!place.number) return at;
      if (place.hash == static_cast<std::uint32_t>(hash) && keys_[place.number - 1] == key) return at;
    }
  }

  void grow() {
    places_.assign(places_.empty() ? 16 : places_.size() * 2, Place{});
    shift_ = 64;
    for (std::size_t size = places_.size(); size > 1; size /= 2) --shift_;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      const std::size_t hash = Hash{}(keys_[i]);
      places_[place_of(keys_[i], hash)] = {static_cast<std::uint32_t>(i + 1),
                                           static_cast<std::uint32_t>(hash)};
    }
  }

  std::vector<Key> keys_;
  std::vector<Place> places_;
  int shift_ = 64;  ///< 64 less the bits of a place.
};

}  // namespace fernwick
