/*
 * Turns a paragraph's statements into a shape that can be compared with others, either as written
 * or by place, where each name becomes a number in the order of first meeting. `Fingerprinter`
 * builds the shape as nested Python tuples; `ShapeWalk` feeds a running hash and a flat byte
 * string for each wanted kind in a single walk. Both recurse through compound statements down to
 * leaves and meet the names in the same order, so a name has the same number in either. A value
 * that `ShapeWalk` cannot write as bytes makes its print opaque, and the analyzer then groups by
 * tuples.
 */
#include "analysis/redundancy/fingerprint.hpp"

#include <bit>
#include <charconv>

#include "analysis/unused_variables.hpp"
#include "models/statements/control.hpp"
#include "models/statements/kinds.hpp"
#include "models/statements/texts.hpp"
#include "models/statements/walk.hpp"
#include "support/guard.hpp"

namespace fernwick {
namespace {

// The hyphen belongs to a name, so WS-TOTAL is one token, and so is A-B written without spaces.
constexpr bool is_token_char(char c) { return is_letter(c) || is_digit(c) || c == '-'; }

// A name's placeholder: the one it has, or the next.
Text placeholder_of(std::string_view token, Dict& placeholders) {
  // Case is ignored when names are matched: starting from an empty map, Ws-A gives ID1, WS-B gives
  // ID2 and WS-A gives ID1 again. A word that cannot be a name comes back in its own case and uses
  // up no number.
  const std::string key = ascii_upper(token);
  if (is_non_identifier_word(key)) return Text(token);
  const Text name(key);
  if (const Any known = placeholders.get(name); !known.is_none()) return str_of(known);
  const Text made(concat("ID", placeholders.size() + 1));
  placeholders.set(name, made);
  return made;
}

// Each name outside quotes becomes its placeholder. A quote runs to the next of its kind, and what lies
// between stays as written; a quote that has no partner is an ordinary character.
void replace_names(std::string_view source, auto&& placeholder, std::string& result) {
  result.reserve(result.size() + source.size());
  for (std::size_t i = 0; i < source.size();) {
    const char c = source[i];
    if (is_quote(c)) {
      const std::size_t close = source.find(c, i + 1);
      // Without a partner only the quote itself is copied, and names after it are still replaced.
      // A doubled quote inside a literal closes one stretch and opens the next, so both parts stay
      // as written.
      const std::size_t end = close == source.npos ? i + 1 : close + 1;
      result += source.substr(i, end - i);
      i = end;
    } else if (is_letter(c)) {
      // Only a letter starts a name: in 10A the digits are copied one by one and A alone is
      // replaced.
      const std::size_t start = i;
      while (i < source.size() && is_token_char(source[i])) ++i;
      placeholder(source.substr(start, i - start));
    } else {
      result += c;
      ++i;
    }
  }
}

// Shared by both paths, so that they refuse a value in the same words: `normalize_text` raises it
// at once, `ShapeWalk::text` keeps it for later. The integer 5 gives "expected string or
// bytes-like object, got 'int'".
std::string refusal_of(nb::handle text) {
  return concat("expected string or bytes-like object, got '", class_name(text).view(), "'");
}

// Fingerprints are used as dictionary keys in `group_by_tuples`, and Python can hash a tuple but
// not a list.
nb::tuple tuple_of(const List<Any>& items) { return nb::tuple(items.to_python()); }

/// The text under a key of a selector map; a missing key gives the empty text.
std::string selector_part(const Dict& selector, const Text& key) {
  return selector.contains(key) ? std::string(str_of(selector.get(key)).view()) : std::string();
}

}  // namespace

Any normalize_text(const Any& text, bool by_place, Dict& placeholders) {
  // Falsy values, such as None, 0 or the empty text, pass through unchanged even by place; only a
  // truthy value that is not a text is refused.
  if (!by_place || !truthy(text.get())) return text;
  if (!Text::accepts(text.get())) throw_error(PyExc_TypeError, refusal_of(text.get()));
  std::string result;
  replace_names(
      Text::view_of(text.get()),
      [&](std::string_view token) { result += placeholder_of(token, placeholders).view(); }, result);
  return Text(result);
}

// Flattens a selector so that its parts are normalized as one text: a range from 1 to 5 becomes
// `RANGE:1..5`, and a map of neither special kind becomes its type and value joined by a colon.
Text selector_text(const Any& selector) {
  if (!Dict::accepts(selector.get())) return str_of(selector);
  const Dict map = Dict::adopt(selector.get());
  switch (selector_kind(map.get("type"_t))) {
    case SelectorKind::Range:
      return Text(concat("RANGE:", selector_part(map, "start"_t), "..", selector_part(map, "end"_t)));
    case SelectorKind::Condition: return Text(concat("COND:", selector_part(map, "text"_t)));
    default: break;
  }
  return Text(concat(selector_part(map, "type"_t), ":", selector_part(map, "value"_t)));
}

// A text is taken as it stands; another object with a `to_dict` is rendered as a condition.
Text subject_text(const Any& subject) {
  if (!Text::accepts(subject.get()) && has_attribute(subject, "to_dict"_t))
    return render_condition_text(subject);
  return str_of(subject);
}

// The paragraph's own name takes no part, so copies under different names can match. `leaf_count`
// is never reset here, which is why `group_by_tuples` makes a new `Fingerprinter` for each
// paragraph.
nb::tuple Fingerprinter::fingerprint_paragraph(const CobolParagraph& paragraph) {
  return fingerprints(paragraph.statements);
}

nb::tuple Fingerprinter::fingerprints(const Handle& list) {
  const OptList<Any> statements = list_or_none<Any>(Any(list));
  List<Any> made;
  for (std::size_t i = 0; i < statements.size(); ++i) made.append(fingerprint(statements.unchecked(i)));
  return tuple_of(made);
}

nb::object Fingerprinter::fingerprint(nb::handle statement) {
  // Held until the return, so one guard is alive for each level of nesting the recursion has open.
  const DepthGuard guard;
  const auto texts = [&](const ListReader<Any>& values, Text (*text_of)(const Any&)) {
    List<Any> made;
    for (const Any& value : values) made.append(normalized(text_of(value)));
    return tuple_of(made);
  };
  if (const auto* test = as<IfStatement>(statement)) {
    // The parts go into locals first because C++ leaves the order of evaluating arguments open,
    // and that order decides the numbers. By place, a condition `A > B` becomes `ID1 > ID2`, and a
    // new name C in the THEN part becomes ID3.
    const Any condition = normalized(render_condition_text(test->condition));
    const nb::tuple then = fingerprints(test->then_statements);
    return nb::make_tuple("IF"_t, condition, then, fingerprints(test->else_statements));
  }
  if (const auto* evaluate = as<EvaluateStatement>(statement)) {
    const nb::tuple subjects = texts(evaluate->subjects, subject_text);
    List<Any> branches;
    for (const Ref<WhenClause>& branch : evaluate->when_clauses) {
      const nb::tuple selectors = texts(branch->selectors, selector_text);
      branches.append(nb::make_tuple(selectors, fingerprints(branch->statements)));
    }
    const OptRef<WhenClause>& other = evaluate->default_when;
    // None stands for a missing default branch, which keeps it apart from one that is there but
    // empty.
    return nb::make_tuple("EVALUATE"_t, subjects, tuple_of(branches),
                          other ? nb::object(fingerprints(other->statements)) : nb::none());
  }
  if (const auto* search = as<SearchStatement>(statement)) {
    List<Any> branches;
    for (const Any& branch : search->when_clauses) {
      const Dict map = Dict::accepts(branch.get()) ? Dict::adopt(branch.get()) : Dict();
      const Any condition = normalized(map.contains("condition"_t) ? map.get("condition"_t) : Any(""_t));
      const auto body = list_or_none<Any>(map.get("statements"_t));
      branches.append(nb::make_tuple(condition, fingerprints(body)));
    }
    return nb::make_tuple("SEARCH"_t, tuple_of(branches), fingerprints(search->at_end_clause));
  }
  if (const auto* perform = as<PerformStatement>(statement); perform && !perform->inline_statements.empty()) {
    // The body comes first, so that its names take the lower numbers.
    const nb::tuple body = fingerprints(perform->inline_statements);
    const Any until = truthy(perform->until_condition.to_python())
                          ? normalized(render_condition_text(perform->until_condition))
                          : Any(""_t);
    return nb::make_tuple("PERFORM_INLINE"_t, perform->perform_type, until, body);
  }
  return leaf(statement);
}

nb::tuple Fingerprinter::leaf(nb::handle statement) {
  // Only leaves count, not the compound statements around them: an IF holding two MOVEs counts 2,
  // and an IF with empty branches counts 0, which leaves its paragraph out of the groups. Leaves
  // inside handler bodies count as well.
  ++leaf_count;
  const auto* known = as<CobolStatement>(statement);
  Any type = known                                          ? Any(known->statement_type)
             : has_attribute(statement, "statement_type"_t) ? attribute_of(statement, "statement_type"_t)
                                                            : Any(class_name(statement));
  List<Any> operands;
  const Any listed = known ? Any(known->operands) : attribute_of(statement, "operands"_t);
  if (!listed.is_none()) {
    for (const nb::handle operand : listed.get()) operands.append(normalized(nb::borrow(operand)));
  }
  // Two statements that differ only in what their handlers do are not alike.
  const std::vector<Body> bodies = known ? bodies_of(*known, BodyOrder::Declared) : std::vector<Body>();
  if (bodies.empty()) return nb::make_tuple(type, tuple_of(operands));
  List<Any> clauses;
  for (const Body& body : bodies)
    clauses.append(nb::make_tuple(name_of(body.clause), fingerprints(body.statements)));
  return nb::make_tuple(type, tuple_of(operands), tuple_of(clauses));
}

}  // namespace fernwick

