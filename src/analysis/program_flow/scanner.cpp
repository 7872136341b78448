/*
 * Turns a PROCEDURE division into the nodes, branch nodes, edges and exit facts of a flow graph,
 * written into containers that the scanner shares with its caller. Procedures are collected first,
 * since statements are filed under the nodes and ids made then, and entry points are resolved
 * through the same table of names. Each paragraph then gets a ParagraphScan of its own, which
 * works through nested statements with an explicit stack, counts them on the paragraph's node and
 * hands control transfers to the edge collector. IF and EVALUATE become branch nodes with arms,
 * and an arm's id replaces the paragraph's name as the source for what is nested in it.
 */
#include "analysis/program_flow/scanner.hpp"

#include <unordered_set>

#include "analysis/program_flow/edges.hpp"
#include "models/sql_statements.hpp"
#include "models/statements/call.hpp"
#include "models/statements/control.hpp"
#include "models/statements/data.hpp"
#include "models/statements/exec.hpp"
#include "models/statements/kinds.hpp"
#include "models/statements/misc.hpp"
#include "models/statements/texts.hpp"
#include "models/statements/walk.hpp"
#include "support/bind.hpp"
#include "support/guard.hpp"

namespace fernwick {
namespace {

// The clause bodies of a statement without a rule of its own, in the order they are walked. Only the module's
// constant: the walk itself finds every clause body of the statement's class.
constexpr std::string_view clause_body_names[] = {
    "at_end_clause", "not_at_end_clause", "invalid_key_clause", "not_invalid_key_clause",
    "at_eop_clause", "not_at_eop_clause", "on_size_error",      "not_on_size_error",
    "on_overflow",   "not_on_overflow",   "on_exception",       "not_on_exception"};

// Built once, on the first call, and then handed out by reference, so the Text objects are not
// made while the library is still being loaded.
const std::vector<Text>& clause_body_attributes() {
  static const std::vector<Text> names = [] {
    std::vector<Text> made;
    for (const std::string_view name : clause_body_names) made.push_back(Text::constant(name));
    return made;
  }();
  return names;
}

void add_to_set(const Any& set, const Text& name) { call_method(set.get(), "add"_t, name); }

// None for a list that was never used.
List<Any> as_list(const Any& value) {
  return value.is_none() ? List<Any>() : from_python<List<Any>>(value.get());
}

// One paragraph's scan. The work stack takes the place of recursion, so nesting costs no call depth:
// each entry is a statement to visit, or the arm of an EVALUATE to open, with all it needs.
class ParagraphScan {
 public:
  ParagraphScan(ProcedureScanner& scanner, Text proc_name, Ref<FlowNode> node)
      : scanner_(scanner), proc_name_(std::move(proc_name)), node_(std::move(node)) {}

  /// Whether some statement met could keep control from running out of the paragraph's end, or is an EXEC.
  bool may_leave() const { return may_leave_; }

  // The stack is last in, first out, and lists go on it backwards, so statements are visited in
  // source order. For A then B, A is popped first, and whatever A pushes lies above B, so A's
  // nested statements are finished before B starts.
  void run(const Nodes& statements) {
    push_many(statements.to_python(), proc_name_, {});
    while (!work_.empty()) {
      check_interrupt();
      // The task is moved out before the visit because visiting pushes onto work_, which may
      // reallocate and leave a reference to the old entry dangling.
      Task task = std::move(work_.back());
      work_.pop_back();
      // The flag is restored from each task, since push_many stamps the current value on whatever
      // the visit pushes. Without this, a statement after a loop would inherit the flag of the
      // loop's last statement.
      in_loop_ = task.in_loop;
      task.arm_opening ? open_arm(task) : visit(task.statement, task.source_id, task.arm);
    }
  }

