#pragma once

#include "lexer/words.hpp"
#include "models/node_core/node.hpp"

namespace fernwick {

class Cursor;

/// The Python base of token cursors. C++ reads any of them through `Cursor`.
class ILexemeCursor : public Object {};

/// A parser of one kind of statement. It holds no state, so one instance serves every parse.
class IStatementParser : public Object {
 public:
  /// The word that its statements begin with, which lets the registry pass over the parser without a
  /// call. `Word::None` when there is more than one.
  virtual Word first_word() const { return Word::None; }
  /// Consumes nothing.
  virtual bool matches(Cursor& cursor) const;
  /// Consumes one statement, with the period that ends it.
  virtual Ref<ASTNode> parse(Cursor& cursor) const;
};

class IDivisionParser : public Object {
 public:
  virtual bool can_parse(Cursor& cursor) const;
  virtual Ref<ASTNode> parse(Cursor& cursor);
};

/// `matches` and `parse` of a statement parser, be it ours or a caller's.
bool parser_matches(const Any& parser, Cursor& cursor);
OptRef<ASTNode> run_parser(const Any& parser, Cursor& cursor, const Any& context);

/// What statement parsers share during one parse. It travels on the cursor.
class ParseContext : public Object {
 public:
  ParseContext(Any owner, Any parsers, Any names);

  /// Takes the reports. Any object will do: what it lacks is not called.
  Any host;
  Any registry, parser;
  Any known_data_names;  ///< A set of upper-case names.

  /// Null when no parser takes the statement at the cursor.
  OptRef<ASTNode> parse_nested_statement(Cursor& cursor) const;
  /// `where` is a token, a location or None.
  void error(const Any& message, const Any& where) const;

  static constexpr auto fields = Fields{
      field("host", &ParseContext::host), field("registry", &ParseContext::registry),
      field("parser", &ParseContext::parser), field("known_data_names", &ParseContext::known_data_names)};
};

/// Hands a warning to a parser host. False when the host has no `add_warning` that can be called.
bool warn_host(const Any& host, std::string_view message);

}  // namespace fernwick