namespace fernwick {

// Whether a word is reserved is worked out once per spelling and kept with the entry. The caller
// must pass upper case, since the key is used as given.
NameTable::Name& NameTable::name(std::string_view upper_case) {
  if (const auto found = names_.find(upper_case); found != names_.end()) return found->second;
  return names_.emplace(std::string(upper_case), Name{.reserved = is_non_identifier_word(upper_case)})
      .first->second;
}

void ShapeWalk::add_placeholder(std::string_view token) {
  // Names are mostly written in upper case already, and are then looked up as they stand.
  std::string_view upper_case = token;
  if (std::ranges::any_of(token, is_lower)) {
    key_.assign(token);
    for (char& c : key_) c = to_upper(c);
    upper_case = key_;
  }
  NameTable::Name& name = names_->name(upper_case);
  if (name.reserved) {
    scratch_ += token;
    return;
  }
  // The entry remembers which walk last numbered it, so the table can be shared between paragraphs
  // without being cleared: a number left by an earlier walk is stale and gets replaced on first
  // meeting.
  if (name.walk != walk_) {
    name.walk = walk_;
    name.placeholder = ++placeholders_;
  }
  // Room for any 64-bit integer; `to_chars` writes no closing null, so the end pointer bounds the
  // append.
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), name.placeholder).ptr;
  scratch_ += "ID";
  scratch_.append(digits, end);
}

