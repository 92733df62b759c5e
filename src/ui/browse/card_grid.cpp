/*
 * Builds the cover grid, its cards and the letter rail. `CardGrid` turns a width into equal cells
 * and asks for each card by index; `AlbumGrid` fills it with `AlbumCardFor`, whose state gathers
 * the artwork, switched-off flag, play and menu actions from the context's services and passes
 * them as plain values to `AlbumCard`, which only draws and forwards input. Actions that run after
 * a build hold their state weakly and check that it is still mounted. The rail works apart from
 * the grid: it takes an index from first letter to position and reports jumps through `onJump`,
 * and its state remembers only the chosen letter.
 */
#include "ui/browse/card_grid.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "base/text.hpp"
#include "books/book_rules.hpp"
#include "core/combined_backend.hpp"
#include "state/app_settings.hpp"
#include "state/turned_off.hpp"
#include "theme/fx_theme.hpp"
#include "ui/browse/credit_links.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/browse/play.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/card_grid.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/item_jumps.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/states.hpp"
#include "ui/play/playlist_drag.hpp"
#include "ui/shell/screens.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::browse {

using view::Box;
using view::View;

namespace {

constexpr double kArtRadius = 6;
constexpr double kTitleGap = 10;
constexpr double kSubtitleGap = 2;
constexpr double kPlaySize = 42;
constexpr double kPlayInset = 10;
constexpr double kOffOpacity = 0.4;
constexpr int kArtRequest = 400;
constexpr double kRailWidth = 28;
// The rail is drawn in this order, and typed letters are compared by their place in it, so "#"
// counts as coming before "A".
constexpr const char* kRailKeys = "#ABCDEFGHIJKLMNOPQRSTUVWXYZ";

/// The hover layer: a shade rising from the bottom, with the play circle while hovered.
View hoverLayer(bool hovered, const view::Action& onPlay) {
  // The shade is clear over the first 45% of the height, then darkens to black at alpha 0x8C,
  // which is 140 of 255 or about 55%.
  std::vector<View> layer{
      Box{.gradient = view::Gradient{.stops = {{0.45, view::Color::transparent}, {1.0, view::Color(0x8C000000)}}},
          .radius = kArtRadius}};
  // The circle is in the tree only while hovered, so the faded-out layer leaves no play target
  // over the artwork. An empty `onPlay` leaves just the shade.
  if (hovered && onPlay)
    layer.push_back(view::Positioned{
        .right = kPlayInset, .bottom = kPlayInset, .child = fx::FxPlayCircle{.onTap = onPlay, .size = kPlaySize}});
  return view::AnimatedOpacity{.opacity = hovered ? 1.0 : 0.0,
                               .duration = base::Duration(120),
                               .child = view::Stack{.children = std::move(layer), .fit = view::StackFit::expand}};
}

}  // namespace

view::GridMetrics cardMetrics(double across, double wanted, const view::Insets& margins) {
  // Margins wider than the view would give a negative width: 50 across less 32 and 32 is -14,
  // which becomes 0 here.
  const auto cells = fx::cellsOf(std::max(0.0, across - margins.left - margins.right), wanted);
  return view::GridMetrics{.columns = cells.columns,
                           .cellWidth = cells.cellWidth,
                           .cellHeight = cells.rowHeight,
                           .columnGap = fx::kCardColumnGap,
                           .rowGap = fx::kCardRowGap,
                           .crossStart = margins.left};
}

// Counts the full rows above the card by integer division: with 5 columns, index 12 is in row 2,
// so the offset is the top margin plus two row heights and two row gaps. It has to use the same
// `cellsOf`, margins and gap as the layout, or a jump lands beside the row.
double CardGrid::offsetOf(std::size_t index, double width) {
  const auto cells = fx::cellsOf(width - kGridMargins.left - kGridMargins.right, kCardWidth);
  const std::size_t row = index / cells.columns;
  return kGridMargins.top + static_cast<double>(row) * (cells.rowHeight + fx::kCardRowGap);
}