 private:
  // One struct serves both kinds of work. For an arm to open, source_id is the arm's own id and
  // branch is the node the arm joins; for a statement to visit, source_id is the paragraph or arm
  // around it, and branch, is_other and location stay at their defaults.
  struct Task {
    Any statement;  ///< Or the WHEN clause of an arm to open.
    Text source_id;
    OptRef<BranchArm> arm;
    bool arm_opening = false;
    OptRef<BranchNode> branch;
    bool is_other = false;
    Location location;
    bool in_loop = false;  ///< Inside the body of an inline PERFORM that loops.
  };

  using Group = std::tuple<Any, Text, OptRef<BranchArm>>;

  void push_many(const Any& statements, const Text& source_id, const OptRef<BranchArm>& arm) {
    const List<Any> list = as_list(statements);
    // The test comes before the decrement, so the unsigned index never goes below zero in the
    // body: three statements give 2, 1, 0, and an empty list pushes nothing.
    for (std::size_t i = list.size(); i-- > 0;) {
      work_.push_back({list.unchecked(i), source_id, arm});
      work_.back().in_loop = in_loop_;
    }
  }

  // Groups go on in reverse as well, so the first group ends on top: all of a THEN body is visited
  // before any of the ELSE body.
  void push_sequential(const std::vector<Group>& groups) {
    for (auto group = groups.rbegin(); group != groups.rend(); ++group)
      push_many(std::get<0>(*group), std::get<1>(*group), std::get<2>(*group));
  }

  // Calls the C++ method directly when the collector is an EdgeCollector that does not override
  // it. Otherwise the call goes through Python by name, so a subclass's method, or an unrelated
  // object with the same methods, is still used. The name and the member pointer passed in must
  // therefore stand for the same method.
  void collect(const Text& method, void (EdgeCollector::*direct)(const Any&, const Text&),
               const Any& statement, const Text& source) {
    auto* collector = as<EdgeCollector>(scanner_.collector.get());
    if (collector && !collector->overrides(method)) return (collector->*direct)(statement, source);
    call_method(scanner_.collector.get(), method, statement, source);
  }

  // Targets are kept in upper case and once each, so two PERFORMs of the same paragraph in one arm
  // leave one entry. Outside an arm there is nothing to record on.
  void record_target(const OptRef<BranchArm>& arm, const OptText& target) {
    if (arm && !target.empty()) arm->nested_call_targets.append_unique(target.upper());
  }

  // Each exit adds the paragraph to the shared set of exit points, but the node keeps only the
  // first kind and place it is given.
  void mark_exit(const Text& kind, const ASTNode& statement) {
    add_to_set(scanner_.exit_points, proc_name_);
    ProcedureScanner::record_exit_statement(*node_, kind, own_location(statement));
  }

