#include "analysis/file_order/facts.hpp"

#include <algorithm>
#include <unordered_set>

#include "models/data_items.hpp"
#include "models/statements/control.hpp"
#include "models/statements/data.hpp"
#include "models/statements/kinds.hpp"
#include "models/statements/misc.hpp"
#include "models/statements/relations.hpp"
#include "models/statements/texts.hpp"
#include "support/guard.hpp"
#include "support/limits.hpp"

namespace fernwick {
namespace {

using Kind = Fact::Kind;

/// Value facts, condition facts and OPEN outcomes each have subjects of their own.
constexpr int group_of(Kind kind) {
  return kind == Kind::In || kind == Kind::NotIn ? 0 : kind == Kind::Opened ? 2 : 1;
}

constexpr std::pair<int, int> place_of(const Fact& fact) { return {group_of(fact.kind), fact.subject}; }

std::vector<int> united(const std::vector<int>& a, const std::vector<int>& b) {
  std::vector<int> out;
  std::ranges::set_union(a, b, std::back_inserter(out));
  return out;
}

std::vector<int> common(const std::vector<int>& a, const std::vector<int>& b) {
  std::vector<int> out;
  std::ranges::set_intersection(a, b, std::back_inserter(out));
  return out;
}

std::vector<int> without(const std::vector<int>& a, const std::vector<int>& b) {
  std::vector<int> out;
  std::ranges::set_difference(a, b, std::back_inserter(out));
  return out;
}

bool has(const std::vector<int>& list, int value) { return std::ranges::find(list, value) != list.end(); }

void add_unique(std::vector<int>& list, int value) {
  if (!has(list, value)) list.push_back(value);
}

struct Figurative {
  std::string_view word, value;
};
// LOW-VALUE and HIGH-VALUE stand for themselves: no literal of a program spells them.
constexpr Figurative figuratives[] = {{"ZERO", "0"},          {"ZEROS", "0"},         {"ZEROES", "0"},
                                      {"SPACE", ""},          {"SPACES", ""},         {"LOW-VALUE", "\x01"},
                                      {"LOW-VALUES", "\x01"}, {"HIGH-VALUE", "\x02"}, {"HIGH-VALUES", "\x02"},
                                      {"QUOTE", "\""},        {"QUOTES", "\""}};

std::optional<std::string_view> figurative(std::string_view word) {
  for (const auto& [name, value] : figuratives) {
    if (equals_ignoring_case(word, name)) return value;
  }
  return std::nullopt;
}

/// A number in one spelling: its sign, digits without leading zeros, a fraction without trailing ones.
std::optional<std::string> number_of(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  const auto point = digits.find('.');
  std::string_view whole = digits.substr(0, point), fraction;
  if (point != digits.npos) fraction = digits.substr(point + 1);
  if ((whole.empty() && fraction.empty()) || !std::ranges::all_of(whole, is_digit) ||
      !std::ranges::all_of(fraction, is_digit)) {
    return std::nullopt;
  }
  whole = whole.substr(std::min(whole.find_first_not_of('0'), whole.size()));
  fraction = fraction.substr(0, fraction.find_last_not_of('0') + 1);
  std::string out(whole.empty() ? "0" : whole);
  if (!fraction.empty()) out += concat('.', fraction);
  if (negative && out != "0") out.insert(out.begin(), '-');
  return out;
}

/// A value as a comparison sees it: trailing blanks pad, and digits compare as a number.
std::string settled(std::string_view text) {
  const std::string_view padded = text.substr(0, text.find_last_not_of(' ') + 1);
  if (auto number = number_of(padded)) return *number;
  return std::string(padded);
}

/// The value of a literal as a comparison sees it; none for anything that is no literal.
std::optional<std::string> literal_value(std::string_view given) {
  const std::string_view text = strip(given);
  if (text.empty()) return std::nullopt;
  if (is_quote(text.front())) {
    if (text.size() < 2 || text.back() != text.front()) return std::nullopt;
    std::string inner;
    const std::string_view body = text.substr(1, text.size() - 2);
    for (std::size_t i = 0; i < body.size(); ++i) {
      inner += body[i];
      if (body[i] == text.front() && i + 1 < body.size() && body[i + 1] == text.front()) ++i;
    }
    return settled(inner);
  }
  if (const auto word = figurative(text)) return std::string(*word);
  return number_of(text);
}

// The words of a condition that name no data, in order.
constexpr std::string_view condition_words[] = {"ALL",
                                                "ALPHABETIC",
                                                "ALPHABETIC-LOWER",
                                                "ALPHABETIC-UPPER",
                                                "AND",
                                                "ANY",
                                                "EQUAL",
                                                "EQUALS",
                                                "FALSE",
                                                "FUNCTION",
                                                "GREATER",
                                                "HIGH-VALUE",
                                                "HIGH-VALUES",
                                                "IN",
                                                "IS",
                                                "LESS",
                                                "LOW-VALUE",
                                                "LOW-VALUES",
                                                "NEGATIVE",
                                                "NOT",
                                                "NULL",
                                                "NULLS",
                                                "NUMERIC",
                                                "OF",
                                                "OR",
                                                "OTHER",
                                                "POSITIVE",
                                                "QUOTE",
                                                "QUOTES",
                                                "SPACE",
                                                "SPACES",
                                                "THAN",
                                                "THROUGH",
                                                "THRU",
                                                "TO",
                                                "TRUE",
                                                "ZERO",
                                                "ZEROES",
                                                "ZEROS"};
static_assert(std::ranges::is_sorted(condition_words));

/// Whether an upper-case word is one of them.
bool is_condition_word(std::string_view word) { return std::ranges::binary_search(condition_words, word); }

/// A condition's text in words: a literal is one, and so is an operator such as ">=".
std::vector<std::string> tokens_of(std::string_view text) {
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (is_space(c) || c == ',') {
      ++i;
    } else if (is_quote(c)) {
      const auto end = text.find(c, i + 1);
      const std::size_t stop = end == text.npos ? text.size() : end + 1;
      tokens.emplace_back(text.substr(i, stop - i));
      i = stop;
    } else if (c == '=' || c == '<' || c == '>') {
      std::size_t end = i + 1;
      while (end < text.size() && (text[end] == '=' || text[end] == '>')) ++end;
      tokens.emplace_back(text.substr(i, end - i));
      i = end;
    } else if (c == '(' || c == ')' || c == ':') {
      tokens.emplace_back(1, c);
      ++i;
    } else {
      std::size_t end = i;
      while (end < text.size() && !is_space(text[end]) &&
             std::string_view("=<>():,").find(text[end]) == std::string_view::npos)
        ++end;
      tokens.push_back(ascii_upper(text.substr(i, end - i)));
      i = end;
    }
  }
  return tokens;
}

std::string joined(const std::vector<std::string>& tokens, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) out += concat(i == from ? "" : " ", tokens[i]);
  return out;
}

