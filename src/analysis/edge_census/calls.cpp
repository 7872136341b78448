/*
 * Gives each argument of a CALL a direction seen from the caller, with a note of what the verdict
 * rests on: OUT is sent, IN comes back, BIDIRECTIONAL does both. resolve_call_args is the entry
 * and stops at the first rule that answers. Its last resort, caller_dataflow_direction, asks a
 * ListFlow, which indexes the positions in one statement list that read or write each data path.
 * The names a callee writes and the ListFlow of a list are computed on first use and kept for
 * later CALLs.
 */
#include "analysis/edge_census/census.hpp"
#include "models/statements/call.hpp"

// The direction of each argument of a CALL: from its passing mode, from what the called program does with
// it when its source is at hand, or else from what the caller does with it around the CALL.
namespace fernwick {
namespace {

// Flattens nested lists by recursion and keeps the order: ["A", ["B", ""]] adds A and B. A value
// that is neither a text nor a list, such as None, adds nothing.
void add_texts(std::vector<Text>& names, const Any& value) {
  if (Text::accepts(value.get())) {
    if (const Text text = Text::adopt(value.get()); !text.empty()) names.push_back(text);
  } else if (List<Any>::accepts(value.get())) {
    for (const Any& item : List<Any>::adopt(value.get())) add_texts(names, item);
  }
}

std::string joined_path(const std::vector<std::string>& path, std::size_t length) {
  // The separator cannot occur in a data name, so different paths get different keys: AB, C does
  // not collide with A, BC. The length must not exceed that of the path.
  return join(std::span(path).first(length), "\x1f");
}

// A literal argument, 'ABC', X'00' or -12.5, names no data item: only its value reaches the called program.
// A data name may begin with a digit, but holds a letter somewhere.
bool is_literal_argument(std::string_view name) {
  // The test for an empty name must come first, as back() needs a character. The closing quote is
  // enough to catch X'00', which starts with a letter; -12.5 has no character outside the listed
  // ones, while 1ST-REC has letters and counts as a name.
  return !name.empty() &&
         (name.back() == '\'' || name.back() == '"' || name.find_first_not_of("0123456789+-.,") == name.npos);
}

}  // namespace

std::vector<Text> write_targets(const ASTNode& statement) {
  std::vector<Text> names;
  add_texts(names, statement.attribute("targets"_t));
  add_texts(names, statement.attribute("givings"_t));
  add_texts(names, statement.attribute("target"_t));
  add_texts(names, statement.attribute("into_target"_t));
  // Here each receiver is a dict that holds its name under "name"; entries of another shape are
  // skipped.
  if (const Any receivers = statement.attribute("into_targets"_t); List<Any>::accepts(receivers.get())) {
    for (const Any& receiver : List<Any>::adopt(receivers.get())) {
      if (Dict::accepts(receiver.get())) add_texts(names, Dict::adopt(receiver.get()).get("name"_t));
    }
  }
  return names;
}

// One of these that holds a name makes the statement's read side its `source` alone.
bool is_write_shaped(const ASTNode& statement) {
  return truthy(statement.attribute("targets"_t).get()) || truthy(statement.attribute("givings"_t).get()) ||
         truthy(statement.attribute("target"_t).get()) ||
         truthy(statement.attribute("into_target"_t).get()) ||
         truthy(statement.attribute("into_targets"_t).get());
}

ListFlow::ListFlow(const ListReader<ASTNode>& statements, const LayoutView& layout) {
  // Positions are noted in ascending order, which the binary search and the front() test in
  // `around` depend on.
  for (std::size_t at = 0; at < statements.size(); ++at) {
    const nb::object element = statements.unchecked(at);
    const auto* statement = as<ASTNode>(element);
    // A skipped element still uses up its position, so the numbers stay in step with the position
    // of the CALL in the same list.
    if (!statement) continue;
    for (const Text& name : write_targets(*statement)) add(writes_, layout.path_of(name), at);
    std::vector<Text> read;
    if (is_write_shaped(*statement)) {
      add_texts(read, statement->attribute("source"_t));
    } else {
      add_texts(read, statement->attribute("operands"_t));
    }
    for (const Text& name : read) add(reads_, layout.path_of(name), at);
  }
}

void ListFlow::add(Positions& positions, const std::vector<std::string>& path, std::size_t at) {
  const auto note = [at](std::vector<std::size_t>& list) {
    // A statement that names an item twice is noted once. Comparing with the last entry is enough
    // because positions arrive in ascending order.
    if (list.empty() || list.back() != at) list.push_back(at);
  };
  // For the path REC, GRP, FLD, `exact` gets one entry under the full path, while `within` gets
  // one under REC, one under REC, GRP and one under the full path.
  note(positions.exact[joined_path(path, path.size())]);
  for (std::size_t length = 1; length <= path.size(); ++length)
    note(positions.within[joined_path(path, length)]);
}

// A name touches the argument when either path begins the other: the argument's group, the argument
// itself, or an item inside it.
std::vector<const std::vector<std::size_t>*> ListFlow::touching(const Positions& positions,
                                                                const std::vector<std::string>& argument) {
  std::vector<const std::vector<std::size_t>*> lists;
  // For the argument REC, GRP this looks up REC in `exact`, which finds statements that name the
  // whole record but not those that name a sibling such as REC, OTHER. The loop stops short of the
  // full path because `within` covers the argument itself along with the items inside it.
  for (std::size_t length = 1; length < argument.size(); ++length) {
    if (const auto found = positions.exact.find(joined_path(argument, length));
        found != positions.exact.end())
      lists.push_back(&found->second);
  }
  if (const auto found = positions.within.find(joined_path(argument, argument.size()));
      found != positions.within.end())
    lists.push_back(&found->second);
  // The pointers lead into the maps of `positions`, so they must not outlive them.
  return lists;
}

ListFlow::Touches ListFlow::around(const std::vector<std::string>& argument, std::size_t position) const {
  // The largest value stands for no position, so std::min works without a special case.
  constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  const auto first_after = [&](const Positions& positions) {
    std::size_t first = none;
    for (const auto* list : touching(positions, argument)) {
      // upper_bound finds the first position strictly after the given one, so the entries of the
      // CALL itself do not count.
      if (const auto next = std::upper_bound(list->begin(), list->end(), position); next != list->end())
        first = std::min(first, *next);
    }
    return first;
  };
  Touches touches;
  for (const auto* list : touching(writes_, argument))
    touches.wrote_before |= !list->empty() && list->front() < position;
  // With the CALL at 3, writes at 1 and 5 and a read at 4, wrote_before and read_after are true
  // and write_after is false, because the read comes before the next write.
  const std::size_t write = first_after(writes_), read = first_after(reads_);
  // A statement that reads and writes the argument writes it.
  touches.write_after = write != none && write <= read;
  touches.read_after = read != none && read < write;
  return touches;
}

List<CallArg> EdgeCensusAnalyzer::resolve_call_args(const Context& context) {
  const auto& call = *as<CallStatement>(*context.site.statement);
  List<CallArg> arguments;
  Any callee_index, callee_ast;
  // A dynamic CALL names its program through a data item, so there is no fixed name to look up.
  // For a static one, 'subpgm' in quotes becomes the key SUBPGM.
  if (!call.is_dynamic && !call.called_program.empty()) {
    const Text key(strip(call.called_program.upper().view(), "\"'"));
    callee_index = callee_indexes_.get(key);
    callee_ast = callee_asts_.get(key);
  }
  const auto parameters = call.using_parameters.snapshot();
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const Text& name = parameters[i]->name;
    const Text mode = parameters[i]->passing_mode.upper().or_else("REFERENCE"_t);
    // By CONTENT or by VALUE the called program works on a copy, so nothing it does to the
    // argument can come back.
    if (mode == "CONTENT" || mode == "VALUE" || is_literal_argument(name)) {
      arguments.append(make<CallArg>({name, mode, "OUT"_t, "by-content-rule"_t}));
      continue;
    }
    // Both are needed: the index supplies the linkage records and the AST supplies the writes. If
    // either is absent, or there is no record at this position, the dataflow of the caller
    // decides.
    if (!callee_index.is_none() && !callee_ast.is_none()) {
      if (const OptText direction = callee_source_direction(i, callee_index, callee_ast);
          !direction.is_none()) {
        arguments.append(make<CallArg>({name, mode, direction, "callee-source"_t}));
        continue;
      }
    }
    auto [direction, provenance] = caller_dataflow_direction(name, context);
    arguments.append(make<CallArg>({name, mode, direction, provenance}));
  }
  // These receive the result of the CALL, so they are IN without further analysis and follow the
  // USING arguments in the list.
  for (const OptText& item : {call.returning_parameter, call.giving_parameter}) {
    if (!item.empty()) arguments.append(make<CallArg>({item, "REFERENCE"_t, "IN"_t, "giving-parameter"_t}));
  }
  return arguments;
}

