/*
 * Each path carries a `Facts`: a list `known`, sorted by place, and one bit for each tracked item
 * that still holds its VALUE. `value_fact` reads both and can also derive an answer from the
 * groups around an item or the parts below it. `evaluate` answers a test from that, and `learn`
 * narrows the facts by a test's outcome or reports a contradiction. A write forgets whatever
 * overlaps the item before it sets the new value. `learn_values` and `set_values` clear an item's
 * bit before adding its fact, so the two never stand side by side. Value lists stay sorted,
 * because set operations and binary searches depend on it.
 */
#include "analysis/file_order/model.hpp"

#include "analysis/file_order/spelling.hpp"
#include "support/limits.hpp"

// What a path knows of the data: evaluating tests on it, learning from them, forgetting, and joining.
namespace fernwick {
namespace {

using Kind = Fact::Kind;

}  // namespace

// Gives the strongest statement that is true on both sides. Two In lists unite, two NotIn lists
// keep the values that both exclude, and a mix keeps what NotIn excludes less what In allows: In
// {1, 2} with NotIn {2, 3} gives NotIn {3}. An empty result says nothing, hence nullopt.
std::optional<Fact> DataModel::either(const Fact& a, const Fact& b) {
  if (a.kind == b.kind && a.values == b.values && !list(a.values).empty())
    return Fact{a.kind, a.subject, a.values, 0, std::max(a.age, b.age)};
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

// Notes the place as read even when nothing is found there; `find_quietly` searches without the
// note.
const Fact* DataModel::find(const Facts& facts, Kind kind, int subject) const {
  group_of(kind) == 1 ? note_atom(subject) : note_item(subject);
  return find_quietly(facts, kind, subject);
}

// In and NotIn share one place, as do Holds and Fails, so asking for In may return a NotIn fact
// and the caller must check the kind. The pointer leads into `known` and does not outlive a change
// to that list.
const Fact* DataModel::find_quietly(const Facts& facts, Kind kind, int subject) const {
  const std::pair wanted(group_of(kind), subject);
  const auto found = std::ranges::lower_bound(facts.known, wanted, {}, place_of);
  return found != facts.known.end() && place_of(*found) == wanted ? &*found : nullptr;
}

bool DataModel::still_initial(const Facts& facts, int item) const {
  note_item(item);
  const int bit = items_[item].bit;
  // Bit 70, for example, is bit 6 of word 1. An item without a tracked VALUE has a negative bit.
  return bit >= 0 && static_cast<std::size_t>(bit / 64) < facts.initial.size() &&
         (facts.initial[bit / 64] >> bit % 64 & 1);
}

// The sources go from direct to derived: a stored fact, the VALUE bit, a blank group around the
// item, and last, for a group that tests compare with blank, its parts. The first that answers
// wins.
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
  // What is known of any item in it may tell.
  if (const auto below = watched_below_.find(item); below != watched_below_.end()) {
    for (const int each : below->second) note_item(each);
  }
  for (const int bit : group.unblank_bits) note_bit(bit);
  const auto unblank = [&](const Fact& part) {
    if (group_of(part.kind) != 0 || !has(items_[part.subject].ancestors, item)) return false;
    const bool blank = std::ranges::binary_search(list(part.values), space_);
    // A part proves the group not blank when its In list lacks the blank, or when its NotIn list
    // names it.
    return part.kind == Kind::In ? !blank : blank;
  };
  const bool some_unblank =
      std::ranges::any_of(facts.known, unblank) || std::ranges::any_of(group.unblank_bits, [&](int bit) {
        return static_cast<std::size_t>(bit / 64) < facts.initial.size() &&
               (facts.initial[bit / 64] >> bit % 64 & 1);
      });
  if (some_unblank) return Fact{Kind::NotIn, item, blank_};
  // Without the check for empty, `all_of` would call a group without parts blank. The parts have
  // no children and so no parts of their own, which ends the recursion after one step.
  const bool all_blank = !group.parts.empty() && std::ranges::all_of(group.parts, [&](int part) {
    const auto known = value_fact(facts, part);
    return known && known->kind == Kind::In && known->values == blank_;
  });
  if (all_blank) return Fact{Kind::In, item, blank_};
  return std::nullopt;
}

void DataModel::clear_bit(Facts& facts, int item) const {
  note_item(item);
  const int bit = items_[item].bit;
  if (bit >= 0 && static_cast<std::size_t>(bit / 64) < facts.initial.size())
    facts.initial[bit / 64] &= ~(std::uint64_t{1} << bit % 64);
}

void DataModel::add_fact(Facts& facts, Fact fact) {
  group_of(fact.kind) == 1 ? note_atom(fact.subject) : note_item(fact.subject);
  // The new fact gets the highest age, so the eviction below cannot pick it.
  fact.age = ++clock_;
  const auto place = std::ranges::lower_bound(facts.known, place_of(fact), {}, place_of);
  if (place != facts.known.end() && place_of(*place) == place_of(fact)) {
    *place = std::move(fact);
    return;
  }
  facts.known.insert(place, std::move(fact));
  peak_ = std::max(peak_, facts.known.size());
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
      // With In {1, 2} known, a test for {1, 2, 3} is true, one for {3} is false, and one for {2,
      // 3} stays unknown. A NotIn fact can only refute: it does so when it excludes every value
      // tested.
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
      // `learn_facts` stores the outcome of a whole AND or OR under its own subject, which may be
      // known while neither part is.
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

// False means that the outcome contradicts what the path knows. Part of it may have been stored by
// then, so the facts are no longer as they were before the call. Opens are settled afterwards
// because a newly learned status may decide them.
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

// Combines the outcome with what is known. In {1, 2, 3} tested against {2, 4} becomes In {2} when
// inside and In {1, 3} when outside; NotIn {1} becomes In {2} when inside {1, 2}, and NotIn {1, 2}
// when outside {2}. An In list left empty is a contradiction.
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
  // Must follow the `value_fact` call above, which still reads the bit.
  clear_bit(facts, item);
  // Too long a list of exclusions is dropped altogether: the path then knows less, but nothing
  // untrue.
  if (kind == Kind::NotIn && next.size() > limits::file_order_fact_values) {
    facts.known.remove_if([&](const Fact& fact) { return place_of(fact) == std::pair(0, item); });
    return true;
  }
  add_fact(facts, {kind, item, list_of(std::move(next))});
  return true;
}

// A known outcome is only compared, and its age stays as it was.
bool DataModel::learn_atom(Facts& facts, int subject, bool holds) {
  if (const Fact* known = find(facts, Kind::Holds, subject)) return (known->kind == Kind::Holds) == holds;
  add_fact(facts, {holds ? Kind::Holds : Kind::Fails, subject});
  return true;
}

// Replaces the item's own fact without combining and leaves overlapping items alone, so a write
// needs `forget` first.
void DataModel::set_values(Facts& facts, int item, std::vector<int> values, bool none_of) {
  clear_bit(facts, item);
  std::ranges::sort(values);
  add_fact(facts, {none_of ? Kind::NotIn : Kind::In, item, list_of(std::move(values))});
}

// Models the paragraph's current target as an item, so that facts, joins and forgetting serve it
// like data. `finish` gives a bit only to relevant items with a count of 1 and a value, so this
// has to run before it for `own_target` to become the initial value.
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
  // Forgetting after `set_values` would remove the new target too.
  forget(path.facts, found->second);
  set_values(path.facts, found->second, {spelt});
}

