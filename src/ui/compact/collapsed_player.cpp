/*
 * Builds the window's small mode as a column: the page stack, the now-playing strip while another
 * page is up, and the bottom bar, wrapped in window dragging, caption buttons and toasts. Shell
 * commands, bar buttons and menu entries end in the same few methods, which open or pop pages on
 * one PlayerPages object; that object is given a callback that rebuilds the player. The width is
 * known only at layout, so the layout builder picks one or two panes there, tells the pages
 * through Provide<PaneWide>, and copies the answer into the state after the frame for the strip,
 * the menu and the queue command. Callbacks that reach the state hold it weakly, since menus, page
 * builders and pending frames can run after it has gone.
 */
#include "ui/compact/collapsed_player.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/signal.hpp"
#include "eq/eq_controller.hpp"
#include "eq/ui/eq_quick_menu.hpp"
#include "playback/player_service.hpp"
#include "state/library_filter.hpp"
#include "state/playlists_store.hpp"
#include "theme/fx_theme.hpp"
#include "ui/bar/volume_controls.hpp"
#include "ui/compact/compact_pages.hpp"
#include "ui/compact/compact_rows.hpp"
#include "ui/compact/now_playing_view.hpp"
#include "ui/compact/player_menu.hpp"
#include "ui/compact/player_pages.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/command_hint.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/search/search_palette.hpp"
#include "ui/shell/app_header.hpp"
#include "ui/shell/nav_sections.hpp"
#include "ui/shell/screens.hpp"
#include "ui/tracks/history_list.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/navigator.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"
#include "view/toasts.hpp"

