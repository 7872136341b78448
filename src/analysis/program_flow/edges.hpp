#pragma once

#include "analysis/program_flow/models.hpp"

namespace fernwick {

/// Turns the control-transfer statements of a scan into edges, and the CALLs into the list of called
/// programs. Procedure names and called programs become upper case in the edges.
class EdgeCollector : public Object {
 public:
  List<FlowEdge> edges;
  List<Dict> external_calls;  ///< "program" as written, "source", "is_dynamic" and "location".

  void process_perform(const Any& statement, const Text& source);
  void process_goto(const Any& statement, const Text& source);
  void process_call(const Any& statement, const Text& source);
  void process_sort(const Any& statement, const Text& source);
  void process_merge(const Any& statement, const Text& source);
  /// CANCEL only frees a program; it passes control nowhere.
  void process_cancel(const Any& statement, const Text& source);
  void process_alter(const Any& statement, const Text& source);

  /// Whether dynamic CALLs met `limits::dynamic_call_edges`, past which each has one edge, to its data name.
  bool has_cut_dynamic_calls() const { return has_cut_dynamic_calls_; }

  static constexpr auto fields =
      Fields{field("edges", &EdgeCollector::edges), field("external_calls", &EdgeCollector::external_calls)};

 private:
  void add_range(const Text& source, const OptText& first, const OptText& last, EdgeType type,
                 EdgeType thru_type, const Location& at);
  void add_call(const Text& source, const Text& program, EdgeType type, const Location& at,
                const Dict& details);

  std::size_t dynamic_call_edges_ = 0;
  bool has_cut_dynamic_calls_ = false;
};

}  // namespace fernwick
