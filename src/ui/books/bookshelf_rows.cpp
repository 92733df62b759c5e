/*
 * Turns the player's state and the shelf's books into view trees for the rows. Chapter, bookmark
 * and book rows each fill in a ShelfRow, which handles taps, keys, the menu and the spoken label,
 * and hand it a builder that draws the body for the current hover state. The playing book's card
 * does without ShelfRow, as it has a menu but no tap action. Text and bars that follow playback
 * sit inside a BookPosition, whose builder reads the player again on each call. Handlers and
 * builders run after build has returned, so they hold copies of the row or of the shared player
 * pointer.
 */
#include "ui/books/bookshelf_rows.hpp"

#include <algorithm>
#include <cmath>

#include "playback/player_service.hpp"
#include "theme/fx_theme.hpp"
#include "ui/books/book_actions.hpp"
#include "ui/books/bookshelf_list.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/view_helpers.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::audiobooks {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using view::Box;
using view::View;

namespace {

constexpr view::Color kTrack = 0xFF35333C;
// Also the constant fill of the playing book's card, so a hovered row and that card look alike.
constexpr view::Color kRowHover = 0xFF1D1C22;

// Cuts toward zero and does not round: 1.9 ms counts as 1 and 0.9 ms as 0. A positive length can
// therefore come out as 0, so code that divides by the result has to rule that out first.
std::int64_t wholeMs(Micros value) { return duration_cast<milliseconds>(value).count(); }
std::string clock(Micros value) { return fx::formatDuration(duration_cast<milliseconds>(value)); }

/// A 3 px bar with round ends: the share heard in the accent colour over the track.
struct Progress {
  double fraction = 0;
  View build(view::Context& context) const {
    const double share = std::clamp(fraction, 0.0, 1.0);
    // Looked up here because the painter gets only a canvas and a size, with no context to read
    // the theme from.
    const auto fill = theme::fxOf(context).colors.accentSoft;
    return view::CustomPaint{.painter =
                                 [share, fill](view::Canvas& canvas, view::Size size) {
                                   const auto radii = view::Radii::all(2);
                                   canvas.fillRounded({0, 0, size.width, size.height}, radii, kTrack);
                                   // With nothing heard only the track is painted. A share of 0.25
                                   // on a bar 200 px wide fills the first 50 px.
                                   if (share > 0)
                                     canvas.fillRounded({0, 0, size.width * share, size.height}, radii, fill);
                                 },
                             .size = view::Size{0, 3}};
  }
};

// Dimming applies to track and fill together. At full opacity the bar is returned without the
// extra Opacity layer.
View progressBar(double fraction, double opacity = 1) {
  View bar = Box{.height = 3, .child = Progress{fraction}};
  return opacity < 1 ? View(view::Opacity{.opacity = opacity, .child = bar}) : bar;
}

/// A row that acts on two taps, opens its menu on a secondary click, a long press or the menu key, and takes
/// Enter from the keyboard as the pair of taps.
struct ShelfRow {
  /// Names what the row shows, so that two taps pair even when the shelf is rebuilt between them.
  std::string key;
  // May be empty; an activation key is then not consumed by the first test in onKey and goes on to
  // the menu test.
  view::Action action;
  // Receives the point to open the menu at. Chapter rows leave it empty, so menuAtRow tests it
  // before calling.
  std::function<void(view::Point)> onMenu;
  std::string label;
  std::optional<view::Cursor> cursor;
  // Draws the row's body. It is called from inside Hover after build has returned, so it must own
  // whatever it captures.
  std::function<View(view::Context&, bool hovered)> builder;

