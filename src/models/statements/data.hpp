/*
 * Holds the state of each data statement and a compile-time table that describes it. A struct
 * takes its statement type from the string given to Statement, inherits that base's constructors,
 * and pairs names with member pointers in its fields table. The XML and JSON node is the
 * exception, as its type is put together from two words at run time. Methods exist where one call
 * must change several fields or build a map; the other fields are plain data that outside code
 * sets directly.
 */
#pragma once

#include "models/statements/handlers.hpp"

// The statements that move, show and reshape data. Unless a comment says otherwise, a name is stored bare,
// without qualifiers or subscripts, and a literal without its quotes.
namespace fernwick {

// The pattern shared by the structs below: inherited constructors, public fields with defaults,
// then the table.
struct MoveStatement : Statement<"MOVE"> {
  using Statement::Statement;

  OptText source;  ///< As written, quotes and subscripts included.
  List<Text> targets;
  bool is_corresponding = false;

  // The table is written by hand, so a new member stays out of it until a field entry is added.
  // The names are strings, and renaming a member does not change them.
  static constexpr auto fields =
      Fields{field("source", &MoveStatement::source), field("targets", &MoveStatement::targets),
             field("is_corresponding", &MoveStatement::is_corresponding)};
};

struct DisplayStatement : Statement<"DISPLAY"> {
  using Statement::Statement;

  List<Text> display_items;  ///< With their quotes and subscripts.
  // The UPON device, kept as a plain field and not as an operand.
  OptText output_device;
  bool no_advancing = false;
  // Optional, so that a missing LINE or COLUMN differs from a position of 0.
  std::optional<std::int64_t> at_line, at_column;

  void set_position(std::optional<std::int64_t> line, std::optional<std::int64_t> column) {
    at_line = line;
    at_column = column;
  }

  using Self = DisplayStatement;
  static constexpr auto fields =
      Fields{field("display_items", &Self::display_items), field("output_device", &Self::output_device),
             field("no_advancing", &Self::no_advancing), field("at_line", &Self::at_line),
             field("at_column", &Self::at_column)};
};

struct InitializeStatement : Statement<"INITIALIZE"> {
  using Statement::Statement;

  List<Text> targets;
  bool with_filler = false;
  // Maps of "category" and "value", in the order of the calls.
  List<Dict> replacing_clauses;

  void add_replacing_clause(const Text& category, const Text& value);

  static constexpr auto fields = Fields{field("targets", &InitializeStatement::targets),
                                        field("with_filler", &InitializeStatement::with_filler),
                                        field("replacing_clauses", &InitializeStatement::replacing_clauses)};
};

// The type and the clauses are set separately: adding a clause does not touch inspect_type, so the
// caller has to keep the two in agreement.
struct InspectStatement : Statement<"INSPECT"> {
  using Statement::Statement;

  OptText target;
  OptText inspect_type;  ///< "TALLYING", "REPLACING", "TALLYING_REPLACING" or "CONVERTING".
  // Two lists, because a "TALLYING_REPLACING" statement fills both. A counting map has the keys
  // "counter", "for_type", "value", "before" and "after"; a replacing map has "replace_type",
  // "from_value", "to_value", "before" and "after".
  List<Dict> tallying_clauses, replacing_clauses;
  OptText converting_from, converting_to;

  void add_tallying_clause(const Text& counter, const Text& for_type, const OptText& value,
                           const OptText& before, const OptText& after);
  void add_replacing_clause(const Text& replace_type, const Text& from, const Text& to, const OptText& before,
                            const OptText& after);
  void set_converting(const Text& from, const Text& to);

  using Self = InspectStatement;
  static constexpr auto fields = Fields{field("target", &Self::target),
                                        field("inspect_type", &Self::inspect_type),
                                        field("tallying_clauses", &Self::tallying_clauses),
                                        field("replacing_clauses", &Self::replacing_clauses),
                                        field("converting_from", &Self::converting_from),
                                        field("converting_to", &Self::converting_to)};
};

/// Its operands are the sending items alone.
struct StringStatement : Statement<"STRING">, OverflowClauses {
  using Statement::Statement;