// Adds a structural tag to each wanted print. The rotation before each step makes the hash depend
// on the order of the tags, not just on which ones occur.
void ShapeWalk::mark(char tag) {
  for (Print& print : prints) {
    if (!print.wanted) continue;
    print.hash = (std::rotl(print.hash, 5) ^ static_cast<unsigned char>(tag)) * 0x9E3779B97F4A7C15u;
    if (print.bytes) print.bytes->push_back(tag);
  }
}

// The length goes before the text so that neighbours cannot run together: "AB", "C" and "A", "BC"
// would otherwise leave the same bytes.
void ShapeWalk::add_text(Print& print, std::string_view text, std::uint64_t text_hash) {
  print.hash = (std::rotl(print.hash, 5) ^ 's') * 0x9E3779B97F4A7C15u;
  print.hash = (std::rotl(print.hash, 5) ^ text_hash) * 0x9E3779B97F4A7C15u;
  if (!print.bytes) return;
  const auto size = static_cast<std::uint32_t>(text.size());
  print.bytes->push_back('s');
  print.bytes->append(reinterpret_cast<const char*>(&size), sizeof size);
  print.bytes->append(text);
}

// For text that holds no names to replace: both kinds take it unchanged, so it is hashed once.
void ShapeWalk::word(std::string_view text) {
  const std::uint64_t text_hash = NameTable::hash_of(text);
  for (Print& print : prints) {
    if (print.wanted) add_text(print, text, text_hash);
  }
}

// A value that is neither None nor exactly a text spoils both prints, since neither kind replaces
// anything here.
void ShapeWalk::raw(nb::handle value) {
  if (value.is_none()) return none();
  if (Text::accepts_exactly(value)) return word(Text::view_of(value));
  for (Print& print : prints) print.opaque = true;
}

