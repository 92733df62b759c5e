/*
 * Shows the saved radios as a grid of cards or a list of rows, and plays, pins or opens the menu
 * of the one the user picks. The page's state reads the radios visible for the current library on
 * each build and hands each tile its radio, its flags and a tap action. Cards and rows share one
 * wrapper for pointer, keyboard and assistive technology, and one picture that becomes a
 * three-band mosaic from three covers up. A tap returns to the state, which selects the radio and,
 * on the second tap of a double click, plays it.
 */
#include "ui/radios/radios_screen.hpp"

#include <algorithm>
#include <functional>

#include "app/app_state.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "state/app_settings.hpp"
#include "state/playlists_store.hpp"
#include "theme/fx_theme.hpp"
#include "ui/browse/card_grid.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/browse/page_header.hpp"
#include "ui/browse/view_toggle.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/tip.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/gestures.hpp"
#include "view/input.hpp"
#include "view/paint.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace ui::radios {

using view::Box;
using view::Color;
using view::View;

namespace {

// Marks the selected card's ring and, in a row, the icon of a pinned radio.
constexpr Color kRing = 0xFFA68BFF;
constexpr double kRowHeight = 56;
// Also the width of the blank that stands in a row where no pin shows, so the two have to agree.
constexpr double kPinTarget = 30;
constexpr double kLivePlate = 32;
/// A card's art corners, and its selection ring: 2 px wide, its outer edge 3 px outside the art.
constexpr double kArtRadius = 6;
constexpr double kRingWidth = 2;
// An outset of 3 px with a ring 2 px wide leaves 1 px of gap between the art and the ring.
constexpr double kRingOutset = 3;

/// One diagonal band of the mosaic: the points whose x + y lies in the band's third of width + height.
struct Third {
  // From 0 to 2: band 0 holds the top left corner, band 2 the bottom right one.
  int band = 0;
  View child;
  std::unique_ptr<view::Element> createElement() const;
};

// Paints its child through two clips that together leave one diagonal band. The child is laid over
// the whole square and only cut when painted, so each cover keeps its full size and shows a
// different part of itself. In a square of 150 px, width + height is 300, and band 1 keeps the
// points whose x + y lies between 100 and 200.
class ThirdElement final : public view::SingleChildElement {
 protected:
  void rebuild() override { updateChild(child_, description<Third>().child); }
  bool clipsChildren() const override { return true; }
  void paint(view::Canvas& canvas) override {
    if (!child_) return;
    const auto box = size();
    const double s = box.width + box.height;
    // Far larger than the box, so that only the slanted side of each triangle below crosses it and
    // the other sides lie well outside. The added 10 keeps the triangles from collapsing when the
    // size is zero.
    const double big = 4 * s + 10;
    const int band = description<Third>().band;
    const double from = band * s / 3;
    const double to = (band + 1) * s / 3;
    // The clips have to be undone after the child, or they would also cut what is painted next on
    // this canvas.
    canvas.save();
    // Below the upper line and above the lower one, each as a half plane.
    canvas.clipPath(view::Path().moveTo({-big, -big}).lineTo({to + big, -big}).lineTo({-big, to + big}).close());
    // Clips intersect, so after this one only the strip between the two lines is left. The first
    // triangle's slanted side is x + y = to, this one's is x + y = from.
    canvas.clipPath(view::Path().moveTo({from + big, -big}).lineTo({big, big}).lineTo({-big, from + big}).close());
    paintChild(*child_, canvas);
    canvas.restore();
  }
};

std::unique_ptr<view::Element> Third::createElement() const { return std::make_unique<ThirdElement>(); }

/// The two seams between the bands, from edge to edge of the square.
void paintSeams(view::Canvas& canvas, view::Size size) {
  // The same sum that the bands are divided by, so the seams fall exactly on their borders.
  const double s = size.width + size.height;
  // From 64 px on the shorter side the seams are 2 px wide, below that 1 px, as in a row's 40 px
  // art.
  const double width = std::min(size.width, size.height) >= 64 ? 2 : 1;
  for (const double a : {s / 3, 2 * s / 3}) {
    // Each seam is the line x + y = a, cut off where it meets the box. In a square of 90 px the
    // first has a = 60 and runs from (0, 60) to (60, 0). The second has a = 120, past both sides,
    // and runs from (30, 90) to (90, 30).
    const view::Point start = a <= size.height ? view::Point{0, a} : view::Point{a - size.height, size.height};
    const view::Point end = a <= size.width ? view::Point{a, 0} : view::Point{size.width, a - size.width};
    canvas.strokePath(view::Path().moveTo(start).lineTo(end), view::Stroke{.width = width, .color = Color(0x8C000000)});
  }
}

// Without a library there is no address, and the art is then built without a picture.
std::optional<std::string> imageOf(view::Context& context, const std::string& id, int width) {
  auto library = browse::combinedLibrary(context);
  return library ? library->imageUri(id, width) : std::nullopt;
}

/// The pin of a radio: on a card's art a dark round button, in a row a plain icon in the accent colour when pinned.
struct PinButton {
  state::SavedRadio radio;
  bool onArt = false;

