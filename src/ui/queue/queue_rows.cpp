/*
 * Builds the rows from plain values and callbacks, and gives pointer, keyboard and assistive
 * technology their ways to the same actions. Both track rows nest alike: the accessible node
 * outermost, then the focus target with its keys, then the focus ring with the pointer gestures
 * inside it. A handle on the outermost view lets the menu key open, at the row's middle, the menu
 * that a secondary click opens at the pointer. Nothing here changes the queue itself: edits leave
 * through the callbacks, and an unset callback leaves its key unhandled, the menu key excepted.
 */
#include "ui/queue/queue_rows.hpp"

#include "theme/fx_theme.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/item_entries.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/shadow.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/queue/queue_texts.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::queue {

using view::Box;
using view::View;

namespace {

constexpr view::Color kDashes = 0xFF35333C;
constexpr double kDashRadius = 8;
constexpr double kDash = 4;
// Counted from the start of one dash to the start of the next, so the gap is 7 - 4 = 3 px. It has
// to stay larger than kDash for a gap to remain.
constexpr double kDashStep = 7;

// The column is centred, so a title without an artist sits in the middle of the row instead of
// above an empty second line. The row playing now passes weight 600, the upcoming rows 500.
View titleAndArtist(view::Context& c, const kz::Track& track, int weight) {
  const auto& fx = theme::fxOf(c);
  std::vector<View> lines{view::Text{
      track->title, theme::makeStyle("Geist", weight, 13.5, 18, {.color = fx.colors.text}), view::kSingleLineLeft}};
  if (!track->artistName.empty()) lines.push_back(view::Text{track->artistName, fx.rowSub, view::kSingleLineLeft});
  return view::Column{.children = std::move(lines), .main = view::MainAxis::center, .cross = view::CrossAxis::stretch};
}

/// Opens a menu at the middle of the element behind `anchor` (the menu key).
void menuAtMiddle(const view::Handle<>& anchor, const std::function<void(view::Point)>& onMenu) {
  // With no menu callback, or a handle that has no element, nothing opens; the key handlers that
  // call this still report the key as handled.
  if (onMenu && anchor.element()) onMenu(anchor.element()->globalRect().center());
}

/// The title and, when there is one, the artist, as assistive technology reads a row.
std::string spoken(const kz::Track& track) {
  // "Intro" by "Ann" becomes "Intro, Ann"; without an artist it stays "Intro", with no trailing
  // comma.
  return track->artistName.empty() ? track->title : track->title + ", " + track->artistName;
}

// Shift+F10 is the customary substitute on keyboards without a Menu key. Press and release are not
// told apart here, so each caller checks the event's action first.
bool isMenuKey(const view::KeyEvent& event) {
  return event.key == "Menu" || (event.key == "F10" && event.modifiers.shift);
}

}  // namespace

// Stacks its layers back to front: the veiled cover if there is art, then the content. Without art
// the content lies straight on the raised fill. The row is put together before it is wrapped for
// focus, and the focus builder reuses that finished row whenever the ring comes or goes.
View NowPlayingRow::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  std::vector<View> layers;
  if (art) {
    // The cover fills the row blurred at half strength, under a veil that deepens to the right; the layer keeps
    // its picture, so the playing bars in front never blur it again.
    layers.push_back(view::Positioned::fill(view::RepaintBoundary{
        .child = view::Stack{
            .children =
                {view::Positioned::fill(view::Opacity{.opacity = 0.5, .child = fx::FxArt{.uri = art, .radius = 10}}),
                 view::Positioned::fill(view::BackdropBlur{
                     .sigma = 18,
                     .child = Box{.gradient = view::Gradient{.from = view::Alignment::centerLeft(),
                                                             .to = view::Alignment::centerRight(),
                                                             .stops = {{0, fx.colors.raised.withOpacity(0.35)},
                                                                       {1, fx.colors.raised.withOpacity(0.85)}}}}})},
            .fit = view::StackFit::expand}}));
  }
  // Pushed last so that it is painted over the cover. The text starts at 8 + 44 + 12 = 64 px, and
  // the bars have a fixed box of 28 px, so their drawing never changes the width left for the
  // title.
  layers.push_back(
      Box{.padding = view::Insets{.left = 8, .right = 6},
          .child = view::Row{
              .children = {Box{.width = 44, .height = 44, .child = fx::FxArt{.uri = art, .radius = 5, .shadow = true}},
                           view::Gap{12}, view::Expanded{.child = titleAndArtist(context, track, 600)},
                           Box{.width = 28,
                               .align = view::Alignment::center(),
                               .child = fx::NowPlayingBars{.height = 14, .playing = playing}}},
              .cross = view::CrossAxis::center}});
  // Copied out of the row, because the closures below can run after this value is gone.
  const auto menu = onMenu;
  view::Handle<> anchor;
  // The clip keeps the blurred cover inside the rounded corners; the focus ring below uses the
  // same radius of 10.
  View row = Box{.height = 60,
                 .fill = fx.colors.raised,
                 .radius = 10,
                 .clip = true,
                 .child = view::Stack{.children = std::move(layers), .fit = view::StackFit::expand}};
  // The reader's node lies around the focus, so that the row reached with Tab is heard by its name.
  return View(view::Semantics{.role = view::Role::group,
                              .label = "Now playing: " + spoken(track),
                              .child = view::Focusable{
                                  .onKey =
                                      [anchor, menu](const view::KeyEvent& event) {
                                        // Only a press counts. A release, or a key other than the
                                        // menu key, is returned as unhandled.
                                        if (event.action != view::KeyAction::down || !isMenuKey(event)) return false;
                                        menuAtMiddle(anchor, menu);
                                        return true;
                                      },
                                  .builder = [row, menu](view::Context& c, bool, bool ring) -> View {
                                    return fx::withFocusRing(
                                        c, view::Gestures{.onLongPress = menu, .onSecondaryTap = menu, .child = row},
                                        ring, 10);
                                  }}})
      .withHandle(anchor);
}

