#pragma once

#include "support/bind.hpp"

// The coverage of the I/O statement variations by a test suite: the catalog of variations, joined
// with a test-results document into the coverage artifact.
namespace fernwick {

enum class CoverageStatus { Covered, Partial, Gap, Unsupported };
inline constexpr std::array coverage_status_texts = {"covered", "partial", "gap", "unsupported"};

/// The status that a text spells exactly, if any.
inline std::optional<CoverageStatus> coverage_status_of(std::string_view text) {
  for (std::size_t i = 0; i < coverage_status_texts.size(); ++i) {
    if (text == coverage_status_texts[i]) return static_cast<CoverageStatus>(i);
  }
  return std::nullopt;
}

enum class TestType { Unit, Contract, Integration };
inline constexpr std::array test_type_texts = {"unit", "contract", "integration"};

struct IoVariationCoverage {
  Text variation_id, verb, organization, access_mode, qualifiers, status;
  bool requires_fd = false;
  Text ibm_reference;
  List<Any> tests;
  OptText last_tested, notes;

  using Self = IoVariationCoverage;
  static constexpr auto fields =
      Fields{field("variation_id", &Self::variation_id),
             field("verb", &Self::verb),
             field("organization", &Self::organization),
             field("access_mode", &Self::access_mode),
             field("qualifiers", &Self::qualifiers),
             field("status", &Self::status),
             field("requires_fd", &Self::requires_fd),
             field("ibm_reference", &Self::ibm_reference),
             field("tests", &Self::tests).typed("list[dict[str, typing.Any]]").defaulted(),
             field("last_tested", &Self::last_tested).defaulted(),
             field("notes", &Self::notes).defaulted()};
};

struct IoCoverageArtifact {
  Text version = "1.0.0"_t, generated_at = ""_t, parser_version = ""_t;
  std::int64_t total_variations = 0, covered_variations = 0, partial_variations = 0, gap_variations = 0,
               unsupported_variations = 0;
  double coverage_percent = 0.0;
  List<Any> variations;
  Dict summary, metadata;

  Dict to_dict() const { return map_of(*this); }

  using Self = IoCoverageArtifact;
  static constexpr auto fields =
      Fields{field("version", &Self::version).defaulted(),
             field("generated_at", &Self::generated_at).defaulted(),
             field("parser_version", &Self::parser_version).defaulted(),
             field("total_variations", &Self::total_variations).defaulted(),
             field("covered_variations", &Self::covered_variations).defaulted(),
             field("partial_variations", &Self::partial_variations).defaulted(),
             field("gap_variations", &Self::gap_variations).defaulted(),
             field("unsupported_variations", &Self::unsupported_variations).defaulted(),
             field("coverage_percent", &Self::coverage_percent).defaulted(),
             field("variations", &Self::variations).typed("list[dict[str, typing.Any]]").defaulted(),
             field("summary", &Self::summary).defaulted(),
             field("metadata", &Self::metadata).defaulted()};
};

/// Reads the catalog and the test results, and makes, checks and saves the artifact.
struct VariantTally {
  VariantTally(const OptText& catalog, const OptText& schema);

  OptText catalog_path, schema_path;
  List<IoVariationCoverage> variations;
  Dict test_results;  ///< Variation id to its test records, in the order first met.

  void load_catalog();
  void load_pytest_results(const Text& results_path);
  Ref<IoCoverageArtifact> generate_artifact() const;
  List<Text> validate_artifact(const IoCoverageArtifact& artifact) const;
  void save_artifact(const IoCoverageArtifact& artifact, const Text& output_path) const;
  Dict generate_report(const Text& pytest_results_path, const Text& output_path);

  static OptText find_catalog_path(bool optional);
  static OptText find_schema_path(bool optional);
  static Text determine_test_type(const Text& test_id);
  OptText extract_io_variation(const Text& test_id) const;
  static Any get_parser_version();

  using Self = VariantTally;
  static constexpr auto fields =
      Fields{field("catalog_path", &Self::catalog_path), field("schema_path", &Self::schema_path),
             field("variations", &Self::variations), field("test_results", &Self::test_results)};
};

/// The artifact document: two-space indentation, ASCII only, no line break at the end.
Text artifact_json(const Any& document);
/// A JSON document; NaN and the infinities, which other readers refuse, are read as None.
nb::object parse_json(const Text& text);
/// What makes the variations of a document unreadable: an entry that is not an object, or a member of
/// the wrong kind. Empty when each entry can be read.
std::vector<std::string> variation_shape_problems(const Any& variations);
/// Writes the whole text to a new file beside `path`, then puts it in the place of `path`, so that a
/// failure leaves an earlier file as it was.
void write_text_atomically(const Text& path, const Text& text);
/// `print(text)`, so that a redirected `sys.stdout` sees it.
void print_line(std::string_view text);
void print_line(const Text& text);
bool path_exists(const Any& path);
/// Whether two paths name one file: the same file on disk, or the same absolute path when either is missing.
bool same_file(const Any& first, const Any& second);

/// An option of a command line that names a file which the command reads, and that file, or None.
struct InputFile {
  const char* option;
  Any path;
};
/// Whether `output` names one of the files that the command reads, which writing the `product` would replace.
/// If so, one line that names both options says so.
bool refuse_to_replace(const Any& output, std::initializer_list<InputFile> inputs, std::string_view product);
/// The whole of a text file.
Text read_text(const Any& path, const Any& encoding);

}  // namespace fernwick
