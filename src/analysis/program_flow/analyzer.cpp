#include "analysis/program_flow/analyzer.hpp"

#include <unordered_map>
#include <unordered_set>

#include "analysis/program_flow/edges.hpp"
#include "analysis/program_flow/reachability.hpp"
#include "analysis/program_flow/scanner.hpp"
#include "models/program/program.hpp"
#include "models/sql_statements.hpp"
#include "models/statements/control.hpp"
#include "models/statements/exec.hpp"
#include "models/statements/kinds.hpp"
#include "models/statements/misc.hpp"
#include "models/statements/walk.hpp"
#include "support/bind.hpp"

namespace fernwick {
namespace {

// What the flow graph needs of one procedure beyond its node.
struct Procedure {
  Ref<FlowNode> node;
  bool is_section = false;
  bool is_declarative = false;
  std::optional<std::size_t> section;  ///< Of a paragraph that stands in one.
  std::size_t last = 0;                ///< Of a section, its last paragraph; else the procedure itself.
  std::vector<Ref<CobolParagraph>> paragraphs;  ///< Those scanned into the node.
};

// How control can leave statements: by falling out of their end, and by NEXT SENTENCE, which goes on
// after the end of the sentence.
struct Leaving {
  bool falls = true, next_sentence = false;

  void add(const Leaving& other) {
    falls = falls || other.falls;
    next_sentence = next_sentence || other.next_sentence;
  }
};

Leaving leaving(const ListReader<ASTNode>& statements, bool is_paragraph);

// EXIT PROGRAM does not count as an end, since outside a called program it does nothing.
Leaving leaving(const ASTNode& statement) {
  const Ending ending = ending_of(statement.self());
  if (ending != Ending::None && ending != Ending::ExitProgram) return {false, false};
  if (const auto* go = as<GoStatement>(statement))
    return {go->target_paragraph.empty() || !go->depending_on_variable.empty(), false};
  if (as<NextSentenceStatement>(statement)) return {false, true};
  const DepthGuard guard;
  // Alternatives, of which one runs; where none has to, control may also go straight on.
  const auto alternatives = [&](std::initializer_list<OptNodes> bodies, bool covers_all) {
    Leaving out{!covers_all, false};
    for (const OptNodes& body : bodies) out.add(leaving(body, false));
    return out;
  };
  if (const auto* test = as<IfStatement>(statement))
    return alternatives({to_read(test->then_statements), to_read(test->else_statements)},
                        !test->else_statements.empty());
  if (as<EvaluateStatement>(statement) || as<SearchStatement>(statement)) {
    const bool covers_all = as<EvaluateStatement>(statement)
                                ? bool(as<EvaluateStatement>(statement)->default_when)
                                : !as<SearchStatement>(statement)->at_end_clause.empty();
    Leaving out{!covers_all, false};
    for (const Body& body : bodies_of(statement, BodyOrder::Declared))
      out.add(leaving(body.statements, false));
    return out;
  }
  // A handler runs only when its condition arises, and an inline loop may end at any round.
  Leaving out;
  for (const Body& body : bodies_of(statement, BodyOrder::Declared)) {
    const Leaving inner = leaving(body.statements, false);
    out.next_sentence = out.next_sentence || inner.next_sentence;
    const auto* perform = as<PerformStatement>(statement);
    if (perform && !is_loop(perform_kind(perform->perform_type))) out.falls = inner.falls;
  }
  return out;
}

Leaving leaving(const ListReader<ASTNode>& statements, bool is_paragraph) {
  bool reaches = true, next_sentence = false;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const auto statement = ref_if<ASTNode>(Any(statements.unchecked(i)));
    if (!statement) continue;
    if (reaches) {
      const Leaving inner = leaving(*statement);
      reaches = inner.falls;
      next_sentence = next_sentence || inner.next_sentence;
    }
    // NEXT SENTENCE goes on after the statement that ends its sentence.
    if (is_paragraph && next_sentence && truthy(statement->metadata.get("ends_sentence"_t).get())) {
      reaches = true;
      next_sentence = false;
    }
  }
  return is_paragraph ? Leaving{reaches || next_sentence, false} : Leaving{reaches, next_sentence};
}

// Whether control can never leave the procedure by its end, nor jump to its own end or past it.
bool stops(const Procedure& procedure, const ProcedureScanner& scanner) {
  // A section runs into its first paragraph, whatever a paragraph of the same name holds.
  if (procedure.is_section || procedure.paragraphs.empty() || procedure.node->has_exit_paragraph)
    return false;
  return std::ranges::none_of(procedure.paragraphs, [&](const auto& paragraph) {
    return scanner.is_plain(*paragraph) || leaving(paragraph->statements, true).falls;
  });
}

// EXEC SQL WHENEVER ... GO TO label: the label runs whenever the condition arises after it.
OptText whenever_target(const ExecSQLStatement& sql) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : std::string_view(sql.sql_text.view())) {
    if (is_space(c) || c == ',') {
      if (!word.empty()) words.push_back(std::exchange(word, {}));
    } else {
      word += to_upper(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  if (words.empty() || words[0] != "WHENEVER") return {};
  for (std::size_t i = 1; i + 1 < words.size(); ++i) {
    if (words[i] == "GOTO") return Text(strip(words[i + 1], ":"));
    if (words[i] == "GO" && words[i + 1] == "TO" && i + 2 < words.size())
      return Text(strip(words[i + 2], ":"));
  }
  return {};
}

// EXEC CICS HANDLE CONDITION, HANDLE AID and HANDLE ABEND LABEL name the paragraphs that CICS passes control
// to when a condition, an attention key or an abend occurs.
std::vector<Text> handler_labels(const ExecCicsStatement& cics) {
  std::vector<Text> labels;
  if (cics.cics_command != "HANDLE") return labels;
  for (const auto& [option, value] : cics.options.entries()) {
    const Text label = text_or_none(value);
    if (!label.empty() && text_or_none(option) != "PROGRAM") labels.push_back(label);
  }
  return labels;
}

class FlowBuilder {
 public:
  explicit FlowBuilder(CobolProgram& program) : program_(program) {}

  Ref<ProgramFlowReport> run() {
    auto report = make<ProgramFlowReport>({.program_name = program_.name()});
    const auto division = program_.procedure_division();
    if (!division) return report;

    const auto collector = make<EdgeCollector>();
    const auto scanner = make<ProcedureScanner>(nodes_, ordered_, decision_edges_, entry_names_, exit_names_,
                                                branch_nodes_, Any(collector), terminating_);
    scanner->collect_procedures(*division);
    collector->names = &scanner->names;
    names_ = &scanner->names;
    scanner->scan_statements(*division);
    scanner->collect_entry_points(program_);

    lay_out(*division, *scanner);
    note_handlers(*division, *scanner);
    ProcedureGraph graph(procedures_.size());
    List<FlowEdge> edges;
    for (const auto& edge : collector->edges) {
      fill_range(*edge);
      edges.append(edge);
      add_to_graph(graph, *edge);
    }
    add_fall_through(graph, edges, *scanner);
    for (const auto& edge : decision_edges_) edges.append(edge);
    graph.contains.resize(procedures_.size());
    for (std::size_t i = 0; i < procedures_.size(); ++i) {
      if (procedures_[i].section) graph.contains[*procedures_[i].section].push_back(i);
    }
    add_roots(graph, report->entry_points);

    std::vector<bool> reached = reachable_procedures(graph);
    // A section runs when control reaches any of its paragraphs.
    for (std::size_t i = 0; i < procedures_.size(); ++i) {
      if (reached[i] && procedures_[i].section) reached[*procedures_[i].section] = true;
    }
    for (std::size_t i = 0; i < procedures_.size(); ++i) {
      const auto& node = procedures_[i].node;
      report->nodes.append(node);
      if (!reached[i]) report->unreachable_nodes.append(node->name);
      if (exit_names_.contains(node->name.to_python())) {
        node->is_exit_point = true;
        report->exit_points.append(node->name);
      }
    }
    for (const auto& ring : perform_cycles(graph)) {
      List<Text> names;
      for (const std::size_t i : ring) names.append(procedures_[i].node->name);
      report->cycle_details.append({{"kind"_t, "PERFORM_RECURSION"_t}, {"nodes"_t, names}});
    }
    report->edges = edges;
    report->branch_nodes = branch_nodes_;
    report->external_calls = collector->external_calls;
    has_cut_dynamic_calls = collector->has_cut_dynamic_calls();
    return report;
  }

  bool has_cut_dynamic_calls = false;
  bool has_cut_ranges = false;

 private:
  // The places of the procedures, the sections that hold them and the paragraphs behind each node.
  void lay_out(const CobolDivision& division, const ProcedureScanner& scanner) {
    places_.reserve(ordered_.size());
    places_by_text_.reserve(ordered_.size());
    procedures_.reserve(ordered_.size());
    for (std::size_t i = 0; i < ordered_.size(); ++i) {
      const Text name = ordered_[i];
      if (places_.emplace(std::string(name.view()), i).second)
        places_by_text_.try_emplace(name.ptr(), name, i);
      const OptRef<FlowNode> node = scanner.node_named(name);
      procedures_.push_back(
          {node ? Ref<FlowNode>(node) : from_python<Ref<FlowNode>>(nodes_.get(name).get())});
      procedures_.back().last = i;
    }
    const auto note_paragraph = [&](const Ref<CobolParagraph>& paragraph,
                                    std::optional<std::size_t> section) {
      if (!is_valid_procedure_name(paragraph->paragraph_name)) return;
      const auto place = find(scanner.id_of(*paragraph));
      if (!place) return;
      Procedure& procedure = procedures_[*place];
      if (procedure.paragraphs.empty() && !procedure.is_section) {
        procedure.is_declarative = is_declarative(*paragraph);
        if (section && *section < *place) {
          procedure.section = section;
          procedures_[*section].last = std::max(procedures_[*section].last, *place);
        }
      }
      procedure.paragraphs.push_back(paragraph);
    };
    std::vector<bool> described(procedures_.size(), false);
    for (const auto& section : division.section_nodes()) {
      std::optional<std::size_t> place = section->name.empty() ? std::nullopt : find(section->name.upper());
      if (place && (described[*place] || procedures_[*place].node->procedure_type != "SECTION")) place = {};
      if (place) {
        described[*place] = true;
        procedures_[*place].is_section = true;
        procedures_[*place].is_declarative = is_declarative(*section);
      }
      for (const auto& paragraph : section->paragraphs) note_paragraph(paragraph, place);
    }
    for (const auto& paragraph : division.paragraphs) note_paragraph(paragraph, std::nullopt);
  }

  void note_handlers(const CobolDivision& division, const ProcedureScanner& scanner) {
    for (const auto& paragraph : paragraphs_in(division, ParagraphOrder::OutsideFirst)) {
      // The scan met no EXEC statement in it.
      if (scanner.is_plain(*paragraph)) continue;
      walk_statements(paragraph->statements, BodyOrder::Declared, [&](const Site& site) {
        if (const auto* sql = as<ExecSQLStatement>(site.statement)) {
          if (const OptText target = whenever_target(*sql); !target.empty())
            handled_labels_.push_back(target);
        } else if (const auto* cics = as<ExecCicsStatement>(site.statement)) {
          for (const Text& label : handler_labels(*cics)) handled_labels_.push_back(label);
        }
      });
    }
  }

  std::optional<std::size_t> find(const Text& name) const {
    if (const auto same = places_by_text_.find(name.ptr()); same != places_by_text_.end())
      return same->second.second;
    const auto place = places_.find(std::string(name.view()));
    return place == places_.end() ? std::nullopt : std::optional(place->second);
  }

  /// Where a range that ends with this procedure returns: at the end of its last paragraph.
  std::size_t range_end(std::size_t place) const { return procedures_[place].last; }

  // Reachability needs only the two ends of a range, so past the bound the lists are left out.
  void fill_range(FlowEdge& edge) {
    if (edge.thru_target.empty() || !edge.range_members.empty()) return;
    const auto first = find(edge.target), last = find(edge.thru_target);
    if (!first || !last || *last < *first) return;
    const std::size_t count = range_end(*last) - *first + 1;
    if (has_cut_ranges || count > limits::range_members - range_members_) {
      has_cut_ranges = true;
      return;
    }
    range_members_ += count;
    for (std::size_t i = *first; i <= range_end(*last); ++i)
      edge.range_members.append(procedures_[i].node->name);
  }

  void add_to_graph(ProcedureGraph& graph, const FlowEdge& edge) const {
    const auto from = find(edge.source), to = find(edge.target);
    if (!from || !to) return;
    switch (edge_type_of(edge)) {
      case EdgeType::Goto:
      case EdgeType::GotoDepending:
      case EdgeType::Alter: graph.jumps_to[*from].push_back(*to); break;
      case EdgeType::Perform:
      case EdgeType::SortInputProcedure:
      case EdgeType::SortOutputProcedure:
      case EdgeType::MergeOutputProcedure: {
        const auto last = edge.thru_target.empty() ? to : find(edge.thru_target);
        graph.performs[*from].push_back({*to, range_end(last.value_or(*to))});
        break;
      }
      default: break;
    }
  }

  static EdgeType edge_type_of(const FlowEdge& edge) {
    return edge.edge_type.type().value_or(EdgeType::FallThrough);
  }

  // Control runs from one procedure into the next, except out of the DECLARATIVES, out of one USE section
  // into the next, and out of a paragraph that always leaves by a transfer. EXIT SECTION leads to the end of
  // the section, which the graph takes for its last paragraph: where a PERFORM of the section returns.
  void add_fall_through(ProcedureGraph& graph, List<FlowEdge>& edges, const ProcedureScanner& scanner) const {
    const auto add = [&](std::size_t from, std::size_t to) {
      if (to >= procedures_.size() || std::ranges::count(graph.falls_to[from], to)) return;
      graph.falls_to[from].push_back(to);
      const FlowNode& node = *procedures_[from].node;
      edges.append(make_edge(node.name, procedures_[to].node->name, EdgeType::FallThrough, node.location));
    };
    for (std::size_t i = 0; i < procedures_.size(); ++i) {
      const Procedure& procedure = procedures_[i];
      const std::size_t next = i + 1;
      if (next < procedures_.size() && !stops(procedure, scanner)) {
        const Procedure& following = procedures_[next];
        const bool leaves_declaratives = procedure.is_declarative && !following.is_declarative;
        const bool enters_use_section = procedure.is_declarative && following.is_section;
        if (!leaves_declaratives && !enters_use_section) add(i, next);
      }
      if (procedure.node->has_exit_section && procedure.section)
        graph.jumps_to[i].push_back(range_end(*procedure.section));
    }
  }

  void add_roots(ProcedureGraph& graph, List<Text>& entry_points) const {
    const auto mark = [&](std::size_t place) {
      procedures_[place].node->is_entry_point = true;
      entry_points.append_unique(procedures_[place].node->name);
    };
    for (std::size_t i = 0; i < procedures_.size(); ++i) {
      if (procedures_[i].is_declarative) continue;
      graph.roots.push_back({i, std::nullopt});
      mark(i);
      break;
    }
    for (const Text& name : entry_names_) {
      if (const auto place = find(name)) {
        graph.roots.push_back({*place, std::nullopt});
        mark(*place);
      }
    }
    // Control reaches these labels from wherever the condition arises, and runs on from them.
    for (const Text& label : handled_labels_) {
      if (const auto place = find(names_->resolve(label, {}, ""_t)))
        graph.roots.push_back({*place, std::nullopt});
    }
    // The system runs a USE section when its event occurs, and the section then returns.
    for (std::size_t i = 0; i < procedures_.size(); ++i) {
      const Procedure& procedure = procedures_[i];
      if (!procedure.is_declarative) continue;
      if (procedure.is_section) {
        graph.roots.push_back({i, range_end(i)});
      } else if (!procedure.section) {
        graph.roots.push_back({i, std::nullopt});
      }
    }
  }

  CobolProgram& program_;
  Dict nodes_;
  List<Text> ordered_, entry_names_;
  List<FlowEdge> decision_edges_;
  List<BranchNode> branch_nodes_;
  nb::set exit_names_, terminating_;
  std::vector<Procedure> procedures_;
  std::vector<Text> handled_labels_;
  std::unordered_map<std::string, std::size_t> places_;
  // The same, by the very text that names a procedure's node, which its edges share.
  std::unordered_map<PyObject*, std::pair<Text, std::size_t>> places_by_text_;
  const ProcedureNames* names_ = nullptr;
  std::size_t range_members_ = 0;
};

Text limit_message(const CobolProgram& program, std::string_view limit, std::string_view past_it) {
  return Text(concat("The flow graph of ", str_of(program.name()).view(), " reached its limit of ", limit,
                     ": past it, ", past_it));
}

void warn(const Text& message) {
  imported("warnings", "warn")(message, imported("builtins", "RuntimeWarning"), "stacklevel"_a = 2);
}

// Its address is the key under which a program keeps its reachability.
constexpr char reachability_key = 0;

}  // namespace

Ref<ProgramFlowReport> analyze_program_flow(CobolProgram& program) {
  // The collector would search the program's tree again and again while the graph is made.
  const CollectorPause pause;
  FlowBuilder builder(program);
  const Ref<ProgramFlowReport> report = builder.run();
  auto reachability = std::make_shared<Reachability>();
  if (builder.has_cut_dynamic_calls) {
    reachability->warnings.push_back(limit_message(
        program, concat(limits::dynamic_call_edges, " edges from the possible values of dynamic CALLs"),
        "a dynamic CALL has one edge, to its data name"));
  }
  if (builder.has_cut_ranges) {
    reachability->warnings.push_back(
        limit_message(program, concat(limits::range_members, " procedures listed in PERFORM ranges"),
                      "an edge of a range keeps its two ends and lists no members"));
  }
  // Read before Python code can see the report, which it may change.
  std::unordered_set<std::string_view> unreachable;
  for (std::size_t i = 0; i < report->unreachable_nodes.size(); ++i)
    unreachable.insert(Text::view_of(report->unreachable_nodes.unchecked(i)));
  reachability->procedures = report->nodes.size();
  for (const Ref<FlowNode>& node : report->nodes) {
    if (unreachable.contains(node->name.view()))
      reachability->unreachable.emplace_back(node->name, node->location);
  }
  program.keep(&reachability_key, reachability);
  for (const Text& message : reachability->warnings) warn(message);
  return report;
}

std::shared_ptr<const Reachability> reachability_of(CobolProgram& program) {
  if (auto kept = program.kept<Reachability>(&reachability_key)) {
    for (const Text& message : kept->warnings) warn(message);
    return kept;
  }
  analyze_program_flow(program);
  return program.kept<Reachability>(&reachability_key);
}

/// Builds the flow graph of a program: its procedures, transfers, decisions, calls, entry and exit points,
/// PERFORM recursion and the procedures that can never run.
struct ProgramFlowAnalyzer : Object {
  Ref<ProgramFlowReport> analyze(const Ref<CobolProgram>& program) { return analyze_program_flow(*program); }
};

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_analysis_program_flow_analyzer, module) {
  module.doc() = "The flow graph of a program, and which of its procedures can run.";
  import_modules({"fernwick.models.program", "fernwick.models.statements.misc",
                  "fernwick.analysis.program_flow.models", "fernwick.analysis.program_flow.edges",
                  "fernwick.analysis.program_flow.scanner"});
  bind_class<ProgramFlowAnalyzer>(module, "ProgramFlowAnalyzer",
                                  "Builds the flow graph of a program and finds which procedures can run.")
      .def(Init<>())
      .def("analyze", &ProgramFlowAnalyzer::analyze, "program"_a,
           "The program's `ProgramFlowReport`: procedures, edges, decisions, calls, entry and exit points, "
           "PERFORM recursion and unreachable procedures.");
}