// The top and bottom margins are pieces of their own around the grid and so scroll with it, while
// the side margins go into the metrics. The lambdas capture copies, because the scroll view calls
// them after this `CardGrid` value may be gone.
std::vector<View> CardGrid::segments() const {
  const double wanted = cellWidth;
  const auto margins = this->margins;
  // The page keys move the focus among the cards, as they move it among a track list's rows.
  auto builder = [card = card, count = count](view::Context& context, std::size_t i) -> View {
    // Calling an empty `std::function` throws, so a grid without a `card` function yields empty
    // views instead.
    return fx::JumpItem{.index = i, .count = count, .child = card ? card(context, i) : View()};
  };
  return {view::Piece{.child = Box{.height = margins.top}},
          view::Grid{.count = count,
                     .metrics = [wanted, margins](double across) { return cardMetrics(across, wanted, margins); },
                     .builder = std::move(builder)},
          view::Piece{.child = Box{.height = margins.bottom}}};
}

// With a controller given, the caller holds the scroll position; otherwise `SmoothWheel` provides
// the controller and the same segments are built inside its builder.
View CardGrid::build(view::Context&) const {
  if (controller) return view::Scroll{.segments = segments(), .controller = controller};
  // The builder runs later than this call, so it keeps a copy of the grid and not `this`.
  auto self = *this;
  return fx::SmoothWheel{.builder = [self](view::Context&, const std::shared_ptr<fx::SmoothWheelController>& wheel) {
    return View(view::Scroll{.segments = self.segments(), .controller = wheel});
  }};
}

// Stacks the artwork, the off badge, the hover layer and the focus ring in that order, with the
// title and subtitle below. Hovering rebuilds from the outer builder, a focus change only from the
// inner one.
View AlbumCard::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  const auto card = *this;
  return view::Hover{
      .builder = [card, &fx](view::Context&, bool hovered) -> View {
        // Only the artwork is dimmed; the badge is a layer of its own above it and keeps its full
        // strength.
        std::vector<View> art{view::Opacity{.opacity = card.off ? kOffOpacity : 1.0,
                                            .child = fx::FxArt{.uri = card.art,
                                                               .radius = kArtRadius,
                                                               .icon = card.placeholder,
                                                               .oval = card.circular,
                                                               .shadow = true,
                                                               .fade = true}}};
        // The corner of the square lies outside an oval picture, so there the badge sits at the
        // bottom centre.
        if (card.off)
          art.push_back(Box{.padding = view::Insets::all(10),
                            .align = card.circular ? view::Alignment::bottomCenter() : view::Alignment::topLeft(),
                            .child = fx::OffBadge{.onArt = true}});
        if (!card.circular) art.push_back(hoverLayer(hovered, card.onPlay));
        // A square card's lines hold to its left edge, also in a right-to-left script, as the lines beside it do.
        const auto align = card.circular ? view::TextAlign::center : view::TextAlign::left;
        // A copy, so that muting the title of an off card leaves the theme's shared style
        // unchanged.
        auto titleStyle = fx.cardTitle;
        if (card.off) titleStyle.color = fx.colors.muted;
        View subtitle = card.subtitleView
                            ? card.subtitleView
                            : View(view::Text{card.subtitle,
                                              theme::makeStyle("Geist", 400, 12.5, 16, {.color = fx.colors.muted}),
                                              {.maxLines = 1, .ellipsis = true, .align = align}});
        // Two albums of one title differ by their artist, and two copies of one album by their library, which the
        // reader says too.
        std::string label = card.title;
        // Empty parts are skipped: title "Blue", subtitle "Ann" and no library read "Blue, Ann".
        // The subtitle is read even when `subtitleView` is drawn in its place, so a caller that
        // sets the view should fill in both.
        for (const auto* part : {&card.subtitle, &card.library})
          if (!part->empty()) label += ", " + *part;
        // Screen reader, keyboard and pointer all end in the same `onTap`; the menu opens from the
        // keyboard, a long press or a secondary click through `onMenu`.
        return view::Semantics{
            .role = view::Role::button,
            .label = std::move(label),
            .onPress = card.onTap,
            .child = fx::FxCardFocus{
                .onOpen = card.onTap,
                .onMenu = card.onMenu,
                .builder = [card, art, subtitle, titleStyle, align](view::Context& c, bool ring) -> View {
                  // The captured layers serve every focus change, so the ring goes onto a fresh
                  // copy, above the hover shade.
                  auto layers = art;
                  layers.push_back(fx::focusRingLayer(c, ring, kArtRadius, card.circular));
                  return view::Gestures{
                      .onTap = card.onTap,
                      .onLongPress = card.onMenu,
                      .onSecondaryTap = card.onMenu,
                      .cursor = view::Cursor::click,
                      .child = view::Column{
                          .children = {view::AspectRatio{.ratio = 1,
                                                         .child = view::Stack{.children = std::move(layers),
                                                                              .fit = view::StackFit::expand}},
                                       view::Gap{kTitleGap},
                                       view::Text{
                                           card.title, titleStyle, {.maxLines = 1, .ellipsis = true, .align = align}},
                                       view::Gap{kSubtitleGap}, subtitle},
                          .cross = view::CrossAxis::stretch}};
                }}};
      },
      .cursor = view::Cursor::click};
}

