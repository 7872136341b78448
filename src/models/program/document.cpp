/*
 * Writes a program as a map or as JSON text, and builds a program from such text. to_json fetches
 * the map through the Python method to_dict, so a subclass's version is what gets written. Reading
 * restores less than writing gives: from_json makes divisions from their name and location alone,
 * and leaves out the metadata that to_document generates.
 */
#include "models/program/program.hpp"
#include "models/program/serialization.hpp"
#include "support/bind.hpp"
#include "support/guard.hpp"

// The program's JSON document.
namespace fernwick {
namespace {

// The metadata keys that to_document sets itself. from_json skips them, so that generated values
// do not come back as the user's own; a new generated key has to be added here too.
constexpr std::string_view written_by_us[] = {"statistics", "parser_version", "created_at",
                                              "source_locations"};

// Made as a Python object because to_document reads the settings as Python attributes.
nb::object default_config() { return make<SerializationConfig>().to_python(); }

// An integer in the first place is the indentation, as the node base has it; `indent` gives one beside
// a configuration, and None writes the document on one line.
Text to_json(CobolProgram& program, const Any& config_or_indent, std::optional<std::int64_t> indent) {
  // With 4 in the first place, the default configuration is used and the indent is 4, whatever
  // `indent` says. With None there, `indent` decides.
  const bool is_indent = nb::isinstance<nb::int_>(config_or_indent.get());
  const Any config = is_indent || config_or_indent.is_none() ? Any(default_config()) : config_or_indent;
  return json_text(call_method(program.self(), "to_dict"_t, config),
                   is_indent ? config_or_indent : Any(indent));
}

// A member that must be an object when it is there.
Dict member(const Dict& object, const Text& key, const Dict& fallback = {}) {
  // The fallback is empty by default, so a loop over the entries of a missing member does nothing.
  return object.contains(key) ? from_python<Dict>(object.get(key).get()) : fallback;
}

Location read_location(const Dict& owner) {
  const nb::object location = member(owner, "location"_t, {{"line"_t, 1}, {"column"_t, 1}}).to_python();
  return Location::adopt(
      make<SourceLocation>({nb::object(location["line"]), nb::object(location["column"])}).ptr());
}

// `type` is the class that from_json was called on, so a subclass yields its own instances. Its
// constructor must accept a name and a location.
Ref<CobolProgram> from_json(nb::handle type, const Any& json) {
  const auto document = from_python<Dict>(imported("json", "loads")(json));
  const Any name = document.contains("program_name"_t) ? document.get("program_name"_t) : Any(""_t);
  const auto program = from_python<Ref<CobolProgram>>(type(name, read_location(document)));

  for (const auto& [key, division] : member(document, "divisions"_t).entries()) {
    program->add_division(
        make<CobolDivision>(text_or_none(key), read_location(from_python<Dict>(division.get()))));
  }
  for (const auto& [key, value] : member(document, "metadata"_t).entries()) {
    if (!is_one_of(text_or_none(key).view(), written_by_us)) program->set_metadata(key, value);
  }
  return program;
}

}  // namespace

Dict CobolProgram::to_document(const Any& config) {
  // A contained program comes back here through its own to_dict, so the recursion is as deep as
  // the nesting.
  const DepthGuard guard;
  const nb::object settings = config.is_none() ? default_config() : config.to_python();
  const bool with_locations = truthy(settings.attr("include_source_locations"));

  Dict document{{"node_type"_t, node_type},
                {"program_name"_t, program_name},
                {"divisions"_t, plain(divisions_by_name)}};
  if (!contained_programs.empty()) {
    List<Any> contained;
    for (const auto& program : contained_programs)
      contained.append(call_method(program->self(), "to_dict"_t, settings));
    document.set("contained_programs"_t, contained);
  }
  if (with_locations) document.set("location"_t, location.plain());
  if (truthy(settings.attr("include_metadata"))) {
    Dict block{
        {"statistics"_t, plain(call_overridable(*this, "get_statistics"_t, &CobolProgram::get_statistics))},
        {"parser_version"_t, "1.0.0"_t},
        {"created_at"_t, "2024-01-01T00:00:00Z"_t}};
    // The user's entries come after the generated ones and replace those of the same key. The
    // source_locations mark is set later still, so with locations on it is always true.
    for (const auto& [key, value] : metadata.entries()) block.set(key, value);
    if (with_locations) block.set("source_locations"_t, true);
    document.set("metadata"_t, block);
  }
  return document;
}

void bind_document(ProgramClass& program) {
  program
      .def("to_dict", &CobolProgram::to_document, "config"_a = nb::none(),
           "The whole program as plain values, under a `SerializationConfig`.")
      .def("to_json", &to_json, "config_or_indent"_a = nb::none(), nb::kw_only(), "indent"_a = 2,
           "`to_dict()` as JSON text, indented by 2 unless an indent is given; `indent=None` writes it on "
           "one line.");
  // Python's own classmethod wraps the function, so the class arrives as its first argument.
  program.attr("from_json") = imported("builtins", "classmethod")(
      nb::cpp_function(&from_json, nb::name("from_json"), "cls"_a, "json_str"_a,
                       "Read back the name, the location, the empty divisions and the user's metadata."));
}

}  // namespace fernwick