  // The tip's text is also the accessible label, so both name what a press will do now: "Unpin"
  // for a pinned radio, "Pin" otherwise.
  View build(view::Context& context) const {
    const auto& fx = theme::fxOf(context);
    const auto radio = this->radio;
    const auto tip = radio.pinned ? "Unpin from sidebar" : "Pin to sidebar";
    // On art the colour stays the same whether pinned or not, and AnimatedPin receives the pinned
    // flag to tell them apart.
    const Color color = onArt ? fx.colors.text : radio.pinned ? kRing : fx.colors.muted;
    // The context is captured by reference and the radio by value, so this action may run only
    // while the context it was built with is alive.
    view::Action toggle = [&context, radio] { RadioActions::togglePin(context, radio); };
    return fx::FxTip{.text = tip,
                     .side = fx::TipSide::right,
                     .child = fx::FxFocusable{
                         .onTap = toggle,
                         .builder = [onArt = onArt, pinned = radio.pinned, color](view::Context& c, bool ring) -> View {
                           return fx::withFocusRing(
                               c,
                               Box{.width = kPinTarget,
                                   .height = kPinTarget,
                                   .align = view::Alignment::center(),
                                   .fill = onArt ? Color(0x8C000000) : Color::transparent,
                                   .circle = onArt,
                                   .child = fx::AnimatedPin{.pinned = pinned, .size = 14, .color = color}},
                               ring, 6, onArt);
                         },
                         .label = tip}};
  }
};

/// A radio's card or row, built with whether it is hovered and whether the focus ring shows. A click runs `onTap`; a
/// secondary click or a long press opens the radio's menu at the pointer. From the keyboard it is a stop of the Tab
/// cycle: Enter or Space plays the radio, as assistive technology's press does, and the menu key opens the menu
/// under it.
View radioTarget(view::Context& context, const state::SavedRadio& radio, view::Action onTap,
                 std::function<View(view::Context&, bool hovered, bool ring)> builder) {
  // One callback serves the menu key, the long press and the secondary click. It holds the context
  // by reference, as `play` does, and must not outlive it. The menu runs as a spawned task, so the
  // handler returns without waiting for it to close.
  std::function<void(view::Point)> menu = [&context, radio](view::Point at) {
    base::spawn(fx::showFxMenu(context, at, RadioActions::menu(context, radio)));
  };
  // Starts the radio at once, without passing through onTap, so playing from the keyboard or a
  // reader needs no second press and leaves the selection alone.
  view::Action play = [&context, radio] { RadioActions::play(context, radio); };
  return view::Semantics{
      .role = view::Role::button,
      .label = radio.name + ", " + radioKindLabel(radio),
      .onPress = play,
      .child = fx::FxCardFocus{
          .onOpen = play, .onMenu = menu, .builder = [onTap, menu, builder](view::Context&, bool ring) -> View {
            return view::Gestures{.onTap = onTap,
                                  .onLongPress = menu,
                                  .onSecondaryTap = menu,
                                  .cursor = view::Cursor::click,
                                  .child = view::Hover{.builder = [builder, ring](view::Context& c, bool hovered) {
                                    // The two flags come from different levels, the ring from the
                                    // focus wrapper and the hover from here, and meet in this
                                    // call.
                                    return builder(c, hovered, ring);
                                  }}};
          }}};
}

struct RadioRow {
  state::SavedRadio radio;
  bool selected = false;
  bool live = false;
  bool playing = false;
  view::Action onTap;

