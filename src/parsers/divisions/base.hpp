#pragma once

#include "core/registry.hpp"
#include "models/program/structure.hpp"
#include "parsers/divisions/division_edges.hpp"
#include "parsers/statements/reader.hpp"
#include "support/bind.hpp"

namespace fernwick {

/// What the parsers of the four divisions share. Each reads up to the next division or END PROGRAM, and
/// records its errors with the host; the PROCEDURE division's also raises them under FAIL_FAST.
class DivisionParser : public IDivisionParser {
 public:
  explicit DivisionParser(Ref<ParserHost> owner) : host(std::move(owner)) {}

  Ref<ParserHost> host;

  bool can_parse(Cursor& cursor) const override;

  static constexpr auto fields = Fields{field("host", &DivisionParser::host).read_only()};

 protected:
  /// The word before DIVISION.
  virtual Word name() const = 0;

  /// Consumes the two words of the header, and makes the node.
  Ref<CobolDivision> begin(Reader& in);
  /// Consumes `name SECTION [priority] .` and adds the section.
  Ref<CobolSection> begin_section(Reader& in, CobolDivision& division, const Text& section_name);
  /// Consumes the period that should come next, and records an error when it is not there.
  void require_period(Reader& in);
  /// Calls `read` until the division ends. After an error it goes on behind the next period.
  void read_entries(Cursor& cursor, const std::function<void(Reader&)>& read);
};

class IdentificationDivisionParser : public DivisionParser {
 public:
  using DivisionParser::DivisionParser;
  bool can_parse(Cursor& cursor) const override;
  /// The program's name is left in the division's metadata, under "program_id".
  Ref<ASTNode> parse(Cursor& cursor) override;

 private:
  Word name() const override { return Word::Identification; }
};

class EnvironmentDivisionParser : public DivisionParser {
 public:
  using DivisionParser::DivisionParser;
  Ref<ASTNode> parse(Cursor& cursor) override;

 private:
  Word name() const override { return Word::Environment; }
};

class DataDivisionParser : public DivisionParser {
 public:
  using DivisionParser::DivisionParser;
  Ref<ASTNode> parse(Cursor& cursor) override;

 private:
  Word name() const override { return Word::Data; }
};

class ProcedureDivisionParser : public DivisionParser {
 public:
  explicit ProcedureDivisionParser(Ref<ParserHost> owner);
  Ref<ASTNode> parse(Cursor& cursor) override;

  Ref<StatementParserRegistry> statement_registry;

  static constexpr auto fields =
      Fields{field("_statement_registry", &ProcedureDivisionParser::statement_registry).read_only()};

 private:
  class Builder;
  Word name() const override { return Word::Procedure; }
};

template <class T>
void bind_division_parser(nb::module_& module, const char* name, const char* doc) {
  import_modules({"fernwick.parsers.divisions.base"});
  bind_class<T, DivisionParser>(module, name, doc).def(Init<Ref<ParserHost>>(), "host"_a);
}

}  // namespace fernwick