// Combines three ways in: the accessible node carries the actions, the focus target maps keys to
// them, and the gestures serve the pointer. The closures work on a copy of the row, so they do not
// depend on this value living on.
View NextUpRow::build(view::Context&) const {
  const auto row = *this;
  view::Handle<> anchor;
  // A reader hears the row by its track where the focus lands, and finds its removal and moves among its actions.
  std::vector<view::SemanticsAction> actions;
  // Only set callbacks become actions, so the first entry, which has no onMoveUp, does not offer
  // "Move up" to a reader.
  if (onRemove) actions.push_back({.name = "Remove", .run = onRemove});
  if (onMoveUp) actions.push_back({.name = "Move up", .run = onMoveUp});
  if (onMoveDown) actions.push_back({.name = "Move down", .run = onMoveDown});
  View focusable = view::Focusable{
      .onKey =
          [row, anchor](const view::KeyEvent& event) {
            // Releases are left out, so that pressing and letting go of a key does not run its
            // command twice.
            if (event.action == view::KeyAction::up) return false;
            if (view::isActivation(event) && row.onPlay) {
              row.onPlay();
              return true;
            }
            if ((event.key == "Delete" || event.key == "KP_Delete") && row.onRemove) {
              row.onRemove();
              return true;
            }
            // The callback is part of the condition: at the top of the list Alt+Up fails this
            // test, falls through to the end and is returned as unhandled instead of being
            // swallowed.
            if (event.modifiers.alt && event.key == "Up" && row.onMoveUp) {
              row.onMoveUp();
              return true;
            }
            if (event.modifiers.alt && event.key == "Down" && row.onMoveDown) {
              row.onMoveDown();
              return true;
            }
            if (isMenuKey(event)) {
              menuAtMiddle(anchor, row.onMenu);
              return true;
            }
            return false;
          },
      .builder = [row](view::Context& c, bool, bool ring) -> View {
        // Hover is tracked inside the focus builder, so the innermost builder knows both the
        // pointer and the ring and can light the row for either.
        View body = view::Hover{.builder = [row, ring](view::Context& c, bool hovered) -> View {
          const auto& fx = theme::fxOf(c);
          // A click focuses the row too (and its menu hands the focus back to it), so only a focus that came from
          // the keyboard keeps it lit once the pointer has gone.
          const bool lit = hovered || ring;
          // A narrow row leaves (40 - 28) / 2 = 6 px above and below the art, a full one (52 - 36)
          // / 2 = 8 px.
          const double side = row.narrow ? 28 : 36;
          // The cross is for the pointer: the keyboard removes the focused row with Delete, and a
          // reader finds the removal among the row's actions as well as on the cross itself.
          View remove = view::AnimatedOpacity{
              .opacity = lit ? 1.0 : 0.0,
              .duration = fx.motion.hover,
              .child = view::ExcludeFocus{.child = fx::FxIconButton{.icon = fx::crossIcon(),
                                                                    .onTap = row.onRemove,
                                                                    .tooltip = "Remove",
                                                                    .label = "Remove " + row.track->title,
                                                                    .box = 28,
                                                                    .iconSize = 15}}};
          // At rest the fill is the raised colour at zero opacity, so the animation fades that
          // colour in and does not pass through another one. The cross is part of the row even
          // while invisible and keeps its 28 px, so the title and the duration do not shift on
          // hover.
          return view::AnimatedBox{
              .box = Box{.height = row.narrow ? 40.0 : 52.0,
                         .padding = row.narrow ? view::Insets::horizontal(4) : view::Insets{.left = 12, .right = 8},
                         .fill = lit ? fx.colors.raised : fx.colors.raised.withOpacity(0),
                         .radius = 9,
                         .child =
                             view::Row{
                                 .children = {Box{.width = side,
                                                  .height = side,
                                                  .child = fx::FxArt{.uri = row.art, .radius = 4, .fade = true}},
                                              view::Gap{row.narrow ? 8.0 : 10.0},
                                              view::Expanded{.child = titleAndArtist(c, row.track, 500)}, view::Gap{8},
                                              fx::Mono{.text = fx::formatDuration(row.track->duration),
                                                       .size = 11.5,
                                                       .color = fx.colors.faint},
                                              view::Gap{4}, remove},
                                 .cross = view::CrossAxis::center}},
              .duration = fx.motion.hover};
        }};
        // The key is built from the entry's id, not the track's, so that a track queued twice does
        // not have a click on one copy paired with a click on the other.
        body = view::Gestures{.onDoubleTap = row.onPlay,
                              .doubleTapKey = "queue entry " + std::to_string(row.entryId),
                              .onLongPress = row.onMenu,
                              .onSecondaryTap = row.onMenu,
                              .child = body};
        return fx::withFocusRing(c, body, ring, 9);
      }};
  // A reader's press runs onPlay directly; the double click is asked of the pointer alone.
  return View(view::Semantics{.role = view::Role::listItem,
                              .label = spoken(track),
                              .onPress = onPlay,
                              .actions = std::move(actions),
                              .child = std::move(focusable)})
      .withHandle(anchor);
}