  // Nests the row from the inside out: hover, gestures, focus ring, focus, and the reader's node
  // around them. The handle is captured by the key handler before withHandle attaches it, which
  // works because the element is looked up only when the key is pressed; with no element then, no
  // menu opens.
  View build(view::Context&) const {
    const auto row = *this;
    view::Handle<> anchor;
    auto menuAtRow = [anchor, onMenu = row.onMenu] {
      if (onMenu && anchor.element()) onMenu(anchor.element()->globalRect().center());
    };
    // The row's node is around its focus, so that a reader hears the row's name where Tab lands.
    View focus = View(view::Focusable{.onKey =
                                          [row, menuAtRow](const view::KeyEvent& event) {
                                            // Only the press counts; acting on the release too
                                            // would run the action twice for one keystroke.
                                            if (event.action != view::KeyAction::down) return false;
                                            if (view::isActivation(event) && row.action) {
                                              row.action();
                                              return true;
                                            }
                                            if (event.key == "Menu" || (event.key == "F10" && event.modifiers.shift)) {
                                              menuAtRow();
                                              return true;
                                            }
                                            return false;
                                          },
                                      .builder = [row](view::Context& c, bool, bool ring) -> View {
                                        View body = view::Hover{.builder = row.builder, .cursor = row.cursor};
                                        // The key is built from the row's content, not its place
                                        // in the list: a book with id 7 gives "shelf book.7" in
                                        // every rebuild. Two rows sharing a key could have one tap
                                        // on each taken as a pair.
                                        body = view::Gestures{.onDoubleTap = row.action,
                                                              .doubleTapKey = "shelf " + row.key,
                                                              .onLongPress = row.onMenu,
                                                              .onSecondaryTap = row.onMenu,
                                                              .child = body};
                                        return fx::withFocusRing(c, body, ring, 8);
                                      }})
                     .withHandle(anchor);
    // A press from a reader runs the action at once, without needing a second tap.
    return view::Semantics{.role = view::Role::button, .label = row.label, .onPress = row.action, .child = focus};
  }
};

/// The slot at a row's left: a dot, a check or an icon, 14 px wide.
View slot(View child) { return Box{.width = 14, .align = view::Alignment::center(), .child = std::move(child)}; }

View checkIcon(view::Context& c) {
  return fx::FxIcon{.icon = fx::namedIcon("check"), .size = 12, .color = theme::fxOf(c).colors.faint};
}

/// The line of a chapter or bookmark row: slot, title and the time at the right.
View lineRow(View lead, View title, View time, bool compact) {
  // The title takes the width that is left, so a long one is cut short and the time stays in view.
  // The title starts at 8 + 14 + 6 = 28 px in a compact row and at 40 px otherwise.
  return Box{.height = compact ? 30.0 : 34.0,
             .padding = view::Insets{.left = compact ? 8.0 : 20.0, .right = 12},
             .child = view::Row{.children = {slot(std::move(lead)), view::Gap{6},
                                             view::Expanded{.child = std::move(title)}, view::Gap{10}, std::move(time)},
                                .cross = view::CrossAxis::center}};
}

// The resting fill is the hover colour at zero opacity, so the fade changes only opacity and
// passes through no other tint.
View hoverFill(bool hovered, View child, double radius) {
  return view::AnimatedBox{.box = Box{.fill = hovered ? kRowHover : view::Color(kRowHover).withOpacity(0),
                                      .radius = radius,
                                      .child = std::move(child)},
                           .duration = std::chrono::milliseconds(120)};
}

/// What a reader hears of a chapter: its title, whether it is the current one or was heard, and its time.
std::string spoken(const ChapterRow& row) {
  const Micros length = row.span.second - row.span.first;
  std::string said = row.title;
  // Being current outranks having been heard, so a chapter that is both is read only as current.
  if (row.player) {
    said += ", current";
  } else if (row.heard) {
    said += ", heard";
  }
  // The current chapter is left out: this label is made in ChapterRow::build, outside
  // BookPosition, and would not keep up with a moving position.
  if (!row.player && row.partPlace && wholeMs(length) >= 1)
    return said + ", " + clock(*row.partPlace) + " of " + clock(length);
  return said + ", " + clock(length);
}

/// A row under the line with a progress bar laid along its bottom edge.
View withBarBelow(View row, View bar, bool compact) {
  // The bar lies over the row and adds no height, so chapters with and without one stay equally
  // tall. The insets 8, 20 and 12 repeat lineRow's padding; change them together or the bar no
  // longer lines up with the text.
  return view::Stack{
      .children = {row,
                   view::Positioned{
                       .left = compact ? 8.0 : 20.0, .right = 12, .bottom = 3, .height = 3, .child = std::move(bar)}},
      .fit = view::StackFit::loose};
}

}  // namespace