  // Files one statement: objects that are not statement nodes and those already seen in this
  // paragraph are dropped before anything is counted, so a statement reachable by two routes
  // counts once. The type then selects the counters and edges, and the nested bodies are pushed
  // last.
  void visit(const Any& statement, const Text& source_id, const OptRef<BranchArm>& arm) {
    const nb::handle object = statement.get();
    if (!as<ASTNode>(object) && !has_attribute(statement, "node_type"_t)) return;
    if (!visited_.insert(object.ptr()).second) return;
    held_.push_back(statement);
    FlowNode& node = *node_;
    ++node.statement_count;
    // Read as the property would give it, without asking Python for statements of our own classes.
    const auto* own = as<CobolStatement>(object);
    const Text type = own && !own->has_python_attributes()
                          ? Text(own->statement_type)
                          : text_or_none(attribute_of(statement, "statement_type"_t));
    if (!type.empty()) node.statement_types.add(type);

    if (const auto* perform = as<PerformStatement>(object)) {
      ++node.perform_count;
      auto* collector = as<EdgeCollector>(scanner_.collector.get());
      // Remembers how many edges stood before this PERFORM, so that only its own are marked below.
      // With 5 edges before and 7 after, those at 5 and 6 become loop edges. This holds for an
      // overridden process_perform too, as the list is read after the call.
      const std::size_t before = collector ? collector->edges.size() : 0;
      collect("process_perform"_t, &EdgeCollector::process_perform, statement, proc_name_);
      // A PERFORM in the body of a loop runs as often as the loop goes round.
      if (collector && in_loop_) {
        for (std::size_t i = before; i < collector->edges.size(); ++i) collector->edges[i]->is_loop = true;
      }
      record_target(arm, perform->target_paragraph);
      if (!perform->inline_statements.empty() && is_loop(perform_kind(perform->perform_type))) {
        // The flag needs to be true only while the bodies are pushed, because each task takes a
        // copy of it. A PERFORM without a loop inside a looping one goes to the common push at the
        // end, where the outer true value still holds.
        const bool outer = std::exchange(in_loop_, true);
        push_bodies(statement, source_id, arm);
        in_loop_ = outer;
        return;
      }
    } else if (const auto* go = as<GoStatement>(object)) {
      may_leave_ = true;
      ++node.goto_count;
      collect("process_goto"_t, &EdgeCollector::process_goto, statement, proc_name_);
      record_target(arm, go->target_paragraph);
    } else if (as<CallStatement>(object)) {
      ++node.call_count;
      collect("process_call"_t, &EdgeCollector::process_call, statement, proc_name_);
    } else if (const auto* branch = as<IfStatement>(object)) {
      // IF and EVALUATE push their own bodies and return. The common push at the end would put the
      // same statements on top of the stack, to be visited first under the outer source, and their
      // arms would then skip them as already seen. The outer arm is not passed on, so a target is
      // recorded only on the innermost IF or EVALUATE arm.
      return visit_if(*branch, source_id);
    } else if (auto* evaluate = as<EvaluateStatement>(object)) {
      return visit_evaluate(*evaluate, source_id);
    } else if (const auto* search = as<SearchStatement>(object)) {
      visit_search(*search);
    } else if (as<SortStatement>(object)) {
      collect("process_sort"_t, &EdgeCollector::process_sort, statement, proc_name_);
    } else if (as<MergeStatement>(object)) {
      collect("process_merge"_t, &EdgeCollector::process_merge, statement, proc_name_);
    } else if (as<AlterStatement>(object)) {
      // ALTER hands the collector the source id, which is an arm's id inside a branch; the other
      // statements hand it the paragraph's name.
      collect("process_alter"_t, &EdgeCollector::process_alter, statement, source_id);
    } else if (as<CancelStatement>(object)) {
      collect("process_cancel"_t, &EdgeCollector::process_cancel, statement, proc_name_);
    } else if (const auto* markup = as<XmlJsonStatement>(object);
               markup && !markup->processing_procedure.empty()) {
      collect("process_xml_parse"_t, &EdgeCollector::process_xml_parse, statement, proc_name_);
      record_target(arm, markup->processing_procedure);
    } else if (as<ReturnStatement>(object)) {
      // COBOL's RETURN reads a record from a sort or merge file and control goes on from there, so
      // it is not marked as an exit.
      node.has_return = true;
      // Its bodies belong to the paragraph, not to the arm's decision.
      return push_bodies(statement, proc_name_, arm);
    } else if (const auto* stop = as<StopStatement>(object)) {
      // Any STOP counts as possibly leaving, but only one that ends the run becomes an exit point;
      // STOP with a literal can resume.
      may_leave_ = true;
      if (ending_of(object) == Ending::StopRun) {
        node.has_stop_run = true;
        mark_exit("STOP RUN"_t, *stop);
      }
    } else if (const auto* goback = as<GobackStatement>(object)) {
      may_leave_ = true;
      node.has_goback = true;
      mark_exit("GOBACK"_t, *goback);
    } else if (const auto* exit = as<ExitStatement>(object)) {
      visit_exit(*exit);
    } else if (const auto* cics = as<ExecCicsStatement>(object)) {
      // Any EXEC CICS may pass control elsewhere, but only a command that hands control back to
      // CICS is recorded as an exit. The command is part of the kind: with RETURN it reads "EXEC
      // CICS RETURN".
      may_leave_ = true;
      if (ending_of(object) == Ending::ToCics)
        mark_exit(Text(concat("EXEC CICS ", cics->cics_command.view())), *cics);
    } else if (as<NextSentenceStatement>(object) || as<ExecSQLStatement>(object)) {
      may_leave_ = true;
    }
    push_bodies(statement, source_id, arm);
  }

