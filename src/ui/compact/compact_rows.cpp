/*
 * Draws the rows, lists and menus that the collapsed player's pages are made of. The track, album,
 * artist and playlist rows each reduce their item to a CompactRow value, which alone does the
 * drawing, focus, hover and menu handling, so a change there reaches all four. Menus are built
 * when they open, from the context handed in then, and carry a loader that fetches the tracks
 * later, once an entry needs them. CompactRows stacks such rows under an optional header in one
 * scrolling list, where the shared kRowHeight fixes both the row's box and the list's extent.
 */
#include "ui/compact/compact_rows.hpp"

#include <utility>

#include "app/app_state.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "state/playlists_store.hpp"
#include "theme/fx_theme.hpp"
#include "ui/browse/credit_links.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/browse/play.hpp"
#include "ui/compact/compact_pages.hpp"
#include "ui/credits/artist_music.hpp"
#include "ui/credits/track_credits.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/item_entries.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/play_entries.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/tracks/item_menus.hpp"
#include "ui/tracks/rating.hpp"
#include "ui/tracks/track_list.hpp"
#include "ui/tracks/track_menus.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/paint.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace ui::compact {

using fx::FxMenuEntry;
using ::shell::PlayAction;
using view::Box;
using view::View;

namespace {

// The size asked of the library for a thumb: twice the 40 of kArtSlot, so art keeps its detail on
// a display scaled by two.
constexpr int kArtDecode = 80;
constexpr double kArtSlot = 40;
// Times the AnimatedBox around a row. The height there is constant, so what is seen to change over
// this time is the hover fill.
constexpr base::Duration kHeightGlide{120};
constexpr double kOffArtOpacity = 0.4;

// Gives nullopt without a library or a thumb; the row then passes FxArt no uri and leaves it the
// placeholder icon.
std::optional<std::string> artOf(view::Context& context, const std::optional<std::string>& thumb) {
  auto library = browse::combinedLibrary(context);
  if (!library || !thumb) return std::nullopt;
  return library->imageUri(*thumb, kArtDecode);
}

/// The album artist line and the year, joined by " · ".
std::string albumLine(const kz::Album& album, bool withArtist) {
  // Collecting the parts first puts the separator between them and nowhere else: artist and year
  // give "Name · 1999", a year alone gives "1999", and neither gives an empty string, for which
  // CompactRow adds no second line.
  std::vector<std::string> parts;
  if (withArtist && !base::text::trim(album->artistName).empty()) parts.push_back(album->artistName);
  if (album->year) parts.push_back(std::to_string(*album->year));
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : " · ") + part;
  return out;
}

// Tells whether `pick` finds the item turned off, and rebuilds the row when that answer changes.
// `pick` should therefore return just the yes or no the row draws.
template <class Pick>
bool offIn(view::Context& context, Pick pick) {
  // Without the service above `context`, nothing counts as turned off; the check has to come
  // before the select, which needs the service.
  if (!context.service<state::TurnedOff>()) return false;
  return context.selectService<state::TurnedOff>(std::move(pick));
}

}  // namespace

// A title of nothing but spaces counts as missing; any other title is returned as it stands,
// untrimmed.
std::string albumTitle(const kz::Album& album) {
  return base::text::trim(album->title).empty() ? "Unknown album" : album->title;
}

// There is no context to look a theme up from, so the colour comes from the built-in theme.
View chevron() {
  return fx::FxIcon{.icon = fx::namedIcon("chevron-right"),
                    .size = 14,
                    .color = theme::builtInTheme().colors.faint,
                    .strokeWidth = fx::kIconStroke};
}

