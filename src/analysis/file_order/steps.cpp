#include "analysis/file_order/walk.hpp"
#include "models/statements/control.hpp"
#include "models/statements/data.hpp"
#include "models/statements/exec.hpp"
#include "models/statements/io.hpp"
#include "models/statements/kinds.hpp"
#include "models/statements/misc.hpp"
#include "models/statements/walk.hpp"
#include "support/guard.hpp"

// The statements as the walk runs them: what each does that the walk follows, read from the tree once.
namespace fernwick {
namespace {

// OPEN nodes of an older shape list their files in `open_files`, as maps or as names.
std::vector<Text> older_open_files(const ASTNode& open) {
  std::vector<Text> files;
  const Any entries = open.attribute("open_files"_t);
  if (!truthy(entries.get())) return files;
  for (nb::handle entry : entries.get()) {
    if (Dict::accepts(entry)) {
      const Dict map = Dict::adopt(entry);
      const Any name = truthy(map.get("file_name"_t).get()) ? map.get("file_name"_t) : map.get("name"_t);
      if (truthy(name.get())) files.push_back(str_of(name));
    } else if (Text::accepts(entry)) {
      files.push_back(Text::adopt(entry));
    }
  }
  return files;
}

/// The files that an OPEN or a CLOSE names, from the first of its lists that names any.
template <class T>
std::vector<Text> files_of(const T& node) {
  if (!node.file_names.empty()) return node.file_names.snapshot();
  if constexpr (std::same_as<T, IOOpenStatement>) {
    if (auto files = older_open_files(node); !files.empty()) return files;
  }
  if (const Any single = node.attribute("file_name"_t); truthy(single.get()))
    return {from_python<Text>(single.get())};
  return node.operands.snapshot();
}

/// CLOSE ... REEL and CLOSE ... UNIT end a volume, and leave the file open.
bool keeps_open(const IOCloseStatement& close, const Text& file) {
  const Any options = close.close_options.get(file);
  if (!Dict::accepts(options.get())) return false;
  const Dict map = Dict::adopt(options.get());
  return truthy(map.get("reel"_t).get()) || truthy(map.get("unit"_t).get());
}

/// Which pair of clauses a body belongs to: of the two, at most one runs, or neither.
int pair_of(Clause clause, bool is_search) {
  using enum Clause;
  switch (clause) {
    case Then:
    case Else: return 0;
    case Inline: return 1;
    case AtEnd: return is_search ? 8 : 2;
    case NotAtEnd: return 2;
    case InvalidKey:
    case NotInvalidKey: return 3;
    case AtEndOfPage:
    case NotAtEndOfPage: return 4;
    case OnException:
    case NotOnException: return 5;
    case OnOverflow:
    case NotOnOverflow: return 6;
    case OnSizeError:
    case NotOnSizeError: return 7;
    case When:
    case WhenOther: return 8;
  }
  return 9;
}

}  // namespace

// What a statement is follows from its class: each class is asked once.
const FileOrderWalk::Class& FileOrderWalk::class_of(nb::handle node) {
  const auto [known, is_new] = classes_.try_emplace(Py_TYPE(node.ptr()));
  Class& kind = known->second;
  if (!is_new) return kind;
  using enum Verb;
  if (as<IOOpenStatement>(node)) {
    kind.verb = Open;
  } else if (as<IOCloseStatement>(node)) {
    kind.verb = Close;
  } else if (as<IOReadStatement>(node) || as<IOWriteStatement>(node) || as<IORewriteStatement>(node) ||
             as<IODeleteStatement>(node) || as<IOStartStatement>(node)) {
    kind.verb = Use;
  } else if (as<AlterStatement>(node)) {
    kind.verb = Alter;
  } else if (as<GoStatement>(node)) {
    kind.verb = Go;
  } else if (as<ExitStatement>(node)) {
    kind.verb = Exit;
  } else if (as<PerformStatement>(node)) {
    kind.verb = Perform;
  } else if (as<SortMergeStatement>(node)) {
    kind.verb = SortOrMerge;
  } else if (as<XmlJsonStatement>(node)) {
    kind.verb = XmlParse;
  }
  kind.may_end = as<GobackStatement>(node) || as<StopStatement>(node) || as<ExecCicsStatement>(node) ||
                 as<ExitStatement>(node);
  return kind;
}

// A list that a statement holds, which was read with it; an empty one was not.
// Room for `count` steps, filled as they are read.
FileOrderWalk::Block* FileOrderWalk::new_block(std::size_t count) {
  auto* block = new (pool_.hold(sizeof(Block))) Block();
  if (count > 0) block->steps.data = static_cast<Step*>(pool_.hold(count * sizeof(Step)));
  return block;
}

FileOrderWalk::Detail* FileOrderWalk::new_detail(const Detail& detail) {
  return new (pool_.hold(sizeof(Detail))) Detail(detail);
}

FileOrderWalk::Block* FileOrderWalk::block_in(const Reading& reading, const OptNodes& list) {
  for (std::size_t i = 0; i < reading.bodies.size(); ++i) {
    if (reading.bodies[i].statements.ptr() == list.ptr()) return reading.blocks[i];
  }
  return &empty_;
}

// What a statement does that the walk follows; the lists it holds are read after it.
FileOrderWalk::Step FileOrderWalk::describe(const Reading& reading) {
  const auto& statement = reading.statement;
  const nb::handle node = statement.ptr();
  const Class& kind = class_of(node);
  Step step{statement.get(), kind.verb, kind.may_end ? ending_of(node) : Ending::None};
  Detail detail;
  Draft draft;
  using enum Verb;
  switch (kind.verb) {
    case Open:
    case Close:
    case Use: compile_io(*statement, detail, draft); break;
    case Alter:
      for (const Dict& alteration : as<AlterStatement>(node)->alterations) {
        const int from = first_index(text_or_none(alteration.get("paragraph"_t)));
        const int to = first_index(text_or_none(alteration.get("target"_t)));
        if (from >= 0 && to >= 0) draft.alterations.emplace_back(from, to);
      }
      break;
    case Go: {
      const auto* go = as<GoStatement>(node);
      const std::vector<Text> named = targets_of(*go);
      for (const Text& target : named) {
        if (const int to = first_index(target); to >= 0) draft.targets.push_back(to);
      }
      detail.named = !named.empty();
      detail.depending = !go->depending_on_variable.empty();
      break;
    }
    case Exit: detail.exit = exit_kind(*statement); break;
    case Perform: {
      const auto* perform = as<PerformStatement>(node);
      detail.perform = perform_kind(perform->perform_type);
      if (perform->until_condition &&
          (detail.perform == PerformKind::Until || detail.perform == PerformKind::Varying))
        detail.until = model_.condition(Any(perform->until_condition.to_python()));
      detail.test_after = perform->test_timing == "AFTER"_t;
      if (!perform->inline_statements.empty()) {
        detail.body = block_in(reading, perform->inline_statements);
      } else if (!perform->target_paragraph.empty()) {
        if (const auto range = resolve(perform->target_paragraph, perform->thru_paragraph))
          draft.ranges.push_back(*range);
      }
      break;
    }
    case SortOrMerge: {
      const auto* sort = as<SortMergeStatement>(node);
      for (const auto& [first, thru] : {std::pair(sort->input_procedure, sort->input_procedure_thru),
                                        std::pair(sort->output_procedure, sort->output_procedure_thru)}) {
        if (first.empty()) continue;
        if (const auto range = resolve(first, thru)) draft.ranges.push_back(*range);
      }
      break;
    }
    case XmlParse: {
      const auto* markup = as<XmlJsonStatement>(node);
      if (markup->processing_procedure.empty()) {
        step.verb = Other;
      } else if (const auto range =
                     resolve(markup->processing_procedure, markup->processing_procedure_thru)) {
        draft.ranges.push_back(*range);
      }
      break;
    }
    case Other: break;
  }
  // What the walk does with the bodies: a PERFORM runs its inline body, and the rest are alternatives.
  if (step.verb == Other || step.verb == Open || step.verb == Close || step.verb == Use ||
      step.verb == XmlParse)
    compile_choices(*statement, reading, draft);
  if (step.verb == Other && draft.choices.empty()) return step;
  detail.choices = pool_.keep<Choice>(draft.choices);
  detail.files = pool_.keep<const Text*>(draft.files);
  detail.keeps_open = pool_.keep<std::uint8_t>(draft.keeps_open);
  detail.ids = pool_.keep<int>(std::vector<int>(draft.files.size(), -1));
  detail.alterations = pool_.keep<std::pair<int, int>>(draft.alterations);
  detail.targets = pool_.keep<int>(draft.targets);
  detail.ranges = pool_.keep<std::pair<int, int>>(draft.ranges);
  step.detail = new_detail(detail);
  return step;
}

// The bodies of a statement that are alternatives: the arms of a decision, or each pair of handlers one
// after the other.
void FileOrderWalk::compile_choices(const ASTNode& statement, const Reading& reading, Draft& draft) {
  const auto block = [&](const OptNodes& list) { return block_in(reading, list); };
  if (const auto* test = as<IfStatement>(statement)) {
    Choice choice;
    Block* arms[] = {block(test->then_statements), block(test->else_statements)};
    choice.bodies = pool_.keep<Block*>(arms);
    choice.decision = Choice::Decision::If;
    if (test->condition) choice.test = model_.condition(Any(test->condition.to_python()));
    draft.choices.push_back(choice);
    return;
  }
  if (const auto* evaluate = as<EvaluateStatement>(statement)) {
    // A WHEN with no statements of its own shares those of the next one.
    Choice choice;
    choice.decision = Choice::Decision::Evaluate;
    const std::size_t count = evaluate->when_clauses.size();
    std::vector<std::size_t> body_of(count);
    for (std::size_t i = count, owner = count; i-- > 0;) {
      if (!evaluate->when_clauses[i]->statements.empty() || owner == count) owner = i;
      body_of[i] = owner;
    }
    std::vector<Block*> bodies;
    std::vector<int> arm_of(count), whens, arms;
    for (std::size_t i = 0; i < count; ++i) {
      const auto& clause = evaluate->when_clauses[i];
      if (body_of[i] == i) {
        arm_of[i] = static_cast<int>(bodies.size());
        bodies.push_back(block(clause->statements));
      }
      whens.push_back(model_.when_test(statement, Any(evaluate->when_clauses.unchecked(i))));
    }
    for (std::size_t i = 0; i < count; ++i) arms.push_back(arm_of[body_of[i]]);
    const auto other = evaluate->default_when;
    if (other) bodies.push_back(block(other->statements));
    choice.bodies = pool_.keep<Block*>(bodies);
    choice.whens = pool_.keep<int>(whens);
    choice.arm_of = pool_.keep<int>(arms);
    choice.may_skip = !other;
    draft.choices.push_back(choice);
    return;
  }
  const std::vector<Body>& bodies = reading.bodies;
  if (bodies.empty()) return;
  const bool is_search = as<SearchStatement>(statement) != nullptr;
  struct Group {
    int pair;
    std::vector<Block*> bodies, last;  ///< `last`: WHEN OTHER and a SEARCH's AT END come after the rest.
    std::vector<Clause> clauses;
  };
  std::vector<Group> groups;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const Body& body = bodies[i];
    const int pair = pair_of(body.clause, is_search);
    auto group = std::ranges::find(groups, pair, &Group::pair);
    if (group == groups.end()) group = groups.insert(groups.end(), Group{pair, {}, {}, {}});
    const bool comes_last = body.clause == Clause::WhenOther || (is_search && body.clause == Clause::AtEnd);
    (comes_last ? group->last : group->bodies).push_back(reading.blocks[i]);
    if (std::ranges::find(group->clauses, body.clause) == group->clauses.end())
      group->clauses.push_back(body.clause);
  }
  // Pushed last first, so that the first runs first.
  for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
    const bool has_last = !group->last.empty();
    group->bodies.insert(group->bodies.end(), group->last.begin(), group->last.end());
    // One of the two of a pair, a WHEN OTHER or an AT END takes every case that the others leave.
    const bool covers_all = group->pair == 8 ? has_last : group->clauses.size() == 2;
    Choice choice;
    choice.bodies = pool_.keep<Block*>(group->bodies);
    choice.may_skip = !covers_all;
    draft.choices.push_back(choice);
  }
}

