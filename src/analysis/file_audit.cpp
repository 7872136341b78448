/*
 * Logs the operations by which a COBOL program exchanges data through calls, entry points,
 * embedded SQL, files and the console, each with a direction and the items it moves.
 * `FileAudit::analyze` fetches the statements once and passes the same list to five collectors,
 * one after the other. They append to the shared `operations` list through `log`, so the log is
 * grouped by category and not in source order. The collectors are called by their Python names,
 * which lets a subclass replace one. The finished list is copied into an `IOLogReport`, which
 * filters and counts it on request.
 */
#include <unordered_set>

#include "models/program/program.hpp"
#include "models/sql_statements.hpp"
#include "models/statements/call.hpp"
#include "models/statements/data.hpp"
#include "models/statements/io.hpp"
#include "support/bind.hpp"
#include "support/guard.hpp"
#include "support/limits.hpp"
#include "support/regex.hpp"

// The log of every operation by which a program exchanges data with the world outside it.
namespace fernwick {
namespace {

// These are the keys of the "by_category" summary, in this order. A category that is missing here
// would be logged but not counted there.
constexpr std::string_view categories[] = {"CALL", "ENTRY", "SQL", "FILE-IO", "CONSOLE-IO"};
// `IOLogReport::to_dict` reads its tallies by position in this list: 0 for inputs, 1 for outputs,
// 2 for both ways. A change of order would swap the totals.
constexpr std::string_view directions[] = {"INPUT", "OUTPUT", "BIDIRECTIONAL"};

const Text& input() { return "INPUT"_t; }
const Text& output() { return "OUTPUT"_t; }
const Text& both_ways() { return "BIDIRECTIONAL"_t; }

/// One input/output operation, with the data items it moves.
struct IOOperation {
  // The meaning of the direction depends on the category. For files and the console it is the
  // program's view, so READ is INPUT. For CALL and SQL it is the view of the called side, so a
  // host variable filled by SELECT INTO is OUTPUT.
  Text category, operation, direction;
  List<Text> variables;
  OptText target;
  Any line;
  Dict details;

  // The list and the map are the record's own, not copies.
  Dict to_dict() const {
    return {{"category"_t, category},   {"operation"_t, operation}, {"direction"_t, direction},
            {"variables"_t, variables}, {"target"_t, target},       {"line"_t, line},
            {"details"_t, details}};
  }

  using Self = IOOperation;
  static constexpr auto fields = Fields{
      field("category", &Self::category),          field("operation", &Self::operation),
      field("direction", &Self::direction),        field("variables", &Self::variables).defaulted(),
      field("target", &Self::target).defaulted(),  field("line", &Self::line).typed("int | None").defaulted(),
      field("details", &Self::details).defaulted()};
};

/// Every operation of one program, grouped by category.
struct IOLogReport {
  Any program_name;
  List<IOOperation> operations;

  // The result is a new list that refers to the same operation objects, so changing an operation
  // found this way changes it in the report.
  List<IOOperation> where(auto test) const {
    return filter(operations, [&](const Ref<IOOperation>& operation) { return test(*operation); });
  }
  List<IOOperation> with_direction(const Text& direction) const {
    return where([&](const IOOperation& operation) { return operation.direction == direction; });
  }
  // An empty `second` stands for no second category, and it is never compared as a value.
  List<IOOperation> in_category(std::string_view first, std::string_view second = {}) const {
    return where([&](const IOOperation& operation) {
      return operation.category == first || (!second.empty() && operation.category == second);
    });
  }

