/*
 * Names playlist items by track and occurrence, finds them again in another list, and works out
 * the order a page shows. Naming and finding count in the same way, so a target taken from one
 * list resolves in a later one as long as both leave out the same item. The order is made by smart
 * rules first and column sort second, and is cached until one of its inputs changes.
 */
#include "ui/playlist/item_edits.hpp"

#include <algorithm>
#include <map>

#include "smart/picks.hpp"

namespace ui::playlist {

// Counts the items before `index` with the same track: in A, B, A, index 2 gives A with occurrence
// 1, or 0 when the first A is skipped. An index past the end throws.
ItemTarget targetAt(const std::vector<kz::PlaylistItem>& items, std::size_t index, std::optional<std::size_t> skip) {
  ItemTarget target{.trackId = items.at(index).track->id};
  for (std::size_t i = 0; i < index; ++i)
    if (i != skip && items[i].track->id == target.trackId) ++target.occurrence;
  return target;
}

std::optional<std::size_t> resolve(const std::vector<kz::PlaylistItem>& items, const ItemTarget& target,
                                   std::optional<std::size_t> skip) {
  int seen = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i == skip || items[i].track->id != target.trackId) continue;
    // The count goes up with each match, whether or not it is the one sought: for occurrence 1 in
    // A, B, A the first A is passed over and index 2 is returned.
    if (seen++ == target.occurrence) return i;
  }
  return std::nullopt;
}

// As `to` counts after the removal, moving 0 to 2 in A, B, C, D gives B, C, A, D. A `from` outside
// the list changes nothing.
std::vector<kz::PlaylistItem> moved(std::vector<kz::PlaylistItem> items, std::size_t from, std::size_t to) {
  if (from >= items.size() || from == to) return items;
  auto item = items[from];
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(from));
  // A place past the end means the last one.
  to = std::min(to, items.size());
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
  return items;
}

namespace {
std::size_t orderings = 0;
}  // namespace

std::size_t orderingsMade() { return orderings; }

namespace {
std::size_t rowLists = 0;
}  // namespace

std::size_t rowListsMade() { return rowLists; }
void countRowList() { ++rowLists; }

std::vector<kz::PlaylistItem> orderedItems(const std::vector<kz::PlaylistItem>& items,
                                           const std::optional<smart::SmartRules>& rules,
                                           const state::TrackSort& sort) {
  ++orderings;
  std::vector<kz::PlaylistItem> list = items;
  if (rules && rules->sort != smart::SmartSort::random) {
    std::vector<kz::Track> tracks;
    tracks.reserve(items.size());
    for (const auto& item : items) tracks.push_back(item.track);
    const auto order = smart::order(*rules, kz::TrackList(std::move(tracks)));
    std::map<std::string, std::size_t> place;
    for (std::size_t i = 0; i < order.size(); ++i) place[order[i]->id] = i;
    // Stable: items at one place keep their stored order.
    std::vector<std::pair<std::size_t, std::size_t>> keyed;
    keyed.reserve(items.size());
    // Pairs compare by place and then by stored index, which is what keeps ties in order. For
    // items X, Y, X ordered as X, Y, X, X ends at place 2 and Y at 1, so the pairs (2,0), (1,1),
    // (2,2) sort to Y, X, X.
    for (std::size_t i = 0; i < items.size(); ++i) keyed.emplace_back(place[items[i].track->id], i);
    std::sort(keyed.begin(), keyed.end());
    list.clear();
    for (const auto& [at, index] : keyed) list.push_back(items[index]);
  }
  return state::sortTracksBy<kz::PlaylistItem>(list, sort, [](const kz::PlaylistItem& item) { return item.track; });
}

// The items themselves are not compared, so the caller must give a new version whenever they
// change. The returned reference shows the new order after a later call remakes it.
const std::vector<kz::PlaylistItem>& ItemOrder::of(const std::vector<kz::PlaylistItem>& items, std::uint64_t version,
                                                   const std::optional<smart::SmartRules>& rules,
                                                   const state::TrackSort& sort) {
  Made wanted{.version = version, .rules = rules, .sort = sort};
  if (made_ != wanted) {
    // Made before the key is stored: if ordering throws, the old key stays and the next call tries
    // again.
    order_ = orderedItems(items, rules, sort);
    made_ = std::move(wanted);
    ++generation_;
  }
  return order_;
}

}  // namespace ui::playlist