// None and the empty text stay distinct: one writes `n`, the other `s` with a length of zero. The
// written kind needs an exact text, while by place any accepted text will do, as its replaced copy
// is what gets added.
void ShapeWalk::text(nb::handle value) {
  if (Print& written = prints[AsWritten]; written.wanted) {
    if (value.is_none()) {
      written.hash = (std::rotl(written.hash, 5) ^ 'n') * 0x9E3779B97F4A7C15u;
      if (written.bytes) written.bytes->push_back('n');
    } else if (Text::accepts_exactly(value)) {
      const std::string_view text = Text::view_of(value);
      add_text(written, text, NameTable::hash_of(text));
    } else {
      written.opaque = true;
    }
  }
  Print& placed = prints[ByPlace];
  if (!placed.wanted) return;
  if (value.is_none()) {
    placed.hash = (std::rotl(placed.hash, 5) ^ 'n') * 0x9E3779B97F4A7C15u;
    if (placed.bytes) placed.bytes->push_back('n');
  } else if (Text::accepts(value)) {
    scratch_.clear();
    replace_names(Text::view_of(value), [&](std::string_view token) { add_placeholder(token); }, scratch_);
    add_text(placed, scratch_, NameTable::hash_of(scratch_));
  } else if (truthy(value)) {
    // Kept instead of raised, because one walk serves both kinds: `comparable` raises it only if
    // the paragraph reaches the by-place pass. The first refusal wins.
    if (!placed.refusal) placed.refusal = refusal_of(value);
  } else {
    placed.opaque = true;
  }
}

// The opening and closing tags mark where a list ends, so a statement moved from THEN to ELSE
// changes the bytes.
void ShapeWalk::statements(const Handle& list) {
  const OptList<Any> items = list_or_none<Any>(Any(list));
  open();
  for (std::size_t i = 0; i < items.size(); ++i) statement(items.unchecked(i));
  close();
}

void ShapeWalk::statement(nb::handle statement) {
  const DepthGuard guard;
  open();
  if (const auto* test = as<IfStatement>(statement)) {
    word("IF");
    text(render_condition_text(test->condition));
    statements(test->then_statements);
    statements(test->else_statements);
  } else if (const auto* evaluate = as<EvaluateStatement>(statement)) {
    word("EVALUATE");
    open();
    for (const Any& subject : evaluate->subjects) text(subject_text(subject));
    close();
    open();
    for (const Ref<WhenClause>& branch : evaluate->when_clauses) {
      open();
      open();
      for (const Any& selector : branch->selectors) text(selector_text(selector));
      close();
      statements(branch->statements);
      close();
    }
    close();
    const OptRef<WhenClause>& other = evaluate->default_when;
    // A missing default branch writes the mark for None, an empty one a pair of tags.
    other ? statements(other->statements) : none();
  } else if (const auto* search = as<SearchStatement>(statement)) {
    word("SEARCH");
    open();
    for (const Any& branch : search->when_clauses) {
      const Dict map = Dict::accepts(branch.get()) ? Dict::adopt(branch.get()) : Dict();
      open();
      text(map.contains("condition"_t) ? map.get("condition"_t).get() : nb::handle(""_t.ptr()));
      statements(list_or_none<Any>(map.get("statements"_t)));
      close();
    }
    close();
    statements(search->at_end_clause);
  } else if (const auto* perform = as<PerformStatement>(statement);
             perform && !perform->inline_statements.empty()) {
    // The body is walked before the UNTIL phrase, as `Fingerprinter` does, so that its names take the lower
    // numbers; the order of the parts differs from the tuple's, but each shape still has one text.
    word("PERFORM_INLINE");
    raw(perform->perform_type.to_python());
    statements(perform->inline_statements);
    text(truthy(perform->until_condition.to_python()) ? render_condition_text(perform->until_condition)
                                                      : ""_t);
  } else {
    leaf(statement);
  }
  close();
}

void ShapeWalk::leaf(nb::handle statement) {
  ++leaf_count;
  const auto* known = as<CobolStatement>(statement);
  raw(known                                          ? known->statement_type.to_python()
      : has_attribute(statement, "statement_type"_t) ? attribute_of(statement, "statement_type"_t).get()
                                                     : nb::handle(class_name(statement).ptr()));
  open();
  const Any listed = known ? Any(known->operands) : attribute_of(statement, "operands"_t);
  if (const OptList<Any> operands = list_or_none<Any>(listed); !operands.is_none()) {
    // A list is read by index, without an iterator for the collector to count.
    for (std::size_t i = 0; i < operands.size(); ++i) text(operands.unchecked(i));
  } else if (!listed.is_none()) {
    for (const nb::handle operand : listed.get()) text(operand);
  }
  close();
  // Two statements that differ only in what their handlers do are not alike.
  const std::vector<Body> bodies = known ? bodies_of(*known, BodyOrder::Declared) : std::vector<Body>();
  // Nothing is written for a leaf without handlers, just as its tuple then has two parts instead
  // of three.
  if (bodies.empty()) return;
  open();
  for (const Body& body : bodies) {
    open();
    word(name_of(body.clause).view());
    statements(body.statements);
    close();
  }
  close();
}

}  // namespace fernwick
