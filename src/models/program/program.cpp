/*
 * Implements the program node: adding divisions and nested programs, finding data items,
 * procedures and statements in them, and checking and counting the whole. Statement queries start
 * from one list, gathered by StatementCollector and cached until a division or a contained program
 * is added. Other queries walk the tree or the division map at each call, except the statistics,
 * which are kept from the first call. bind_program exposes the class and returns it, so that
 * further methods can be added.
 */
#include "models/program/program.hpp"

#include <unordered_map>

#include "models/data_items.hpp"
#include "models/node_core/walk.hpp"
#include "models/statements/kinds.hpp"
#include "models/statements/walk.hpp"
#include "support/bind.hpp"
#include "support/collector.hpp"
#include "support/probed_set.hpp"

namespace fernwick {
namespace {

// The pattern WS-* matches WS-TOTAL but not ws-total on every platform, since fnmatchcase does not
// fold case.
bool matches_wildcard(const Any& name, const Text& pattern) {
  // Looked up at the first call and then kept for the life of the process.
  static const nb::handle fnmatchcase = keep_forever(imported("fnmatch", "fnmatchcase"));
  return truthy(fnmatchcase(name, pattern));
}

// A statement can be reached as a child and through a list, or through a list alone, so the walk follows
// both and remembers what it has met.
class StatementCollector {
 public:
  // Walks with its own stack instead of recursion, so deeply nested statements do not use up the
  // call stack. A statement comes before the ones nested in it.
  Statements collect(const Any& root) {
    for (pending_ = {root}; !pending_.empty();) {
      check_interrupt();
      // Moved out before the pop because visit pushes onto the same vector, which may reallocate
      // and would leave a reference to its last element dangling.
      const Any value = std::move(pending_.back());
      pending_.pop_back();
      const auto queued = static_cast<std::ptrdiff_t>(pending_.size());
      visit(value);
      // visit queues in reading order, but the stack is taken from its end. With X waiting and A,
      // B just queued, X A B becomes X B A, so A is next, then B, then X.
      std::reverse(pending_.begin() + queued, pending_.end());
    }
    return found_;
  }

 private:
  // Handles three kinds of value: a list, a native node, and any other object that has a
  // node_type. Anything else, such as text or a map, is ignored.
  void visit(const Any& value) {
    if (const auto list = list_or_none<Any>(value); !list.is_none()) {
      // Lists are remembered as well as nodes, so one reached by two ways is opened once.
      if (first_visit(value)) queue_all(list);
    } else if (const ASTNode* node = as<ASTNode>(value)) {
      if (!first_visit(value)) return;
      // Added before anything it holds is queued, which puts the outer statement ahead of the
      // nested ones.
      if (const auto statement = ref_if<CobolStatement>(value)) found_.append(statement);
      if (!node->children.empty()) queue(node->children);
      // A paragraph may hold statements in its list that are not among its children. Those that
      // are in both are collected once, thanks to first_visit.
      if (node->node_type == "Paragraph"_t) queue(node->attribute("statements"_t));
      // What a clause holds without its owner having adopted it comes after the owner's children. A
      // branch list is taken as it is: a statement in it is collected, a WHEN node is walked through its
      // children and a SEARCH branch, which is a map, not at all.
      if (node->has_python_attributes() || node->schema().holds_statements()) {
        queue_clauses([&](const Text& name) { return node->attribute(name); });
      }
    } else if (has_attribute(value, "node_type"_t) && first_visit(value)) {
      // The same steps as for a native node, read through Python attributes, for objects that
      // merely look like nodes.
      queue(attribute_of(value, "children"_t));
      if (text_or_none(attribute_of(value, "node_type"_t)) == "Paragraph"_t)
        queue(attribute_of(value, "statements"_t));
      queue_clauses([&](const Text& name) { return attribute_of(value, name); });
    }
  }

  // Takes the way of reading as a parameter, so that native nodes and plain Python objects go
  // through the same clauses in the same order.
  void queue_clauses(auto&& read) {
    for (const Clause clause : clauses_in(BodyOrder::Collection)) queue(read(name_of(clause)));
  }

  void queue(const Any& value) {
    if (!value.is_none()) pending_.push_back(value);
  }

  void queue_all(const OptList<Any>& list) {
    for (const Any& item : list) {
      // Only spares the stack some entries. An item can still be queued twice before it is first
      // met, so first_visit remains the deciding test.
      if (!visited_.contains(item.ptr())) queue(item);
    }
  }