std::string normalized(std::string_view text) {
  const auto tokens = tokens_of(text);
  return joined(tokens, 0, tokens.size());
}

std::string key_of(const Any& operand) {
  if (Text::accepts(operand.get())) return normalized(Text::view_of(operand.get()));
  return operand.is_none() ? std::string() : normalized(render_condition_text(operand).view());
}

/// The relation whose operator the words spell from `at`, and how many words it takes.
std::optional<std::pair<Relation, std::size_t>> relation_at(const std::vector<std::string>& words,
                                                            std::size_t at) {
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

// ---------------------------------------------------------------------------------------------------------
// The program's tables

std::size_t DataModel::ListHash::operator()(const std::vector<int>& list) const {
  std::size_t hash = list.size();
  for (const int each : list)
    hash ^= static_cast<std::size_t>(each) + 0x9E3779B97F4A7C15u + (hash << 6) + (hash >> 2);
  return hash;
}

int DataModel::list_of(std::vector<int> list) {
  const auto found = list_ids_.find(list);
  if (found != list_ids_.end()) return found->second;
  const int id = static_cast<int>(lists_.size());
  lists_.push_back(list);
  list_ids_.emplace(std::move(list), id);
  return id;
}

std::optional<Fact> DataModel::either(const Fact& a, const Fact& b) {
  const bool a_in = a.kind == Kind::In, b_in = b.kind == Kind::In;
  const std::vector<int>&first = list(a.values), &second = list(b.values);
  std::vector<int> values;
  if (a_in && b_in) {
    values = united(first, second);
  } else if (!a_in && !b_in) {
    values = common(first, second);
  } else {
    values = a_in ? without(second, first) : without(first, second);
  }
  if (values.empty()) return std::nullopt;
  return Fact{a_in && b_in ? Kind::In : Kind::NotIn, a.subject, list_of(std::move(values)), 0,
              std::max(a.age, b.age)};
}

namespace {

/// A word in upper case, in a buffer of its own where it is short, as names are.
class Upper {
 public:
  explicit Upper(std::string_view word) {
    if (word.size() <= sizeof(buffer_)) {
      std::ranges::transform(word, buffer_, to_upper);
      view_ = {buffer_, word.size()};
    } else {
      long_ = ascii_upper(word);
      view_ = long_;
    }
  }
  std::string_view view() const { return view_; }

 private:
  char buffer_[64];
  std::string long_;
  std::string_view view_;
};

}  // namespace

int DataModel::item(std::string_view name) {
  const std::string_view trimmed = strip(name);
  return upper_item(Upper(trimmed.substr(0, trimmed.find_first_of(" ("))).view());
}

int DataModel::upper_item(std::string_view upper) {
  if (const auto found = item_ids_.find(upper); found != item_ids_.end()) return found->second;
  const int id = static_cast<int>(items_.size());
  item_ids_.emplace(std::string(upper), id);
  items_.emplace_back();
  items_.back().name = upper;
  aliased_roots_.push_back(false);
  return id;
}

int DataModel::value(std::string_view text) {
  const auto [found, is_new] = value_ids_.try_emplace(std::string(text), static_cast<int>(values_.size()));
  if (is_new) values_.emplace_back(text);
  return found->second;
}

void DataModel::collect(const CobolProgram& program, FileNames& files) {
  files_ = &files;
  list_of({});  // The list that facts hold by default.
  // The status of an OPEN that succeeded, and a file area that every record of the FILE section shares.
  for (const std::string_view code : {"0", "5", "7", "97"}) success_.push_back(value(code));
  std::ranges::sort(success_);
  ok_status_ = value("0");
  space_ = value("");
  blank_ = list_of({space_});
  file_area_ = item("\x01");
  items_[file_area_].roots = {file_area_};
  aliased_roots_[file_area_] = true;
  collect_items(program);
  collect_status_fields(program, files);
}

void DataModel::collect_items(const CobolProgram& program) {
  const auto division = program.get_division("DATA"_t);
  if (!division) return;
  std::vector<int> renamed;
  for (const Ref<CobolSection>& section : division->section_nodes()) {
    const bool in_files = section->name.upper() == "FILE";
    for (std::size_t i = 0; i < section->data_items.size(); ++i) {
      const auto node = ref_if<CobolDataItem>(Any(section->data_items.unchecked(i)));
      if (!node) continue;
      if (node->level == 66) {
        if (!node->renames.empty()) renamed.push_back(item(node->renames.view()));
        continue;
      }
      std::vector<int> around;
      add_item(*node, around, -1, -1, in_files);
    }
  }
  // A RENAMES gives a second name to storage of its record.
  for (const int name : renamed) {
    for (const int root : items_[name].roots) aliased_roots_[root] = true;
  }
}

// `owner` is the item right above, or -1 where that is a FILLER or there is none.
void DataModel::add_item(const CobolDataItem& entry, std::vector<int>& around, int owner, int root,
                         bool in_files) {
  const DepthGuard guard;
  const bool named = !entry.name.empty() && entry.name.upper() != "FILLER";
  const int id = named ? item(entry.name.view()) : -1;
  if (entry.level == 88) {
    // The values of a condition name of a FILLER are values of nothing the tests can name.
    if (id < 0 || owner < 0) return;
    Item& condition = items_[id];
    condition.parent = owner;
    for (const int each : around) add_unique(condition.ancestors, each);
    bool ranged = false;
    for (const Text& text : entry.condition_values) {
      const std::string upper = ascii_upper(text.view());
      if (contains(upper, " THRU ") || contains(upper, " THROUGH ")) {
        ranged = true;
        continue;
      }
      const auto word = figurative(strip(text.view()));
      const std::string spelt = word ? std::string(*word) : settled(text.view());
      // SET ... TO TRUE moves the first value; a range comes first only as its own first value.
      if (!ranged && condition.condition_values.empty()) condition.first_value = value(spelt);
      add_unique(condition.condition_values, value(spelt));
    }
    if (ranged) condition.condition_values.clear();
    std::ranges::sort(condition.condition_values);
    return;
  }
  if (root < 0) {
    root = in_files ? file_area_ : id;
    if (id >= 0 && !entry.redefines.empty()) {
      // A record that redefines another lies in that one's storage.
      const auto& other = items_[item(entry.redefines.view())].roots;
      if (!other.empty()) root = other.front();
      aliased_roots_[root] = true;
    }
  } else if (!entry.redefines.empty()) {
    aliased_roots_[root] = true;
  }
  if (id >= 0) {
    Item& described = items_[id];
    ++described.count;
    described.in_file_section = described.in_file_section || in_files;
    for (const int each : around) add_unique(described.ancestors, each);
    if (root >= 0) add_unique(described.roots, root);
    if (!around.empty()) add_unique(items_[around.back()].children, id);
    const std::string picture = ascii_upper(entry.picture.view());
    if (!picture.empty() && entry.usage != "INDEX"_t && entry.usage != "POINTER"_t) {
      const auto only = [&](std::string_view allowed) {
        return std::ranges::all_of(picture,
                                   [&](char c) { return allowed.find(c) != allowed.npos || is_digit(c); });
      };
      using enum Item::Class;
      const bool letters = picture.find_first_of("XA") != picture.npos;
      described.category = only("9SVP()") ? Numeric : letters && only("XA9()") ? Alphanumeric : Unknown;
    }
    if (!entry.value_clause.is_none()) described.value = literal_value(entry.value_clause.view());
    if (described.count > 1) described.value.reset();
    // Last: naming an index may add an item, which moves every item, `described` too.
    for (const Text& index : entry.indexed_by) {
      const int named = item(index.view());
      add_unique(items_[id].indexes, named);
    }
  }
  if (id >= 0) around.push_back(id);
  for (const auto& child : entry.children) {
    if (const auto* below = as<CobolDataItem>(child)) add_item(*below, around, id, root, in_files);
  }
  if (id >= 0) around.pop_back();
}

void DataModel::collect_status_fields(const CobolProgram& program, FileNames& files) {
  const auto environment = program.get_division("ENVIRONMENT"_t);
  if (!environment) return;
  for (const Ref<ASTNode>& node : environment->find_all_by_type("Statement"_t)) {
    const auto* select = as<SelectStatement>(node);
    if (!select || select->file_name.empty() || select->file_status.empty()) continue;
    const int file = files.id_of(select->file_name);
    if (status_fields_.size() <= static_cast<std::size_t>(file)) status_fields_.resize(file + 1, -1);
    status_fields_[file] = item(select->file_status.view());
  }
}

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

void DataModel::finish() {
  for (int id = 0; id < static_cast<int>(items_.size()); ++id) {
    Item& each = items_[id];
    if (!each.relevant || !each.value || each.count != 1 || each.in_file_section) continue;
    if (bit_items_.size() >= limits::file_order_initial_values) break;
    each.bit = static_cast<int>(bit_items_.size());
    each.initial = list_of({value(*each.value)});
    bit_items_.push_back(id);
  }
  for (int id = 0; id < static_cast<int>(items_.size()); ++id) {
    if (!items_[id].blank_tested) continue;
    for (const int part : below(id)) {
      const Item& each = items_[part];
      if (each.bit >= 0 && each.initial != blank_) items_[id].unblank_bits.push_back(each.bit);
      if (each.children.empty()) items_[id].parts.push_back(part);
    }
  }
}

Facts DataModel::initial_facts() const {
  Facts facts;
  for (std::size_t bit = 0; bit < bit_items_.size(); ++bit)
    facts.initial[bit / 64] |= std::uint64_t{1} << bit % 64;
  return facts;
}

bool DataModel::overlaps(int a, int b) const {
  if (a == b) return true;
  const Item &first = items_[a], &second = items_[b];
  if (has(first.ancestors, b) || has(second.ancestors, a)) return true;
  return std::ranges::any_of(first.roots,
                             [&](int root) { return aliased_roots_[root] && has(second.roots, root); });
}

// The items that overlap another: itself, the groups around it, the items below it, and where its record
// has storage under two names, every item of that record.
const std::vector<int>& DataModel::bits_written(int written) {
  const auto [found, is_new] = bits_written_.try_emplace(written);
  if (!is_new) return found->second;
  std::vector<int>& bits = found->second;
  const auto note = [&](int each) {
    if (items_[each].bit >= 0) bits.push_back(items_[each].bit);
  };
  note(written);
  for (const int each : items_[written].ancestors) note(each);
  for (const int each : below(written)) note(each);
  for (const int root : items_[written].roots) {
    if (!aliased_roots_[root]) continue;
    for (const int each : bit_items_) {
      if (has(items_[each].roots, root)) note(each);
    }
  }
  std::ranges::sort(bits);
  bits.erase(std::ranges::unique(bits).begin(), bits.end());
  return bits;
}

// ---------------------------------------------------------------------------------------------------------
// Tests

int DataModel::add_test(Test test, std::string key) {
  const auto [found, is_new] = test_ids_.try_emplace(std::move(key), static_cast<int>(tests_.size()));
  if (is_new) {
    if (test.kind == Test::Kind::Value) note_tested(test.subject, test.values);
    tests_.push_back(std::move(test));
    test_keys_.push_back(found->first);
  }
  return found->second;
}

int DataModel::unknown_test() { return add_test({}, "?"); }

// A group is all blanks only while each item in it is: what is known of those tells of it.
void DataModel::note_tested(int subject, const std::vector<int>& values) {
  Item& tested = items_[subject];
  tested.relevant = true;
  if (tested.children.empty() || tested.blank_tested || values != std::vector{space_}) return;
  tested.blank_tested = true;
  for (const int part : below(subject)) items_[part].relevant = true;
}

// Names stand for items here, and two records may each hold an item named as the other: each name once.
std::vector<int> DataModel::below(int group) const {
  std::vector<int> found, pending{group};
  std::unordered_set<int> seen{group};
  while (!pending.empty()) {
    const int next = pending.back();
    pending.pop_back();
    for (const int child : items_[next].children) {
      if (!seen.insert(child).second) continue;
      found.push_back(child);
      pending.push_back(child);
    }
  }
  return found;
}

int DataModel::atom(std::string key, std::vector<int> items) {
  const auto [found, is_new] = atom_ids_.try_emplace(std::move(key), static_cast<int>(atoms_.size()));
  if (is_new) atoms_.push_back({std::move(items)});
  return found->second;
}

int DataModel::value_test(int subject, std::vector<int> values, bool negate) {
  std::ranges::sort(values);
  std::string key = concat('v', subject, negate ? '!' : '=');
  for (const int each : values) key += concat(each, ',');
  return add_test({Test::Kind::Value, negate, subject, std::move(values)}, std::move(key));
}

int DataModel::atom_test(int subject, bool negate) {
  return add_test({Test::Kind::Atom, negate, subject}, concat('a', subject, negate ? '!' : '='));
}

// The words of a text that may be data names: neither literals, nor numbers, nor the words of conditions.
void DataModel::text_items(std::string_view text, std::vector<int>& items) {
  for (std::size_t i = 0; i < text.size();) {
    if (is_quote(text[i])) {
      const auto end = text.find(text[i], i + 1);
      i = end == text.npos ? text.size() : end + 1;
      continue;
    }
    if (!is_word_char(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_word_char(text[end])) ++end;
    const std::string_view word = text.substr(i, end - i);
    i = end;
    if (all_digits(word)) continue;
    const Upper upper(word);
    if (!is_condition_word(upper.view())) add_unique(items, upper_item(upper.view()));
  }
}

void DataModel::operand_items(const Any& operand, std::vector<int>& items) {
  if (Text::accepts(operand.get())) return text_items(Text::view_of(operand.get()), items);
  if (!operand.is_none()) text_items(render_condition_text(operand).view(), items);
}

int DataModel::plain_item(std::string_view given) {
  const std::string_view text = strip(given);
  if (text.empty() || contains(text, "(") || contains(text, ":")) return -1;
  // A name alone, as most operands are.
  if (std::ranges::all_of(text, is_word_char) && is_letter(text.front())) {
    const Upper upper(text);
    if (is_condition_word(upper.view()) || figurative(upper.view())) return -1;
    const int id = upper_item(upper.view());
    return items_[id].count <= 1 && items_[id].parent < 0 ? id : -1;
  }
  if (literal_value(text)) return -1;
  const std::vector<std::string> words = tokens_of(text);
  if (words.empty() || !is_word_char(words[0].front()) || is_condition_word(words[0])) return -1;
  for (std::size_t i = 1; i < words.size(); i += 2) {
    if (words[i] != "OF" && words[i] != "IN") return -1;
  }
  // Only a name that one data item has, or none, so that no qualifier can point elsewhere.
  const int id = item(words[0]);
  return items_[id].count <= 1 && items_[id].parent < 0 ? id : -1;
}

int DataModel::plain_item(const Any& operand) {
  return Text::accepts(operand.get()) ? plain_item(Text::view_of(operand.get())) : -1;
}

int DataModel::compare(const Any& left, bool equal, const Any& right, const std::string& key) {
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
  if (named.parent >= 0 && !named.condition_values.empty() && items_[named.parent].count <= 1 &&
      items_[id].count == 0) {
    return value_test(named.parent, named.condition_values, negate);
  }
  // A flag, or a condition name whose values cannot be listed: the same name, unwritten, tests the same.
  std::vector<int> items{id};
  if (named.parent >= 0) items.push_back(named.parent);
  return atom_test(atom(concat("? ", named.name), std::move(items)), negate);
}

int DataModel::joined_test(int left, int right, bool conjunction) {
  std::string key = concat('(', test_keys_[left], conjunction ? " & " : " | ", test_keys_[right], ')');
  if (const auto known = test_ids_.find(key); known != test_ids_.end()) return known->second;
  std::vector<int> items;
  for (const int part : {left, right}) {
    const Test& test = tests_[part];
    if (test.kind == Test::Kind::Value) add_unique(items, test.subject);
    if (test.kind != Test::Kind::Value && test.kind != Test::Kind::Unknown) {
      for (const int each : atoms_[test.subject].items) add_unique(items, each);
    }
  }
  Test test{conjunction ? Test::Kind::And : Test::Kind::Or};
  test.subject = atom(key, std::move(items));
  test.left = left;
  test.right = right;
  return add_test(std::move(test), std::move(key));
}

int DataModel::negated_test(int id) {
  const Test test = tests_[id];
  switch (test.kind) {
    case Test::Kind::Value: return value_test(test.subject, test.values, !test.negated);
    case Test::Kind::Atom: return atom_test(test.subject, !test.negated);
    case Test::Kind::And:
    case Test::Kind::Or: {
      const DepthGuard guard;
      const int left = negated_test(test.left), right = negated_test(test.right);
      return joined_test(left, right, test.kind == Test::Kind::Or);
    }
    case Test::Kind::Unknown: break;
  }
  return id;
}

int DataModel::condition(const Any& given) {
  const nb::handle node = given.get();
  const auto known = compiled_.find(node.ptr());
  if (known != compiled_.end()) return known->second;
  const DepthGuard guard;
  int id = -1;
  if (const auto* logical = as<LogicalExpression>(node)) {
    const int left = condition(Any(logical->left_condition.to_python()));
    const int right = condition(Any(logical->right_condition.to_python()));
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
      const bool in_operator = joiner == "OR" && i + 1 < to && words[i + 1] == "EQUAL";
      if (depth == 0 && words[i] == joiner && i > from && i + 1 < to && !in_operator) return i;
    }
    return std::nullopt;
  };
  for (const bool conjunction : {false, true}) {
    if (const auto at = split_at(conjunction ? "AND" : "OR")) {
      const int left = words_condition(words, from, *at, false);
      const int right = words_condition(words, *at + 1, to, false);
      const int both = joined_test(left, right, conjunction);
      return negate ? negated_test(both) : both;
    }
  }
  if (words[from] == "(" && words[to - 1] == ")") return words_condition(words, from + 1, to - 1, negate);
  if (words[from] == "NOT") return words_condition(words, from + 1, to, !negate);
  for (std::size_t i = from + 1; i < to; ++i) {
    const auto relation = relation_at(words, i);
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
    const bool negate = subject_text == "FALSE";
    if (kind == SelectorKind::Condition && !text.empty()) return text_condition(text.view(), negate);
    if ((kind == SelectorKind::Literal || kind == SelectorKind::Identifier) && !value.empty())
      return text_condition(value.view(), negate);
    return unknown_test();
  }
  const auto literal = [](const Text& bare) {
    const std::string_view spelt = strip(bare.view());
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
      if (words.size() == 2 && words[0] == "NOT" && literal_value(words[1]))
        return relation_test(subject, Relation::NotEqual, Any(Text(words[1]).to_python()));
      return unknown_test();
    }
    default: return unknown_test();
  }
}

