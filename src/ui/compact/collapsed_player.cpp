#include "ui/compact/collapsed_player.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "state/library_filter.hpp"
#include "state/playlists_store.hpp"
#include "theme/fx_theme.hpp"
#include "theme/page_transition.hpp"
#include "ui/bar/volume_controls.hpp"
#include "ui/books/bookshelf_list.hpp"
#include "ui/compact/compact_pages.hpp"
#include "ui/compact/compact_rows.hpp"
#include "ui/compact/now_playing_view.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/command_hint.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/item_entries.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/scope/library_menu.hpp"
#include "ui/search/search_palette.hpp"
#include "ui/shell/app_header.hpp"
#include "ui/shell/icons.hpp"
#include "ui/shell/nav_sections.hpp"
#include "ui/shell/screens.hpp"
#include "ui/tracks/history_list.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/navigator.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"
#include "view/toasts.hpp"

namespace ui::compact {

using shell::NavSection;
using view::Box;
using view::View;

namespace {

constexpr double kBackRow = 44;
constexpr double kBarHeight = 52;
constexpr double kBarButton = 36;
constexpr double kMenuWidth = 220;
/// The bookshelf's narrow rows sit 4 px in; the compact pages' covers 16.
constexpr double kShelfInset = 12;
constexpr base::Duration kCaptionFade{120};
constexpr int kMenuCover = 64;

using PageBuilder = std::function<View(view::Context&)>;

/// What the page area is: whether it is the wide layout's right pane.
struct PaneWide {
  bool wide = false;
  friend bool operator==(const PaneWide&, const PaneWide&) = default;
};

bool wideHere(view::Context& context) {
  const auto* scope = context.maybeWatch<PaneWide>();
  return scope && scope->wide;
}

/// The root page of a player in two panes is the queue, since now playing already stands on the left.
struct QueuePane {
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
  View child;
  View build(view::Context& context) const {
    if (wideHere(context)) return QueuePane{};
    return child;
  }
};

struct HistoryPage {
  View build(view::Context& context) const {
    const bool wide = wideHere(context);
    return Box{.padding = view::Insets::horizontal(wide ? 8 : 0),
               .child = tracks::HistoryList{
                   .menuFor =
                       [](view::Context& c, const kz::Track& track, std::vector<fx::FxMenuEntry> tail) {
                         return compactTrackMenu(c, track, {}, std::move(tail));
                       },
                   .compact = true,
                   .wide = wide}};
  }
};

struct BackRow {
  std::string title;
  view::Action onBack;
  View build(view::Context& context) const {
    const auto& fx = theme::fxOf(context);
    return Box{.height = kBackRow,
               .padding = {.left = 6, .right = 12},
               .border = {},
               .child = view::Column{
                   .children = {view::Expanded{.child =
                                                   view::Row{.children = {fx::FxIconButton{
                                                                              .icon = fx::namedIcon("chevron-left"),
                                                                              .onTap = onBack,
                                                                              .tooltip = "Back",
                                                                              .box = 30},
                                                                          view::Gap{6},
                                                                          view::Expanded{.child =
                                                                                             view::Text{
                                                                                                 title,
                                                                                                 fx.rowTitle,
                                                                                                 {.maxLines = 1,
                                                                                                  .ellipsis = true,
                                                                                                  .wrap = false}}}},
                                                             .cross = view::CrossAxis::center}},
                                Box{.height = 1, .fill = fx.colors.hairline}},
                   .cross = view::CrossAxis::stretch}};
  }
};

/// The window's minimise and close buttons over the player, shown while the pointer is over it.
struct Captioned {
  View child;
  std::shared_ptr<view::StateBase> createState() const;
};

class CaptionedState final : public view::State<Captioned> {
 public:
  View build(view::Context&) override {
    auto weak = std::weak_ptr(std::static_pointer_cast<CaptionedState>(shared_from_this()));
    auto set = [weak](bool hover) {
      return [weak, hover] {
        if (auto held = weak.lock(); held && held->mounted() && held->hover_ != hover)
          held->setState([&] { held->hover_ = hover; });
      };
    };
    return view::MouseRegion{
        .onEnter = set(true),
        .onExit = set(false),
        .child = view::Stack{
            .children = {view::Positioned::fill(view().child),
                         view::Positioned{
                             .top = 4,
                             .right = 4,
                             .child =
                                 view::Barrier{.ignore = !hover_,
                                               .child = view::AnimatedOpacity{.opacity = hover_ ? 1.0 : 0.0,
                                                                              .duration = kCaptionFade,
                                                                              .child = shell::WindowCaptionButtons{}}}}},
            .fit = view::StackFit::expand}};
  }