// The row is nested from the outside in as key handler, focusable, hover and gestures. A primary
// tap belongs to the focusable, while the gestures add just the long press and the secondary
// click.
View CompactRow::build(view::Context&) const {
  // The builders and handlers below run after this call has returned, so they hold a copy of the
  // row and not `this`.
  const auto row = *this;
  view::Handle<> anchor;
  // One opener serves pointer and keyboard. The entries are made at this moment, so they reflect
  // the state at opening and not at the row's last build; a row without a menu, or an empty list
  // of entries, shows nothing.
  auto openMenu = [menu = row.menu, anchor](view::Point at) {
    auto* element = anchor.element();
    if (!element || !menu) return;
    auto entries = menu(*element);
    if (entries.empty()) return;
    base::spawn(fx::showFxMenu(*element, at, std::move(entries)));
  };
  auto build = [row, openMenu](view::Context&, bool ring) -> View {
    View hover = view::Hover{.builder = [row, openMenu, ring](view::Context& c, bool hovered) -> View {
      const auto& fx = theme::fxOf(c);
      // A leading view given by the caller replaces the art altogether, and the dimming for
      // turned-off items is then not applied to it.
      View slot = row.leading;
      if (!slot) {
        slot = view::Opacity{
            .opacity = row.off ? kOffArtOpacity : 1.0,
            .child = fx::FxArt{.uri = row.art, .radius = 4, .icon = row.placeholder, .oval = row.round, .fade = true}};
      }
      view::TextStyle titleStyle = fx.rowTitle;
      // Playing wins over turned off for the title's colour. A current row that is also off has
      // the accent title but keeps its badge and dimmed art, since those test `off` alone.
      if (row.current) {
        titleStyle.color = fx.colors.accentSoft;
        titleStyle.weight = 600;
      } else if (row.off) {
        titleStyle.color = fx.colors.faint;
      }
      // The title is the flexible part of its line, so a long one gives way to the badge instead
      // of pushing it out of the row.
      std::vector<View> titleLine = {view::Flexible{.child = view::Text{row.title, titleStyle, view::kSingleLineLeft}}};
      if (row.off) {
        titleLine.push_back(view::Gap{8});
        titleLine.push_back(fx::OffBadge{});
      }
      std::vector<View> texts = {view::Row{.children = std::move(titleLine), .cross = view::CrossAxis::center}};
      // The view takes precedence, so a caller may set both and have the text as a fallback. With
      // neither, the centred column leaves the title in the middle of the row.
      if (row.subtitleView) {
        texts.push_back(row.subtitleView);
      } else if (row.subtitle && !row.subtitle->empty()) {
        texts.push_back(view::Text{*row.subtitle, fx.rowSub, view::kSingleLineLeft});
      }
      // The slot keeps its width whatever it holds, so titles line up between rows with art,
      // numbers or bars: 8 padding + 40 slot + 12 gap puts the text 60 from the row's edge.
      std::vector<View> children = {
          Box{.width = kArtSlot, .height = kArtSlot, .align = view::Alignment::center(), .child = slot}, view::Gap{12},
          view::Expanded{.child = view::Column{.children = std::move(texts),
                                               .main = view::MainAxis::center,
                                               .cross = view::CrossAxis::start}}};
      if (row.trailing) {
        children.push_back(view::Gap{8});
        children.push_back(row.trailing);
      }
      // When not hovered the fill is the same colour at zero opacity, not a missing fill, so the
      // animation fades it without passing through another colour.
      return view::Gestures{
          .onLongPress = openMenu,
          .onSecondaryTap = openMenu,
          .cursor = view::Cursor::click,
          .child = fx::withFocusRing(
              c,
              view::AnimatedBox{
                  .box = Box{.height = kRowHeight,
                             .padding = view::Insets::horizontal(8),
                             .fill = hovered ? fx.colors.raised : fx.colors.raised.withOpacity(0),
                             .radius = 8,
                             .child = view::Row{.children = std::move(children), .cross = view::CrossAxis::center}},
                  .duration = kHeightGlide},
              ring, 8)};
    }};
    return hover;
  };
  // The menu key (or Shift+F10) opens the menu under the focused row, as a secondary click does.
  auto onKey = [openMenu, anchor](const view::KeyEvent& event) {
    // Returning false leaves the event unhandled; that goes for anything but a key press, for
    // other keys and for a row whose element is gone.
    if (event.action != view::KeyAction::down) return false;
    const bool menuKey = event.key == "Menu" || (event.key == "F10" && event.modifiers.shift);
    if (!menuKey || !anchor.element()) return false;
    // The keyboard has no pointer position, so the menu is placed at the row's bottom edge, 24 in
    // from its left: a row at x 10, y 100 and 50 high would open it at 34, 150.
    const auto rect = anchor.globalRect();
    openMenu(view::Point{rect.x + 24, rect.y + rect.height});
    return true;
  };
  // The handle goes on the outermost view, so the rectangle and element that the handlers above
  // read are those of the whole row.
  return View(view::KeyHandler{
                  .onKey = onKey,
                  .child = fx::FxFocusable{.onTap = row.onTap, .builder = std::move(build), .label = row.title}})
      .withHandle(anchor);
}

