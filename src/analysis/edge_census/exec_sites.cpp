/*
 * Classifies the statements that reach DB2, CICS, IMS or the console, and forms the keys of the
 * EXEC sites. Each classifier resolves the names of its statement with `display_name`, chooses a
 * direction and adds one boundary. For an EXEC statement it rebuilds the text with `site_text` and
 * shortens it with `SiteTexts::key_of`. That text must be the same one `collect_exec_texts` stored
 * earlier in the run, or the site would not find itself among those it is compared with.
 */
#include "analysis/edge_census/census.hpp"
#include "models/sql_statements.hpp"
#include "models/statements/exec.hpp"
#include "models/statements/io.hpp"

// The boundaries of EXEC SQL, EXEC CICS, EXEC DLI and console ACCEPT, and the keys that tell the EXEC
// sites of one category apart: the shortest run of leading words that no other site's text begins with.
namespace fernwick {
namespace {

// The type is upper-cased before it is looked up in these two lists, so entries must be upper
// case. A type in neither list, such as COMMIT, is STATUS_ONLY unless the statement has INTO
// variables.
constexpr std::string_view sql_in_types[] = {"SELECT", "FETCH"};
constexpr std::string_view sql_out_types[] = {"INSERT", "UPDATE", "DELETE"};
/// An ACCEPT from one of these reads the system, not a person at the console.
constexpr std::string_view non_interactive_accept_sources[] = {
    "DATE",          "DAY",         "DAY-OF-WEEK",       "TIME",
    "COMMAND-LINE",  "ENVIRONMENT", "ENVIRONMENT-VALUE", "ARGUMENT-NUMBER",
    "ARGUMENT-VALUE"};

// The words are views into `text`, which must outlive them. Runs of blanks and line breaks
// separate words and never yield an empty one.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_space(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !is_space(text[at])) ++at;
    if (at > start) words.push_back(text.substr(start, at - start));
  }
  return words;
}

// The strip removes the blank that the joining leaves behind when there are no operands.
std::string command_text(const Any& command, const Any& operands) {
  return std::string(strip(concat(str_of(command).view(), " ", str_of(operands).view())));
}

Text sql_type_text(const ExecSQLStatement& sql) { return Text(name_of(sql.sql_type)); }

/// Operands that begin so name no item of the program's own: a length, an address, or a value of CICS.
constexpr std::string_view non_item_beginnings[] = {"LENGTH OF", "ADDRESS OF", "DFHRESP", "DFHVALUE"};

/// Whether an operand is written as a data name, which the layout should know, and not as a literal.
bool names_data(std::string_view operand) {
  const std::string text = ascii_upper(strip(operand));
  // The first character rules out numbers and quoted literals. `CUST-REC` passes, while `100`,
  // `'MAP1'` and `LENGTH OF CUST-REC` do not, so they cause no note about a missing layout entry.
  return !text.empty() && is_letter(text.front()) &&
         std::ranges::none_of(non_item_beginnings,
                              [&](std::string_view start) { return text.starts_with(start); });
}

}  // namespace

// The category must fit the class of the statement, because the result of the cast is used without
// a test. Callers choose the category from the class they have just matched.
std::string site_text(const ASTNode& statement, SiteCategory category) {
  switch (category) {
    case SiteCategory::Sql: {
      const auto& sql = *as<ExecSQLStatement>(statement);
      // An SQL statement without captured text stands under its type, for instance "COMMIT".
      return std::string(sql.sql_text.empty() ? sql_type_text(sql).upper().view() : sql.sql_text.view());
    }
    case SiteCategory::Cics: {
      const auto& cics = *as<ExecCicsStatement>(statement);
      return command_text(cics.cics_command, cics.cics_text);
    }
    case SiteCategory::Dli: {
      const auto& dli = *as<ExecImsStatement>(statement);
      return command_text(dli.ims_command, dli.ims_text);
    }
  }
  return {};
}