View PlayingBook::build(view::Context&) const {
  // Without a player or a book the card is an empty view. The dereference on the next line relies
  // on this test.
  if (!player || !player->book()) return View();
  // This reference serves the current build only. The position builder fetches the book again,
  // since the player may have moved on by then.
  const auto& book = *player->book();
  const auto service = player;
  const auto open = onOpen;
  view::Handle<> anchor;
  // The menu's entries are made when it opens, so they reflect the player at that moment and not
  // at the last build.
  auto onMenu = [anchor, service, open](view::Point at) {
    auto* element = anchor.element();
    if (!element) return;
    // Spawned because the handler cannot wait for the menu; it returns while the menu is still
    // open.
    base::spawn(fx::showFxMenu(*element, at, bookMenu(*element, service, open)));
  };
  View texts = BookPosition{
      .player = player, .builder = [service](view::Context& c, Micros) -> View {
        // A position report may come between the book's end and the list's next build.
        if (!service->book()) return View();
        const auto& fx = theme::fxOf(c);
        const auto& book = *service->book();
        const auto total = wholeMs(book.length());
        // A book under a millisecond long, or with no length, shows an empty bar instead of
        // dividing by zero.
        const double fraction =
            total > 0 ? std::clamp(static_cast<double>(wholeMs(service->bookElapsed())) / total, 0.0, 1.0) : 0.0;
        // Rounded down, so 100% appears only once the whole length is heard: 35,999 s of 36,000 s
        // is 99.997% and reads 99%.
        const auto share = std::to_string(static_cast<int>(std::floor(fraction * 100))) + "% \u00B7 " +
                           bookLeftLabel(BookNow::bookLeft(*service));
        return view::Column{
            .children = {view::Text{book.title,
                                    theme::makeStyle("Geist", 600, 13.5, 18, {.color = fx.colors.accentSoft}),
                                    view::kSingleLine},
                         view::Row{.children = {view::Expanded{
                                                    .child = view::Text{book.credit(), fx.rowSub, view::kSingleLine}},
                                                view::Gap{8}, fx::Mono{.text = share, .color = fx.colors.faint}},
                                   .cross = view::CrossAxis::center},
                         view::Gap{5}, progressBar(fraction)},
            .cross = view::CrossAxis::stretch};
      }};
  // The art and the playing state are taken in this build; only the texts in the middle are drawn
  // again by BookPosition.
  View card =
      Box{.padding = view::Insets::all(10),
          .fill = kRowHover,
          .radius = 9,
          .child = view::Row{
              .children = {Box{.width = 40,
                               .height = 40,
                               .child = fx::FxArt{.uri = art, .radius = 4, .icon = fx::namedIcon("book-headphones")}},
                           view::Gap{12}, view::Expanded{.child = texts},
                           Box{.width = 28,
                               .align = view::Alignment::center(),
                               .child = fx::NowPlayingBars{.height = 14, .playing = player->playing()}}},
              .cross = view::CrossAxis::center}};
  // A group, not a button, as tapping the card does nothing. The handle goes on the outermost
  // view, so the menu is anchored to the whole card.
  return View(view::Semantics{.role = view::Role::group,
                              .label = "Playing " + book.title,
                              .child = view::Gestures{.onLongPress = onMenu, .onSecondaryTap = onMenu, .child = card}})
      .withHandle(anchor);
}