// `number` switches between two looks: with it the slot holds the number and the subtitle is the
// artist alone; without it the slot holds the art and the album title joins the artist.
View CompactTrackRow::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  const auto mark = tracks::playMarkOf(context, track->id);
  // Reduced to whether there is a reason at all, so a change from one reason to another does not
  // rebuild the row.
  const bool off = offIn(context, [t = track](state::TurnedOff& turned) { return turned.offBy(t).has_value(); });
  std::string subtitle = track->artistName;
  if (!number && !base::text::trim(track->albumTitle).empty()) subtitle += " · " + track->albumTitle;
  View leading;
  // The play mark comes before the number, and the number before the art, which CompactRow draws
  // when `leading` stays empty. A marked track that isn't playing keeps its bars, with `playing`
  // false.
  if (mark != tracks::PlayMark::none) {
    leading = fx::NowPlayingBars{.height = 14, .barWidth = 3, .playing = mark == tracks::PlayMark::playing};
  } else if (number) {
    leading = fx::Mono{.text = std::to_string(*number), .size = 12, .color = fx.colors.faint};
  }
  return CompactRow{
      .title = track->title,
      .subtitle = subtitle,
      .art = number ? std::nullopt : artOf(context, track->thumb),
      .placeholder = fx::namedIcon("eighth-note"),
      .leading = leading,
      .trailing =
          fx::Mono{.text = fx::formatDuration(track->duration), .size = 11.5, .color = fx.colors.faint, .weight = 500},
      .onTap = onTap,
      .menu = [track = track](view::Context& c) { return compactTrackMenu(c, track); },
      .current = mark != tracks::PlayMark::none,
      .off = off};
}

View CompactAlbumRow::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  const bool off = offIn(context, [a = album](state::TurnedOff& turned) { return turned.albumOff(a); });
  // Stays empty when the artist isn't wanted or the album lists none; the row then falls back to
  // the plain albumLine text, which is passed along in any case.
  View credits;
  if (withArtist && !album->artists.empty()) {
    // The credits view replaces the whole subtitle, so the year has to travel with it: 1999
    // becomes " · 1999".
    const std::string suffix = album->year ? " · " + std::to_string(*album->year) : "";
    view::Context* here = &context;
    credits = browse::AlbumArtistCredits{
        .album = album,
        .style = fx.rowSub,
        .onArtist = [here](const kz::Artist& artist) { base::spawn(openCompactArtist(*here, artist)); },
        .suffix = suffix};
  }
  // Shared by the row and its menu, so an untitled album goes by the same name in both.
  const auto title = albumTitle(album);
  view::Context* here = &context;
  return CompactRow{.title = title,
                    .subtitle = albumLine(album, withArtist),
                    .subtitleView = credits,
                    .art = artOf(context, album->thumb),
                    .placeholder = fx::discIcon(),
                    .trailing = chevron(),
                    .onTap = [here, album = album] { base::spawn(openCompactAlbum(*here, album)); },
                    .menu =
                        [album = album, title](view::Context& c) {
                          auto library = browse::combinedLibrary(c);
                          // Known just when the album carries an artist id. playMenu hands it to
                          // the turn-off entry beside the album and adds its id to the picked
                          // ones.
                          std::optional<state::OffItem> artist;
                          if (album->artistId)
                            artist = state::OffItem{
                                .kind = kz::ItemKind::artist, .id = *album->artistId, .name = album->artistName};
                          return playMenu(c,
                                          [library, id = album->id]() -> base::Task<kz::TrackList> {
                                            // A missing library yields an empty track list instead
                                            // of a failed load; the artist and playlist loaders do
                                            // the same.
                                            if (!library) return ::shell::loaded({});
                                            return library->tracksForAlbum(id);
                                          },
                                          title,
                                          {.item = state::OffItem::album(album),
                                           .artist = artist,
                                           .radio = kz::RadioSeed::album(album),
                                           .thumb = album->thumb});
                        },
                    .off = off};
}

