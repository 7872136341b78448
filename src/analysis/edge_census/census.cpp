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

List<Text> handlers_present(const ASTNode& statement) {
  List<Text> labels;
  for (const auto& [clause, label] : handler_labels) {
    if (!clause_of(statement, clause).empty()) labels.append(Text(label));
  }
  return labels;
}

Dict map_or_empty(const Any& value) { return Dict::accepts(value.get()) ? Dict::adopt(value.get()) : Dict(); }

}  // namespace

Ref<BoundaryRef> EdgeCensusAnalyzer::Context::ref(const Text& category, const Text& key) const {
  const Location& location = site.statement->location;
  return make<BoundaryRef>({.category = category,
                            .key = key,
                            .paragraph = paragraph,
                            .line = location ? std::optional<std::int64_t>(location.line()) : std::nullopt});
}

Ref<BoundaryReport> EdgeCensusAnalyzer::analyze(const Ref<CobolProgram>& program, const LayoutIndexArg& index,
                                                const Any& callee_indexes, const Any& callee_asts) {
  report_ = make<BoundaryReport>({.program_name = program->program_name});
  layout_.emplace(index);
  flows_.clear();
  callee_writes_.clear();
  if (const Any unresolved = layout_->unresolved(); !unresolved.is_none()) {
    for (nb::handle entry : nb::iter(unresolved.get())) report_->unresolved.append(from_python<Text>(entry));
  }
  if (const auto procedure = program->procedure_division()) {
    // Dynamic CALLs learn the names that they can call.
    library<"fernwick.analysis.literal_flow", "DynamicCallAnalyzer">()().attr("analyze")(program);
    callee_indexes_ = map_or_empty(callee_indexes);
    callee_asts_ = map_or_empty(callee_asts);
    collect_exec_texts(*procedure);
    for (const auto& paragraph : paragraphs_in(*procedure, ParagraphOrder::OutsideFirst)) {
      walk_statements(paragraph->statements, BodyOrder::Declared,
                      [&](const Site& site) { classify(Context{site, paragraph->paragraph_name}); });
    }
  }
  Ref<BoundaryReport> report = std::exchange(report_, nullptr);
  layout_.reset();
  flows_.clear();
  callee_writes_.clear();
  return report;
}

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

void EdgeCensusAnalyzer::classify_file_op(const Context& context, std::string_view verb_text) {
  const ASTNode& statement = *context.site.statement;
  const Text verb(verb_text);
  const List<Text> handlers = handlers_present(statement);
  const auto status_of = [&](const Any& facts) {
    return facts.is_none() ? OptText() : text_or_none(attribute_of(facts, "file_status_field"_t));
  };

  if (verb == "OPEN" || verb == "CLOSE") {
    const auto* open = as<IOOpenStatement>(statement);
    const List<Text>& files = open ? open->file_names : as<IOCloseStatement>(statement)->file_names;
    for (const Text& file : files.snapshot()) {
      if (file.empty()) continue;
      add(make<Boundary>({.ref = context.ref(verb, file.upper()),
                          .direction = "STATUS_ONLY"_t,
                          .status_field = status_of(layout_->file_facts(file)),
                          .handlers = List<Text>::of(handlers)}));
    }
    return;
  }

  if (verb == "WRITE" || verb == "REWRITE") {
    const auto* write = as<IOWriteStatement>(statement);
    const OptText& record_name = write ? write->record_name : as<IORewriteStatement>(statement)->record_name;
    if (record_name.empty())
      return note(concat(verb.view(), " in ", context.paragraph.view(), ": no record name"));
    List<Text> records;
    if (const Any record = layout_->record_named(record_name); !record.is_none()) {
      records.append(from_python<Text>(nb::getattr(record.get(), "name")));
    } else {
      note(concat(verb.view(), " ", record_name.view(), ": record not resolvable in layout index"));
    }
    return add(make<Boundary>({.ref = context.ref(verb, record_name.upper()),
                               .direction = "OUT"_t,
                               .record_names = records,
                               .handlers = handlers}));
  }

  const OptText file = text_or_none(statement.attribute("file_name"_t));
  if (file.empty()) return note(concat(verb.view(), ": no file name"));
  const Any facts = layout_->file_facts(file);
  List<Text> records;
  if (const auto* read = as<IOReadStatement>(statement)) {
    if (!read->into_target.empty()) {
      if (const Any record = layout_->record_named(read->into_target); !record.is_none())
        records.append(from_python<Text>(nb::getattr(record.get(), "name")));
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
  if (!facts.is_none()) {
    if (const OptText key = text_or_none(attribute_of(facts, "record_key"_t)); !key.empty())
      records.append(key);
  }
  add(make<Boundary>({.ref = context.ref(verb, file.upper()),
                      .direction = "STATUS_ONLY"_t,
                      .record_names = records,
                      .status_field = status_of(facts),
                      .handlers = handlers}));
}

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
  if (call.is_dynamic && name.empty()) {
    note("dynamic CALL with no identifier captured");
  } else if (call.is_dynamic && call.possible_values.empty()) {
    note(concat("dynamic CALL ", name.view(), ": no possible target values resolved"));
  } else if (!call.is_dynamic && name.empty()) {
    note("CALL with no program name captured");
  }
  add(boundary);
}

void EdgeCensusAnalyzer::collect_exec_texts(const CobolDivision& procedure) {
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
        record(SiteCategory::Sql, sql);
      } else if (as<ExecCicsStatement>(statement)) {
        record(SiteCategory::Cics, cics);
      } else if (as<ExecImsStatement>(statement)) {
        record(SiteCategory::Dli, dli);
      }
    });
  }
  for (SiteTexts& texts : site_texts_) texts.sort();
  exec_texts = Dict{{"SQL"_t, sql}, {"CICS"_t, cics}, {"DLI"_t, dli}};
}

}  // namespace fernwick