// Trimming serves the test only: a title of three spaces becomes "Unknown album", while " Blue "
// is returned with its spaces.
std::string albumTitle(const kz::Album& album) {
  return base::text::trim(album->title).empty() ? "Unknown album" : album->title;
}

std::string albumSubtitle(const kz::Album& album, bool withArtist) {
  std::vector<std::string> parts;
  if (withArtist && !album->artistName.empty()) parts.push_back(album->artistName);
  if (album->year) parts.push_back(std::to_string(*album->year));
  return base::text::join(parts, " \u00B7 ");
}

namespace {

/// Holds the card's context for its play circle, which acts after the build.
class AlbumCardForState final : public view::State<AlbumCardFor> {
 protected:
  // Turns one album into the values an `AlbumCard` needs. Each service may be absent, and the card
  // is still built, with fewer abilities.
  View build(view::Context& context) override {
    const auto album = view().album;
    auto library = combinedLibrary(context);
    // Without the service the `&&` ends here and the album counts as switched on.
    const bool off =
        context.service<state::TurnedOff>() &&
        context.selectService<state::TurnedOff>([album](state::TurnedOff& t) { return t.albumOff(album); });
    // A book album gets no play action, so `hoverLayer` leaves out its circle; the card can still
    // be opened. Without the settings service no album counts as a book.
    const bool book = context.service<state::AppSettings>() &&
                      context.selectService<state::AppSettings>([album](state::AppSettings& settings) {
                        const auto& ids = settings.bookLibraries();
                        return books::isBookAlbum(album, books::LibraryIds(ids.begin(), ids.end()));
                      });
    std::optional<std::string> art;
    // Without a library or a thumb `art` stays empty, and the disc icon set below is all the
    // artwork is given.
    if (library && album->thumb) art = library->imageUri(*album->thumb, kArtRequest);
    auto open = view().onOpen;
    // The actions below take this pointer weakly, so a card's callbacks do not keep its state
    // alive. They test `mounted` as well as `lock`, since a state that something else still holds
    // may already be off the screen.
    auto self = std::static_pointer_cast<AlbumCardForState>(shared_from_this());
    view::Action play;
    if (!book)
      play = [weak = std::weak_ptr<AlbumCardForState>(self), album] {
        if (auto state = weak.lock(); state && state->mounted()) playAlbum(state->context(), album);
      };
    std::function<void(view::Point)> menu;
    // The menu action is set only if the screens offer an album menu now; otherwise `onMenu` stays
    // empty.
    if (shell::screensOf(context).albumMenu)
      menu = [weak = std::weak_ptr<AlbumCardForState>(self), album](view::Point at) {
        auto state = weak.lock();
        if (!state || !state->mounted()) return;
        auto& held = state->context();
        // The entries are looked up again at the click, since they may have changed since the
        // build, and are checked again for the same reason.
        const auto& entries = shell::screensOf(held).albumMenu;
        if (entries) base::spawn(fx::showFxMenu(held, at, entries(held, album)));
      };
    // The artist line's names are links; the year follows them.
    View credits;
    // When the artist is hidden or unnamed `credits` stays empty, and `AlbumCard` falls back to
    // the plain subtitle, which then holds the year or nothing. The text style matches that plain
    // subtitle, so cards of both kinds look alike.
    if (view().withArtist && !album->artistName.empty()) {
      const auto& fx = theme::fxOf(context);
      credits = AlbumArtistCredits{.album = album,
                                   .style = theme::makeStyle("Geist", 400, 12.5, 16, {.color = fx.colors.muted}),
                                   .suffix = album->year ? " \u00B7 " + std::to_string(*album->year) : ""};
    }
    // With a single library its name would tell no two cards apart, so it is spoken only from two
    // upwards.
    const bool named = view().withLibrary && library && library->libraries().size() >= 2;
    // The plain subtitle is passed beside the linked one because the spoken label is made from it.
    // `onTap` is set in any case and does nothing without an `onOpen`.
    View card = AlbumCard{.art = art,
                          .title = albumTitle(album),
                          .subtitle = albumSubtitle(album, view().withArtist),
                          .subtitleView = credits,
                          .library = named ? album->library.name : "",
                          .onTap =
                              [open, album] {
                                if (open) open(album);
                              },
                          .onPlay = play,
                          .onMenu = menu,
                          .placeholder = fx::discIcon(),
                          .off = off};
    // The drag payload is made from the library, so without one the card is returned plain and
    // cannot be dragged.
    if (!library) return card;
    return play::PlaylistDraggable{.drop = ::shell::albumDrop(library, album), .child = card};
  }
};

}  // namespace

