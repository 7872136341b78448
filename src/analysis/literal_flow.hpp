#pragma once

#include <unordered_map>

#include "analysis/name_set.hpp"
#include "models/data_items.hpp"
#include "models/statements/call.hpp"
#include "models/statements/data.hpp"

// Which program names a CALL through a data item can reach.
namespace fernwick {

/// Follows literal values from VALUE clauses through MOVE statements to the data names of dynamic CALLs,
/// and writes what it finds into those CALL nodes: the sorted candidates, and the metadata flag
/// "possible_values_incomplete" where some assignment was not a literal. Control flow is ignored, so every
/// MOVE counts, reached or not; only the order of the walk matters.
class DynamicCallAnalyzer {
 public:
  /// Starts afresh, then makes three passes over the tree below `root`: VALUE clauses, MOVEs, CALLs.
  void analyze(const ASTNode& root);

  /// Sorted; looked up by the upper-cased name.
  List<Text> get_variable_values(const Text& name) const;
  /// The upper-cased names that hold at least one value, sorted.
  List<Text> get_all_tracked_variables() const;

  // The passes, each over the tree below `root`. `analyze` walks the tree once for all three.
  void collect_initial_values(const ASTNode& root) { record_values(sites_below(root)); }
  void track_move_statements(const ASTNode& root) { follow_moves(sites_below(root)); }
  void populate_dynamic_calls(const ASTNode& root) { write_calls(sites_below(root)); }

  /// Whether the text is certainly a value and never a data name: a quoted literal, a number, or a
  /// figurative constant with a value.
  static bool is_definite_literal(const OptText& source);
  /// The value of a literal, or a name-shaped word unchanged; None for anything else.
  static OptText extract_literal_value(const OptText& source);

  /// Each tracked name with the set of its values, and the names that were assigned something unknown.
  Dict variable_values() const;
  nb::set incomplete_variables() const;

 private:
  struct Variable {
    Text name;
    NameSet values;  ///< In the order they were first given.
    bool incomplete = false;
    OptList<Text> sorted;  ///< Made by the CALL pass; each CALL on this name gets a copy.

    void add(const Text& value) { values.add(value); }
  };

  /// The index of the name's entry, which is made when missing.
  std::size_t slot(const Text& name);
  /// What the passes look at, in walk order.
  struct Sites {
    std::vector<Ref<CobolDataItem>> items;
    std::vector<Ref<MoveStatement>> moves;
    std::vector<Ref<CallStatement>> calls;
  };
  static Sites sites_below(const ASTNode& root);
  void record_values(const Sites& sites);
  void follow_moves(const Sites& sites);
  void write_calls(const Sites& sites);

  Variable& variable(const Text& name) { return variables_[slot(name)]; }
  Variable* find(const Text& name);
  const Variable* find(const Text& name) const;
  /// Gives the target what the source holds now. Only the values it has not passed on before are copied,
  /// so a MOVE that is repeated across a program costs nothing once its values are there.
  void copy_values(std::size_t source, std::size_t target);

  std::vector<Variable> variables_;
  std::unordered_map<Text, std::size_t> index_;
  /// For each source and target, how many of the source's values the target has received.
  std::unordered_map<std::uint64_t, std::size_t> copied_;
  std::size_t copied_values_ = 0;  ///< Into the lists of CALLs, by the CALL pass.
  bool shares_lists_ = false;      ///< Whether that met `limits::dynamic_call_values`.
};

}  // namespace fernwick