OptText EdgeCensusAnalyzer::callee_source_direction(std::size_t position, const Any& callee_index,
                                                    const Any& callee_ast) {
  const nb::object records = call_method(callee_index.get(), "linkage_records"_t);
  // Arguments and linkage records are paired by position. An argument beyond the last record gets
  // no answer, which sends resolve_call_args on to its next rule.
  if (position >= nb::len(records)) return {};
  const nb::object root = records[nb::int_(position)];
  // The items inside the record are candidates as well, so a callee that moves a value to just one
  // field of the record still makes the argument IN.
  std::unordered_set<std::string> candidates{ascii_upper(str_of(nb::object(root.attr("name"))).view())};
  for (nb::handle item : nb::iter(root.attr("get_all_children")()))
    candidates.insert(ascii_upper(str_of(nb::object(nb::getattr(item, "name"))).view()));

  // What the called program writes is the same for every argument of every CALL of it.
  auto [written, fresh] = callee_writes_.try_emplace(callee_ast.ptr());
  // The statements of a callee are walked once. The cache key is the address of its AST, so an
  // entry is valid only while that object lives.
  if (fresh) {
    for (nb::handle statement : nb::iter(call_method(callee_ast.get(), "get_all_statements"_t))) {
      if (const auto* node = as<ASTNode>(statement)) {
        for (const Text& name : write_targets(*node)) written->second.insert(ascii_upper(name.view()));
      }
    }
  }
  for (const std::string& name : written->second) {
    if (candidates.contains(name)) return "IN"_t;
  }
  return "OUT"_t;
}

std::pair<Text, Text> EdgeCensusAnalyzer::caller_dataflow_direction(const Text& argument,
                                                                    const Context& context) {
  const ListReader<ASTNode>& statements = context.site.siblings;
  // CALLs in the same statement list share one ListFlow, found by the address of the list.
  auto found = flows_.find(statements.ptr());
  if (found == flows_.end()) found = flows_.emplace(statements.ptr(), ListFlow(statements, *layout_)).first;
  const auto touches = found->second.around(layout_->path_of(argument), context.site.position);
  // A value stored before the CALL is taken as sent. With a write at 1, the CALL at 2 and a read
  // at 3 with no write in between, the result is BIDIRECTIONAL; without that read it is OUT.
  if (touches.wrote_before) return {touches.read_after ? "BIDIRECTIONAL"_t : "OUT"_t, "caller-dataflow"_t};
  if (touches.read_after || touches.write_after) return {"IN"_t, "caller-dataflow"_t};
  // Nothing around the CALL touches the argument, so both directions are assumed, and the
  // provenance marks this as an assumption.
  return {"BIDIRECTIONAL"_t, "assumed-bidirectional"_t};
}

}  // namespace fernwick
