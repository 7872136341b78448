#include "parsers/statements/expressions.hpp"

#include "models/statements/relations.hpp"

namespace fernwick {
namespace {

using enum Word;

const Text& name_of(Relation relation) {
  static std::array<const Text*, std::size(relation_rows)> names{};
  const Text*& name = names[static_cast<std::size_t>(relation)];
  if (!name) name = &Text::constant(row_of(relation).name);
  return *name;
}

bool is_relational(const Token& token) {
  return token.is(EqualSign, Equal, GreaterSign, Greater, LessSign, Less, AtLeast, AtMost, Unequal);
}

bool is_class_or_sign(const Token& token) {
  return token.is(Numeric, Alphabetic, AlphabeticLower, AlphabeticUpper, Dbcs, Kanji, Positive, Negative,
                  Zero, Zeros, Zeroes, Omitted);
}

bool is_arithmetic(const Token& token) {
  const bool is_signed_number = token.is_number() && token.value.view().find_first_of("+-") == 0;
  return token.is(Plus, Minus, Star, Slash, Power) || is_signed_number;
}

// How many of the words IS and NOT come next.
int count_prefix(Reader& in) {
  const int is = in.at(Is);
  return is + in.ahead(is).is(Not);
}

// [IS] [NOT] {= | > | < | >= | <= | <> | EQUAL [TO] | {GREATER | LESS} [THAN] [OR EQUAL [TO]]}
std::optional<Relation> accept_operator(Reader& in) {
  if (!is_relational(in.ahead(count_prefix(in)))) return std::nullopt;
  in.skip(Is);
  const bool negate = in.accept(Not);
  const Token& word = in.take();
  in.skip(Than);
  const bool or_equal =
      word.is(AtLeast, AtMost) || in.accept_phrase(Or, Equal) || in.accept_phrase(Or, EqualSign);
  in.skip(To);

  Relation relation = word.is(Unequal) ? Relation::NotEqual : Relation::Equal;
  if (word.is(GreaterSign, Greater, AtLeast))
    relation = or_equal ? Relation::GreaterOrEqual : Relation::Greater;
  if (word.is(LessSign, Less, AtMost)) relation = or_equal ? Relation::LessOrEqual : Relation::Less;
  return negated(relation, negate);
}

// A text or a node, and the height of its tree.
struct Term {
  Any value;
  int height = 0;
  Text name;  ///< The bare name, when it is just a name.
};

class ExpressionParser {
 public:
  explicit ExpressionParser(Reader& reader) : in(reader) {}

  // sum: product {{+ | -} product}...
  Term sum() {
    Term left = product();
    while (is_arithmetic(in.peek())) {
      const Token& next = in.take();
      if (next.is_number()) {
        // In `A -1` the sign has become part of the number.
        const std::string_view number = next.value;
        left = combine(next.location, Text(number.substr(0, 1)), left, product({Text(number.substr(1))}));
      } else {
        left = combine(next.location, next.text(), left, product());
      }
    }
    return left;
  }

  // condition: conjunction {OR conjunction}...
  // conjunction: factor {AND factor}...
  // Each chain is read in a loop, so that only parentheses nest.
  Term condition(bool negate, Word joiner = Or) {
    const auto part = [&] { return joiner == Or ? condition(negate, And) : factor(negate); };
    std::vector<Link> chain;
    chain.push_back({in.peek().location, part()});
    while (in.accept(joiner)) {
      last_joiner_ = joiner;
      const Location start = in.peek().location;
      chain.push_back({start, part()});
    }
    return join(chain, (joiner == And) != negate ? "AND"_t : "OR"_t);
  }

 private:
  // One level of parentheses or signs.
  class Level {
   public:
    explicit Level(ExpressionParser& parser) : depth_(parser.depth_) {
      if (depth_ >= limits::nesting || !stack_has_room()) parser.refuse();
      ++depth_;
    }
    ~Level() { --depth_; }

   private:
    int& depth_;
  };

  [[noreturn]] void refuse() {
    throw_parse_error("The expression is nested too deeply", in.cursor.previous().location);
  }

