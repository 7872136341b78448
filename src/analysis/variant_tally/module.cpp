/*
 * Carries the command line of the coverage reporter and exposes its classes to Python as an
 * extension module. `main_program` parses the arguments and passes them to `run`, which either
 * checks an existing artifact or has `VariantTally` build a new one. Both return an exit status: 0
 * for success, 1 for a failure that has been printed. Errors travel as Python exceptions until
 * `main_program` turns the expected kinds into one line of output. The module block registers the
 * enums and records first, then the class whose methods use them.
 */
#include "analysis/variant_tally/tally.hpp"

namespace fernwick {
namespace {

/// The reporter as a program: generate the artifact, or only check one.
int run(const nb::object& options);

/// Bad input is a message and the status 1, not a traceback.
int main_program() {
  const nb::object parser = library<"argparse", "ArgumentParser">()(
      "prog"_a = "python -m fernwick.analysis.variant_tally"_t,
      "description"_a = "Generate IO coverage reports for Fernwick"_t);
  parser.attr("add_argument")("--pytest-results", "required"_a = true,
                              "help"_a = "Path to pytest results JSON file");
  parser.attr("add_argument")("--output", "default"_a = "io-coverage.json",
                              "help"_a = "Output path for coverage artifact (default: io-coverage.json)");
  parser.attr("add_argument")("--catalog", "help"_a = "Path to IO variation catalog CSV");
  parser.attr("add_argument")("--validate-only", "action"_a = "store_true",
                              "help"_a = "Only validate existing artifact, do not generate");
  // A bad command line or `--help` makes argparse raise SystemExit. That happens outside the
  // `try`, so argparse's own exit status is kept instead of becoming 1.
  const nb::object options = parser.attr("parse_args")();
  try {
    return run(options);
  } catch (nb::python_error& failure) {
    const Text message = str_of(nb::borrow(failure.value()));
    // RecursionError derives from RuntimeError, so the OSError and ValueError branch would not
    // match it.
    if (failure.matches(PyExc_RecursionError)) {
      print_line("Error: a JSON document is nested too deeply to read");
    } else if (failure.matches(PyExc_OSError) || failure.matches(PyExc_ValueError)) {
      // Missing files are OSErrors, while malformed JSON and undecodable bytes are subclasses of
      // ValueError, so they all end here as one line.
      print_line(concat("Error: ", message.view()));
    } else {
      // Any other exception is unexpected and keeps its traceback.
      throw;
    }
    return 1;
  }
}

int run(const nb::object& options) {
  // Without `--catalog` the constructor searches the usual places, and it accepts finding nothing,
  // so an artifact can be checked where no catalog exists.
  VariantTally tally(text_or_none(attribute_of(options, "catalog"_t)), {});
  const Text output = Text::adopt(options.attr("output"));
  if (truthy(options.attr("validate_only"))) {
    if (!path_exists(output)) {
      print_line(concat("Error: Artifact not found: ", output.view()));
      return 1;
    }
    const nb::object document = parse_json(read_text(output, "utf-8"_t));
    // The members are expanded into keyword arguments below, which needs an object; a JSON list or
    // number is turned away here with a message that names the file.
    if (!Dict::accepts(document))
      throw_error(PyExc_ValueError, concat(output.view(), " does not contain a coverage artifact object"));
    nb::object artifact;
    try {
      artifact = library<"fernwick.analysis.variant_tally", "IoCoverageArtifact">()(**document);
    } catch (nb::python_error& failure) {
      // Arguments that the record refuses arrive as a TypeError, which `main_program` would let
      // through as a traceback, so it is restated as a ValueError naming the file.
      if (!failure.matches(PyExc_TypeError)) throw;
      throw_error(
          PyExc_ValueError,
          concat(output.view(), " is not a coverage artifact: ", str_of(nb::borrow(failure.value())).view()));
    }
    const List<Text> problems = tally.validate_artifact(nb::cast<const IoCoverageArtifact&>(artifact));
    if (!problems.empty()) {
      print_line(concat("Validation errors (", problems.size(), "):"));
      for (const Text& problem : problems) print_line(concat("  - ", problem.view()));
      return 1;
    }
    print_line("Artifact is valid!");
    return 0;
  }

  const Text pytest_results = Text::adopt(options.attr("pytest_results"));
  // This has to come before `generate_report`, which writes the output. `tally.catalog_path` is
  // the path the constructor settled on, so a catalog found by searching is protected as well as
  // one given by option.
  if (refuse_to_replace(output, {{"--pytest-results", pytest_results}, {"--catalog", tally.catalog_path}},
                        "artifact"))
    return 1;
  const Dict result = tally.generate_report(pytest_results, output);
  // The artifact is already on disk at this point; the status 1 says that its validation found the
  // problems listed.
  if (!truthy(result.get("success"_t).get())) {
    print_line("Report generation failed:");
    for (const Any& problem : List<Any>::adopt(result.get("validation_errors"_t).get()))
      print_line(concat("  - ", str_of(problem).view()));
    return 1;
  }
  print_line(concat("Coverage report generated: ", str_of(result.get("output_path"_t)).view()));
  print_line(concat("Coverage: ", str_of(result.get("coverage_percent"_t)).view(), "%"));
  print_line(concat("  Covered: ", str_of(result.get("covered_variations"_t)).view(), "/",
                    str_of(result.get("total_variations"_t)).view()));
  print_line(concat("  Gaps: ", str_of(result.get("gap_variations"_t)).view()));
  return 0;
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

// The first argument must equal the name under which Python imports the extension, because it
// forms the name of the init function.
NB_MODULE(fernwick_analysis_variant_tally, module) {
  module.doc() = "How far the tests cover the catalog of I/O statement variations.";

  // These names are passed beside text arrays that the code indexes by enum value, so both must
  // keep the order of the enumerators.
  static constexpr const char* statuses[] = {"COVERED", "PARTIAL", "GAP", "UNSUPPORTED"};
  static constexpr const char* test_types[] = {"UNIT", "CONTRACT", "INTEGRATION"};
  bind_text_enum<CoverageStatus>(module, "CoverageStatus", "IO variation coverage status.", statuses,
                                 coverage_status_texts);
  bind_text_enum<TestType>(module, "TestType", "Type of test coverage.", test_types, test_type_texts);
  bind_record<IoVariationCoverage>(module, "IoVariationCoverage", "Coverage data for a single IO variation.");
  bind_record<IoCoverageArtifact>(module, "IoCoverageArtifact", "Complete IO coverage artifact.");

  // Python callers who run the steps themselves must call `load_catalog` before
  // `load_pytest_results`, and both before `generate_artifact`, because each step reads what the
  // earlier ones stored in the object.
  bind_class<VariantTally>(
      module, "VariantTally",
      "Joins the catalog of I/O variations with test results into the coverage artifact.")
      .def(Init<OptText, OptText>(), "catalog_path"_a = nb::none(), "schema_path"_a = nb::none())
      .def("load_catalog", &VariantTally::load_catalog, "Reads the catalog into `variations`.")
      .def("load_pytest_results", &VariantTally::load_pytest_results, "results_path"_a,
           "Reads a test-results document into `test_results`, by variation.")
      .def("generate_artifact", &VariantTally::generate_artifact,
           "The artifact of the catalog and the test results loaded.")
      .def("validate_artifact", &VariantTally::validate_artifact, "artifact"_a,
           "What is wrong with the artifact; empty when it is valid.")
      .def("save_artifact", &VariantTally::save_artifact, "artifact"_a, "output_path"_a,
           "Writes the artifact as its JSON document.")
      .def("generate_report", &VariantTally::generate_report, "pytest_results_path"_a, "output_path"_a,
           "Loads, generates, validates and saves; the outcome as a map.")
      .def_static("_find_catalog_path", &VariantTally::find_catalog_path, "optional"_a = false)
      .def_static("_find_schema_path", &VariantTally::find_schema_path, "optional"_a = false)
      .def_static("_determine_test_type", &VariantTally::determine_test_type, "test_id"_a)
      .def("_extract_io_variation", &VariantTally::extract_io_variation, "test_id"_a)
      .def_static("_get_parser_version", &VariantTally::get_parser_version);

  // Gives Python the same per-entry check that `validate_artifact` applies, for variations that
  // are not yet part of an artifact.
  module.def(
      "_variation_shape_problems",
      [](const Any& variations) {
        List<Text> problems;
        for (const std::string& problem : variation_shape_problems(variations))
          problems.append(Text(problem));
        return problems;
      },
      "variations"_a, "What keeps the variations of an artifact from being read; empty when nothing does.");
  // `main` returns the status and does not end the process, so its caller has to pass the number
  // on as the exit code.
  module.def("main", &main_program, "Runs the reporter on the command line's arguments; the exit status.");
}
