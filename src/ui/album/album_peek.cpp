/*
 * Shows a card with an arrow against an anchor, as a route over the whole window, and fills it for
 * an album with a header, buttons and a track list. showPeek() takes the anchor's rectangle and
 * pushes the route; each layout asks placePeekCard() for a place above, below or beside the
 * anchor. A press outside or Escape pops the route, and the press also leaves a record that stops
 * the same card from reopening at once. The album card loads its tracks from the start. Pages
 * opened from it pop the card first, then go where PeekPages remembered.
 */
#include "ui/album/album_peek.hpp"

#include <algorithm>
#include <utility>

#include "app/app_state.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "state/track_sorting.hpp"
#include "state/turned_off.hpp"
#include "theme/fx_theme.hpp"
#include "theme/page_transition.hpp"
#include "ui/album/album_screen.hpp"
#include "ui/album/album_tracks.hpp"
#include "ui/album/play_menu.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/peek.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/shadow.hpp"
#include "ui/fx/states.hpp"
#include "ui/tracks/track_list.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/layout.hpp"
#include "view/navigator.hpp"
#include "view/paint.hpp"
#include "view/scroll.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::album {

using view::Box;
using view::Color;
using view::View;

namespace {

constexpr double kMargin = 8;
// The gap and the arrow's reach together put the card's edge 13 away from the anchor.
constexpr double kGap = 4;
constexpr double kArrowReach = 9;
// The least distance of the arrow's centre from either end of the card, which keeps it off the
// rounded corners of radius 12.
constexpr double kArrowInset = 23;
constexpr Color kCardFill = 0xFF16151A;
constexpr Color kCardBorder = 0xFF35333C;
constexpr double kArt = 72;
constexpr int kArtRequest = 160;
constexpr double kPill = 32;
constexpr double kStripLoading = 96;
constexpr double kStripEmpty = 64;
constexpr double kListPadding = 8;

/// The last card closed by a click outside it: its key and when (one for the program, UI thread).
std::optional<std::pair<std::string, base::TimePoint>>& lastDismissal() {
  // Written by a press on the barrier and emptied by the next showPeek(), so one dismissal can
  // hold back one opening at most.
  static std::optional<std::pair<std::string, base::TimePoint>> record;
  return record;
}

/// The card at a side of the anchor: it is centred on the anchor as far as the window allows, which needs its
/// height, so it is laid out first; the arrow points at the anchor from the card's edge.
View besideAnchor(view::Rect anchor, view::Size window, View body, PeekPlacement::Side side) {
  const bool right = side == PeekPlacement::Side::right;
  // The arrow points back at the anchor, so a card on the right has an arrow to the left.
  const auto direction = right ? fx::ArrowDirection::left : fx::ArrowDirection::right;
  const auto arrowSize = fx::PeekArrow::sizeFor(direction);
  return view::PlaceAll{
      .children = {std::move(body), fx::PeekArrow{.direction = direction, .fill = kCardFill, .outline = kCardBorder}},
      .layout = [anchor, window, right, arrowSize](view::Placer& placer, const view::Constraints& c) {
        // Placed twice: this first answer is used only for its width and height limit, which do
        // not depend on the card's height.
        const auto first = placePeekCard(anchor, window);
        const view::Size card = placer.layoutChild(0, view::Constraints{first.width, first.width, 0, first.maxHeight});
        // Now the real height gives the top and the arrow. With the anchor's centre at 500 in a
        // window 600 high, a card 300 tall would start at 350 but is held to 292, and the arrow
        // sits 208 down its edge.
        const auto place = placePeekCard(anchor, window, kPeekWidth, card.height);
        placer.positionChild(0, {place.left, place.top});
        placer.layoutChild(1, view::Constraints::tight(arrowSize));
        // On a card left of the anchor the arrow starts one unit inside the card's right edge,
        // over the border, so that no line shows between them.
        placer.positionChild(1, {right ? place.left - kArrowReach : place.left + place.width - 1,
                                 place.top + place.arrowCentre - arrowSize.height / 2});
        return c.biggest();
      }};
}

/// The card's page on the root navigator: a barrier over the whole window that lets presses through, and the card
/// placed against the anchor's rectangle taken when it opened.
struct PeekRoute {
  view::Rect anchor;
  std::string key;
  // Built once by showPeek() and reused at each layout, so a change of window size moves the card
  // without making new content.
  View content;