std::shared_ptr<view::StateBase> AlbumCardFor::createState() const { return base::make<AlbumCardForState>(); }

// The locals are copies for the card builder, which runs as rows come into view, after this call
// has returned.
View AlbumGrid::build(view::Context&) const {
  const auto albums = this->albums;
  const auto open = onOpen;
  const bool artist = withArtist;
  return CardGrid{
      .count = albums.size(),
      .card = [albums, open, artist](view::Context&, std::size_t i) -> View {
        // Keyed by album id and not by position, so a card's state follows its album when the list
        // shifts.
        return View(AlbumCardFor{.album = albums[i], .onOpen = open, .withArtist = artist}).keyed(albums[i]->id);
      },
      .cellWidth = cellWidth,
      .margins = margins.value_or(kGridMargins),
      .controller = controller,
      .section = section};
}

// Expects the names in the order the list shows them, since the positions stored here are the ones
// the rail later passes to `onJump`.
std::map<std::string, std::size_t> AlphaRail::indexOf(const std::vector<std::string>& names) {
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto trimmed = base::text::trim(names[i]);
    // "#" stays for blank names, digits, punctuation and letters outside ASCII, whose first byte
    // is in neither range below.
    std::string key = "#";
    if (!trimmed.empty()) {
      const char c = trimmed.front();
      if (c >= 'a' && c <= 'z') key = std::string(1, static_cast<char>(c - 'a' + 'A'));
      if (c >= 'A' && c <= 'Z') key = std::string(1, c);
    }
    // `emplace` leaves an existing key alone, so the first position wins: "Abba", "air", "Beck",
    // "12" give A at 0, B at 2 and "#" at 3.
    index.emplace(key, i);
  }
  return index;
}