  /// Every list of statements nested in the statement, each visited whole before the next.
  void push_bodies(const Any& statement, const Text& source_id, const OptRef<BranchArm>& arm) {
    // Statements that are not nodes of our own classes have their bodies looked up through the
    // Python object. Both routes ask for the same Flow order, and the reverse loop below keeps it
    // on the stack.
    const auto* node = as<ASTNode>(statement);
    const std::vector<Body> bodies =
        node ? bodies_of(*node, BodyOrder::Flow) : bodies_of_object(statement, BodyOrder::Flow);
    for (auto body = bodies.rbegin(); body != bodies.rend(); ++body)
      push_many(body->statements.to_python(), source_id, arm);
  }

  void visit_exit(const ExitStatement& exit) {
    FlowNode& node = *node_;
    // Only EXIT PROGRAM is an exit point of the graph; the others set a flag on the node. EXIT
    // PERFORM and EXIT PERFORM CYCLE share one flag, so the node cannot tell them apart.
    switch (exit_kind(exit)) {
      case ExitKind::Program:
        node.has_exit_program = true;
        mark_exit("EXIT PROGRAM"_t, exit);
        break;
      case ExitKind::Section: node.has_exit_section = true; break;
      case ExitKind::Paragraph: node.has_exit_paragraph = true; break;
      case ExitKind::Perform:
      case ExitKind::PerformCycle: node.has_exit_perform = true; break;
      default: break;
    }
  }

  void visit_search(const SearchStatement& search) {
    FlowNode& node = *node_;
    ++node.search_count;
    // SEARCH leaves a decision but no branch node or arms. Its bodies go through the common push,
    // so their statements keep the source and arm that surround the SEARCH.
    Decision decision{.kind = Decision::Kind::Search,
                      .has_other = !search.at_end_clause.empty(),
                      .text = Any(search.table_name),
                      .when_count = search.when_clauses.size()};
    decision.place_at(search.location);
    node.decisions.append(std::move(decision));
  }

  // The count covers the arm's own list, not statements nested deeper: an arm holding one IF with
  // five statements inside counts 1. The nested call targets are still empty here and are filled
  // in as the body is visited.
  Ref<BranchArm> make_arm(const Text& id, const Text& type, const Text& label, const Any& statements) {
    const List<Any> list = as_list(statements);
    return make<BranchArm>({.arm_id = id,
                            .arm_type = type,
                            .label = label,
                            .statement_count = static_cast<int>(list.size()),
                            .summary = summarize_arm(list)});
  }

  void visit_if(const IfStatement& branch, const Text& source_id) {
    FlowNode& node = *node_;
    ++node.if_count;
    // Without a condition the text is just "IF", and has_condition on the decision tells this
    // apart from a rendered condition.
    const Text condition = branch.condition ? render_condition_text(branch.condition) : "IF"_t;
    Decision decision{.kind = Decision::Kind::If,
                      .has_other = !branch.else_statements.empty(),
                      .has_condition = bool(branch.condition),
                      .text = Any(condition)};
    decision.place_at(branch.location);
    node.decisions.append(std::move(decision));

    // The sequence number lives on the scanner and is shared by IF and EVALUATE across paragraphs,
    // so ids do not clash. If it stood at 0, an IF in MAIN becomes MAIN__IF_1 with the arm
    // MAIN__IF_1__THEN, and an EVALUATE after it MAIN__EVAL_2.
    const Text id(concat(proc_name_.view(), "__IF_", ++scanner_.branch_seq));
    const Text then_id(concat(id.view(), "__THEN")), else_id(concat(id.view(), "__ELSE"));
    const Any then_body = to_read(branch.then_statements), else_body = to_read(branch.else_statements);
    const auto then_arm = make_arm(then_id, "THEN"_t, "THEN"_t, then_body);
    // The ELSE arm is made even when the source has none, so an IF always has two arms and three
    // edges. An absent ELSE shows as an arm with 0 statements and as has_other being false on the
    // decision.
    const auto else_arm = make_arm(else_id, "ELSE"_t, "ELSE"_t, else_body);
    const Location at = own_location(branch);
    scanner_.branch_nodes.append(make<BranchNode>({.node_id = id,
                                                   .branch_type = "IF"_t,
                                                   .parent_proc = proc_name_,
                                                   .location = at,
                                                   .condition_text = condition,
                                                   .arms = {then_arm, else_arm}}));
    scanner_.edges.append(make_edge(source_id, id, EdgeType::IfBranch, at));
    scanner_.edges.append(make_edge(id, then_id, EdgeType::IfThen, at));
    scanner_.edges.append(make_edge(id, else_id, EdgeType::IfElse, at));
    push_sequential({{then_body, then_id, then_arm}, {else_body, else_id, else_arm}});
  }

