// The rules behind a playlist page's edits of its items: the order the page shows, and how an edit made on the list
// the page shows finds its items again in the list the source answers later. Some sources number their items by
// position, so an item id read before an earlier edit may name another track afterwards; an edit therefore names
// its item by track and by which of that track's items it is, and learns the id from the latest read. Pure
// functions over values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kz_core/playlist.hpp"
#include "smart/rules.hpp"
#include "state/track_sorting.hpp"

namespace ui::playlist {

/// One item of a playlist named without its id: the `occurrence`th item (from 0) that holds the track.
struct ItemTarget {
  std::string trackId;
  int occurrence = 0;
  friend bool operator==(const ItemTarget&, const ItemTarget&) = default;
};

/// The item at `index` of `items`, not counting the item at `skip`.
ItemTarget targetAt(const std::vector<kz::PlaylistItem>& items, std::size_t index,
                    std::optional<std::size_t> skip = std::nullopt);
/// Where the target is in `items` (the item at `skip` left out of the count); none when the list holds no such item.
std::optional<std::size_t> resolve(const std::vector<kz::PlaylistItem>& items, const ItemTarget& target,
                                   std::optional<std::size_t> skip = std::nullopt);

/// The items with the one at `from` taken out and put in at `to` (its place in the list after the move).
std::vector<kz::PlaylistItem> moved(std::vector<kz::PlaylistItem> items, std::size_t from, std::size_t to);

/// The items in the order the page shows them: by the rules' order unless they have none or a random one (a track
/// held twice takes its later place for both items, which keep their stored order), then by the column sort.
std::vector<kz::PlaylistItem> orderedItems(const std::vector<kz::PlaylistItem>& items,
                                           const std::optional<smart::SmartRules>& rules, const state::TrackSort& sort);
/// How many orders `orderedItems` has made in this process, for tests of pages that must not order at every build.
std::size_t orderingsMade();
/// How many times a page derived its rows (keys, shown tracks) from its order, for the same tests.
std::size_t rowListsMade();
/// Counts one derivation of a page's rows.
void countRowList();

/// A page's order of its items, kept until the items (by the version the page gives them), the rules or the sort
/// change.
class ItemOrder {
 public:
  const std::vector<kz::PlaylistItem>& of(const std::vector<kz::PlaylistItem>& items, std::uint64_t version,
                                          const std::optional<smart::SmartRules>& rules, const state::TrackSort& sort);
  /// Counts the orders made, so that what is derived from the order can tell when it changed (0: none yet).
  std::uint64_t made() const { return made_ ? generation_ : 0; }

 private:
  struct Made {
    std::uint64_t version;
    std::optional<smart::SmartRules> rules;
    state::TrackSort sort;
    friend bool operator==(const Made&, const Made&) = default;
  };
  std::optional<Made> made_;
  std::uint64_t generation_ = 0;
  std::vector<kz::PlaylistItem> order_;
};

}  // namespace ui::playlist