  // Counts while it builds the maps, so the operations are passed over once. The figures are
  // worked out anew on each call and follow any change to the list.
  Dict to_dict() const {
    const auto tally = [](const auto& keys) {
      std::vector<std::pair<std::string_view, std::int64_t>> counts;
      // Every key starts at 0, so a category without operations still appears in the summary.
      for (const std::string_view key : keys) counts.emplace_back(key, 0);
      return counts;
    };
    const auto count = [](auto& counts, const Text& value) {
      // The comparison adds 1 for the matching key and 0 for the others. A value outside the list
      // changes no tally, though the operation still counts in "total".
      for (auto& [key, number] : counts) number += value == key;
    };
    const auto as_map = [](const auto& counts) {
      Dict map;
      for (const auto& [key, number] : counts) map.set(Text(key), number);
      return map;
    };
    auto by_direction = tally(directions);
    auto by_category = tally(categories);
    List<Dict> maps;
    for (const Ref<IOOperation>& operation : operations) {
      count(by_direction, operation->direction);
      count(by_category, operation->category);
      maps.append(operation->to_dict());
    }
    // A program with one CALL passing two items BY REFERENCE and one READ gives total 3, inputs 1,
    // outputs 0 and bidirectional 2. In "by_category" that is CALL 2 and FILE-IO 1.
    const Dict summary{{"total"_t, static_cast<std::int64_t>(operations.size())},
                       {"inputs"_t, by_direction[0].second},
                       {"outputs"_t, by_direction[1].second},
                       {"bidirectional"_t, by_direction[2].second},
                       {"by_category"_t, as_map(by_category)}};
    return {{"program_name"_t, program_name}, {"operations"_t, maps}, {"summary"_t, summary}};
  }

  static constexpr auto fields = Fields{field("program_name", &IOLogReport::program_name).typed("str | None"),
                                        field("operations", &IOLogReport::operations).defaulted()};
};

/// The source line of a statement, or None.
Any line_of(const ASTNode& statement) {
  const Location& at = statement.location;
  if (!at) return {};
  // When the location has a Python object behind it, the line is read from that object; otherwise
  // it comes from the location itself.
  if (at.ptr()) return as<SourceLocation>(at.to_python())->line;
  return at.line();
}

/// The direction of a CALL argument, by how it is passed.
const Text& passing_direction(const OptText& mode) {
  // A parameter without a mode counts as both ways, in keeping with COBOL, where BY REFERENCE is
  // the default and lets the called program change the item.
  return mode == "CONTENT" || mode == "VALUE" ? input() : both_ways();
}

/// The direction of an SQL statement that names no host variable.
const Text& sql_verb_direction(SQLStatementType type) {
  using enum SQLStatementType;
  // SELECT and FETCH deliver data and so count as OUTPUT, in line with the INTO variables of the
  // collector. Types not listed, such as INSERT, fall to INPUT.
  switch (type) {
    case Select:
    case Fetch: return output();
    case Open:
    case Close:
    case Commit:
    case Rollback: return both_ways();
    default: return input();
  }
}

/// The direction in which an OPEN mode lets the data flow.
const Text& open_direction(const Text& mode) {
  // The modes are compared as written, in upper case. INPUT, and also the "UNKNOWN" that stands in
  // for a missing mode, fall through to the last case and count as input.
  if (mode == "I-O") return both_ways();
  return mode == "OUTPUT" || mode == "EXTEND" ? output() : input();
}

// An INTO list as written; the names in it. A host variable may hold underscores as well as hyphens.
const Regex& into_list_pattern() {
  // Group 1 holds the variables with their colons. In "SELECT A, B INTO :WS-A, :WS-B FROM T" it is
  // ":WS-A, :WS-B", and the match ends at FROM because a further name must begin with a colon. The
  // comma is optional, so an indicator as in ":WS-A:IND-A" is taken as well.
  static const Regex pattern("(?i)INTO\\s*(:[\\w-]+(?:\\s*,?\\s*:[\\w-]+)*)");
  return pattern;
}
const Regex& host_variable_pattern() {
  // The group leaves the colon out, so `findall` returns bare names. A name must begin with a
  // letter.
  static const Regex pattern(":([A-Za-z][A-Za-z0-9_-]*)");
  return pattern;
}

/// The list of one name, or an empty one when there is none.
List<Text> one_name(const OptText& name) { return name.empty() ? List<Text>() : List<Text>{name}; }

// Keeps the log of the run in progress. The collectors only ever append, so what `operations`
// holds after one of them depends on what was there before; `analyze` is the one that starts
// afresh.
class FileAudit : public Object {
 public:
  List<IOOperation> operations;