  // Labels an arm by its first selector only; further ones do not show. A range from 1 to 9 gives
  // "WHEN 1..9". When the kind is not one of those named, the label falls back to the clause's
  // place, counted from 1, as in "WHEN 3".
  static Text when_label(const WhenClause& clause, std::size_t position) {
    const Any selector = clause.selectors.empty() ? Any(Dict().to_python()) : clause.selectors[0];
    const bool is_map = Dict::accepts(selector.get());
    const Dict map = is_map ? Dict::adopt(selector.get()) : Dict();
    const auto part = [&](const Text& key) { return map.contains(key) ? str_of(map.get(key)) : Text(""_t); };
    switch (selector_kind(map.get("type"_t))) {
      case SelectorKind::Any: return "WHEN ANY"_t;
      case SelectorKind::Literal:
      case SelectorKind::Identifier: return Text(concat("WHEN ", part("value"_t).view()));
      case SelectorKind::Range:
        return Text(concat("WHEN ", part("start"_t).view(), "..", part("end"_t).view()));
      case SelectorKind::Condition: return Text(concat("WHEN ", part("text"_t).view()));
      case SelectorKind::Other: break;
    }
    return Text(concat("WHEN ", position));
  }

  void visit_evaluate(EvaluateStatement& evaluate, const Text& source_id) {
    FlowNode& node = *node_;
    ++node.evaluate_count;
    List<Any> subjects;
    std::vector<std::string> texts;
    // Subjects that have to_dict are stored in that form and rendered as condition text; others
    // are kept as they are and turned into strings. Two subjects A and B give the condition "A,
    // B".
    for (const Any& subject : evaluate.subjects) {
      if (has_attribute(subject, "to_dict"_t)) {
        subjects.append(call_method(subject.get(), "to_dict"_t));
        texts.emplace_back(render_condition_text(subject).view());
      } else {
        subjects.append(subject);
        texts.emplace_back(str_of(subject).view());
      }
    }
    const std::string joined = join(texts, ", ");
    const Text condition = joined.empty() ? "EVALUATE"_t : Text(joined);
    // when_count leaves out WHEN OTHER, which has_other reports: three WHENs and a WHEN OTHER give
    // 3 and true.
    Decision decision{.kind = Decision::Kind::Evaluate,
                      .has_other = bool(evaluate.default_when),
                      .when_count = evaluate.when_clauses.size(),
                      .subjects = subjects};
    decision.place_at(evaluate.location);
    node.decisions.append(std::move(decision));

    const Text id(concat(proc_name_.view(), "__EVAL_", ++scanner_.branch_seq));
    const Location at = own_location(evaluate);
    const auto branch = make<BranchNode>({.node_id = id,
                                          .branch_type = "EVALUATE"_t,
                                          .parent_proc = proc_name_,
                                          .location = at,
                                          .condition_text = condition});
    scanner_.branch_nodes.append(branch);
    scanner_.edges.append(make_edge(source_id, id, EdgeType::EvaluateBranch, at));

    // Every arm is made now, in WHEN order; each opens, and has its body scanned, in turn.
    std::vector<Task> arms;
    std::size_t position = 0;
    for (const auto& clause : evaluate.when_clauses) {
      const Text label = when_label(*clause, ++position);
      const Text arm_id(concat(id.view(), "__WHEN_", position));
      const auto arm = make_arm(arm_id, "WHEN"_t, label, clause->statements.to_python());
      // The values follow the order of Task's fields, so a field added in the middle would shift
      // them. in_loop_ is passed here because these tasks do not go through push_many, which would
      // otherwise set it.
      arms.push_back({clause, arm_id, arm, true, branch, false, at, in_loop_});
    }
    if (const auto other = evaluate.default_when) {
      const Text arm_id(concat(id.view(), "__WHEN_OTHER"));
      const auto arm = make_arm(arm_id, "WHEN_OTHER"_t, "WHEN OTHER"_t, other->statements.to_python());
      arms.push_back({other, arm_id, arm, true, branch, true, at, in_loop_});
    }
    // The first WHEN ends on top. Opening it pushes its body above the second WHEN, so the edges
    // come out as the first arm's, then those of the statements in it, then the second arm's.
    for (auto task = arms.rbegin(); task != arms.rend(); ++task) work_.push_back(std::move(*task));
  }