void paintDashedEdge(view::Canvas& canvas, view::Size size, view::Color color) {
  // The outline is one pixel smaller than the size in each direction, so a side of 1 px or less
  // would leave it no extent.
  if (size.width <= 1 || size.height <= 1) return;
  // A 1 px stroke is centred on its path, so the half pixel of inset keeps it within the bounds:
  // for 300 x 44 the path measures 299 x 43 from (0.5, 0.5), and the stroke covers the outermost
  // pixel on each side.
  canvas.strokeRounded({0.5, 0.5, size.width - 1, size.height - 1}, view::Radii::all(kDashRadius),
                       view::Stroke{.width = 1, .color = color, .dashes = {kDash, kDashStep - kDash}});
}

// Hover changes the wording and the colours but not the height, so the rows around it stay where
// they are. The hover body is built once and handed to the focus builder, which only adds the
// ring.
View MoreRow::build(view::Context&) const {
  const auto row = *this;
  View body = view::Hover{
      .builder = [row](view::Context& c, bool hovered) -> View {
        const auto& fx = theme::fxOf(c);
        const auto color = hovered ? fx.colors.faint : view::Color(kDashes);
        View text = hovered
                        ? view::Text{"Load more", theme::makeStyle("Geist", 500, 12.5, 16, {.color = fx.colors.text})}
                        : view::Text{moreLabel(row.hidden),
                                     theme::makeStyle("Geist", 400, 12.5, 16, {.color = fx.colors.muted})};
        return view::CustomPaint{
            .painter = [color](view::Canvas& canvas, view::Size size) { paintDashedEdge(canvas, size, color); },
            .child = Box{.height = row.narrow ? 36.0 : 44.0, .align = view::Alignment::center(), .child = text}};
      },
      .cursor = view::Cursor::click};
  // The spoken label keeps the count even while the visible text reads "Load more". The fixed key
  // names the row independently of that count, which changes as more entries are shown.
  return View(fx::FxFocusable{
                  .onTap = onTap,
                  .builder = [body](view::Context& c, bool ring) { return fx::withFocusRing(c, body, ring, 8); },
                  .label = "Show " + std::to_string(hidden) + " more"})
      .keyed("queue.more");
}

// The caption and the label share the width that the detail leaves, each on a single line, within
// a fixed height of 64 px.
View PlayingFromFooter::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  std::vector<View> row{view::Expanded{
      .child = view::Column{
          .children = {view::Text{caption,
                                  theme::makeStyle("Geist", 600, 9.5, 13, {.color = fx.colors.muted, .tracking = 0.08}),
                                  view::kSingleLine},
                       view::Text{label, theme::makeStyle("Geist", 600, 14, 19, {.color = fx.colors.text}),
                                  view::kSingleLine}},
          .main = view::MainAxis::center,
          .cross = view::CrossAxis::stretch}}};
  // Without a detail the gap is left out too, so the label can run up to the padding.
  if (detail) {
    row.push_back(view::Gap{10});
    row.push_back(view::Text{*detail, theme::monoAt(11.5, fx.colors.faint), view::kSingleLine});
  }
  return Box{.height = 64,
             .padding = view::Insets::horizontal(16),
             .child = view::Row{.children = std::move(row), .cross = view::CrossAxis::center}};
}

}  // namespace ui::queue
