/*
 * Draws what plays in the collapsed player, as a full page or as a one-line strip. The page's
 * build watches the player service, gathers the track, album and cover into one plain struct, and
 * makes the titles, seek bar and buttons from it before layout. A layout builder then decides from
 * the size it is given whether a queue fits below, and sizes the cover to the room that is left.
 * The size rules are plain functions of width and height that share the constants at the top, so
 * those constants and the gaps in the layout have to change together.
 */
#include "ui/compact/now_playing_view.hpp"

#include <algorithm>
#include <cmath>

#include "app/app_state.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_ids.hpp"
#include "playback/player_service.hpp"
#include "state/app_settings.hpp"
#include "theme/fx_theme.hpp"
#include "theme/text_styles.hpp"
#include "ui/bar/seek_bar.hpp"
#include "ui/bar/seek_row.hpp"
#include "ui/bar/transport_row.hpp"
#include "ui/books/book_now.hpp"
#include "ui/browse/credit_links.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/command_hint.hpp"
#include "ui/fx/format_badge.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/item_rating.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/play/shuffle_everything.hpp"
#include "ui/shell/screens.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::compact {

using view::Box;
using view::View;
using Micros = std::chrono::microseconds;

namespace {

// Used for the left, right and top margins, so the content is 40 narrower than the page.
constexpr double kSide = 20;
constexpr double kBottom = 12;
/// Height of everything on the page but the cover and the queue.
constexpr double kControls = 238;
// Least height of the queue: queueFits refuses the queue below it, and forPage raises a smaller
// share to it.
constexpr double kQueueMin = 170;
// The queue's part of the height left after the controls. It passes the minimum of 170 once about
// 405 is free.
constexpr double kQueueShare = 0.42;
// Least side of the cover when a queue is shown, unless the content itself is narrower than this.
constexpr double kCoverMin = 200;
// Size asked of the library for the page's cover; the strip asks for a smaller picture, twice its
// 40 px slot.
constexpr int kCoverDecode = 600;
constexpr int kStripDecode = 80;
constexpr double kStripHeight = 56;
constexpr double kTimesHeight = 16;

// The cast truncates toward zero, so 1999 microseconds become 1 millisecond.
std::chrono::milliseconds ms(Micros value) { return std::chrono::duration_cast<std::chrono::milliseconds>(value); }

// Reads one switch of the settings through the getter it is given. Without a settings service the
// answer is true, so the badge and the stars show by default.
bool settingOn(view::Context& context, bool (state::AppSettings::*read)() const) {
  if (!context.service<state::AppSettings>()) return true;
  return context.selectService<state::AppSettings>([read](state::AppSettings& s) { return (s.*read)(); });
}

/// The playing book's current chapter title; empty when it has one chapter or none.
std::string chapterName(const playback::PlayerService& player) {
  // A missing chapter becomes an empty string, so callers can draw the line without a check.
  const auto chapter = audiobooks::BookNow::chapterNow(player);
  return chapter ? chapter->title : std::string();
}

/// The played time, the length and the badge between them.
View times(view::Context& context, std::string played, std::string length, View badge) {
  // The two times are pinned to the edges and the badge is centred on the full width, not on the
  // gap between them. The texts are measured with the same style that draws them, because the
  // badge's room is worked out from those widths.
  const auto& fx = theme::fxOf(context);
  const auto style = theme::monoAt(11, fx.colors.muted, 500);
  const double playedWidth = view::measureText(played, style).width;
  const double lengthWidth = view::measureText(length, style).width;
  // The available width is known only at layout. The lambda copies its captures because it runs
  // after this function has returned.
  return view::LayoutBuilder{.builder = [=](view::Context&, const view::Constraints& limits) -> View {
    std::vector<View> layers = {
        view::Positioned{.left = 0,
                         .top = 0,
                         .bottom = 0,
                         .child = Box{.align = view::Alignment::centerLeft(), .child = view::Text{played, style}}},
        view::Positioned{.top = 0,
                         .right = 0,
                         .bottom = 0,
                         .child = Box{.align = view::Alignment::centerRight(), .child = view::Text{length, style}}}};
    // An empty badge adds no layer. Otherwise it is shrunk to the room between the times, so a
    // long badge does not run into them.
    if (badge) {
      const double room = badgeRoomFor(limits.maxWidth, playedWidth, lengthWidth);
      layers.push_back(
          view::Positioned::fill(Box{.align = view::Alignment::center(),
                                     .child = Box{.maxWidth = room, .child = view::ScaleDown{.child = badge}}}));
    }
    // The stack expands to fill its box, so the box has to give it a fixed height.
    return Box{.height = kTimesHeight,
               .child = view::Stack{.children = std::move(layers), .fit = view::StackFit::expand}};
  }};
}

/// The seek bar of the track or, while a book plays, of its chapter, with the times and the format badge under it.
View scrubber(view::Context& context, std::shared_ptr<playback::PlayerService> player) {
  // The setting is read here with the page's context, and only the result goes into the progress
  // builder.
  const bool withFormat = settingOn(context, &state::AppSettings::playbarFormat);
  return ui::bar::PlaybackProgress{
      .service = player, .builder = [player, withFormat](view::Context& c, Micros position, Micros length) -> View {
        // The track is read again on each call of the builder, together with the position and
        // length passed to it.
        const auto track = player->current();
        View badge;
        if (track && withFormat) badge = fx::FormatBadge::track(*track);
        // Shared by the chapter bar and the track bar, so both have the same layout and height.
        const auto row = [&](View bar, std::string played, std::string total) -> View {
          return view::Column{.children = {std::move(bar), view::Gap{4}, times(c, played, total, badge)},
                              .cross = view::CrossAxis::stretch,
                              .shrink = true};
        };
        // A book seeks within its chapter: the position and the length are the chapter's.
        if (const auto chapter = player->book() ? audiobooks::chapterProgress(*player, position) : std::nullopt) {
          // The chapter supplies the bar's value, its seek handler and its drag limit, so a drag
          // is handled in chapter terms and not over the whole book.
          const auto rules = audiobooks::chapterBar(player, *chapter);
          ui::bar::SeekBar bar{.value = rules.value,
                               .onChanged = rules.onSeek,
                               .gradient = std::vector<view::Color>(rules.gradient.begin(), rules.gradient.end()),
                               .enabled = rules.enabled,
                               .stretch = rules.elastic,
                               .dragLimit = rules.dragLimit,
                               .label = "Seek in chapter"};
          return row(bar, fx::formatDuration(ms(chapter->position)), fx::formatDuration(ms(chapter->length)));
        }
        // A length of zero counts as unknown: the played time then reads as zero whatever the
        // position is, and the length stays blank. A book without chapter progress also comes
        // through here and gets the plain track bar.
        const bool known = length.count() > 0;
        return row(ui::bar::SeekBar::forTrack(player, position, length),
                   fx::formatDuration(known ? ms(position) : std::chrono::milliseconds(0)),
                   known ? fx::formatDuration(ms(length)) : std::string());
      }};
}

// The sizes follow the width at layout. Below 172, where the smaller buttons no longer fit even
// without gaps, ScaleDown shrinks the whole row.
View transport(std::shared_ptr<playback::PlayerService> player) {
  return view::LayoutBuilder{.builder = [player](view::Context&, const view::Constraints& limits) -> View {
    const auto sizes = CompactTransport::forWidth(limits.maxWidth);
    return view::Center{.child = view::ScaleDown{.child = ui::bar::TransportRow{.service = player,
                                                                                .buttonSize = sizes.button,
                                                                                .iconSize = sizes.icon,
                                                                                .playSize = sizes.play,
                                                                                .showModes = true,
                                                                                .keyTips = true,
                                                                                .gap = sizes.gap,
                                                                                .showShuffle = true,
                                                                                .showRepeat = true}}};
  }};
}

/// What the page shows of the track and where its parts lead.
struct Playing {
  // Empty when nothing plays; titles then shows its idle text.
  std::optional<kz::Track> track;
  bool book = false;
  // Set only when the track can lead to an album page, so an empty value also switches off the
  // taps on the title, the album line and the cover.
  std::optional<kz::Album> album;
  // The picture's address, already resolved; empty without a library or a thumb.
  std::optional<std::string> cover;
};

// Takes one snapshot of the player for a build, so the titles and the cover describe the same
// entry.
Playing playingOf(view::Context& context, const playback::PlayerService& player) {
  Playing out;
  const auto entry = player.currentEntry();
  if (!entry) return out;
  out.track = entry->track;
  out.book = player.book().has_value();
  const auto& track = entry->track;
  // A book, a track without an album id and an opened item get no album. The album is made from
  // the track alone, so nothing has to be loaded before the page can draw.
  if (!out.book && track->albumId && !core::ids::isOpenedItem(track->id)) out.album = kz::Album::ofTrack(track);
  if (auto library = browse::combinedLibrary(context); library && track->thumb)
    out.cover = library->imageUri(*track->thumb, kCoverDecode);
  return out;
}

// Returns one of three blocks: the idle text, a book's title, author and chapter, or a track's
// title, credits and album line with the optional stars.
View titles(view::Context& context, const Playing& playing, const playback::PlayerService& player,
            const NowPlayingView& page) {
  const auto& fx = theme::fxOf(context);
  const auto second = theme::makeStyle("Geist", 400, 14, 19, {.color = fx.colors.muted});
  const auto third = theme::makeStyle("Geist", 400, 12.5, 16, {.color = fx.colors.faint});
  if (!playing.track) {
    // The heading style is copied before its colour changes, since the theme's own style is
    // shared.
    auto heading = fx.heading;
    heading.color = fx.colors.faint;
    return view::Column{.children = {view::Text{"Nothing playing", heading, view::kSingleLine}, view::Gap{4},
                                     play::IdleLine{.style = fx.small}, view::Gap{18}},
                        .cross = view::CrossAxis::start,
                        .shrink = true};
  }
  const auto& track = *playing.track;
  if (playing.book) {
    const auto& book = player.book();
    // The track's title and artist stand in if the player no longer reports a book.
    return view::Column{
        .children = {view::Text{book ? book->title : track->title, fx.heading, view::kSingleLine}, view::Gap{4},
                     view::Text{book ? book->author : track->artistName, second, view::kSingleLine}, view::Gap{2},
                     view::Text{chapterName(player), third, view::kSingleLine}},
        .cross = view::CrossAxis::start,
        .shrink = true};
  }
  auto onAlbum = page.onAlbum;
  const auto album = playing.album;
  view::Action openAlbum;
  view::Action openAtTrack;
  // Both actions stay empty unless there is an album and a handler to open it with.
  if (album && onAlbum) {
    openAlbum = [onAlbum, album] { onAlbum(*album, std::nullopt); };
    // The title passes the track's id along with the album, while the album line passes none, so
    // the handler can tell the two taps apart.
    openAtTrack = [onAlbum, album, id = track->id] { onAlbum(*album, id); };
  }
  // A blank title counts as none. "Blue" with 1999 gives "Blue · 1999", a blank title with 1999
  // gives "1999", and with neither the line is left out together with its gap.
  std::string albumLine = base::text::trim(track->albumTitle).empty() ? "" : track->albumTitle;
  if (track->year) albumLine += (albumLine.empty() ? "" : " · ") + std::to_string(*track->year);
  auto onArtist = page.onArtist;
  std::vector<View> lines = {
      view::Tap{.onTap = openAtTrack, .child = view::Text{track->title, fx.heading, view::kSingleLineLeft}},
      view::Gap{4},
      browse::ArtistCredits{.track = track,
                            .style = second,
                            .onArtist =
                                [onArtist](const kz::Artist& artist) {
                                  // The page's handler may be unset, and calling an empty
                                  // std::function would throw.
                                  if (onArtist) onArtist(artist);
                                },
                            .tabStop = true}};
  if (!albumLine.empty()) {
    lines.push_back(view::Gap{2});
    lines.push_back(view::Tap{.onTap = openAlbum, .child = view::Text{albumLine, third, view::kSingleLineLeft}});
  }
  View column = view::Column{.children = std::move(lines), .cross = view::CrossAxis::start, .shrink = true};
  if (!settingOn(context, &state::AppSettings::playbarStars)) return column;
  // The text column takes the width the stars leave, so a long title is cut short instead of
  // pushing them out.
  return view::Row{.children = {view::Expanded{.child = column}, view::Gap{8},
                                fx::ItemRating{.id = track->id, .fallback = track->rating, .size = 16, .gap = 2}},
                   .cross = view::CrossAxis::center};
}

// The shadow depends on the radius: the page passes 12 and gets one, while 6 or less would not.
View cover(const Playing& playing, const NowPlayingView& page, double radius) {
  View art = fx::FxArt{
      .uri = playing.cover, .radius = radius, .icon = fx::namedIcon("eighth-note"), .shadow = radius > 6, .fade = true};
  // Without an album or a handler the bare art is returned, with no tap area around it.
  if (!playing.album || !page.onAlbum) return art;
  auto onAlbum = page.onAlbum;
  return view::Tap{.onTap = [onAlbum, album = *playing.album] { onAlbum(album, std::nullopt); }, .child = art};
}

}  // namespace