  int above(const Term& left, const Term& right) {
    const int height = std::max(left.height, right.height) + 1;
    if (height > limits::nesting) refuse();
    return height;
  }

  // A term of a chain of ANDs or ORs, and where it starts.
  struct Link {
    Location start;
    Term term;
  };

  // The terms of a chain hang from the first, as in `((A OR B) OR C) OR D`, as long as that keeps within
  // the nesting limit. A longer chain is joined in pairs, then pairs of pairs, which the same terms in the
  // same order mean just as well, and which nests only as deep as the number of its terms has binary
  // digits. Each join stands where its first term starts.
  Term join(std::vector<Link>& chain, const Text& conjunction) {
    const auto joined = [&](const Link& left, const Link& right) {
      return Term{make<LogicalExpression>(ref_if<ASTNode>(left.term.value), conjunction,
                                          ref_if<ASTNode>(right.term.value), left.start),
                  above(left.term, right.term)};
    };
    int hanging = chain.front().term.height;
    for (std::size_t i = 1; i < chain.size(); ++i) hanging = std::max(hanging, chain[i].term.height) + 1;
    if (hanging <= limits::nesting) {
      for (std::size_t i = 1; i < chain.size(); ++i) chain.front().term = joined(chain.front(), chain[i]);
      return chain.front().term;
    }
    while (chain.size() > 1) {
      check_interrupt();
      std::size_t kept = 0;
      for (std::size_t i = 0; i < chain.size(); i += 2, ++kept) {
        chain[kept] =
            i + 1 < chain.size() ? Link{chain[i].start, joined(chain[i], chain[i + 1])} : std::move(chain[i]);
      }
      chain.resize(kept);
    }
    return chain.front().term;
  }

  Term combine(const Location& at, const Text& symbol, const Term& left, const Term& right) {
    return {make<CobolExpression>(at, symbol, List<Any>{left.value, right.value}), above(left, right)};
  }

  // product: power {{* | /} power}...
  Term product() { return product(primary()); }
  Term product(Term first) {
    Term left = power(std::move(first));
    while (in.at(Star, Slash)) {
      const Token& symbol = in.take();
      left = combine(symbol.location, symbol.text(), left, power(primary()));
    }
    return left;
  }

  // power: primary {** primary}...
  Term power(Term left) {
    while (in.at(Power)) {
      const Token& symbol = in.take();
      left = combine(symbol.location, symbol.text(), left, primary());
    }
    return left;
  }

  // primary: {+ | -} primary | ( sum ) | operand
  Term primary() {
    const Token& first = in.peek();
    if (in.accept(Plus, Minus)) {
      const Level level(*this);
      const Term inner = primary();
      return {make<CobolExpression>(first.location, first.text(), List<Any>{inner.value}),
              above(inner, inner)};
    }
    if (in.accept(LeftParen)) {
      const Level level(*this);
      Term inner = sum();
      in.expect(RightParen);
      return inner;
    }
    const Operand operand = in.operand();
    if (operand.kind == Operand::Computed)
      return {make<CobolExpression>(first.location, OptText(), List<Any>{operand.written})};
    if (operand.kind == Operand::Literal) return {operand.written};
    return {operand.written, 0, operand.bare};
  }

  struct Group {
    bool holds_joiner = false;
    bool is_operand = false;  ///< An operator or a test follows it.
  };

  // What the parenthesis at the cursor opens.
  Group survey_group() {
    Cursor& cursor = in.cursor;
    Group group;
    std::ptrdiff_t offset = 0;
    for (int depth = 0; offset == 0 || depth > 0; ++offset) {
      check_interrupt();
      const Token& token = cursor.peek(offset);
      if (!token || token.is(Period) || is_verb(token.word)) return group;
      depth += token.is(LeftParen) - token.is(RightParen);
      if (depth > limits::nesting) refuse();
      group.holds_joiner |= token.is(And, Or);
    }
    while (cursor.peek(offset).is(Is, Not, Separator) || cursor.peek(offset).is_filler()) ++offset;
    const Token& next = cursor.peek(offset);
    group.is_operand = is_arithmetic(next) || is_relational(next) || is_class_or_sign(next);
    return group;
  }