namespace ui::compact {

using shell::NavSection;
using view::Box;
using view::View;

namespace {

// Includes the 1 px rule at the row's foot, so the button and title have 43 px.
constexpr double kBackRow = 44;
/// The side space of the queue and history pages in the narrow layout, which with the rows' own 4 px puts their
/// covers under the now-playing strip's.
constexpr double kNarrowPageInset = 4;
// Includes the 1 px rule on top, which leaves the buttons 51 px. The toast frame in the player's
// build pads its foot by 60 px, 8 px more than this, so a change here needs one there too.
constexpr double kBarHeight = 52;
// The volume button is put in a box of this size, so that it takes the same room as the icon
// buttons.
constexpr double kBarButton = 36;
constexpr double kMenuWidth = 220;
constexpr base::Duration kCaptionFade{120};

/// What the page area is: whether it is the wide layout's right pane.
struct PaneWide {
  bool wide = false;
  friend bool operator==(const PaneWide&, const PaneWide&) = default;
};

// Watches instead of reading once, because a page stays in the stack while the window crosses
// kWideFrom and has to change its insets or content with it. A page with no PaneWide above it
// counts as narrow.
bool wideHere(view::Context& context) {
  const auto* scope = context.maybeWatch<PaneWide>();
  return scope && scope->wide;
}

/// The root page of a player in two panes is the queue, since now playing already stands on the left.
struct QueuePane {
  // The card comes from the shell's screens and may be missing, which leaves the pane empty. It
  // goes without a now-playing row because the left pane shows that already, and unlike the narrow
  // queue page it also leaves out the playing-from part.
  View build(view::Context& context) const {
    const auto& screens = shell::screensOf(context);
    if (!screens.queueCard) return Box{};
    return Box{
        .padding = view::Insets::horizontal(8),
        .child = screens.queueCard(
            context, shell::SlotCard{
                         .canPin = true, .compact = true, .wide = true, .nowPlayingRow = false, .playingFrom = false})};
  }
};

/// Now playing in the narrow layout, the queue in the wide one.
struct RootPage {
  // The narrow layout's page. It is handed in ready made and simply left out of the tree while the
  // layout is wide.
  View child;
  // The choice is made on each build and not when the page is opened. A page opened at 500 px
  // therefore turns into the queue when the window grows to 700 px, and back again, with no new
  // route on the stack.
  View build(view::Context& context) const {
    if (wideHere(context)) return QueuePane{};
    return child;
  }
};

// The play history as a root page, the same in both layouts but for its side space and the list's
// wide flag.
struct HistoryPage {
  View build(view::Context& context) const {
    const bool wide = wideHere(context);
    // The rows' covers and texts keep the now-playing strip's inset below them in both layouts.
    return Box{.padding = view::Insets::horizontal(wide ? 8 : kNarrowPageInset),
               .child = tracks::HistoryList{
                   .menuFor =
                       [](view::Context& c, const kz::Track& track, std::vector<fx::FxMenuEntry> tail) {
                         // The entries the list itself wants in the menu arrive as tail and are
                         // handed on, so the compact menu keeps them.
                         return compactTrackMenu(c, track, {}, std::move(tail));
                       },
                   .compact = true,
                   .wide = wide}};
  }
};

// The row over the pages while there is somewhere to go back to. The title is expanded and held to
// a single line, so a long one takes the width left beside the button and does not make the row
// higher.
struct BackRow {
  std::string title;
  // Runs the player's back(), so the button and the shell's back command go the same way.
  view::Action onBack;
  View build(view::Context& context) const {
    const auto& fx = theme::fxOf(context);
    View line = view::Row{
        .children = {fx::FxIconButton{
                         .icon = fx::namedIcon("chevron-left"), .onTap = onBack, .tooltip = "Back", .box = 30},
                     view::Gap{6}, view::Expanded{.child = view::Text{title, fx.rowTitle, view::kSingleLine}}},
        .cross = view::CrossAxis::center};
    // The rule under the row runs from edge to edge, as the pages under it do.
    return Box{.height = kBackRow,
               .child = view::Column{
                   .children = {view::Expanded{.child = Box{.padding = {.left = 6, .right = 12}, .child = line}},
                                Box{.height = 1, .fill = fx.colors.hairline}},
                   .cross = view::CrossAxis::stretch}};
  }
};

/// The window's minimise and close buttons over the player, shown while the pointer is over it or one of them has
/// the focus (a Tab stop drawn at no opacity would leave the keyboard's user without a ring).
struct Captioned {
  View child;
  std::shared_ptr<view::StateBase> createState() const;
};

// Keeps two separate reasons for showing the buttons, hover and focus, and shows them while either
// holds. With a single flag, the pointer leaving the window would hide buttons that still have the
// focus.
class CaptionedState final : public view::State<Captioned> {
 public:
  void init() override {
    // A focus change builds what gained or lost it, so the tree's change after that frame tells where it went.
    watch_ = context().stage().treeChanged().listen(
        [weak = std::weak_ptr(std::static_pointer_cast<CaptionedState>(shared_from_this()))] {
          // The listener holds the state weakly, so it does not keep alive a state whose own
          // member holds the subscription.
          auto held = weak.lock();
          if (!held || !held->mounted()) return;
          // Rebuilding can change the tree and call this listener again. Comparing with the stored
          // value first ends that round, because the second call finds nothing new.
          if (const bool now = held->focusInButtons(); now != held->focused_)
            held->setState([&] { held->focused_ = now; });
        });
  }

  View build(view::Context&) override {
    auto weak = std::weak_ptr(std::static_pointer_cast<CaptionedState>(shared_from_this()));
    // Makes the handler for entering or leaving. A repeat of the value already held is dropped, so
    // it costs no rebuild.
    auto set = [weak](bool hover) {
      return [weak, hover] {
        if (auto held = weak.lock(); held && held->mounted() && held->hover_ != hover)
          held->setState([&] { held->hover_ = hover; });
      };
    };
    // Drives the opacity and the barrier together: while the buttons are faded out, the barrier is
    // told to ignore them as well, and the player under that corner stays usable.
    const bool shown = hover_ || focused_;
    return view::MouseRegion{
        .onEnter = set(true),
        .onExit = set(false),
        .child = view::Stack{
            .children = {view::Positioned::fill(view().child),
                         view::Positioned{
                             .top = 4,
                             .right = 4,
                             .child =
                                 View(view::Barrier{.ignore = !shown,
                                                    .child = view::AnimatedOpacity{.opacity = shown ? 1.0 : 0.0,
                                                                                   .duration = kCaptionFade,
                                                                                   .child = shell::WindowCaptionButtons{}}})
                                     .withHandle(buttons_)}},
            .fit = view::StackFit::expand}};
  }