  // The builder runs later than this function, again on each hover or focus change, so it works on
  // a copy of the row.
  View build(view::Context& context) const {
    const auto row = *this;
    return radioTarget(context, radio, onTap, [row](view::Context& inner, bool hovered, bool ring) -> View {
      const auto& fx = theme::fxOf(inner);
      const auto radio = row.radio;
      // Selection is tested first, so a selected row keeps its full colour under the pointer;
      // another row gets the same colour at 60 per cent.
      const Color fill = row.selected ? fx.colors.hover
                         : hovered    ? fx.colors.hover.withOpacity(0.6)
                                      : Color::transparent;
      std::vector<View> items{
          Box{.width = 40, .height = 40, .child = RadioArt{.radio = radio, .radius = 5, .decodeWidth = 96}},
          view::Gap{12},
          view::Expanded{
              .child = view::Column{.children = {view::Text{radio.name, fx.rowTitle, view::kSingleLine}, view::Gap{2},
                                                 view::Text{radioKindLabel(radio), fx.rowSub, view::kSingleLine}},
                                    .main = view::MainAxis::center,
                                    .cross = view::CrossAxis::start}}};
      if (row.live) {
        items.push_back(
            fx::NowPlayingBars{.height = 12, .barWidth = 2, .playing = row.playing, .color = fx.colors.lime});
        items.push_back(view::Gap{12});
      }
      // The play circle exists only under the pointer, and with its gap takes 28 + 8 = 36 px from
      // the text while it shows.
      if (hovered) {
        items.push_back(fx::FxPlayCircle{
            .onTap = [&inner, radio] { RadioActions::play(inner, radio); }, .size = 28, .label = "Play " + radio.name});
        items.push_back(view::Gap{8});
      }
      // A pinned radio keeps its pin in view. Elsewhere a blank of the same 30 px holds the place,
      // so that the pin's coming does not push the other items aside.
      items.push_back(hovered || radio.pinned ? View(PinButton{.radio = radio, .onArt = false})
                                              : View(Box{.width = kPinTarget}));
      // The ring is a layer of its own, so that the row below keeps its state as it comes and goes.
      return view::Stack{
          .children = {view::AnimatedBox{.box = Box{.height = kRowHeight,
                                                    .padding = {10, 8, 10, 8},
                                                    .fill = fill,
                                                    .radius = 8,
                                                    .child = view::Row{.children = std::move(items),
                                                                       .cross = view::CrossAxis::center}},
                                         .duration = fx.motion.hover},
                       fx::focusRingLayer(inner, ring, 8)}};
    });
  }
};

// Holds two things between builds: the chosen layout and the click record that gives the
// selection. The radios themselves are read anew on each build, so the page keeps no list that
// could fall behind the store.
class RadiosState final : public view::State<RadiosScreen> {
 protected:
  void init() override {
    // Without the settings service the layout stays at grid_'s initial value, the grid.
    if (auto settings = context().service<state::AppSettings>()) grid_ = settings->gridFor("radios", true);
  }

