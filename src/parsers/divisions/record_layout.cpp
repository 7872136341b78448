/*
 * Collects the clauses of an FD or SD entry in two passes. The first groups the tokens under the
 * word that starts each clause, up to the period or whatever shows that it is missing; the second
 * turns each group into plain values in one map. Clauses that are absent leave no key, so callers
 * must expect gaps.
 */
#include "parsers/divisions/record_layout.hpp"

#include <charconv>

#include "support/bind.hpp"
#include "support/guard.hpp"

namespace fernwick {
namespace {

using enum Word;

// The tokens of one clause, without the word that starts it.
struct RawClause {
  Word word;
  // Borrowed from the cursor's tokens, so a clause must not outlive them.
  std::vector<const Token*> tokens;

  bool has(Word wanted) const {
    return std::ranges::any_of(tokens, [&](const Token* token) { return token->is(wanted); });
  }

  // Called without arguments it keeps every token, which is what `joined` relies on.
  List<Text> texts_except(auto... noise) const {
    List<Text> texts;
    for (const Token* token : tokens) {
      if (!token->is(noise...)) texts.append(token->text());
    }
    return texts;
  }

  Text joined() const { return Text(join(texts_except(), " ")); }

  // A token counts only if all of it is a number that fits 64 bits: `80` does, `80A` and `1.5` do
  // not. The plus sign is removed by hand because `from_chars` rejects it.
  List<Any> integers() const {
    List<Any> found;
    for (const Token* token : tokens) {
      std::string_view text = strip(token->value);
      if (text.starts_with('+')) text.remove_prefix(1);
      std::int64_t value = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (error == std::errc() && end == text.data() + text.size()) found.append(value);
    }
    return found;
  }