  Ref<IOLogReport> analyze(const Ref<CobolProgram>& program) {
    // A new list replaces the old one instead of being emptied, and the copy budget starts again
    // with each program.
    operations = List<IOOperation>();
    copied_ = 0;
    shares_lists_ = false;
    // The list is made once, and every collector, overridden or not, receives the same object.
    const List<Any> statements = List<Any>::adopt(program->all_statements().to_python());
    // The order of these calls is the order of the categories in the log.
    run(statements, "_collect_call_operations"_t, &FileAudit::collect_call_operations);
    run(statements, "_collect_entry_operations"_t, &FileAudit::collect_entry_operations);
    run(statements, "_collect_sql_operations"_t, &FileAudit::collect_sql_operations);
    run(statements, "_collect_file_io_operations"_t, &FileAudit::collect_file_io_operations);
    run(statements, "_collect_console_io_operations"_t, &FileAudit::collect_console_io_operations);
    // Set by `own_copy` when the budget ran out. One warning is given for the whole run, after all
    // collectors, however many lists are shared.
    if (shares_lists_) {
      const Text message(concat("The file audit reached its limit of ", limits::dynamic_call_values,
                                " values copied into its maps: past it, the maps share the lists of the "
                                "statements they come from"));
      imported("warnings", "warn")(message, imported("builtins", "RuntimeWarning"), "stacklevel"_a = 2);
    }
    // The report gets a list of its own, so a collector called later on this object adds nothing
    // to a report already handed out.
    return make<IOLogReport>({program->program_name, List<IOOperation>::of(operations)});
  }

  // Logs one operation for each item passed, returned or given. CALL "PAY" USING BY REFERENCE A BY
  // CONTENT B RETURNING C gives three: A both ways, B as INPUT and C as OUTPUT, all with the label
  // "CALL PAY".
  void collect_call_operations(const List<Any>& statements) {
    each<CallStatement>(statements, [&](const CallStatement& call, const Any& line) {
      const Text target = call.called_program.or_else("UNKNOWN"_t);
      const Text label(concat("CALL ", target.view()));
      Dict base{{"is_dynamic"_t, call.is_dynamic}};
      if (call.is_dynamic && !call.possible_values.empty())
        base.set("possible_values"_t, call.possible_values);
      // Each operation starts from a copy of `base`, because the passing mode differs between them
      // and writing it into `base` would change them all.
      const auto details_with = [&](const Any& mode) {
        Dict details = own_copy(base, call);
        details.set("passing_mode"_t, mode);
        return details;
      };
      const auto add = [&](const Text& direction, List<Text> variables, Dict details) {
        log("CALL"_t, label, direction, std::move(variables), target, line, std::move(details));
      };
      // Remembered to find out below whether this CALL has logged anything. If it moved no item, a
      // single operation without variables records that the call takes place.
      const std::size_t before = operations.size();
      for (const Ref<CallParameter>& parameter : call.using_parameters)
        add(passing_direction(parameter->passing_mode), {parameter->name},
            details_with(parameter->passing_mode));
      if (!call.returning_parameter.empty())
        add(output(), {call.returning_parameter}, details_with("RETURNING"_t));
      if (!call.giving_parameter.empty()) add(output(), {call.giving_parameter}, details_with("GIVING"_t));
      if (operations.size() == before) add(both_ways(), {}, own_copy(base, call));
    });
  }

  // ENTRY parameters come without a passing mode here, so each one counts as both ways. An entry
  // point without parameters is still logged once.
  void collect_entry_operations(const List<Any>& statements) {
    each<EntryStatement>(statements, [&](const EntryStatement& entry, const Any& line) {
      const Text name = entry.entry_name.or_else("UNKNOWN"_t);
      const Text label(concat("ENTRY ", name.view()));
      if (entry.using_parameters.empty()) log("ENTRY"_t, label, both_ways(), {}, name, line, {});
      for (const Text& parameter : entry.using_parameters)
        log("ENTRY"_t, label, both_ways(), {parameter}, name, line, {});
    });
  }