  View build(view::Context& context) override {
    auto radios = context.watchService<state::SavedRadios>();
    auto playlists = context.watchService<state::PlaylistsStore>();
    auto player = context.watchService<playback::PlayerService>();
    auto appState = context.watchService<app::AppState>();
    auto library = appState ? appState->library() : nullptr;
    std::vector<state::SavedRadio> shown;
    // A missing radio store or library leaves the list empty, and the page then shows its empty
    // message. Each of the services read above may be null and is tested before use.
    if (radios && library) shown = radios->visibleFor(*library, playlists && playlists->hasUserOrder());
    // A playing audiobook does not count, so the bars of a live radio do not move for it.
    const bool playing = player && player->playing() && !player->book();

    // The callbacks hold the state weakly, so that a tile's closure does not keep the page alive
    // after it has closed.
    auto weak = std::weak_ptr<RadiosState>(std::static_pointer_cast<RadiosState>(shared_from_this()));
    View header =
        browse::PageHeader{.title = "Radios",
                           .subtitle = shown.empty() ? std::nullopt : std::optional(std::to_string(shown.size())),
                           .actions = {browse::ViewToggle::of(weak, grid_, &RadiosState::setGrid)},
                           .rule = true};
    View body;
    if (shown.empty()) {
      body = fx::FxEmpty{.title = "No radios yet",
                         .message =
                             "Right-click a track, album, artist or genre and choose Start radio. Each one "
                             "you start is kept here."};
    } else {
      // The id of the radio clicked last; the tile whose id equals it is drawn as selected.
      const auto selected = clicks_.id();
      // Makes a tile for either layout. It captures the list by value because the grid and the
      // scroll view call it with an index after this build has returned; their count is the size
      // of the same list, so the index stays in range.
      auto tile = [weak, shown, selected, player, playing](view::Context&, std::size_t i, bool card) -> View {
        const auto& radio = shown[i];
        view::Action tap = [weak, radio] {
          // A tap may arrive after the page has gone: then either the lock fails or the state is
          // no longer mounted, and nothing happens.
          if (auto state = weak.lock(); state && state->mounted()) state->click(radio);
        };
        const bool live = player && RadioActions::live(*player, radio);
        // Both forms are keyed by the radio's id, so that a tile's state goes with its radio when
        // the order changes rather than with its position.
        if (card)
          return View(RadioCard{.radio = radio,
                                .selected = selected == radio.id,
                                .live = live,
                                .playing = playing,
                                .onTap = tap})
              .keyed(radio.id);
        return View(RadioRow{.radio = radio,
                             .selected = selected == radio.id,
                             .live = live,
                             .playing = playing,
                             .onTap = tap})
            .keyed(radio.id);
      };
      if (grid_)
        body = browse::CardGrid{.count = shown.size(),
                                .card = [tile](view::Context& c, std::size_t i) { return tile(c, i, true); }};
      else
        body = fx::SmoothWheel{.builder = [tile, count = shown.size()](
                                              view::Context&, const std::shared_ptr<fx::SmoothWheelController>& wheel) {
          // The extent has to equal a tile's real height: 56 px of row plus 1 px of padding above
          // and below is 58. Changing the padding means changing the extent with it, or the rows
          // drift from their computed places.
          return View(view::Scroll{.segments = {view::Piece{.child = Box{.height = 12}},
                                                view::Items{.count = count,
                                                            .extent = kRowHeight + 2,
                                                            .builder =
                                                                [tile](view::Context& c, std::size_t i) {
                                                                  return View(Box{.padding = {20, 1, 20, 1},
                                                                                  .child = tile(c, i, false)});
                                                                }},
                                                view::Piece{.child = Box{.height = 24}}},
                                   .controller = wheel});
        }};
    }
    // The header stands outside the scrolled part, so it stays in view while the radios move under
    // it.
    return view::Column{.children = {header, view::Expanded{.child = fx::ScrollShadow{.child = body}}},
                        .cross = view::CrossAxis::stretch};
  }

