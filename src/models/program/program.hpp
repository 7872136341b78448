#pragma once

#include "models/node_core/validation.hpp"
#include "models/program/structure.hpp"
#include "models/statements/base.hpp"

namespace fernwick {

using Statements = List<CobolStatement>;

/// The root of one program's tree.
class CobolProgram : public ASTNode {
 public:
  CobolProgram(Any name, Location at) : ASTNode("Program"_t, std::move(at)), program_name(std::move(name)) {}

  Any program_name;  ///< A text, unless it was read from a JSON document that holds something else.
  Dict divisions_by_name;
  List<CobolProgram> contained_programs;

  /// Every word that the program's text uses other than to define a data item, as written. The tree keeps
  /// bare names, so this is where subscripts, qualifiers and clauses without a field leave their trace.
  /// None in a tree that was built by hand.
  Any referenced_names;
  /// A map of "name", "division" and "line" for each COPY or INCLUDE member, none of which is expanded.
  List<Dict> unexpanded_members;

  OptText name() const { return text_or_none(program_name); }

  void add_division(const Ref<CobolDivision>& division);
  void add_contained_program(const Ref<CobolProgram>& program);
  OptRef<CobolDivision> get_division(const Text& division) const;
  OptRef<CobolDivision> procedure_division() const { return get_division("PROCEDURE"_t); }

  /// For each section of the DATA division, its top-level items and then all that lie below them.
  Nodes get_data_items() const;
  Nodes find_data_items(const OptText& name_pattern, std::optional<int> level) const;
  /// The sections, then the paragraphs outside them, then the paragraphs of each section.
  Nodes get_procedures() const;
  Nodes find_procedures(const OptText& kind, const OptText& name_pattern) const;

  /// In pre-order, those of contained programs last. Collected once, and again only after a division or a
  /// program has been added. Analyses call `all_statements`, which honours an override.
  Statements get_all_statements();
  Statements all_statements() {
    return call_overridable(*this, "get_all_statements"_t, &CobolProgram::get_all_statements);
  }
  Statements find_statements(const OptText& type);
  Statements find_statements_using_variable(const Text& variable);
  Nodes get_nodes_in_division(const Text& division, const OptText& type) const;

  Ref<ValidationResult> validate() const;
  /// Computed on the first call and never again.
  Dict get_statistics();

  /// `config` is a `SerializationConfig` or None.
  Dict to_document(const Any& config);
  Dict to_dict() const override { return const_cast<CobolProgram*>(this)->to_document({}); }
  void forget_caches() override {
    ASTNode::forget_caches();
    cached_statements_ = {};
  }

 private:
  Any statistics_;
  OptList<CobolStatement> cached_statements_;

 public:
  static constexpr auto fields =
      Fields{field("program_name", &CobolProgram::program_name).typed("str | None"),
             field("_divisions", &CobolProgram::divisions_by_name),
             field("contained_programs", &CobolProgram::contained_programs),
             field("referenced_names", &CobolProgram::referenced_names).typed("set[str] | None"),
             field("unexpanded_members", &CobolProgram::unexpanded_members),
             field("_statistics", &CobolProgram::statistics_),
             field("_cached_all_statements", &CobolProgram::cached_statements_)};
};

using ProgramClass = nb::class_<CobolProgram, ASTNode>;
ProgramClass bind_program(nb::module_& module);
void bind_detection(ProgramClass& program);
void bind_document(ProgramClass& program);

}  // namespace fernwick
