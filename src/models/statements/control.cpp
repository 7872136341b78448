/*
 * Fills in the nodes of EVALUATE, IF, SEARCH, PERFORM, GO TO and STOP, and binds them to Python.
 * Most setters do two things: they store a value in its field, and then either attach it as a
 * child when it is a node or list it among the operands when it is a name. The setters of a
 * PERFORM loop also record its kind, so the order in which they run decides the final
 * `perform_type`. Binding happens in two groups, branches and then transfers, after the base
 * module has been imported.
 */
#include "models/statements/control.hpp"

#include "models/statements/binding.hpp"

namespace fernwick {

// The statement becomes a child of the branch and not of the EVALUATE, which has the branch itself
// as its child.
void WhenClause::add_statement(const Ref<ASTNode>& statement) {
  statements.append(statement);
  attach(*this, statement);
}

// The keys are written by hand instead of through `add_fields`, so a new field of the branch must
// be added here as well as to its table. A branch is not a `CobolStatement` and so has no
// statement type or operands.
Dict WhenClause::to_dict() const {
  return {{"node_type"_t, node_type},
          {"selectors"_t, plain(selectors)},
          {"statements"_t, plain(statements)},
          {"location"_t, location.plain()},
          {"metadata"_t, shown_metadata()}};
}

// A subject is either a child or an operand, never both. For A + B the expression is attached and
// the operands stay as they are; for WS-X the text is listed among the operands and nothing is
// attached.
void EvaluateStatement::add_subject(const Any& subject) {
  if (const auto expression = ref_if<CobolExpression>(subject)) {
    subjects.append(expression);
    attach(*this, expression);
  } else {
    // Converted before either list is touched, so a value that cannot become a text leaves the
    // node unchanged.
    const auto text = from_python<Text>(subject.get());
    subjects.append(text);
    add_operand(text);
  }
}

// The WHEN OTHER branch is kept apart from `when_clauses` and must be attached here to be part of
// the tree.
void EvaluateStatement::set_default_when(const Ref<WhenClause>& clause) {
  default_when = clause;
  attach(*this, clause);
}

void IfStatement::set_condition(const Ref<ASTNode>& test) {
  condition = test;
  attach(*this, test);
}

void PerformStatement::set_target_paragraph(const OptText& paragraph) {
  target_paragraph = paragraph;
  // The target goes to the front, so it comes first even when the THRU name was set earlier: with
  // C already listed, setting A gives A, C.
  add_unique_operand(paragraph, true);
}

// The count is just stored. A data name given here does not enter the operands.
void PerformStatement::set_times_clause(const Any& count) {
  perform_type = "TIMES"_t;
  times_count = count;
}

// Marks the loop as UNTIL each time, so a caller that wants VARYING has to set that kind
// afterwards.
void PerformStatement::set_until_clause(const Ref<ASTNode>& condition) {
  perform_type = "UNTIL"_t;
  until_condition = condition;
  attach(*this, condition);
}

void PerformStatement::set_varying_clause(const OptText& variable, const OptText& from, const OptText& by,
                                          const Ref<ASTNode>& until) {
  // This must come before `mark_varying`, because it sets the type to UNTIL; the other way round
  // the loop would end up as UNTIL. It also stores and attaches the condition, which is why the
  // map below has no key for it.
  set_until_clause(until);
  mark_varying();
  varying_clause = Dict{{"variable"_t, variable}, {"from_value"_t, from}, {"by_value"_t, by}};
}

void PerformStatement::add_after_clause(const OptText& variable, const OptText& from, const OptText& by,
                                        const OptRef<ASTNode>& until) {
  // A further dimension carries its own condition in the map, and the key is present even when the
  // condition is None. `perform_type` is not changed, so VARYING has to come from `mark_varying`
  // or `set_varying_clause`.
  after_clauses.append(
      {{"variable"_t, variable}, {"from_value"_t, from}, {"by_value"_t, by}, {"until_condition"_t, until}});
  // A map is not a node, so the condition inside it is attached to the PERFORM directly.
  if (until) attach(*this, until);
}

Ref<PerformStatement> PerformStatement::set_test_timing(const Text& timing) {
  // Compared in upper case, so "after" is accepted and stored as "AFTER". Another word raises a
  // ValueError that quotes the input, and the old timing stays.
  const Text upper = timing.upper();
  if (!is_one_of(upper.view(), test_timings))
    throw_error(PyExc_ValueError, concat("Invalid test timing: ", timing));
  test_timing = upper;
  // Returns the node itself, so calls can be chained.
  return *this;
}

void GoStatement::set_target_paragraph(const Text& name) {
  // Set before the shared path below, which then finds a target and leaves it in place.
  target_paragraph = name;
  add_target_paragraph(name);
}

// The first name added also becomes `target_paragraph`. Adding A, B and C in turn leaves A there,
// and A, B, C both in `target_paragraphs` and in the operands.
void GoStatement::add_target_paragraph(const Text& name) {
  if (target_paragraph.is_none()) target_paragraph = name;
  unique_targets_.append(target_paragraphs, name);
  add_unique_operand(name);
}

void SearchStatement::add_when_clause(const OptText& condition, const Nodes& statements) {
  // A SEARCH branch is a map and not a `WhenClause`, so it cannot own children: its statements are
  // attached to the SEARCH itself. The condition is a text and is not listed among the operands.
  when_clauses.append(Dict{{"condition"_t, condition}, {"statements"_t, statements}});
  attach_all(*this, statements);
}

namespace {

// A method that appends a node to a list and attaches it.
template <class T, class Child>
auto child_appender(List<Child> T::* member) {
  // Captures the member pointer, so one template serves the lists of several classes;
  // `append_child` does both the appending and the attaching.
  return [member](T& self, const Ref<Child>& child) { self.append_child(self.*member, child); };
}

void bind_branches(nb::module_& module) {
  // Bound without `bind_statement`, as a branch derives from `ASTNode` and its constructor needs
  // the selectors too.
  bind_class<WhenClause, ASTNode>(module, "WhenClause", "One WHEN branch of an EVALUATE statement.")
      .def(Init<List<Any>, Location>(), "selectors"_a, "location"_a)
      .def("add_statement", &WhenClause::add_statement, "statement"_a, "Append a statement to the branch.");

  bind_statement<EvaluateStatement>(module, "EvaluateStatement", "An EVALUATE statement.")
      .def("add_subject", &EvaluateStatement::add_subject, "subject"_a,
           "Append a subject: a text or an expression.")
      .def("add_when_clause", child_appender(&EvaluateStatement::when_clauses), "clause"_a,
           "Append a branch.")
      .def("set_default_when", &EvaluateStatement::set_default_when, "clause"_a, "The WHEN OTHER branch.");

  bind_statement<IfStatement>(module, "IfStatement", "An IF statement.")
      .def("set_condition", &IfStatement::set_condition, "condition"_a, "Store and attach the condition.")
      .def("add_then_statement", child_appender(&IfStatement::then_statements), "statement"_a,
           "Append a statement to the THEN branch.")
      .def("add_else_statement", child_appender(&IfStatement::else_statements), "statement"_a,
           "Append a statement to the ELSE branch.");

  auto search =
      bind_statement<SearchStatement>(module, "SearchStatement", "A SEARCH or SEARCH ALL statement.");
  // Takes the whole clause at once and replaces what was stored, whereas the appenders of IF and
  // PERFORM add one statement per call.
  def_clause(search, "set_at_end_clause", &SearchStatement::at_end_clause);
  search
      .def("set_table_name", field_setter(&SearchStatement::table_name), "name"_a,
           "The table that is searched.")
      .def("set_varying_variable", field_setter(&SearchStatement::varying_variable), "variable"_a,
           "The VARYING item.")
      .def("add_when_clause", &SearchStatement::add_when_clause, "condition"_a, "statements"_a,
           "Append a branch.");
}

void bind_transfers(nb::module_& module) {
  using Perform = PerformStatement;
  // The two procedure names use different setters: the target moves to the front of the operands,
  // while the THRU name is added behind what is there.
  bind_statement<Perform>(module, "PerformStatement", "A PERFORM statement, of a procedure or in line.")
      .def("set_target_paragraph", &Perform::set_target_paragraph, "paragraph"_a,
           "The procedure that is performed.")
      .def("set_thru_paragraph", operand_setter(&Perform::thru_paragraph), "paragraph"_a,
           "The last procedure of a THRU range.")
      .def("set_times_clause", &Perform::set_times_clause, "count"_a,
           "TIMES, with an integer or a data name.")
      .def("set_until_clause", &Perform::set_until_clause, "condition"_a, "UNTIL.")
      .def("mark_varying", &Perform::mark_varying, "Mark the loop as VARYING before its phrase is known.")
      .def("set_varying_clause", &Perform::set_varying_clause, "variable"_a, "from_value"_a, "by_value"_a,
           "until_condition"_a, "The first dimension of VARYING.")
      .def("add_after_clause", &Perform::add_after_clause, "variable"_a, "from_value"_a, "by_value"_a,
           "until_condition"_a = nb::none(), "A further dimension of VARYING.")
      .def("set_test_timing", &Perform::set_test_timing, "test_timing"_a,
           "BEFORE or AFTER. Returns this node.")
      .def("add_inline_statement", child_appender(&Perform::inline_statements), "statement"_a,
           "Append a statement to the body.");

  // The DEPENDING ON item joins the operands but not `target_paragraphs`, so the targets can be
  // told from the selector.
  bind_statement<GoStatement>(module, "GoStatement", "A GO TO statement.")
      .def("set_target_paragraph", &GoStatement::set_target_paragraph, "name"_a, "The first target.")
      .def("add_target_paragraph", &GoStatement::add_target_paragraph, "name"_a, "A further target.")
      .def("set_depending_on_variable", operand_setter(&GoStatement::depending_on_variable), "var_name"_a,
           "The DEPENDING ON item.");

  bind_statement<StopStatement>(module, "StopStatement", "A STOP statement.");
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_models_statements_control, module) {
  module.doc() = "The nodes of the statements that steer control.";
  // The statement classes here derive from `CobolStatement` and the branch from `ASTNode`, so
  // their bases must be registered first.
  import_modules({"fernwick.models.statements.base"});
  bind_branches(module);
  bind_transfers(module);
}
