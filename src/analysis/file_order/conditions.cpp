/*
 * Turns the conditions of IF, EVALUATE and PERFORM UNTIL statements into numbered tests, giving
 * conditions with equal keys the same number. Parsed trees come in through `condition`, WHEN
 * clauses through `when_test`, and plain text is split into words by `text_condition`. These
 * routes meet in a few builders that make a key and end in `add_test`. A test's id is its index in
 * `tests_`, and tests refer to items, atoms and other tests by index too, so entries are only
 * appended here. A condition that cannot be read becomes the shared unknown test instead of an
 * error.
 */
#include "analysis/file_order/model.hpp"

#include "analysis/file_order/spelling.hpp"
#include "models/statements/control.hpp"
#include "models/statements/kinds.hpp"
#include "models/statements/relations.hpp"
#include "models/statements/texts.hpp"
#include "support/guard.hpp"
#include "support/limits.hpp"

// The tests of a program's conditions, as the walk evaluates them and learns from them.
namespace fernwick {
namespace {

std::string joined(const std::vector<std::string>& tokens, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += concat(i == from ? "" : " ", tokens[i]);
  return out;
}

// Text and parsed operands both pass through `normalized`, so that one operand met in either form
// can yield one key. None gives an empty key.
std::string key_of(const Any& operand) {
  if (Text::accepts(operand.get())) return normalized(Text::view_of(operand.get()));
  return operand.is_none() ? std::string() : normalized(render_condition_text(operand).view());
}

/// The relation whose operator the words spell from `at`, and how many words it takes.
std::optional<std::pair<Relation, std::size_t>> relation_at(const std::vector<std::string>& words,
                                                            std::size_t at) {
  // The count includes the optional words, because the caller uses it to find the right operand:
  // `IS NOT GREATER THAN OR EQUAL TO` takes seven words and gives the negation of GreaterOrEqual.
  // Reading is bounded by the whole word list and not by the caller's range.
  std::size_t i = at;
  if (i < words.size() && words[i] == "IS") ++i;
  const bool negate = i < words.size() && words[i] == "NOT";
  if (negate) ++i;
  if (i >= words.size()) return std::nullopt;
  const std::string& word = words[i++];
  std::optional<Relation> found = relation_written(word);
  const auto skip = [&](std::string_view optional) {
    if (i < words.size() && words[i] == optional) ++i;
  };
  if (found) return std::pair(negated(*found, negate), i - at);
  if (word == "EQUAL" || word == "EQUALS") {
    found = Relation::Equal;
    skip("TO");
  } else if (word == "GREATER" || word == "LESS") {
    found = word == "GREATER" ? Relation::Greater : Relation::Less;
    skip("THAN");
    if (i + 1 < words.size() && words[i] == "OR" && words[i + 1] == "EQUAL") {
      found = word == "GREATER" ? Relation::GreaterOrEqual : Relation::LessOrEqual;
      i += 2;
      skip("TO");
    }
  }
  if (!found) return std::nullopt;
  return std::pair(negated(*found, negate), i - at);
}

}  // namespace

// The ids are dropped here. What counts is the side effect: the tests are registered, the items
// they examine are marked relevant, and `compiled_` answers later lookups of the same nodes.
void DataModel::prepare(const ASTNode& statement) {
  if (const auto* test = as<IfStatement>(statement)) {
    if (test->condition) condition(Any(test->condition.to_python()));
  } else if (const auto* evaluate = as<EvaluateStatement>(statement)) {
    for (std::size_t i = 0; i < evaluate->when_clauses.size(); ++i)
      when_test(statement, Any(evaluate->when_clauses.unchecked(i)));
  } else if (const auto* perform = as<PerformStatement>(statement)) {
    if (perform->until_condition) condition(Any(perform->until_condition.to_python()));
  }
}

// Equal keys must mean equal tests, since the first test stored under a key is the one kept.
// `tests_` and `test_keys_` grow together, so one id indexes both.
int DataModel::add_test(Test test, std::string key) {
  const auto [found, is_new] = test_ids_.try_emplace(std::move(key), static_cast<int>(tests_.size()));
  if (is_new) {
    // This has to come before the move below, which empties `test.values`.
    if (test.kind == Test::Kind::Value) note_tested(test.subject, test.values);
    tests_.push_back(std::move(test));
    test_keys_.push_back(found->first);
  }
  return found->second;
}

// The fixed key makes all unreadable conditions share one id.
int DataModel::unknown_test() { return add_test({}, "?"); }

// A group is all blanks only while each item in it is: what is known of those tells of it.
void DataModel::note_tested(int subject, const std::vector<int>& values) {
  Item& tested = items_[subject];
  tested.relevant = true;
  // Only a test for exactly the blank value on an item with children goes further. `blank_tested`
  // keeps the items below from being marked again on later tests.
  if (tested.children.empty() || tested.blank_tested || values != std::vector{space_}) return;
  tested.blank_tested = true;
  for (const int part : below(subject)) items_[part].relevant = true;
}

// Returns the index of the atom, a truth value known only by its key, together with the items it
// depends on. Items passed with an already known key are ignored, so the key must determine them.
int DataModel::atom(std::string key, std::vector<int> items) {
  const auto [found, is_new] = atom_ids_.try_emplace(std::move(key), static_cast<int>(atoms_.size()));
  if (is_new) atoms_.push_back({std::move(items)});
  return found->second;
}

int DataModel::value_test(int subject, std::vector<int> values, bool negate) {
  // Sorting makes the key independent of the order in which values were listed: subject 5 with
  // values 7 and 3 gives `v5=3,7,`, and its negation gives `v5!3,7,`.
  std::ranges::sort(values);
  std::string key = concat('v', subject, negate ? '!' : '=');
  for (const int each : values) key += concat(each, ',');
  return add_test({Test::Kind::Value, negate, subject, std::move(values)}, std::move(key));
}

// Here `subject` is an index into `atoms_`, whereas in a value test it is an index into `items_`.
// The leading letter keeps the two kinds of key apart.
int DataModel::atom_test(int subject, bool negate) {
  return add_test({Test::Kind::Atom, negate, subject}, concat('a', subject, negate ? '!' : '='));
}

int DataModel::compare(const Any& left, bool equal, const Any& right, const std::string& key) {
  // Both directions are tried, so a literal may stand on either side: `X = 'A'` and `'A' = X` end
  // as the same value test. When neither side pairs a plain item with a literal, the comparison
  // becomes an atom over the items of both operands.
  for (const auto& [name, other] : {std::pair(&left, &right), std::pair(&right, &left)}) {
    const int subject = plain_item(*name);
    if (subject < 0 || !Text::accepts(other->get())) continue;
    if (const auto literal = literal_value(Text::view_of(other->get())))
      return value_test(subject, {value(*literal)}, !equal);
  }
  std::vector<int> items;
  operand_items(left, items);
  operand_items(right, items);
  return atom_test(atom(key, std::move(items)), !equal);
}

int DataModel::relation_test(const Any& left, Relation relation, const Any& right) {
  // Odd enumerators of Relation are taken as negations of even ones. Reducing to the positive form
  // lets `A NOT = B` share its key with `A = B` and differ only in the negate flag. Reordering the
  // enum would break this.
  const Relation positive = negated(relation, static_cast<int>(relation) & 1);
  const std::string key = concat(key_of(left), ' ', row_of(positive).name, ' ', key_of(right));
  if (positive == Relation::Equal) return compare(left, relation == Relation::Equal, right, key);
  std::vector<int> items;
  operand_items(left, items);
  operand_items(right, items);
  return atom_test(atom(key, std::move(items)), positive != relation);
}

int DataModel::leaf(const Any& left, std::string_view op, const Any& right) {
  if (const auto relation = relation_named(op)) return relation_test(left, *relation, right);
  if (op == condition_name_test || op == negated_condition_name_test) {
    if (!Text::accepts(left.get())) return unknown_test();
    return condition_name(Text::view_of(left.get()), op == negated_condition_name_test);
  }
  // The key holds the bare word and the negation goes into the flag, so a class or sign test and
  // its NOT form use the same atom.
  if (const auto test = class_or_sign_test(op)) {
    std::vector<int> items;
    operand_items(left, items);
    return atom_test(atom(concat(key_of(left), " IS ", test->word), std::move(items)), test->negated);
  }
  return unknown_test();
}

int DataModel::condition_name(std::string_view name, bool negate) {
  const int id = item(name);
  const Item& named = items_[id];
  // A condition name holds when its parent has one of the listed values, so it is tested as the
  // parent's value. With parent 4 and the single value id 7 the key is `v4=7,`, the same as for
  // comparing the parent directly.
  if (named.parent >= 0 && !named.condition_values.empty() && items_[named.parent].count <= 1 &&
      items_[id].count == 0) {
    return value_test(named.parent, named.condition_values, negate);
  }
  // A flag, or a condition name whose values cannot be listed: the same name, unwritten, tests the same.
  std::vector<int> items{id};
  // The parent belongs to the atom as well, since the truth of the name turns on what the parent
  // holds.
  if (named.parent >= 0) items.push_back(named.parent);
  return atom_test(atom(concat("? ", named.name), std::move(items)), negate);
}

int DataModel::joined_test(int left, int right, bool conjunction) {
  // The parentheses keep nesting distinct in the key: joining `v4=7,` and `a2!` by AND gives
  // `(v4=7, & a2!)`. Looking the key up first saves collecting the items again.
  std::string key = concat('(', test_keys_[left], conjunction ? " & " : " | ", test_keys_[right], ')');
  if (const auto known = test_ids_.find(key); known != test_ids_.end()) return known->second;
  std::vector<int> items;
  for (const int part : {left, right}) {
    const Test& test = tests_[part];
    if (test.kind == Test::Kind::Value) add_unique(items, test.subject);
    // And and Or tests also carry an atom index in `subject`, set further down, so their items are
    // already gathered and no descent into their parts is needed. An unknown test adds no items.
    if (test.kind != Test::Kind::Value && test.kind != Test::Kind::Unknown) {
      for (const int each : atoms_[test.subject].items) add_unique(items, each);
    }
  }
  Test test{conjunction ? Test::Kind::And : Test::Kind::Or};
  // `atom` receives a copy of the key, because `add_test` still needs it below.
  test.subject = atom(key, std::move(items));
  test.left = left;
  test.right = right;
  return add_test(std::move(test), std::move(key));
}

int DataModel::negated_test(int id) {
  // A copy, not a reference: the recursive calls may append to `tests_` and move its storage while
  // `left`, `right` and `kind` are still to be read.
  const Test test = tests_[id];
  switch (test.kind) {
    case Test::Kind::Value: return value_test(test.subject, test.values, !test.negated);
    case Test::Kind::Atom: return atom_test(test.subject, !test.negated);
    case Test::Kind::And:
    case Test::Kind::Or: {
      const DepthGuard guard;
      const int left = negated_test(test.left), right = negated_test(test.right);
      // De Morgan: the negation of `A AND B` is `NOT A OR NOT B`, so an Or becomes a conjunction
      // and an And a disjunction.
      return joined_test(left, right, test.kind == Test::Kind::Or);
    }
    // The negation of an unknown test is just as unknown, so its own id is returned.
    case Test::Kind::Unknown: break;
  }
  return id;
}

int DataModel::condition(const Any& given) {
  const nb::handle node = given.get();
  // Results are kept per node address, nested conditions included, so a condition met again is not
  // compiled twice.
  const auto known = compiled_.find(node.ptr());
  if (known != compiled_.end()) return known->second;
  const DepthGuard guard;
  int id = -1;
  if (const auto* logical = as<LogicalExpression>(node)) {
    const int left = condition(Any(logical->left_condition.to_python()));
    const int right = condition(Any(logical->right_condition.to_python()));
    // An operator other than AND or OR makes the whole unknown, though both sides have been
    // compiled by then and their tests stay registered.
    id = logical->op == "AND"_t || logical->op == "OR"_t ? joined_test(left, right, logical->op == "AND"_t)
                                                         : unknown_test();
  } else if (const auto* test = as<ConditionalExpression>(node)) {
    id = leaf(test->left_operand, test->op.view(), test->right_operand);
  } else if (const auto* expression = as<CobolExpression>(node)) {
    if (expression->condition_tree) {
      id = condition(Any(expression->condition_tree.to_python()));
    } else if (expression->op.empty() && expression->operands.size() == 1 &&
               Text::accepts(expression->operands[0].get())) {
      id = text_condition(Text::view_of(expression->operands[0].get()));
    }
  } else if (Text::accepts(node)) {
    id = text_condition(Text::view_of(node));
  }
  if (id < 0) id = unknown_test();
  // The node stays alive in the tree while the walk runs, so its address is its own.
  compiled_.emplace(node.ptr(), id);
  return id;
}

int DataModel::text_condition(std::string_view text, bool negate) {
  const std::vector<std::string> words = tokens_of(text);
  // A condition this long is no longer read word by word.
  if (words.size() > limits::file_order_condition_words) {
    // The whole text becomes one atom, with the words joined by single spaces so that spacing does
    // not alter the key.
    std::vector<int> items;
    text_items(text, items);
    return atom_test(atom(joined(words, 0, words.size()), std::move(items)), negate);
  }
  return words_condition(words, 0, words.size(), negate);
}

int DataModel::words_condition(const std::vector<std::string>& words, std::size_t from, std::size_t to,
                               bool negate) {
  const DepthGuard guard;
  if (from >= to) return unknown_test();
  // Depth of parentheses before each word; a condition in parentheses is read without them.
  const auto split_at = [&](std::string_view joiner) -> std::optional<std::size_t> {
    int depth = 0;
    for (std::size_t i = from; i < to; ++i) {
      if (words[i] == "(") ++depth;
      if (words[i] == ")") --depth;
      // The OR of `GREATER THAN OR EQUAL TO` belongs to the operator and must not split the
      // condition.
      const bool in_operator = joiner == "OR" && i + 1 < to && words[i + 1] == "EQUAL";
      // Requiring a word on each side of the joiner keeps both halves non-empty.
      if (depth == 0 && words[i] == joiner && i > from && i + 1 < to && !in_operator) return i;
    }
    return std::nullopt;
  };
  // OR is tried before AND because it binds less tightly: `A OR B AND C` splits into `A` and `B
  // AND C`. Splitting comes before parentheses are removed, as `( A ) OR ( B )` also starts and
  // ends with one.
  for (const bool conjunction : {false, true}) {
    if (const auto at = split_at(conjunction ? "AND" : "OR")) {
      const int left = words_condition(words, from, *at, false);
      const int right = words_condition(words, *at + 1, to, false);
      const int both = joined_test(left, right, conjunction);
      // Both halves were read without negation, so it is applied to the joined test, where
      // `negated_test` spreads it over the parts.
      return negate ? negated_test(both) : both;
    }
  }
  if (words[from] == "(" && words[to - 1] == ")") return words_condition(words, from + 1, to - 1, negate);
  // With no joiner left at this level, NOT covers just its own term: `NOT A AND B` has already
  // been split at AND. Flipping the flag makes a double NOT cancel out.
  if (words[from] == "NOT") return words_condition(words, from + 1, to, !negate);
  for (std::size_t i = from + 1; i < to; ++i) {
    const auto relation = relation_at(words, i);
    // The operator may have been read beyond `to`, or leave nothing after it; both are passed
    // over. In `A IS NOT GREATER THAN B` it is found at 1 and takes four words, so the right
    // operand starts at 5.
    if (!relation || i + relation->second >= to) continue;
    const Any left(Text(joined(words, from, i)).to_python());
    const Any right(Text(joined(words, i + relation->second, to)).to_python());
    return relation_test(left, negated(relation->first, negate), right);
  }
  if (to - from == 1) return condition_name(words[from], negate);
  std::vector<int> items;
  text_items(joined(words, from, to), items);
  return atom_test(atom(joined(words, from, to), std::move(items)), negate);
}

int DataModel::when_test(const ASTNode& statement, const Any& clause) {
  const auto known = compiled_.find(clause.get().ptr());
  if (known != compiled_.end()) return known->second;
  const auto* evaluate = as<EvaluateStatement>(statement);
  const auto* when = as<WhenClause>(clause.get());
  int id = -1;
  if (evaluate && when && !when->selectors.empty()) {
    // Selectors pair with the EVALUATE subjects by position and all must hold, so they are joined
    // by AND from the left: three give `((s0 & s1) & s2)`. A selector without a matching subject
    // counts as unknown.
    for (std::size_t k = 0; k < when->selectors.size(); ++k) {
      int part = unknown_test();
      const Any selector = when->selectors[k];
      if (k < evaluate->subjects.size() && Dict::accepts(selector.get()))
        part = selected(evaluate->subjects[k], Dict::adopt(selector.get()));
      id = id < 0 ? part : joined_test(id, part, true);
    }
  }
  if (id < 0) id = unknown_test();
  compiled_.emplace(clause.get().ptr(), id);
  return id;
}

// WHEN selectors under EVALUATE TRUE or FALSE are conditions; under a subject, values that it is compared
// with. A literal selector has lost its quotes.
int DataModel::selected(const Any& subject, const Dict& selector) {
  const Text text = text_or_none(selector.get("text"_t)), value = text_or_none(selector.get("value"_t));
  const std::string subject_text = ascii_upper(strip(text_or_none(subject).view()));
  const SelectorKind kind = selector_kind(selector.get("type"_t));
  if (subject_text == "TRUE" || subject_text == "FALSE") {
    // Under EVALUATE FALSE a branch is taken when its condition fails, hence the negation.
    const bool negate = subject_text == "FALSE";
    if (kind == SelectorKind::Condition && !text.empty()) return text_condition(text.view(), negate);
    if ((kind == SelectorKind::Literal || kind == SelectorKind::Identifier) && !value.empty())
      return text_condition(value.view(), negate);
    return unknown_test();
  }
  const auto literal = [](const Text& bare) {
    const std::string_view spelt = strip(bare.view());
    // Figurative constants, numbers and text that is still quoted, which `unquote` shortens by
    // two, stay as they are. Other text is quoted again with inner quotes doubled, so `O'NEIL`
    // becomes `'O''NEIL'`; bare, it could be taken for a data name.
    if (figurative(spelt) || number_of(spelt) || unquote(spelt).size() + 2 == spelt.size())
      return std::string(spelt);
    std::string quoted = "'";
    for (const char c : spelt) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
  };
  switch (kind) {
    case SelectorKind::Literal: {
      const Any operand(Text(literal(value)).to_python());
      return relation_test(subject, Relation::Equal, operand);
    }
    case SelectorKind::Identifier: return relation_test(subject, Relation::Equal, Any(value.to_python()));
    case SelectorKind::Condition: {
      // WHEN NOT value.
      const std::vector<std::string> words = tokens_of(text.view());
      // Only NOT followed by a literal is understood here; other conditions under a subject become
      // unknown.
      if (words.size() == 2 && words[0] == "NOT" && literal_value(words[1]))
        return relation_test(subject, Relation::NotEqual, Any(Text(words[1]).to_python()));
      return unknown_test();
    }
    default: return unknown_test();
  }
}

}  // namespace fernwick