CompactTransport CompactTransport::forWidth(double width) {
  // The larger sizes start at 236, where four buttons of 36 and a play button of 52 take 196 and
  // leave 10 for each of the four gaps.
  const bool roomy = width >= 236;
  CompactTransport out{.button = roomy ? 36.0 : 32.0, .icon = roomy ? 19.0 : 17.0, .play = roomy ? 52.0 : 44.0};
  // The spare width is split over four gaps and held between 0 and 12. A width of 200 uses the
  // small sizes, 172 in all, and gives gaps of 7; a width of 300 would give 26 and is held at 12.
  out.gap = std::clamp((width - 4 * out.button - out.play) / 4, 0.0, 12.0);
  return out;
}

// Splits the height between cover and queue. A page of 360 by 760 has 522 free: the queue's share
// is about 219 and the cover gets the other 303. At 360 by 620 the share of 382 is only about 160,
// so the queue is raised to 170 and the cover gets 212.
CompactCover CompactCover::forPage(view::Size page) {
  const double w = page.width - 2 * kSide;
  // The 238 taken off includes 32 of top and bottom margins and 46 of gaps from the queue layout
  // in build, so a changed gap there has to be matched in kControls.
  const double free = page.height - kControls;
  const double queue = std::max(kQueueShare * free, kQueueMin);
  // std::clamp needs its lower bound not above the upper one. Taking the smaller of the width and
  // 200 below, and no less than 0 above, keeps that true even when the page is narrower than its
  // margins.
  return {.side = std::clamp(free - queue, std::min(w, kCoverMin), std::max(w, 0.0)), .queue = queue};
}