// ---------------------------------------------------------------------------------------------------------
// Facts

const Fact* DataModel::find(const Facts& facts, Kind kind, int subject) const {
  const std::pair wanted(group_of(kind), subject);
  const auto found = std::ranges::lower_bound(facts.known, wanted, {}, place_of);
  return found != facts.known.end() && place_of(*found) == wanted ? &*found : nullptr;
}

bool DataModel::still_initial(const Facts& facts, int item) const {
  const int bit = items_[item].bit;
  return bit >= 0 && static_cast<std::size_t>(bit / 64) < facts.initial.size() &&
         (facts.initial[bit / 64] >> bit % 64 & 1);
}

std::optional<Fact> DataModel::value_fact(const Facts& facts, int item) const {
  if (const Fact* fact = find(facts, Kind::In, item)) return *fact;
  if (still_initial(facts, item)) return Fact{Kind::In, item, items_[item].initial};
  const Item& group = items_[item];
  // An item in a group of blanks is blank.
  for (const int around : group.ancestors) {
    const Fact* filled = find(facts, Kind::In, around);
    if (filled && filled->kind == Kind::In && filled->values == blank_) return Fact{Kind::In, item, blank_};
  }
  if (!group.blank_tested) return std::nullopt;
  const auto unblank = [&](const Fact& part) {
    if (group_of(part.kind) != 0 || !has(items_[part.subject].ancestors, item)) return false;
    const bool blank = std::ranges::binary_search(list(part.values), space_);
    return part.kind == Kind::In ? !blank : blank;
  };
  const bool some_unblank =
      std::ranges::any_of(facts.known, unblank) || std::ranges::any_of(group.unblank_bits, [&](int bit) {
        return static_cast<std::size_t>(bit / 64) < facts.initial.size() &&
               (facts.initial[bit / 64] >> bit % 64 & 1);
      });
  if (some_unblank) return Fact{Kind::NotIn, item, blank_};
  const bool all_blank = !group.parts.empty() && std::ranges::all_of(group.parts, [&](int part) {
    const auto known = value_fact(facts, part);
    return known && known->kind == Kind::In && known->values == blank_;
  });
  if (all_blank) return Fact{Kind::In, item, blank_};
  return std::nullopt;
}