// Nullopt means that the target is not narrowed to a list. The lookup with `at` relies on
// `add_switch` and `alter` having registered each target value.
std::optional<std::vector<int>> DataModel::switch_targets(const Facts& facts, int paragraph) const {
  const auto found = switches_.find(paragraph);
  if (found == switches_.end()) return std::nullopt;
  const auto known = value_fact(facts, found->second);
  if (!known || known->kind != Kind::In) return std::nullopt;
  std::vector<int> targets;
  for (const int each : list(known->values)) targets.push_back(switch_targets_.at(each));
  return targets;
}

void DataModel::note_open(Path& path, std::span<const int> files, const Masks& before) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    const int field = status_of(files[i]);
    // The fact stored for a field covers all its files in this call, so later ones that share it
    // are skipped here.
    if (field < 0 || !items_[field].relevant || find(path.facts, Kind::Opened, field)) continue;
    // One status field may serve several files of one OPEN.
    std::vector<int> opened_files, priors;
    for (std::size_t j = i; j < files.size(); ++j) {
      if (status_of(files[j]) == field && !has(opened_files, files[j])) opened_files.push_back(files[j]);
    }
    // Sorting gives the same files the same list whatever their order in the OPEN, which `join`
    // needs to match them. The priors are read afterwards and stay parallel: files 4 and 2 give
    // {2, 4} with the masks of 2 and 4.
    std::ranges::sort(opened_files);
    for (const int file : opened_files) priors.push_back(mask_of(before, file));
    add_fact(path.facts, {Kind::Opened, field, list_of(std::move(opened_files)), list_of(std::move(priors))});
  }
}

// A test of a status field that no successful OPEN can pass says that the OPEN failed: its files are not
// open.
void DataModel::settle_opens(Path& path) {
  for (const int field : watched_status_) note_item(field);
  for (std::size_t i = 0; i < path.facts.known.size();) {
    const Fact& outcome = path.facts.known[i];
    const auto status = outcome.kind == Kind::Opened ? value_fact(path.facts, outcome.subject) : std::nullopt;
    // An In status fails when none of its values is in `success_`; for a NotIn status, excluding
    // `ok_status_` is enough.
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
    // The outcome is settled once. `i` stays put because the next fact moves into this slot.
    path.facts.known.erase(path.facts.known.begin() + i);
  }
}

