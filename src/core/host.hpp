#pragma once

#include "core/lexeme_cursor.hpp"
#include "core/settings.hpp"
#include "lexer/token.hpp"

namespace fernwick {

enum class NameKind { Unknown, Data, Condition, File, Mnemonic };

/// The host of our own parsers: it takes their reports, and tells the PROCEDURE division what the earlier
/// divisions have declared. It is also what promises that no token goes without a node or a report, so
/// under it the tolerant statement parsers speak up where they would otherwise stay silent.
class ParserHost : public Object {
 public:
  explicit ParserHost(ErrorRecoveryMode mode) : error_recovery(mode) {}

  ErrorRecoveryMode error_recovery;
  List<Any> errors;
  List<Text> warnings;
  OptText current_division, current_section;
  bool saw_next_sentence = false;

  /// Records an error. One without a place takes the place where the parse stands.
  void add_error(const Any& error);
  void error(std::string_view message, const Location& location);
  Location place() const { return reading ? reading->place() : Location(); }

  /// The cursor of the parse under way, set by the parse for as long as it runs.
  const LexemeCursor* reading = nullptr;
  /// Passes over a repeat of the last warning, which two parsers can give for one token.
  void add_warning(const Text& message);

  /// Names are matched in any letter case, and the latest declaration holds.
  void declare(const Text& name, NameKind kind) { names_.set(name.upper(), static_cast<int>(kind)); }
  NameKind kind_of(const Text& name) const;
  void declare_record(const Text& record, const Text& file) { record_files_.set(record.upper(), file); }
  OptText file_of(const Text& record) const { return text_or_none(record_files_.get(record.upper())); }
  /// A live set of the declared names, in upper case.
  Any known_names() const { return call_method(names_.to_python(), "keys"_t); }
  void forget_names() {
    call_method(names_.to_python(), "clear"_t);
    record_files_ = {};
  }

 private:
  Dict names_, record_files_;

 public:
  static constexpr auto fields = Fields{
      field("error_recovery", &ParserHost::error_recovery), field("errors", &ParserHost::errors),
      field("warnings", &ParserHost::warnings), field("current_division", &ParserHost::current_division),
      field("current_section", &ParserHost::current_section)};
};

/// A token as a message names it: "'MOVE'", or "the end of the text".
std::string describe(const Token& token);
/// " at line 12", or nothing when the line is not known.
std::string at_line(const Token& token);

}  // namespace fernwick
