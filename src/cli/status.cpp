/*
 * Shows a saved coverage artifact without changing it. The command finds the file, trying the
 * default name if the given one is missing, then parses it and checks the shape of its variations;
 * only after that are they filtered and passed to the table or the JSON summary. The helpers that
 * read members rely on this check and do not repeat it. Failures that are expected end in a
 * printed error and exit status 1.
 */
#include "analysis/variant_tally/tally.hpp"

// `coverage status`: the artifact's variations as a table, or a JSON summary, filtered by verb and
// qualifier.
namespace fernwick {
namespace {

constexpr std::string_view fallback_artifact = "io-coverage.json";

// Path drops a leading "./", so "./io-coverage.json" becomes "io-coverage.json" and cmd_status can
// compare it with the fallback as plain text.
Text normalised(const Any& path) { return str_of(library<"pathlib", "Path">()(path.get())); }

Text member_text(const Dict& variation, const Text& name) {
  const Any value = variation.get(name);
  if (!variation.contains(name)) return ""_t;
  // The members have been checked: only an id can be a number, shown in decimal.
  return Text::accepts(value.get()) ? Text::adopt(value.get()) : str_of(value);
}

/// The text and blanks up to `width` characters; a longer text is never cut.
std::string padded(const Text& text, std::size_t width) {
  // The comparison guards an unsigned subtraction: 35 characters against a width of 30 would wrap
  // round to a huge count, so such a text gets 0 blanks.
  return concat(text.view(), std::string(width > text.length() ? width - text.length() : 0, ' '));
}

/// The status a variation gives, read once; none for a text that names no status, or no text.
std::optional<CoverageStatus> status_of(const Dict& variation) {
  const Any value = variation.get("status"_t);
  return Text::accepts(value.get()) ? coverage_status_of(Text::view_of(value.get())) : std::nullopt;
}

// The enum value is the index, so the icons must keep the order of CoverageStatus: Partial is 1
// and gives "~". A variation without a known status shares the last icon.
std::string_view icon_of(std::optional<CoverageStatus> status) {
  static constexpr std::array<std::string_view, coverage_status_texts.size()> icons = {"✓", "~", "✗", "?"};
  return status ? icons[static_cast<std::size_t>(*status)] : "?";
}

Text shortened(const Text& notes) {
  // A text of 31 characters or more keeps its first 27 and gains three dots, 30 in all. The cut is
  // a Python slice, which counts characters and not bytes, so a multi-byte character is not split.
  if (notes.length() <= 30) return notes;
  return Text(concat(str_of(nb::object(notes.to_python()[nb::slice(0, 27, 1)])).view(), "..."));
}

std::int64_t count_of(const std::vector<Dict>& variations, CoverageStatus status) {
  // An empty optional equals no status, so a variation with an unknown status adds to none of
  // these counts.
  return std::ranges::count_if(variations,
                               [&](const Dict& variation) { return status_of(variation) == status; });
}

/// The variations of the document that pass both filters, in its order.
std::vector<Dict> filtered(const Dict& document, const Text& verb, const Text& qualifier) {
  std::vector<Dict> kept;
  const Any variations = document.get("variations"_t);
  if (variations.is_none()) return kept;
  const Text wanted_verb = verb.upper(), wanted_qualifier = qualifier.upper();
  for (nb::handle entry : nb::iter(variations.get())) {
    const Dict variation = from_python<Dict>(entry);
    // The verb has to match as a whole, while the qualifier need only occur in the text; both
    // ignore case. So "end" finds "AT END", but "REA" does not find READ.
    if (!verb.empty() && !(member_text(variation, "verb"_t).upper() == wanted_verb)) continue;
    if (!qualifier.empty() &&
        !contains(member_text(variation, "qualifiers"_t).upper().view(), wanted_qualifier.view()))
      continue;
    kept.push_back(variation);
  }
  return kept;
}

void print_table(std::vector<Dict> variations) {
  print_line("IO Coverage Status");
  print_line(std::string(80, '='));
  print_line(concat("Total variations: ", variations.size()));
  print_line(concat("  Covered: ", count_of(variations, CoverageStatus::Covered)));
  print_line(concat("  Partial: ", count_of(variations, CoverageStatus::Partial)));
  print_line(concat("  Gaps:    ", count_of(variations, CoverageStatus::Gap)));
  print_line("");
  print_line(concat(padded("ID"_t, 30), " ", padded("Verb"_t, 8), " ", padded("Status"_t, 10), " ",
                    padded("Tests"_t, 6), " Notes"));
  print_line(std::string(80, '-'));
  // Orders by verb, then by id, on this function's own copy of the vector; entries equal in both
  // stay in document order.
  std::ranges::stable_sort(variations, [](const Dict& a, const Dict& b) {
    const Text verb_a = member_text(a, "verb"_t), verb_b = member_text(b, "verb"_t);
    if (!(verb_a == verb_b)) return verb_a < verb_b;
    return member_text(a, "id"_t) < member_text(b, "id"_t);
  });
  for (const Dict& variation : variations) {
    const Text status = member_text(variation, "status"_t);
    const Any tests = variation.get("tests"_t);
    const std::size_t test_count = variation.contains("tests"_t) ? nb::len(tests.get()) : 0;
    const Any notes = variation.get("notes"_t);
    const Text shown_notes = truthy(notes.get()) ? shortened(from_python<Text>(notes.get())) : ""_t;
    // The icon, a blank and the status padded to 8 fill the 10 columns under the Status heading.
    print_line(concat(padded(member_text(variation, "id"_t), 30), " ",
                      padded(member_text(variation, "verb"_t), 8), " ", icon_of(status_of(variation)), " ",
                      padded(status, 8), " ", padded(Text(std::to_string(test_count)), 6), " ",
                      shown_notes.view()));
  }
}

}  // namespace

int cmd_status(nb::handle args) {
  Text path = normalised(attribute_of(args, "artifact"_t));
  if (!path_exists(path)) {
    const Text fallback = normalised(Text(fallback_artifact));
    // When the path asked for is itself the fallback, it has just been found missing, so the error
    // follows directly.
    if (!(path == fallback) && path_exists(fallback)) {
      print_line(concat("Note: ", path.view(), " not found; falling back to ", fallback.view()));
      path = fallback;
    } else {
      print_line(concat("Error: ", path.view(), " not found. Run 'generate' first."));
      return 1;
    }
  }
  nb::object document;
  try {
    // The artifact is pure ASCII, so the platform's own encoding reads it.
    document = parse_json(read_text(path, {}));
  } catch (nb::python_error& failure) {
    const Text message = str_of(nb::borrow(failure.value()));
    // JSONDecodeError and UnicodeDecodeError both derive from ValueError, so their branches have
    // to stay ahead of the general one.
    if (failure.matches(library<"json", "JSONDecodeError">())) {
      print_line(concat("Error: ", path.view(), " is not valid JSON: ", message.view()));
    } else if (failure.matches(PyExc_OSError)) {
      const Any reason = attribute_of(nb::borrow(failure.value()), "strerror"_t);
      print_line(concat("Error: cannot read ", path.view(), ": ",
                        str_of(reason.is_none() ? Any(message) : reason).view()));
    } else if (failure.matches(PyExc_UnicodeDecodeError)) {
      print_line(concat("Error: cannot read ", path.view(), ": ", message.view()));
    } else if (failure.matches(PyExc_ValueError)) {
      // Such as an integer of more digits than Python converts.
      print_line(concat("Error: ", path.view(), " is not valid JSON: ", message.view()));
    } else if (failure.matches(PyExc_RecursionError)) {
      print_line(concat("Error: ", path.view(), " is nested too deeply to read"));
    } else {
      throw;
    }
    return 1;
  }
  // Valid JSON can still be a list or a number, which has no members to look up.
  if (!Dict::accepts(document)) {
    print_line(concat("Error: ", path.view(), " does not contain a coverage artifact object"));
    return 1;
  }
  // Checked whole before anything is printed, so that a bad entry leaves no half table behind.
  if (const auto problems = variation_shape_problems(Dict::adopt(document).get("variations"_t));
      !problems.empty()) {
    print_line(concat("Error: ", path.view(), " is not a readable coverage artifact: ", problems.front()));
    return 1;
  }
  const std::vector<Dict> variations =
      filtered(Dict::adopt(document), text_or_none(attribute_of(args, "verb"_t)),
               text_or_none(attribute_of(args, "qualifier"_t)));
  if (text_or_none(attribute_of(args, "format"_t)) == "json") {
    List<Dict> kept = List<Dict>::of(variations);
    // The counts cover only the variations that passed the filters. There is none for unsupported
    // or unknown statuses, so covered, partial and gap can add up to less than count.
    const Dict summary{{"filtered_variations"_t, kept},
                       {"count"_t, nb::int_(variations.size())},
                       {"covered"_t, nb::int_(count_of(variations, CoverageStatus::Covered))},
                       {"partial"_t, nb::int_(count_of(variations, CoverageStatus::Partial))},
                       {"gap"_t, nb::int_(count_of(variations, CoverageStatus::Gap))}};
    print_line(artifact_json(summary));
    return 0;
  }
  print_table(variations);
  return 0;
}

}  // namespace fernwick
