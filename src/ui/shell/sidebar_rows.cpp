/*
 * Builds the sidebar's rows and small buttons as view trees: section, playlist and radio rows, the
 * header and foot buttons, and the backing for a dragged row. The interactive rows share one
 * nesting: menu gestures outermost, then hover, then the focusable that takes the tap, then the
 * focus ring around an animated box. Hover and focus come in as builder arguments, so the colours
 * are worked out again inside the builders. These builders run after the function that made them
 * has returned, so they capture copies, never references to parameters. Selection, playing and
 * drop state all come from the caller.
 */
#include "ui/shell/sidebar_rows.hpp"

#include <utility>

#include "base/async.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/shadow.hpp"
#include "ui/fx/tip.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/shell/icons.hpp"
#include "ui/shell/nav_sections.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::shell {

using state::NavSection;
using view::Alignment;
using view::Box;
using view::Color;
using view::View;

namespace {

/// The outline of a playlist's row while dragged tracks hover over it.
constexpr double kDropOutline = 1.5;

// Has no fields of its own. It is a state rather than a plain view because opening the menu needs
// a context that is still there at the time of the tap.
class NewPlaylistButtonState final : public view::State<NewPlaylistButton> {
 protected:
  // The tap callback holds the state weakly: a strong pointer would let the button's view keep
  // alive the state that built it. A tap that arrives after the state is gone or unmounted does
  // nothing, so open() may rely on context().
  View build(view::Context&) override {
    std::weak_ptr<NewPlaylistButtonState> self = std::static_pointer_cast<NewPlaylistButtonState>(shared_from_this());
    View button = headerButton(
        fx::plusIcon(),
        [self] {
          if (auto held = self.lock(); held && held->mounted()) held->open();
        },
        "New playlist");
    // In the narrow sidebar the tip goes to the right, otherwise below the button.
    return fx::FxTip{.text = "New playlist",
                     .keys = {{"New playlist", "Ctrl+N"}},
                     .side = view().narrow ? fx::TipSide::right : fx::TipSide::bottom,
                     .child = button};
  }

 private:
  // Builds the entries afresh at each tap, from the callbacks the widget holds at that moment.
  void open() {
    std::vector<fx::FxMenuEntry> entries;
    // An entry is there only if its callback is set, so a caller leaves one out by leaving its
    // callback empty.
    if (view().onNewPlaylist)
      entries.push_back(
          {.label = "Playlist", .icon = icons::playlist, .shortcut = "Ctrl N", .onTap = view().onNewPlaylist});
    if (view().onNewSmartPlaylist)
      entries.push_back({.label = "Smart playlist", .icon = icons::sparkles, .onTap = view().onNewSmartPlaylist});
    // The menu runs as a spawned task that open() doesn't wait for. The entries are moved into it
    // because the local vector ends with this call.
    base::spawn(fx::showFxMenuBelow(context(), std::move(entries),
                                    view().narrow ? fx::MenuAlign::bottomLeft : fx::MenuAlign::bottomRight,
                                    {.minWidth = 200}));
  }
};

}  // namespace

// Gives a dragged row a raised fill and a shadow. The lift is used directly as the shadow's
// opacity, so a caller can animate it from 0, where no shadow shows, up to 1.
View dragProxy(view::Context& c, View row, double lift) {
  const auto& fx = theme::fxOf(c);
  return Box{.fill = fx.colors.raised,
             .radius = 8,
             .shadows = {fx::boxShadow(fx.colors.shadow.withOpacity(lift), {0, 4}, 16)},
             .child = std::move(row)};
}

