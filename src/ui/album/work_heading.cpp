/*
 * Draws the headings of works and discs, which differ only in where their label comes from. Both
 * hand over to HeadingRow, which offers one set of tracks through a play button and a context menu
 * and shows its total time. That time is placed by WorkHeading::timeAt, which repeats the column
 * layout of the track rows so that it stands in their duration column.
 */
#include "ui/album/work_heading.hpp"

#include <algorithm>

#include "base/task.hpp"
#include "state/turned_off.hpp"
#include "theme/fx_theme.hpp"
#include "ui/album/album_tracks.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/view_helpers.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace ui::album {

using state::TrackColumn;
using view::Box;
using view::View;

namespace {

constexpr double kSide = 8;
constexpr double kTop = 14;
constexpr double kPlayBox = 26;
constexpr double kPlayIcon = 13;
constexpr double kPlayFromEdge = 9;
constexpr double kTimeGap = 12;

// Takes the tracks by value so that they live in the coroutine's own frame and outlast the
// caller's copy.
base::Task<kz::TrackList> justThese(std::vector<kz::Track> tracks) { co_return kz::TrackList(std::move(tracks)); }

/// The row both headings show: play button, label and total time.
struct HeadingRow {
  std::string label;
  std::vector<kz::Track> tracks;
  kz::Album album;
  Player player;

  PlaySet playSet() const {
    // The lambda owns a copy and copies it again on each call, so the loader can run repeatedly
    // and after this row is gone. It is deliberately a plain function: as a coroutine itself, its
    // captures would die with the lambda object.
    return PlaySet{.load = [tracks = tracks] { return justThese(tracks); },
                   .label = label,
                   .thumb = album->thumb,
                   .picked = state::albumPick(album)};
  }

  View build(view::Context& context) const {
    const auto& fx = theme::fxOf(context);
    // These locals are captured by value below, since the callbacks and the layout step may run
    // when this HeadingRow no longer exists.
    const auto set = playSet();
    const auto who = player;
    const auto columns = fx::drawnColumns(context);
    const auto total = fx::formatDuration(totalLength(tracks));
    View play = Box{.width = kRowLead,
                    .padding = {0, 0, kPlayFromEdge, 0},
                    .align = view::Alignment::centerRight(),
                    .child = fx::FxIconButton{.icon = fx::namedIcon("play"),
                                              .onTap = [who, set] { who.run(fx::PlayAction::play, set); },
                                              .tooltip = "Play " + label,
                                              .box = kPlayBox,
                                              .iconSize = kPlayIcon}};
    const auto style = fx.body.withSize(14.5).withWeight(600).withColor(fx.colors.text);
    const std::string text = label;
    // The place of the time depends on the width, which is known only during layout. That width is
    // what remains inside the side padding.
    View body = view::LayoutBuilder{
        [text, style, columns, total, play](view::Context& c, const view::Constraints& cons) -> View {
          const auto& fx = theme::fxOf(c);
          View name = view::Text{text, style, view::kSingleLine};
          const auto x = WorkHeading::timeAt(columns, cons.maxWidth);
          // Without a duration column there is nothing to align to, so the time is left out and
          // the name takes the whole rest.
          if (!x) return view::Row{.children = {play, view::Expanded{.child = name}}};
          const double timeWidth = state::widthOf(TrackColumn::duration).value_or(0);
          // The widths before the time add up to x: kRowLead for the button, x - kRowLead - 12 for
          // the name, then the gap of 12. The clamp matters when duration is the first column,
          // where x equals kRowLead and the name's width would be -12. The empty expanded box
          // takes up what is left on the right.
          return view::Row{
              .children = {
                  play, Box{.width = std::max(0.0, *x - kRowLead - kTimeGap), .child = name}, view::Gap{kTimeGap},
                  Box{.width = timeWidth,
                      .align = view::Alignment::centerRight(),
                      .child =
                          fx::Mono{.text = total, .size = 11, .color = fx.colors.muted, .align = view::TextAlign::end}},
                  view::Expanded{.child = Box{}}}};
        }};
    auto menu = [who, set](view::Point at) {
      // The view is still shown when its menu opens; the entries then hold only the player.
      auto state = who.owner.lock();
      // Must come before context() is used, as the gesture's closure can outlive the view.
      if (!state || !state->mounted()) return;
      base::spawn(fx::showFxMenu(state->context(), at,
                                 playEntries(state->context(), set,
                                             {fx::PlayAction::play, fx::PlayAction::playNext,
                                              fx::PlayAction::addToQueue, fx::PlayAction::addToPlaylist})));
    };
    // Assistive technology hears the disc or work as a heading over the rows that follow it.
    return view::Semantics{.role = view::Role::heading,
                           .label = label,
                           .child = view::Gestures{.onLongPress = menu,
                                                   .onSecondaryTap = menu,
                                                   .child = Box{.height = kHeadingHeight,
                                                                .padding = {kSide, kTop, kSide, 0},
                                                                .align = view::Alignment::topLeft(),
                                                                .child = body}}};
  }
};

}  // namespace

// Gives the left edge of the duration column within a row of the given width, or nothing when that
// column is not drawn or had to give way. One pass adds up fixed widths and flex shares, a second
// walks the columns up to duration.
std::optional<double> WorkHeading::timeAt(const std::vector<TrackColumn>& drawn, double width) {
  // The rows under the heading let the same columns give way.
  const auto columns = state::fittedColumns(drawn, width - kRowLead - kRowTrail);
  double fixed = kRowLead + kRowTrail;
  int shares = 0;
  for (const auto column : columns) {
    if (const auto w = state::widthOf(column))
      fixed += *w;
    else
      shares += state::flexOf(column);
  }
  // With 300 left over and 3 shares a unit is 100, so a column of flex 2 moves x by 200. Without
  // flexible columns nothing is divided, and a row too narrow for its fixed columns gives flexible
  // ones no width.
  const double unit = shares ? std::max(0.0, width - fixed) / shares : 0;
  double x = kRowLead;
  for (const auto column : columns) {
    // Returns before the column's own width is added, hence its left edge.
    if (column == TrackColumn::duration) return x;
    const auto w = state::widthOf(column);
    x += w ? *w : state::flexOf(column) * unit;
  }
  return std::nullopt;
}

View WorkHeading::build(view::Context&) const {
  // The tracks passed here decide both the total shown and what the button and the menu play.
  return HeadingRow{.label = work, .tracks = tracks, .album = album, .player = player};
}

View DiscHeading::build(view::Context&) const {
  return HeadingRow{.label = disc.label(), .tracks = tracks, .album = album, .player = player};
}

}  // namespace ui::album
