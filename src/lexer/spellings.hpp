#pragma once

#include <array>
#include <cstring>

#include "lexer/token.hpp"

namespace fernwick {

/// Keeps one `str`, and one look-up of its word, for each distinct spelling in a text.
class Spellings {
 public:
  struct Entry {
    Text raw;
    Text value;  ///< None until the first token of this spelling has been made.
    std::size_t hash = 0;
    Word word = Word::None;
    TokenType type = TokenType::Identifier;
  };

  /// Valid until the next call.
  Entry& operator[](std::string_view spelling) {
    // A symbol of one character, most often a period, by the character alone.
    std::uint32_t* single =
        spelling.size() == 1 ? &singles_[static_cast<unsigned char>(spelling[0])] : nullptr;
    if (single && *single) return entries_[*single - 1];
    Entry& entry = look_up(spelling);
    if (single) *single = static_cast<std::uint32_t>(&entry - entries_.data() + 1);
    return entry;
  }

 private:
  Entry& look_up(std::string_view spelling) {
    if (2 * entries_.size() >= slots_.size()) grow();
    const std::size_t hash = hash_of(spelling);
    for (std::size_t slot = hash;; ++slot) {
      std::uint32_t& place = slots_[slot & (slots_.size() - 1)];
      if (place == 0) {
        place = static_cast<std::uint32_t>(entries_.size() + 1);
        return entries_.emplace_back(Entry{.raw = Text(spelling), .hash = hash});
      }
      Entry& entry = entries_[place - 1];
      if (entry.hash == hash && entry.raw.view() == spelling) return entry;
    }
  }

  // Eight bytes at a time, each step mixed. A spelling is short, and its last bytes are put together one by
  // one: a copy of a few bytes into a word that is read at once would stall.
  static std::size_t hash_of(std::string_view spelling) {
    constexpr std::uint64_t mix = 0xff51afd7ed558ccd;
    const auto step = [](std::uint64_t hash, std::uint64_t chunk) {
      hash = (hash ^ chunk) * mix;
      return hash ^ (hash >> 33);
    };
    std::uint64_t hash = spelling.size();
    std::size_t at = 0;
    for (; at + 8 <= spelling.size(); at += 8) {
      std::uint64_t chunk = 0;
      std::memcpy(&chunk, spelling.data() + at, 8);
      hash = step(hash, chunk);
    }
    if (at < spelling.size()) {
      std::uint64_t chunk = 0;
      for (; at < spelling.size(); ++at) chunk = chunk << 8 | static_cast<unsigned char>(spelling[at]);
      hash = step(hash, chunk);
    }
    return step(hash, 0);
  }

  void grow() {
    slots_.assign(std::max<std::size_t>(1024, 2 * slots_.size()), 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      std::size_t slot = entries_[i].hash;
      while (slots_[slot & (slots_.size() - 1)] != 0) ++slot;
      slots_[slot & (slots_.size() - 1)] = static_cast<std::uint32_t>(i + 1);
    }
  }

  // The entries in the order they came, and a table of where each stands, from 1: looking up touches the
  // small table, and only the entry that may match.
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;
  std::array<std::uint32_t, 256> singles_{};  ///< Where the spelling of each one character stands, from 1.
};

}  // namespace fernwick