void DataModel::clear_bit(Facts& facts, int item) const {
  const int bit = items_[item].bit;
  if (bit >= 0 && static_cast<std::size_t>(bit / 64) < facts.initial.size())
    facts.initial[bit / 64] &= ~(std::uint64_t{1} << bit % 64);
}

void DataModel::add_fact(Facts& facts, Fact fact) {
  fact.age = ++clock_;
  const auto place = std::ranges::lower_bound(facts.known, place_of(fact), {}, place_of);
  if (place != facts.known.end() && place_of(*place) == place_of(fact)) {
    *place = std::move(fact);
    return;
  }
  facts.known.insert(place, std::move(fact));
  // A path remembers a few facts: the oldest goes first.
  if (facts.known.size() > limits::file_order_facts)
    facts.known.erase(std::ranges::min_element(facts.known, {}, &Fact::age));
}

Truth DataModel::evaluate(int id, const Facts& facts) const {
  const Test& test = tests_[id];
  switch (test.kind) {
    case Test::Kind::Value: {
      const auto fact = value_fact(facts, test.subject);
      if (!fact) return Truth::Unknown;
      Truth inside = Truth::Unknown;
      const std::vector<int>& values = list(fact->values);
      if (fact->kind == Kind::In) {
        if (std::ranges::includes(test.values, values)) inside = Truth::True;
        if (common(test.values, values).empty()) inside = Truth::False;
      } else if (std::ranges::includes(values, test.values)) {
        inside = Truth::False;
      }
      return test.negated ? negation(inside) : inside;
    }
    case Test::Kind::Atom:
      if (const Fact* fact = find(facts, Kind::Holds, test.subject))
        return truth_of((fact->kind == Kind::Holds) != test.negated);
      return Truth::Unknown;
    case Test::Kind::And:
    case Test::Kind::Or: {
      if (const Fact* fact = find(facts, Kind::Holds, test.subject))
        return truth_of(fact->kind == Kind::Holds);
      const bool conjunction = test.kind == Test::Kind::And;
      const Truth left = evaluate(test.left, facts), right = evaluate(test.right, facts);
      // The value that decides it alone: false for AND, true for OR.
      const Truth decisive = truth_of(!conjunction);
      if (left == decisive || right == decisive) return decisive;
      if (left == Truth::Unknown || right == Truth::Unknown) return Truth::Unknown;
      return negation(decisive);
    }
    case Test::Kind::Unknown: break;
  }
  return Truth::Unknown;
}