 private:
  bool hover_ = false;
};

std::shared_ptr<view::StateBase> Captioned::createState() const { return std::make_shared<CaptionedState>(); }

/// Tells its listeners whenever one of two notifiers does, for a menu that follows both.
class EitherChanged : public base::ChangeNotifier {
 public:
  void follow(const base::ChangeNotifier* notifier) {
    if (notifier) held_.push_back(notifier->listen([this] { notifyListeners(); }));
  }

 private:
  std::vector<base::Subscription> held_;
};

/// The page that stands at the bottom of the player's stack.
struct Root {
  enum class Kind { nowPlaying, queue, history, lyrics, section, playlist };
  Kind kind = Kind::nowPlaying;
  NavSection section = NavSection::home;
  std::optional<kz::Playlist> playlist;

  bool is(Kind k) const { return kind == k; }
  bool isSection(NavSection s) const { return kind == Kind::section && section == s; }
  bool isPlaylist(const std::string& id) const { return kind == Kind::playlist && playlist && (*playlist)->id == id; }
};

search::SearchScope scopeOf(const Root& root) {
  if (root.is(Root::Kind::playlist)) return search::SearchScope::playlists;
  if (!root.is(Root::Kind::section)) return search::SearchScope::all;
  switch (root.section) {
    case NavSection::albums:
      return search::SearchScope::albums;
    case NavSection::artists:
      return search::SearchScope::artists;
    case NavSection::composers:
      return search::SearchScope::composers;
    case NavSection::tracks:
      return search::SearchScope::tracks;
    case NavSection::radios:
      return search::SearchScope::radios;
    case NavSection::books:
      return search::SearchScope::books;
    default:
      // Home, genres and starred mix kinds: the search takes them all.
      return search::SearchScope::all;
  }
}

View sectionPage(NavSection section) {
  switch (section) {
    case NavSection::home:
      return CompactHome{};
    case NavSection::albums:
      return CompactAlbums{};
    case NavSection::artists:
      return CompactArtists{};
    case NavSection::composers:
      return CompactArtists{.composers = true};
    case NavSection::tracks:
      return CompactTracks{};
    case NavSection::genres:
      return CompactGenres{};
    case NavSection::radios:
      return CompactRadios{};
    case NavSection::favorites:
      return CompactFavorites{};
    case NavSection::books:
      // Its rows line up with the covers of the other compact pages.
      return Box{.padding = view::Insets::horizontal(kShelfInset), .child = audiobooks::BookshelfList{.compact = true}};
    default:
      return View();
  }
}

class CollapsedPlayerState final : public view::State<CollapsedPlayer>, public shell::CollapsedControls {
 public:
  void init() override {
    if (view().lyricsFirst && shell::screensOf(context()).lyricsCard) {
      root_.kind = Root::Kind::lyrics;
      rootTitle_ = "Lyrics";
      rootPage_ = [weak = self()](view::Context& c) {
        auto held = weak.lock();
        return held ? held->lyricsPage(c, false) : View();
      };
    } else {
      rootPage_ = nowPlayingPage();
    }
    makeStack();
  }

  // ---- what the shell asks ----

  void showNowPlaying() { openRoot(Root{}, "Now playing", nowPlayingPage()); }

  void showQueue() override {
    if (wide_ || NowPlayingView::queueFits(paneSize_)) {
      showNowPlaying();
      return;
    }
    if (!shell::screensOf(context()).queueCard) return;
    openRoot(Root{.kind = Root::Kind::queue}, "Queue", [](view::Context& c) -> View {
      return shell::screensOf(c).queueCard(
          c,
          shell::SlotCard{.canPin = true, .compact = true, .wide = false, .nowPlayingRow = false, .playingFrom = true});
    });
  }