  // The arm joins its branch only now, when its turn comes. The branch node is already in the
  // shared list and is held by reference, so it gains its arms there one by one.
  void open_arm(const Task& task) {
    task.branch->arms.append(task.arm);
    const Text& label = task.arm->label;
    scanner_.edges.append(make_edge(task.branch->node_id, task.source_id,
                                    task.is_other ? EdgeType::EvaluateWhenOther : EdgeType::EvaluateWhen,
                                    task.location, task.is_other ? "WHEN OTHER"_t : label));
    const auto clause = from_python<Ref<WhenClause>>(task.statement.get());
    push_many(clause->statements.to_python(), task.source_id, task.arm);
  }

  ProcedureScanner& scanner_;
  const Text proc_name_;
  const Ref<FlowNode> node_;
  std::vector<Task> work_;
  // Belongs to one scan, so the check for repeats works within a paragraph and not between
  // paragraphs.
  std::unordered_set<PyObject*> visited_;
  std::vector<Any> held_;  ///< Keeps each visited statement alive, so that its address stays its own.
  bool in_loop_ = false;   ///< Whether the statement being visited stands in an inline loop.
  bool may_leave_ = false;
};

}  // namespace

bool is_valid_procedure_name(const OptText& name) { return !name.empty() && name.view() != "."; }

// Looks the id up by the paragraph's address, not its name, so paragraphs that share a name can
// have different ids. One that was never collected falls back to its name in upper case.
Text ProcedureScanner::id_of(const CobolParagraph& paragraph) const {
  const auto found = paragraph_ids_.find(&paragraph);
  return found == paragraph_ids_.end() ? paragraph.paragraph_name.upper() : found->second;
}

// Tries the identity of the Text object first, which needs no string built, then compares by
// content, so an equal name held in another object is still found. made_by_text_ stores the Text
// beside the node, which keeps that address from being reused.
OptRef<FlowNode> ProcedureScanner::node_named(const Text& name) const {
  if (const auto same = made_by_text_.find(name.ptr()); same != made_by_text_.end())
    return same->second.second;
  const auto found = made_.find(std::string(name.view()));
  return found == made_.end() ? OptRef<FlowNode>() : OptRef<FlowNode>(found->second);
}

// The first procedure with a name wins; a later one changes neither the map nor the order, so the
// two stay in step. A name already in the caller's map is left alone as well, and then has no
// entry in made_.
void ProcedureScanner::add_node(const Text& name, const Text& type, const Location& at) {
  if (nodes.contains(name)) return;
  const auto node = make<FlowNode>({.name = name, .procedure_type = type, .location = at});
  if (made_.emplace(name.view(), node).second) made_by_text_.try_emplace(name.ptr(), name, node);
  nodes.set(name, node);
  ordered_procedures.append(name);
}

void ProcedureScanner::collect_procedures(const CobolDivision& division) {
  const std::vector<Ref<ASTNode>> items = procedures_by_line(division);
  // Checked before anything is reset, so a failure here leaves the names and ids of an earlier
  // call as they were.
  for (const auto& item : items) {
    if (!item->location)
      throw_error(PyExc_AttributeError, "A procedure without a location has no place in order");
  }
  names = ProcedureNames();
  paragraph_ids_.clear();
  // Every name is counted before the first id is made below, so ids are given out with the full
  // counts known. Both passes skip the same invalid names. A section without a name gets no node,
  // but its paragraphs still do.
  for (const auto& item : items) {
    if (const auto* section = as<CobolSection>(item)) {
      if (!section->name.empty()) names.count(section->name);
      for (const auto& paragraph : section->paragraphs) {
        if (is_valid_procedure_name(paragraph->paragraph_name)) names.count(paragraph->paragraph_name);
      }
    } else if (const auto* paragraph = as<CobolParagraph>(item);
               paragraph && is_valid_procedure_name(paragraph->paragraph_name)) {
      names.count(paragraph->paragraph_name);
    }
  }
  const auto add_paragraph = [&](const CobolParagraph& paragraph, const Text& section) {
    if (!is_valid_procedure_name(paragraph.paragraph_name)) return;
    const Text id = names.add(paragraph.paragraph_name, section);
    paragraph_ids_.try_emplace(&paragraph, id);
    add_node(id, "PARAGRAPH"_t, own_location(paragraph));
  };
  for (const auto& item : items) {
    if (const auto* section = as<CobolSection>(item)) {
      if (!section->name.empty()) add_node(names.add(section->name, {}), "SECTION"_t, own_location(*section));
      for (const auto& paragraph : section->paragraphs) add_paragraph(*paragraph, section->name.upper());
    } else {
      add_paragraph(*from_python<Ref<CobolParagraph>>(item.ptr()), ""_t);
    }
  }
}

void ProcedureScanner::scan_statements(const CobolDivision& division) {
  // Asked once: a subclass that scans paragraphs itself does so for all of them.
  const bool overridden = overrides("_scan_paragraph_statements"_t);
  for (const auto& paragraph : paragraphs_in(division, ParagraphOrder::SectionsFirst)) {
    if (!is_valid_procedure_name(paragraph->paragraph_name)) continue;
    // Must be set before the call: scan_paragraph_statements takes the name from here and not from
    // its argument, and a Python override can rely on it in the same way.
    current_procedure = id_of(*paragraph);
    if (overridden) {
      call_method(self(), "_scan_paragraph_statements"_t, paragraph);
    } else {
      scan_paragraph_statements(paragraph);
    }
  }
}

void ProcedureScanner::scan_paragraph_statements(const Ref<CobolParagraph>& paragraph) {
  const Text proc_name = current_procedure;
  if (proc_name.empty()) return;
  // The map may also hold nodes that Python code put there.
  OptRef<FlowNode> node = node_named(proc_name);
  if (!node) {
    if (!nodes.contains(proc_name)) return;
    node = from_python<Ref<FlowNode>>(nodes.get(proc_name).get());
  }
  ParagraphScan scan(*this, proc_name, node);
  scan.run(paragraph->statements);
  // Only a paragraph that was scanned in full gets this far; one without a name or node returned
  // earlier and is not listed as plain.
  if (!scan.may_leave()) plain_paragraphs_.insert(paragraph.get());
  const Nodes& statements = paragraph->statements;
  // Looks only at the paragraph's own list. A STOP RUN inside an IF does not make the paragraph
  // terminating, since the other path may run on. The first hit settles it.
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (is_terminator(statements.unchecked(i))) {
      add_to_set(terminating_paragraphs, proc_name);
      break;
    }
  }
}