  // [min TO] max
  void add_bounds(Dict& map) const {
    // `2 TO 10` gives min 2 and max 10. A lone `10` is the maximum, and min stays empty.
    const List<Any> numbers = integers();
    map.set("min"_t, numbers.size() >= 2 ? numbers.front() : Any());
    map.set("max"_t, numbers.empty() ? Any() : numbers.back());
  }
};

Dict block_contains(const RawClause& clause) {
  Dict map;
  clause.add_bounds(map);
  map.set("unit"_t, clause.has(Records) ? "RECORDS"_t : clause.has(Characters) ? "CHARACTERS"_t : Text());
  return map;
}

Dict record_size(const RawClause& clause) {
  Dict map{{"varying"_t, clause.has(Varying)}};
  if (!clause.has(Varying)) {
    clause.add_bounds(map);
    return map;
  }
  const List<Any> numbers = clause.integers();
  map.set("min"_t, numbers.empty() ? Any() : numbers.front());
  // The comparison serves as the index: 1 if there are two numbers, else 0. `VARYING FROM 10 TO
  // 80` gives 10 and 80; `VARYING 80` gives 80 for both, unlike `add_bounds`, which would leave
  // min empty.
  map.set("max"_t, numbers.empty() ? Any() : numbers[numbers.size() >= 2]);

  const auto depending =
      std::ranges::find_if(clause.tokens, [](const Token* token) { return token->is(Depending); });
  // Without DEPENDING this searches an empty range and ends up at `end()`, which gives an empty
  // name. `DEPENDING ON REC-LEN` gives REC-LEN.
  const auto name = std::find_if(depending, clause.tokens.end(),
                                 [](const Token* token) { return !token->is(Depending, On); });
  map.set("depending_on"_t, name == clause.tokens.end() ? Text() : (*name)->text());
  return map;
}

void add_clause(Dict& map, const RawClause& clause) {
  const auto add_first = [&](const Text& key, const List<Text>& texts) {
    if (!texts.empty()) map.set(key, texts.front());
  };
  switch (clause.word) {
    case Global: return map.set("global"_t, true);
    case External: return map.set("external"_t, true);
    case Block: return map.set("block_contains"_t, block_contains(clause));
    case Record: return map.set("record"_t, record_size(clause));
    case Recording: return add_first("recording_mode"_t, clause.texts_except(Mode, Is));
    case CodeSet: return add_first("code_set"_t, clause.texts_except(Is));
    case Linage: return map.set("linage"_t, clause.joined());
    case Value: return map.set("value_of"_t, clause.joined());
    case Label:
      // A bare LABEL says nothing about the labels, so it leaves no key.
      if (clause.tokens.empty()) return;
      return map.set("label_records"_t, clause.has(Omitted)    ? "OMITTED"_t
                                        : clause.has(Standard) ? "STANDARD"_t
                                                               : clause.joined());
    default:
      // Of the words in `starts_clause`, only DATA gets here. A word added there needs its own
      // case, or its tokens would be stored as record names.
      if (const auto names = clause.texts_except(Record, Records, Is, Are); !names.empty())
        map.set("data_records"_t, names);
  }
}

// For an entry that lacks its period: 01 IN-REC starts a record, the 77 of 77 CHARACTERS does not.
bool level_starts_record(Cursor& cursor) {
  // Starts behind the level number, which is still at the cursor, and only peeks, so the number is
  // left for whoever reads the record.
  std::ptrdiff_t offset = 1;
  while (cursor.peek(offset).type == TokenType::Newline) ++offset;
  return cursor.peek(offset).type == TokenType::Identifier || cursor.peek(offset).is(Filler);
}

// What begins after an entry that lacks its period: a section header, or the next file's entry.
bool at_next_entry(Cursor& cursor) {
  return cursor.peek().is(Fd, Sd) || (!cursor.peek().is_filler() && cursor.peek_past_filler(1).is(Section));
}

}  // namespace

bool FileDescriptionClauseParser::starts_clause(const Token& token) {
  return token.is(Block, Record, Label, Recording, CodeSet, Data, Linage, Value, Global, External);
}

Dict FileDescriptionClauseParser::parse_fd_clauses(Cursor& cursor) {
  std::vector<RawClause> clauses;
  // Points into `clauses`, which may move its elements when it grows. That is harmless only
  // because each `emplace_back` also reassigns this pointer.
  RawClause* current = nullptr;
  Word last_word = None;

  while (cursor.peek() && cursor.peek().type != TokenType::DivisionName) {
    check_interrupt();
    if (cursor.peek().type == TokenType::LevelNumber && level_starts_record(cursor)) break;
    if (at_next_entry(cursor)) break;
    const Token& token = cursor.consume();
    // The period is consumed, while the other ways out of the loop leave their token in place for
    // the caller.
    if (token.is(Period)) break;
    // Skipped before `last_word` is updated, so LABEL at the end of one line still governs RECORD
    // on the next.
    if (token.is_filler() || token.is(Separator)) continue;

    // The RECORD of LABEL RECORD IS and DATA RECORD IS starts nothing.
    if (starts_clause(token) && !(token.is(Record) && (last_word == Label || last_word == Data))) {
      // A repeated clause adds its tokens to the earlier one. Two VALUE OF clauses thus end up in
      // one text instead of the second replacing the first.
      const auto earlier = std::ranges::find(clauses, token.word, &RawClause::word);
      current = earlier != clauses.end() ? &*earlier : &clauses.emplace_back(RawClause{token.word});
    } else if (current && !token.value.empty()) {
      // Tokens ahead of the first clause word belong to no clause and are dropped.
      current->tokens.push_back(&token);
    }
    last_word = token.word;
  }

  Dict map;
  for (const RawClause& clause : clauses) add_clause(map, clause);
  return map;
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_divisions_record_layout, module) {
  module.doc() = "The clauses of FD and SD entries.";
  import_modules({"fernwick.lexer", "fernwick.core.interfaces"});

  using Parser = FileDescriptionClauseParser;
  // The parser has no state, so the bound method ignores its instance and calls the static
  // function.
  bind_class<Parser>(module, "FileDescriptionClauseParser", "Reads the clauses of an FD or SD entry.")
      .def(Init<>())
      .def(
          "parse_fd_clauses",
          [](const Parser&, nb::handle cursor) { return Parser::parse_fd_clauses(*Cursor(cursor)); },
          "lexeme_cursor"_a,
          "Read from just after the file name through the period. Returns the clauses as plain values.");
}