 private:
  // Walks from the focused element up through its parents until it meets the element that buttons_
  // marks. With nothing focused, or before the buttons have an element, the loop starts at null
  // and the answer is false.
  bool focusInButtons() const {
    const auto* focused = context().stage().focused();
    const auto* buttons = buttons_.element();
    for (const auto* e = focused && buttons ? focused->element() : nullptr; e; e = e->parent())
      if (e == buttons) return true;
    return false;
  }

  // Set on the root of the caption buttons, so that focus on either button is found by going up
  // from it.
  view::Handle<> buttons_;
  // Kept as a member, so that the listening lasts as long as the state does.
  base::Subscription watch_;
  // Written by the mouse region's handlers alone.
  bool hover_ = false;
  // Written by the tree listener alone, and so one frame behind the focus itself.
  bool focused_ = false;
};

// Stands below CaptionedState because make_shared needs the complete type.
std::shared_ptr<view::StateBase> Captioned::createState() const { return std::make_shared<CaptionedState>(); }

/// Tells its listeners whenever one of two notifiers does, for a menu that follows both.
class EitherChanged : public base::ChangeNotifier {
 public:
  // A null notifier is skipped, so a menu can be shown without one of the services. The listener
  // captures this, so the object has to stay where it is once it follows something; openMenu keeps
  // it in a shared_ptr.
  void follow(const base::ChangeNotifier* notifier) {
    if (notifier) held_.push_back(notifier->listen([this] { notifyListeners(); }));
  }

 private:
  // One subscription for each notifier followed, given up together with this object.
  std::vector<base::Subscription> held_;
};

// The player's state and the shell's way into it. pages_ owns what is shown; this class decides
// which root page a command means, given the layout last measured, and builds the frame around the
// stack.
class CollapsedPlayerState final : public view::State<CollapsedPlayer>, public shell::CollapsedControls {
 public:
  // Creates the page stack once, with its first root page. Asking for the lyrics first counts only
  // if the shell supplies a lyrics card; otherwise the player starts on now playing.
  void init() override {
    // Handed to PlayerPages so that the back row, the strip and the pressed lyrics button are
    // built again from the new root. The mounted check covers a call that arrives after the player
    // has left the tree.
    auto changed = [weak = self()] {
      if (auto held = weak.lock(); held && held->mounted()) held->setState();
    };
    if (view().lyricsFirst && shell::screensOf(context()).lyricsCard) {
      // The page is built with byKey false: nobody pressed a key for it, so the lyrics do not take
      // the focus at the start.
      pages_ = std::make_unique<PlayerPages>(context().stage(), changed, Root{.kind = Root::Kind::lyrics}, "Lyrics",
                                             [weak = self()](view::Context& c) {
                                               auto held = weak.lock();
                                               return held ? held->lyricsPage(c, false) : View();
                                             });
    } else {
      pages_ = std::make_unique<PlayerPages>(context().stage(), changed, Root{}, "Now playing", nowPlayingPage());
    }
  }

  // ---- what the shell asks ----

  void showNowPlaying() { pages_->open(Root{}, "Now playing", nowPlayingPage()); }

  // Opens a queue page only where the queue has no place on now playing. In the wide layout it is
  // the right pane's root page, and in a tall enough narrow one it stands below now playing, so in
  // both cases now playing is the page to show.
  void showQueue() override {
    // paneSize_ is the size last measured in the narrow layout, so it is worth asking only when
    // wide_ is false, which is why that test comes first.
    if (wide_ || NowPlayingView::queueFits(paneSize_)) {
      showNowPlaying();
      return;
    }
    // Without a queue card the command leaves the current page alone instead of opening an empty
    // one.
    if (!shell::screensOf(context()).queueCard) return;
    // The builder captures nothing and asks for the shell's screens again from the context of each
    // build.
    pages_->open(Root{.kind = Root::Kind::queue}, "Queue", [](view::Context& c) -> View {
      return Box{
          .padding = view::Insets::horizontal(kNarrowPageInset),
          .child = shell::screensOf(c).queueCard(
              c, shell::SlotCard{
                     .canPin = true, .compact = true, .wide = false, .nowPlayingRow = false, .playingFrom = true})};
    });
  }