  bool first_visit(const Any& value) {
    if (!visited_.insert(value.ptr())) return false;
    // The set knows objects by address alone. An attribute may return a new object at each read,
    // and were it freed during the walk, another could take its address and be wrongly skipped.
    kept_alive_.push_back(value);
    return true;
  }

  Statements found_;
  std::vector<Any> pending_, kept_alive_;
  ProbedSet<const void*> visited_;
};

// Adds warnings only, so an empty division does not make an error.
void check_division(const CobolDivision& division, ValidationResult& result) {
  if (division.name == "DATA" && division.sections().empty())
    result.warnings.append("DATA DIVISION has no sections"_t);
  if (division.name == "PROCEDURE" && division.sections().empty())
    result.warnings.append("PROCEDURE DIVISION is empty"_t);
}

}  // namespace

void CobolProgram::add_division(const Ref<CobolDivision>& division) {
  // The division becomes a child as well as a map entry: tree walks find it by the first,
  // get_division by the second.
  attach(*this, division);
  divisions_by_name.set(division_name_of(*division), division);
  // The cached list was gathered from the old divisions, so the next query must walk again.
  cached_statements_ = {};
}

void CobolProgram::add_contained_program(const Ref<CobolProgram>& program) {
  attach(*this, program);
  contained_programs.append(program);
  // The cached list includes the statements of contained programs, so it is dropped here too.
  cached_statements_ = {};
}

OptRef<CobolDivision> CobolProgram::get_division(const Text& division) const {
  return from_python<OptRef<CobolDivision>>(divisions_by_name.get(division).get());
}

// Lists a section's top-level items first and then the descendants of each. With A holding A1 and
// B holding B1, the order is A, B, A1, B1, which is not source order. Without a DATA division the
// list is empty.
Nodes CobolProgram::get_data_items() const {
  Nodes items;
  const auto data = get_division("DATA"_t);
  if (!data) return items;
  for (const auto& section : data->section_nodes()) {
    items.extend(section->data_items);
    for (const Ref<ASTNode>& item : section->data_items) {
      const auto* ours = as<CobolDataItem>(item);
      // A native item is asked directly. A subclass may define get_all_children in Python, so it
      // is called by name, as is an item of any other class.
      if (ours && !ours->is_subclassed()) {
        items.extend(ours->get_all_children());
      } else {
        items.extend(Nodes::adopt(nb::list(call_method(item->self(), "get_all_children"_t))));
      }
    }
  }
  return items;
}

// Both conditions must hold, and one that is not given lets every item through. The level is
// compared by Python equality, so an item need not hold it as a native integer.
Nodes CobolProgram::find_data_items(const OptText& name_pattern, std::optional<int> level) const {
  return filter(get_data_items(), [&](const Ref<ASTNode>& item) {
    return (name_pattern.is_none() || matches_wildcard(nb::getattr(item->self(), "name"), name_pattern)) &&
           (!level || nb::getattr(item->self(), "level").equal(nb::int_(*level)));
  });
}

Nodes CobolProgram::get_procedures() const {
  Nodes procedures;
  const auto division = procedure_division();
  if (!division) return procedures;
  const auto sections = division->section_nodes();
  // Sections, then the paragraphs directly under the division, then those inside sections. With a
  // section S holding P1 and a loose paragraph P0, the result is S, P0, P1.
  procedures.extend(sections);
  procedures.extend(division->paragraphs);
  for (const auto& section : sections) procedures.extend(section->paragraphs);
  return procedures;
}

Nodes CobolProgram::find_procedures(const OptText& kind, const OptText& name_pattern) const {
  const ProcedureKind wanted = procedure_kind(kind);
  return filter(get_procedures(), [&](const Ref<ASTNode>& procedure) {
    if (wanted == ProcedureKind::Paragraph && !as<CobolParagraph>(procedure)) return false;
    if (wanted == ProcedureKind::Section && !as<CobolSection>(procedure)) return false;
    // A paragraph's name is used when there is one, otherwise the section's name.
    const Text name =
        text_or_none(procedure->attribute("paragraph_name"_t)).or_else(section_name_of(*procedure));
    // A procedure without a name passes any pattern.
    return name_pattern.is_none() || name.empty() || matches_wildcard(name, name_pattern);
  });
}

Statements CobolProgram::get_all_statements() {
  // Tests for None, not for emptiness, so a program without statements is walked once and its
  // empty list is kept.
  if (cached_statements_.is_none()) {
    const DepthGuard guard;
    // Only the PROCEDURE division is walked. Contained programs each supply their own list,
    // appended in the order they were added.
    Statements statements = StatementCollector().collect(procedure_division());
    for (const auto& program : contained_programs) statements.extend(program->all_statements());
    cached_statements_ = statements;
    // Held by the tree alone, it leaves the collector's sight with it.
    if (is_frozen()) collector::untrack(statements.to_python());
  }
  return Statements::adopt(cached_statements_.ptr());
}

Statements CobolProgram::find_statements(const OptText& type) {
  if (type.is_none()) return all_statements();
  return filter(all_statements(), [&](const auto& statement) { return statement->statement_type == type; });
}

Statements CobolProgram::find_statements_using_variable(const Text& variable) {
  // Looks for the text anywhere in an operand, so AMT also finds TOTAL-AMT and AMT(1). A statement
  // is listed once however many operands match.
  return filter(all_statements(), [&](const auto& statement) {
    return any_of(statement->operands, [&](const Text& operand) { return contains(operand, variable); });
  });
}

Nodes CobolProgram::get_nodes_in_division(const Text& division, const OptText& type) const {
  // A parent comes before its children, so its answer is at hand and a deep tree costs no more than a flat
  // one.
  std::unordered_map<const ASTNode*, OptText> known;
  const auto resolve = [&](const ASTNode& node) -> OptText {
    const auto above = known.find(node.parent().get());
    // Falls back to the full lookup for the node the walk starts from, whose parent is not in the
    // map, and for a class that overrides division_name, whose answer cannot be inferred from its
    // parent.
    if (above == known.end() || node.overrides("division_name"_t)) return division_name_of(node);
    const OptText own = node.own_division_name();
    // A node's own division name wins; a node without one takes its parent's.
    return own.is_none() ? above->second : own;
  };

  Nodes nodes;
  for (const Ref<ASTNode>& node : depth_first(*this)) {
    const OptText name = resolve(*node);
    // Nodes without children are left out, since the map is only ever searched for parents.
    if (!node->children.empty()) known[node.get()] = name;
    if (name == division && (type.is_none() || node->node_type == type)) nodes.append(node);
  }
  return nodes;
}

// Missing identification gives errors; order and emptiness give warnings. PROGRAM-ID is looked at
// only when the division exists, so at most one error is reported.
Ref<ValidationResult> CobolProgram::validate() const {
  auto result = make<ValidationResult>();
  if (!divisions_by_name.contains("IDENTIFICATION"_t)) {
    result->errors.append("Missing required IDENTIFICATION DIVISION"_t);
  } else if (!truthy(program_name.get())) {
    result->errors.append("Missing PROGRAM-ID in IDENTIFICATION DIVISION"_t);
  }

  const List<Text> standard{"IDENTIFICATION"_t, "ENVIRONMENT"_t, "DATA"_t, "PROCEDURE"_t};
  // The standard names that are present, in standard order. Absent divisions are left out, so they
  // cause no order warning.
  const Text expected =
      repr_of(filter(standard, [&](const Text& name) { return divisions_by_name.contains(name); }));
  // The same names in the order they were added; names outside the standard four are ignored. With
  // DATA added before IDENTIFICATION, found lists DATA first, expected lists it second, and the
  // texts differ. They then serve as the wording of the warning.
  const Text found = repr_of(
      filter(divisions_by_name.keys<Any>(), [&](const Any& name) { return standard.contains(name); }));
  if (found != expected) {
    result->warnings.append(
        Text(concat("Divisions not in standard order. Found: ", found, ", Expected: ", expected)));
  }

  for (const auto& division : divisions_by_name.values<CobolDivision>()) check_division(*division, *result);
  return result;
}

Dict CobolProgram::get_statistics() {
  // Counted once and kept; adding a division later does not reset it, unlike the cached
  // statements.
  if (statistics_.is_none()) {
    int data_items = 0, procedures = 0, statements = 0;
    // A line read back from JSON can be any number, 2.0 say, and is kept as it was read.
    nb::object last_line = nb::int_(0);
    for (const Ref<ASTNode>& node : depth_first(*this)) {
      // Keeps the highest line seen, so total_lines is the last line that a node starts on. The
      // comparison is Python's, which lets integers and other numbers mix.
      if (const nb::object line = node->location.line_value(); !line.is_none() && line > last_line)
        last_line = line;
      if (as<CobolDataItem>(node)) {
        ++data_items;
      } else if (as<CobolParagraph>(node) || as<CobolSection>(node)) {
        ++procedures;
      } else if (node->node_type == "Statement"_t) {
        ++statements;
      }
    }
    // division_count comes from this program's own map, where divisions of one name count once;
    // the other figures come from the walk over the tree.
    statistics_ = Dict{{"total_lines"_t, last_line},
                       {"data_item_count"_t, data_items},
                       {"procedure_count"_t, procedures},
                       {"statement_count"_t, statements},
                       {"division_count"_t, divisions_by_name.size()}};
  }
  return from_python<Dict>(statistics_.get());
}

ProgramClass bind_program(nb::module_& module) {
  using Program = CobolProgram;
  auto program = bind_class<Program, ASTNode>(module, "CobolProgram",
                                              "One program: its divisions and the programs it contains.");
  for (const auto& [property, name] : {std::pair{"identification_division", "IDENTIFICATION"},
                                       {"environment_division", "ENVIRONMENT"},
                                       {"data_division", "DATA"},
                                       {"procedure_division", "PROCEDURE"}}) {
    // The name is copied into the lambda because the getter outlives the loop. The pointer stays
    // valid, as it points to a string literal.
    program.def_prop_ro(
        property, [name = name](const Program& self) { return self.get_division(Text(name)); },
        "The division, or None when the program has none.");
  }
  return program.def(Init<Any, Location>(), "program_name"_a, "location"_a)
      .def_prop_ro(
          "divisions", [](const Program& self) { return self.divisions_by_name.values<CobolDivision>(); },
          "The divisions, in the order they were added.")
      .def("add_division", &Program::add_division, "division"_a,
           "Add a division; it hides an earlier one of its name.")
      .def("add_contained_program", &Program::add_contained_program, "program"_a, "Add a nested program.")
      .def("get_division", &Program::get_division, "name"_a, "The division of exactly that name, or None.")
      .def(
          "has_division",
          [](const Program& self, const Text& name) { return self.divisions_by_name.contains(name); },
          "name"_a, "Whether a division has exactly that name.")
      .def("get_data_items", &Program::get_data_items,
           nb::sig("def get_data_items(self) -> list[fernwick.models.data_items.CobolDataItem]"),
           "Every item of the DATA division.")
      .def("find_data_items", &Program::find_data_items, "name_pattern"_a = nb::none(),
           "level"_a = nb::none(), "The data items that match a case-sensitive wildcard pattern and a level.")
      .def("get_procedures", &Program::get_procedures,
           nb::sig("def get_procedures(self) -> list[CobolSection | CobolParagraph]"),
           "The sections of the PROCEDURE division, then its paragraphs.")
      .def(
          "find_procedures", &Program::find_procedures, "proc_type"_a = nb::none(),
          "name_pattern"_a = nb::none(),
          "The procedures of a type, 'PARAGRAPH' or 'SECTION', that match a case-sensitive wildcard pattern.")
      .def("get_all_statements", &Program::get_all_statements,
           "Every statement, nested ones and those of contained programs included. The list is cached: do "
           "not change it.")
      .def("find_statements", &Program::find_statements, "stmt_type"_a = nb::none(),
           "The statements of a type, such as 'READ'.")
      .def("find_statements_using_variable", &Program::find_statements_using_variable, "variable_name"_a,
           "The statements with an operand that contains the text.")
      .def("get_nodes_in_division", &Program::get_nodes_in_division, "division_name"_a,
           "node_type"_a = nb::none(), "The nodes that lie in a division, or those of one node type.")
      .def(
          "get_statements_in_division",
          [](const Program& self, const Text& division) {
            // Selects by class after the division is settled, so statements of every node type are
            // kept.
            return filter(self.get_nodes_in_division(division, {}),
                          [](const auto& node) { return as<CobolStatement>(node); });
          },
          "division_name"_a, "The statements that lie in a division.")
      .def(
          "find_dead_code",
          [](const Program& self) -> Any {
            // Imported when the method is called, so loading this module does not load the
            // analysis package.
            return call_method(imported("fernwick.analysis.dead_code", "DeadCodeAnalyzer")(), "analyze"_t,
                               self.self());
          },
          "The `DeadCodeReport` of the procedures that no path reaches.")
      .def("validate", &Program::validate, "Check that the divisions are present, in order and not empty.")
      .def("get_statistics", &Program::get_statistics,
           "Counts for the whole tree, as it stood at the first call.");
}

}  // namespace fernwick