  View build(view::Context& context) const {
    // The closures below run after this build returns, so they hold copies of the fields and not
    // the route.
    const auto key = this->key;
    view::Handle<> here;
    // The press goes on to what lies beneath. If that is the anchor's own button, it asks for the
    // same card again right after this pop, which is why the key and time are recorded first.
    View barrier = view::Barrier{.onPress =
                                     [here, key] {
                                       auto* element = here.element();
                                       if (!element) return;
                                       const auto* route = view::routeOf(*element);
                                       // While something else, such as a menu, is open over the
                                       // card, the press belongs to that and the card stays.
                                       if (route && !route->current) return;
                                       lastDismissal() = std::pair{key, base::now()};
                                       view::navigatorOf(*element, true).pop();
                                     },
                                 .passOn = true,
                                 .child = Box{}};
    const auto anchor = this->anchor;
    const auto content = this->content;
    // Placed inside a layout builder because the place depends on the window's size, which is
    // known only here and may change while the card is open.
    View card = view::LayoutBuilder{[anchor, content](view::Context& c, const view::Constraints& cons) -> View {
      const view::Size window = cons.biggest();
      const auto place = placePeekCard(anchor, window);
      const auto arrowSize = fx::PeekArrow::sizeFor(fx::ArrowDirection::up);
      View body = Box{.width = place.width,
                      .maxHeight = place.maxHeight,
                      .fill = kCardFill,
                      .radius = 12,
                      .border = {1, kCardBorder},
                      .shadows = {fx::boxShadow(Color(0x66000000), {0, 12}, 32)},
                      .clip = true,
                      .child = content};
      // Beside the anchor, the place is told by top and left; edge and above still describe the
      // card as it would stand above or below, so the code further down must not use them.
      if (place.side != PeekPlacement::Side::none) return besideAnchor(anchor, window, body, place.side);
      View arrow = fx::PeekArrow{.direction = place.above ? fx::ArrowDirection::down : fx::ArrowDirection::up,
                                 .fill = kCardFill,
                                 .outline = kCardBorder};
      // arrowCentre counts from the card's left edge, so the card's left is added and half the
      // arrow's width taken off.
      const double arrowLeft = place.left + place.arrowCentre - arrowSize.width / 2;
      std::vector<View> layers;
      if (place.above) {
        // Held by its bottom, so that a card shorter than its limit still touches the arrow. In a
        // window 800 high an edge at 487 gives a bottom of 313.
        layers.push_back(view::Positioned{.left = place.left, .bottom = window.height - place.edge, .child = body});
        // Starts one unit above the card's lower edge to cover the border there. It comes after
        // the card in the stack and so is painted over it.
        layers.push_back(view::Positioned{.left = arrowLeft,
                                          .top = place.edge - 1,
                                          .width = arrowSize.width,
                                          .height = arrowSize.height,
                                          .child = arrow});
      } else {
        layers.push_back(view::Positioned{.left = place.left, .top = place.edge, .child = body});
        layers.push_back(view::Positioned{.left = arrowLeft,
                                          .top = place.edge - kArrowReach,
                                          .width = arrowSize.width,
                                          .height = arrowSize.height,
                                          .child = arrow});
      }
      return view::Stack{.children = std::move(layers), .fit = view::StackFit::expand};
    }};
    // Escape closes the card too (a menu opened over it takes its own Escape first).
    auto escape = [here](const view::KeyEvent& event) {
      auto* element = here.element();
      // Only the press of the key counts, not its release; returning false leaves the event to
      // others.
      if (!element || event.action != view::KeyAction::down || event.key != "Escape") return false;
      const auto* route = view::routeOf(*element);
      if (route && !route->current) return false;
      fx::FxMenuHost::consumeEscape(event);
      view::navigatorOf(*element, true).pop();
      return true;
    };
    // The barrier lies under the card in the stack, so presses on the card reach the card and only
    // those beside it dismiss.
    return View(view::KeyHandler{
                    .onKey = escape,
                    .phase = view::KeyPhase::early,
                    .child = view::Stack{.children = {view::Positioned::fill(barrier), view::Positioned::fill(card)},
                                         .fit = view::StackFit::expand}})
        .withHandle(here);
  }
};

View fadeIn(view::Context&, const view::RouteInfo& info, View page) {
  // Without a primary animation the page is shown at full opacity.
  return view::Opacity{.opacity = view::curves::easeOut(info.primary ? info.primary->value() : 1),
                       .child = std::move(page)};
}

std::string peekTitle(const kz::Album& album) { return shownTitle(album); }

}  // namespace