  void showHistory() override {
    pages_->open(Root{.kind = Root::Kind::history}, "History", [](view::Context&) -> View { return HistoryPage{}; });
  }

  // Goes by the root page, so when the lyrics are the root the command leads to now playing. byKey
  // reaches the card as takeFocus: a key press moves the focus into the lyrics, a click on the bar
  // or menu does not.
  void toggleLyrics(bool byKey) override {
    if (pages_->root().is(Root::Kind::lyrics)) {
      showNowPlaying();
      return;
    }
    if (!shell::screensOf(context()).lyricsCard) return;
    // The value of byKey stays with this builder, so later builds of the same page pass it again.
    pages_->open(Root{.kind = Root::Kind::lyrics}, "Lyrics", [weak = self(), byKey](view::Context& c) {
      auto held = weak.lock();
      return held ? held->lyricsPage(c, byKey) : View();
    });
  }

  bool lyricsShown() const override { return pages_->root().is(Root::Kind::lyrics); }

  // Takes one step at a time: first a pushed page, then any other root page, then nothing. From an
  // album pushed over a library section, the first call pops the album, the second shows now
  // playing, and the third returns false so that the caller knows nothing was done here.
  bool back() override {
    if (pages_->pushed()) {
      pages_->pop();
      return true;
    }
    if (pages_->onNowPlaying()) return false;
    showNowPlaying();
    return true;
  }

  // Opens the palette over the player. What is picked there is pushed on the current stack, so
  // going back leads to the page the search was started from.
  void openSearch(bool scoped) override {
    auto weak = self();
    search::SearchPaletteOptions options{.scope = scoped ? scopeOf(pages_->root()) : search::SearchScope::all,
                                         .centered = true};
    // The palette hands over optionals, and each one that is filled opens its own compact page.
    options.openItem = [weak](std::optional<kz::Artist> artist, std::optional<kz::Album> album,
                              std::optional<kz::Playlist> playlist) {
      auto held = weak.lock();
      if (!held || !held->mounted()) return;
      // The navigator is looked up at the time of the pick and not when the palette opens, and a
      // missing one ends the call.
      auto* navigator = held->pages_->handle().state();
      if (!navigator) return;
      if (artist) base::spawn(openCompactArtist(*navigator, *artist));
      if (album) base::spawn(openCompactAlbum(*navigator, *album));
      if (playlist) base::spawn(openCompactPlaylist(*navigator, *playlist));
    };
    base::spawn(search::showSearchPalette(context(), std::move(options)));
  }

  // ---- the view ----

  View build(view::Context& context) override {
    const auto& fx = theme::fxOf(context);
    // Keyed because the strip comes and goes among its siblings; the key lets the panes, with the
    // navigator inside, be matched to the same child each time.
    std::vector<View> column = {View(view::Expanded{.child = panes(context)}).keyed("panes")};
    // The strip would repeat what is on screen in two cases: on the now-playing page, and in the
    // wide layout, where the left pane shows it.
    if (!pages_->onNowPlaying() && !wide_) {
      auto weak = self();
      column.push_back(Box{.padding = {.left = 8, .top = 4, .right = 8}, .child = NowPlayingStrip{.onTap = [weak] {
                                                                           if (auto held = weak.lock();
                                                                               held && held->mounted())
                                                                             held->showNowPlaying();
                                                                         }}});
    }
    column.push_back(bar(context));
    View body = view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch};
    // Wrapped before the caption buttons are added, so that those lie over the dragging area and
    // not within it.
    body = shell::DragToMove{.child = body, .doubleClick = false};
    body = Captioned{.child = body};
    // Messages float clear of the bar.
    body =
        view::Toasts{.child = body, .frame = [](view::Context&, View content, double shown) -> View {
                       return Box{.padding = {12, 0, 12, 60},
                                  .align = view::Alignment::bottomCenter(),
                                  .child = view::Opacity{.opacity = shown, .child = fx::ToastCard{.content = content}}};
                     }};
    return Box{.fill = fx.colors.window, .child = body};
  }

