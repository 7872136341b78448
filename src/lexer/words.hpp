#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace fernwick {

/// A word or symbol of the grammar. Parsers compare these, never texts, so a literal is never mistaken for
/// one.
enum class Word : std::uint16_t {
  None,
#define WORD(role, name, text) name,
#include "lexer/words.def"
#undef WORD
};

enum class Role : std::uint8_t { None, Symbol, Verb, SoftVerb, Terminator, Figurative, Keyword, Contextual };

struct WordInfo {
  std::string_view text;
  Role role;
};

inline constexpr WordInfo word_table[] = {
    {"", Role::None},
#define WORD(role, name, text) {text, Role::role},
#include "lexer/words.def"
#undef WORD
};

constexpr std::string_view text_of(Word word) { return word_table[static_cast<std::size_t>(word)].text; }
constexpr Role role_of(Word word) { return word_table[static_cast<std::size_t>(word)].role; }
constexpr bool is_verb(Word word) { return role_of(word) == Role::Verb || role_of(word) == Role::SoftVerb; }

/// The terminator that ends a verb's explicit scope, END-IF for IF. `Word::None` for a verb without one and
/// for any other word.
Word terminator_of(Word word);

/// In any letter case. `Word::None` for a text that the grammar does not know.
Word find_word(std::string_view text);

std::vector<std::string_view> words_with(std::initializer_list<Role> roles);
/// Every word that can never be a name of the programmer's, in upper case.
std::vector<std::string_view> reserved_words();

}  // namespace fernwick