// Serves artists and composers alike: `composer` changes the icon and the menu, while the tap
// opens the same artist page and the menu plays the tracks from the same source.
View CompactArtistRow::build(view::Context& context) const {
  const bool off =
      offIn(context, [id = artist->id](state::TurnedOff& turned) { return turned.isOff(kz::ItemKind::artist, id); });
  view::Context* here = &context;
  return CompactRow{
      .title = artist->name,
      .subtitle = withLibrary ? std::optional(artist->library.name) : std::nullopt,
      .art = artOf(context, artist->thumb),
      .placeholder = composer ? fx::namedIcon("file-music") : fx::personIcon(),
      .round = true,
      .trailing = chevron(),
      .onTap = [here, artist = artist] { base::spawn(openCompactArtist(*here, artist)); },
      .menu =
          [artist = artist, composer = composer](view::Context& c) {
            auto library = browse::combinedLibrary(c);
            PlayMenuOptions options{.thumb = artist->thumb};
            // Composers get neither a turn-off entry nor a radio: with `item` unset, playMenu adds
            // no such entry and leaves the picked ids empty.
            if (!composer) {
              options.item = state::OffItem{
                  .kind = kz::ItemKind::artist, .id = artist->id, .name = artist->name, .library = artist->library.id};
              options.radio = kz::RadioSeed::artist(artist);
            }
            return playMenu(
                c,
                [library, artist]() -> base::Task<kz::TrackList> {
                  if (!library) return ::shell::loaded({});
                  return credits::tracksOfArtist(library, artist);
                },
                artist->name, std::move(options));
          },
      .off = off};
}

View CompactPlaylistRow::build(view::Context& context) const {
  // Only whether this playlist is the context playing, and whether the player plays, rebuild the row.
  const int playing =
      context.service<playback::PlayerService>()
          ? context.selectService<playback::PlayerService>([title = playlist->title](playback::PlayerService& player) {
              if (!player.hasQueue() || player.contextLabel() != title) return 0;
              return player.playing() && !player.playsBook() ? 2 : 1;
            })
          : 0;
  view::Context* here = &context;
  // A negative track count is shown as 0 tracks.
  return CompactRow{
      .title = playlist->title,
      .subtitle = fx::countOf(std::max(0, playlist->trackCount), "track", "tracks"),
      .art = artOf(context, playlist->thumb),
      .placeholder = fx::listIcon(),
      .trailing = playing ? View(fx::NowPlayingBars{.height = 10, .barWidth = 2, .playing = playing == 2}) : chevron(),
      .onTap = [here, playlist = playlist] { base::spawn(openCompactPlaylist(*here, playlist)); },
      .menu =
          [playlist = playlist](view::Context& c) {
            // The library is read from the application state when the loader runs, but the filter
            // is fixed when the menu opens, so a later change of selection doesn't alter what this
            // menu plays.
            auto appState = c.service<app::AppState>();
            auto store = c.service<state::PlaylistsStore>();
            auto filter = selectionOf(c);
            return playMenu(c,
                            [appState, store, filter, playlist]() -> base::Task<kz::TrackList> {
                              auto library = appState ? appState->library() : nullptr;
                              if (!library) return ::shell::loaded({});
                              return browse::playlistTracks(library, store, filter, playlist);
                            },
                            playlist->title, {.thumb = playlist->thumb});
          }};
}

View CompactEmpty::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  std::vector<View> lines = {view::Text{text, fx.body, {.align = view::TextAlign::center}}};
  if (!detail.empty()) {
    lines.push_back(view::Gap{4});
    lines.push_back(view::Text{detail, fx.small, {.align = view::TextAlign::center}});
  }
  return Box{.padding = view::Insets::symmetric(24, 16),
             .align = view::Alignment::topCenter(),
             .child = view::Column{.children = std::move(lines), .cross = view::CrossAxis::center, .shrink = true}};
}