 private:
  std::weak_ptr<CollapsedPlayerState> self() {
    return std::static_pointer_cast<CollapsedPlayerState>(shared_from_this());
  }

  // Makes a builder for the page and not the page itself, since the stack needs a fresh view for
  // each build. The links in it go through the page's own context, which leads to the navigator
  // holding the page.
  PlayerPages::PageBuilder nowPlayingPage() {
    return [weak = self()](view::Context& c) -> View {
      auto held = weak.lock();
      if (!held) return View();
      view::Context* page = &c;
      return RootPage{.child = NowPlayingView{
                          .onArtist = [page](kz::Artist artist) { base::spawn(openCompactArtist(*page, artist)); },
                          .onAlbum =
                              [page](kz::Album album, std::optional<std::string> select) {
                                base::spawn(goToCompactAlbum(*page, album, select));
                              },
                          .queueBelow = true}};
    };
  }

  // Shared by the lyrics-first start and the lyrics command. The card is tested again here because
  // a page can be built long after the command that opened it.
  View lyricsPage(view::Context& c, bool byKey) {
    const auto& screens = shell::screensOf(c);
    if (!screens.lyricsCard) return Box{};
    return screens.lyricsCard(c, shell::SlotCard{.pinned = false, .canPin = true, .takeFocus = byKey, .compact = true});
  }

  // Builds the back row and navigator once, then lets the layout builder place them alone or
  // beside the now-playing view.
  View panes(view::Context&) {
    std::vector<View> column;
    if (!pages_->onNowPlaying()) {
      auto weak = self();
      column.push_back(View(BackRow{.title = pages_->title(),
                                    .onBack =
                                        [weak] {
                                          // The result of back() is not needed here: the row
                                          // stands only while now playing is not the page shown,
                                          // so there is a step to take.
                                          if (auto held = weak.lock(); held && held->mounted()) held->back();
                                        }})
                           .keyed("back"));
    }
    // Keyed, so that the back row coming and going never makes the navigator anew.
    column.push_back(View(view::Expanded{.child = pages_->navigator()}).keyed("navigator"));
    View pages = view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch};
    auto weak = self();
    return view::LayoutBuilder{.builder = [weak, pages](view::Context& c, const view::Constraints& limits) -> View {
      auto held = weak.lock();
      if (!held) return View();
      // The limit itself is wide: 659 px gives one pane, 660 px gives two.
      const bool wide = limits.maxWidth >= kWideFrom;
      // The panes use the local value and are right in this very frame. The state is changed after
      // the frame, because this code runs during layout, when the strip and bar are already built;
      // they follow one frame later.
      if (wide != held->wide_) {
        c.afterFrame([weak, wide] {
          // Tested again, since the player may have gone or another callback may have stored the
          // same value in the meantime.
          auto again = weak.lock();
          if (again && again->mounted() && again->wide_ != wide) again->setState([&] { again->wide_ = wide; });
        });
      }
      // The pages keep their place in the row in both layouts, so that the stack survives a change of width.
      if (!wide) {
        // Stored without setState, since nothing is built from it; showQueue reads it when a
        // command comes.
        held->paneSize_ = view::Size{limits.maxWidth, limits.maxHeight};
        return view::Row{
            .children = {View(view::Expanded{.child = view::Provide<PaneWide>{.value = {false}, .child = pages}})
                             .keyed("pages")},
            .cross = view::CrossAxis::stretch};
      }
      const auto& fx = theme::fxOf(c);
      // The left pane stands beside the navigator and not under it, so its links cannot find one
      // through their context and take the stack's handle instead.
      auto nav = held->pages_->handle();
      const auto onNav = [nav](auto open) {
        if (auto* navigator = nav.state()) open(*navigator);
      };
      // At 660 px the left pane gets 320 px and the rule 1 px, which leaves 339 px for the pages.
      // The queue is not repeated below now playing here, as the right pane shows it.
      return view::Row{
          .children =
              {Box{.width = CollapsedPlayer::leftPaneWidth(limits.maxWidth),
                   .child = NowPlayingView{
                       .onArtist =
                           [onNav](kz::Artist artist) {
                             onNav([&](view::NavigatorState& n) { base::spawn(openCompactArtist(n, artist)); });
                           },
                       .onAlbum =
                           [onNav](kz::Album album, std::optional<std::string> select) {
                             onNav([&](view::NavigatorState& n) { base::spawn(goToCompactAlbum(n, album, select)); });
                           },
                       .queueBelow = false}},
               Box{.width = 1, .fill = fx.colors.hairline},
               View(view::Expanded{.child = view::Provide<PaneWide>{.value = {true}, .child = pages}}).keyed("pages")},
          .cross = view::CrossAxis::stretch};
    }};
  }