namespace {

/// What a reader calls a rail entry.
std::string railName(const std::string& key) { return key == "#" ? "other names" : key; }

// The present keys are worked out from the view's index at each use and the stored choice is
// checked against them, so a new index cannot leave the keyboard on a letter that has gone.
class AlphaRailState final : public view::State<AlphaRail> {
 protected:
  View build(view::Context& context) override {
    const auto present = keys();
    const auto chosen = chosenOf(present);
    auto weak = std::weak_ptr<AlphaRailState>(base::sharedFrom(this));
    // The chosen letter is lit and ringed while the keyboard is on the rail.
    const auto entries = [index = view().index, onJump = view().onJump, chosen](view::Context& c, bool ring) {
      const auto& fx = theme::fxOf(c);
      std::vector<View> column;
      // All 27 keys are drawn, so the rail keeps its shape; an absent letter takes the border
      // colour and gets no action.
      for (const char* k = kRailKeys; *k; ++k) {
        const std::string key(1, *k);
        const auto found = index.find(key);
        const bool present = found != index.end();
        const bool lit = ring && key == chosen;
        View letter = Box{.padding = view::Insets::symmetric(6, 1),
                          .child = view::Text{key,
                                              theme::monoAt(10,
                                                            lit       ? fx.colors.text
                                                            : present ? fx.colors.muted
                                                                      : fx.colors.border,
                                                            500),
                                              {.align = view::TextAlign::center}}};
        if (lit) letter = fx::withFocusRing(c, letter, true, 4);
        if (present) {
          const auto at = found->second;
          // A tap goes straight to `onJump` and leaves `chosen_` as it was; only the keyboard and
          // the slider actions move the choice.
          const auto jump = [onJump, at] {
            if (onJump) onJump(at);
          };
          letter = view::Semantics{.role = view::Role::button,
                                   .label = key == "#" ? "Jump to other names" : "Jump to " + key,
                                   .onPress = jump,
                                   .child = view::Tap{.onTap = jump, .child = letter}};
        }
        column.push_back(std::move(letter));
      }
      return View(view::Column{.children = std::move(column), .shrink = true});
    };
    // With no key present this stays the whole rail: no slider and no keyboard stop.
    View rail = view::ScaleDown{.child = entries(context, false)};
    if (!present.empty()) {
      // `chosenOf` returned one of the present keys, so the search succeeds. The slider counts
      // present keys, not letters: with "#", "B" and "K" present and "K" chosen, it stands at 2 in
      // a range of 0 to 2.
      const auto at = static_cast<double>(std::find(present.begin(), present.end(), chosen) - present.begin());
      rail = view::Semantics{
          .role = view::Role::slider,
          .label = "Jump to a letter",
          .value = railName(chosen),
          .range =
              view::SemanticsRange{.current = at, .min = 0, .max = static_cast<double>(present.size() - 1), .step = 1},
          .onIncrease = [weak] { moveBy(weak, 1); },
          .onDecrease = [weak] { moveBy(weak, -1); },
          .onSetValue =
              [weak](double v) {
                // The keys are read anew, since the index may have changed since the build. The
                // value is clamped before the cast, because converting a negative double to an
                // unsigned type is undefined; 1.7 is cut to 1.
                auto state = weak.lock();
                const auto keys = state ? state->keys() : std::vector<std::string>{};
                if (!keys.empty()) {
                  const auto last = static_cast<double>(keys.size() - 1);
                  state->choose(keys[static_cast<std::size_t>(std::clamp(v, 0.0, last))]);
                }
              },
          .child = view::Focusable{.onKey = [weak](const view::KeyEvent& e) { return keyed(weak, e); },
                                   .builder =
                                       [entries](view::Context& c, bool, bool ring) {
                                         return View(view::ScaleDown{.child = entries(c, ring)});
                                       }}};
    }
    return Box{.width = kRailWidth, .child = rail};
  }

