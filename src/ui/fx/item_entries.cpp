#include "ui/fx/item_entries.hpp"

#include <algorithm>
#include <cmath>

#include "base/task.hpp"
#include "base/text.hpp"
#include "state/app_settings.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/star_rating.hpp"
#include "ui/fx/view_helpers.hpp"
#include "view/text.hpp"

namespace fx {

using state::OffItem;
using state::TrackColumn;

namespace {

const FxIconData kChevronLeft{{"m15 18-6-6 6-6"}, {}};
const FxIconData kChevronRight{{"m9 18 6-6-6-6"}, {}};
const FxIconData kReset{{"M3 12a9 9 0 1 0 9-9 9.75 9.75 0 0 0-6.74 2.74L3 8", "M3 3v5h5"}, {}};
const FxIconData kStar{
    {"M11.525 2.295a.53.53 0 0 1 .95 0l2.31 4.679a2.123 2.123 0 0 0 1.595 1.16l5.166.756a.53.53 0 0 1 "
     ".294.904l-3.736 3.638a2.123 2.123 0 0 0-.611 1.878l.882 5.14a.53.53 0 0 1-.771.56l-4.618-"
     "2.428a2.122 2.122 0 0 0-1.973 0L6.396 21.01a.53.53 0 0 1-.77-.56l.881-5.139a2.122 2.122 0 0 "
     "0-.611-1.879L2.16 9.795a.53.53 0 0 1 .294-.906l5.165-.755a2.122 2.122 0 0 0 1.597-1.16z"},
    {}};

/// The columns the menu offers, in this order.
constexpr std::array kMenuColumns = {TrackColumn::artist,   TrackColumn::composer, TrackColumn::album,
                                     TrackColumn::year,     TrackColumn::bpm,      TrackColumn::mood,
                                     TrackColumn::grouping, TrackColumn::format,   TrackColumn::library,
                                     TrackColumn::rating,   TrackColumn::duration};

FxMenuEntry setOff(std::shared_ptr<state::TurnedOff> store, std::string label, OffItem item, bool off) {
  return FxMenuEntry{
      .label = std::move(label), .icon = powerIcon(), .onTap = [store, item, off] { store->set({item}, off); }};
}

}  // namespace

std::string albumArtistLine(const kz::Track& track) {
  if (track->albumArtist && !base::text::trim(*track->albumArtist).empty()) return *track->albumArtist;
  return track->artistName;
}

const FxIconData& pencilIcon() {
  static const FxIconData icon{
      {"M21.174 6.812a1 1 0 0 0-3.986-3.987L3.842 16.174a2 2 0 0 0-.5.83l-1.321 4.352a.5.5 0 0 0 "
       ".623.622l4.353-1.32a2 2 0 0 0 .83-.497z",
       "m15 5 4 4"},
      {}};
  return icon;
}

const FxIconData& powerIcon() {
  static const FxIconData icon{{"M12 2v10", "M18.4 6.6a9 9 0 1 1-12.77.04"}, {}};
  return icon;
}

const FxIconData& personIcon() {
  static const FxIconData icon{{"M19 21v-2a4 4 0 0 0-4-4H9a4 4 0 0 0-4 4v2", "M8 7a4 4 0 1 0 8 0a4 4 0 1 0 -8 0"}, {}};
  return icon;
}

const FxIconData& scoreIcon() {
  static const FxIconData icon{{"M11.65 22H18a2 2 0 0 0 2-2V8a2.4 2.4 0 0 0-.706-1.706l-3.588-3.588A2.4 2.4 0 0 0 14 "
                                "2H6a2 2 0 0 0-2 2v10.35",
                                "M14 2v5a1 1 0 0 0 1 1h5", "M8 20v-7l3 1.474", "M4 20a2 2 0 1 0 4 0a2 2 0 1 0 -4 0"},
                               {}};
  return icon;
}

const FxIconData& discIcon() {
  static const FxIconData icon{{"M2 12a10 10 0 1 0 20 0a10 10 0 1 0 -20 0", "M6 12c0-1.7.7-3.2 1.8-4.2",
                                "M10 12a2 2 0 1 0 4 0a2 2 0 1 0 -4 0", "M18 12c0 1.7-.7 3.2-1.8 4.2"},
                               {}};
  return icon;
}

const FxIconData& listIcon() {
  static const FxIconData icon{{"M3 5h.01", "M3 12h.01", "M3 19h.01", "M8 5h13", "M8 12h13", "M8 19h13"}, {}};
  return icon;
}

const FxIconData& crossIcon() {
  static const FxIconData icon{{"M18 6 6 18", "m6 6 12 12"}, {}};
  return icon;
}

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
  if (!store) return FxMenuEntry{.label = "Turn off", .icon = powerIcon()};
  if (store->isOff(item.kind, item.id)) return setOff(store, "Turn on", item, false);
  if (album && store->isOff(album->kind, album->id)) return setOff(store, "Turn on album", *album, false);
  if (artist && store->isOff(artist->kind, artist->id)) return setOff(store, "Turn on artist", *artist, false);
  return setOff(store, "Turn off", item, true);
}