// Tries above and below first, then a side if the height found is cramped. In a window 1000 by 800
// with a width of 320, an anchor centred at x 900 wants a left of 740; this is held to 672, and
// the arrow's centre lies 228 into the card.
PeekPlacement placePeekCard(const view::Rect& anchor, view::Size window, double width, double tall) {
  PeekPlacement out;
  // A window too narrow for the asked width shrinks the card to leave the margin on both sides.
  out.width = std::min(width, window.width - 2 * kMargin);
  // The inner max keeps the upper bound from falling below the lower one in a tiny window, where
  // std::clamp would be undefined. The other clamps here do the same.
  out.left =
      std::clamp(anchor.center().x - out.width / 2, kMargin, std::max(kMargin, window.width - kMargin - out.width));
  // For an anchor from 500 to 540 in a window 800 high, above is 479 and below is 239, so the card
  // goes above with its edge at 487.
  const double above = anchor.top() - kGap - kArrowReach - kMargin;
  const double below = window.height - anchor.bottom() - kGap - kArrowReach - kMargin;
  // Equal room goes to above.
  out.above = above >= below;
  out.edge = out.above ? anchor.top() - kGap - kArrowReach : anchor.bottom() + kGap + kArrowReach;
  // An anchor close to both window edges can make the room negative; the limit then becomes zero.
  out.maxHeight = std::max(0.0, out.above ? above : below);
  out.arrowCentre =
      std::clamp(anchor.center().x - out.left, kArrowInset, std::max(kArrowInset, out.width - kArrowInset));
  // A low anchor in a short window leaves a card above it room for its header and a row or two: beside the anchor,
  // where a side has the card's whole width, it gets the window's height.
  const double room = window.height - 2 * kMargin;
  // Stays above or below when the height there is enough, or when the window's full height would
  // give no more.
  if (out.maxHeight >= kCrampedPeek || room <= out.maxHeight) return out;
  const double right = window.width - anchor.right() - kGap - kArrowReach - kMargin;
  const double left = anchor.left() - kGap - kArrowReach - kMargin;
  // Compared with the asked width, not the shrunk one: a card beside the anchor is never narrowed.
  // An anchor ending at 600 in a window 1000 wide leaves 379, enough for 320.
  if (std::max(left, right) < width) return out;
  // Equal room goes to the right.
  out.side = right >= left ? PeekPlacement::Side::right : PeekPlacement::Side::left;
  out.width = width;
  // On the left the card's own width is taken off as well: an anchor starting at 700 puts a card
  // of 320 at 367.
  out.left = out.side == PeekPlacement::Side::right ? anchor.right() + kGap + kArrowReach
                                                    : anchor.left() - kGap - kArrowReach - width;
  out.maxHeight = room;
  // The height passed in matters only from here on; it is held to the room so that the top can be
  // reckoned for a card that fills the window.
  const double height = std::clamp(tall, 0.0, room);
  out.top = std::clamp(anchor.center().y - height / 2, kMargin, std::max(kMargin, window.height - kMargin - height));
  // From here arrowCentre counts down from the card's top, no longer across from its left.
  out.arrowCentre = std::clamp(anchor.center().y - out.top, kArrowInset, std::max(kArrowInset, height - kArrowInset));
  return out;
}

double peekListHeight(std::size_t count) {
  // Three tracks give three rows and the padding of 16; twenty give eight and a half rows and the
  // padding, so that the row cut in half shows there is more to scroll to.
  return std::min(static_cast<double>(count), 8.5) * AlbumPeek::kRow + 2 * kListPadding;
}

// Remembers, from the anchor's place, where pages are to open later, when the card itself is
// already gone. The navigator is held weakly so that the card does not keep it alive. After a
// logic_error it stays empty, and open() then works only through the page area.
PeekPages::PeekPages(view::Context& anchor) : area_(anchor.service<shell::PageArea>()) {
  try {
    navigator_ = std::static_pointer_cast<view::StateBase>(view::navigatorOf(anchor).shared_from_this());
  } catch (const std::logic_error&) {
  }
}