bool DataModel::learn(Path& path, int test, bool holds) {
  if (!learn_facts(path.facts, test, holds)) return false;
  settle_opens(path);
  return true;
}

bool DataModel::learn_facts(Facts& facts, int id, bool holds) {
  const Test test = tests_[id];
  switch (test.kind) {
    case Test::Kind::Value: return learn_values(facts, test.subject, test.values, holds != test.negated);
    case Test::Kind::Atom: return learn_atom(facts, test.subject, holds != test.negated);
    case Test::Kind::And:
    case Test::Kind::Or: {
      const bool conjunction = test.kind == Test::Kind::And;
      if (holds == conjunction) {
        // Both parts of a true AND, or of a false OR, came out that way.
        if (!learn_facts(facts, test.left, holds) || !learn_facts(facts, test.right, holds)) return false;
      } else if (evaluate(test.left, facts) == truth_of(conjunction)) {
        // The one part cannot decide it: the other does.
        if (!learn_facts(facts, test.right, holds)) return false;
      } else if (evaluate(test.right, facts) == truth_of(conjunction)) {
        if (!learn_facts(facts, test.left, holds)) return false;
      }
      return learn_atom(facts, test.subject, holds);
    }
    case Test::Kind::Unknown: break;
  }
  return true;
}

bool DataModel::learn_values(Facts& facts, int item, const std::vector<int>& values, bool inside) {
  Kind kind = inside ? Kind::In : Kind::NotIn;
  std::vector<int> next = values;
  if (const auto known = value_fact(facts, item)) {
    const std::vector<int>& before = list(known->values);
    if (known->kind == Kind::In) {
      kind = Kind::In;
      next = inside ? common(before, values) : without(before, values);
    } else {
      next = inside ? without(values, before) : united(before, values);
    }
    if (kind == Kind::In && next.empty()) return false;
  }
  clear_bit(facts, item);
  if (kind == Kind::NotIn && next.size() > limits::file_order_fact_values) {
    facts.known.remove_if([&](const Fact& fact) { return place_of(fact) == std::pair(0, item); });
    return true;
  }
  add_fact(facts, {kind, item, list_of(std::move(next))});
  return true;
}

