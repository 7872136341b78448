#include "analysis/file_order/model.hpp"

#include "analysis/file_order/spelling.hpp"
#include "models/data_items.hpp"
#include "models/statements/misc.hpp"
#include "models/statements/texts.hpp"
#include "support/guard.hpp"
#include "support/limits.hpp"

// The program's data items: how their storage overlaps, their VALUE clauses and condition names, the
// status field of each file, and the items that names in the text of statements stand for.
namespace fernwick {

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

namespace {

/// The name that an operand starts with, as it is written.
std::string_view name_in(std::string_view operand) {
  std::size_t start = 0, end;
  while (start < operand.size() && is_space(operand[start])) ++start;
  for (end = start; end < operand.size() && operand[end] != ' ' && operand[end] != '('; ++end) {
  }
  while (end > start && is_space(operand[end - 1])) --end;
  return operand.substr(start, end - start);
}

bool has_lower(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

int DataModel::item(std::string_view name) {
  const std::string_view word = name_in(name);
  return has_lower(word) ? upper_item(Upper(word).view()) : upper_item(word);
}

int DataModel::upper_item(std::string_view upper) {
  if (const auto found = item_ids_.find(upper); found != item_ids_.end()) return found->second;
  const int id = static_cast<int>(items_.size());
  // What was not known may be now.
  known_names_.clear();
  known_texts_.clear();
  plain_names_.clear();
  item_ids_.emplace(PoolString(upper), id);
  items_.emplace_back();
  items_.back().name = upper;
  aliased_roots_.push_back(false);
  return id;
}

int DataModel::known_item(std::string_view name) const {
  const std::string_view word = name_in(name);
  return has_lower(word) ? known_upper_item(Upper(word).view()) : known_upper_item(word);
}

int DataModel::known_upper_item(std::string_view upper) const {
  const auto found = item_ids_.find(upper);
  return found == item_ids_.end() ? -1 : found->second;
}

// A parse keeps one string for each word, so that a name met again is the same string.
int DataModel::known_item(const Text& name) {
  const auto [known, is_new] = known_names_.try_emplace(name.ptr(), -1);
  if (is_new) known->second = known_item(name.view());
  return known->second;
}

int DataModel::plain_known(const Text& operand) {
  const auto [known, is_new] = plain_names_.try_emplace(operand.ptr(), -1);
  if (is_new) known->second = plain_item(operand.view(), false);
  return known->second;
}

const std::vector<int>& DataModel::known_items(const Text& text) {
  const auto [known, is_new] = known_texts_.try_emplace(text.ptr());
  if (is_new) text_items(text.view(), known->second, false);
  return known->second;
}

int DataModel::value(std::string_view text) {
  const auto [found, is_new] = value_ids_.try_emplace(std::string(text), static_cast<int>(values_.size()));
  if (is_new) values_.emplace_back(text);
  return found->second;
}

void DataModel::collect(const CobolProgram& program, FileNames& files) {
  files_ = &files;
  // Most programs have no more items than this: growing the table would move every one of them.
  items_.reserve(256);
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
  const std::string_view spelt = entry.name.empty() ? std::string_view() : entry.name.view();
  const bool ascii = std::ranges::all_of(spelt, is_ascii);
  const bool named = !entry.name.empty() &&
                     (ascii ? !equals_ignoring_case(spelt, "FILLER") : entry.name.upper() != "FILLER");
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
    const Upper upper_picture(entry.picture.view());
    const std::string_view picture = upper_picture.view();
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
  // A path knows facts of the items that tests compare with values and of those that conditions read:
  // no others.
  const std::size_t count = items_.size();
  watched_.assign(count, false);
  around_watched_.assign(count, false);
  watched_root_.assign(count, false);
  const auto watch = [&](int id) {
    if (watched_[id]) return;
    watched_[id] = true;
    for (const int each : items_[id].ancestors) around_watched_[each] = true;
    for (const int root : items_[id].roots) watched_root_[root] = true;
  };
  for (std::size_t id = 0; id < count; ++id) {
    if (items_[id].relevant) watch(static_cast<int>(id));
  }
  for (const Atom& atom : atoms_) {
    for (const int each : atom.items) watch(each);
  }
  may_change_.assign(count, -1);
  for (std::size_t id = 0; id < count; ++id) {
    if (!watched_[id]) continue;
    for (const int each : items_[id].ancestors) watched_below_[each].push_back(static_cast<int>(id));
    for (const int root : items_[id].roots) {
      if (aliased_roots_[root]) watched_in_[root].push_back(static_cast<int>(id));
    }
  }
  for (std::size_t atom = 0; atom < atoms_.size(); ++atom) {
    for (const int each : atoms_[atom].items) atoms_reading_[each].push_back(static_cast<int>(atom));
  }
  for (const int field : status_fields_) {
    if (field >= 0 && items_[field].relevant) add_unique(watched_status_, field);
  }
  item_notes_.assign(count, 0);
  atom_notes_.assign(atoms_.size(), 0);
}

// The watched items that overlap it, as `overlaps` has it, and the conditions that read them.
const DataModel::Places& DataModel::forgotten_by(int id) {
  const auto [found, is_new] = forgotten_by_.try_emplace(id);
  Places& places = found->second;
  if (!is_new || static_cast<std::size_t>(id) >= watched_.size()) return places;
  const auto add = [&](const std::vector<int>& items) {
    places.items.insert(places.items.end(), items.begin(), items.end());
  };
  if (watched_[id]) places.items.push_back(id);
  for (const int each : items_[id].ancestors) {
    if (watched_[each]) places.items.push_back(each);
  }
  if (const auto below = watched_below_.find(id); below != watched_below_.end()) add(below->second);
  for (const int root : items_[id].roots) {
    if (const auto in = watched_in_.find(root); aliased_roots_[root] && in != watched_in_.end())
      add(in->second);
  }
  places.settle();
  for (const int each : places.items) {
    if (const auto atoms = atoms_reading_.find(each); atoms != atoms_reading_.end())
      places.atoms.insert(places.atoms.end(), atoms->second.begin(), atoms->second.end());
  }
  places.settle();
  return places;
}

// What `forget_facts` forgets of an item overlaps it, and what `bits_written` clears is a VALUE.
bool DataModel::may_change(int id) {
  if (static_cast<std::size_t>(id) >= may_change_.size()) return !bits_written(id).empty();
  std::int8_t& known = may_change_[id];
  if (known < 0) {
    const Item& written = items_[id];
    known = watched_[id] || around_watched_[id] ||
            std::ranges::any_of(written.ancestors, [&](int each) { return watched_[each]; }) ||
            std::ranges::any_of(written.roots,
                                [&](int root) { return aliased_roots_[root] && watched_root_[root]; }) ||
            !bits_written(id).empty();
  }
  return known;
}

// As `tell` does.
bool DataModel::may_tell(int id) const {
  const Item& told = items_[id];
  return (told.relevant && told.count <= 1) || std::ranges::any_of(told.ancestors, [&](int group) {
           return items_[group].blank_tested && items_[group].count == 1;
         });
}

// As `initialize` does.
bool DataModel::may_initialize(int id) const {
  std::vector<int> items = below(id);
  if (items.empty()) items.push_back(id);
  return std::ranges::any_of(items, [&](int each) {
    const Item& initialized = items_[each];
    return initialized.children.empty() && initialized.relevant && initialized.count == 1 &&
           initialized.category != Item::Class::Unknown;
  });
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

// Names stand for items here, and two records may each hold an item named as the other: each name once.
std::vector<int> DataModel::below(int group) const {
  if (items_[group].children.empty()) return {};
  std::vector<int> found, pending{group};
  if (below_marks_.size() < items_.size()) below_marks_.resize(items_.size(), 0);
  const std::uint32_t mark = ++below_walks_;
  below_marks_[group] = mark;
  while (!pending.empty()) {
    const int next = pending.back();
    pending.pop_back();
    for (const int child : items_[next].children) {
      if (std::exchange(below_marks_[child], mark) == mark) continue;
      found.push_back(child);
      pending.push_back(child);
    }
  }
  return found;
}

// The words of a text that may be data names: neither literals, nor numbers, nor the words of conditions.
void DataModel::text_items(std::string_view text, std::vector<int>& items, bool create) {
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
    if (is_condition_word(upper.view())) continue;
    if (const int id = create ? upper_item(upper.view()) : known_upper_item(upper.view()); id >= 0)
      add_unique(items, id);
  }
}

void DataModel::operand_items(const Any& operand, std::vector<int>& items) {
  if (Text::accepts(operand.get())) return text_items(Text::view_of(operand.get()), items);
  if (!operand.is_none()) text_items(render_condition_text(operand).view(), items);
}

int DataModel::plain_item(std::string_view given, bool create) {
  const std::string_view text = strip(given);
  if (text.empty() || contains(text, "(") || contains(text, ":")) return -1;
  // A name alone, as most operands are.
  if (std::ranges::all_of(text, is_word_char) && is_letter(text.front())) {
    const Upper upper(text);
    if (is_condition_word(upper.view()) || figurative(upper.view())) return -1;
    const int id = create ? upper_item(upper.view()) : known_upper_item(upper.view());
    return id >= 0 && items_[id].count <= 1 && items_[id].parent < 0 ? id : -1;
  }
  if (literal_value(text)) return -1;
  const std::vector<std::string> words = tokens_of(text);
  if (words.empty() || !is_word_char(words[0].front()) || is_condition_word(words[0])) return -1;
  for (std::size_t i = 1; i < words.size(); i += 2) {
    if (words[i] != "OF" && words[i] != "IN") return -1;
  }
  // Only a name that one data item has, or none, so that no qualifier can point elsewhere.
  const int id = create ? item(words[0]) : known_item(words[0]);
  return id >= 0 && items_[id].count <= 1 && items_[id].parent < 0 ? id : -1;
}

int DataModel::plain_item(const Any& operand) {
  return Text::accepts(operand.get()) ? plain_item(Text::view_of(operand.get())) : -1;
}

}  // namespace fernwick