void PeekPages::open(std::function<View(view::Context&)> page, std::string name) const {
  // The page area goes first; the remembered navigator is used only where there is none.
  if (area_) {
    base::spawn(area_->open(std::move(page), std::move(name)));
    return;
  }
  auto held = navigator_.lock();
  auto* navigator = dynamic_cast<view::NavigatorState*>(held.get());
  // A navigator that has left the tree takes no page, and the request is dropped without a
  // message.
  if (!navigator || !navigator->mounted()) return;
  base::spawn(navigator->push(
      view::Route{.builder = std::move(page), .transition = theme::fxPageTransition(), .name = std::move(name)}));
}

view::Context* PeekPages::context() const {
  auto held = navigator_.lock();
  // The pointer is borrowed: the strong reference ends with this call, so use the context at once
  // and do not keep it.
  return held && held->mounted() ? &held->context() : nullptr;
}

void showPeek(view::Context& context, std::function<View(PeekPages)> builder, std::string key) {
  auto& record = lastDismissal();
  // Emptied whatever its key, so an old dismissal cannot affect a later opening.
  const auto last = std::exchange(record, std::nullopt);
  // Pressing the anchor of an open card closes it through the barrier, and the same press then
  // arrives here; without this test the card would come straight back. Another key, or a press
  // after the guard time, opens as usual.
  if (last && last->first == key && base::now() - last->second < kPeekGuard) return;
  // Before its first layout the anchor has no rectangle to place a card against.
  if (!context.hasSize()) return;
  const view::Rect anchor = context.globalRect();
  // PeekPages is made from the anchor's context, so pages open under the card's route and not in
  // the root navigator by way of the card.
  View content = builder(PeekPages(context));
  auto& root = view::navigatorOf(context, true);
  // The route is not opaque, so the page beneath stays visible around the card.
  base::spawn(root.push(
      view::Route{.builder = [anchor, key, content](view::Context&) { return View(PeekRoute{anchor, key, content}); },
                  .duration = kPeekFade,
                  .transition = fadeIn,
                  .opaque = false,
                  .name = "peek"}));
}

void showAlbumPeek(view::Context& context, kz::Album album) {
  // The album's id is the key: the guard holds back the same album only, and the card of another
  // one opens at once.
  const std::string key = album->id;
  showPeek(context, [album](PeekPages under) { return View(AlbumPeek{.album = album, .under = under}); }, key);
}

namespace {

// The state of an open album card. Loading ends in loaded_ or failed_, and each change of these or
// of the selection rebuilds the card.
class AlbumPeekState final : public view::State<AlbumPeek> {
 protected:
  void init() override {
    auto library = browse::combinedLibrary(context());
    if (library) {
      // The task is kept as well as watched, so that playSet() can hand out the same load.
      tracks_ = library->tracksForAlbum(view().album->id);
      base::spawn(watch(tracks_));
    } else {
      // Without a library nothing can load, so the first build already shows the failure text.
      failed_ = true;
    }
  }

  View build(view::Context& context) override {
    const auto& fx = theme::fxOf(context);
    // In a short window the track list gives up height first and scrolls in what is left under the header and
    // the pills.
    return view::Column{
        .children = {header(context), pills(), view::Gap{12}, Box{.height = 1, .fill = fx.colors.border},
                     view::Flexible{.child = trackArea(context)}},
        .cross = view::CrossAxis::stretch,
        .shrink = true};
  }

 private:
  std::shared_ptr<AlbumPeekState> self() { return std::static_pointer_cast<AlbumPeekState>(shared_from_this()); }

  base::Task<> watch(base::Task<kz::TrackList> task) {
    try {
      auto list = co_await std::move(task);
      if (!mounted()) co_return;
      // Setting the list lets "Play" and "Shuffle" work and replaces the spinner with the rows.
      setState([&] { loaded_ = list; });
    } catch (...) {
      if (!mounted()) co_return;
      setState([&] { failed_ = true; });
    }
  }

  PlaySet playSet() const {
    const auto& album = view().album;
    // Gives back the task already started by init(), so playing from the card does not ask for the
    // tracks a second time.
    return PlaySet{.load = [task = tracks_] { return task; },
                   .label = peekTitle(album),
                   .thumb = album->thumb,
                   .picked = state::albumPick(album)};
  }