// The texts must be sorted. With "SELECT A", "SELECT B" and "UPDATE T", the prefix "SELECT" has
// its lower bound at 0 and its end at 2, so the count is 2.
std::size_t SiteTexts::count_beginning_with(std::string_view prefix) const {
  const auto first = std::ranges::lower_bound(texts_, prefix, {},
                                              [](const std::string& t) -> std::string_view { return t; });
  const auto last =
      std::partition_point(first, texts_.end(), [&](const std::string& t) { return t.starts_with(prefix); });
  return static_cast<std::size_t>(last - first);
}

// Adds one word at a time until no other site is left. With "READ FILE A", "READ FILE B" and "SEND
// MAP", the text "SEND MAP" stops at "SEND", while "READ FILE A" needs all three words. The text
// must have been added before, as the count takes it for granted when it subtracts the site
// itself. Comparison is by character, so "READ" also counts a text that begins with "READQ".
std::string SiteTexts::key_of(std::string_view text) const {
  const std::vector<std::string_view> words = words_of(text);
  std::string prefix;
  for (const std::string_view word : words) {
    if (!prefix.empty()) prefix += ' ';
    prefix += word;
    // The site's own text is among those counted when it begins with the prefix.
    const std::size_t others = count_beginning_with(prefix) - (text.starts_with(prefix) ? 1 : 0);
    // A text with double blanks or line breaks stops matching the prefix, whose words are joined
    // by single blanks. It is then missing from the count too, which is why the subtraction
    // depends on `starts_with`.
    if (others == 0) return prefix;
  }
  // Reached when two sites have the same text, or when one text is the beginning of another.
  // Identical sites therefore share a key, and an empty text gives an empty one.
  return prefix;
}

// Fields are tried before records, so a name that could be either is shown as the field's
// qualified name. An empty result means the layout knows neither; saying so is left to the caller.
OptText EdgeCensusAnalyzer::display_name(const Text& name) const {
  if (const Any field = layout_->resolve(name); !field.is_none())
    return from_python<Text>(nb::getattr(nb::getattr(field.get(), "spec"), "qualified_name"));
  if (const Any record = layout_->record_named(name); !record.is_none())
    return from_python<Text>(nb::getattr(record.get(), "name"));
  return {};
}

bool is_precompiler_directive(const ASTNode& statement) {
  const auto* sql = as<ExecSQLStatement>(statement);
  return sql && sql->sql_type == SQLStatementType::Include;
}

// Takes the variables from both lists of the statement, resolves each once and derives the
// direction from the type and the INTO list. SQLCODE is the status field whatever the type.
void EdgeCensusAnalyzer::classify_sql(const Context& context) {
  const ASTNode& statement = *context.site.statement;
  const auto& sql = *as<ExecSQLStatement>(statement);
  // The precompiler copies a member in its place: no call to DB2 is made.
  if (is_precompiler_directive(statement)) return;
  const Text type = sql_type_text(sql).upper();
  std::vector<std::string> names;
  for (const ListReader<Text>* list : {&sql.host_variables, &sql.into_variables}) {
    for (const Text& variable : list->snapshot()) {
      std::string_view view = variable.view();
      // Takes off leading colons, so ":WS-ID" becomes "WS-ID". When there is nothing but colons
      // the search returns npos; the minimum turns that into the full length, and the empty name
      // is dropped below.
      view.remove_prefix(std::min(view.find_first_not_of(':'), view.size()));
      std::string name(view);
      // A variable in both lists is kept once, at its first place, so it is neither listed nor
      // noted twice.
      if (!name.empty() && std::ranges::find(names, name) == names.end()) names.push_back(std::move(name));
    }
  }
  List<Text> records;
  for (const std::string& name : names) {
    if (const OptText shown = display_name(Text(name)); !shown.is_none()) {
      records.append(shown);
    } else {
      note(concat("SQL host variable ", name, " not resolvable in layout index"));
    }
  }
  // SET :HV = ... and VALUES ... INTO :HV give the host variable a value, as SELECT INTO does.
  const bool is_in =
      is_one_of(type.view(), sql_in_types) || as<FetchStatement>(statement) || !sql.into_variables.empty();
  // The test for IN comes first, so an INSERT or UPDATE that also has INTO variables counts as IN.
  // OPEN of a cursor is in neither list and gives STATUS_ONLY.
  const Text direction = is_in ? "IN"_t : is_one_of(type.view(), sql_out_types) ? "OUT"_t : "STATUS_ONLY"_t;
  const std::string text = site_text(statement, SiteCategory::Sql);
  const Text key = text.empty() ? type : Text(site_texts_[int(SiteCategory::Sql)].key_of(text));
  add(make<Boundary>({.ref = context.ref("SQL"_t, key),
                      .direction = direction,
                      .record_names = records,
                      .status_field = "SQLCODE"_t}));
}