 private:
  // The click is recorded inside setState because it changes the selected id, which the next build
  // has to show. Playing starts afterwards, and only for the second click of a pair; the first
  // click merely selects.
  void click(const state::SavedRadio& radio) {
    bool twice = false;
    setState([&] { twice = clicks_.click(context(), radio.id); });
    if (twice) RadioActions::play(context(), radio);
  }

  // The page switches first and the setting is stored by a spawned task, so the new layout does
  // not wait for the saving. The name "radios" has to match the one that init reads.
  void setGrid(bool grid) {
    setState([&] { grid_ = grid; });
    if (auto settings = context().service<state::AppSettings>()) base::spawn(settings->setGrid("radios", grid));
  }

  bool grid_ = true;
  RadioClicks clicks_;
};

}  // namespace

std::string radioKindLabel(const state::SavedRadio& radio) {
  switch (radio.seed.kind) {
    case kz::RadioKind::track:
      return "Track radio";
    case kz::RadioKind::album:
      return "Album radio";
    case kz::RadioKind::artist:
      return "Artist radio";
    case kz::RadioKind::genre:
      return "Genre radio";
  }
  // Reached only for a value outside the four kinds. The switch has no default, so a compiler that
  // checks enum switches can point out a kind added later.
  return "Radio";
}

// Selects on each click, whether or not it completes a pair. The pairing is kept by the stage
// under a key made from the id, so quick clicks on two different radios have two different keys
// and do not make a double click. The time allowed between clicks comes from the host.
bool RadioClicks::click(view::Context& context, const std::string& id) {
  id_ = id;
  auto& stage = context.stage();
  return stage.slot<view::TapPairs>().tap("radio " + id, base::now(), stage.host().doubleClickTime());
}

// Needs three covers for the mosaic. With one or two it shows the first cover alone, with none the
// seed's thumbnail, and without that the radio icon on art that has no picture.
View RadioArt::build(view::Context& context) const {
  const auto& covers = radio.covers;
  if (covers.size() < 3) {
    std::optional<std::string> uri;
    if (!covers.empty())
      uri = imageOf(context, covers.front(), decodeWidth);
    else if (radio.seed.thumb)
      uri = imageOf(context, *radio.seed.thumb, decodeWidth);
    return fx::FxArt{.uri = uri, .radius = radius, .icon = fx::namedIcon("radio"), .shadow = raised, .fade = true};
  }
  // The three bands, then the seams over them.
  std::vector<View> bands;
  // Room for three bands and the layer of seams.
  bands.reserve(4);
  // The first three covers are used and further ones ignored; the size test above keeps these
  // indexes in range.
  for (int i = 0; i < 3; ++i)
    bands.push_back(view::Positioned::fill(
        Third{.band = i,
              .child = fx::FxArt{.uri = imageOf(context, covers[static_cast<std::size_t>(i)], decodeWidth),
                                 .icon = fx::namedIcon("radio"),
                                 .fade = true}}));
  bands.push_back(view::Positioned::fill(view::CustomPaint{.painter = paintSeams}));
  // Rounds the corners of the mosaic as a whole, since the bands are cut by diagonals and their
  // art is given no radius of its own.
  View mosaic = view::Clip{.radii = view::Radii::all(radius),
                           .child = view::Stack{.children = std::move(bands), .fit = view::StackFit::expand}};
  // The shadow belongs to a box around the clip, because inside it the part beyond the edges would
  // be cut away.
  if (!raised) return mosaic;
  return Box{
      .radius = radius, .shadows = {view::Shadow{.color = 0x47000000, .offset = {0, 6}, .blur = 18}}, .child = mosaic};
}