  View header(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    const auto& album = view().album;
    auto library = browse::combinedLibrary(context);
    std::optional<std::string> uri;
    // The request of 160 is more than twice the box of 72, which keeps the cover sharp on dense
    // displays. With no library or no cover the picture has no address, and only the disc icon is
    // handed over.
    if (library && album->thumb) uri = library->imageUri(*album->thumb, kArtRequest);
    std::string line = album->artistName;
    // The dot appears only between two parts: an artist and 1994 are joined by it, while an empty
    // artist name leaves just the year.
    if (album->year) line += (line.empty() ? "" : " \u00B7 ") + std::to_string(*album->year);
    return Box{
        .padding = {12, 12, 12, 12},
        .child =
            view::Row{
                .children = {Box{.width = kArt,
                                 .height = kArt,
                                 .child = fx::FxArt{.uri = uri, .radius = 6, .icon = fx::discIcon(), .fade = true}},
                             view::Gap{12},
                             view::Expanded{.child =
                                                view::Column{.children = {view::Text{peekTitle(album),
                                                                                     fx.cardTitle.withSize(15),
                                                                                     {.maxLines = 2, .ellipsis = true}},
                                                                          view::Gap{4},
                                                                          view::Text{
                                                                              line,
                                                                              fx.small,
                                                                              {.maxLines = 1, .ellipsis = true}}},
                                                             .cross = view::CrossAxis::start,
                                                             .shrink = true}}},
                .cross = view::CrossAxis::center}};
  }

  View pills() {
    const bool ready = loaded_.has_value();
    const Player player{.owner = self()};
    const auto set = playSet();
    auto weak = std::weak_ptr(self());
    view::Action play, shuffle;
    // Until the tracks are there both actions stay empty, and so they do after a failure; "Open
    // album" does not depend on the load.
    if (ready) {
      play = [player, set] { player.run(fx::PlayAction::play, set); };
      shuffle = [player, set] { player.run(fx::PlayAction::shuffle, set); };
    }
    return Box{.padding = {12, 0, 12, 0},
               .child = view::Wrap{.children = {fx::FxPill{.label = "Play",
                                                           .onTap = play,
                                                           .icon = fx::namedIcon("play"),
                                                           .prominent = true,
                                                           .height = kPill,
                                                           .compact = true},
                                                fx::FxPill{.label = "Shuffle",
                                                           .onTap = shuffle,
                                                           .icon = fx::namedIcon("shuffle"),
                                                           .height = kPill,
                                                           .compact = true},
                                                fx::FxPill{.label = "Open album",
                                                           .onTap =
                                                               [weak] {
                                                                 if (auto s = weak.lock(); s && s->mounted())
                                                                   s->openAlbum();
                                                               },
                                                           .height = kPill,
                                                           .compact = true}},
                                   .spacing = 8,
                                   .runSpacing = 8}};
  }

  /// Closes the card and answers where pages go.
  PeekPages leave() {
    // Copied before the pop, which can take this state and its view off the tree.
    const auto under = view().under;
    view::navigatorOf(context(), true).pop();
    return under;
  }

  void openAlbum() {
    // Taken before leave() for the same reason, and captured by value because the page is built
    // later.
    const auto album = view().album;
    leave().open([album](view::Context&) { return View(AlbumScreen{.album = album}); }, "album");
  }

