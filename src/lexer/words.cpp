/*
 * Derives two lookup tables from `word_table` at compile time: a hash table from text to `Word`,
 * which `find_word` probes, and an array from verb to terminator, which `terminator_of` indexes.
 * The functions that return lists filter `word_table` at run time instead. A word's enum value is
 * also its index in `word_table`, and index 0, `Word::None`, doubles as the mark of an empty slot,
 * so the loops that fill the tables start at 1.
 */
#include "lexer/words.hpp"

#include <array>
#include <iterator>

#include "support/strings.hpp"

namespace fernwick {
namespace {

// Reserved by IBM, but the grammar can tell them from names by their place, or has no use for them. They
// read as names, which is what the special registers among them are.
// clang-format off
constexpr std::string_view other_reserved_words[] = {
    "ALPHABET", "APPLY", "BASIS", "BEGINNING", "BOTTOM", "CBL", "CD", "CF", "CH", "CLASS", "CLASS-ID",
    "CLOCK-UNITS", "COBOL", "CODE", "COLUMN", "COM-REG", "CONTROL", "CONTROLS", "CURRENCY", "DATE", "DAY",
    "DAY-OF-WEEK", "DE", "DEBUG-CONTENTS", "DEBUG-ITEM", "DEBUG-LINE", "DEBUG-NAME", "DEBUG-SUB-1",
    "DEBUG-SUB-2", "DEBUG-SUB-3", "DEFAULT", "DESTINATION", "DETAIL", "EGI", "EMI", "ENDING", "ESI", "EVERY",
    "FACTORY", "FINAL", "FOOTING", "FORMAT", "GROUP", "HEADING", "ID", "INDICATE", "INHERITS", "INSERT",
    "JNIENVPTR", "JSON-CODE", "JSON-STATUS", "LAST", "LIMIT", "LIMITS", "LINAGE-COUNTER", "LINE-COUNTER",
    "MEMORY", "MESSAGE", "METHOD", "METHOD-ID", "MODULES", "MORE-LABELS", "MULTIPLE", "NATIVE", "NUMBER",
    "OBJECT", "OVERRIDE", "PAGE-COUNTER", "PASSWORD", "PF", "PH", "PLUS", "POSITION", "PRINTING",
    "PROCESSING", "QUEUE", "RD", "RECURSIVE", "REFERENCES", "RELOAD", "RERUN", "RETURN-CODE", "RF", "RH",
    "SAME", "SEGMENT", "SEGMENT-LIMIT", "SELF", "SHIFT-IN", "SHIFT-OUT", "SKIP1", "SKIP2", "SKIP3",
    "SORT-CONTROL", "SORT-CORE-SIZE", "SORT-FILE-SIZE", "SORT-MERGE", "SORT-MESSAGE", "SORT-MODE-SIZE",
    "SORT-RETURN", "SOURCE", "SQL", "SQLIMS", "STANDARD-1", "STANDARD-2", "SUB-QUEUE-1", "SUB-QUEUE-2",
    "SUB-QUEUE-3", "SUM", "SUPER", "SYMBOLIC", "TABLE", "TALLY", "TAPE", "TERMINAL", "TEXT", "TIME", "TITLE",
    "TOP", "TRACE", "TYPE", "VOLATILE", "WHEN-COMPILED", "WORDS", "WRITE-ONLY", "XML-CODE", "XML-EVENT",
    "XML-INFORMATION", "XML-NAMESPACE", "XML-NAMESPACE-PREFIX", "XML-NNAMESPACE", "XML-NNAMESPACE-PREFIX",
    "XML-NTEXT", "XML-SCHEMA", "XML-TEXT"};
// clang-format on

constexpr std::size_t longest_word = 20;
// Must stay above the number of grammar words: an empty slot is what ends a search for an unknown
// text.
constexpr std::size_t table_size = 2048;

// Letters count in upper case, so "if" and "IF" start at the same slot: 73 * 31 + 70 = 2333, and
// 2333 % 2048 = 285.
constexpr std::size_t slot_of(std::string_view text) {
  std::size_t hash = 0;
  for (const char c : text) hash = hash * 31 + static_cast<unsigned char>(to_upper(c));
  return hash % table_size;
}

constexpr auto table = [] {
  std::array<Word, table_size> slots{};
  for (std::size_t word = 1; word < std::size(word_table); ++word) {
    // A taken slot sends the word on to the next free one, past the end to slot 0. `find_word`
    // must step in the same way.
    std::size_t slot = slot_of(word_table[word].text);
    while (slots[slot] != Word::None) slot = (slot + 1) % table_size;
    slots[slot] = static_cast<Word>(word);
  }
  return slots;
}();

// END-IF for IF: each terminator is END- and its verb.
constexpr auto terminators = [] {
  std::array<Word, std::size(word_table)> closers{};
  for (std::size_t end = 1; end < std::size(word_table); ++end) {
    if (word_table[end].role != Role::Terminator) continue;
    // Drops "END-", so "END-IF" gives "IF". A terminator shorter than four characters would stop
    // the compilation, since `substr` throws.
    const std::string_view verb = word_table[end].text.substr(4);
    for (std::size_t word = 1; word < std::size(word_table); ++word) {
      if (is_verb(static_cast<Word>(word)) && word_table[word].text == verb)
        closers[word] = static_cast<Word>(end);
    }
  }
  return closers;
}();

}  // namespace

Word terminator_of(Word word) { return terminators[static_cast<std::size_t>(word)]; }

Word find_word(std::string_view text) {
  // A grammar word longer than `longest_word` would sit in the table and yet never be found, so
  // raise that limit with it.
  if (text.size() > longest_word) return Word::None;
  std::size_t slot = slot_of(text);
  while (table[slot] != Word::None && !equals_ignoring_case(text_of(table[slot]), text))
    slot = (slot + 1) % table_size;
  // A match and a miss end here alike, since the empty slot that ends a miss holds `Word::None`.
  return table[slot];
}

std::vector<std::string_view> words_with(std::initializer_list<Role> roles) {
  std::vector<std::string_view> words;
  for (const WordInfo& word : word_table) {
    if (is_one_of(word.role, roles)) words.push_back(word.text);
  }
  return words;
}

// Soft verbs, contextual words and symbols are left out, so they do not count as reserved.
std::vector<std::string_view> reserved_words() {
  auto words = words_with({Role::Verb, Role::Terminator, Role::Figurative, Role::Keyword});
  words.insert(words.end(), std::begin(other_reserved_words), std::end(other_reserved_words));
  return words;
}

}  // namespace fernwick