View CompactRows::build(view::Context&) const {
  // With no header either, the empty view stands alone, outside any scroll view. With a header the
  // page still scrolls, and the empty view follows 24 below it.
  if (count == 0 && !header) return empty;
  const auto rows = *this;
  auto content = [rows](const std::shared_ptr<view::ScrollController>& controller) -> View {
    std::vector<View> segments;
    if (rows.header) segments.push_back(view::Piece{.child = rows.header});
    if (rows.count == 0) {
      segments.push_back(view::Piece{.child = Box{.padding = {.top = 24}, .child = rows.empty}});
    } else {
      segments.push_back(view::Piece{.child = view::Gap{4}});
      // The extent has to match the height CompactRow gives its box. Both use kRowHeight, so row
      // 10 starts at ten times that height within this segment.
      View items = view::Items{.count = rows.count,
                               .extent = kRowHeight,
                               .builder = [row = rows.row](view::Context& c, std::size_t i) -> View {
                                 return Box{.padding = view::Insets::horizontal(8), .child = row(c, i)};
                               }};
      // The handle covers the items alone, without the header and the gaps, and stays unattached
      // while there are no rows.
      if (rows.listHandle) items = items.withHandle(*rows.listHandle);
      segments.push_back(items);
      segments.push_back(view::Piece{.child = view::Gap{16}});
    }
    return view::Scroll{.segments = std::move(segments), .controller = controller};
  };
  // A caller's controller drives the scroll view directly; otherwise SmoothWheel supplies its own
  // to the same content.
  if (controller) return content(controller);
  return fx::SmoothWheel{.builder = [content](view::Context&, const std::shared_ptr<fx::SmoothWheelController>& wheel) {
    return content(wheel);
  }};
}

std::vector<FxMenuEntry> playMenu(view::Context& context, ::shell::TrackLoader load, std::string title,
                                  PlayMenuOptions options) {
  // An album's menu picks its own id and, when known, its artist's; a playlist's menu passes no
  // item and picks nothing.
  std::set<std::string> picked;
  if (options.item) picked.insert(options.item->id);
  if (options.artist) picked.insert(options.artist->id);
  std::vector<FxMenuEntry> extra;
  // The third argument is the album the item belongs to, which compactTrackMenu fills in; the
  // items passed here have none.
  if (options.item) extra.push_back(fx::turnOffEntry(context, *options.item, std::nullopt, options.artist));
  return fx::playEntries(
      context, std::move(title), std::move(load),
      {.actions = {PlayAction::play, PlayAction::shuffle, PlayAction::playNext, PlayAction::addToQueue},
       .extra = std::move(extra),
       .picked = std::move(picked),
       .radio = options.radio,
       .thumb = options.thumb});
}

std::vector<FxMenuEntry> compactTrackMenu(view::Context& context, const kz::Track& track,
                                          std::map<PlayAction, view::Action> instead, std::vector<FxMenuEntry> tail) {
  // The entries run after the menu has closed, when the row may have scrolled away or its page closed: pages then
  // open where it was.
  const view::ContextRef here(context);
  // Used by the artist entries and the credits entry alike. When no page can be found near the old
  // place, choosing the entry does nothing.
  const auto openArtist = [here](kz::Artist artist) {
    if (auto* at = browse::pagesNear(here)) base::spawn(openCompactArtist(*at, std::move(artist)));
  };
  std::vector<FxMenuEntry> extra;
  extra.push_back(fx::radioEntry(context, kz::RadioSeed::track(track), track));
  extra.push_back(
      fx::rateMenuEntry({track->id}, {tracks::shownRating(context, track)}, tracks::raterFor(context), "L"));
  const auto [album, artist] = fx::offParentsOf(track);
  extra.push_back(fx::turnOffEntry(context, state::OffItem::track(track), album, artist));
  // A track without an album id has no page to go to, so the entry is left out.
  if (track->albumId) {
    extra.push_back(
        FxMenuEntry{.label = "Go to album", .icon = fx::discIcon(), .onTap = [here, album = kz::Album::ofTrack(track)] {
                      if (auto* at = browse::pagesNear(here)) base::spawn(openCompactAlbum(*at, album));
                    }});
  }
  for (auto& entry : tracks::goToArtistEntries(context, track, openArtist)) extra.push_back(std::move(entry));
  if (auto shown = credits::creditsEntry(context, track, openArtist)) extra.push_back(std::move(*shown));
  // Unlike playMenu, this offers no play or shuffle among its actions. The track is already at
  // hand, so the loader returns a finished list of one without asking the library.
  return fx::playEntries(context, track->title, [list = kz::TrackList({track})] { return ::shell::loaded(list); },
                         {.actions = {PlayAction::playNext, PlayAction::addToQueue},
                          .extra = std::move(extra),
                          .tail = std::move(tail),
                          .instead = std::move(instead),
                          .picked = {track->id}});
}

}  // namespace ui::compact
