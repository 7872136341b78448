#pragma once

#include <unordered_map>

#include "analysis/program_flow/models.hpp"
#include "models/node_core/node.hpp"

namespace fernwick {

/// The procedures of a program by the names that statements give them. A paragraph whose name another
/// procedure has too goes by `P OF S`, its section's name after its own, and the second of one name in one
/// section by `P OF S #2`. A name given as `P OF S` or
/// `P IN S` leads to S's paragraph P; a bare name to the paragraph of that name in the section it is
/// given in, as COBOL resolves it, and else to the first procedure of that name.
class ProcedureNames {
 public:
  /// Once for the name of every section and paragraph, before any is added.
  void count(const Text& procedure);
  /// The id of a paragraph of `section` (empty outside any), or of a section when `section` is None.
  Text add(const Text& name, const OptText& section);
  /// The id of the procedure that a name given in procedure `from` leads to.
  Text resolve(const Text& name, const OptText& qualifier, const Text& from) const;
  /// The same for a name that a statement gives, with the section it names (metadata "sections").
  Text resolve(const Text& name, const ASTNode& statement, const Text& from) const;

 private:
  // The paragraphs of one name in one section: the id of the first, and how many were added.
  struct Placed {
    Text id;
    int count = 0;
  };

  // Each name: how many procedures have it, and the id of the first added.
  struct Named {
    int count = 0;
    Text first;
  };

  std::unordered_map<std::string, Named> named_;
  std::size_t counted_ = 0;
  // The ids are kept as the texts that edges hold, so that each edge shares its procedure's.
  std::unordered_map<std::string, Placed> placed_;        ///< By section and name, joined by a space.
  std::unordered_map<std::string, std::string> section_;  ///< Of each paragraph, by its id.
};

/// Turns the control-transfer statements of a scan into edges, and the CALLs into the list of called
/// programs. Procedure names and called programs become upper case in the edges.
class EdgeCollector : public Object {
 public:
  List<FlowEdge> edges;
  List<Dict> external_calls;  ///< "program" as written, "source", "is_dynamic" and "location".
  /// How the names that statements give are resolved, when the flow analysis supplies them; else they
  /// are taken as they are, in upper case.
  const ProcedureNames* names = nullptr;

  void process_perform(const Any& statement, const Text& source);
  void process_goto(const Any& statement, const Text& source);
  void process_call(const Any& statement, const Text& source);
  void process_sort(const Any& statement, const Text& source);
  void process_merge(const Any& statement, const Text& source);
  /// CANCEL only frees a program; it passes control nowhere.
  void process_cancel(const Any& statement, const Text& source);
  void process_alter(const Any& statement, const Text& source);
  /// The procedure of an XML PARSE runs once for each event the parser meets, as a PERFORM in a loop.
  void process_xml_parse(const Any& statement, const Text& source);

  /// Whether dynamic CALLs met `limits::dynamic_call_edges`, past which each has one edge, to its data name.
  bool has_cut_dynamic_calls() const { return has_cut_dynamic_calls_; }

  static constexpr auto fields =
      Fields{field("edges", &EdgeCollector::edges), field("external_calls", &EdgeCollector::external_calls)};

 private:
  void add_range(const ASTNode& statement, const Text& source, const OptText& first, const OptText& last,
                 EdgeType type, EdgeType thru_type, const Location& at);
  Text target(const Text& name, const ASTNode& statement, const Text& source) const;
  void add_call(const Text& source, const Text& program, EdgeType type, const Location& at,
                const Dict& details);

  std::size_t dynamic_call_edges_ = 0;
  bool has_cut_dynamic_calls_ = false;
};

}  // namespace fernwick
