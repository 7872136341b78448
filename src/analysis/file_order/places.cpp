/*
 * While a range runs, `note_item` and `note_atom` list the items and conditions it touches in the
 * `Places` given to `record`; when it ends, `seal` puts those lists into the form that the
 * comparisons need. `project` then cuts a path's facts down to those places for keeping, and
 * `knows_as` and `alike_outside` hold later paths against them. When a run is taken over, `carry`
 * puts the caller's other facts into its outcome. Facts are walked in the order of `place_of`
 * throughout.
 */
#include "analysis/file_order/model.hpp"

#include <ranges>

// The places of the data that a run of a range read or wrote, as it runs, and what paths know of them and
// of everything else: what the walk compares to take the run over, and what it carries into its outcome.
namespace fernwick {

void DataModel::Places::settle() {
  for (PoolVector<int>* list : {&items, &atoms}) {
    std::ranges::sort(*list);
    list->erase(std::ranges::unique(*list).begin(), list->end());
  }
}

// Once `all` is set the lists are no longer kept up, so they mean nothing then. Duplicates may
// come in here, and `settle` drops them.
void DataModel::Places::add(const Places& other) {
  all = all || other.all;
  if (all) return;
  items.insert(items.end(), other.items.begin(), other.items.end());
  atoms.insert(atoms.end(), other.atoms.begin(), other.atoms.end());
}

// Each recording notes a place once, unless another recording came between.
void DataModel::record(Places* places) {
  recording_ = places;
  // A new number makes every earlier note stale at once, so the note tables need no clearing.
  ++recordings_;
}

void DataModel::note_item(int item) const {
  if (!recording_ || recording_->all) return;
  if (static_cast<std::size_t>(item) >= item_notes_.size()) item_notes_.resize(item + 1, 0);
  // In recording 5, the first note of an item finds another number, leaves 5 and lists the item;
  // the second finds 5 and lists nothing.
  if (std::exchange(item_notes_[item], recordings_) != recordings_) recording_->items.push_back(item);
}

void DataModel::note_atom(int atom) const {
  if (!recording_ || recording_->all) return;
  if (static_cast<std::size_t>(atom) >= atom_notes_.size()) atom_notes_.resize(atom + 1, 0);
  if (std::exchange(atom_notes_[atom], recordings_) != recordings_) recording_->atoms.push_back(atom);
}

bool DataModel::on(const Places& places, const Fact& fact) const {
  const bool atom = group_of(fact.kind) == 1;
  // A clear bit proves the subject absent, but a set one proves nothing: 70 and 6 share bit 6.
  // Only then is the sorted list searched.
  if (!((atom ? places.atom_bits : places.item_bits) >> (fact.subject & 63) & 1)) return false;
  return std::ranges::binary_search(atom ? places.atoms : places.items, fact.subject);
}

void DataModel::seal(Places& places) const {
  places.settle();
  places.bits = {};
  places.item_bits = places.atom_bits = 0;
  for (const int atom : places.atoms) places.atom_bits |= std::uint64_t{1} << (atom & 63);
  for (const int item : places.items) {
    places.item_bits |= std::uint64_t{1} << (item & 63);
    // An item with a negative `bit` has no VALUE bit to mark; bit 70 is bit 6 of word 1.
    if (const int bit = items_[item].bit; bit >= 0) places.bits[bit / 64] |= std::uint64_t{1} << bit % 64;
  }
}

Facts DataModel::project(const Facts& facts, const Places& places) const {
  Facts projected;
  for (const Fact& fact : facts.known) {
    if (on(places, fact)) projected.known.insert(projected.known.end(), fact);
  }
  for (std::size_t word = 0; word < places.bits.size(); ++word)
    projected.initial[word] = facts.initial[word] & places.bits[word];
  return projected;
}

// Gives the answer of projecting `facts` and comparing, without building the projection. Ages
// don't count.
bool DataModel::knows_as(const Facts& facts, const Facts& projected, const Places& places) const {
  for (std::size_t word = 0; word < places.bits.size(); ++word) {
    if ((facts.initial[word] & places.bits[word]) != projected.initial[word]) return false;
  }
  const Fact* next = projected.known.begin();
  for (const Fact& fact : facts.known) {
    if (!on(places, fact)) continue;
    if (next == projected.known.end() || !(*next == fact)) return false;
    ++next;
  }
  // A fact left over is one that the path doesn't know.
  return next == projected.known.end();
}

bool DataModel::alike_outside(const Facts& a, const Facts& b, const Places& places) const {
  const auto outside = [&](const Facts& facts) {
    return facts.known | std::views::filter([&](const Fact& fact) { return !on(places, fact); });
  };
  if (!std::ranges::equal(outside(a), outside(b))) return false;
  for (std::size_t word = 0; word < places.bits.size(); ++word) {
    if ((a.initial[word] ^ b.initial[word]) & ~places.bits[word]) return false;
  }
  return true;
}

std::size_t DataModel::count_outside(const Facts& facts, const Places& places) const {
  return std::ranges::count_if(facts.known, [&](const Fact& fact) { return !on(places, fact); });
}

void DataModel::carry(Facts& into, const Facts& from, const Places& places) const {
  // Mostly what it carries is what it had.
  const auto outside = [&](const Facts& facts) {
    return facts.known | std::views::filter([&](const Fact& fact) { return !on(places, fact); });
  };
  // Ages count here, unlike in `alike_outside`, because they decide which fact is forgotten first.
  const auto same = [](const Fact& a, const Fact& b) { return a == b && a.age == b.age; };
  bool alike = std::ranges::equal(outside(into), outside(from), same);
  for (std::size_t word = 0; alike && word < places.bits.size(); ++word)
    alike = ((into.initial[word] ^ from.initial[word]) & ~places.bits[word]) == 0;
  if (alike) return;
  // No more than a path remembers, as `find_run` made sure.
  Facts merged;
  for (const Fact *mine = into.known.begin(), *theirs = from.known.begin();;) {
    while (mine != into.known.end() && !on(places, *mine)) ++mine;
    while (theirs != from.known.end() && on(places, *theirs)) ++theirs;
    // The two never tie: facts with the same place are both on `places` or both off it.
    const bool take_mine =
        mine != into.known.end() && (theirs == from.known.end() || place_of(*mine) < place_of(*theirs));
    if (take_mine) {
      merged.known.insert(merged.known.end(), *mine++);
    } else if (theirs != from.known.end()) {
      merged.known.insert(merged.known.end(), *theirs++);
    } else {
      break;
    }
  }
  into.known = merged.known;
  // With places 0011, `into` 0101 and `from` 1110, the result is 0001 | 1100 = 1101.
  for (std::size_t word = 0; word < places.bits.size(); ++word)
    into.initial[word] = (into.initial[word] & places.bits[word]) | (from.initial[word] & ~places.bits[word]);
}

}  // namespace fernwick
