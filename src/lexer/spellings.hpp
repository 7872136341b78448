#pragma once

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
    if (2 * count_ >= slots_.size()) grow();
    const std::size_t hash = std::hash<std::string_view>()(spelling);
    for (std::size_t slot = hash;; ++slot) {
      Entry& entry = slots_[slot & (slots_.size() - 1)];
      if (entry.raw.is_none()) {
        ++count_;
        return entry = {.raw = Text(spelling), .hash = hash};
      }
      if (entry.hash == hash && entry.raw.view() == spelling) return entry;
    }
  }

 private:
  void grow() {
    std::vector<Entry> old(std::max<std::size_t>(1024, 2 * slots_.size()));
    old.swap(slots_);
    for (Entry& entry : old) {
      if (entry.raw.is_none()) continue;
      std::size_t slot = entry.hash;
      while (!slots_[slot & (slots_.size() - 1)].raw.is_none()) ++slot;
      slots_[slot & (slots_.size() - 1)] = std::move(entry);
    }
  }

  std::vector<Entry> slots_;
  std::size_t count_ = 0;
};

}  // namespace fernwick