  Term group(bool negate) {
    in.expect(LeftParen);
    const Level level(*this);
    Term inner = condition(negate);
    in.expect(RightParen);
    return inner;
  }

  // factor: NOT factor | ( condition ) | test
  // A run of NOTs is read in a loop: each turns what follows over, and none nests.
  Term factor(bool negate) {
    while (in.at(Not) && !is_relational(in.ahead(1))) {
      in.take();
      negate = !negate;
    }
    return in.at(LeftParen) && !survey_group().is_operand ? group(negate) : test(negate);
  }

  // test: [sum] operator sum | sum [IS] [NOT] class | condition-name | sum
  // Where the subject is left out, or the subject and the operator, those of the last relation stand in.
  Term test(bool negate) {
    const Location start = in.peek().location;
    const bool has_subject = subject_.value.is_none() || !is_relational(in.ahead(count_prefix(in)));
    const Term left = has_subject ? sum() : subject_;

    if (const auto relation = accept_operator(in)) {
      subject_ = left;
      relation_ = *relation;
      last_object_ = {};
      return in.at(LeftParen) && survey_group().holds_joiner ? group(negate) : compare(start, sum(), negate);
    }
    if (at_test(in)) {
      in.skip(Is);
      negate ^= in.accept(Not);
      subject_ = {};
      return {
          make<ConditionalExpression>(
              left.value, Text(class_or_sign_operator(in.take().value.upper().view(), negate)), Any(), start),
          left.height};
    }
    if (is_object(left)) return compare(start, left, negate);
    if (left.name.is_none()) in.fail("a relational operator");

    static const Text& name_test = Text::constant(condition_name_test);
    static const Text& negated_name_test = Text::constant(negated_condition_name_test);
    const auto node =
        make<ConditionalExpression>(left.value, negate ? negated_name_test : name_test, Any(), start);
    if (negate) node->metadata.set("raw_condition"_t, Text(concat("NOT ", text_or_none(left.value))));
    return {node};
  }

  Term compare(const Location& at, const Term& object, bool negate) {
    last_object_ = object;
    return {
        make<ConditionalExpression>(subject_.value, name_of(negated(relation_, negate)), object.value, at),
        std::max(subject_.height, object.height)};
  }

  // Whether an operand that stands alone is the object of an abbreviated relation, not a condition name.
  bool is_object(const Term& term) {
    if (subject_.value.is_none()) return false;
    if (term.name.is_none() || last_object_.value.is_none()) return true;
    const auto host = own_host(in.cursor);
    const auto kind_of = [&](const Text& name) { return host ? host->kind_of(name) : NameKind::Unknown; };
    if (const NameKind kind = kind_of(term.name); kind != NameKind::Unknown)
      return kind != NameKind::Condition;

    // The name comes from a copybook. Take it for an object after another such name, as in
    // `EIBAID = DFHPF3 OR DFHPF4`, unless nobody would write that relation.
    const bool is_pointless = relation_ == (last_joiner_ == And ? Relation::Equal : Relation::NotEqual);
    return !last_object_.name.is_none() && kind_of(last_object_.name) == NameKind::Unknown && !is_pointless;
  }

  Reader& in;
  int depth_ = 0;

  Term subject_, last_object_;
  Relation relation_ = Relation::Equal;
  Word last_joiner_ = Or;
};

}  // namespace

Any read_expression(Reader& in) { return ExpressionParser(in).sum().value; }

Ref<CobolExpression> read_condition(Reader& in) {
  return ref_if<CobolExpression>(ExpressionParser(in).condition(false).value);
}

bool at_test(Reader& in) {
  const Token& token = in.ahead(count_prefix(in));
  // A name here can only be a class from SPECIAL-NAMES.
  return is_relational(token) || is_class_or_sign(token) ||
         (token.type == TokenType::Identifier && !is_verb(token.word) && !token.in_area_a);
}

OptText accept_relation(Reader& in) {
  const auto relation = accept_operator(in);
  return relation ? name_of(*relation) : Text();
}

}  // namespace fernwick