  void collect_sql_operations(const List<Any>& statements) {
    each<ExecSQLStatement>(statements, [&](const ExecSQLStatement& sql, const Any& line) {
      const Any verb = nb::cast(sql.sql_type);
      // The Python value of the type serves both as the operation's text and as the "sql_type"
      // detail.
      const Text operation = Text::adopt(verb.get());
      Dict details{{"sql_type"_t, verb}, {"sql_text"_t, sql.sql_text}};
      if (!sql.tables.empty()) details.set("tables"_t, sql.tables);
      if (!sql.cursor_name.empty()) details.set("cursor_name"_t, sql.cursor_name);
      // The first table is the target. A statement without tables, such as a FETCH, falls back on
      // its cursor, and the target is empty when it has neither.
      const OptText target = sql.tables.empty() ? sql.cursor_name : OptText(sql.tables.front());

      // Works on a copy, so that the names found by the scan do not end up in the statement. The
      // text is scanned only when the parser left the INTO list empty.
      List<Text> into = List<Text>::of(sql.into_variables);
      if (into.empty() && !sql.sql_text.empty()) into = scan_into_list(sql.sql_text);
      // The set holds views into the texts of `into`, which must therefore stay alive and
      // unchanged until the filter below is done.
      std::unordered_set<std::string_view> receiving;
      for (const Text& name : into) receiving.insert(name.view());
      const List<Text> sending =
          filter(sql.host_variables, [&](const Text& name) { return !receiving.contains(name.view()); });

      // One statement can give two operations. "SELECT N INTO :A FROM T WHERE ID = :B" logs A as
      // OUTPUT and B as INPUT. Each gets its own copy of the details, so a change to one does not
      // show in the other.
      if (!into.empty()) log("SQL"_t, operation, output(), into, target, line, own_copy(details, sql));
      if (!sending.empty()) log("SQL"_t, operation, input(), sending, target, line, own_copy(details, sql));
      // Without any variable there is no data item to judge by, and the type of the statement
      // decides the direction.
      if (sql.host_variables.empty() && into.empty())
        log("SQL"_t, operation, sql_verb_direction(sql.sql_type), {}, target, line, own_copy(details, sql));
    });
  }

  void collect_file_io_operations(const List<Any>& statements) {
    for (std::size_t i = 0; i < statements.size(); ++i) {
      // Gives a pending interrupt from the keyboard a chance on every turn, since a large program
      // makes for a long loop without returning to Python.
      check_interrupt();
      const nb::object statement = statements.unchecked(i);
      // Items that are not tree nodes are passed over, as the list can come straight from a Python
      // caller.
      if (const auto* node = as<ASTNode>(statement)) file_operation(statement, line_of(*node));
    }
  }

  // One loop handles both verbs, so ACCEPT and DISPLAY stay in the order of the statements.
  void collect_console_io_operations(const List<Any>& statements) {
    for (std::size_t i = 0; i < statements.size(); ++i) {
      check_interrupt();
      const nb::object statement = statements.unchecked(i);
      const auto* node = as<ASTNode>(statement);
      if (!node) continue;
      const Any line = line_of(*node);
      if (const auto* accept = as<IOAcceptStatement>(statement)) {
        // The source does not matter here: an ACCEPT FROM DATE is logged as console input too,
        // with DATE as its target.
        log("CONSOLE-IO"_t, "ACCEPT"_t, input(), one_name(accept->target), accept->from_source, line,
            {{"from_source"_t, accept->from_source}});
      } else if (const auto* display = as<DisplayStatement>(statement)) {
        log("CONSOLE-IO"_t, "DISPLAY"_t, output(), List<Text>::of(display->display_items),
            display->output_device, line, {{"output_device"_t, display->output_device}});
      }
    }
  }

  static constexpr auto fields = Fields{field("_operations", &FileAudit::operations)};

 private:
  /// A map of its own for each operation, with lists of its own: none shares them with another operation or
  /// with the statement. Past the bound a list is shared: n CALLs of n possible values each would otherwise
  /// cost n squared. The statement's tree then thaws, since Python code may change the list through the map.
  Dict own_copy(const Dict& details, const ASTNode& from) {
    // The copy goes one level deep: lists are copied and other values are put in as they are.
    Dict copy;
    for (const auto& [key, value] : details.entries()) {
      if (!List<Any>::accepts(value.get())) {
        copy.set(key, value);
        continue;
      }
      const List<Any> list = List<Any>::adopt(value.get());
      // Written as a subtraction, which cannot wrap because `copied_` never exceeds the limit. If
      // the limit were 100 with 90 copied, a list of 8 would be copied and bring it to 98. Another
      // 8 would then be shared, while a later list of 2 would still fit.
      if (list.size() > limits::dynamic_call_values - copied_) {
        shares_lists_ = true;
        const_cast<ASTNode&>(from).thaw();
        copy.set(key, value);
        continue;
      }
      copied_ += list.size();
      copy.set(key, Any(List<Any>::of(list).to_python()));
    }
    return copy;
  }