std::optional<int> commonRating(const std::vector<double>& ratings) {
  std::optional<int> common;
  for (std::size_t i = 0; i < ratings.size(); ++i) {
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
  if (common && *common != 0)
    trailing = view::Text{starsFigure(*common), theme::makeStyle("Geist", 400, 12, 16, {.color = 0xFF8C8995})};
  return FxMenuEntry{.submenu =
                         [ids, common, rate, shortcut] {
                           std::vector<FxMenuEntry> rows;
                           for (int value = 10; value >= 1; --value) {
                             rows.push_back(FxMenuEntry{
                                 .label = starsText(value),
                                 .trailing = StarRating{.value = static_cast<double>(value), .size = 11, .gap = 1},
                                 .shortcut = value == 10 && shortcut ? *shortcut : "",
                                 .onTap = [ids, rate, value] { rate(ids, value); },
                                 .accent = common == value});
                           }
                           rows.push_back(kMenuDivider);
                           rows.push_back(FxMenuEntry{
                               .label = "Clear rating",
                               .onTap = common == 0 ? view::Action() : view::Action([ids, rate] { rate(ids, 0); })});
                           return rows;
                         },
                     .label = label,
                     .icon = kStar,
                     .trailing = trailing};
}

std::vector<FxMenuEntry> trackColumnsMenu(view::Context& context, std::optional<TrackColumn> column) {
  auto settings = context.service<state::AppSettings>();
  if (!settings) return {};
  const auto drawn = drawnColumns(context, false);
  const bool composers = listsComposers(context);
  std::vector<TrackColumn> unlisted;
  if (!composers) unlisted.push_back(TrackColumn::composer);
  std::vector<FxMenuEntry> out;
  if (column && *column != TrackColumn::title) {
    const std::string label(state::labelOf(*column));
    const auto at = std::find(drawn.begin(), drawn.end(), *column);
    const auto position = at == drawn.end() ? -1 : at - drawn.begin();
    const TrackColumn c = *column;
    out.push_back(FxMenuEntry{.label = "Move " + label + " left",
                              .icon = kChevronLeft,
                              .onTap = position >= 2 ? view::Action([settings, c, unlisted] {
                                base::spawn(settings->moveTrackColumn(c, -1, unlisted));
                              })
                                                     : view::Action()});
    out.push_back(FxMenuEntry{
        .label = "Move " + label + " right",
        .icon = kChevronRight,
        .onTap = position >= 0 && position + 1 < static_cast<long>(drawn.size())
                     ? view::Action([settings, c, unlisted] { base::spawn(settings->moveTrackColumn(c, 1, unlisted)); })
                     : view::Action()});
    out.push_back(FxMenuEntry{.label = "Hide " + label, .icon = crossIcon(), .onTap = [settings, c] {
                                base::spawn(settings->toggleTrackColumn(c));
                              }});
    out.push_back(kMenuDivider);
  }
  for (const auto c : kMenuColumns) {
    if (c == TrackColumn::format && !settings->showFormat()) continue;
    if (c == TrackColumn::composer && !composers) continue;
    const bool lit = std::find(drawn.begin(), drawn.end(), c) != drawn.end();
    out.push_back(FxMenuEntry{.label = std::string(state::labelOf(c)),
                              .leading = LibraryLed{.color = 0xFFA68BFF, .on = lit, .size = 8},
                              .onTap = [settings, c] { base::spawn(settings->toggleTrackColumn(c)); }});
  }
  out.push_back(kMenuDivider);
  out.push_back(
      FxMenuEntry{.label = "Reset columns", .icon = kReset, .onTap = [settings] {
                    base::spawn(settings->setTrackColumns({TrackColumn::title, TrackColumn::album, TrackColumn::format,
                                                           TrackColumn::rating, TrackColumn::duration}));
                  }});
  return out;
}

}  // namespace fx