  // ---- the bottom bar ----

  View bar(view::Context& context) {
    // Builds the row from what is there: the lyrics, equaliser and volume buttons are left out
    // when their card or service is missing, and the rest are spread evenly over the width.
    const auto& fx = theme::fxOf(context);
    auto weak = self();
    // Turns a member function into a tap action that does nothing once the player has gone.
    auto act = [weak](void (CollapsedPlayerState::*step)()) -> view::Action {
      return [weak, step] {
        if (auto held = weak.lock(); held && held->mounted()) (held.get()->*step)();
      };
    };
    const auto& screens = shell::screensOf(context);
    std::vector<View> buttons;
    // The handle gives openMenu the button's place on the screen.
    buttons.push_back(View(fx::FxIconButton{.icon = fx::namedIcon("menu"),
                                            .onTap = act(&CollapsedPlayerState::openMenu),
                                            .tooltip = "Menu",
                                            .box = kBarButton,
                                            .iconSize = 18})
                          .withHandle(menuButton_));
    buttons.push_back(fx::FxIconButton{.icon = fx::namedIcon("search"),
                                       .onTap =
                                           [weak] {
                                             if (auto held = weak.lock(); held && held->mounted())
                                               held->openSearch(false);
                                           },
                                       .tooltip = "Search",
                                       .box = kBarButton,
                                       .iconSize = 18});
    if (screens.lyricsCard) {
      buttons.push_back(fx::FxIconButton{.icon = fx::namedIcon("mic-vocal"),
                                         .onTap =
                                             [weak] {
                                               if (auto held = weak.lock(); held && held->mounted())
                                                 held->toggleLyrics(false);
                                             },
                                         .tooltip = fx::commandTip(context, "Lyrics", "view.lyrics"),
                                         .label = "Lyrics",
                                         .pressed = pages_->root().is(Root::Kind::lyrics),
                                         .box = kBarButton,
                                         .iconSize = 18,
                                         .active = pages_->root().is(Root::Kind::lyrics)});
    }
    if (context.service<eq::EqController>()) buttons.push_back(eq::ui::EqSplitPill{.maxPresetWidth = 60});
    if (auto player = context.service<playback::PlayerService>())
      buttons.push_back(
          Box{.width = kBarButton, .height = kBarButton, .child = bar::VolumePopButton{.service = player}});
    buttons.push_back(fx::FxIconButton{.icon = fx::namedIcon("maximize-2"),
                                       .onTap = view().onExpand,
                                       .tooltip = "Back to the full library",
                                       .box = kBarButton,
                                       .iconSize = 18});
    return view::Column{.children = {Box{.height = 1, .fill = fx.colors.hairline},
                                     Box{.height = kBarHeight - 1,
                                         .child = view::Row{.children = std::move(buttons),
                                                            .main = view::MainAxis::spaceEvenly,
                                                            .cross = view::CrossAxis::center}}},
                        .cross = view::CrossAxis::stretch};
  }