// The row for one section. When narrow it is just a centred icon, and the label moves to a tip;
// the label also names the focusable in both widths.
View navItem(NavSection section, bool selected, bool narrow, std::function<void()> onTap,
             std::function<void(view::Point)> onMenu) {
  const std::string label = sectionLabel(section);
  View row = view::Hover{
      .builder = [=](view::Context& c, bool hovered) -> View {
        return fx::FxFocusable{
            .onTap = onTap,
            .builder = [=](view::Context& c, bool ring) -> View {
              const auto& fx = theme::fxOf(c);
              // Selection is tested before hover, so pointing at the selected row doesn't dim its
              // fill to the 0.6 of a hovered one.
              const Color fill = selected  ? fx.colors.raised
                                 : hovered ? fx.colors.raised.withOpacity(0.6)
                                           : Color::transparent;
              // This colour is for the icon alone. The label below picks its own and never takes
              // the accent, so a selected row has an accented icon beside normal text.
              const Color ink = selected ? fx.colors.accentSoft : hovered ? fx.colors.text : fx.colors.muted;
              std::vector<View> parts = {fx::FxIcon{.icon = icons::section(section), .size = 18, .color = ink}};
              if (!narrow) {
                parts.push_back(view::Gap{12});
                // Expanded gives the text the width left over after the icon and gap, which is
                // what lets a long label end in an ellipsis instead of pushing past the row.
                parts.push_back(view::Expanded{
                    .child = view::Text{
                        label,
                        fx.body.withSize(13.5).withColor(selected || hovered ? fx.colors.text : fx.colors.muted),
                        {.ellipsis = true, .wrap = false}}});
              }
              return fx::withFocusRing(
                  c,
                  view::AnimatedBox{
                      .box = Box{.height = kNavRow,
                                 .padding = narrow ? view::Insets{} : view::Insets::horizontal(10),
                                 .fill = fill,
                                 .radius = 8,
                                 .child = view::Row{.children = std::move(parts),
                                                    .main = narrow ? view::MainAxis::center : view::MainAxis::start}},
                      .duration = fx.motion.hover},
                  ring, 8);
            },
            .label = label};
      },
      .cursor = view::Cursor::click};
  // Long press and secondary tap share one handler, so the menu can be reached by touch as well as
  // by mouse. It receives the point of the gesture.
  row = view::Gestures{.onLongPress = onMenu, .onSecondaryTap = onMenu, .child = row};
  if (narrow) row = fx::FxTip{.text = label, .side = fx::TipSide::right, .child = row};
  return row;
}

// The label isn't drawn; it only names the focusable, and a caller that wants a tip wraps the
// button itself, as NewPlaylistButtonState does. The icon comes in by reference and is captured by
// value, since the builder outlives the call.
View headerButton(const fx::FxIconData& icon, view::Action onTap, const std::string& label) {
  return fx::FxFocusable{.onTap = std::move(onTap),
                         .builder = [icon](view::Context& c, bool ring) -> View {
                           const auto& fx = theme::fxOf(c);
                           return fx::withFocusRing(
                               c,
                               Box{.width = 26,
                                   .height = 26,
                                   .align = Alignment::center(),
                                   .radius = 6,
                                   .border = {1, fx.colors.border},
                                   .child = fx::FxIcon{.icon = icon, .size = 14, .color = fx.colors.muted}},
                               ring, 6);
                         },
                         .label = label};
}

std::shared_ptr<view::StateBase> NewPlaylistButton::createState() const {
  return std::make_shared<NewPlaylistButtonState>();
}

