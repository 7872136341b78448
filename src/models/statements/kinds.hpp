#pragma once

#include "models/node_core/node.hpp"

// The closed sets of words that statements store as text, read once into an enumeration where an
// analysis takes them up, and the questions about statements and procedures that several analyses ask.
namespace fernwick {

/// `exit_type` of an EXIT, in the order of its words; `Plain` for a bare EXIT.
enum class ExitKind : std::uint8_t {
  Program,
  Method,
  Function,
  Section,
  Paragraph,
  Perform,
  PerformCycle,
  Plain
};
ExitKind exit_kind(const ASTNode& exit);

/// `perform_type` of a PERFORM, in the order of its words.
enum class PerformKind : std::uint8_t { Simple, Times, Until, Varying, Other };
PerformKind perform_kind(const OptText& perform_type);
/// Whether a PERFORM of that kind repeats its body.
constexpr bool is_loop(PerformKind kind) { return kind != PerformKind::Simple && kind != PerformKind::Other; }

/// The "type" of a selector of a WHEN.
enum class SelectorKind : std::uint8_t { Literal, Identifier, Range, Condition, Any, Other };
SelectorKind selector_kind(const Any& type);

/// What a statement does to the program it stands in, when control reaches it.
enum class Ending : std::uint8_t {
  None,
  StopRun,      ///< Ends the run unit.
  Goback,       ///< Returns to the caller, or ends the run unit in a main program.
  ExitProgram,  ///< Returns to the caller; in a main program it does nothing.
  ToCics,       ///< EXEC CICS RETURN, XCTL or ABEND: control goes back to CICS, or to another program.
};
Ending ending_of(nb::handle statement);
/// STOP RUN and GOBACK, after which no file of the run unit stays open.
constexpr bool ends_run_unit(Ending ending) { return ending == Ending::StopRun || ending == Ending::Goback; }
/// Any of the three.
constexpr bool ends_program(Ending ending) { return ending != Ending::None; }

/// `proc_type` of a procedure query: a paragraph, a section, or no filter.
enum class ProcedureKind : std::uint8_t { Paragraph, Section, Any };
ProcedureKind procedure_kind(const OptText& proc_type);

/// Whether a section or paragraph belongs to the DECLARATIVES.
bool is_declarative(const ASTNode& procedure);

/// The node's own location object, so that every record made at it shares one. A frozen tree's node gives its
/// numbers, from which each record makes its own object when Python asks for it.
Location own_location(const ASTNode& node);

}  // namespace fernwick
