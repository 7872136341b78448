/*
 * Reads the clauses of data items from the tokens, and copies those of file descriptions out of a
 * finished map. `read_data_clause` picks a reader by the first word, and its caller repeats it
 * until it returns false, so a reader has to leave the cursor at the first token that is not its
 * own. `apply_file_clauses` needs no cursor; LINAGE reaches it as one text, which `apply_linage`
 * splits into words.
 */
#include "parsers/divisions/data_clauses.hpp"

#include <charconv>
#include <ranges>

#include "support/bind.hpp"

namespace fernwick {
namespace {

using enum Word;

bool at_usage(Reader& in) {
  return in.at(Binary, Comp, Comp1, Comp2, Comp3, Comp4, Comp5, CompX, Computational, Computational1,
               Computational2, Computational3, Computational4, Computational5, Display, Display1, Index,
               National, PackedDecimal, Pointer, ProcedurePointer, FunctionPointer, Utf8, ObjectWord);
}

// Up to the next entry, a name continues the list of a clause.
bool more_names(Reader& in) { return in.at_name() && !at_usage(in) && !in.at(Volatile); }

// [USAGE [IS]] {usage [NATIVE] | OBJECT REFERENCE [class] | SQL TYPE IS ...}
void read_usage(Reader& in, CobolDataItem& item) {
  // Both words are optional, so a bare `COMP-3` takes the same path as `USAGE IS COMP-3`. The mark
  // is set after them, which keeps them out of the stored text.
  in.skip(Usage, Is);
  const std::size_t start = in.mark();
  if (in.accept(Sql)) {
    while (in.peek() && !in.at(Period, Occurs, Value, Varying)) in.take();
    // VARYING ends the loop but is then consumed, so it becomes part of the usage text. PERIOD,
    // OCCURS and VALUE are left for the caller.
    in.skip(Varying);
  } else if (in.accept_phrase(ObjectWord, Reference)) {
    if (in.at_name()) in.take();
  } else if (at_usage(in) || in.at_name()) {
    in.take();
  } else {
    in.fail("a usage");
  }
  item.usage = in.written_since(start).upper();
  // Consumed after the text has been taken, so `BINARY NATIVE` is stored as `BINARY`.
  if (equals_ignoring_case(in.peek().value, "NATIVE")) in.take();
}

// {PICTURE | PIC} [IS] character-string
void read_picture(Reader& in, CobolDataItem& item) {
  in.skip(Is);
  if (in.peek().type != TokenType::PictureString) in.fail("a picture");
  item.picture = in.take().text();
}

// A level number that opens a line is the next entry's when a name follows it.
bool at_value(Reader& in) {
  if (in.peek().type == TokenType::LevelNumber &&
      (in.ahead(1).type == TokenType::Identifier || in.ahead(1).is(Filler)))
    return false;
  return in.at_operand();
}

// {VALUE | VALUES} [IS | ARE] {literal [THRU literal]}... [[WHEN SET TO] FALSE [IS] literal]
void read_values(Reader& in, CobolDataItem& item) {
  in.accept(Is, Are);
  const std::size_t start = in.mark();
  // Only level 88 takes a list of values and ranges. Other levels read one operand, and whatever
  // follows is left for the next clause.
  if (item.level != 88) {
    item.value_clause = in.operand().written;
    return;
  }
  do {
    // `VALUE 1 THRU 5 9` gives two entries, one for the range and one for the 9. THROUGH is stored
    // as THRU as well, so a range has one spelling in the list.
    const Text low = constant_value(in.operand());
    item.condition_values.append(
        in.accept(Thru, Through) ? Text(concat(low, " THRU ", constant_value(in.operand()))) : low);
  } while (at_value(in));
  // Taken before the FALSE phrase is read, so that literal appears neither here nor in
  // `condition_values`; it is consumed and dropped.
  item.value_clause = in.written_since(start);
  if (in.at(When, False)) {
    in.skip(When, Set, To, False, Is);
    in.operand();
  }
}

// A count, or None for UNBOUNDED and for a constant's name.
std::optional<std::int64_t> read_count(Reader& in) {
  const auto count = in.accept_integer();
  // The word is consumed all the same, so that the cursor stands behind it when the caller looks
  // for TO or TIMES.
  if (!count) in.data_name();
  return count;
}

// OCCURS [min TO] max [TIMES]
void read_occurs(Reader& in, CobolDataItem& item) {
  item.occurs = read_count(in);
  // For `OCCURS 1 TO 10`, the line above stores 1 in `occurs`. The exchange then puts 10 there and
  // moves the 1 to `occurs_min`; without TO, `occurs_min` is not touched.
  if (in.accept(To)) item.occurs_min = std::exchange(item.occurs, read_count(in));
  in.skip(Times);
}

// [DEPENDING [ON] name] [{ASCENDING | DESCENDING} [KEY] [IS] name...] [INDEXED [BY] name...]
bool read_table_phrase(Reader& in, CobolDataItem& item) {
  // Each call takes one phrase and the caller loops, so the phrases may come in any order and
  // between other clauses.
  if (in.accept(Depending)) {
    in.skip(On);
    item.depending_on = in.data_name();
  } else if (in.accept(Ascending, Descending)) {
    // The key names are consumed but not kept in the item.
    in.skip(Key, Is);
    while (more_names(in)) in.data_name();
  } else if (in.accept(Indexed)) {
    in.skip(By);
    while (more_names(in)) item.indexed_by.append(in.take().text());
  } else {
    return false;
  }
  return true;
}

// The clauses that shape an item's bytes, which no analysis asks about.
bool pass_over_clause(Reader& in) {
  if (in.at(Sign, Leading, Trailing)) {
    in.skip(Sign, Is, Leading, Trailing, Separate, Character);
  } else if (in.accept(Just, Justified, Sync, Synchronized)) {
    in.accept(Left, Right);
  } else if (in.accept(Blank)) {
    in.skip(When, Zero, Zeros, Zeroes);
  } else if (in.accept(GroupUsage)) {
    in.skip(Is, National, Utf8);
  } else if (in.accept(Dynamic)) {
    in.skip(Length, Limit, Is);
    in.accept_integer();
  } else if (in.accept_phrase(Date, Format)) {
    in.skip(Is);
    in.data_name();
  } else {
    // `IS GLOBAL` takes two calls: IS is consumed here, and GLOBAL is recognised by
    // `read_data_clause` the next time round.
    return in.accept(Volatile, Is);
  }
  return true;
}

CobolFileDescription::Count count_in(const Dict& map, const Text& key) {
  return from_python<CobolFileDescription::Count>(map.get(key).get());
}

// [IS] lines [LINES] [[WITH] FOOTING [AT] line] [[LINES] [AT] TOP lines] [[LINES] [AT] BOTTOM lines]
void apply_linage(std::string_view clause, CobolFileDescription& file) {
  // Points to the field that the next value goes into, and moves on at FOOTING, TOP and BOTTOM.
  // For `60 LINES WITH FOOTING AT 55 LINES AT TOP 3`, 60 goes to `linage_value`, 55 to
  // `linage_footing` and 3 to `linage_top`; the words between are passed over as keywords.
  Any* amount = &file.linage_value;
  for (const auto part : std::views::split(clause, ' ')) {
    const std::string_view word(part.begin(), part.end());
    std::int64_t number = 0;
    if (equals_ignoring_case(word, "FOOTING")) {
      amount = &file.linage_footing;
    } else if (equals_ignoring_case(word, "TOP")) {
      amount = &file.linage_top;
    } else if (equals_ignoring_case(word, "BOTTOM")) {
      amount = &file.linage_bottom;
    } else if (role_of(find_word(word)) != Role::Keyword && amount->is_none() && !word.empty()) {
      // Reached only while the field is still None, so the first value after each marker wins, and
      // the empty words between double spaces are ignored. Digits that do not fit in 64 bits make
      // `from_chars` fail and are kept as text, as a data name is.
      const bool is_number =
          all_digits(word) &&
          std::from_chars(word.data(), word.data() + word.size(), number).ec == std::errc();
      *amount = is_number ? Any(number) : Any(Text(word));
    }
  }
}

}  // namespace

bool read_data_clause(Reader& in, CobolDataItem& item) {
  if (in.accept(Pic, Picture)) {
    read_picture(in, item);
  } else if (in.accept(Value, Values)) {
    read_values(in, item);
  } else if (in.at(Usage, Sql) || at_usage(in)) {
    // The keyword is still unread here, because a usage word may open the clause by itself; the
    // two readers above start behind theirs.
    read_usage(in, item);
  } else if (in.accept(Occurs)) {
    read_occurs(in, item);
  } else if (in.accept(Redefines)) {
    item.redefines = in.data_name();
  } else if (in.accept(Renames)) {
    item.renames = in.data_name();
    if (in.accept(Thru, Through)) item.renames_thru = in.data_name();
  } else if (in.at(External, Global)) {
    (in.take().is(External) ? item.is_external : item.is_global) = true;
  } else {
    // When both decline, the false ends the loop in `read_item`, and `parse` then checks what
    // follows the entry.
    return read_table_phrase(in, item) || pass_over_clause(in);
  }
  return true;
}

void apply_file_clauses(const Dict& clauses, CobolFileDescription& file) {
  const auto text = [&](const Text& key) { return text_or_none(clauses.get(key)); };
  if (clauses.contains("block_contains"_t)) {
    const auto block = from_python<Dict>(clauses.get("block_contains"_t).get());
    file.set_block_contains(count_in(block, "max"_t), count_in(block, "min"_t), count_in(block, "max"_t),
                            text_or_none(block.get("unit"_t)));
  }
  if (clauses.contains("record"_t)) {
    const auto record = from_python<Dict>(clauses.get("record"_t).get());
    file.set_record_contains(count_in(record, "max"_t), count_in(record, "min"_t), count_in(record, "max"_t),
                             text_or_none(record.get("depending_on"_t)));
  }
  file.label_records = text("label_records"_t);
  file.code_set = text("code_set"_t);
  file.recording_mode = text("recording_mode"_t).upper();
  // For these two the presence of the key decides, whatever value it holds.
  file.is_external = clauses.contains("external"_t);
  file.is_global = clauses.contains("global"_t);
  file.data_record_names.extend(list_or_none<Text>(clauses.get("data_records"_t)));
  if (clauses.contains("value_of"_t)) file.value_of.append(clauses.get("value_of"_t));
  apply_linage(text("linage"_t), file);
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_divisions_data_clauses, module) {
  module.doc() = "The clauses of the entries of the DATA DIVISION.";
  import_modules({"fernwick.lexer"});
  module.attr("_DIVISION_TOKEN_TYPES") = nb::frozenset(nb::make_tuple(TokenType::DivisionName));
}
