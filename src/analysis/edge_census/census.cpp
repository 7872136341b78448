/*
 * Turns the procedure division of a COBOL program into a report of boundaries, the places where it
 * reaches files, other programs, DB2, CICS, IMS or the console. `analyze` sets up the state of the
 * run, gathers the EXEC texts in a first walk, and in a second walk hands each statement to
 * `classify`, which picks a classifier by statement class. The classifiers look names up in
 * `layout_`, append boundaries through `add` and put what they cannot settle into words through
 * `note`. Both of these write to `report_`, so they work only while `analyze` is running. The
 * first walk has to be complete before the second, since the key of an EXEC site depends on the
 * texts of its whole category.
 */
#include "analysis/edge_census/census.hpp"

#include "models/sql_statements.hpp"
#include "models/statements/call.hpp"
#include "models/statements/exec.hpp"
#include "models/statements/io.hpp"

namespace fernwick {
namespace {

/// The handler clauses that a harness must be able to trigger, in the order they are listed.
constexpr std::pair<Clause, std::string_view> handler_labels[] = {{Clause::AtEnd, "AT_END"},
                                                                  {Clause::InvalidKey, "INVALID_KEY"},
                                                                  {Clause::OnException, "ON_EXCEPTION"},
                                                                  {Clause::OnOverflow, "ON_OVERFLOW"},
                                                                  {Clause::AtEndOfPage, "AT_EOP"}};

// The labels come out in the order of `handler_labels`, not in the order the clauses are written.
// A statement with INVALID KEY before AT END still gives AT_END, INVALID_KEY. A clause for which
// `clause_of` finds nothing adds no label.
List<Text> handlers_present(const ASTNode& statement) {
  List<Text> labels;
  for (const auto& [clause, label] : handler_labels) {
    if (!clause_of(statement, clause).empty()) labels.append(Text(label));
  }
  return labels;
}

}  // namespace

// Builds the reference from the site and paragraph that the context points at. The context holds
// them by reference, so it must not outlive the walk callback that made it; the reference built
// here is what the report keeps.
Ref<BoundaryRef> EdgeCensusAnalyzer::Context::ref(const Text& category, const Text& key) const {
  // A statement may lack a location, and its line is then None rather than 0.
  const Location& location = site.statement->location;
  return make<BoundaryRef>({.category = category,
                            .key = key,
                            .paragraph = paragraph,
                            .line = location ? std::optional<std::int64_t>(location.line()) : std::nullopt});
}

// Everything that belongs to one run is set up here and mostly dropped at the end, so that one
// analyzer can serve several programs in turn. A program without a procedure division still gets a
// report, with its name and the layout's own unresolved entries but no boundaries.
Ref<BoundaryReport> EdgeCensusAnalyzer::analyze(const Ref<CobolProgram>& program, const LayoutIndexArg& index,
                                                const Any& callee_indexes, const Any& callee_asts) {
  // The report must exist before anything else happens, because `note` and `add` write through
  // `report_` without testing it.
  report_ = make<BoundaryReport>({.program_name = program->program_name});
  layout_.emplace(index);
  // Both caches are keyed by object address. An address can be used again once its object is gone,
  // so entries of another run could be taken for those of a new object.
  flows_.clear();
  callee_writes_.clear();
  // These entries are copied first, which puts them ahead of every note of the census itself.
  if (const Any unresolved = layout_->unresolved(); !unresolved.is_none()) {
    for (nb::handle entry : nb::iter(unresolved.get())) report_->unresolved.append(from_python<Text>(entry));
  }
  if (const auto procedure = program->procedure_division()) {
    // Dynamic CALLs learn the names that they can call.
    library<"fernwick.analysis.literal_flow", "DynamicCallAnalyzer">()().attr("analyze")(program);
    // Each map is checked for the one member that its later use needs: `linkage_records` for an
    // index, `get_all_statements` for a tree. An entry without it is noted and left out instead of
    // failing in the middle of the walk.
    callee_indexes_ = callee_map(callee_indexes, "callee_indexes", "linkage_records"_t);
    callee_asts_ = callee_map(callee_asts, "callee_asts", "get_all_statements"_t);
    // Both maps have upper-cased keys by now, so a tree given as "paysub" and an index given as
    // "PAYSUB" belong together and cause no note.
    for (const auto& [name, callee] : callee_asts_.entries()) {
      if (!callee_indexes_.contains(name))
        note(concat("callee program ", str_of(name).view(),
                    " has no entry in callee_indexes, so its source settles no argument"));
    }
    // Has to precede the walk below: `key_of` shortens a site's text by comparing it with all the
    // others, including those that stand later in the program.
    collect_exec_texts(*procedure);
    for (const auto& paragraph : paragraphs_in(*procedure, ParagraphOrder::OutsideFirst)) {
      walk_statements(paragraph->statements, BodyOrder::Declared,
                      [&](const Site& site) { classify(Context{site, paragraph->paragraph_name}); });
    }
  }
  // The report leaves the analyzer here, so `report_` is null between runs and the caller's report
  // is not touched by the next one.
  Ref<BoundaryReport> report = std::exchange(report_, nullptr);
  layout_.reset();
  flows_.clear();
  callee_writes_.clear();
  return report;
}

// Program names ignore case, so the keys are upper-cased; an entry that cannot be used is said.
Dict EdgeCensusAnalyzer::callee_map(const Any& given, std::string_view what, const Text& member) {
  // None means that the caller gave no map, which is normal and is not noted. Any other value that
  // is not a mapping is noted and gives the same empty result.
  Dict map;
  if (given.is_none()) return map;
  if (!truthy(library<"builtins", "isinstance">()(given.get(), library<"collections.abc", "Mapping">()))) {
    note(concat(what, " is not a mapping of program names, so it is not used"));
    return map;
  }
  for (nb::handle key : nb::iter(given.get())) {
    const nb::object callee = given.get()[key];
    // A key that is not text is shown by its repr, since it has no program name to print.
    if (!Text::accepts(key)) {
      note(concat(what, " key ", repr_of(Any(nb::borrow(key))).view(), " is not a program name"));
    } else if (!nb::hasattr(callee, std::string(member.view()).c_str())) {
      note(concat(what, " entry ", str_of(nb::borrow(key)).view(), " has no ", member.view(),
                  ", so it is not used"));
    } else {
      // Keys that differ only in case, such as "paysub" and "PaySub", both land on "PAYSUB" and so
      // share one entry.
      map.set(Text(str_of(nb::borrow(key)).upper()), Any(callee));
    }
  }
  return map;
}

// Tests the classes in turn and stops at the first match. A statement that matches none of them,
// such as a MOVE, adds neither a boundary nor a note.
void EdgeCensusAnalyzer::classify(const Context& context) {
  const ASTNode& statement = *context.site.statement;
  if (as<IOReadStatement>(statement)) return classify_file_op(context, "READ");
  if (as<IOWriteStatement>(statement)) return classify_file_op(context, "WRITE");
  if (as<IORewriteStatement>(statement)) return classify_file_op(context, "REWRITE");
  if (as<IOOpenStatement>(statement)) return classify_file_op(context, "OPEN");
  if (as<IOCloseStatement>(statement)) return classify_file_op(context, "CLOSE");
  if (as<IODeleteStatement>(statement)) return classify_file_op(context, "DELETE");
  if (as<IOStartStatement>(statement)) return classify_file_op(context, "START");
  if (as<IOUnlockStatement>(statement)) return classify_file_op(context, "UNLOCK");
  if (as<CallStatement>(statement)) return classify_call(context);
  if (as<ExecSQLStatement>(statement)) return classify_sql(context);
  if (as<ExecCicsStatement>(statement)) return classify_cics(context);
  if (as<ExecImsStatement>(statement)) return classify_dli(context);
  if (as<IOAcceptStatement>(statement)) return classify_accept(context);
}

// Handles the eight file verbs in three groups. OPEN and CLOSE give a boundary for each file
// named, WRITE and REWRITE are keyed by record, and the remaining verbs are keyed by file. Keys
// are upper-cased, so that "custfile" and "CUSTFILE" read as one file.
void EdgeCensusAnalyzer::classify_file_op(const Context& context, std::string_view verb_text) {
  const ASTNode& statement = *context.site.statement;
  const Text verb(verb_text);
  const List<Text> handlers = handlers_present(statement);
  // Gives no status field for a file the layout does not know, so callers can pass the result of a
  // look-up without testing it.
  const auto status_of = [&](const Any& facts) {
    return facts.is_none() ? OptText() : text_or_none(attribute_of(facts, "file_status_field"_t));
  };

  if (verb == "OPEN" || verb == "CLOSE") {
    const auto* open = as<IOOpenStatement>(statement);
    // A null `open` means CLOSE here, because the branch admits only these two verbs.
    const List<Text>& files = open ? open->file_names : as<IOCloseStatement>(statement)->file_names;
    for (const Text& file : files.snapshot()) {
      if (file.empty()) continue;
      // OPEN A B gives two boundaries with the same line, each with a handler list of its own, so
      // changing one leaves the other as it was.
      add(make<Boundary>({.ref = context.ref(verb, file.upper()),
                          .direction = "STATUS_ONLY"_t,
                          .status_field = status_of(layout_->file_facts(file)),
                          .handlers = List<Text>::of(handlers)}));
    }
    return;
  }

  if (verb == "WRITE" || verb == "REWRITE") {
    const auto* write = as<IOWriteStatement>(statement);
    // WRITE and REWRITE name a record, not a file. The file, and with it the status field, has to
    // be found through the record's description.
    const OptText& record_name = write ? write->record_name : as<IORewriteStatement>(statement)->record_name;
    if (record_name.empty())
      return note(concat(verb.view(), " in ", context.paragraph.view(), ": no record name"));
    List<Text> records;
    OptText status;
    // The name listed is the layout's, while the key keeps the name from the statement. A record
    // the layout cannot find still gives a boundary, only without record names and status field.
    if (const Any record = layout_->record_named(record_name); !record.is_none()) {
      records.append(from_python<Text>(nb::getattr(record.get(), "name")));
      // A record of a file's description is written to that file, which says its status.
      if (const OptText file = text_or_none(metadata_of(record, "fd_file_name"_t)); !file.empty())
        status = status_of(layout_->file_facts(file));
    } else {
      note(concat(verb.view(), " ", record_name.view(), ": record not resolvable in layout index"));
    }
    return add(make<Boundary>({.ref = context.ref(verb, record_name.upper()),
                               .direction = "OUT"_t,
                               .record_names = records,
                               .status_field = status,
                               .handlers = handlers}));
  }

  // READ, DELETE, START and UNLOCK are different classes, so the file name they share is read by
  // attribute name.
  const OptText file = text_or_none(statement.attribute("file_name"_t));
  if (file.empty()) return note(concat(verb.view(), ": no file name"));
  const Any facts = layout_->file_facts(file);
  List<Text> records;
  // The records of a READ are sought in three steps: the INTO target as a record, then as a field,
  // and failing both the records of the file itself. A READ INTO an unknown item therefore still
  // lists the file's records, beside the note about the item.
  if (const auto* read = as<IOReadStatement>(statement)) {
    if (!read->into_target.empty()) {
      if (const Any record = layout_->record_named(read->into_target); !record.is_none()) {
        records.append(from_python<Text>(nb::getattr(record.get(), "name")));
      } else if (const OptText shown = display_name(read->into_target); !shown.is_none()) {
        records.append(shown);
      } else {
        note(concat("READ ", file.view(), " INTO ", read->into_target.view(),
                    ": record not resolvable in layout index"));
      }
    }
    if (records.empty()) {
      for (nb::handle record : nb::iter(layout_->records_for_file(file).get()))
        records.append(from_python<Text>(nb::getattr(record, "name")));
    }
    if (records.empty()) note(concat("READ ", file.view(), ": no record layout resolvable"));
    return add(make<Boundary>({.ref = context.ref(verb, file.upper()),
                               .direction = "IN"_t,
                               .record_names = records,
                               .status_field = status_of(facts),
                               .handlers = handlers}));
  }
  // Only START, DELETE and UNLOCK get this far. What they list is a key: the one START names,
  // otherwise the record key the layout gives for the file.
  const auto* start = as<IOStartStatement>(statement);
  if (start && !start->key_name.empty()) {
    // The key that START names, which may be an alternate one.
    records.append(start->key_name);
  } else if (!facts.is_none()) {
    if (const OptText key = text_or_none(attribute_of(facts, "record_key"_t)); !key.empty())
      records.append(key);
  }
  add(make<Boundary>({.ref = context.ref(verb, file.upper()),
                      .direction = "STATUS_ONLY"_t,
                      .record_names = records,
                      .status_field = status_of(facts),
                      .handlers = handlers}));
}

// The boundary itself has an empty direction, because each argument carries its own. A static name
// is kept as written for the key, while the identifier of a dynamic CALL is upper-cased.
void EdgeCensusAnalyzer::classify_call(const Context& context) {
  const auto& call = *as<CallStatement>(*context.site.statement);
  const Text name = call.called_program.or_else(""_t);
  const Text category = call.is_dynamic ? "DYNCALL"_t : "CALL"_t;
  const List<Text> handlers = handlers_present(call);
  const List<CallArg> arguments = resolve_call_args(context);
  const auto boundary = make<Boundary>({.ref = context.ref(category, call.is_dynamic ? name.upper() : name),
                                        .direction = ""_t,
                                        .handlers = handlers,
                                        .call_args = arguments});
  // These notes do not hold the boundary back. The order of the tests matters: a dynamic CALL
  // without an identifier gets only the first note, not a second one about its missing targets.
  if (call.is_dynamic && name.empty()) {
    note("dynamic CALL with no identifier captured");
  } else if (call.is_dynamic && call.possible_values.empty()) {
    note(concat("dynamic CALL ", name.view(), ": no possible target values resolved"));
  } else if (!call.is_dynamic && name.empty()) {
    note("CALL with no program name captured");
  }
  add(boundary);
}

// Stores each EXEC text twice: in walk order in `exec_texts` for the caller, and sorted in
// `site_texts_` for `key_of`. The walk uses the same orders as the one in `analyze`, so the lists
// run parallel to the order in which the sites are classified.
void EdgeCensusAnalyzer::collect_exec_texts(const CobolDivision& procedure) {
  // Texts left from another program would count as other sites and make the keys longer than they
  // need to be.
  for (SiteTexts& texts : site_texts_) texts = SiteTexts();
  List<Text> sql, cics, dli;
  for (const auto& paragraph : paragraphs_in(procedure, ParagraphOrder::OutsideFirst)) {
    walk_statements(paragraph->statements, BodyOrder::Declared, [&](const Site& site) {
      const ASTNode& statement = *site.statement;
      const auto record = [&](SiteCategory category, List<Text>& texts) {
        std::string text = site_text(statement, category);
        texts.append(Text(text));
        site_texts_[int(category)].add(std::move(text));
      };
      if (as<ExecSQLStatement>(statement)) {
        // `classify_sql` skips directives as well. Counting them here would lengthen the keys of
        // real sites for the sake of statements that have none.
        if (!is_precompiler_directive(statement)) record(SiteCategory::Sql, sql);
      } else if (as<ExecCicsStatement>(statement)) {
        record(SiteCategory::Cics, cics);
      } else if (as<ExecImsStatement>(statement)) {
        record(SiteCategory::Dli, dli);
      }
    });
  }
  // `count_beginning_with` searches by halves and gives wrong counts on an unsorted list.
  for (SiteTexts& texts : site_texts_) texts.sort();
  exec_texts = Dict{{"SQL"_t, sql}, {"CICS"_t, cics}, {"DLI"_t, dli}};
}

}  // namespace fernwick
