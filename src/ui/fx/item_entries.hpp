// Menu entries every item menu shares: turning an item (or the album or artist it plays under) off and on, rating
// one item or many in half stars, and the column menu of track lists. Entries capture the services they act on when
// they are made, so that a menu left open over a page that goes still acts. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kz_core/track.hpp"
#include "state/track_columns.hpp"
#include "state/turned_off.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/menu.hpp"
#include "view/core.hpp"

namespace fx {

/// The name of the artist a track's album is filed under: its album artist, or its artist line when that is blank.
std::string albumArtistLine(const kz::Track& track);

/// The album (only with an album id) and the artist (only with an artist id) a track plays under.
std::pair<std::optional<state::OffItem>, std::optional<state::OffItem>> offParentsOf(const kz::Track& track);

/// "Turn on" when the item is off, else "Turn on album" or "Turn on artist" when that parent is off (album first),
/// else "Turn off". Disabled without the state::TurnedOff service.
FxMenuEntry turnOffEntry(view::Context& context, state::OffItem item, std::optional<state::OffItem> album = {},
                         std::optional<state::OffItem> artist = {});

/// Rates items (ids) to a value from 0 to 10.
using Rater = std::function<void(std::vector<std::string> ids, double rating)>;

/// The value all `ratings` share once clamped to 0..10 and rounded; none when they differ or there are none.
std::optional<int> commonRating(const std::vector<double>& ratings);

/// "Rate" (or "Rate <n> tracks" for two or more ids) with its submenu of five stars down to half a star and "Clear
/// rating"; the row of the common value is marked, `shortcut` stands on the five-star row.
FxMenuEntry rateMenuEntry(std::vector<std::string> ids, std::vector<double> ratings, Rater rate,
                          std::optional<std::string> shortcut = std::nullopt);

/// Moving, hiding and showing the track columns (stored in state::AppSettings), with "Reset columns". `column` is
/// the header cell clicked, if any.
std::vector<FxMenuEntry> trackColumnsMenu(view::Context& context, std::optional<state::TrackColumn> column);

}  // namespace fx