// Draws cover, title and marks when wide, and the cover alone when narrow, with the rest told in a
// tip.
View PlaylistRow::build(view::Context&) const {
  // The builders below need the row's data after this call, when `this` may no longer exist, so
  // they capture this copy instead of the members.
  const PlaylistRow p = *this;
  View row = view::Hover{
      .builder = [p](view::Context& c, bool hovered) -> View {
        return fx::FxFocusable{
            .onTap = p.onTap,
            .builder = [p, hovered](view::Context& c, bool ring) -> View {
              const auto& fx = theme::fxOf(c);
              // A row that tracks are being dragged over gets the same fill as a selected one; the
              // outline further down tells the two apart.
              const Color fill = p.selected || p.dropHover ? fx.colors.raised
                                 : hovered                 ? fx.colors.raised.withOpacity(0.6)
                                                           : Color::transparent;
              View content;
              if (p.narrow) {
                std::vector<View> layers = {
                    Box{.width = 28,
                        .height = 28,
                        .child = fx::FxArt{.uri = p.cover, .radius = 5, .icon = icons::playlist, .fade = true}}};
                if (p.playing) {
                  // The playing dot hangs 3 over the cover's corner: on a 28 wide cover a dot of
                  // 10 spans 21 to 31. Its border has the panel's colour, which sets it off from
                  // the artwork.
                  layers.push_back(view::Positioned{.right = -3,
                                                    .bottom = -3,
                                                    .child = Box{.width = 10,
                                                                 .height = 10,
                                                                 .fill = fx.colors.lime,
                                                                 .circle = true,
                                                                 .border = {2, fx.colors.panel}}});
                }
                // The stack is centred as a whole, so the row's alignment follows the cover and
                // the dot doesn't shift it.
                content = Box{.align = Alignment::center(), .child = view::Stack{.children = std::move(layers)}};
              } else {
                // The title takes the row's width; a smart playlist's mark follows it, the playing bars end the
                // row.
                std::vector<View> name = {view::Flexible{
                    .child = view::Text{p.playlist->title,
                                        fx.row.withColor(p.selected || hovered ? fx.colors.text : fx.colors.muted),
                                        {.ellipsis = true, .wrap = false}}}};
                // The title is Flexible, not Expanded, so a short title takes only its own width
                // and the mark sits right after it. A long one is cut short and leaves room for
                // the mark.
                if (p.smart) {
                  name.push_back(view::Gap{6});
                  name.push_back(fx::FxIcon{.icon = icons::sparkles, .size = 11, .color = fx.colors.faint});
                }
                std::vector<View> parts = {
                    Box{.width = 24,
                        .height = 24,
                        .child = fx::FxArt{.uri = p.cover, .radius = 4, .icon = icons::playlist, .fade = true}},
                    view::Gap{10},
                    view::Expanded{.child = view::Row{.children = std::move(name), .cross = view::CrossAxis::center}}};
                // Two flags are at work: `playing` decides whether this row has bars at all, and
                // `playerPlaying` is passed on as the bars' own playing state.
                if (p.playing) {
                  parts.push_back(view::Gap{8});
                  parts.push_back(fx::NowPlayingBars{.height = 10, .barWidth = 2, .playing = p.playerPlaying});
                }
                content = view::Row{.children = std::move(parts)};
              }
              // The border keeps its width at all times and only its opacity changes. Adding it
              // just for the drop would shift the content, and starting from the accent at opacity
              // 0 lets the animation fade in the right hue.
              return fx::withFocusRing(
                  c,
                  view::AnimatedBox{
                      .box = Box{.height = p.narrow ? kPlaylistRowNarrow : kPlaylistRowWide,
                                 .padding = p.narrow ? view::Insets{} : view::Insets::horizontal(8),
                                 .fill = fill,
                                 .radius = 8,
                                 .border = {kDropOutline,
                                            p.dropHover ? fx.colors.accentSoft : fx.colors.accentSoft.withOpacity(0)},
                                 .child = content},
                      .duration = fx.motion.hover},
                  ring, 8);
            },
            .label = p.playlist->title};
      },
      .cursor = view::Cursor::click};
  // Without a menu handler the gesture layer is left out altogether.
  if (onMenu) row = view::Gestures{.onLongPress = onMenu, .onSecondaryTap = onMenu, .child = row};
  if (!narrow) return row;
  // Put together from left to right: a smart playlist of 12 tracks that is playing reads "Smart
  // playlist · 12 tracks · playing", an ordinary idle one just "12 tracks".
  std::string detail = smart ? "Smart playlist · " : "";
  detail += fx::countOf(playlist->trackCount, "track", "tracks");
  if (playing) detail += " · playing";
  return fx::FxTip{.text = playlist->title, .detail = detail, .side = fx::TipSide::right, .child = row};
}