// Picks one of three looks: the current chapter with a live position, a chapter left partway with
// a fixed one, or a plain line with just the length. The player pointer being set is what marks
// the current chapter, so at most one row should carry it.
View ChapterRow::build(view::Context&) const {
  const auto row = *this;
  const Micros length = span.second - span.first;
  return ShelfRow{
      .key = key,
      .action = onPlay,
      .label = spoken(row),
      .builder = [row, length](view::Context& c, bool hovered) -> View {
        const auto& fx = theme::fxOf(c);
        if (row.player) {
          return hoverFill(
              hovered,
              BookPosition{.player = row.player,
                           .builder = [row, length](view::Context& c, Micros at) -> View {
                             const auto& fx = theme::fxOf(c);
                             // The player may have no chapter progress to give; the row then shows
                             // zero and an empty bar. At 90 s into a 600 s chapter the bar is
                             // filled to 0.15.
                             const auto now = chapterProgress(*row.player, at);
                             const Micros into = now ? now->position : Micros(0);
                             const double fraction = BookshelfList::fractionOf(into, length);
                             auto line = lineRow(
                                 Box{.width = 6, .height = 6, .fill = fx.colors.accentSoft, .circle = true},
                                 view::Text{row.title,
                                            theme::makeStyle("Geist", 600, 13, 18, {.color = fx.colors.accentSoft}),
                                            view::kSingleLine},
                                 fx::Mono{.text = clock(into) + " / " + clock(length), .color = fx.colors.accentSoft},
                                 row.compact);
                             return withBarBelow(line, progressBar(fraction), row.compact);
                           }},
              7);
        }
        // A chapter with a part place needs a whole millisecond of length: the share is counted in
        // whole milliseconds.
        if (row.partPlace && wholeMs(length) >= 1) {
          // Heard and left partway can both hold, as when a finished chapter is opened again; the
          // check and the bar then appear together. The bar is drawn at half strength to stand
          // apart from the current chapter's.
          auto line = lineRow(row.heard ? checkIcon(c) : View(),
                              view::Text{row.title, theme::makeStyle("Geist", 400, 13, 18, {.color = fx.colors.muted}),
                                         view::kSingleLine},
                              fx::Mono{.text = clock(*row.partPlace) + " / " + clock(length), .color = fx.colors.faint},
                              row.compact);
          return hoverFill(
              hovered,
              withBarBelow(line, progressBar(BookshelfList::fractionOf(*row.partPlace, length), 0.5), row.compact), 7);
        }
        // Also reached by a chapter that has a part place but is shorter than a millisecond; its
        // place is not shown.
        return hoverFill(hovered,
                         lineRow(row.heard ? checkIcon(c) : View(),
                                 view::Text{row.title,
                                            theme::makeStyle("Geist", 400, 13, 18,
                                                             {.color = row.heard ? fx.colors.faint : fx.colors.muted}),
                                            view::kSingleLine},
                                 fx::Mono{.text = clock(length), .color = fx.colors.faint}, row.compact),
                         7);
      }};
}

// The time shown and spoken is the bookmark's place in the book, not within its chapter. It is
// fixed, so no BookPosition is needed.
View MarkRow::build(view::Context&) const {
  const auto row = *this;
  return ShelfRow{
      .key = key,
      .action = onPlay,
      .onMenu = onMenu,
      .label = label + ", " + clock(at),
      .builder = [row](view::Context& c, bool hovered) -> View {
        const auto& fx = theme::fxOf(c);
        return hoverFill(
            hovered,
            lineRow(fx::FxIcon{.icon = fx::namedIcon("bookmark"), .size = 12, .color = fx.colors.faint},
                    view::Text{row.label, theme::makeStyle("Geist", 400, 13, 18, {.color = fx.colors.muted}),
                               view::kSingleLine},
                    fx::Mono{.text = clock(row.at), .color = fx.colors.faint}, row.compact),
            7);
      }};
}

