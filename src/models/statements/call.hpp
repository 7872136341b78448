/*
 * Declares the nodes of CALL, INVOKE, ENTRY and CANCEL. The first two share `CallingStatement`,
 * which gathers the USING arguments with their passing modes, and add the target and the result
 * item. Their methods store a value in a field and list its name among the operands as well. The
 * `fields` table at the end of a struct fixes which members are mapped and in what order, so a new
 * member needs a row there.
 */
#pragma once

#include "models/statements/handlers.hpp"

// The statements that pass control between programs.
namespace fernwick {

/// One USING argument.
struct CallParameter {
  // The order of the two members matters: `add_using_parameter` fills them by position, the name
  // first and then the mode.
  Text name;
  OptText passing_mode;  ///< "REFERENCE", "CONTENT" or "VALUE".

  // A parameter is a plain record and not a node, so it brings its own conversion and has no
  // location or metadata.
  Dict to_dict() const { return map_of(*this); }

  static constexpr auto fields = Fields{field("name", &CallParameter::name),
                                        field("passing_mode", &CallParameter::passing_mode).defaulted()};
};

/// A statement with a USING phrase.
template <Literal type>
struct CallingStatement : Statement<type>, ExceptionClauses {
  using Statement<type>::Statement;

  List<CallParameter> using_parameters;

  // Keeps the argument in two places: with its mode in `using_parameters`, and as a bare name in
  // the operands. Repeats are kept in both, so USING A A gives two parameters and two operands.
  void add_using_parameter(const Text& name, const OptText& mode) {
    using_parameters.append(make<CallParameter>({name, mode}));
    // The base depends on the template argument, so `this->` is needed for the compiler to find
    // the inherited method.
    this->add_operand(name);
  }
};

struct CallStatement : CallingStatement<"CALL"> {
  using CallingStatement::CallingStatement;

  OptText called_program;  ///< The literal without its quotes, or in a dynamic call the data name.
  // Tells how to read `called_program`: as a program's name when false, as the data item that
  // holds the name when true.
  bool is_dynamic = false;
  List<Text> possible_values;  ///< Filled by `DynamicCallAnalyzer`.
  OptText returning_parameter, giving_parameter;
  // Starts as an empty list and not as None, although the type allows both.
  OptNodes on_overflow = Nodes();

  // The name goes into the operands whether it is a literal or a data item; a name of None clears
  // the field and adds no operand.
  void set_called_program(const OptText& name, bool dynamic) {
    set_operand(called_program, name);
    is_dynamic = dynamic;
  }

  using Self = CallStatement;
  // `on_exception` and `not_on_exception` are inherited from `ExceptionClauses`, yet need their
  // rows here. A clause row takes its key and number from the enumeration: `OnException` is number
  // 9, with the key "on_exception".
  static constexpr auto fields = Fields{field("called_program", &Self::called_program),
                                        field("is_dynamic", &Self::is_dynamic),
                                        field("possible_values", &Self::possible_values),
                                        field("using_parameters", &Self::using_parameters),
                                        field("returning_parameter", &Self::returning_parameter),
                                        field("giving_parameter", &Self::giving_parameter),
                                        clause_field(Clause::OnException, &Self::on_exception),
                                        clause_field(Clause::NotOnException, &Self::not_on_exception),
                                        clause_field(Clause::OnOverflow, &Self::on_overflow)};
};

struct InvokeStatement : CallingStatement<"INVOKE"> {
  using CallingStatement::CallingStatement;

  OptText object_name, method_name;
  bool method_is_literal = false;
  OptText returning_target;

  // Works like `set_called_program`: the flag is kept beside the name, as the operand list does
  // not show whether the name is a literal.
  void set_method_name(const OptText& name, bool is_literal) {
    set_operand(method_name, name);
    method_is_literal = is_literal;
  }

  using Self = InvokeStatement;
  // There is no row for an overflow clause, which CALL has and INVOKE lacks.
  static constexpr auto fields = Fields{field("object_name", &Self::object_name),
                                        field("method_name", &Self::method_name),
                                        field("method_is_literal", &Self::method_is_literal),
                                        field("using_parameters", &Self::using_parameters),
                                        field("returning_target", &Self::returning_target),
                                        clause_field(Clause::OnException, &Self::on_exception),
                                        clause_field(Clause::NotOnException, &Self::not_on_exception)};
};

struct EntryStatement : Statement<"ENTRY"> {
  using Statement::Statement;

  OptText entry_name;  ///< Without its quotes.
  // Bare names without a passing mode, unlike the `CallParameter` records of CALL and INVOKE.
  List<Text> using_parameters;

  static constexpr auto fields = Fields{field("entry_name", &EntryStatement::entry_name),
                                        field("using_parameters", &EntryStatement::using_parameters)};
};

struct CancelStatement : Statement<"CANCEL"> {
  using Statement::Statement;

  List<Text> programs;  ///< As written: a literal keeps its quotes, which tells it from a data name.

  static constexpr auto fields = Fields{field("programs", &CancelStatement::programs)};
};

}  // namespace fernwick
