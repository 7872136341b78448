#include "models/statements/data.hpp"
#include "parsers/statements/verb_parser.hpp"

namespace fernwick {
namespace {

using enum Word;

// A token list that was built by hand may have the statement's period stuck to a number.
Text strip_period(const Text& value) {
  const std::string_view text = value;
  return text.size() >= 2 && text.ends_with('.') ? Text(text.substr(0, text.size() - 1)) : value;
}

// {[ADDRESS OF] identifier}...
void read_targets(Reader& in, SetStatement& set) {
  while (true) {
    if (in.more_names() || in.peek().is_string()) {
      set.append_operand(set.targets, in.operand().bare);
    } else if (!in.accept(Address, Of)) {
      return;
    }
  }
}

void read_value(Reader& in, SetStatement& set, bool is_address_of = false) {
  const bool is_literal = in.peek().is_string();
  if (const OptText value = in.any_operand(); !value.is_none())
    set.set_value(is_literal ? value : OptText(strip_period(value)), is_address_of);
}

void read_assignment(Reader& in, SetStatement& set) {
  if (!in.peek() || in.at(Period)) return;
  if (in.at(True, False)) {
    set.set_type = in.take().text().upper();
    return;
  }
  set.set_type = "TO"_t;
  const bool is_address_of = in.accept(Address), is_entry = in.at(Entry), is_switch = in.at(On, Off);
  if (is_address_of) in.skip(Of);
  read_value(in, set, is_address_of);

  // The node holds one value. Our own host wants the rest of a valid statement read as well, so it becomes
  // operands.
  if (!(is_entry || is_switch) || !own_host(in.cursor)) return;
  if (is_entry) return set.add_operand(in.operand().bare);
  while (in.more_names()) {
    read_targets(in, set);
    in.expect(To);
    set.add_operand(in.any_operand());
  }
}

// SET targets {TO {TRUE | FALSE | ADDRESS OF identifier | operand} | {UP | DOWN} [BY] operand}
Ref<ASTNode> parse_set(Reader& in) {
  auto set = in.begin<SetStatement>();
  read_targets(in, *set);
  if (in.accept(To)) {
    read_assignment(in, *set);
  } else if (in.at(Up, Down)) {
    set->set_type = in.take().is(Up) ? "UP_BY"_t : "DOWN_BY"_t;
    in.skip(By);
    read_value(in, *set);
  }
  return in.end(set);
}

}  // namespace
}  // namespace fernwick

using namespace fernwick;

NB_MODULE(fernwick_parsers_statements_assign_verb, module) {
  module.doc() = "The parser of SET.";
  import_for_parsers({"fernwick.models.statements.data"});
  bind_tolerant_parser<Word::Set, parse_set>(module, "SetStatementParser", "Parser for SET statements.");
  module.def("_strip_period", &strip_period, "value"_a);
}