  std::size_t copied_ = 0;  ///< Values copied into the lists of the maps.
  bool shares_lists_ = false;
  // `name` must be the name under which `bind_analyzer` binds the same collector, since an
  // override in a Python subclass is looked up by it.
  void run(const List<Any>& statements, const Text& name, void (FileAudit::*collector)(const List<Any>&)) {
    call_overridable(*this, name, collector, statements);
  }

  /// Calls `take(statement, line)` for each statement of class `T` or of a class derived from it.
  template <class T>
  void each(const List<Any>& statements, auto take) {
    for (std::size_t i = 0; i < statements.size(); ++i) {
      check_interrupt();
      // The local object keeps the statement alive while `take` runs, even if the list lets go of
      // it.
      const nb::object statement = statements.unchecked(i);
      if (const T* node = as<T>(statement)) take(*node, line_of(*node));
    }
  }

  // The only place where the log grows. The list and the map are moved in, so callers must pass
  // ones that no other operation uses.
  void log(const Text& category, const Text& operation, const Text& direction, List<Text> variables,
           const OptText& target, const Any& line, Dict details) {
    operations.append(make<IOOperation>(
        {category, operation, direction, std::move(variables), target, line, std::move(details)}));
  }

  // Logs the operation of a file statement and does nothing for any other. Only OPEN and CLOSE can
  // give several, one for each file they name.
  void file_operation(const nb::handle statement, const Any& line) {
    const auto add = [&](const Text& operation, const Text& direction, List<Text> variables,
                         const OptText& target, Dict details) {
      log("FILE-IO"_t, operation, direction, std::move(variables), target, line, std::move(details));
    };
    if (const auto* read = as<IOReadStatement>(statement)) {
      // The item that receives the data is preferred: READ F INTO WS-REC lists WS-REC, and the
      // record name is used only without INTO.
      add("READ"_t, input(), one_name(read->into_target.or_else(read->record_name)), read->file_name,
          {{"access_mode"_t, read->access_mode}});
    } else if (const auto* write = as<IOWriteStatement>(statement)) {
      // In the same way, WRITE R FROM WS-OUT lists WS-OUT, the item that supplies the data, and R
      // only when there is no FROM.
      add("WRITE"_t, output(), one_name(write->from_clause.or_else(write->record_name)), write->file_name,
          {{"from_clause"_t, write->from_clause}});
    } else if (const auto* open = as<IOOpenStatement>(statement)) {
      for (const Text& file : open->file_names) {
        // The file's own mode goes first, then the mode of the statement, then "UNKNOWN". In OPEN
        // INPUT A OUTPUT B the two files can thus be logged as "OPEN INPUT" and "OPEN OUTPUT".
        const Text own = text_or_none(open->file_modes.get(file));
        const Text mode = own.or_else(open->open_mode).or_else("UNKNOWN"_t);
        add(Text(concat("OPEN ", mode.view())), open_direction(mode), {}, file, {{"open_mode"_t, mode}});
      }
    } else if (const auto* close = as<IOCloseStatement>(statement)) {
      for (const Text& file : close->file_names) add("CLOSE"_t, both_ways(), {}, file, {});
    } else if (const auto* rewrite = as<IORewriteStatement>(statement)) {
      add("REWRITE"_t, output(), one_name(rewrite->record_name), rewrite->file_name, {});
    } else if (const auto* erase = as<IODeleteStatement>(statement)) {
      add("DELETE"_t, output(), {}, erase->file_name, {});
    } else if (const auto* start = as<IOStartStatement>(statement)) {
      add("START"_t, input(), {}, start->file_name, {{"key_condition"_t, start->key_condition}});
    } else if (const auto* unlock = as<IOUnlockStatement>(statement)) {
      add("UNLOCK"_t, both_ways(), {}, unlock->file_name, {{"record_scope"_t, unlock->record_scope}});
    }
  }

