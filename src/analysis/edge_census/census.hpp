#pragma once

#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "analysis/edge_census/records.hpp"
#include "analysis/layout_view.hpp"
#include "models/program/program.hpp"
#include "models/statements/walk.hpp"

namespace fernwick {

/// The sites of one category that carry a command text, for the keys that tell them apart.
class SiteTexts {
 public:
  void add(std::string text) { texts_.push_back(std::move(text)); }
  void sort() { std::ranges::sort(texts_); }
  const std::vector<std::string>& all() const { return texts_; }

  /// The shortest run of leading words of `text` that no other site's text begins with.
  std::string key_of(std::string_view text) const;

 private:
  std::size_t count_beginning_with(std::string_view prefix) const;

  std::vector<std::string> texts_;  ///< Sorted, so those that share a beginning stand together.
};

enum class SiteCategory { Sql, Cics, Dli };

/// What the statements of one list write and read, by the layout path of each name, so that the dataflow
/// around any number of CALLs in the list costs a look-up each.
class ListFlow {
 public:
  ListFlow(const ListReader<ASTNode>& statements, const LayoutView& layout);

  struct Touches {
    bool wrote_before = false, write_after = false, read_after = false;
  };
  Touches around(const std::vector<std::string>& argument, std::size_t position) const;

 private:
  struct Positions {
    std::unordered_map<std::string, std::vector<std::size_t>> exact, within;
  };
  static void add(Positions& positions, const std::vector<std::string>& path, std::size_t at);
  static std::vector<const std::vector<std::size_t>*> touching(const Positions& positions,
                                                               const std::vector<std::string>& argument);

  Positions writes_, reads_;
};

class EdgeCensusAnalyzer {
 public:
  Dict exec_texts;  ///< Category to the command texts of its sites, in walk order.

  Ref<BoundaryReport> analyze(const Ref<CobolProgram>& program, const LayoutIndexArg& index,
                              const Any& callee_indexes, const Any& callee_asts);

  static constexpr auto fields = Fields{field("_exec_texts", &EdgeCensusAnalyzer::exec_texts)};

 private:
  struct Context {
    const Site& site;
    const OptText& paragraph;
    Ref<BoundaryRef> ref(const Text& category, const Text& key) const;
  };

  void classify(const Context& context);
  void classify_file_op(const Context& context, std::string_view verb);
  void classify_call(const Context& context);
  List<CallArg> resolve_call_args(const Context& context);
  OptText callee_source_direction(std::size_t position, const Any& callee_index, const Any& callee_ast);
  std::pair<Text, Text> caller_dataflow_direction(const Text& argument, const Context& context);
  void classify_sql(const Context& context);
  void classify_cics(const Context& context);
  void classify_dli(const Context& context);
  void classify_accept(const Context& context);

  Dict callee_map(const Any& given, std::string_view what, const Text& member);
  void collect_exec_texts(const CobolDivision& procedure);
  OptText display_name(const Text& name) const;
  void add(Ref<Boundary> boundary) { report_->boundaries.append(boundary); }
  void note(std::string_view text) { report_->unresolved.append(Text(text)); }

  // The state of one run.
  Ref<BoundaryReport> report_;
  std::optional<LayoutView> layout_;
  Dict callee_indexes_, callee_asts_;
  std::array<SiteTexts, 3> site_texts_;
  std::unordered_map<PyObject*, ListFlow> flows_;
  std::unordered_map<PyObject*, std::unordered_set<std::string>> callee_writes_;
};

/// The names a statement writes: its targets, GIVING items, target, INTO item and UNSTRING receivers.
std::vector<Text> write_targets(const ASTNode& statement);
/// Whether the statement names what it writes, so that only its source counts as read.
bool is_write_shaped(const ASTNode& statement);

/// An EXEC SQL that the precompiler acts on, such as INCLUDE, which reaches no database.
bool is_precompiler_directive(const ASTNode& statement);

/// The text of a site as its key is formed from: the SQL text, or the command and its operands.
std::string site_text(const ASTNode& statement, SiteCategory category);

void bind_census(nb::module_& module);

}  // namespace fernwick