bool DataModel::learn_atom(Facts& facts, int subject, bool holds) {
  if (const Fact* known = find(facts, Kind::Holds, subject)) return (known->kind == Kind::Holds) == holds;
  add_fact(facts, {holds ? Kind::Holds : Kind::Fails, subject});
  return true;
}

void DataModel::set_values(Facts& facts, int item, std::vector<int> values, bool none_of) {
  clear_bit(facts, item);
  std::ranges::sort(values);
  add_fact(facts, {none_of ? Kind::NotIn : Kind::In, item, list_of(std::move(values))});
}

// A value moved into an item; a group that holds it is then no longer all blanks.
void DataModel::tell(Facts& facts, int id, std::vector<int> values) {
  const Item& told = items_[id];
  if (std::ranges::find(values, space_) == values.end()) {
    for (const int group : told.ancestors) {
      if (items_[group].blank_tested && items_[group].count == 1) set_values(facts, group, {space_}, true);
    }
  }
  if (told.relevant && told.count <= 1) set_values(facts, id, std::move(values));
}

void DataModel::initialize(Facts& facts, int id) {
  std::vector<int> items = below(id);
  if (items.empty()) items.push_back(id);
  for (const int each : items) {
    const Item& initialized = items_[each];
    using enum Item::Class;
    if (initialized.children.empty() && initialized.relevant && initialized.count == 1 &&
        initialized.category != Unknown) {
      set_values(facts, each, {value(initialized.category == Numeric ? "0" : "")});
    }
  }
}