  /// The names of the first INTO list of the text, once literals and comments are out of the way.
  static List<Text> scan_into_list(const Text& sql) {
    // Otherwise an INTO inside a quoted text or a comment could be taken for the real one.
    const Text code(strip_sql_literals_and_comments(sql.view()));
    const Any found = into_list_pattern().search(code);
    if (found.is_none()) return {};
    // Searches only group 1, the INTO list itself, so a variable in the WHERE clause is not taken
    // for a receiving one.
    const nb::object names =
        call_method(host_variable_pattern().pattern(), "findall"_t, call_method(found.get(), "group"_t, 1));
    return from_python<List<Text>>(names);
  }
};

void bind_records(nb::module_& module) {
  bind_record<IOOperation>(module, "IOOperation", "A single input/output operation extracted from the AST.");

  using Report = IOLogReport;
  // The properties filter the operations on each access and store nothing, so they follow changes
  // to the report.
  bind_record<Report>(module, "IOLogReport", "Complete I/O report for a COBOL program.")
      .def_prop_ro(
          "inputs", [](const Report& self) { return self.with_direction(input()); },
          "The operations that bring data in.")
      .def_prop_ro(
          "outputs", [](const Report& self) { return self.with_direction(output()); },
          "The operations that send data out.")
      .def_prop_ro(
          "bidirectional", [](const Report& self) { return self.with_direction(both_ways()); },
          "The operations whose data goes both ways.")
      .def_prop_ro(
          "calls", [](const Report& self) { return self.in_category("CALL", "ENTRY"); },
          "The CALL and ENTRY operations.")
      .def_prop_ro(
          "sql_operations", [](const Report& self) { return self.in_category("SQL"); },
          "The embedded SQL operations.")
      .def_prop_ro(
          "file_operations", [](const Report& self) { return self.in_category("FILE-IO"); },
          "The file operations.")
      .def_prop_ro(
          "console_operations", [](const Report& self) { return self.in_category("CONSOLE-IO"); },
          "The ACCEPT and DISPLAY operations.")
      .def(
          "to_json",
          [](const Report& self, std::optional<std::int64_t> indent) {
            return json_text(self.to_dict(), indent);
          },
          "indent"_a = 2, "The report's map as JSON text; None writes it on one line.");
}

void bind_analyzer(nb::module_& module) {
  using Collector = void (FileAudit::*)(const List<Any>&);
  auto type = bind_class<FileAudit>(module, "FileAudit",
                                    "Lists every input/output operation of a program with the direction of "
                                    "its data.")
                  .def(Init<>())
                  .def("analyze", &FileAudit::analyze, "ast"_a, "Log the I/O operations of a program.");
  // The collectors are bound under the same names that `analyze` passes to `run`. A name that
  // differed here would cut off overrides of that collector.
  const std::pair<const char*, Collector> collectors[] = {
      {"_collect_call_operations", &FileAudit::collect_call_operations},
      {"_collect_entry_operations", &FileAudit::collect_entry_operations},
      {"_collect_sql_operations", &FileAudit::collect_sql_operations},
      {"_collect_file_io_operations", &FileAudit::collect_file_io_operations},
      {"_collect_console_io_operations", &FileAudit::collect_console_io_operations}};
  for (const auto& [name, collector] : collectors) {
    // Calls the C++ collector directly, which is what an override reaches through `super()`. It
    // appends to `operations` without resetting it.
    type.def(
        name, [collector](FileAudit& self, const List<Any>& statements) { (self.*collector)(statements); },
        "statements"_a, "Append the operations of one category that the statements hold.");
  }
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_analysis_file_audit, module) {
  module.doc() = "The input/output operations of a program and the direction in which their data flows.";
  // The statement classes tested by the collectors are bound in these modules, so they are loaded
  // first.
  import_modules({"fernwick.models.program", "fernwick.models.sql_statements",
                  "fernwick.models.statements.io", "fernwick.models.statements.call",
                  "fernwick.models.statements.data"});
  bind_records(module);
  bind_analyzer(module);
  // Filled from `passing_direction` itself, so the table that Python sees cannot drift from the
  // rule the collector applies.
  Dict passing_modes;
  for (const Text& mode : {"REFERENCE"_t, "CONTENT"_t, "VALUE"_t})
    passing_modes.set(mode, passing_direction(mode));
  module.attr("_PASSING_MODE_DIRECTION") = passing_modes;
  // Python gets the very pattern objects that the scan uses, not copies of their text.
  module.attr("_SQL_INTO_HOST_VARS_RE") = into_list_pattern().pattern();
  module.attr("_SQL_HOST_VAR_RE") = host_variable_pattern().pattern();
  module.attr("__all__") = List<Text>{"FileAudit"_t, "IOLogReport"_t, "IOOperation"_t};
}