// The book's id makes the tap key, so dragging a book to another place keeps its key. The author
// is joined to the spoken label only when there is one, which avoids a trailing comma.
View BookRow::build(view::Context&) const {
  const auto row = *this;
  return ShelfRow{
      .key = "book." + book.book.id,
      .action = onPlay,
      .onMenu = onMenu,
      .label = book.book.author.empty() ? book.book.title : book.book.title + ", " + book.book.author,
      .cursor = draggable ? std::optional(view::Cursor::grab) : std::nullopt,
      .builder = [row](view::Context& c, bool hovered) -> View {
        const auto& fx = theme::fxOf(c);
        const auto& place = row.book.place;
        const bool finished = place.finished;
        const auto [fraction, left] = BookshelfList::progress(row.book.book, place);
        // Finished is tested first, so a finished book with no saved place does not read "Not
        // started". The time left has already been divided by the book's speed in progress().
        std::string status = finished ? "Finished" : !place.at ? "Not started" : bookLeftLabel(left);
        const double side = row.compact ? 32 : 36;
        View art = Box{.width = side,
                       .height = side,
                       .child = fx::FxArt{.uri = row.art, .radius = 4, .icon = fx::namedIcon("book-headphones")}};
        if (finished) art = view::Opacity{.opacity = 0.6, .child = art};
        std::vector<View> texts{
            view::Text{row.book.book.title,
                       theme::makeStyle("Geist", 500, 13.5, 18, {.color = finished ? fx.colors.muted : fx.colors.text}),
                       view::kSingleLine},
            view::Row{
                .children = {view::Expanded{.child = view::Text{row.book.book.credit(), fx.rowSub, view::kSingleLine}},
                             view::Gap{8}, fx::Mono{.text = status, .color = fx.colors.faint}},
                .cross = view::CrossAxis::center}};
        // Only a book begun and not finished gets a bar. The row's height is fixed and the column
        // is centred, so the other books' two lines sit in the middle and all rows stay equally
        // tall.
        if (!finished && place.at) {
          texts.push_back(view::Gap{4});
          texts.push_back(progressBar(fraction));
        }
        return view::AnimatedBox{
            .box = Box{.height = row.compact ? 48.0 : 58.0,
                       .padding = view::Insets::horizontal(row.compact ? 4 : 12),
                       .fill = hovered ? kRowHover : view::Color(kRowHover).withOpacity(0),
                       .radius = 9,
                       .child = view::Row{.children = {art, view::Gap{row.compact ? 8.0 : 10.0},
                                                       view::Expanded{
                                                           .child = view::Column{.children = std::move(texts),
                                                                                 .main = view::MainAxis::center,
                                                                                 .cross = view::CrossAxis::stretch}}},
                                          .cross = view::CrossAxis::center}},
            .duration = std::chrono::milliseconds(120)};
      }};
}

// The share ignores speed, while the time left is divided by it. A 10 h book heard to 4 h at speed
// 1.5 gives 0.4 and 6 / 1.5 = 4 h.
std::pair<double, Micros> BookshelfList::progress(const books::Book& book, const books::BookPlace& place) {
  const auto total = book.length();
  // The finished mark decides alone, whatever place is saved: share 1 and nothing left, even for a
  // book of unknown length. An unfinished book without a length gives 0 and 0.
  if (place.finished || total <= Micros(0)) return {place.finished ? 1.0 : 0.0, Micros(0)};
  const auto elapsed = book.elapsed(place);
  // The total is above zero here but may still be under a millisecond and count as 0, so the
  // divisor is held at 1 or more.
  const double fraction = std::clamp(
      static_cast<double>(wholeMs(elapsed)) / static_cast<double>(std::max<std::int64_t>(wholeMs(total), 1)), 0.0, 1.0);
  // A place beyond the end gives no time left instead of a negative one.
  const auto left = std::max(Micros(0), total - elapsed);
  // A speed of zero or below counts as normal speed, which also keeps the division below from
  // dividing by zero.
  const double speed = place.speed > 0 ? place.speed : 1.0;
  return {fraction, Micros(static_cast<std::int64_t>(static_cast<double>(left.count()) / speed))};
}

// Both values are cut to whole milliseconds before dividing, so 2.9 ms of 4 ms is 2 / 4 = 0.5. A
// part past the end gives 1 and a negative one 0.
double BookshelfList::fractionOf(Micros part, Micros length) {
  const auto lengthMs = wholeMs(length);
  if (lengthMs < 1) return 0;
  return std::clamp(static_cast<double>(wholeMs(part)) / static_cast<double>(lengthMs), 0.0, 1.0);
}

}  // namespace ui::audiobooks