void FileOrderWalk::compile_io(const ASTNode& statement, Detail& detail, Draft& draft) {
  using enum IOViolationKind;
  const auto name = [&](const OptText& file, IOViolationKind use) {
    detail.file = &names_.emplace_back(file);
    detail.use = use;
  };
  if (const auto* open = as<IOOpenStatement>(statement)) {
    for (Text& file : files_of(*open)) draft.files.push_back(&texts_.emplace_back(std::move(file)));
  } else if (const auto* close = as<IOCloseStatement>(statement)) {
    for (Text& file : files_of(*close)) {
      draft.keeps_open.push_back(keeps_open(*close, file));
      draft.files.push_back(&texts_.emplace_back(std::move(file)));
    }
  } else if (const auto* read = as<IOReadStatement>(statement)) {
    name(read->file_name, ReadBeforeOpen);
  } else if (const auto* write = as<IOWriteStatement>(statement)) {
    name(write->file_name, WriteBeforeOpen);
  } else if (const auto* rewrite = as<IORewriteStatement>(statement)) {
    name(rewrite->file_name, RewriteBeforeOpen);
  } else if (const auto* erase = as<IODeleteStatement>(statement)) {
    name(erase->file_name, DeleteBeforeOpen);
  } else if (const auto* start = as<IOStartStatement>(statement)) {
    name(start->file_name, StartBeforeOpen);
  }
}

}  // namespace fernwick