  void showHistory() override {
    openRoot(Root{.kind = Root::Kind::history}, "History", [](view::Context&) -> View { return HistoryPage{}; });
  }

  void toggleLyrics(bool byKey) override {
    if (root_.is(Root::Kind::lyrics)) {
      showNowPlaying();
      return;
    }
    if (!shell::screensOf(context()).lyricsCard) return;
    openRoot(Root{.kind = Root::Kind::lyrics}, "Lyrics", [weak = self(), byKey](view::Context& c) {
      auto held = weak.lock();
      return held ? held->lyricsPage(c, byKey) : View();
    });
  }

  bool lyricsShown() const override { return root_.is(Root::Kind::lyrics); }

  bool onNowPlaying() const { return stack_->routes().size() < 2 && root_.is(Root::Kind::nowPlaying); }

  bool back() override {
    if (stack_->routes().size() >= 2) {
      if (auto* navigator = nav_.state()) navigator->pop();
      return true;
    }
    if (onNowPlaying()) return false;
    showNowPlaying();
    return true;
  }

  void openSearch(bool scoped) override {
    auto weak = self();
    search::SearchPaletteOptions options{.scope = scoped ? scopeOf(root_) : search::SearchScope::all, .centered = true};
    options.openItem = [weak](std::optional<kz::Artist> artist, std::optional<kz::Album> album,
                              std::optional<kz::Playlist> playlist) {
      auto held = weak.lock();
      if (!held || !held->mounted()) return;
      auto* navigator = held->nav_.state();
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
    std::vector<View> column = {View(view::Expanded{.child = panes(context)}).keyed("panes")};
    if (!onNowPlaying() && !wide_) {
      auto weak = self();
      column.push_back(Box{.padding = {.left = 8, .top = 4, .right = 8}, .child = NowPlayingStrip{.onTap = [weak] {
                                                                           if (auto held = weak.lock();
                                                                               held && held->mounted())
                                                                             held->showNowPlaying();
                                                                         }}});
    }
    column.push_back(bar(context));
    View body = view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch};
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

  PageBuilder nowPlayingPage() {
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

  View lyricsPage(view::Context& c, bool byKey) {
    const auto& screens = shell::screensOf(c);
    if (!screens.lyricsCard) return Box{};
    return screens.lyricsCard(c, shell::SlotCard{.pinned = false, .canPin = true, .takeFocus = byKey, .compact = true});
  }

  void makeStack() {
    auto weak = self();
    stack_ = std::make_shared<fx::RouteStack>(context().stage(), [weak] {
      if (auto held = weak.lock(); held && held->mounted()) held->setState();
    });
  }

  /// A new root: a navigator of its own with that one page, shown without a transition.
  void openRoot(Root root, std::string title, PageBuilder page) {
    root_ = std::move(root);
    rootTitle_ = std::move(title);
    rootPage_ = std::move(page);
    ++generation_;
    nav_ = view::Handle<view::NavigatorState>();
    makeStack();
    setState();
  }

  void openSection(NavSection section) {
    openRoot(Root{.kind = Root::Kind::section, .section = section}, shell::sectionLabel(section),
             [section](view::Context&) { return sectionPage(section); });
  }

  void openPlaylist(const kz::Playlist& playlist) {
    openRoot(Root{.kind = Root::Kind::playlist, .playlist = playlist}, playlist->title,
             [playlist](view::Context&) -> View { return CompactPlaylist{.playlist = playlist}; });
  }

  std::string title() const {
    if (auto top = stack_->top()) return top->name;
    return "Now playing";
  }

  View navigator() {
    View navigator =
        view::Navigator{.initial = view::Route{.builder = rootPage_, .duration = base::Duration(0), .name = rootTitle_},
                        .transition = theme::fxPageTransition(),
                        .observer = stack_};
    return View(navigator).keyed("pages " + std::to_string(generation_)).withHandle(nav_);
  }

  View panes(view::Context&) {
    std::vector<View> column;
    if (!onNowPlaying()) {
      auto weak = self();
      column.push_back(View(BackRow{.title = title(),
                                    .onBack =
                                        [weak] {
                                          if (auto held = weak.lock(); held && held->mounted()) held->back();
                                        }})
                           .keyed("back"));
    }
    // Keyed, so that the back row coming and going never makes the navigator anew.
    column.push_back(View(view::Expanded{.child = navigator()}).keyed("navigator"));
    View pages = view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch};
    auto weak = self();
    return view::LayoutBuilder{.builder = [weak, pages](view::Context& c, const view::Constraints& limits) -> View {
      auto held = weak.lock();
      if (!held) return View();
      const bool wide = limits.maxWidth >= kWideFrom;
      if (wide != held->wide_) {
        c.afterFrame([weak, wide] {
          auto again = weak.lock();
          if (again && again->mounted() && again->wide_ != wide) again->setState([&] { again->wide_ = wide; });
        });
      }
      // The pages keep their place in the row in both layouts, so that the stack survives a change of width.
      if (!wide) {
        held->paneSize_ = view::Size{limits.maxWidth, limits.maxHeight};
        return view::Row{
            .children = {View(view::Expanded{.child = view::Provide<PaneWide>{.value = {false}, .child = pages}})
                             .keyed("pages")},
            .cross = view::CrossAxis::stretch};
      }
      const auto& fx = theme::fxOf(c);
      auto nav = held->nav_;
      const auto onNav = [nav](auto open) {
        if (auto* navigator = nav.state()) open(*navigator);
      };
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
    const auto& fx = theme::fxOf(context);
    auto weak = self();
    auto act = [weak](void (CollapsedPlayerState::*step)()) -> view::Action {
      return [weak, step] {
        if (auto held = weak.lock(); held && held->mounted()) (held.get()->*step)();
      };
    };
    const auto& screens = shell::screensOf(context);
    std::vector<View> buttons;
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
                                         .box = kBarButton,
                                         .iconSize = 18,
                                         .active = root_.is(Root::Kind::lyrics)});
    }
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
    auto* element = menuButton_.element();
    if (!element || !menuButton_.mounted()) return;
    const auto box = menuButton_.globalRect();
    const view::Point at{box.x, box.y - 4};
    auto& c = context();
    auto filter = c.service<state::LibraryFilter>();
    auto playlists = c.service<state::PlaylistsStore>();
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
                                  if (!held || !held->mounted()) return std::nullopt;
                                  return held->menuEntries(held->context());
                                }}));
  }

  std::vector<fx::FxMenuEntry> menuEntries(view::Context& c) {
    auto appState = c.service<app::AppState>();
    auto library = appState ? appState->library() : nullptr;
    auto filter = c.service<state::LibraryFilter>();
    auto playlists = c.service<state::PlaylistsStore>();
    const auto selection = filter ? filter->selection() : std::nullopt;
    auto weak = self();
    auto act = [weak](auto step) -> view::Action {
      return [weak, step] {
        if (auto held = weak.lock(); held && held->mounted()) step(*held);
      };
    };
    const auto hint = [&c](const std::string& id) { return fx::commandHint(c, id, false).value_or(""); };
    std::vector<fx::FxMenuEntry> entries;
    if (!wide_) {
      entries.push_back({.label = "Now playing",
                         .icon = fx::namedIcon("audio-lines"),
                         .onTap = act([](CollapsedPlayerState& s) { s.showNowPlaying(); }),
                         .accent = onNowPlaying()});
    }
    if (shell::screensOf(c).queueCard)
      entries.push_back({.label = "Queue",
                         .icon = fx::namedIcon("list-music"),
                         .shortcut = hint("view.queue"),
                         .onTap = act([](CollapsedPlayerState& s) { s.showQueue(); }),
                         .accent = root_.is(Root::Kind::queue) || (onNowPlaying() && wide_)});
    entries.push_back({.label = "History",
                       .icon = fx::namedIcon("rotate-ccw-clock"),
                       .shortcut = hint("view.history"),
                       .onTap = act([](CollapsedPlayerState& s) { s.showHistory(); }),
                       .accent = root_.is(Root::Kind::history)});
    if (shell::screensOf(c).lyricsCard) {
      entries.push_back({.label = "Lyrics",
                         .icon = fx::namedIcon("mic-vocal"),
                         .shortcut = hint("view.lyrics"),
                         .onTap = act([](CollapsedPlayerState& s) { s.toggleLyrics(false); }),
                         .accent = root_.is(Root::Kind::lyrics)});
    }
    if (library) {
      std::weak_ptr<playback::PlayerService> player = c.service<playback::PlayerService>();
      std::weak_ptr<core::CombinedBackend> weakLibrary = library;
      entries.push_back(
          {.label = "Shuffle everything", .icon = fx::namedIcon("shuffle"), .onTap = [player, weakLibrary, selection] {
             auto held = player.lock();
             auto lib = weakLibrary.lock();
             if (held && lib) base::spawn(held->playEverything(lib, selection));
           }});
    }
    entries.push_back(fx::kMenuDivider);
    const std::optional<NavSection> current =
        root_.is(Root::Kind::section) ? std::optional(root_.section) : std::nullopt;
    for (auto section : shell::navSections(c, current, false)) {
      if (!sectionPage(section)) continue;
      entries.push_back({.label = shell::sectionLabel(section),
                         .icon = shell::icons::section(section),
                         .onTap = act([section](CollapsedPlayerState& s) { s.openSection(section); }),
                         .accent = root_.isSection(section)});
    }
    if (library && filter) {
      const auto all = library->libraries();
      if (all.size() >= 2) {
        const auto selected =
            std::count_if(all.begin(), all.end(), [&](const kz::Library& l) { return filter->isSelected(l); });
        View trailing;
        if (static_cast<std::size_t>(selected) != all.size()) {
          trailing = view::Text{std::to_string(selected) + " of " + std::to_string(all.size()),
                                theme::makeStyle("Geist", 400, 11.5, 16, {.color = theme::fxOf(c).colors.faint})};
        }
        entries.push_back(fx::kMenuDivider);
        entries.push_back(
            {.submenu = [appState, library, filter] { return scope::libraryMenuEntries(appState, library, filter); },
             .label = "Libraries",
             .icon = fx::namedIcon("library-big"),
             .trailing = trailing});
      }
    }
    if (playlists) {
      const auto shown = playlists->visibleFor(selection);
      if (!shown.empty()) {
        entries.push_back(fx::kMenuDivider);
        entries.push_back({.header = true, .label = "Playlists"});
        for (const auto& playlist : shown) {
          const auto cover =
              library && playlist->thumb ? library->imageUri(*playlist->thumb, kMenuCover) : std::nullopt;
          entries.push_back({.label = playlist->title,
                             .leading = Box{.width = 18,
                                            .height = 18,
                                            .child = fx::FxArt{.uri = cover, .radius = 3, .icon = fx::listIcon()}},
                             .onTap = act([playlist](CollapsedPlayerState& s) { s.openPlaylist(playlist); }),
                             .accent = root_.isPlaylist(playlist->id)});
        }
      }
    }
    entries.push_back(fx::kMenuDivider);
    entries.push_back({.label = "Settings…", .icon = fx::namedIcon("settings"), .onTap = view().onSettings});
    entries.push_back({.label = "Full library",
                       .icon = fx::namedIcon("maximize-2"),
                       .shortcut = hint("view.collapse"),
                       .onTap = view().onExpand});
    return entries;
  }

  Root root_;
  std::string rootTitle_ = "Now playing";
  PageBuilder rootPage_;
  int generation_ = 0;
  view::Handle<view::NavigatorState> nav_;
  std::shared_ptr<fx::RouteStack> stack_;
  bool wide_ = false;
  view::Size paneSize_{0, 0};
  view::Handle<> menuButton_;
};

}  // namespace

double CollapsedPlayer::leftPaneWidth(double width) { return std::clamp(0.45 * width, 320.0, 440.0); }

std::shared_ptr<view::StateBase> CollapsedPlayer::createState() const {
  return std::make_shared<CollapsedPlayerState>();
}

}  // namespace ui::compact