const DataModel::Writes& DataModel::writes_of(const ASTNode& statement) {
  const auto [known, is_new] = writes_.try_emplace(&statement);
  Writes& writes = known->second;
  if (!is_new) return writes;
  written_by(statement, writes.items);
  std::ranges::sort(writes.items);
  writes.items.erase(std::ranges::unique(writes.items).begin(), writes.items.end());
  for (const int each : writes.items) {
    const std::vector<int>& bits = bits_written(each);
    writes.bits.insert(writes.bits.end(), bits.begin(), bits.end());
  }
  if (const auto* move = as<MoveStatement>(statement); move && !move->is_corresponding) {
    if (const auto literal = literal_value(move->source.view())) {
      writes.literal = value(*literal);
    } else {
      writes.source = plain_item(move->source.view());
    }
    // The operands are the source and then the targets as written, with their subscripts.
    const bool as_written = move->operands.size() == move->targets.size() + 1;
    for (std::size_t i = 0; i < move->targets.size(); ++i) {
      const int target = plain_item(as_written ? move->operands[i + 1].view() : move->targets[i].view());
      if (target >= 0) writes.targets.push_back(target);
    }
  } else if (const auto* set = as<SetStatement>(statement); set && set->set_type == "TRUE"_t) {
    for (const Text& target : set->targets) {
      const Item& condition = items_[item(target.view())];
      if (condition.first_value >= 0 && items_[condition.parent].count <= 1)
        writes.set_true.emplace_back(condition.parent, condition.first_value);
    }
  } else if (const auto* initialize = as<InitializeStatement>(statement);
             initialize && initialize->replacing_clauses.empty()) {
    for (const Text& target : initialize->targets) writes.initialized.push_back(item(target.view()));
  }
  return writes;
}

void DataModel::write(Path& path, const ASTNode& statement) {
  const Writes& writes = writes_of(statement);
  Facts& facts = path.facts;
  // What a MOVE tells of values, read before its writes forget what the path knew.
  std::vector<int> values;
  if (writes.literal >= 0) {
    values = {writes.literal};
  } else if (writes.source >= 0 && !writes.targets.empty()) {
    if (const auto fact = value_fact(facts, writes.source); fact && fact->kind == Kind::In)
      values = list(fact->values);
  }
  if (!facts.known.empty()) {
    for (const int each : writes.items) forget_facts(facts, each);
  }
  for (const int bit : writes.bits) {
    if (static_cast<std::size_t>(bit / 64) < facts.initial.size())
      facts.initial[bit / 64] &= ~(std::uint64_t{1} << bit % 64);
  }
  if (!values.empty()) {
    for (const int target : writes.targets) tell(facts, target, values);
  }
  for (const auto& [target, told] : writes.set_true) tell(facts, target, {told});
  for (const int target : writes.initialized) initialize(facts, target);
}

void DataModel::add_switch(int paragraph, int own_target) {
  const int id = item(concat("\x02", paragraph));
  switches_.emplace(paragraph, id);
  Item& switch_item = items_[id];
  switch_item.relevant = true;
  switch_item.count = 1;
  if (own_target < 0) return;
  const std::string spelt = concat("\x02", own_target);
  switch_targets_.emplace(value(spelt), own_target);
  switch_item.value = spelt;
}

void DataModel::alter(Path& path, int paragraph, int target) {
  const auto found = switches_.find(paragraph);
  if (found == switches_.end()) return;
  const int spelt = value(concat("\x02", target));
  switch_targets_.emplace(spelt, target);
  forget(path.facts, found->second);
  set_values(path.facts, found->second, {spelt});
}

std::optional<std::vector<int>> DataModel::switch_targets(const Facts& facts, int paragraph) const {
  const auto found = switches_.find(paragraph);
  if (found == switches_.end()) return std::nullopt;
  const auto known = value_fact(facts, found->second);
  if (!known || known->kind != Kind::In) return std::nullopt;
  std::vector<int> targets;
  for (const int each : list(known->values)) targets.push_back(switch_targets_.at(each));
  return targets;
}

void DataModel::note_open(Path& path, const std::vector<int>& files, const Masks& before) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    const int field = status_of(files[i]);
    if (field < 0 || !items_[field].relevant || find(path.facts, Kind::Opened, field)) continue;
    // One status field may serve several files of one OPEN.
    std::vector<int> opened_files, priors;
    for (std::size_t j = i; j < files.size(); ++j) {
      if (status_of(files[j]) == field && !has(opened_files, files[j])) opened_files.push_back(files[j]);
    }
    std::ranges::sort(opened_files);
    for (const int file : opened_files) priors.push_back(mask_of(before, file));
    add_fact(path.facts, {Kind::Opened, field, list_of(std::move(opened_files)), list_of(std::move(priors))});
  }
}

