/*
 * Builds an argparse parser from a static table and passes the parsed arguments to the handler of
 * the chosen subcommand, whose int result is the exit status: 0 for success, 1 for a reported
 * failure. Handlers are fetched by name from the Python module, so the table, the functions and
 * the module definitions at the end must agree. The work itself is done by Python classes;
 * generate and render turn the exceptions they expect into printed messages and let others through
 * to the caller.
 */
#include "analysis/variant_tally/tally.hpp"

// The coverage command line: show, generate, validate and render the coverage artifact.
namespace fernwick {
namespace {

// Printed with these line breaks because create_parser picks the raw formatter; argparse's default
// one would run the lines together. Nothing derives this text from the table below, so a renamed
// option has to be changed in both.
constexpr const char* epilog = R"(
Examples:
  # Show coverage status for all variations
  python -m fernwick.cli.coverage status

  # Show coverage for OPEN statements only
  python -m fernwick.cli.coverage status --verb OPEN

  # Generate coverage artifact
  python -m fernwick.cli.coverage generate --pytest-results results.json

  # Validate coverage artifact
  python -m fernwick.cli.coverage validate --artifact io-coverage.json

  # Render as Markdown
  python -m fernwick.cli.coverage render --input io-coverage.json --output report.md)";

// One option of a subcommand. A member that is false, null or empty is left out of the
// add_argument call, so argparse's own default applies.
struct Option {
  const char* name;
  bool required;
  const char* fallback;  ///< Null for none.
  std::initializer_list<const char*> choices;
  const char* help;
};

struct Subcommand {
  const char* name;
  const char* help;
  std::initializer_list<Option> options;
};

// Each name is also the end of a handler's name: main_program turns "status" into cmd_status, so a
// new entry needs a module.def to match. Option names matter too, since argparse turns
// --pytest-results into the attribute pytest_results, which cmd_generate reads.
const Subcommand subcommands[] = {
    {"status",
     "Show IO coverage status",
     {{"--artifact", false, "io-coverage.json", {}, "Path to coverage artifact (default: io-coverage.json)"},
      {"--verb", false, nullptr, {}, "Filter by verb (e.g., OPEN, READ, WRITE)"},
      {"--qualifier", false, nullptr, {}, "Filter by qualifier (e.g., AT END, INVALID KEY)"},
      {"--format", false, "table", {"table", "json"}, "Output format (default: table)"}}},
    {"generate",
     "Generate coverage artifact",
     {{"--pytest-results", true, nullptr, {}, "Path to pytest results JSON file"},
      {"--output", false, "io-coverage.json", {}, "Path for output artifact (default: io-coverage.json)"},
      {"--catalog", false, nullptr, {}, "Path to IO variation catalog CSV"},
      {"--schema", false, nullptr, {}, "Path to coverage schema JSON"}}},
    {"validate",
     "Validate coverage artifact",
     {{"--artifact", true, nullptr, {}, "Path to coverage artifact JSON"}}},
    {"render",
     "Render coverage artifact",
     {{"--input", true, nullptr, {}, "Path to coverage artifact JSON"},
      {"--output", false, nullptr, {}, "Path for output file (default: stdout)"},
      {"--format", false, "markdown", {"markdown", "csv", "summary"}, "Output format (default: markdown)"}}},
};

nb::object create_parser() {
  const nb::object parser = library<"argparse", "ArgumentParser">()(
      "prog"_a = "python -m fernwick.cli.coverage"_t, "description"_a = "Fernwick IO Coverage Tools"_t,
      "epilog"_a = Text(epilog), "formatter_class"_a = library<"argparse", "RawDescriptionHelpFormatter">());
  // The chosen name is stored as args.command. A subcommand is not marked as required, so a bare
  // call still parses and leaves None there, which main_program answers with the help text.
  const nb::object commands = parser.attr("add_subparsers")("dest"_a = "command", "help"_a = "Commands");
  for (const Subcommand& subcommand : subcommands) {
    const nb::object command = commands.attr("add_parser")(subcommand.name, "help"_a = subcommand.help);
    for (const Option& option : subcommand.options) {
      Dict settings{{"help"_t, Text(option.help)}};
      if (option.required) settings.set("required"_t, nb::bool_(true));
      if (option.fallback) settings.set("default"_t, Text(option.fallback));
      List<Text> choices;
      for (const char* choice : option.choices) choices.append(Text(choice));
      if (!choices.empty()) settings.set("choices"_t, choices);
      command.attr("add_argument")(option.name, **settings.to_python());
    }
  }
  return parser;
}

Text message_of(const nb::python_error& failure) { return str_of(nb::borrow(failure.value())); }

/// `str(value)` of an attribute or an item.
std::string shown(nb::handle value) { return std::string(str_of(nb::borrow(value)).view()); }

int cmd_generate(nb::handle args) {
  const nb::object tally = library<"fernwick.analysis.variant_tally", "VariantTally">()(
      "catalog_path"_a = args.attr("catalog"), "schema_path"_a = args.attr("schema"));
  const nb::object pytest_results = args.attr("pytest_results");
  // The catalog and schema paths come from the tally, not from the arguments, so the ones compared
  // are those the object holds. The check has to precede generate_report, which is given the
  // output path.
  if (refuse_to_replace(attribute_of(args, "output"_t),
                        {{"--pytest-results", Any(pytest_results)},
                         {"--catalog", attribute_of(tally, "catalog_path"_t)},
                         {"--schema", attribute_of(tally, "schema_path"_t)}},
                        "artifact"))
    return 1;
  Dict result;
  try {
    result = from_python<Dict>(tally.attr("generate_report")(pytest_results, args.attr("output")));
  } catch (nb::python_error& failure) {
    // The order of these tests counts: JSONDecodeError derives from ValueError, so the general
    // branch, if it came first, would take it and lose the file name from the message.
    // RecursionError derives from RuntimeError and needs a branch of its own.
    if (failure.matches(PyExc_FileNotFoundError)) {
      print_line(concat("Error: ", message_of(failure).view()));
    } else if (failure.matches(library<"json", "JSONDecodeError">())) {
      print_line(
          concat("Error: ", shown(pytest_results), " is not valid JSON: ", message_of(failure).view()));
    } else if (failure.matches(PyExc_ValueError) || failure.matches(PyExc_OSError)) {
      print_line(concat("Error: ", message_of(failure).view()));
    } else if (failure.matches(PyExc_RecursionError)) {
      print_line(concat("Error: ", shown(pytest_results), " is nested too deeply to read"));
    } else {
      throw;
    }
    return 1;
  }
  // A failure can also arrive without an exception, as a false "success"; the reasons are then
  // listed if the result has any under "validation_errors".
  if (!truthy(nb::object(result.to_python()["success"]))) {
    print_line("Error generating coverage artifact:");
    const Any problems = result.get("validation_errors"_t);
    if (!problems.is_none()) {
      for (nb::handle problem : nb::iter(problems.get())) print_line(concat("  - ", shown(problem)));
    }
    return 1;
  }
  // A result with coverage_percent 75.0, 3 covered and 4 in total prints "Coverage: 75.0%" and "
  // Covered: 3/4".
  const nb::object map = result.to_python();
  print_line(concat("Coverage artifact generated: ", shown(nb::object(args.attr("output")))));
  print_line(concat("Coverage: ", shown(nb::object(map["coverage_percent"])), "%"));
  print_line(concat("  Covered: ", shown(nb::object(map["covered_variations"])), "/",
                    shown(nb::object(map["total_variations"]))));
  print_line(concat("  Gaps: ", shown(nb::object(map["gap_variations"]))));
  return 0;
}

/// The folder that holds the package folder, as a source checkout has it.
nb::object repository_root() {
  // For /work/fernwick/__init__.py the first parent is /work/fernwick and the second is /work.
  // Resolving comes first so that symbolic links are followed before the parents are taken.
  const nb::object package = library<"pathlib", "Path">()(imported("fernwick", "__file__"));
  return package.attr("resolve")().attr("parent").attr("parent");
}

/// The class from the repository's own script when there is one, else from the copy that the package
/// ships, which an installed copy relies on.
nb::object script_class(const char* module, const char* shipped, const char* name) {
  try {
    return nb::module_::import_(module).attr(name);
  } catch (nb::python_error& failure) {
    const Text missing = text_or_none(attribute_of(nb::borrow(failure.value()), "name"_t));
    const std::string_view wanted = module;
    // Only the absence of the script itself, or of a package on the way to it, selects the shipped
    // copy. For scripts.validate_io_coverage a missing "scripts" counts, because the wanted name
    // starts with "scripts."; a module that the script imports in turn and cannot find does not,
    // and its error is thrown on. The added dot keeps a mere shared prefix such as "script" from
    // matching.
    const bool absent = failure.matches(PyExc_ModuleNotFoundError) && !missing.is_none() &&
                        (missing == wanted || wanted.starts_with(concat(missing.view(), ".")));
    if (!absent) throw;
    return nb::module_::import_(shipped).attr(name);
  }
}

List<Any> search_path() { return from_python<List<Any>>(imported("sys", "path")); }

int cmd_validate(nb::handle args) {
  const Text root = str_of(repository_root());
  // The root has to be on the search path before script_class tries the scripts package; if it is
  // listed already, its position is kept.
  if (!search_path().contains(root)) search_path().insert(0, root);
  const nb::object validator_class =
      script_class("scripts.validate_io_coverage", "fernwick.cli.io_coverage.validate_io_coverage",
                   "CoverageSchemaValidator");
  const nb::object artifact = args.attr("artifact");
  const nb::object validator = validator_class(artifact);
  // The call gives the verdict and the validator's errors hold the reasons, so they are read only
  // after it.
  if (truthy(validator.attr("validate")())) {
    print_line(concat("✓ Artifact is valid: ", shown(artifact)));
    return 0;
  }
  print_line(concat("✗ Validation errors in ", shown(artifact), ":"));
  for (nb::handle problem : nb::iter(validator.attr("errors"))) print_line(concat("  - ", shown(problem)));
  return 1;
}

int cmd_render(nb::handle args) {
  // This script is imported by its bare name, so its own folder is needed on the search path, not
  // the root as in cmd_validate.
  search_path().insert(0, str_of(repository_root() / nb::str("tools") / nb::str("io_coverage")));
  const nb::object renderer_class =
      script_class("render_markdown", "fernwick.cli.io_coverage.render_markdown", "CoverageRenderer");
  const nb::object input = args.attr("input");
  const Text output = text_or_none(attribute_of(args, "output"_t));
  if (refuse_to_replace(output, {{"--input", Any(input)}}, "report")) return 1;
  // The class is loaded outside this block, so a failed import reaches the caller and is not
  // reported as a problem with the input.
  try {
    const nb::object renderer = renderer_class(input);
    const Text format = text_or_none(attribute_of(args, "format"_t));
    const char* method = format == "markdown" ? "render_markdown"
                         : format == "csv"    ? "render_csv"
                                              : "render_summary";
    const nb::object text = renderer.attr(method)();
    if (output.empty()) {
      library<"builtins", "print">()(text);
      return 0;
    }
    // The rendering is complete before the file is touched, so a renderer that fails leaves an
    // earlier report in place.
    write_text_atomically(output, from_python<Text>(text));
    print_line(concat("Output written to: ", output.view()));
    return 0;
  } catch (nb::python_error& failure) {
    if (failure.matches(PyExc_FileNotFoundError)) {
      print_line(concat("Error: ", message_of(failure).view()));
    } else if (failure.matches(library<"json", "JSONDecodeError">())) {
      print_line(concat("Error: Invalid JSON in ", shown(input), ": ", message_of(failure).view()));
    } else if (failure.matches(PyExc_ValueError) || failure.matches(PyExc_OSError)) {
      print_line(concat("Error: ", message_of(failure).view()));
    } else if (failure.matches(PyExc_RecursionError)) {
      print_line(concat("Error: ", shown(input), " is nested too deeply to read"));
    } else {
      throw;
    }
    return 1;
  }
}

int main_program() {
  const nb::object parser = create_parser();
  const nb::object args = parser.attr("parse_args")();
  const Text command = text_or_none(attribute_of(args, "command"_t));
  if (command.empty()) {
    parser.attr("print_help")();
    return 1;
  }
  // No check of the name is needed here: argparse has already refused a subcommand outside the
  // table, ending the program itself, as it does for a bad option.
  const nb::object handler = imported("fernwick.cli.coverage", concat("cmd_", command.view()).c_str());
  return nb::cast<int>(handler(args));
}

}  // namespace

// Declared outside the unnamed namespace because the definition is in another source file; inside
// it, the name would have internal linkage and the two would not meet.
int cmd_status(nb::handle args);

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_cli_coverage, module) {
  module.doc() = "The coverage command line: show, generate, validate and render the coverage artifact.";
  import_modules({"fernwick.analysis.variant_tally"});

  module.def("create_parser", &create_parser, "The option parser of the command line.");
  module.def("main", &main_program, "Runs the command line's subcommand; the exit status.");
  module.def("cmd_status", &cmd_status, "args"_a, "Shows the artifact as a table or as JSON.");
  module.def("cmd_generate", &cmd_generate, "args"_a, "Builds and saves the artifact from test results.");
  module.def("cmd_validate", &cmd_validate, "args"_a, "Checks the artifact with the schema validator.");
  module.def("cmd_render", &cmd_render, "args"_a, "Renders the artifact as Markdown, CSV or a summary.");
}
