/*
 * Turns a statement into the ids of the items it may write and the values it is known to give
 * them, then applies both to the facts of a path. `written_by` collects the ids, choosing its case
 * through `writer_of`; `writes_of` cuts them down to what matters to a path and adds what a MOVE,
 * a SET to TRUE or an INITIALIZE tells; `write` forgets and then tells. Handler writes gathered by
 * `note_handler` go into those of the I/O statements that report a file status, so handlers have
 * to be noted before `writes_of` is asked about such statements.
 */
#include "analysis/file_order/model.hpp"
#include "analysis/file_order/spelling.hpp"
#include "models/sql_statements.hpp"
#include "models/statements/arithmetic.hpp"
#include "models/statements/call.hpp"
#include "models/statements/control.hpp"
#include "models/statements/data.hpp"
#include "models/statements/exec.hpp"
#include "models/statements/io.hpp"
#include "models/statements/misc.hpp"

// What a statement does to what a path knows: the items it may write, and the values it gives them. What
// is not known to write nothing may write every item it names.
namespace fernwick {
namespace {

using Kind = Fact::Kind;

// The registers that these statements set, besides what they name.
constexpr std::string_view call_registers[] = {"RETURN-CODE"};
constexpr std::string_view sql_registers[] = {"SQLCA", "SQLCODE", "SQLSTATE", "SQLERRD", "SQLWARN"};
constexpr std::string_view cics_registers[] = {"DFHEIBLK", "EIBRESP", "EIBRESP2", "EIBRCODE", "EIBAID",
                                               "EIBCALEN", "EIBFN",   "EIBCPOSN", "EIBTIME",  "EIBDATE"};
constexpr std::string_view markup_registers[] = {"XML-CODE",
                                                 "XML-EVENT",
                                                 "XML-TEXT",
                                                 "XML-NTEXT",
                                                 "XML-NAMESPACE",
                                                 "XML-NNAMESPACE",
                                                 "XML-NAMESPACE-PREFIX",
                                                 "XML-NNAMESPACE-PREFIX",
                                                 "JSON-CODE",
                                                 "JSON-STATUS"};

/// The statements that write no item at all.
bool writes_nothing(const ASTNode& statement) {
  // IF and EVALUATE stand here for themselves alone: `written_by` does not descend into statements
  // nested in a node, so those have to be asked about one by one.
  return as<IfStatement>(statement) || as<EvaluateStatement>(statement) || as<DisplayStatement>(statement) ||
         as<GoStatement>(statement) || as<StopStatement>(statement) || as<GobackStatement>(statement) ||
         as<ExitStatement>(statement) || as<ContinueStatement>(statement) ||
         as<NextSentenceStatement>(statement) || as<AlterStatement>(statement) ||
         as<CancelStatement>(statement) || as<UseStatement>(statement) || as<EjectStatement>(statement) ||
         as<EntryStatement>(statement) || as<CommitStatement>(statement) || as<RollbackStatement>(statement);
}

}  // namespace

void DataModel::note_handler(const ASTNode& statement) {
  // Without what the handlers write, which an I/O statement among them would add again.
  std::vector<int> written, handlers = std::exchange(handler_writes_, {});
  written_by(statement, written, true);
  // Merged, sorted and freed of duplicates, so noting one handler statement twice changes nothing:
  // {3, 7} with {7, 5} becomes {3, 5, 7}.
  handlers.insert(handlers.end(), written.begin(), written.end());
  std::ranges::sort(handlers);
  handlers.erase(std::ranges::unique(handlers).begin(), handlers.end());
  handler_writes_ = std::move(handlers);
}

// Appends ids to `items` without clearing, sorting or removing duplicates; `note_handler` and
// `writes_of` do that themselves. `create` chooses between `item` and `known_item` for a name, and
// a negative id from either is left out.
void DataModel::written_by(const ASTNode& statement, std::vector<int>& items, bool create) {
  const auto lookup = [&](std::string_view text) { return create ? item(text) : known_item(text); };
  const auto name = [&](const OptText& text) {
    if (text.empty()) return;
    if (const int id = create ? item(text.view()) : known_item(text); id >= 0) items.push_back(id);
  };
  const auto names = [&](const List<Text>& texts) {
    for (const Text& text : texts) name(text);
  };
  const auto registers = [&](std::span<const std::string_view> words) {
    for (const std::string_view word : words) {
      if (const int id = lookup(word); id >= 0) items.push_back(id);
    }
  };
  // The handler writes go in even when the statement names no file, since a handler may run all
  // the same. An OPEN of three files adds them three times, which the callers' sorting evens out.
  const auto status = [&](const OptText& file) {
    items.insert(items.end(), handler_writes_.begin(), handler_writes_.end());
    if (file.empty()) return;
    if (const int field = status_of(files_->id_of(file)); field >= 0) items.push_back(field);
  };
  const auto operands = [&](const CobolStatement& node) {
    for (const Text& operand : node.operands) {
      if (create) {
        text_items(operand.view(), items, true);
      } else {
        const std::vector<int>& named = known_items(operand);
        items.insert(items.end(), named.begin(), named.end());
      }
    }
  };

  // Most statements are of a few classes: what one of them writes is asked once.
  using enum Writer;
  // The cases dereference their casts unchecked, relying on the class tests in `writer_of`; a new
  // case needs a test there too.
  switch (writer_of(statement)) {
    case Silent: return;
    case Move: return names(as<MoveStatement>(statement)->targets);
    case Initialize: return names(as<InitializeStatement>(statement)->targets);
    case Set:
      // SET of a condition name writes the item that it names a value of.
      for (const Text& target : as<SetStatement>(statement)->targets) {
        if (const int id = lookup(target.view()); id >= 0)
          items.push_back(items_[id].parent >= 0 ? items_[id].parent : id);
      }
      return;
    case Accept: return name(as<IOAcceptStatement>(statement)->target);
    case String: {
      const auto* string = as<StringStatement>(statement);
      name(string->into_target);
      return name(string->pointer_variable);
    }
    case Unstring: {
      const auto* unstring = as<UnstringStatement>(statement);
      for (const Dict& target : unstring->into_targets) {
        for (const Text& key : {"name"_t, "delimiter_in"_t, "count_in"_t})
          name(text_or_none(target.get(key)));
      }
      name(unstring->pointer_variable);
      return name(unstring->tallying_variable);
    }
    case Inspect: {
      const auto* inspect = as<InspectStatement>(statement);
      // Counted as written in all forms of INSPECT, though one that just tallies leaves the item
      // as it was: forgetting too much loses knowledge but makes nothing false.
      name(inspect->target);
      for (const Dict& clause : inspect->tallying_clauses) name(text_or_none(clause.get("counter"_t)));
      return;
    }
    case Call: {
      const auto* call = as<CallStatement>(statement);
      // How a parameter is passed is not asked, so one passed BY CONTENT counts as written too.
      for (const Ref<CallParameter>& parameter : call->using_parameters) name(parameter->name);
      name(call->returning_parameter);
      name(call->giving_parameter);
      return registers(call_registers);
    }
    case Perform: {
      // Each round of a VARYING sets its variables.
      const auto* perform = as<PerformStatement>(statement);
      if (Dict::accepts(perform->varying_clause.get()))
        name(text_or_none(Dict::adopt(perform->varying_clause.get()).get("variable"_t)));
      for (const Dict& clause : perform->after_clauses) name(text_or_none(clause.get("variable"_t)));
      return;
    }
    case Search: {
      const auto* search = as<SearchStatement>(statement);
      name(search->varying_variable);
      if (!search->table_name.empty()) {
        if (const int table = lookup(search->table_name.view()); table >= 0) {
          // SEARCH steps through the table by changing an index, and which one is not asked: all
          // the indexes listed for the table count as written.
          const std::vector<int> indexes = items_[table].indexes;
          items.insert(items.end(), indexes.begin(), indexes.end());
        }
      }
      return;
    }
    // Reading and writing records changes the record area; every I/O statement sets its file's status.
    case Read: {
      const auto* read = as<IOReadStatement>(statement);
      name(read->into_target);
      items.push_back(file_area_);
      return status(read->file_name);
    }
    case Write: items.push_back(file_area_); return status(as<IOWriteStatement>(statement)->file_name);
    case Rewrite: items.push_back(file_area_); return status(as<IORewriteStatement>(statement)->file_name);
    case Delete: return status(as<IODeleteStatement>(statement)->file_name);
    case Start: return status(as<IOStartStatement>(statement)->file_name);
    case Open:
      for (const Text& file : as<IOOpenStatement>(statement)->file_names) status(file);
      return;
    case Close:
      for (const Text& file : as<IOCloseStatement>(statement)->file_names) status(file);
      return;
    case Return: {
      const auto* back = as<ReturnStatement>(statement);
      name(back->into_target);
      items.push_back(file_area_);
      return;
    }
    case ReleaseOrSort: items.push_back(file_area_); return operands(*as<CobolStatement>(statement));
    // Host variables that SQL reads are not told apart from those it fills; all count as written.
    case Sql: names(as<ExecSQLStatement>(statement)->host_variables); return registers(sql_registers);
    case Cics:
      for (const auto& [option, value] : as<ExecCicsStatement>(statement)->options.entries()) {
        if (Text::accepts(value.get())) text_items(Text::view_of(value.get()), items);
      }
      return registers(cics_registers);
    case Markup: {
      const auto* markup = as<XmlJsonStatement>(statement);
      name(markup->primary_operand);
      name(markup->from_item);
      text_items(markup->clause_text.view(), items);
      return registers(markup_registers);
    }
    case Operands: return operands(*as<CobolStatement>(statement));
    case Nothing: return;
  }
}

// In the order in which `written_by` asked before it asked once.
DataModel::Writer DataModel::writer_of(const ASTNode& statement) {
  // Keyed by the Python type of the node, so the chain of tests runs once for a type, and a
  // subclass gets an entry of its own, filled by whichever test first accepts it.
  const auto [known, is_new] = writers_.try_emplace(statement.self().type().ptr());
  if (!is_new) return known->second;
  using enum Writer;
  Writer& writer = known->second;
  if (writes_nothing(statement)) {
    writer = Silent;
  } else if (as<MoveStatement>(statement)) {
    writer = Move;
  } else if (as<InitializeStatement>(statement)) {
    writer = Initialize;
  } else if (as<SetStatement>(statement)) {
    writer = Set;
  } else if (as<IOAcceptStatement>(statement)) {
    writer = Accept;
  } else if (as<StringStatement>(statement)) {
    writer = String;
  } else if (as<UnstringStatement>(statement)) {
    writer = Unstring;
  } else if (as<InspectStatement>(statement)) {
    writer = Inspect;
  } else if (as<CallStatement>(statement)) {
    writer = Call;
  } else if (as<PerformStatement>(statement)) {
    writer = Perform;
  } else if (as<SearchStatement>(statement)) {
    writer = Search;
  } else if (as<IOReadStatement>(statement)) {
    writer = Read;
  } else if (as<IOWriteStatement>(statement)) {
    writer = Write;
  } else if (as<IORewriteStatement>(statement)) {
    writer = Rewrite;
  } else if (as<IODeleteStatement>(statement)) {
    writer = Delete;
  } else if (as<IOStartStatement>(statement)) {
    writer = Start;
  } else if (as<IOOpenStatement>(statement)) {
    writer = Open;
  } else if (as<IOCloseStatement>(statement)) {
    writer = Close;
  } else if (as<ReturnStatement>(statement)) {
    writer = Return;
  } else if (as<ReleaseStatement>(statement) || as<SortMergeStatement>(statement)) {
    writer = ReleaseOrSort;
  } else if (as<ExecSQLStatement>(statement)) {
    writer = Sql;
  } else if (as<ExecCicsStatement>(statement)) {
    writer = Cics;
  } else if (as<XmlJsonStatement>(statement)) {
    writer = Markup;
  } else if (as<CobolStatement>(statement)) {
    // This test has to come last: RELEASE and SORT statements pass it as well, as their case in
    // `written_by` shows, and would be taken for plain operand lists without `file_area_`.
    writer = Operands;
  } else {
    writer = Nothing;
  }
  return writer;
}

// A value moved into an item; a group that holds it is then no longer all blanks.
void DataModel::tell(Facts& facts, int id, std::vector<int> values) {
  const Item& told = items_[id];
  // If a blank is among the possible values, the group may still be all blanks, so nothing is
  // concluded: {blank, A} leaves the groups alone, while {A} marks the blank-tested ones that
  // occur once as not blank.
  if (std::ranges::find(values, space_) == values.end()) {
    for (const int group : told.ancestors) {
      if (items_[group].blank_tested && items_[group].count == 1) set_values(facts, group, {space_}, true);
    }
  }
  // An item that occurs several times has one id for all its occurrences, so a value moved to one
  // says nothing of the rest and is not recorded.
  if (told.relevant && told.count <= 1) set_values(facts, id, std::move(values));
}

void DataModel::initialize(Facts& facts, int id) {
  std::vector<int> items = below(id);
  if (items.empty()) items.push_back(id);
  for (const int each : items) {
    const Item& initialized = items_[each];
    using enum Item::Class;
    // Groups, table items and items of unknown category get no value here and stay as `write` left
    // them after forgetting. The values go straight to `set_values`, so no group is marked as not
    // blank, as `tell` might do.
    if (initialized.children.empty() && initialized.relevant && initialized.count == 1 &&
        initialized.category != Unknown) {
      set_values(facts, each, {value(initialized.category == Numeric ? "0" : "")});
    }
  }
}

// Only what can change what a path knows is kept, so that most statements change nothing and cost nothing.
const DataModel::Writes& DataModel::writes_of(const ASTNode& statement) {
  // `scratch_` is filled anew on each call, so inert results can reuse its memory. The returned
  // reference never points to it, but to `inert_` or to an entry of `kept_writes_`, so refilling
  // it does not disturb earlier results. Asking twice about a statement that is not inert adds a
  // second entry.
  Writes& writes = scratch_;
  for (std::vector<int>* list : {&writes.items, &writes.bits, &writes.targets, &writes.initialized})
    list->clear();
  writes.set_true.clear();
  writes.literal = writes.source = -1;
  written_by(statement, writes.items, false);
  std::ranges::sort(writes.items);
  writes.items.erase(std::ranges::unique(writes.items).begin(), writes.items.end());
  std::erase_if(writes.items, [&](int each) { return !may_change(each); });
  for (const int each : writes.items) {
    const std::vector<int>& bits = bits_written(each);
    writes.bits.insert(writes.bits.end(), bits.begin(), bits.end());
  }
  // A CORRESPONDING move pairs items by name inside two groups, which is not worked out here: what
  // it writes is forgotten and no value is told.
  if (const auto* move = as<MoveStatement>(statement); move && !move->is_corresponding) {
    // A target that it tells is one that it writes.
    if (std::ranges::none_of(writes.items, [&](int each) { return may_tell(each); })) return kept(writes);
    // The operands are the source and then the targets as written, with their subscripts.
    const bool as_written = move->operands.size() == move->targets.size() + 1;
    for (std::size_t i = 0; i < move->targets.size(); ++i) {
      // For MOVE A TO B (1) C there are three operands and two targets, so target 0 is read from
      // operand 1, with its subscript. If the sizes do not fit, the target names serve instead.
      const int target = plain_known(as_written ? move->operands[i + 1] : move->targets[i]);
      if (target >= 0 && may_tell(target)) writes.targets.push_back(target);
    }
    if (writes.targets.empty()) return kept(writes);
    // A literal is settled now, once for all paths; an item's values differ from path to path, so
    // just its id is kept and `write` looks them up.
    if (const auto literal = literal_value(move->source.view())) {
      writes.literal = value(*literal);
    } else {
      writes.source = plain_item(move->source.view(), false);
    }
  } else if (const auto* set = as<SetStatement>(statement); set && set->set_type == "TRUE"_t) {
    for (const Text& target : set->targets) {
      const int id = known_item(target.view());
      if (id < 0) continue;
      const Item& condition = items_[id];
      // SET to TRUE moves the first value of the condition's VALUE clause into its parent: with
      // VALUES 'Y' 'J' the parent is told 'Y'. A parent that occurs several times is passed over,
      // as in `tell`.
      if (condition.first_value >= 0 && items_[condition.parent].count <= 1 && may_tell(condition.parent))
        writes.set_true.emplace_back(condition.parent, condition.first_value);
    }
  } else if (const auto* initialize = as<InitializeStatement>(statement);
             initialize && initialize->replacing_clauses.empty()) {
    for (const Text& target : initialize->targets) {
      if (const int id = known_item(target.view()); id >= 0 && may_initialize(id))
        writes.initialized.push_back(id);
    }
  }
  return kept(writes);
}

// Most statements change nothing that a path knows, and share one table.
const DataModel::Writes& DataModel::kept(Writes& writes) {
  if (writes.inert()) return inert_;
  return kept_writes_.emplace_back(std::move(writes));
}

void DataModel::write(Path& path, const Writes& writes) {
  if (writes.inert()) return;
  Facts& facts = path.facts;
  // What a MOVE tells of values, read before its writes forget what the path knew.
  std::vector<int> values;
  // Take MOVE A TO A B with A known to be 5: {5} is read here, both items are forgotten below, and
  // both are then told 5.
  if (writes.literal >= 0) {
    values = {writes.literal};
  } else if (writes.source >= 0 && !writes.targets.empty()) {
    // Just a list of possible values can be passed on; with another kind of fact, or none, the
    // targets end up forgotten.
    if (const auto fact = value_fact(facts, writes.source); fact && fact->kind == Kind::In)
      values = list(fact->values);
  }
  if (!facts.known.empty()) {
    for (const int each : writes.items) forget_facts(facts, each);
  }
  for (const int bit : writes.bits) {
    note_bit(bit);
    // Bit 70 is bit 6 of word 1. A bit past the end of `initial` has nothing to clear.
    if (static_cast<std::size_t>(bit / 64) < facts.initial.size())
      facts.initial[bit / 64] &= ~(std::uint64_t{1} << bit % 64);
  }
  if (!values.empty()) {
    for (const int target : writes.targets) tell(facts, target, values);
  }
  // Telling comes after the forgetting and the clearing, which would otherwise wipe out the new
  // values.
  for (const auto& [target, told] : writes.set_true) tell(facts, target, {told});
  for (const int target : writes.initialized) initialize(facts, target);
}

}  // namespace fernwick