  // Delimiters in call order, repeats included. They are not added to the operands.
  List<Text> delimiters;
  OptText into_target, pointer_variable;

  using Self = StringStatement;
  // The member on_overflow is inherited, so &Self::on_overflow has the type of a pointer to a
  // member of OverflowClauses. Whatever clause_field takes must accept that type and not only
  // pointers into Self.
  static constexpr auto fields =
      Fields{field("delimiters", &Self::delimiters), field("into_target", &Self::into_target),
             field("pointer_variable", &Self::pointer_variable),
             clause_field(Clause::OnOverflow, &Self::on_overflow),
             clause_field(Clause::NotOnOverflow, &Self::not_on_overflow)};
};

// Unlike STRING, its operands include both the source and the receiving items.
struct UnstringStatement : Statement<"UNSTRING">, OverflowClauses {
  using Statement::Statement;

  OptText source;
  List<Text> delimiters;
  List<Dict> into_targets;  ///< Maps of "name", "delimiter_in" and "count_in".
  // Both are bound as plain fields, so neither item is among the operands.
  OptText pointer_variable, tallying_variable;

  void add_into_target(const Text& name, const OptText& delimiter_in, const OptText& count_in);

  using Self = UnstringStatement;
  static constexpr auto fields = Fields{field("source", &Self::source),
                                        field("delimiters", &Self::delimiters),
                                        field("into_targets", &Self::into_targets),
                                        field("pointer_variable", &Self::pointer_variable),
                                        field("tallying_variable", &Self::tallying_variable),
                                        clause_field(Clause::OnOverflow, &Self::on_overflow),
                                        clause_field(Clause::NotOnOverflow, &Self::not_on_overflow)};
};

struct SetStatement : Statement<"SET"> {
  using Statement::Statement;

  List<Text> targets;
  OptText set_type;  ///< "TO", "TRUE", "FALSE", "UP_BY" or "DOWN_BY".
  OptText value;
  bool is_address_of = false;

  // Text and flag are replaced together, so the flag always belongs to the latest value. After
  // set_value("X", true), a call of set_value("5", false) gives the value "5" with is_address_of
  // false.
  void set_value(const OptText& text, bool address_of) {
    set_operand(value, text);
    is_address_of = address_of;
  }

  static constexpr auto fields =
      Fields{field("targets", &SetStatement::targets), field("set_type", &SetStatement::set_type),
             field("value", &SetStatement::value), field("is_address_of", &SetStatement::is_address_of)};
};

/// XML or JSON, GENERATE or PARSE. The statement type is the two words, as in "XML-PARSE".
struct XmlJsonStatement : CobolStatement, ExceptionClauses {
  // The words "JSON" and "GENERATE" give the statement type "JSON-GENERATE", while verb and action
  // keep them apart. Their case is kept as passed in. The location is taken by value and moved
  // into the base, so it must not be read again in this constructor.
  XmlJsonStatement(const Text& language, const Text& operation, Location at)
      : CobolStatement(Text(concat(language, '-', operation)), std::move(at)),
        verb(language),
        action(operation) {}

  OptText verb, action, primary_operand, from_item;
  OptText clause_text;  ///< Every other word of the statement, those of the handlers included.
  OptText processing_procedure, processing_procedure_thru;

  using Self = XmlJsonStatement;
  // The two handler fields come last and are inherited from ExceptionClauses, which has no table
  // of its own.
  static constexpr auto fields = Fields{field("verb", &Self::verb),
                                        field("action", &Self::action),
                                        field("primary_operand", &Self::primary_operand),
                                        field("from_item", &Self::from_item),
                                        field("clause_text", &Self::clause_text),
                                        field("processing_procedure", &Self::processing_procedure),
                                        field("processing_procedure_thru", &Self::processing_procedure_thru),
                                        clause_field(Clause::OnException, &Self::on_exception),
                                        clause_field(Clause::NotOnException, &Self::not_on_exception)};
};

}  // namespace fernwick