double badgeRoomFor(double width, double playedWidth, double lengthWidth) {
  // The longer time plus 8 is reserved on both sides, because the badge is centred. With a width
  // of 300 and times of 40 and 48 that leaves 188; where nothing is left the result is 0, not
  // negative.
  return std::max(0.0, width - 2 * (std::max(playedWidth, lengthWidth) + 8));
}

// True when the controls, the smallest cover and the smallest queue fit together. From a width of
// 240 up that takes a height of 608; a page 200 wide has a cover of at most 160 and needs only
// 568.
bool NowPlayingView::queueFits(view::Size size) {
  const double w = size.width - 2 * kSide;
  return size.height - kControls - std::min(w, kCoverMin) >= kQueueMin;
}

View NowPlayingView::build(view::Context& context) const {
  auto player = context.watchService<playback::PlayerService>();
  if (!player) return Box{};
  // The layout builder runs after this call, so it works on a copy of the view instead of on this.
  const auto page = *this;
  const auto playing = playingOf(context, *player);
  // Titles, seek bar and buttons are made once per build, outside the layout builder, so a resize
  // only arranges them anew.
  View heads = titles(context, playing, *player, page);
  View scrub = scrubber(context, player);
  View buttons = transport(player);
  const auto& screens = shell::screensOf(context);
  // Copied out of the screens, and tested below because it may be empty.
  auto queueCard = screens.queueCard;
  return view::LayoutBuilder{.builder = [=](view::Context& c, const view::Constraints& limits) -> View {
    const view::Size size{limits.maxWidth, limits.maxHeight};
    const double w = size.width - 2 * kSide;
    const view::Insets margins{kSide, kSide, kSide, kBottom};
    // All three must hold: the page asks for a queue, there is a card to show it with, and the
    // size has room. Otherwise the cover takes the space.
    if (page.queueBelow && queueCard && queueFits(size)) {
      const auto shape = CompactCover::forPage(size);
      View queue = queueCard(
          c, shell::SlotCard{
                 .canPin = true, .compact = true, .wide = false, .nowPlayingRow = false, .playingFrom = false});
      // Only the cover's side is taken from the shape; the queue expands into whatever remains. At
      // 360 by 900 the cover stops at the content width of 320, and the queue gets more than its
      // computed share.
      return Box{.padding = margins,
                 .child = view::Column{.children = {view::Center{.child = Box{.width = shape.side,
                                                                              .height = shape.side,
                                                                              .child = cover(playing, page, 12)}},
                                                    view::Gap{16}, heads, view::Gap{14}, scrub, view::Gap{10}, buttons,
                                                    view::Gap{6}, view::Expanded{.child = queue}},
                                       .cross = view::CrossAxis::stretch}};
    }
    // The outer column centres its children instead of stretching them, so this block needs its
    // width set to keep the seek bar at full width.
    View lower =
        Box{.width = w,
            .child = view::Column{.children = {view::Gap{16}, heads, view::Gap{14}, scrub, view::Gap{10}, buttons},
                                  .cross = view::CrossAxis::stretch,
                                  .shrink = true}};
    return Box{.padding = margins,
               .child = view::Column{
                   .children = {view::Expanded{.child = view::LayoutBuilder{.builder =
                                                                                [playing, page, w](
                                                                                    view::Context&,
                                                                                    const view::Constraints& room) {
                                                                                  // The inner builder sees the height that the lower
                                                                                  // block leaves. The cover is a square of that height
                                                                                  // or of the content width, whichever is smaller, and
                                                                                  // shrinks down to 0 on a very short page.
                                                                                  const double side = std::max(
                                                                                      0.0, std::min(room.maxHeight, w));
                                                                                  return View(view::Center{
                                                                                      .child =
                                                                                          Box{.width = side,
                                                                                              .height = side,
                                                                                              .child = cover(
                                                                                                  playing, page, 12)}});
                                                                                }}},
                                lower},
                   .main = view::MainAxis::center,
                   .cross = view::CrossAxis::center}};
  }};
}