// Differs from a playlist's row in its tap handling: the pointer selects with one click and plays
// with two, while the focusable's own action does both at once.
View RadioRow::build(view::Context&) const {
  const RadioRow r = *this;
  View row = view::Hover{
      .builder = [r](view::Context& c, bool hovered) -> View {
        const auto& fx = theme::fxOf(c);
        // The glyph's measures scale with this side: at 24 the corner radius is 4 and the icon
        // 13.92, at 28 they are about 4.67 and 16.24.
        const double s = r.narrow ? 28 : 24;
        View glyph = Box{.width = s,
                         .height = s,
                         .align = Alignment::center(),
                         .fill = fx.colors.raised,
                         .radius = s / 6,
                         .child = fx::FxIcon{
                             .icon = icons::section(NavSection::radios), .size = 0.58 * s, .color = fx.colors.muted}};
        // A live radio is marked by the dot only when narrow; the wide row has room for bars
        // instead.
        if (r.narrow && r.live) {
          glyph = view::Stack{.children = {glyph, view::Positioned{.right = -3,
                                                                   .bottom = -3,
                                                                   .child = Box{.width = 10,
                                                                                .height = 10,
                                                                                .fill = fx.colors.lime,
                                                                                .circle = true,
                                                                                .border = {2, fx.colors.panel}}}}};
        }
        std::vector<View> parts = {glyph};
        if (!r.narrow) {
          parts.push_back(view::Gap{10});
          parts.push_back(view::Expanded{
              .child = view::Text{r.radio.name,
                                  fx.row.withColor(r.selected || hovered ? fx.colors.text : fx.colors.muted),
                                  {.ellipsis = true, .wrap = false}}});
          // The bars and the play button share the end of the row, and the bars win: hovering a
          // live radio offers no play button. Otherwise the button shows only under the pointer
          // and only if there is something to call.
          if (r.live)
            parts.push_back(fx::NowPlayingBars{.height = 10, .barWidth = 2, .playing = r.playerPlaying});
          else if (hovered && r.onPlay)
            parts.push_back(fx::FxTip{
                .text = "Play", .side = fx::TipSide::right, .child = fx::FxPlayCircle{.onTap = r.onPlay, .size = 22}});
        }
        // From the keyboard there is no second click to wait for: Enter plays the radio, as on a track's row.
        view::Action press = r.onTap;
        // Selects first and then plays, the same order a double click gives. Without onPlay the
        // press stays a plain select. The select callback may be empty and is checked; play was
        // checked before it was captured.
        if (r.onPlay)
          press = [select = r.onTap, play = r.onPlay] {
            if (select) select();
            play();
          };
        // The parts are captured ready-made because they depend on hover but not on the focus
        // ring. The double-tap key comes from the radio's id, so it stays the same when hover
        // rebuilds the row between two clicks.
        return fx::FxFocusable{
            .onTap = press,
            .builder = [r, hovered, parts](view::Context& c, bool ring) -> View {
              const auto& fx = theme::fxOf(c);
              const Color fill = r.selected ? fx.colors.raised
                                 : hovered  ? fx.colors.raised.withOpacity(0.6)
                                            : Color::transparent;
              // Inside the focusable's own tap, so that the pointer's clicks come here: one selects the radio at
              // once and a second one soon after plays it.
              return fx::withFocusRing(
                  c,
                  view::Gestures{.onTap = r.onTap,
                                 .onDoubleTap = r.onPlay,
                                 .doubleTapKey = "radio " + r.radio.id,
                                 .child =
                                     view::AnimatedBox{
                                         .box = Box{.height = r.narrow ? kPlaylistRowNarrow : kPlaylistRowWide,
                                                    .padding = r.narrow ? view::Insets{} : view::Insets::horizontal(8),
                                                    .fill = fill,
                                                    .radius = 8,
                                                    .child = view::Row{.children = parts,
                                                                       .main = r.narrow ? view::MainAxis::center
                                                                                        : view::MainAxis::start}},
                                         .duration = fx.motion.hover}},
                  ring, 8);
            },
            .label = r.radio.name};
      },
      .cursor = view::Cursor::click};
  row = view::Gestures{.onLongPress = onMenu, .onSecondaryTap = onMenu, .child = row};
  if (!narrow) return row;
  // The narrow row shows no name and no play button, so the tip gives the name and says how to
  // start the radio.
  return fx::FxTip{.text = radio.name,
                   .detail = live ? "Radio · playing" : "Radio · double-click to play",
                   .side = fx::TipSide::right,
                   .child = row};
}