  // ---- the menu ----

  void openMenu() {
    // The button is what the menu is placed by, so without a mounted one there is nothing to open.
    auto* element = menuButton_.element();
    if (!element || !menuButton_.mounted()) return;
    const auto box = menuButton_.globalRect();
    // The point lies 4 px over the button's top edge and the menu grows upward from it: with the
    // button at y 600 the menu ends at 596.
    const view::Point at{box.x, box.y - 4};
    auto& c = context();
    auto filter = c.service<state::LibraryFilter>();
    auto playlists = c.service<state::PlaylistsStore>();
    // The entries can change with the library filter and with the playlists while the menu is
    // open, so it listens to both through one notifier.
    auto changes = std::make_shared<EitherChanged>();
    changes->follow(filter.get());
    changes->follow(playlists.get());
    auto weak = self();
    // The menu outlives a layout that drops its button: it reads the entries again from the player's own place.
    base::spawn(fx::showFxMenu(*element, at, menuEntries(*element),
                               {.above = true,
                                .minWidth = kMenuWidth,
                                .listenable = changes,
                                .rebuild = [weak]() -> std::optional<std::vector<fx::FxMenuEntry>> {
                                  auto held = weak.lock();
                                  // An empty optional tells the menu that there is no player left
                                  // to read entries from.
                                  if (!held || !held->mounted()) return std::nullopt;
                                  return held->menuEntries(held->context());
                                }}));
  }

  // Called with the button's element when the menu opens and with the player's own context on
  // later rebuilds. Root page, layout and title state are read afresh on each call, so the entries
  // match the page shown at that time.
  std::vector<fx::FxMenuEntry> menuEntries(view::Context& c) {
    auto weak = self();
    // Like the bar's helper, but takes a callable, so that steps with arguments such as
    // toggleLyrics(false) fit too.
    auto act = [weak](auto step) -> view::Action {
      return [weak, step] {
        if (auto held = weak.lock(); held && held->mounted()) step(*held);
      };
    };
    return playerMenuEntries(c, PlayerMenu{.root = pages_->root(),
                                           .wide = wide_,
                                           .onNowPlaying = pages_->onNowPlaying(),
                                           .showNowPlaying = act([](CollapsedPlayerState& s) { s.showNowPlaying(); }),
                                           .showQueue = act([](CollapsedPlayerState& s) { s.showQueue(); }),
                                           .showHistory = act([](CollapsedPlayerState& s) { s.showHistory(); }),
                                           .toggleLyrics = act([](CollapsedPlayerState& s) { s.toggleLyrics(false); }),
                                           .openSection =
                                               [weak](NavSection section) {
                                                 if (auto held = weak.lock(); held && held->mounted())
                                                   held->pages_->openSection(section);
                                               },
                                           .openPlaylist =
                                               [weak](const kz::Playlist& playlist) {
                                                 if (auto held = weak.lock(); held && held->mounted())
                                                   held->pages_->openPlaylist(playlist);
                                               },
                                           .onSettings = view().onSettings,
                                           .onExpand = view().onExpand});
  }

  // Made in init and kept from then on, which is why the other methods use it without a null test.
  std::unique_ptr<PlayerPages> pages_;
  // The layout of the last finished frame. Within the layout builder, use the local value instead.
  bool wide_ = false;
  view::Size paneSize_{0, 0};
  view::Handle<> menuButton_;
};

}  // namespace

// At 660 px, 45 % would be 297, so the pane gets 320; at 800 px it gets 360; at 1000 px, 450 is
// cut to 440. The share itself counts between about 711 and 978 px.
double CollapsedPlayer::leftPaneWidth(double width) { return std::clamp(0.45 * width, 320.0, 440.0); }

std::shared_ptr<view::StateBase> CollapsedPlayer::createState() const {
  return std::make_shared<CollapsedPlayerState>();
}

}  // namespace ui::compact
