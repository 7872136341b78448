/*
 * Joins a CSV catalog of I/O variations with JSON test results into a coverage artifact, checks it
 * and writes it as JSON. The `VariantTally` object holds the state between steps: `load_catalog`
 * fills `variations`, `load_pytest_results` groups test records by variation id in `test_results`,
 * and `generate_artifact` combines the two. The catalog must be loaded first, because matching a
 * test to a variation can fall back on the loaded ids; `generate_report` keeps that order. Free
 * functions do the file and JSON work through Python's standard library, and failures surface as
 * Python exceptions.
 */
#include "analysis/variant_tally/tally.hpp"

#include "support/regex.hpp"

namespace fernwick {
namespace {

// The paths are relative, so they are looked up from the current working directory. Their order is
// their priority: the first that exists wins.
constexpr std::array catalog_candidates = {
    "specs/001-io-variation-coverage/io-variation-catalog.csv",
    "specs/io-variation-coverage/io-variation-catalog.csv",
    "specs/archive/001-io-variation-coverage/io-variation-catalog.csv",
    "io-variation-catalog.csv",
};
constexpr std::array schema_candidates = {
    "contracts/io-coverage-schema.json",
    "specs/001-io-variation-coverage/contracts/io-coverage-schema.json",
    "specs/archive/001-io-variation-coverage/contracts/io-coverage-schema.json",
    "io-coverage-schema.json",
};

// When no candidate exists, `optional` decides between an empty result and a FileNotFoundError
// that lists every path tried.
OptText first_existing(const auto& candidates, bool optional, std::string_view what) {
  for (const char* candidate : candidates) {
    if (path_exists(Text(candidate))) return Text(candidate);
  }
  if (optional) return {};
  std::vector<std::string> quoted;
  for (const char* candidate : candidates) quoted.push_back(concat("'", candidate, "'"));
  throw_error(PyExc_FileNotFoundError,
              concat("Could not find ", what, ". Searched: [", join(quoted, ", "), "]"));
}

/// Calls `work(file)` on a file opened as text, and closes it however `work` ends.
template <class Work>
void with_open_file(const Any& path, const Dict& options, Work&& work) {
  // The options become keyword arguments of Python's `open`, so their keys must be its parameter
  // names, such as `encoding` or `newline`.
  nb::object file = library<"builtins", "open">()(path.get(), **options.to_python());
  try {
    work(file);
  } catch (...) {
    file.attr("close")();
    throw;
  }
  // This close stands outside the `try`, so an error raised while closing reaches the caller
  // without a second close.
  file.attr("close")();
}

Text lower(const Text& text) { return Text::adopt(call_method(text.to_python(), "lower"_t)); }

/// The current UTC time, with its microseconds when there are any, and a "Z".
Text clock_text() {
  // The time zone is removed before formatting because `isoformat` would otherwise write the
  // offset too, giving "12:00:00+00:00Z".
  const nb::object now = library<"datetime", "datetime">().attr("now")(library<"datetime", "UTC">());
  return Text(
      concat(Text::adopt(now.attr("replace")("tzinfo"_a = nb::none()).attr("isoformat")()).view(), "Z"));
}

/// A test record's value: the member, or `fallback` when the entry lacks it.
Any member(const Dict& entry, const Text& name, const Any& fallback) {
  // Presence decides, not the value: a member that is there but null stays null and does not
  // become the fallback.
  return entry.contains(name) ? entry.get(name) : fallback;
}

// Brings a test entry into the artifact's own form. "status" is preferred over "outcome", so an
// entry with both is judged by "status" alone, and one with neither is "unknown", which does not
// count as passed.
Dict test_record(const Dict& entry, const Text& test_id, const Text& test_type) {
  // A pytest JSON report calls the result "outcome".
  const Any status = member(entry, "status"_t, member(entry, "outcome"_t, "unknown"_t));
  // The source's "file" is stored as "file_path". A missing duration becomes 0 and a missing line
  // number becomes null.
  return {{"test_id"_t, test_id},
          {"test_type"_t, test_type},
          {"status"_t, status},
          {"duration"_t, member(entry, "duration"_t, nb::int_(0))},
          {"file_path"_t, member(entry, "file"_t, ""_t)},
          {"line_number"_t, member(entry, "line_number"_t, {})},
          {"description"_t, member(entry, "description"_t, ""_t)}};
}

[[noreturn]] void not_a_results_document(const Text& path, std::string_view what) {
  throw_error(PyExc_ValueError, concat(path.view(), what));
}

// Only the exact text "passed" counts, so "skipped", "unknown" or "PASSED" makes the result false.
// An empty list yields true, which is why `generate_artifact` tests for emptiness first.
bool all_passed(const List<Any>& tests) {
  for (const Any& test : tests) {
    if (!nb::object(call_method(test.get(), "get"_t, "status"_t)).equal("passed"_t.to_python())) return false;
  }
  return true;
}

// Converts with `str_of` because an id may also be a number.
Text id_text(const Dict& variation) {
  return variation.contains("id"_t) ? str_of(variation.get("id"_t)) : "unknown"_t;
}

/// `Id` is text or a number, which messages and tables show in decimal.
enum class Kind { Text, Id, OptionalText, Boolean, Objects };

/// The members of a variation object and what each must hold when it is there.
constexpr std::pair<const char*, Kind> variation_members[] = {{"id", Kind::Id},
                                                              {"verb", Kind::Text},
                                                              {"organization", Kind::Text},
                                                              {"access_mode", Kind::Text},
                                                              {"qualifiers", Kind::Text},
                                                              {"status", Kind::Text},
                                                              {"requires_fd", Kind::Boolean},
                                                              {"ibm_reference", Kind::Text},
                                                              {"tests", Kind::Objects},
                                                              {"last_tested", Kind::OptionalText},
                                                              {"notes", Kind::OptionalText}};

bool has_kind(nb::handle value, Kind kind) {
  switch (kind) {
    case Kind::Text: return Text::accepts(value);
    // Python's bool is a subclass of int, so `true` would pass as a number if it were not
    // excluded.
    case Kind::Id:
      return Text::accepts(value) ||
             ((nb::isinstance<nb::int_>(value) || nb::isinstance<nb::float_>(value)) &&
              !nb::isinstance<nb::bool_>(value));
    case Kind::OptionalText: return value.is_none() || Text::accepts(value);
    case Kind::Boolean: return nb::isinstance<nb::bool_>(value);
    case Kind::Objects:
      if (!List<Any>::accepts(value)) return false;
      // An empty list is accepted; one item that is not an object rejects the whole list.
      for (const Any& item : List<Any>::adopt(value)) {
        if (!Dict::accepts(item.get())) return false;
      }
      return true;
  }
  return false;
}

// The array is indexed by the enumerator's value, so its order must follow `Kind`: `Objects` is 4
// and gives "a list of objects". A new kind needs its name at the same position.
std::string_view kind_name(Kind kind) {
  constexpr std::string_view names[] = {"text", "text or a number", "text or null", "true or false",
                                        "a list of objects"};
  return names[int(kind)];
}

/// The JSON name of the value's kind, for a message.
std::string_view json_kind(nb::handle value) {
  if (value.is_none()) return "null";
  // Booleans must be tested before numbers, since Python's `True` is also an int and would be
  // called "a number".
  if (nb::isinstance<nb::bool_>(value)) return "a boolean";
  if (nb::isinstance<nb::int_>(value) || nb::isinstance<nb::float_>(value)) return "a number";
  if (Text::accepts(value)) return "text";
  if (List<Any>::accepts(value)) return "a list";
  if (Dict::accepts(value)) return "an object";
  return "something else";
}

/// The `position`-th entry of the variations (from 1), when it is not an object or has a member of the
/// wrong kind.
std::vector<std::string> entry_shape_problems(const Any& entry, std::size_t position) {
  // An entry that is not an object yields exactly one problem, which `validate_artifact` relies on
  // when it takes the first.
  if (!Dict::accepts(entry.get()))
    return {concat("variation ", position, " must be an object, not ", json_kind(entry.get()))};
  std::vector<std::string> problems;
  const Dict variation = Dict::adopt(entry.get());
  // Only members that are present are checked; absence is not a problem here. For example, an
  // entry with id 7 and verb 3 gives "Variation 7 has 'verb' of a number; it must be text".
  for (const auto& [name, kind] : variation_members) {
    const Text key(name);
    if (variation.contains(key) && !has_kind(variation.get(key).get(), kind))
      problems.push_back(concat("Variation ", id_text(variation).view(), " has '", name, "' of ",
                                json_kind(variation.get(key).get()), "; it must be ", kind_name(kind)));
  }
  return problems;
}

/// Appends a record for each data row of the catalog's reader.
void read_catalog_rows(const nb::object& rows, List<IoVariationCoverage>& variations) {
  for (nb::handle handle : rows) {
    const Dict row = Dict::adopt(handle);
    // The fallback stands in for a missing column, not for an empty cell: a catalog without a
    // "status" column gives "PENDING", while a blank status cell stays blank.
    const auto cell = [&](const char* column, const Text& fallback = ""_t) {
      const Any value = row.get(Text(column));
      return row.contains(Text(column)) ? from_python<Text>(value.get()) : fallback;
    };
    // `requires_fd` is true only for the word "true" in any mix of cases; "yes", "1" or a blank
    // cell gives false.
    variations.append(make<IoVariationCoverage>({.variation_id = cell("id"),
                                                 .verb = cell("verb"),
                                                 .organization = cell("file_organization"),
                                                 .access_mode = cell("access_mode"),
                                                 .qualifiers = cell("qualifiers"),
                                                 .status = cell("status", "PENDING"_t),
                                                 .requires_fd = lower(cell("requires_fd_clauses")) == "true",
                                                 .ibm_reference = cell("ibm_reference"),
                                                 .notes = cell("notes")}));
  }
}

}  // namespace

// Python's reader accepts NaN, Infinity and -Infinity, which are not JSON; the callback turns them
// into null. The callback is built once and kept forever, because a static `nb::handle` does not
// own what it points to.
nb::object parse_json(const Text& text) {
  static const nb::handle as_none = keep_forever(nb::cpp_function([](nb::handle) { return nb::none(); }));
  return library<"json", "loads">()(text, "parse_constant"_a = as_none);
}

// Null counts as no variations and gives no problems, while any other value that is not a list
// gives a single one.
std::vector<std::string> variation_shape_problems(const Any& variations) {
  std::vector<std::string> problems;
  if (variations.is_none()) return problems;
  if (!List<Any>::accepts(variations.get()))
    return {concat("'variations' must be a list of objects, not ", json_kind(variations.get()))};
  // The counter is raised before use, so messages number the entries from 1.
  for (std::size_t i = 0; const Any& entry : List<Any>::adopt(variations.get())) {
    const std::vector<std::string> found = entry_shape_problems(entry, ++i);
    problems.insert(problems.end(), found.begin(), found.end());
  }
  return problems;
}

// Writes to a temporary file and then renames it over the target, so a reader finds either the old
// content or the complete new one. The temporary file lies in the target's folder because a rename
// is atomic only within one file system.
void write_text_atomically(const Text& path, const Text& text) {
  const nb::handle os_path = library<"os", "path">();
  const nb::object folder = os_path.attr("dirname")(os_path.attr("abspath")(path));
  // Checked first so that the error names the path the caller gave; creating the temporary file
  // would fail with a name the caller never chose.
  if (!truthy(os_path.attr("isdir")(folder))) {
    const nb::handle missing = library<"errno", "ENOENT">();
    throw_exception(
        library<"builtins", "FileNotFoundError">()(missing, library<"os", "strerror">()(missing), path));
  }
  // A failure is told of the file that was to be written, not of the temporary one.
  const auto about_target = [&](nb::python_error& failure) {
    // Returns quietly for anything but an OSError, so each caller must follow it with `throw`. An
    // OSError is rebuilt with its own type, number and text, but with the target's path.
    if (!failure.matches(PyExc_OSError)) return;
    const nb::object error = nb::borrow(failure.value());
    throw_exception(error.type()(error.attr("errno"), error.attr("strerror"), path));
  };
  nb::object file;
  try {
    // `delete` is false because the file must outlive its closing in order to be renamed. For a
    // target "out.json" the name starts with ".out.json." and ends in ".tmp".
    file = library<"tempfile", "NamedTemporaryFile">()(
        "mode"_a = "w", "encoding"_a = "utf-8", "dir"_a = folder, "delete"_a = false,
        "prefix"_a = Text(concat(".", Text::adopt(os_path.attr("basename")(path)).view(), ".")),
        "suffix"_a = ".tmp");
  } catch (nb::python_error& failure) {
    about_target(failure);
    throw;
  }
  const nb::object temporary = file.attr("name");
  try {
    file.attr("write")(text);
    // Closing flushes the buffered text, so a write error shows up before the rename, and Windows
    // does not let an open file be renamed.
    file.attr("close")();
    // The new file gets the mode that an ordinary one would, or the mode of the file it replaces.
    if (path_exists(path)) {
      // Temporary files are created readable by their owner only, so without this step the
      // replacement would narrow the permissions of the existing file.
      library<"shutil", "copymode">()(path, temporary);
    } else {
      // The mask can be read only by setting it, so it is set to 0 and put back at once. With a
      // mask of 022 the new file gets 0666 & ~022 = 0644.
      const int mask = nb::cast<int>(library<"os", "umask">()(0));
      library<"os", "umask">()(mask);
      library<"os", "chmod">()(temporary, 0666 & ~mask);
    }
    // The target is first touched here, so a failure in any step before this leaves it as it was.
    library<"os", "replace">()(temporary, path);
  } catch (nb::python_error& failure) {
    // The caller hears what went wrong; tidying up after it may fail as well, on a full disk.
    try {
      file.attr("close")();
    } catch (nb::python_error&) {
    }
    // A separate `try`, so the temporary file is removed even when closing it failed.
    try {
      library<"os", "unlink">()(temporary);
    } catch (nb::python_error&) {
    }
    about_target(failure);
    throw;
  }
}

bool path_exists(const Any& path) { return truthy(library<"os.path", "exists">()(path.get())); }

// `samefile` sees through links and different spellings but needs both files to exist. Otherwise
// the normalized absolute paths are compared, so "a/../x.json" and "x.json" are the same even
// before the file is written.
bool same_file(const Any& first, const Any& second) {
  const nb::handle os_path = library<"os", "path">();
  if (path_exists(first) && path_exists(second))
    return truthy(os_path.attr("samefile")(first.get(), second.get()));
  return nb::object(os_path.attr("abspath")(first.get())).equal(os_path.attr("abspath")(second.get()));
}

// True means that a clash was found and the message already printed, so the caller only has to
// stop.
bool refuse_to_replace(const Any& output, std::initializer_list<InputFile> inputs, std::string_view product) {
  if (output.is_none() || str_of(output).empty()) return false;
  for (const InputFile& input : inputs) {
    // An input that is null or empty was not given and cannot clash.
    if (input.path.is_none() || str_of(input.path).empty() || !same_file(output, input.path)) continue;
    print_line(concat("Error: --output names the ", input.option, " file ", str_of(input.path).view(),
                      ", which the ", product, " would replace"));
    return true;
  }
  return false;
}

// Goes through Python's `print`, so the output follows `sys.stdout` when Python code redirects it
// and keeps its order with other Python output.
void print_line(std::string_view text) { library<"builtins", "print">()(Text(text)); }
void print_line(const Text& text) { library<"builtins", "print">()(text); }

// `allow_nan` makes a NaN or an infinity a ValueError instead of text that is not valid JSON.
// Characters outside ASCII are written as escapes.
Text artifact_json(const Any& document) {
  return Text::adopt(library<"json", "dumps">()(document.get(), "indent"_a = 2, "ensure_ascii"_a = true,
                                                "allow_nan"_a = false));
}

Text read_text(const Any& path, const Any& encoding) {
  Text text;
  with_open_file(path, {{"encoding"_t, encoding}},
                 [&](nb::handle file) { text = Text::adopt(file.attr("read")()); });
  return text;
}

// A given path is taken as it is, without checking that it exists. The search for a missing one is
// optional, so construction succeeds without a catalog and `load_catalog` reports its absence.
VariantTally::VariantTally(const OptText& catalog, const OptText& schema)
    : catalog_path(catalog.empty() ? find_catalog_path(true) : catalog),
      schema_path(schema.empty() ? find_schema_path(true) : schema) {}

OptText VariantTally::find_catalog_path(bool optional) {
  return first_existing(catalog_candidates, optional, "IO variation catalog");
}

OptText VariantTally::find_schema_path(bool optional) {
  return first_existing(schema_candidates, optional, "coverage schema");
}

void VariantTally::load_catalog() {
  if (catalog_path.empty() || !path_exists(catalog_path))
    throw_error(PyExc_FileNotFoundError, concat("Catalog not found: ", str_of(catalog_path).view()));
  // The list is replaced, not extended, so loading twice does not count the rows twice.
  variations = List<IoVariationCoverage>();
  // Spreadsheets start their CSV with a byte-order mark, which would otherwise become part of "id".
  with_open_file(catalog_path, {{"encoding"_t, "utf-8-sig"_t}, {"newline"_t, ""_t}}, [&](nb::handle file) {
    // `restval` fills the cells a short row lacks with "" where the reader would give None, which
    // is not text. The empty `newline` above leaves line breaks to the csv module, as quoted cells
    // may contain them.
    const nb::object rows = library<"csv", "DictReader">()(file, "restval"_a = ""_t);
    // A row that the reader refuses, such as one with a cell beyond its size limit, is a ValueError
    // that names the catalog and the line.
    try {
      read_catalog_rows(rows, variations);
    } catch (nb::python_error& failure) {
      if (!failure.matches(library<"csv", "Error">())) throw;
      throw_error(PyExc_ValueError, concat("Catalog ", catalog_path.view(), " line ",
                                           str_of(nb::object(rows.attr("reader").attr("line_num"))).view(),
                                           ": ", str_of(nb::borrow(failure.value())).view()));
    }
  });
}

void VariantTally::load_pytest_results(const Text& results_path) {
  if (!path_exists(results_path))
    throw_error(PyExc_FileNotFoundError, concat("Pytest results not found: ", results_path.view()));
  const nb::object document = parse_json(read_text(results_path, "utf-8"_t));
  if (!Dict::accepts(document))
    not_a_results_document(results_path, " does not contain a pytest-results JSON object");
  // A document without "tests", or with null there, is accepted as having no tests; any other
  // value must be a list.
  const Any tests = Dict::adopt(document).get("tests"_t);
  if (!tests.is_none() && !List<Any>::accepts(tests.get()))
    not_a_results_document(results_path, ": its \"tests\" member is not a list");
  // Earlier results are dropped only once the document as a whole has the right shape.
  test_results = Dict();
  for (const Any& handle : tests.is_none() ? List<Any>() : List<Any>::adopt(tests.get())) {
    if (!Dict::accepts(handle.get())) not_a_results_document(results_path, ": a test entry is not an object");
    const Dict entry = Dict::adopt(handle.get());
    // "id" is preferred; "nodeid" is the name that a pytest JSON report uses.
    const Any id = member(entry, "id"_t, member(entry, "nodeid"_t, ""_t));
    if (!Text::accepts(id.get())) not_a_results_document(results_path, ": a test id is not text");
    const Text test_id = Text::adopt(id.get());
    const OptText variation = extract_io_variation(test_id);
    // A test that matches no variation is left out and appears nowhere in the artifact.
    if (variation.empty()) continue;
    // The first test of a variation creates its list; the append then changes the list held in the
    // map, so it need not be set again.
    if (!test_results.contains(variation)) test_results.set(variation, List<Any>());
    List<Any>::adopt(test_results.get(variation).get())
        .append(test_record(entry, test_id, determine_test_type(test_id)));
  }
}

// Looks for a folder name within the lower-cased id, so "tests/contracts/test_open.py" is a
// contract test. Contract is tested first and wins when both folders occur; an id with neither is
// a unit test.
Text VariantTally::determine_test_type(const Text& test_id) {
  const Text id = lower(test_id.required());
  const auto marks = [&](std::string_view folder) {
    return contains(id.view(), concat(folder, "/")) || contains(id.view(), concat(folder, "\\"));
  };
  if (marks("/contracts")) return Text(test_type_texts[int(TestType::Contract)]);
  if (marks("/integration")) return Text(test_type_texts[int(TestType::Integration)]);
  return Text(test_type_texts[int(TestType::Unit)]);
}

// First looks for a verb followed by hyphenated words, in any case: "test_io[read-next]" gives
// "READ-NEXT". A name found this way need not be in the catalog; its tests are stored, but
// `generate_artifact` looks up only the catalog's ids.
OptText VariantTally::extract_io_variation(const Text& test_id) const {
  static const Regex variation_name(
      "(?i)(OPEN|CLOSE|READ|WRITE|REWRITE|DELETE|START|ACCEPT|DISPLAY|UNLOCK)-[A-Z]+(?:-[A-Z]+)*");
  if (const Any found = variation_name.search(test_id.required()); !found.is_none())
    return Text::adopt(call_method(found.get(), "group"_t, 0)).upper();
  const Text upper = test_id.upper();
  // The fallback serves ids that the pattern does not cover. The test id is upper-cased but
  // catalog ids are compared as written, and the first match in catalog order wins.
  for (const auto& variation : variations) {
    if (contains(upper.view(), variation->variation_id.view())) return variation->variation_id;
  }
  return {};
}

Any VariantTally::get_parser_version() {
  try {
    return imported("fernwick", "__version__");
  } catch (nb::python_error& failure) {
    // A package root without a version raises AttributeError, through its lazy exports.
    if (!failure.matches(PyExc_ImportError) && !failure.matches(PyExc_AttributeError)) throw;
    // The version only labels the artifact, so a package that cannot be imported does not stop the
    // report.
    return "unknown"_t;
  }
}

Ref<IoCoverageArtifact> VariantTally::generate_artifact() const {
  auto artifact = make<IoCoverageArtifact>();
  artifact->generated_at = clock_text();
  artifact->parser_version = from_python<Text>(get_parser_version().get());
  artifact->total_variations = static_cast<std::int64_t>(variations.size());
  // One counter per status, indexed by enum value and starting at zero. Each variation raises
  // exactly one, so together they add up to `total_variations`.
  std::array<std::int64_t, coverage_status_texts.size()> counts{};
  for (const auto& variation : variations) {
    const Any found = test_results.get(variation->variation_id);
    const List<Any> tests = found.is_none() ? List<Any>() : List<Any>::adopt(found.get());
    auto status = CoverageStatus::Gap;
    OptText last_tested;
    // "Unsupported" in the catalog, whatever its case or surrounding spaces, outranks test
    // results: the tests are still listed, but the status ignores them and `last_tested` stays
    // empty.
    if (lower(variation->status.stripped()) == "unsupported") {
      status = CoverageStatus::Unsupported;
    } else if (!tests.empty()) {
      // One test that did not pass is enough for Partial, and so is a variation whose tests all
      // failed; Gap is kept for variations without tests.
      status = all_passed(tests) ? CoverageStatus::Covered : CoverageStatus::Partial;
      last_tested = clock_text();
    }
    ++counts[int(status)];
    artifact->variations.append(Dict{{"id"_t, variation->variation_id},
                                     {"verb"_t, variation->verb},
                                     {"organization"_t, variation->organization},
                                     {"access_mode"_t, variation->access_mode},
                                     {"qualifiers"_t, variation->qualifiers},
                                     {"status"_t, Text(coverage_status_texts[int(status)])},
                                     {"requires_fd"_t, nb::bool_(variation->requires_fd)},
                                     {"ibm_reference"_t, variation->ibm_reference},
                                     {"tests"_t, tests},
                                     {"last_tested"_t, last_tested},
                                     {"notes"_t, variation->notes}});
  }
  artifact->covered_variations = counts[int(CoverageStatus::Covered)];
  artifact->partial_variations = counts[int(CoverageStatus::Partial)];
  artifact->gap_variations = counts[int(CoverageStatus::Gap)];
  artifact->unsupported_variations = counts[int(CoverageStatus::Unsupported)];
  // An empty catalog skips the division by zero and leaves the percentage at its initial value.
  if (artifact->total_variations > 0) {
    // Unsupported variations stay in the divisor. For example, 7 covered of 30 is 23.333...,
    // stored as 23.33.
    const double share = double(artifact->covered_variations) / double(artifact->total_variations) * 100;
    // Python's round works on the exact binary value and rounds halves to even.
    artifact->coverage_percent = nb::cast<double>(library<"builtins", "round">()(share, 2));
  }
  // Counts variations by verb. Each adds one to a single verb, so the counts sum to
  // `total_variations`, a rule that `validate_artifact` checks.
  for (const auto& variation : variations) {
    const Any count = artifact->summary.get(variation->verb);
    artifact->summary.set(variation->verb,
                          nb::int_(count.is_none() ? 1 : nb::cast<std::int64_t>(count.get()) + 1));
  }
  artifact->metadata = Dict{
      {"catalog_path"_t, catalog_path}, {"schema_path"_t, schema_path}, {"generator"_t, "VariantTally"_t}};
  return artifact;
}

// Gathers problems instead of stopping at the first, so one run shows them together. It also
// judges artifacts read from disk, hence the checks on values that `generate_artifact` would not
// produce.
List<Text> VariantTally::validate_artifact(const IoCoverageArtifact& artifact) const {
  List<Text> problems;
  const auto problem = [&](auto... parts) { problems.append(Text(concat(parts...))); };
  if (!artifact.generated_at.empty() && !artifact.generated_at.view().ends_with('Z'))
    problem("generated_at should end with 'Z' (ISO 8601 UTC)");
  if (artifact.total_variations < 0) problem("total_variations cannot be negative");
  if (artifact.coverage_percent < 0 || artifact.coverage_percent > 100)
    problem("coverage_percent must be between 0 and 100");
  std::vector<std::string> allowed;
  for (const char* status : coverage_status_texts) allowed.push_back(concat("'", status, "'"));
  const std::string allowed_text = concat("[", join(allowed, ", "), "]");
  for (std::size_t i = 0; const Any& entry : artifact.variations) {
    // An entry that other readers would fail on is named here, besides the rules on its values.
    const std::vector<std::string> shape = entry_shape_problems(entry, ++i);
    // An entry that is not an object has no members to examine, so its single shape problem is
    // reported and the remaining checks are skipped.
    if (!Dict::accepts(entry.get())) {
      problem(shape.front());
      continue;
    }
    const Dict variation = Dict::adopt(entry.get());
    // The test is on truth, so an id that is null, "" or 0 counts as missing, just like an absent
    // one.
    if (!truthy(variation.get("id"_t).get())) problem("Variation missing required 'id' field");
    const Text id = id_text(variation);
    if (!truthy(variation.get("verb"_t).get())) problem("Variation ", id.view(), " missing 'verb'");
    const Any status = variation.get("status"_t);
    // A missing status reads as null, which is not text, and is therefore reported as invalid.
    if (!Text::accepts(status.get()) || !is_one_of(Text::adopt(status.get()).view(), coverage_status_texts))
      problem("Variation ", id.view(), " has invalid status: ", str_of(status).view(),
              ". Must be one of: ", allowed_text);
    for (const std::string& found : shape) problem(found);
  }
  const List<Any> counts = artifact.summary.values<Any>();
  // Booleans are ruled out explicitly because Python would add them as 0 and 1. The early return
  // matters: summing a text value would raise an exception instead of giving a problem.
  if (any_of(counts, [](const Any& count) {
        return !nb::isinstance<nb::int_>(count.get()) || nb::isinstance<nb::bool_>(count.get());
      })) {
    problem("Summary counts must be whole numbers");
    return problems;
  }
  // Python's integers do not overflow, so huge counts in a document read from disk are still
  // compared correctly. An empty summary sums to 0 and matches only a total of 0.
  const nb::object sum = library<"builtins", "sum">()(counts);
  if (!sum.equal(nb::int_(artifact.total_variations)))
    problem("Summary count (", str_of(sum).view(), ") does not match total_variations (",
            artifact.total_variations, ")");
  return problems;
}

void VariantTally::save_artifact(const IoCoverageArtifact& artifact, const Text& output_path) const {
  const Text folder = Text::adopt(library<"os.path", "dirname">()(output_path.required()));
  // A bare file name has an empty folder part, which `makedirs` would reject. Otherwise the folder
  // is created here, because `write_text_atomically` refuses to write into one that does not
  // exist.
  if (!folder.empty() && !path_exists(folder)) library<"os", "makedirs">()(folder);
  // The whole text first: a failure to convert leaves an earlier artifact as it was.
  const Text text = artifact_json(artifact.to_dict());
  write_text_atomically(output_path, text);
}

// Runs the whole sequence on this object, replacing whatever was loaded before. Unreadable input
// or a failed write throws; only validation problems are returned in the map.
Dict VariantTally::generate_report(const Text& pytest_results_path, const Text& output_path) {
  load_catalog();
  load_pytest_results(pytest_results_path);
  const auto artifact = generate_artifact();
  const List<Text> problems = validate_artifact(*artifact);
  // The artifact is saved whether or not problems were found, so a false "success" does not mean
  // that the output file was left alone.
  save_artifact(*artifact, output_path);
  return {{"success"_t, nb::bool_(problems.empty())},
          {"output_path"_t, output_path},
          {"coverage_percent"_t, nb::float_(artifact->coverage_percent)},
          {"covered_variations"_t, nb::int_(artifact->covered_variations)},
          {"total_variations"_t, nb::int_(artifact->total_variations)},
          {"gap_variations"_t, nb::int_(artifact->gap_variations)},
          {"validation_errors"_t, problems}};
}

}  // namespace fernwick