  View trackArea(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    const auto strip = [&](double height, View child) {
      return View(Box{.height = height, .align = view::Alignment::center(), .child = std::move(child)});
    };
    // Failure is tested first, because a failed load also leaves loaded_ empty and would otherwise
    // show the spinner for ever. Both strips have the same height, so the card does not jump from
    // one to the other.
    if (failed_) return strip(kStripLoading, view::Text{"Couldn't read its tracks", fx.small});
    if (!loaded_) return strip(kStripLoading, fx::FxSpinner{.size = 12});
    if (loaded_->empty()) return strip(kStripEmpty, view::Text{"No tracks", fx.small});
    auto weak = std::weak_ptr(self());
    // A copy shared by the builders below, so that row numbers and count belong to the same list.
    // The state itself is held weakly, as the builders may run after the card has closed.
    const auto list = loaded_->toVector();
    const auto columns = std::vector<state::TrackColumn>{state::TrackColumn::title, state::TrackColumn::duration};
    // The padding lies inside the scroll and moves with the rows, which is why peekListHeight()
    // counts it twice.
    View scroll =
        view::Scroll{.segments = {view::Piece{.child = Box{.height = kListPadding}},
                                  view::Items{.count = list.size(),
                                              .extent = AlbumPeek::kRow,
                                              .builder = [weak, list, columns](view::Context&, std::size_t at) -> View {
                                                auto state = weak.lock();
                                                if (!state || at >= list.size()) return View();
                                                return Box{.padding = view::Insets::horizontal(kListPadding),
                                                           .child = state->tile(list, at, columns)};
                                              }},
                                  view::Piece{.child = Box{.height = kListPadding}}},
                     .controller = controller_};
    // Only an upper limit: in a short window the list gets less and scrolls.
    return Box{.maxHeight = peekListHeight(list.size()),
               .child = tracks::TrackListKeys{.selection = selection_,
                                              .tracks = {list},
                                              .tileAt = [weak, list, columns](std::size_t at) -> tracks::TrackTile {
                                                auto state = weak.lock();
                                                if (!state || at >= list.size()) return {};
                                                return state->tile(list, at, columns);
                                              },
                                              .onChanged =
                                                  [weak] {
                                                    if (auto s = weak.lock(); s && s->mounted()) s->setState();
                                                  },
                                              .child = scroll}};
  }

  tracks::TrackTile tile(const std::vector<kz::Track>& list, std::size_t at,
                         const std::vector<state::TrackColumn>& columns) {
    const auto& track = list[at];
    const auto& album = view().album;
    auto weak = std::weak_ptr(self());
    return tracks::TrackTile{
        .track = track,
        .number = rowNumber(track, at, true),
        .selected = selection_->contains(track),
        .compact = true,
        .columns = columns,
        // A second line only for a track whose artists differ from the album's.
        .subtitle = track->artistName == album->artistName ? std::optional<std::string>("")
                                                           : std::optional<std::string>(track->artistName),
        .height = AlbumPeek::kRow,
        .onPlay =
            [weak, at] {
              if (auto s = weak.lock(); s && s->mounted()) s->playFrom(at);
            },
        .onSelect =
            [weak, track](bool ctrl, bool shift) {
              auto s = weak.lock();
              if (!s || !s->mounted() || !s->loaded_) return;
              // The whole list goes along so that a shift click can select the range between two
              // tracks.
              s->setState([&] { s->selection_->click(s->loaded_->toVector(), track, ctrl, shift); });
            },
        .selectedTracks =
            [weak] {
              auto s = weak.lock();
              // Looked up when asked, not when the tile was built, so a menu sees the selection as
              // it is then.
              return s && s->loaded_ ? s->selection_->of(s->loaded_->toVector()) : std::vector<kz::Track>{};
            },
        // Pages its menu opens go under the card, which closes first.
        .navigator = [weak]() -> view::Context* {
          auto s = weak.lock();
          // Asking for this context closes the card, so it must be called only when a page is
          // about to open. Once the card is off the tree the answer is null.
          return s && s->mounted() ? s->leave().context() : nullptr;
        }};
  }

  void playFrom(std::size_t at) {
    auto appState = context().service<app::AppState>();
    auto player = context().service<playback::PlayerService>();
    // Does nothing without tracks, a library or a player.
    if (!loaded_ || !appState || !appState->library() || !player) return;
    const auto& album = view().album;
    // Passes the whole album with the row's index as the start, so the tracks after it follow. The
    // index fits because the rows come from the same list in the same order.
    base::spawn(player->playPicked(appState->library(), loaded_->toVector(), peekTitle(album), static_cast<int>(at),
                                   state::albumPick(album), album->thumb));
  }

  // Not assigned when there is no library.
  base::Task<kz::TrackList> tracks_;
  // Empty with failed_ false means the tracks are still loading.
  std::optional<kz::TrackList> loaded_;
  bool failed_ = false;
  // Held by the state, so the selection, like the scroll controller below, outlives the rebuilds
  // that setState() causes.
  std::shared_ptr<state::TrackSelection> selection_ = std::make_shared<state::TrackSelection>();
  std::shared_ptr<fx::SmoothWheelController> controller_ = std::make_shared<fx::SmoothWheelController>();
};

}  // namespace

std::shared_ptr<view::StateBase> AlbumPeek::createState() const { return base::make<AlbumPeekState>(); }

}  // namespace ui::album