// A test of a status field that no successful OPEN can pass says that the OPEN failed: its files are not
// open.
void DataModel::settle_opens(Path& path) {
  for (std::size_t i = 0; i < path.facts.known.size();) {
    const Fact& outcome = path.facts.known[i];
    const auto status = outcome.kind == Kind::Opened ? value_fact(path.facts, outcome.subject) : std::nullopt;
    const bool says_failed =
        status && (status->kind == Kind::In ? common(list(status->values), success_).empty()
                                            : std::ranges::binary_search(list(status->values), ok_status_));
    if (!says_failed) {
      ++i;
      continue;
    }
    const std::vector<int>&opened_files = list(outcome.values), &priors = list(outcome.priors);
    for (std::size_t j = 0; j < opened_files.size(); ++j) {
      const int file = opened_files[j];
      if (path.files.size() <= static_cast<std::size_t>(file)) path.files.resize(file + 1, never);
      // An OPEN of a file that was open already leaves it open.
      const auto prior = static_cast<std::uint8_t>(priors[j]);
      path.files[file] = prior & opened ? prior : failed;
    }
    path.facts.known.erase(path.facts.known.begin() + i);
  }
}

void DataModel::forget_facts(Facts& facts, int written) {
  // The other items of a group of blanks stay blank. A group of many is let go.
  for (const int group : items_[written].ancestors) {
    const Fact* filled = find(facts, Kind::In, group);
    const std::vector<int>& parts = items_[group].parts;
    if (!filled || filled->kind != Kind::In || filled->values != blank_ ||
        parts.size() > limits::file_order_facts / 4) {
      continue;
    }
    for (const int part : parts) {
      if (!overlaps(part, written) && !find(facts, Kind::In, part)) set_values(facts, part, {space_});
    }
  }
  facts.known.remove_if([&](const Fact& fact) {
    if (group_of(fact.kind) != 1) return overlaps(fact.subject, written);
    return std::ranges::any_of(atoms_[fact.subject].items, [&](int each) { return overlaps(each, written); });
  });
}

void DataModel::forget(Facts& facts, int written) {
  forget_facts(facts, written);
  for (const int bit : bits_written(written)) {
    if (static_cast<std::size_t>(bit / 64) < facts.initial.size())
      facts.initial[bit / 64] &= ~(std::uint64_t{1} << bit % 64);
  }
}

void DataModel::forget_all(Facts& facts) const {
  facts.known.clear();
  std::ranges::fill(facts.initial, 0);
}

bool DataModel::join(Facts& into, const Facts& from) {
  std::vector<Fact> kept;
  for (const Fact& fact : into.known) {
    switch (group_of(fact.kind)) {
      case 0:
        if (const auto other = value_fact(from, fact.subject)) {
          if (auto both = either(fact, *other)) kept.push_back(std::move(*both));
        }
        break;
      case 1:
        if (const Fact* other = find(from, fact.kind, fact.subject); other && other->kind == fact.kind)
          kept.push_back(fact);
        break;
      default:
        if (const Fact* other = find(from, fact.kind, fact.subject); other && other->values == fact.values) {
          std::vector<int> priors = list(fact.priors);
          const std::vector<int>& theirs = list(other->priors);
          for (std::size_t i = 0; i < priors.size(); ++i) priors[i] |= theirs[i];
          Fact both = fact;
          both.priors = list_of(std::move(priors));
          kept.push_back(both);
        }
    }
  }
  // An item that still holds its VALUE on one side only: that value, or what the other side knows.
  auto initial = into.initial;
  for (std::size_t word = 0; word < initial.size(); ++word) {
    const std::uint64_t theirs = word < from.initial.size() ? from.initial[word] : 0;
    for (std::uint64_t only = initial[word] & ~theirs; only; only &= only - 1) {
      const int item = bit_items_[word * 64 + std::countr_zero(only)];
      const Fact mine{Kind::In, item, items_[item].initial};
      if (const Fact* other = find(from, Kind::In, item)) {
        if (auto both = either(mine, *other)) kept.push_back(std::move(*both));
      }
    }
    initial[word] &= theirs;
  }
  // The oldest go first, the VALUEs that the other side had lost among them.
  while (kept.size() > limits::file_order_facts) kept.erase(std::ranges::min_element(kept, {}, &Fact::age));
  std::ranges::sort(kept, {}, place_of);
  const bool changed = !std::ranges::equal(kept, into.known) || initial != into.initial;
  into.known.assign(kept);
  into.initial = initial;
  return changed;
}

bool DataModel::subsumes(const Facts& general, const Facts& specific) {
  Facts joined = general;
  return !join(joined, specific);
}

void DataModel::encode(const Facts& facts, std::vector<int>& out) const {
  for (const Fact& fact : facts.known) {
    out.insert(out.end(), {static_cast<int>(fact.kind), fact.subject, fact.values, fact.priors});
  }
  for (std::size_t word = 0; word < facts.initial.size(); ++word) {
    if (facts.initial[word] == 0) continue;
    out.insert(out.end(), {-3 - static_cast<int>(word), static_cast<int>(facts.initial[word] & 0xffffffffu),
                           static_cast<int>(facts.initial[word] >> 32)});
  }
}

}  // namespace fernwick
