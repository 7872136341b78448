/*
 * Parses INVOKE into its object, method, arguments, returning target and exception handlers, and
 * binds the parser to Python. A missing object or method is reported and ends the parse early,
 * with the node returned as far as it was filled. Otherwise control runs through the USING and
 * RETURNING phrases, then the handlers, then the terminator.
 */
#include "models/statements/call.hpp"
#include "parsers/statements/using_phrase.hpp"
#include "parsers/statements/verb_parser.hpp"

namespace fernwick {
namespace {

using enum Word;

// INVOKE object {literal | identifier} [USING argument...] [RETURNING identifier]
//     [[ON] EXCEPTION statements] [NOT [ON] EXCEPTION statements] [END-INVOKE]
Ref<ASTNode> parse_invoke(Reader& in) {
  auto invoke = in.begin<InvokeStatement>();
  // Stricter than the reader's own test: a name token with an empty value does not count.
  const auto at_name = [&] { return in.at_name() && !in.peek().value.empty(); };
  const auto give_up = [&](std::string_view message) {
    in.report(message, invoke->location);
    return invoke;
  };

  if (!at_name()) return give_up("INVOKE statement requires an object identifier");
  invoke->set_operand(invoke->object_name, in.data_name());
  if (in.peek().is_string() && !in.peek().value.is_none()) {
    // The flag tells a literal method name, stored without quotes, from an identifier that holds
    // the name.
    invoke->set_method_name(Text(strip(in.take().value, "\"'")), true);
  } else if (at_name()) {
    invoke->set_method_name(in.data_name(), false);
  } else {
    return give_up("INVOKE statement requires a method name (literal or identifier)");
  }

  // The loop takes the two phrases in either order.
  while (in.at(Using, Returning)) {
    if (in.take().is(Using)) {
      read_using_phrase(in,
                        [&](const Text& name, const Text& mode) { invoke->add_using_parameter(name, mode); });
    } else if (at_name()) {
      invoke->set_operand(invoke->returning_target, in.data_name());
    }
  }
  in.handlers(*invoke, Handler::Exception, EndInvoke, invoke->on_exception, invoke->not_on_exception);
  return in.end(invoke, EndInvoke);
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_statements_method_verb, module) {
  module.doc() = "The parser of INVOKE.";
  import_for_parsers({"fernwick.models.statements.call"});
  bind_tolerant_parser<Word::Invoke, parse_invoke>(module, "InvokeStatementParser",
                                                   "Parser for INVOKE statements.");
}