 private:
  /// The keys in the index, in the rail's order.
  std::vector<std::string> keys() const {
    std::vector<std::string> present;
    for (const char* k = kRailKeys; *k; ++k)
      if (view().index.contains(std::string(1, *k))) present.emplace_back(1, *k);
    return present;
  }
  // Falls back to the first present key when the stored one is absent or nothing has been chosen
  // yet; the result is empty only when no key is present.
  std::string chosenOf(const std::vector<std::string>& present) const {
    if (present.empty()) return "";
    return std::find(present.begin(), present.end(), chosen_) != present.end() ? chosen_ : present.front();
  }
  /// Makes `key` the chosen letter and jumps to its first item.
  void choose(const std::string& key) {
    // The state changes only for a new letter, but the jump below happens either way, so Enter on
    // the chosen letter scrolls back to it.
    if (key != chosen_) setState([&] { chosen_ = key; });
    const auto found = view().index.find(key);
    if (found != view().index.end() && view().onJump) {
      // Copied before the call, so the function stays alive even if the jump replaces the view
      // that holds it.
      auto jump = view().onJump;
      jump(found->second);
    }
  }
  // Steps among the present keys without wrapping. The result tells whether it moved, and `keyed`
  // passes it on, so Up on the first key is left unhandled.
  static bool moveBy(const std::weak_ptr<AlphaRailState>& weak, int by) {
    auto state = weak.lock();
    if (!state) return false;
    const auto present = state->keys();
    const auto at = std::find(present.begin(), present.end(), state->chosenOf(present)) - present.begin();
    const auto to = at + by;
    // `to` is signed, so one step before the first key is -1 and is caught here. With no keys `at`
    // is 0, and both 1 and -1 fall outside.
    if (to < 0 || to >= static_cast<std::ptrdiff_t>(present.size())) return false;
    state->choose(present[static_cast<std::size_t>(to)]);
    return true;
  }
  // Returns true for a key the rail has used and false for one left to others.
  static bool keyed(const std::weak_ptr<AlphaRailState>& weak, const view::KeyEvent& e) {
    auto state = weak.lock();
    if (!state || e.action == view::KeyAction::up) return false;
    const auto present = state->keys();
    if (present.empty()) return false;
    // A held Enter is taken on each repeat but jumps only on the first press.
    if (view::isActivation(e)) {
      if (e.action == view::KeyAction::down) state->choose(state->chosenOf(present));
      return true;
    }
    // Shift is not tested, because a capital letter or "#" may need it.
    if (e.modifiers.control || e.modifiers.alt || e.modifiers.super) return false;
    if (e.key == "Up") return moveBy(weak, -1);
    if (e.key == "Down") return moveBy(weak, 1);
    if (e.key == "Home" || e.key == "End") {
      state->choose(e.key == "Home" ? present.front() : present.back());
      return true;
    }
    // A letter typed goes to its names, or to the first letter after it that has any, as a list's typing does.
    if (e.text.size() != 1) return false;
    // Upper-cased by hand for ASCII only, which matches how `indexOf` forms the keys.
    char c = e.text.front();
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != '#' && (c < 'A' || c > 'Z')) return false;
    const std::string typed(1, c);
    const std::string_view order = kRailKeys;
    // With "B" and "K" present, "c" goes to "K"; "z" finds nothing at or after it and goes to the
    // last key, also "K".
    auto to = std::find_if(present.begin(), present.end(),
                           [&](const std::string& k) { return order.find(k) >= order.find(typed); });
    state->choose(to != present.end() ? *to : present.back());
    return true;
  }

  // Empty until the first choice, and may name a letter the index no longer has, so read it
  // through `chosenOf`.
  std::string chosen_;
};

}  // namespace

std::shared_ptr<view::StateBase> AlphaRail::createState() const { return base::make<AlphaRailState>(); }

}  // namespace ui::browse