// Layers the art, the shade and the controls in one stack, and lays the two rings over it in
// another. As in the row, the builder works on a copy.
View RadioCard::build(view::Context& context) const {
  const auto card = *this;
  return radioTarget(context, radio, onTap, [card](view::Context& inner, bool hovered, bool ring) -> View {
    const auto& fx = theme::fxOf(inner);
    const auto radio = card.radio;
    std::vector<View> layers{
        view::Positioned::fill(RadioArt{.radio = radio, .radius = kArtRadius, .raised = true, .decodeWidth = 400})};
    // The shade is there at zero opacity when the pointer is away, so that it can fade both in and
    // out. It is clear over the first 45 per cent of the gradient and then darkens towards the
    // end, where the controls lie.
    layers.push_back(view::Positioned::fill(view::AnimatedOpacity{
        .opacity = hovered ? 1.0 : 0.0,
        .duration = fx.motion.hover,
        .child = Box{.gradient = view::Gradient{.stops = {{0.45, Color::transparent}, {1.0, Color(0x8C000000)}}},
                     .radius = kArtRadius}}));
    // On a plate of their own, as the play circle is, so that the bars read on any cover and its printed titles.
    if (card.live)
      layers.push_back(view::Positioned{
          .left = 10,
          .bottom = 10,
          .child = Box{.width = kLivePlate,
                       .height = kLivePlate,
                       .align = view::Alignment::center(),
                       .fill = fx.colors.panel.withOpacity(0.85),
                       .circle = true,
                       .shadows = {{.color = 0x66000000, .offset = {0, 6}, .blur = 16}},
                       .child = fx::NowPlayingBars{.height = 14, .playing = card.playing, .color = fx.colors.lime}}});
    // Bottom right, opposite the live plate at the bottom left, so a live radio under the pointer
    // shows both.
    if (hovered)
      layers.push_back(
          view::Positioned{.right = 10,
                           .bottom = 10,
                           .child = fx::FxPlayCircle{.onTap = [&inner, radio] { RadioActions::play(inner, radio); },
                                                     .size = 42,
                                                     .label = "Play " + radio.name}});
    // A pinned radio shows its pin without the pointer, which also leaves it one click from being
    // unpinned.
    if (hovered || radio.pinned)
      layers.push_back(view::Positioned{.top = 8, .right = 8, .child = PinButton{.radio = radio, .onArt = true}});
    // The selection's ring and the keyboard's lie just outside the art, in the grid's gap, so that the art keeps
    // the card's full width as album cards do; each is a layer of its own so that the art keeps its state.
    View selection = view::Positioned{
        .left = -kRingOutset,
        .top = -kRingOutset,
        .right = -kRingOutset,
        .bottom = -kRingOutset,
        .child = view::AnimatedBox{.box = Box{.radius = kArtRadius + kRingOutset,
                                              .border = {kRingWidth, card.selected ? kRing : Color::transparent}},
                                   .duration = fx.motion.hover}};
    // The outer stack holds the rings because they reach 3 px past the art. The selection ring's
    // radius is 6 + 3 = 9, which keeps its curve parallel to the art's corner, and when unselected
    // its border is transparent rather than absent, so the colour can animate.
    View art = view::AspectRatio{
        .ratio = 1,
        .child = view::Stack{.children = {view::Stack{.children = std::move(layers), .fit = view::StackFit::expand},
                                          selection, fx::focusRingLayer(inner, ring, kArtRadius, false, kRingOutset)},
                             .fit = view::StackFit::expand}};
    return view::Column{.children = {art, view::Gap{10}, view::Text{radio.name, fx.cardTitle, view::kSingleLine},
                                     view::Gap{2}, view::Text{radioKindLabel(radio), fx.cardSub, view::kSingleLine}},
                        .cross = view::CrossAxis::stretch,
                        .shrink = true};
  });
}

std::shared_ptr<view::StateBase> RadiosScreen::createState() const { return base::make<RadiosState>(); }

}  // namespace ui::radios
