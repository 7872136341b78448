/*
 * Collects the errors and warnings of a parse and words tokens for messages. An error goes through
 * `locate` before it is appended, so one without a place takes that of the cursor in `reading`;
 * with no cursor set, it stays without. Python code can also make an error first and record it
 * later.
 */
#include "core/host.hpp"

#include "core/exceptions.hpp"
#include "support/bind.hpp"

namespace fernwick {

void ParserHost::add_error(const Any& error) {
  locate(error, place());
  errors.append(error);
}

void ParserHost::error(std::string_view message, const Location& location) {
  add_error(make_parse_error(message, location));
}

void ParserHost::add_warning(const Text& message) {
  // Compares with the last warning alone: A, A, B, A is kept as A, B, A.
  if (warnings.empty() || warnings.back() != message) warnings.append(message);
}

NameKind ParserHost::kind_of(const Text& name) const {
  // Upper case matches the keys that `declare` stores; a name not in the table gives `Unknown`.
  const Any kind = names_.get(name.upper());
  return kind.is_none() ? NameKind::Unknown : static_cast<NameKind>(from_python<int>(kind.get()));
}

std::string describe(const Token& token) {
  constexpr std::size_t longest = 40;
  if (!token) return "the end of the text";
  const Text text = token.as_written();
  const Text shown(text.view().size() > longest ? concat(text.view().substr(0, longest), "...")
                                                : concat(text));
  // A string token is shown as written, any other in the quotes of its `repr`.
  return concat(token.is_string() ? shown : repr_of(shown));
}

std::string at_line(const Token& token) {
  return token.location.line() ? concat(" at line ", token.location.line()) : "";
}

}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_core_host, module) {
  module.doc() = "Where the parsers of one text leave their reports.";
  // Comes first because the default `CollectAll` is turned into a Python object during `def`,
  // which needs its type registered.
  import_modules({"fernwick.plugins.core", "fernwick.core.exceptions", "fernwick.models.node_core"});

  bind_class<ParserHost>(module, "ParserHost", "Collects the errors and warnings of one parse.")
      .def(Init<ErrorRecoveryMode>(), "error_recovery"_a = ErrorRecoveryMode::CollectAll)
      .def(
          "create_error",
          [](const ParserHost& self, const Text& message, const Any& location) {
            const Any error = make_parse_error(message, location);
            locate(error, self.place());
            return error;
          },
          "message"_a, "location"_a = nb::none(), "A new `ParseError`, not yet recorded.")
      .def("add_error", &ParserHost::add_error, "error"_a,
           "Record an error. One without a place takes the place where the parse stands.")
      .def("add_warning", &ParserHost::add_warning, "message"_a, "Record a warning.");
}
