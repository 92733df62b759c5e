/*
 * Builds menu entries for library items: turning them off and on, rating them and choosing track
 * columns. Labels, marks and enabled actions are worked out from the state at the time an entry is
 * built. The taps capture ids and shared pointers to the services instead of the context, so they
 * can run after the call that built them has returned. offParentsOf yields the album and artist
 * that turnOffEntry takes, and commonRating decides which rating rateMenuEntry marks.
 */
#include "ui/fx/item_entries.hpp"

#include <algorithm>
#include <cmath>

#include "base/task.hpp"
#include "base/text.hpp"
#include "state/app_settings.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/star_rating.hpp"
#include "ui/fx/view_helpers.hpp"
#include "view/text.hpp"

namespace fx {

using state::OffItem;
using state::TrackColumn;

namespace {

/// The columns the menu offers, in this order.
constexpr std::array kMenuColumns = {TrackColumn::artist,   TrackColumn::composer, TrackColumn::album,
                                     TrackColumn::year,     TrackColumn::bpm,      TrackColumn::mood,
                                     TrackColumn::grouping, TrackColumn::format,   TrackColumn::library,
                                     TrackColumn::rating,   TrackColumn::duration};

// Here off is the state the tap will set, not the present one, so a "Turn on" entry passes false.
FxMenuEntry setOff(std::shared_ptr<state::TurnedOff> store, std::string label, OffItem item, bool off) {
  return FxMenuEntry{
      .label = std::move(label), .icon = powerIcon(), .onTap = [store, item, off] { store->set({item}, off); }};
}

}  // namespace

std::string albumArtistLine(const kz::Track& track) {
  // Trimming only tests for a blank tag; a tag with content is returned as stored, with any spaces
  // around it.
  if (track->albumArtist && !base::text::trim(*track->albumArtist).empty()) return *track->albumArtist;
  return track->artistName;
}

// Either half is none when the track lacks that id, since turnOffEntry looks a parent up by kind
// and id.
std::pair<std::optional<OffItem>, std::optional<OffItem>> offParentsOf(const kz::Track& track) {
  std::optional<OffItem> album, artist;
  if (track->albumId)
    album = OffItem{.kind = kz::ItemKind::album,
                    .id = *track->albumId,
                    .name = track.albumName(),
                    .detail = albumArtistLine(track)};
  if (track->artistId)
    artist = OffItem{.kind = kz::ItemKind::artist, .id = *track->artistId, .name = albumArtistLine(track)};
  return {album, artist};
}

FxMenuEntry turnOffEntry(view::Context& context, OffItem item, std::optional<OffItem> album,
                         std::optional<OffItem> artist) {
  auto store = context.service<state::TurnedOff>();
  // Without the store the entry still shows, but has no action.
  if (!store) return FxMenuEntry{.label = "Turn off", .icon = powerIcon()};
  // The first of item, album and artist found off decides the entry, so the order matters. For a
  // track that is on while its album and artist are both off, this offers "Turn on album"; once
  // that is done, the next menu offers "Turn on artist". Only when none of them is off can the
  // item be turned off.
  if (store->isOff(item.kind, item.id)) return setOff(store, "Turn on", item, false);
  if (album && store->isOff(album->kind, album->id)) return setOff(store, "Turn on album", *album, false);
  if (artist && store->isOff(artist->kind, artist->id)) return setOff(store, "Turn on artist", *artist, false);
  return setOff(store, "Turn off", item, true);
}

// None means either no ratings or ratings that differ, while 0 means that all are unrated.
std::optional<int> commonRating(const std::vector<double>& ratings) {
  std::optional<int> common;
  for (std::size_t i = 0; i < ratings.size(); ++i) {
    // Compared after clamping to 0 to 10 and rounding, so 7.6 and 8.2 agree on 8, while 7.4
    // becomes 7 and does not match them.
    const int value = static_cast<int>(std::lround(std::clamp(ratings[i], 0.0, 10.0)));
    if (i == 0) {
      common = value;
    } else if (common != value) {
      return std::nullopt;
    }
  }
  return common;
}

FxMenuEntry rateMenuEntry(std::vector<std::string> ids, std::vector<double> ratings, Rater rate,
                          std::optional<std::string> shortcut) {
  const auto common = commonRating(ratings);
  const std::string label = ids.size() >= 2 ? "Rate " + std::to_string(ids.size()) + " tracks" : "Rate";
  view::View trailing;
  // Unrated or differing tracks show no figure beside the label.
  if (common && *common != 0)
    trailing = view::Text{starsFigure(*common), theme::makeStyle("Geist", 400, 12, 16, {.color = 0xFF8C8995})};
  return FxMenuEntry{.submenu =
                         [ids, common, rate, shortcut] {
                           // The rows mark the rating found when the entry was made, as common is
                           // captured and not worked out again here.
                           std::vector<FxMenuEntry> rows;
                           // One row for each value from 10 down to 1; only the row for 10 shows
                           // the shortcut.
                           for (int value = 10; value >= 1; --value) {
                             rows.push_back(FxMenuEntry{
                                 .label = starsText(value),
                                 .trailing = StarRating{.value = static_cast<double>(value), .size = 11, .gap = 1},
                                 .shortcut = value == 10 && shortcut ? *shortcut : "",
                                 .onTap = [ids, rate, value] { rate(ids, value); },
                                 .accent = common == value});
                           }
                           rows.push_back(kMenuDivider);
                           // Has no action when all tracks are unrated already; with differing
                           // ratings common is none, which does not equal 0, so clearing stays
                           // possible.
                           rows.push_back(FxMenuEntry{
                               .label = "Clear rating",
                               .onTap = common == 0 ? view::Action() : view::Action([ids, rate] { rate(ids, 0); })});
                           return rows;
                         },
                     .label = label,
                     .icon = starIcon(),
                     .trailing = trailing};
}

std::vector<FxMenuEntry> trackColumnsMenu(view::Context& context, std::optional<TrackColumn> column) {
  auto settings = context.service<state::AppSettings>();
  if (!settings) return {};
  // Both the moves and the lamps below go by the columns as drawn.
  const auto drawn = drawnColumns(context, false);
  const bool composers = listsComposers(context);
  std::vector<TrackColumn> unlisted;
  if (!composers) unlisted.push_back(TrackColumn::composer);
  std::vector<FxMenuEntry> out;
  // The title gets no entries to move or hide it, and kMenuColumns lacks it too, so nothing in
  // this menu takes it away.
  if (column && *column != TrackColumn::title) {
    const std::string label(state::labelOf(*column));
    const auto at = std::find(drawn.begin(), drawn.end(), *column);
    // A column that is not drawn gets -1, which fails both position tests below and leaves the
    // moves without an action.
    const auto position = at == drawn.end() ? -1 : at - drawn.begin();
    const TrackColumn c = *column;
    // Moving left needs place 2 or later, so no column can pass the one at place 0. With title,
    // album and rating drawn, album at 1 can only go right and rating at 2 only left.
    out.push_back(FxMenuEntry{.label = "Move " + label + " left",
                              .icon = chevronLeftIcon(),
                              .onTap = position >= 2 ? view::Action([settings, c, unlisted] {
                                base::spawn(settings->moveTrackColumn(c, -1, unlisted));
                              })
                                                     : view::Action()});
    out.push_back(FxMenuEntry{
        .label = "Move " + label + " right",
        .icon = chevronRightIcon(),
        .onTap = position >= 0 && position + 1 < static_cast<long>(drawn.size())
                     ? view::Action([settings, c, unlisted] { base::spawn(settings->moveTrackColumn(c, 1, unlisted)); })
                     : view::Action()});
    // The tap starts the change as a task and does not wait for it; the captured pointer keeps the
    // settings alive until then.
    out.push_back(FxMenuEntry{.label = "Hide " + label, .icon = crossIcon(), .onTap = [settings, c] {
                                base::spawn(settings->toggleTrackColumn(c));
                              }});
    out.push_back(kMenuDivider);
  }
  for (const auto c : kMenuColumns) {
    // Format and composer are offered only where they can be shown, so the list may be shorter
    // than kMenuColumns.
    if (c == TrackColumn::format && !settings->showFormat()) continue;
    if (c == TrackColumn::composer && !composers) continue;
    const bool lit = std::find(drawn.begin(), drawn.end(), c) != drawn.end();
    out.push_back(FxMenuEntry{.label = std::string(state::labelOf(c)),
                              .leading = LibraryLed{.color = 0xFFA68BFF, .on = lit, .size = 8},
                              .onTap = [settings, c] { base::spawn(settings->toggleTrackColumn(c)); }});
  }
  out.push_back(kMenuDivider);
  // Replaces the whole choice and its order with five columns, title first. Format is among them
  // even while showFormat is off and its row above is left out.
  out.push_back(
      FxMenuEntry{.label = "Reset columns", .icon = resetIcon(), .onTap = [settings] {
                    base::spawn(settings->setTrackColumns({TrackColumn::title, TrackColumn::album, TrackColumn::format,
                                                           TrackColumn::rating, TrackColumn::duration}));
                  }});
  return out;
}

}  // namespace fx