void DataModel::forget_facts(Facts& facts, int written) {
  if (recording_) {
    const Places& places = forgotten_by(written);
    for (const int each : places.items) note_item(each);
    for (const int each : places.atoms) note_atom(each);
  }
  // The other items of a group of blanks stay blank. A group of many is let go.
  for (const int group : items_[written].ancestors) {
    const Fact* filled = find(facts, Kind::In, group);
    const std::vector<int>& parts = items_[group].parts;
    // Only a group known to be blank is split, and only if its parts would not crowd out most
    // other facts. With parts A, B and C, writing B leaves A and C as blank facts of their own
    // before the group's fact goes.
    if (!filled || filled->kind != Kind::In || filled->values != blank_ ||
        parts.size() > limits::file_order_facts / 4) {
      continue;
    }
    for (const int part : parts) {
      if (!overlaps(part, written) && !find(facts, Kind::In, part)) set_values(facts, part, {space_});
    }
  }
  // An outcome of a condition goes as soon as any item it reads overlaps the written one.
  facts.known.remove_if([&](const Fact& fact) {
    if (group_of(fact.kind) != 1) return overlaps(fact.subject, written);
    return std::ranges::any_of(atoms_[fact.subject].items, [&](int each) { return overlaps(each, written); });
  });
}

// Clears the VALUE bits of overlapping items as well, which would otherwise go on answering with
// the old value.
void DataModel::forget(Facts& facts, int written) {
  forget_facts(facts, written);
  for (const int bit : bits_written(written)) {
    note_bit(bit);
    if (static_cast<std::size_t>(bit / 64) < facts.initial.size())
      facts.initial[bit / 64] &= ~(std::uint64_t{1} << bit % 64);
  }
}

void DataModel::forget_all(Facts& facts) const {
  if (recording_) recording_->all = true;
  facts.known.clear();
  std::ranges::fill(facts.initial, 0);
}

// Paths that know the same, to the age of each fact, join into the same.
bool DataModel::join(Facts& into, const Facts& from) {
  const auto same = [](const Fact& a, const Fact& b) { return a == b && a.age == b.age; };
  if (into.initial == from.initial && std::ranges::equal(into.known, from.known, same)) return false;
  std::vector<Fact>& kept = kept_;
  kept.clear();
  // Only facts of `into` are walked: a place that it knows nothing about stays unknown, whatever
  // `from` holds.
  for (const Fact& fact : into.known) {
    switch (group_of(fact.kind)) {
      case 0: {
        // Where both sides know the same of a place, they agree on it whatever else they know; only what
        // the other side derives is read.
        const Fact* same = find_quietly(from, Kind::In, fact.subject);
        if (const auto other = same ? std::optional(*same) : value_fact(from, fact.subject)) {
          if (auto both = either(fact, *other)) kept.push_back(std::move(*both));
        }
        break;
      }
      case 1:
        if (const Fact* other = find_quietly(from, fact.kind, fact.subject);
            other && other->kind == fact.kind)
          kept.push_back(fact);
        break;
      default:
        if (const Fact* other = find_quietly(from, fact.kind, fact.subject);
            other && other->values == fact.values) {
          std::vector<int> priors = list(fact.priors);
          const std::vector<int>& theirs = list(other->priors);
          // Either prior state is possible after the join, so the masks unite. Equal file lists
          // make both prior lists equally long.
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
    // Takes the set bits from the lowest up; `only & (only - 1)` drops the one just handled.
    for (std::uint64_t only = initial[word] & ~theirs; only; only &= only - 1) {
      const int item = bit_items_[word * 64 + std::countr_zero(only)];
      const Fact mine{Kind::In, item, items_[item].initial};
      // `into` has no stored value for this item while its bit is set, so this adds no second fact
      // for the place.
      if (const Fact* other = find_quietly(from, Kind::In, item)) {
        if (auto both = either(mine, *other)) kept.push_back(std::move(*both));
      }
    }
    initial[word] &= theirs;
  }
  peak_ = std::max(peak_, kept.size());
  // The oldest go first, the VALUEs that the other side had lost among them.
  while (kept.size() > limits::file_order_facts) kept.erase(std::ranges::min_element(kept, {}, &Fact::age));
  // The VALUE facts were appended at the end, and `find_quietly` searches by order.
  std::ranges::sort(kept, {}, place_of);
  const bool changed = !std::ranges::equal(kept, into.known) || initial != into.initial;
  into.known.assign(kept);
  into.initial = initial;
  return changed;
}

// True when joining `specific` adds nothing new to `general`: In {1, 2} subsumes In {1}, but not
// the other way round. The join works on a copy.
bool DataModel::subsumes(const Facts& general, const Facts& specific) {
  Facts joined = general;
  return !join(joined, specific);
}

}  // namespace fernwick