// Any option with an operand may name data, so all of them are tried and the direction stays
// BIDIRECTIONAL. What cannot be resolved is listed on the boundary itself, not in the report's own
// list.
void EdgeCensusAnalyzer::classify_cics(const Context& context) {
  const auto& cics = *as<ExecCicsStatement>(*context.site.statement);
  List<Text> records, unresolved;
  OptText status;
  for (const auto& [option, operand] : cics.options.entries()) {
    // Options written without an operand carry nothing to resolve.
    if (!truthy(operand.get())) continue;
    const Text written = from_python<Text>(operand.get());
    if (const OptText shown = display_name(written); !shown.is_none()) {
      records.append(shown);
      // The RESP item serves as the status field and also stays among the records.
      if (str_of(option) == "RESP") status = shown;
    } else if (names_data(written.view())) {
      unresolved.append(Text(concat("CICS option ", str_of(option).view(), " operand ", written.view(),
                                    " not resolvable in layout index")));
    }
  }
  const std::string text = site_text(*context.site.statement, SiteCategory::Cics);
  const Text key =
      text.empty() ? Text(cics.cics_command) : Text(site_texts_[int(SiteCategory::Cics)].key_of(text));
  if (records.empty())
    unresolved.insert(
        0,
        "CICS command data-transfer operand not resolvable (best-effort v1: no fixed INTO/FROM attribute to key off)"_t);
  add(make<Boundary>({.ref = context.ref("CICS"_t, key),
                      .direction = "BIDIRECTIONAL"_t,
                      .record_names = records,
                      .status_field = status,
                      .unresolved = unresolved}));
}

// Arguments have no fixed role, so every one that resolves is listed as a record. One that does
// not is left out without a message of its own; the message below appears only when none resolved.
void EdgeCensusAnalyzer::classify_dli(const Context& context) {
  const auto& dli = *as<ExecImsStatement>(*context.site.statement);
  List<Text> records;
  for (const Text& argument : dli.arguments.snapshot()) {
    if (const OptText shown = display_name(argument); !shown.is_none()) records.append(shown);
  }
  const std::string text = site_text(*context.site.statement, SiteCategory::Dli);
  const Text key =
      text.empty() ? Text(dli.ims_command) : Text(site_texts_[int(SiteCategory::Dli)].key_of(text));
  List<Text> unresolved;
  if (records.empty())
    unresolved.append(
        "DLI call argument not resolvable to a layout field (best-effort v1: positional arguments, no fixed role)"_t);
  add(make<Boundary>({.ref = context.ref("DLI"_t, key),
                      .direction = "BIDIRECTIONAL"_t,
                      .record_names = records,
                      .unresolved = unresolved}));
}

void EdgeCensusAnalyzer::classify_accept(const Context& context) {
  const auto& accept = *as<IOAcceptStatement>(*context.site.statement);
  // Without a FROM source the text matches nothing in the list, and the ACCEPT counts as one from
  // the console.
  if (is_one_of(accept.from_source.upper().view(), non_interactive_accept_sources)) return;
  const Text target = accept.target.upper();
  if (target.empty()) return note("ACCEPT with no target captured");
  List<Text> records;
  // ACCEPT OMITTED waits for input but stores it nowhere. It gives a boundary with the key OMITTED
  // and no records, and no note.
  if (!(target == "OMITTED")) {
    if (const OptText shown = display_name(target); !shown.is_none()) {
      records.append(shown);
    } else {
      note(concat("ACCEPT target ", target.view(), " not resolvable in layout index"));
    }
  }
  add(make<Boundary>({.ref = context.ref("ACCEPT"_t, target), .direction = "IN"_t, .record_names = records}));
}

}  // namespace fernwick