// An empty onTap is what disables the button; there is no separate flag. It then keeps the basic
// cursor and ignores hover, but still shows its tip, which can say why it can't be used.
View footIconButton(const FootButton& b) {
  const bool enabled = static_cast<bool>(b.onTap);
  View button = view::Hover{
      .builder = [=](view::Context& c, bool hovered) -> View {
        return fx::FxFocusable{
            .onTap = b.onTap,
            .builder = [=](view::Context& c, bool ring) -> View {
              const auto& fx = theme::fxOf(c);
              Color fill = Color::transparent;
              // This case comes first, so over the analyzer the button always has a solid theme
              // colour behind it rather than a transparent one. An active button there is told
              // apart by its ink alone.
              if (b.overAnalyzer)
                fill = hovered && enabled ? fx.colors.raised : fx.colors.window;
              else if (b.active)
                fill = fx.colors.raised;
              else if (hovered && enabled)
                fill = fx.colors.raised.withOpacity(0.6);
              // Active is tested before disabled, so an active button keeps its accent even with
              // no action to run.
              const Color ink = b.active   ? fx.colors.accentSoft
                                : !enabled ? fx.colors.faint.withOpacity(0.5)
                                : hovered  ? fx.colors.text
                                           : fx.colors.faint;
              return fx::withFocusRing(
                  c,
                  view::AnimatedBox{.box = Box{.width = kFootButton,
                                               .height = kFootButton,
                                               .align = Alignment::center(),
                                               .fill = fill,
                                               .radius = 8,
                                               .child = fx::FxIcon{.icon = b.icon, .size = 16, .color = ink}},
                                    .duration = fx.motion.hover},
                  ring, 8);
            },
            .label = b.text,
            .pressed = b.pressed};
      },
      .cursor = enabled ? view::Cursor::click : view::Cursor::basic};
  return fx::FxTip{
      .text = b.text, .detail = b.detail, .side = b.narrow ? fx::TipSide::right : fx::TipSide::top, .child = button};
}

// Words the collapse button for three cases, with forcedNarrow ahead of narrow because there a tap
// could not widen the sidebar. The icon and the tip's side follow `narrow` alone, so a caller that
// passes forcedNarrow should pass narrow too.
View footButton(bool narrow, bool forcedNarrow, bool userCollapsed, view::Action onTap, bool overAnalyzer) {
  std::string text, detail;
  if (forcedNarrow) {
    text = "Widen the window to expand the sidebar";
    // Promised only if the user hasn't collapsed the sidebar: otherwise it would stay narrow even
    // with room to spare.
    if (!userCollapsed) detail = "It opens again by itself when there is room.";
  } else if (narrow) {
    text = "Expand the sidebar";
  } else {
    text = "Collapse the sidebar";
    detail = "Icons and playlist covers only.";
  }
  // When forced narrow, the caller's action is dropped for an empty one, which footIconButton
  // draws as disabled.
  return footIconButton(FootButton{.icon = narrow ? icons::panelExpand : icons::panelCollapse,
                                   .onTap = forcedNarrow ? view::Action() : std::move(onTap),
                                   .overAnalyzer = overAnalyzer,
                                   .narrow = narrow,
                                   .text = std::move(text),
                                   .detail = std::move(detail)});
}

}  // namespace ui::shell