// The strip draws an empty box until something plays. For a book, the title and second line come
// from BookNow, with the track's title and artist as the fallback.
View NowPlayingStrip::build(view::Context& context) const {
  auto player = context.watchService<playback::PlayerService>();
  const auto entry = player ? player->currentEntry() : std::nullopt;
  if (!player || !entry) return Box{};
  // This refers into the local entry, but the hover builder's copy capture copies the track
  // itself, so it stays valid after the function returns.
  const auto& track = entry->track;
  const bool book = player->book().has_value();
  auto library = browse::combinedLibrary(context);
  const auto art = library && track->thumb ? library->imageUri(*track->thumb, kStripDecode) : std::nullopt;
  const auto title = audiobooks::BookNow::nowTitle(*player).value_or(track->title);
  const auto line = audiobooks::BookNow::nowBookLine(*player).value_or(track->artistName);
  // Stars are left out while a book plays, whatever the setting says.
  const bool stars = !book && settingOn(context, &state::AppSettings::playbarStars);
  const bool playing = player->playing();
  const auto playTip = fx::commandTip(context, playing ? "Pause" : "Play", "playback.playPause");
  // The buttons lock this when tapped and do nothing once the service is gone. The builder must
  // use this and not player, or its capture would keep the service alive.
  std::weak_ptr<playback::PlayerService> weak = player;
  // A local copy lets the hover builder capture the action itself instead of a pointer to this
  // view.
  auto onTap = this->onTap;
  return view::Hover{.builder = [=](view::Context& c, bool hovered) -> View {
    const auto& fx = theme::fxOf(c);
    std::vector<View> row = {
        Box{.width = 40,
            .height = 40,
            .child = fx::FxArt{.uri = art, .radius = 4, .icon = fx::namedIcon("eighth-note"), .fade = true}},
        view::Gap{10},
        view::Expanded{.child = view::Column{.children = {view::Text{title, theme::makeStyle("Geist", 600, 13.5, 18),
                                                                     view::kSingleLineLeft},
                                                          view::Text{line, fx.rowSub, view::kSingleLineLeft}},
                                             .main = view::MainAxis::center,
                                             .cross = view::CrossAxis::start}}};
    if (stars) {
      row.push_back(view::Gap{8});
      row.push_back(fx::ItemRating{.id = track->id, .fallback = track->rating, .size = 14, .gap = 2, .single = true});
      row.push_back(view::Gap{6});
    }
    row.push_back(fx::FxIconButton{.icon = fx::namedIcon(playing ? "pause" : "play"),
                                   .onTap =
                                       [weak] {
                                         // The call is spawned as a task, so the tap returns
                                         // without waiting for the player.
                                         if (auto held = weak.lock()) base::spawn(held->toggle());
                                       },
                                   .tooltip = playTip,
                                   .label = playing ? "Pause" : "Play",
                                   .box = 36,
                                   .iconSize = 18});
    row.push_back(fx::FxIconButton{.icon = fx::namedIcon("skip-forward"),
                                   .onTap =
                                       [weak] {
                                         if (auto held = weak.lock()) base::spawn(held->next());
                                       },
                                   .tooltip = "Next",
                                   .box = 36,
                                   .iconSize = 18});
    // The whole strip takes the tap, and hovering fades its fill from the panel colour to the
    // raised one.
    return view::Gestures{.onTap = onTap,
                          .cursor = view::Cursor::click,
                          .child = view::AnimatedBox{.box = Box{.height = kStripHeight,
                                                                .padding = {8, 0, 6, 0},
                                                                .fill = hovered ? fx.colors.raised : fx.colors.panel,
                                                                .radius = 12,
                                                                .border = {.width = 1, .color = fx.colors.hairline},
                                                                .child = view::Row{.children = std::move(row),
                                                                                   .cross = view::CrossAxis::center}},
                                                     .duration = fx.motion.hover}};
  }};
}

}  // namespace ui::compact
