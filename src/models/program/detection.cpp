/*
 * Answers what a program uses by running small tests over its statements. The statement queries
 * share any_statement and select_statements, which take the test as a template argument, so a
 * "has" query and its "get" query agree on what counts. Function names are found differently, by
 * scanning the text of operands, expressions and conditions. Queries that build on another query
 * call it through the Python object and judge the result by its truth, so an empty list means no.
 * bind_detection adds all of this to the program class.
 */
#include <unordered_map>
#include <unordered_set>

#include "models/program/program.hpp"
#include "models/statements/call.hpp"
#include "models/statements/control.hpp"
#include "models/statements/texts.hpp"
#include "support/bind.hpp"

// What a program uses: embedded languages, IMS, Language Environment and intrinsic functions.
namespace fernwick {
namespace {

using Statement = Ref<CobolStatement>;

// Upper case only: the callers upper-case a name and strip its quotes before they look it up here.
constexpr std::string_view ims_interfaces[] = {"CBLTDLI", "AIBTDLI", "CEETDLI"};

// The type is a template argument, so that each type gives a plain function that can itself be
// passed as the test of any_statement or select_statements.
template <Literal type>
bool has_type(const Statement& statement) {
  return statement->statement_type == constant_text<type>();
}

// Matches the whole name; cutting a longer name into words is left to the caller.
bool is_ims_interface(std::string_view name) {
  return std::ranges::find(ims_interfaces, name) != std::end(ims_interfaces);
}

// An argument names the interface with the whole of its name, with or without its quotes:
// WS-AIBTDLI-PARMS is a data item, not the interface.
bool names_ims_interface(const Any& name) {
  return is_ims_interface(strip(text_or_none(name).upper(), "\"'"));
}

// The program called names it with one word of its name: a data item WS-CBLTDLI holds the interface's name.
bool calls_through_ims_interface(const Any& name) {
  const Text upper = text_or_none(name).upper();
  // WS-CBLTDLI is tried as WS and then as CBLTDLI, which matches. A word must match whole, so
  // WS-XCBLTDLI does not.
  for (std::string_view rest = strip(upper.view(), "\"'"); !rest.empty();) {
    // Without a further hyphen, find gives npos, and the minimum turns that into the length of the
    // rest, so the last word is tested too.
    const std::size_t hyphen = std::min(rest.find('-'), rest.size());
    if (is_ims_interface(rest.substr(0, hyphen))) return true;
    // Drops the word and its hyphen. The last word has no hyphen after it, and remove_prefix must
    // not be given more than the length that is left; the minimum keeps to that and ends the loop.
    rest.remove_prefix(std::min(hyphen + 1, rest.size()));
  }
  return false;
}

// The CALL test comes first, so the attributes are read for CALLs alone. The interface may be the
// called name, matched word by word, or an operand or a possible value of the called item, both
// matched whole.
bool calls_ims_interface(const Statement& statement) {
  return has_type<"CALL">(statement) &&
         (calls_through_ims_interface(statement->attribute("called_program"_t)) ||
          any_of(statement->operands, [](const Text& operand) { return names_ims_interface(operand); }) ||
          any_of(list_or_none<Any>(statement->attribute("possible_values"_t)), names_ims_interface));
}

// Goes by the class of the statement, not by its statement_type text.
bool is_entry(const Statement& statement) { return as<EntryStatement>(statement); }

// Tests a prefix, so 'CEEDAYS' and CEETDLI both pass. A CALL to CEETDLI is thus both an IMS
// interface call and a Language Environment call.
bool is_cee(const Any& name) { return strip(text_or_none(name).upper(), "\"'").starts_with("CEE"); }

// The dynamic CALLs on one name share one list of values, which is searched once: n CALLs that can each reach
// n programs would otherwise cost n squared.
Statements get_le_callable_service_calls(CobolProgram& program) {
  // Keyed by the identity of the list, not by its contents. The pair holds the list itself and the
  // answer found for it.
  std::unordered_map<PyObject*, std::pair<Any, bool>> searched;  // Held, so that no address is reused.
  return filter(program.all_statements(), [&](const Statement& statement) {
    if (!has_type<"CALL">(statement)) return false;
    // The name in the CALL is enough by itself. Possible values count only for a dynamic CALL,
    // where the name is a data item that may hold several programs.
    if (is_cee(statement->attribute("called_program"_t))) return true;
    if (!truthy(statement->attribute("is_dynamic"_t).get())) return false;
    const Any values = statement->attribute("possible_values"_t);
    const auto [place, added] = searched.try_emplace(values.get().ptr());
    // The list is searched only when its address is new; later CALLs with the same list read the
    // stored answer.
    if (added) place->second = {values, any_of(list_or_none<Any>(values), is_cee)};
    return place->second.second;
  });
}

// Takes the test as a template argument, so an instance is an ordinary function that def can bind
// directly.
template <auto test>
bool any_statement(CobolProgram& program) {
  return any_of(program.all_statements(), test);
}

template <auto test>
Statements select_statements(CobolProgram& program) {
  return filter(program.all_statements(), test);
}

// The queries that build on one another do so by name, so that a subclass's version counts.
bool ask(CobolProgram& program, const Text& query) { return truthy(call_method(program.self(), query)); }

// Gets the entries by method name, so a subclass that redefines get_entry_statements changes this
// answer as well.
bool is_ims_dlitcbl_program(CobolProgram& program) {
  const auto entries = from_python<Nodes>(call_method(program.self(), "get_entry_statements"_t));
  return any_of(entries, [](const auto& entry) {
    return text_or_none(entry->attribute("entry_name"_t)).upper() == "DLITCBL";
  });
}

// FUNCTION counts at the start of a word and outside literals. The blank after it is optional.
void add_function_names(std::string_view text, List<Text>& names) {
  constexpr std::string_view keyword = "FUNCTION";
  // Each pass moves forward by at least one character. In "FUNCTION MAX(A B)" the keyword takes 0
  // to 7, the name starts at 9 and ends before 12, and MAX is added; the scan goes on at the
  // bracket, so a function inside the arguments is found too.
  for (std::size_t at = 0; at < text.size();) {
    if (is_quote(text[at])) {
      // Jumps past the closing quote of the same kind. When there is none, the position becomes
      // the length plus one, which ends the loop.
      at = std::min(text.find(text[at], at + 1), text.size()) + 1;
    } else if (!is_word_char(text[at])) {
      // A character outside words is stepped over singly. Other words are skipped whole further
      // down, so FUNCTION inside MYFUNCTION is not taken for the keyword.
      ++at;
    } else if (equals_ignoring_case(text.substr(at, keyword.size()), keyword)) {
      std::size_t start = at + keyword.size();
      while (start < text.size() && is_space(text[start])) ++start;
      // A name has to start with a letter. For "FUNCTION-X" the scan still runs over "-X", but
      // nothing is added.
      const bool is_name = start < text.size() && is_letter(text[start]);
      for (at = start; at < text.size() && (is_letter(text[at]) || is_digit(text[at]) || text[at] == '-');)
        ++at;
      if (is_name) names.append(Text(ascii_upper(text.substr(start, at - start))));
    } else {
      while (at < text.size() && is_word_char(text[at])) ++at;
    }
  }
}

// The texts of a map's entries under these keys.
void scan_entries(const Any& map, std::initializer_list<Text> keys, const auto& scan) {
  // Anything but a map is passed over, and so is an entry that is not text, so callers need not
  // check what a clause holds.
  if (!Dict::accepts(map.get())) return;
  const Dict entries = Dict::adopt(map.get());
  for (const Text& key : keys) {
    if (const Any entry = entries.get(key); Text::accepts(entry.get())) scan(Text::adopt(entry.get()));
  }
}

// The conditions and values that decide where control goes, which no operand holds.
void for_each_decision_text(const CobolStatement& statement, const auto& scan) {
  // An absent or empty condition is skipped. One held as text is scanned as it is, and one held as
  // a tree is first rendered to text.
  const auto condition = [&](const Any& tree) {
    if (truthy(tree.get()))
      scan(Text::accepts(tree.get()) ? Text::adopt(tree.get()) : render_condition_text(tree));
  };
  if (const auto* test = as<IfStatement>(statement)) {
    condition(test->condition);
  } else if (const auto* evaluate = as<EvaluateStatement>(statement)) {
    for (const Any& subject : evaluate->subjects) condition(subject);
    // Only the WHEN selectors are read here. The statements under a branch are visited as
    // statements of their own.
    for (const Ref<WhenClause>& branch : evaluate->when_clauses) {
      for (const Any& selector : branch->selectors)
        scan_entries(selector, {"value"_t, "text"_t, "start"_t, "end"_t}, scan);
    }
  } else if (const auto* perform = as<PerformStatement>(statement)) {
    scan_entries(perform->varying_clause, {"from_value"_t, "by_value"_t}, scan);
    condition(perform->until_condition);
    // Each AFTER clause has the same parts as VARYING with its own UNTIL, but as entries of one
    // map.
    for (const Dict& after : perform->after_clauses) {
      scan_entries(after, {"from_value"_t, "by_value"_t}, scan);
      condition(after.get("until_condition"_t));
    }
  } else if (const auto* search = as<SearchStatement>(statement)) {
    for (const Any& branch : search->when_clauses) scan_entries(branch, {"condition"_t}, scan);
  }
}

List<Text> get_intrinsic_function_usages(CobolProgram& program) {
  List<Text> names;
  for (const Statement& statement : program.all_statements()) {
    // The set is new for each statement. An expression that repeats an operand's text adds its
    // functions once, while the same text in two statements adds them twice. Two uses inside one
    // text both count.
    std::unordered_set<Text> scanned;
    const auto scan = [&](const Text& text) {
      if (scanned.insert(text).second) add_function_names(text, names);
    };
    for (const Text& operand : statement->operands) scan(operand);
    scan(text_or_none(statement->attribute("expression"_t)));
    scan(text_or_none(statement->attribute("source"_t)));
    // Conditions come last, so within a statement the names found in operands, expression and
    // source stand before them.
    for_each_decision_text(*statement, scan);
  }
  return names;
}

}  // namespace

// The lambdas that use ask pass a method name instead of calling the function here, which lets a
// Python subclass replace the underlying query.
void bind_detection(ProgramClass& program) {
  program.def("has_sql", &any_statement<has_type<"EXEC-SQL">>, "Whether a procedure holds EXEC SQL.")
      .def("has_cics", &any_statement<has_type<"EXEC-CICS">>, "Whether a procedure holds EXEC CICS.")
      .def(
          "has_ims",
          [](CobolProgram& self) {
            // The entries are asked for only when no EXEC-IMS statement was found.
            return any_statement<has_type<"EXEC-IMS">>(self) || ask(self, "is_ims_dlitcbl_program"_t);
          },
          "Whether the program holds EXEC DLI or is entered at DLITCBL.")
      .def("get_sql_statements", &select_statements<has_type<"EXEC-SQL">>,
           "The EXEC SQL statements of the procedures.")
      .def("get_cics_statements", &select_statements<has_type<"EXEC-CICS">>, "The EXEC CICS statements.")
      .def("get_ims_statements", &select_statements<has_type<"EXEC-IMS">>, "The EXEC DLI statements.")
      .def("uses_ims_interface", &any_statement<calls_ims_interface>,
           "Whether a CALL names CBLTDLI, AIBTDLI or CEETDLI.")
      .def("get_ims_interface_calls", &select_statements<calls_ims_interface>,
           "The CALLs that name CBLTDLI, AIBTDLI or CEETDLI.")
      .def("get_entry_statements", &select_statements<is_entry>, "The ENTRY statements.")
      .def("is_ims_dlitcbl_program", &is_ims_dlitcbl_program, "Whether an ENTRY is named DLITCBL.")
      .def("get_le_callable_service_calls", &get_le_callable_service_calls,
           "The CALLs that reach a Language Environment service.")
      .def(
          "uses_language_environment",
          [](CobolProgram& self) { return ask(self, "get_le_callable_service_calls"_t); },
          "Whether a CALL reaches a Language Environment service.")
      .def("get_intrinsic_function_usages", &get_intrinsic_function_usages,
           "The intrinsic functions named in operands and expressions, upper-cased, repeats kept.")
      .def(
          "uses_intrinsic_functions",
          [](CobolProgram& self) { return ask(self, "get_intrinsic_function_usages"_t); },
          "Whether an operand or an expression names an intrinsic function.");
}

}  // namespace fernwick