void ProcedureScanner::collect_entry_points(CobolProgram& program) {
  for (const auto& statement : program.all_statements()) {
    const auto* entry = as<EntryStatement>(*statement);
    if (!entry || entry->entry_name.empty()) continue;
    // Quotes are stripped before blanks, so a literal such as ' ' counts as having no name and is
    // passed over, while 'LOAD' is kept.
    if (Text(strip(entry->entry_name.view(), "'\"")).stripped().empty()) continue;
    const Text paragraph = section_name_of(*entry).stripped();
    // Depends on the names filled by collect_procedures. Several ENTRY statements in one paragraph
    // add it once.
    if (!paragraph.empty()) entry_points.append_unique(names.resolve(paragraph, {}, ""_t));
  }
}

void ProcedureScanner::record_exit_statement(FlowNode& node, const OptText& kind, const Location& location) {
  // The kind marks the record as filled: if STOP RUN came first, a later GOBACK changes neither
  // kind nor location, so the two always describe the same statement.
  if (!node.exit_statement_kind.is_none()) return;
  node.exit_statement_kind = kind;
  node.exit_statement_location = location;
}

bool ProcedureScanner::is_terminator(const Any& statement) {
  const nb::handle object = statement.get();
  if (ends_program(ending_of(object))) return true;
  // GO TO with DEPENDING ON does not end the flow, since control goes on to the next statement
  // when the value picks none of the targets. A GO TO without a target, the form that ALTER fills
  // in, does not count either.
  if (const auto* go = as<GoStatement>(object))
    return !go->target_paragraph.empty() && go->depending_on_variable.empty();
  return false;
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_analysis_program_flow_scanner, module) {
  module.doc() = "The scan of a PROCEDURE division into the nodes and facts of its flow graph.";
  import_modules({"fernwick.models.program", "fernwick.models.statements.control",
                  "fernwick.models.statements.call", "fernwick.models.statements.misc",
                  "fernwick.models.statements.data", "fernwick.analysis.program_flow.models",
                  "fernwick.analysis.program_flow.edges", "fernwick.analysis.program_flow.condition_text",
                  "fernwick.analysis.program_flow.statement_text"});

  module.attr("_CLAUSE_BODY_ATTRS") = List<Text>::of(clause_body_attributes());
  module.def("is_valid_procedure_name", &is_valid_procedure_name, "name"_a,
             "Whether the name can name a procedure: it is neither empty nor a lone period.");

  using Scanner = ProcedureScanner;
  // The argument names pair with the Init types by position, so both lists must change together.
  // The Python name _scan_paragraph_statements must also match the one scan_statements checks for
  // an override, or a subclass's version would not be called.
  bind_class<Scanner>(module, "ProcedureScanner",
                      "Fills the flow graph's containers, which it shares with its caller, from a PROCEDURE "
                      "division.")
      .def(Init<Dict, List<Text>, List<FlowEdge>, List<Text>, Any, List<BranchNode>, Any, Any>(), "nodes"_a,
           "ordered_procedures"_a, "edges"_a, "entry_points"_a, "exit_points"_a, "branch_nodes"_a,
           "collector"_a, "terminating_paragraphs"_a)
      .def("collect_procedures", &Scanner::collect_procedures, "proc_division"_a,
           "Add a node for each section and paragraph, in source order.")
      .def("scan_statements", &Scanner::scan_statements, "proc_division"_a,
           "Scan the statements of every paragraph into its node.")
      .def("collect_entry_points", &Scanner::collect_entry_points, "ast"_a,
           "Record the paragraphs that hold ENTRY statements.")
      .def("_scan_paragraph_statements", &Scanner::scan_paragraph_statements, "para"_a,
           "Scan one paragraph, nested statements included, without recursion.")
      .def_static("_record_exit_statement", &Scanner::record_exit_statement, "node"_a, "kind"_a, "location"_a,
                  "Keep the paragraph's first exit statement.")
      .def_static("_is_terminator", &Scanner::is_terminator, "stmt"_a,
                  "Whether the statement ends its paragraph's flow when reached.");
}
