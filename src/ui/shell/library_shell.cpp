#include "ui/shell/library_shell.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "backends/remote/message.hpp"
#include "base/error.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "commands/command_runner.hpp"
#include "commands/command_table.hpp"
#include "commands/key_combo.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_ids.hpp"
#include "playback/playback_failures.hpp"
#include "playback/player_service.hpp"
#include "playback/queue_persistence.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "state/library_listings.hpp"
#include "state/notices.hpp"
#include "state/playlists_store.hpp"
#include "state/ratings_store.hpp"
#include "state/turned_off.hpp"
#include "theme/fx_theme.hpp"
#include "theme/page_transition.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/play/pass_toasts.hpp"
#include "ui/shell/app_header.hpp"
#include "ui/shell/nav_sections.hpp"
#include "ui/shell/screens.hpp"
#include "ui/shell/shell_layout.hpp"
#include "ui/shell/shell_lyrics.hpp"
#include "ui/shell/sidebar.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/layout.hpp"
#include "view/navigator.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"
#include "view/toasts.hpp"
#include "windows/window_state.hpp"

namespace ui::shell {

using state::NavSection;
using view::Alignment;
using view::Box;
using view::View;

namespace {

constexpr double kCardRadius = 16;
constexpr auto kSeekStep = std::chrono::seconds(10);
constexpr double kVolumeStep = 0.05;

enum class Slot { queue, history, lyrics };

/// The cards of the shell: clipped to 16 px corners on the panel colour with a hairline border.
struct ShellCard {
  View child;
  View build(view::Context& context) const {
    const auto& fx = theme::fxOf(context);
    return Box{.fill = fx.colors.panel,
               .radius = kCardRadius,
               .border = {1, fx.colors.hairline},
               .clip = true,
               .child = child};
  }
};

/// A spinner and one line of text: the toast of work under way.
struct BusyToast {
  std::string text;
  View build(view::Context& context) const {
    const auto& fx = theme::fxOf(context);
    return view::Row{
        .children = {fx::FxSpinner{.size = 15}, view::Gap{12},
                     view::Flexible{.child = view::Text{text, fx.body, {.ellipsis = true, .wrap = false}}}},
        .shrink = true};
  }
};

/// The child faded, drained of colour and out of reach while the library waits for sources to answer.
struct WhileWaiting {
  View child;
  View build(view::Context& context) const {
    const auto& waitingOn = screensOf(context).waitingOnSources;
    return fx::Unavailable{.off = waitingOn && waitingOn(context), .grey = true, .child = child};
  }
};

/// Marks the place below the shell's toast host, from which the shell reaches it.
struct ToastAnchor {
  View child;
  View build(view::Context&) const { return child; }
};

bool typingIn(view::Stage& stage) {
  auto* node = stage.focused();
  for (view::Element* e = node ? node->element() : nullptr; e; e = e->parent()) {
    if (const auto* s = e->semantics(); s && s->role == view::Role::textField) return true;
  }
  return false;
}

class LibraryShellState;

/// What opening a page answers when there is no page area to open it in.
base::Task<std::any> noPage() { co_return std::any(); }

/// The shell's page area as the views below see it.
class ShellPages final : public PageArea {
 public:
  explicit ShellPages(std::weak_ptr<LibraryShellState> shell) : shell_(std::move(shell)) {}
  base::Task<std::any> open(PageView page, std::string name) override;

 private:
  std::weak_ptr<LibraryShellState> shell_;
};

class LibraryShellState final : public view::State<LibraryShell> {
 public:
  /// Opens a page in the page area; its route's name is unique, so that Back finds the page's builder.
  base::Task<std::any> push(PageView page, std::string name) {
    auto* nav = navHandle_.state();
    if (!nav) return noPage();
    const std::string unique = name + " #" + std::to_string(++pageCount_);
    builders_[unique] = {page, name};
    return nav->push(view::Route{.builder = page, .transition = theme::fxPageTransition(), .name = unique});
  }

 protected:
  void init() override {
    auto& c = context();
    app_ = c.service<app::AppState>();
    settings_ = c.service<state::AppSettings>();
    runner_ = c.service<commands::CommandRunner>();
    filter_ = c.service<state::LibraryFilter>();
    playlists_ = c.service<state::PlaylistsStore>();
    pages_ = std::make_shared<ShellPages>(self());
    lyrics_ =
        std::make_shared<ShellLyrics>([app = app_, settings = settings_] { return makeLyricsService(app, settings); });
    slot_ = std::make_shared<view::Animation>(c, kSlotSlide, 0);
    slotListening_ = slot_->listen([this] { setState(); });
    section_ = startSection();
    makeHistory();

    if (runner_) {
      runner_->bind(commandMap());
      std::weak_ptr<windows::WindowState> window = c.service<windows::WindowState>();
      runner_->raise = [window]() -> base::Task<> {
        if (auto held = window.lock()) return held->bringForward();
        return base::yieldToLoop();
      };
    }
    if (filter_ && app_) filter_->useSource(app_->filterKey());
    if (app_) {
      filterKey_ = app_->filterKey();
      serverGeneration_ = app_->serverGeneration();
      if (auto library = app_->library()) {
        sources_ = library->sourceId();
        if (auto off = c.service<state::TurnedOff>()) off->useBackend(*library, false);
      }
      listenings_.push_back(app_->listen([this] {
        onSources();
        checkComposers();
        lyricsMoved();
      }));
    }
    if (settings_) {
      composerBooks_ = bookLibraries();
      listenings_.push_back(settings_->listen([this] {
        booksMoved();
        homeTurnedOff();
        lyricsMoved();
      }));
    }
    if (filter_) {
      listenings_.push_back(filter_->listen([this] {
        checkComposers();
        learnPlaylists();
      }));
    }
    checkComposers();
    if (playlists_) listenings_.push_back(playlists_->listen([this] { learnPlaylists(); }));
    if (auto failures = c.service<playback::PlaybackFailures>())
      listenings_.push_back(failures->messages().listen([this](const std::string& text) { showFailure(text); }));
    if (auto notices = c.service<state::Notices>()) {
      listenings_.push_back(notices->stream().listen([this](const std::string& text) { showFailure(text); }));
      listenings_.push_back(
          notices->workingStream().listen([this](const std::optional<std::string>& text) { showWorking(text); }));
    }
    if (auto window = c.service<windows::WindowState>())
      listenings_.push_back(window->collapsedShown()->listen([this] { setState(); }));
    auto weak = self();
    c.afterFrame([weak] {
      if (auto held = weak.lock(); held && held->mounted()) base::spawn(held->startUp());
    });
  }

  void dispose() override {
    listenings_.clear();
    lyrics_->dispose();
    if (working_) working_->close();
    if (runner_) {
      std::vector<std::string> ids;
      for (const auto& [id, action] : commands_) ids.push_back(id);
      runner_->unbind(ids);
      runner_->raise = nullptr;
    }
  }

  View build(view::Context& context) override {
    // Whatever made the shell build again may change the body; a layout alone does not.
    body_.reset();
    if (settings_) {
      // The layout follows the pinned-slot and collapsed-sidebar settings.
      context.selectService<state::AppSettings>(
          [](state::AppSettings& s) { return std::pair(s.queuePinned(), s.sidebarCollapsed()); });
    }
    auto window = context.service<windows::WindowState>();
    const bool collapsed = window && window->collapsedShown()->value();
    View full = view::LayoutBuilder{.builder = [this](view::Context& c, const view::Constraints& limits) {
      return fullWindow(c, limits.maxWidth);
    }};
    // Passes over a server's catalogue announce themselves in the shell's toasts.
    full = fx::ToastsAtTop{
        .child = ui::play::PassToasts{.child = View(ToastAnchor{.child = full}).withHandle(toastAnchor_)}};
    std::vector<View> layers;
    const auto& screens = screensOf(context);
    if (collapsed && screens.collapsedPlayer) {
      // The full layout stays alive out of sight, at the size it last had, so that expanding finds it as it was.
      const view::Size size = fullSize_.value_or(view::Size{640, 560});
      layers.push_back(view::Offstage{
          .child = view::ExcludeFocus{.child = Box{.width = size.width, .height = size.height, .child = full}}});
      auto weak = self();
      CollapsedSlot slot{.expand =
                             [weak] {
                               if (auto held = weak.lock(); held && held->mounted())
                                 base::spawn(held->setCollapsed(false));
                             },
                         .openSettings =
                             [weak] {
                               if (auto held = weak.lock(); held && held->mounted()) held->openSettings();
                             },
                         .lyricsFirst = lyricsFirst_};
      layers.push_back(
          view::Positioned::fill(View(screens.collapsedPlayer(context, slot)).withHandle(collapsedPlayer_)));
    } else {
      layers.push_back(view::Positioned::fill(full));
    }
    if (seenCollapsed_ && *seenCollapsed_ != collapsed) {
      auto weak = self();
      context.afterFrame([weak] {
        if (auto held = weak.lock(); held && held->mounted()) held->keysFocus_ = true;
      });
    }
    seenCollapsed_ = collapsed;
    auto weak = self();
    View shell = view::Stack{.children = std::move(layers), .fit = view::StackFit::expand};
    shell =
        view::KeyHandler{.onKey =
                             [weak](const view::KeyEvent& event) {
                               auto held = weak.lock();
                               return held && held->mounted() && held->onKey(event);
                             },
                         .phase = view::KeyPhase::global,
                         .child = view::Semantics{.role = view::Role::group, .label = "Library keys", .child = shell}};
    return view::ProvideService<PageArea>{
        .service = pages_, .child = view::ProvideService<ShellLyrics>{.service = lyrics_, .child = shell}};
  }

 private:
  std::weak_ptr<LibraryShellState> self() { return std::static_pointer_cast<LibraryShellState>(shared_from_this()); }

  // ---- pages and navigation ----

  NavSection startSection() const {
    const auto opening = settings_ ? settings_->openingView() : state::StartView::home;
    auto named = kz::enumNamed<NavSection>(kz::nameOf(opening));
    return named.value_or(NavSection::albums);
  }

  NavSection homeOrStart() const { return settings_ && settings_->homeOn() ? NavSection::home : startSection(); }

  /// The root page of a section: its screen, or the first listed section's when it has none.
  View rootPage(view::Context& c, std::optional<NavSection> section) {
    const auto& screens = screensOf(c);
    if (openPlaylist_ && screens.playlist) return screens.playlist(c, *openPlaylist_);
    auto chosen = section.value_or(startSection());
    if (!screens.hasSection(chosen)) {
      for (auto listed : navSections(c, std::nullopt, false)) {
        chosen = listed;
        break;
      }
    }
    auto it = screens.sections.find(chosen);
    if (it == screens.sections.end()) return Box{};
    return it->second(c, memory_);
  }

  void makeHistory() {
    auto weak = self();
    history_ = std::make_shared<fx::RouteStack>(
        context().stage(),
        [weak] {
          if (auto held = weak.lock(); held && held->mounted()) held->setState();
        },
        [weak] {
          auto held = weak.lock();
          if (held && !held->forwarding_) held->forward_.clear();
        });
  }

  /// Installs a new root page without a transition and drops both directions of the history.
  void replaceRoot() {
    ++rootGeneration_;
    navHandle_ = view::Handle<view::NavigatorState>();
    forward_.clear();
    builders_.clear();
    makeHistory();
    setState();
  }

  void select(NavSection section) {
    section_ = section;
    openPlaylist_.reset();
    replaceRoot();
    if (settings_) {
      if (auto view = kz::enumNamed<state::StartView>(kz::nameOf(section))) base::spawn(settings_->setLastView(*view));
    }
  }

  void openPlaylist(kz::Playlist playlist) {
    section_.reset();
    openPlaylist_ = std::move(playlist);
    replaceRoot();
  }

  bool canGoBack() const { return history_ && history_->routes().size() >= 2; }
  bool canGoForward() const { return !forward_.empty(); }

  void back() {
    auto* nav = navHandle_.state();
    if (!nav || !history_) return;
    if (auto top = history_->top()) {
      auto it = builders_.find(top->name);
      if (it != builders_.end()) forward_.push_back(it->second);
    }
    nav->pop();
  }

  void forward() {
    if (forward_.empty()) return;
    auto left = forward_.back();
    forward_.pop_back();
    forwarding_ = true;
    base::spawn(push(left.page, left.name));
    forwarding_ = false;
    setState();
  }

  View pageArea(view::Context& c) {
    auto weak = self();
    const std::string rootName = "root " + std::to_string(rootGeneration_);
    PageView root = [weak](view::Context& inner) -> View {
      auto held = weak.lock();
      return held ? held->rootPage(inner, held->section_) : View(Box{});
    };
    builders_[rootName] = {root, "root"};
    View navigator =
        view::Navigator{.initial = view::Route{.builder = root, .duration = base::Duration(0), .name = rootName},
                        .transition = theme::fxPageTransition(),
                        .observer = history_};
    navigator = View(navigator).keyed(rootName).withHandle(navHandle_);
    return view::OnNotification<PlaylistGone>{.onNotification =
                                                  [weak](const PlaylistGone&) {
                                                    if (auto held = weak.lock(); held && held->mounted())
                                                      held->select(held->homeOrStart());
                                                    return true;
                                                  },
                                              .child = navigator};
  }

  // ---- layout ----

  View fullWindow(view::Context& c, double width) {
    const bool pinnedSetting = settings_ && settings_->queuePinned();
    const bool collapsedSetting = settings_ && settings_->sidebarCollapsed();
    const auto layout = ShellLayout::resolve(pinnedSetting, collapsedSetting, width);
    if (layout.pinned && slot_->value() > 0) {
      auto weak = self();
      c.afterFrame([weak] {
        if (auto held = weak.lock(); held && held->mounted()) held->slot_->setValue(0);
      });
    }
    lastLayout_ = layout;
    auto weak = self();
    auto act = [weak](void (LibraryShellState::*step)()) -> view::Action {
      return [weak, step] {
        if (auto held = weak.lock(); held && held->mounted()) (held.get()->*step)();
      };
    };
    const auto& screens = screensOf(c);
    AppHeader header{.canGoBack = canGoBack(),
                     .canGoForward = canGoForward(),
                     .onBack = act(&LibraryShellState::back),
                     .onForward = act(&LibraryShellState::forward),
                     .leadWidth = layout.leadWidth(),
                     .showBrand = true};
    if (screens.openSettings) header.onSettings = act(&LibraryShellState::openSettings);
    if (screens.searchPalette) header.onSearch = act(&LibraryShellState::openSearch);
    if (screens.collapsedPlayer) header.onCollapse = act(&LibraryShellState::collapse);
    // A width that keeps the layout keeps the body as it was built, so nothing below it builds again.
    if (!body_ || body_->first != layout) body_ = {layout, body(c, layout)};
    std::vector<View> column = {header, view::Expanded{.child = body_->second}};
    if (screens.nowPlayingBar) {
      column.push_back(screens.nowPlayingBar(c, NowPlayingBar{.onQueue = act(&LibraryShellState::toggleQueue),
                                                              .onLyrics =
                                                                  [weak] {
                                                                    if (auto held = weak.lock();
                                                                        held && held->mounted())
                                                                      held->toggleLyrics(false);
                                                                  },
                                                              .lyricsShown = lyricsShown()}));
    }
    const auto& fx = theme::fxOf(c);
    View result = Box{.fill = fx.colors.window,
                      .child = view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch}};
    return view::LayoutBuilder{.builder = [weak, result](view::Context&, const view::Constraints& limits) {
      if (auto held = weak.lock()) held->fullSize_ = view::Size{limits.maxWidth, limits.maxHeight};
      return result;
    }};
  }

  View body(view::Context& c, const ShellLayout& layout) {
    auto weak = self();
    const auto& screens = screensOf(c);
    Sidebar sidebar{.section = section_,
                    .onSelect =
                        [weak](NavSection section) {
                          if (auto held = weak.lock(); held && held->mounted()) held->select(section);
                        },
                    .onOpenPlaylist =
                        [weak](kz::Playlist playlist) {
                          if (auto held = weak.lock(); held && held->mounted()) held->openPlaylist(playlist);
                        },
                    .openPlaylistId = openPlaylist_ ? std::optional((*openPlaylist_)->id) : std::nullopt,
                    .forcedNarrow = !layout.roomForWideSidebar};
    if (screens.promptNewPlaylist) {
      sidebar.onNewPlaylist = [weak] {
        if (auto held = weak.lock(); held && held->mounted()) base::spawn(held->newPlaylist());
      };
    }
    if (screens.newSmartPlaylist) {
      sidebar.onNewSmartPlaylist = [weak] {
        if (auto held = weak.lock(); held && held->mounted()) base::spawn(held->newSmartPlaylist());
      };
    }
    std::vector<View> content = {view::Positioned::fill(pageArea(c))};
    if (screens.noSourcePanel) content.push_back(view::Positioned::fill(screens.noSourcePanel(c)));
    std::vector<View> row = {
        view::Gap{8}, Box{.margin = view::Insets::vertical(8), .child = ShellCard{sidebar}}, view::Gap{4},
        view::Expanded{.child = Box{.margin = view::Insets::vertical(8),
                                    .child = ShellCard{
                                        view::Stack{.children = std::move(content), .fit = view::StackFit::expand}}}}};
    const bool hasSlot = slotBuilder(c) != nullptr;
    if (layout.pinned && hasSlot) {
      row.push_back(view::Gap{4});
      row.push_back(
          Box{.width = kSlotCard, .margin = view::Insets::vertical(8), .child = slotCard(c, true, layout.canPin, {})});
    }
    row.push_back(view::Gap{8});
    View bodyRow = view::Row{.children = std::move(row), .cross = view::CrossAxis::stretch};
    if (layout.pinned || !hasSlot) return bodyRow;
    return view::Stack{.children = {view::Positioned::fill(bodyRow), view::Positioned::fill(floatingSlot(c, layout))},
                       .fit = view::StackFit::expand};
  }

  // ---- the side slot ----

  const std::function<View(view::Context&, const SlotCard&)>* slotBuilder(view::Context& c) const {
    const auto& screens = screensOf(c);
    const auto& builder = currentSlot_ == Slot::lyrics ? screens.lyricsCard : screens.queueCard;
    return builder ? &builder : nullptr;
  }

  bool pinnedNow() const { return lastLayout_ ? lastLayout_->pinned : settings_ && settings_->queuePinned(); }
  bool slotOpen() const { return slot_->value() > 0.5; }

  /// The library, its content or the online setting may have changed: lyrics on screen look again.
  void lyricsMoved() {
    const auto& service = lyrics_->made();
    if (!service) return;
    auto* collapsed = collapsedNow();
    if (lyricsShown() || (collapsed && collapsed->lyricsShown())) service->backendChanged();
  }

  bool lyricsShown() const {
    auto window = context().service<windows::WindowState>();
    if (window && window->collapsedShown()->value()) return false;
    if (currentSlot_ != Slot::lyrics) return false;
    return pinnedNow() || slotOpen();
  }

  View slotCard(view::Context& c, bool pinned, bool canPin, view::Action onClose) {
    const auto* builder = slotBuilder(c);
    if (!builder) return Box{};
    auto weak = self();
    SlotCard card{.history = currentSlot_ == Slot::history,
                  .onFace =
                      [weak](bool history) {
                        if (auto held = weak.lock(); held && held->mounted())
                          held->setState([&] { held->currentSlot_ = history ? Slot::history : Slot::queue; });
                      },
                  .onClose = std::move(onClose),
                  .onPin =
                      [weak](bool pin) {
                        if (auto held = weak.lock(); held && held->mounted()) held->setPinned(pin);
                      },
                  .pinned = pinned,
                  .canPin = canPin,
                  .takeFocus = currentSlot_ == Slot::lyrics && lyricsByKey_};
    if (card.takeFocus) lyricsByKey_ = false;
    return WhileWaiting{(*builder)(c, card)};
  }

  View floatingSlot(view::Context& c, const ShellLayout& layout) {
    const double t = view::curves::easeOut(slot_->value());
    if (t <= 0) return Box{.width = 0, .height = 0};
    auto weak = self();
    auto close = [weak] {
      if (auto held = weak.lock(); held && held->mounted()) held->slot_->reverse();
    };
    return view::Stack{
        // A right-click goes through to the row beneath (its menu opens while the slot stays); any other press
        // closes the slot.
        .children = {view::Positioned::fill(view::Barrier{.passOnly = view::Button::secondary,
                                                          .onPressWith =
                                                              [close](view::Button button) {
                                                                if (button != view::Button::secondary) close();
                                                              },
                                                          .child = Box{}}),
                     view::Positioned{
                         .top = 2,
                         .right = 8 - (1 - t) * (kSlotCard + 16),
                         .bottom = 2,
                         .width = kSlotCard,
                         .child = view::Opacity{.opacity = t, .child = slotCard(c, false, layout.canPin, close)}}},
        .fit = view::StackFit::expand};
  }

  void toggleSlot(Slot slot) {
    const bool shown = currentSlot_ == slot && (pinnedNow() || slotOpen());
    if (currentSlot_ != slot) setState([&] { currentSlot_ = slot; });
    if (!pinnedNow()) {
      if (shown)
        slot_->reverse();
      else
        slot_->forward();
    } else if (shown && settings_) {
      base::spawn(settings_->setQueuePinned(false));
      slot_->setValue(0);
    }
  }

  void toggleQueue() { toggleSlot(Slot::queue); }
  void toggleHistory() { toggleSlot(Slot::history); }
  void toggleLyrics(bool byKey) {
    lyricsByKey_ = byKey && !lyricsShown();
    toggleSlot(Slot::lyrics);
  }

  void setPinned(bool pin) {
    if (settings_) base::spawn(settings_->setQueuePinned(pin));
    slot_->setValue(pin ? 0 : 1);
  }

  // ---- collapsed mode ----

  void collapse() { base::spawn(setCollapsed(true)); }

  base::Task<> setCollapsed(bool collapsed) {
    auto keep = shared_from_this();
    if (collapsed) {
      lyricsFirst_ = lyricsShown();
      slot_->setValue(0);
    }
    if (settings_) co_await settings_->setWindowCollapsed(collapsed);
    if (!mounted()) co_return;
    if (auto window = context().service<windows::WindowState>()) co_await window->setMode(collapsed);
  }

  /// The collapsed player while it is on screen.
  CollapsedControls* collapsedNow() const {
    auto window = context().service<windows::WindowState>();
    if (!window || !window->collapsedShown()->value()) return nullptr;
    return collapsedPlayer_.state();
  }

  /// Runs `action` in the full window: at once, or after leaving collapsed mode and one frame.
  void inFull(view::Action action) {
    auto window = context().service<windows::WindowState>();
    if (!window || !window->collapsedShown()->value()) {
      action();
      return;
    }
    base::spawn(leaveThen(std::move(action)));
  }

  base::Task<> leaveThen(view::Action action) {
    auto keep = shared_from_this();
    co_await setCollapsed(false);
    if (!mounted()) co_return;
    auto weak = self();
    context().afterFrame([weak, action] {
      if (auto held = weak.lock(); held && held->mounted()) action();
    });
  }

  void openSearch() {
    auto weak = self();
    inFull([weak] {
      auto held = weak.lock();
      if (!held || !held->mounted()) return;
      const auto& open = screensOf(held->context()).searchPalette;
      if (open) open(held->inside(), held->section_);
    });
  }

  void openSettings() {
    auto weak = self();
    inFull([weak] {
      auto held = weak.lock();
      if (!held || !held->mounted()) return;
      const auto& open = screensOf(held->context()).openSettings;
      if (open) open(held->inside(), std::nullopt);
    });
  }

  // ---- playlists ----

  base::Task<> newPlaylist() {
    auto keep = shared_from_this();
    const auto& screens = screensOf(context());
    if (!screens.promptNewPlaylist || !app_ || !playlists_) co_return;
    auto answer = co_await screens.promptNewPlaylist(inside());
    if (!answer || !mounted()) co_return;
    const std::string name(base::text::trim(answer->name));
    if (name.empty()) co_return;
    auto library = app_->library();
    if (!library) co_return;
    try {
      auto playlist = co_await playlists_->create(library, name, answer->home);
      if (mounted()) openPlaylist(playlist);
    } catch (const std::exception& error) {
      // The page stays as it was; the user learns why nothing was made.
      base::log("playlist not created: {}", error.what());
      if (mounted()) showFailure(backends::remote::userMessage(std::current_exception()));
    }
  }

  base::Task<> newSmartPlaylist() {
    auto keep = shared_from_this();
    const auto& screens = screensOf(context());
    if (!screens.newSmartPlaylist) co_return;
    auto playlist = co_await screens.newSmartPlaylist(inside());
    if (playlist && mounted()) openPlaylist(*playlist);
  }

  // ---- start-up and sources ----

  base::Task<> startUp() {
    auto keep = shared_from_this();
    auto& c = context();
    if (auto ratings = c.service<state::RatingsStore>()) ratings->clear();
    auto library = app_ ? app_->library() : nullptr;
    if (library && playlists_) {
      // The playlists come when they come: the queue and the first page do not wait for a slow server.
      playlists_->reset();
      base::spawn(loadPlaylists(playlists_, library, false));
    }
    co_await dropGoneServers();
    if (!mounted()) co_return;
    auto player = context().service<playback::PlayerService>();
    auto queue = context().service<playback::QueuePersistence>();
    if (library && queue && player && !player->hasQueue()) {
      try {
        co_await queue->restoreFor(library);
      } catch (const std::exception& error) {
        base::log("queue restore failed: {}", error.what());
      }
    }
    if (mounted() && app_) app_->markShellReady();
  }

  base::Task<> dropGoneServers() {
    auto keep = shared_from_this();
    auto player = context().service<playback::PlayerService>();
    if (!player || !app_) co_return;
    std::set<std::string> tags;
    for (const auto& server : app_->servers()) tags.insert(server->saved.tag);
    playback::TurnedOffItems gone;
    const auto entries = player->entries();
    for (const auto& entry : entries) {
      auto tag = core::ids::tagOf(entry.track->id);
      if (core::ids::isServerTag(tag) && !tags.contains(*tag)) gone.insert({kz::ItemKind::track, entry.track->id});
    }
    if (gone.empty()) co_return;
    if (gone.size() == entries.size())
      co_await player->clearQueue();
    else
      co_await player->removeTurnedOff(gone);
  }

  void onSources() {
    if (!mounted() || !app_) return;
    if (app_->filterKey() != filterKey_) {
      filterKey_ = app_->filterKey();
      if (filter_) filter_->useSource(filterKey_, true);
    }
    if (app_->serverGeneration() != serverGeneration_) {
      serverGeneration_ = app_->serverGeneration();
      base::spawn(dropGoneServers());
      if (auto ratings = context().service<state::RatingsStore>()) ratings->clear();
    }
    auto library = app_->library();
    if (!library || library->sourceId() == sources_) return;
    sources_ = library->sourceId();
    if (playlists_) base::spawn(loadPlaylists(playlists_, library, true));
    if (auto off = context().service<state::TurnedOff>()) off->useBackend(*library, true);
  }

  static base::Task<> loadPlaylists(std::shared_ptr<state::PlaylistsStore> store,
                                    std::shared_ptr<core::CombinedBackend> library, bool force) {
    try {
      co_await store->load(library, force);
    } catch (...) {
      // The store keeps what it had.
    }
  }

  /// Whether the libraries in view list composers is found out again whenever the sources, the choice of
  /// libraries or the audiobook libraries change; the sidebar offers Composers by it.
  void checkComposers() {
    if (!mounted() || !app_ || !settings_) return;
    auto library = app_->library();
    if (!library) return;
    base::spawn(state::ComposerCheck::run(library, app_->revision(), app_->filterKey(),
                                          filter_ ? filter_->selection() : std::nullopt, settings_));
  }

  std::set<std::string> bookLibraries() const {
    std::set<std::string> ids;
    if (settings_)
      for (const auto& id : settings_->bookLibraries()) ids.insert(id);
    return ids;
  }

  void booksMoved() {
    if (!mounted()) return;
    auto now = bookLibraries();
    if (now == composerBooks_) return;
    composerBooks_ = std::move(now);
    checkComposers();
  }

  void homeTurnedOff() {
    if (!mounted() || !settings_) return;
    if (section_ == NavSection::home && !settings_->homeOn()) select(startSection());
  }

  void learnPlaylists() {
    if (!mounted() || !app_ || !filter_ || !playlists_) return;
    auto library = app_->library();
    if (library && filter_->selection()) base::spawn(playlists_->learnLibraries(library));
  }

  /// A place inside the shell, below its page area and toast host, for the screens it calls to open what they
  /// open there.
  view::Context& inside() {
    if (auto* anchor = toastAnchor_.element()) return *anchor;
    return context();
  }

  // ---- toasts ----

  view::ToastsState* toasts() {
    auto* anchor = toastAnchor_.element();
    if (!anchor) return nullptr;
    try {
      return &view::toastsOf(*anchor);
    } catch (const std::logic_error&) {
      return nullptr;
    }
  }

  void showFailure(const std::string& text) {
    if (!mounted()) return;
    const auto now = base::now();
    if (lastFailure_ && lastFailure_->first == text && now - lastFailure_->second < kSameFailureQuiet) return;
    auto* host = toasts();
    if (!host) return;
    lastFailure_ = {text, now};
    host->show(view::Text{text, theme::fxOf(context()).body});
  }

  void showWorking(const std::optional<std::string>& text) {
    if (working_) {
      working_->close();
      working_.reset();
    }
    if (!text || !mounted()) return;
    auto* host = toasts();
    if (!host) return;
    // Work under way takes the place of whatever the toast on screen says, at once.
    if (auto shown = host->current()) shown->dismiss();
    working_ = host->show(BusyToast{*text}, kWorkingToastTime);
  }

  // ---- commands and keys ----

  base::OrderedMap<std::string, commands::CommandAction> commandMap();
  bool onKey(const view::KeyEvent& event);

  std::shared_ptr<app::AppState> app_;
  std::shared_ptr<state::AppSettings> settings_;
  std::shared_ptr<commands::CommandRunner> runner_;
  std::shared_ptr<state::LibraryFilter> filter_;
  std::shared_ptr<state::PlaylistsStore> playlists_;
  std::shared_ptr<ShellPages> pages_;
  PageMemory memory_;

  std::optional<NavSection> section_;
  std::optional<kz::Playlist> openPlaylist_;
  view::Handle<view::NavigatorState> navHandle_;
  std::shared_ptr<fx::RouteStack> history_;
  /// A page left by Back: how to make it again, and its name.
  struct Left {
    PageView page;
    std::string name;
  };
  std::vector<Left> forward_;
  std::map<std::string, Left> builders_;
  bool forwarding_ = false;
  int rootGeneration_ = 0;
  int pageCount_ = 0;

  std::string filterKey_;
  int serverGeneration_ = 0;
  std::optional<std::string> sources_;
  std::set<std::string> composerBooks_;

  Slot currentSlot_ = Slot::queue;
  std::shared_ptr<view::Animation> slot_;
  base::Subscription slotListening_;
  std::optional<ShellLayout> lastLayout_;
  /// The body built for the last layout, until the shell builds again.
  std::optional<std::pair<ShellLayout, View>> body_;
  bool lyricsByKey_ = false;
  std::shared_ptr<ShellLyrics> lyrics_;
  /// The lyrics card showed when the window last collapsed.
  bool lyricsFirst_ = false;
  view::Handle<CollapsedControls> collapsedPlayer_;
  std::optional<view::Size> fullSize_;
  std::optional<bool> seenCollapsed_;
  bool keysFocus_ = false;

  view::Handle<> toastAnchor_;
  std::shared_ptr<view::ToastHandle> working_;
  std::optional<std::pair<std::string, base::TimePoint>> lastFailure_;
  base::OrderedMap<std::string, commands::CommandAction> commands_;
  std::vector<base::Subscription> listenings_;
};

base::Task<std::any> ShellPages::open(PageView page, std::string name) {
  if (auto shell = shell_.lock(); shell && shell->mounted()) return shell->push(std::move(page), std::move(name));
  return noPage();
}

base::OrderedMap<std::string, commands::CommandAction> LibraryShellState::commandMap() {
  if (!commands_.empty()) return commands_;
  auto weak = self();
  auto& c = context();
  const auto& screens = screensOf(c);
  auto player = [weak]() -> std::shared_ptr<playback::PlayerService> {
    auto held = weak.lock();
    return held && held->mounted() ? held->context().service<playback::PlayerService>() : nullptr;
  };
  auto hasTrack = [player] {
    auto p = player();
    return p && p->currentEntry().has_value();
  };
  auto noDialog = [weak] {
    auto held = weak.lock();
    if (!held || !held->mounted()) return false;
    try {
      return !view::navigatorOf(held->context(), true).canPop();
    } catch (const std::logic_error&) {
      return true;
    }
  };
  auto seek = [player](std::chrono::seconds by) {
    auto p = player();
    if (!p) return;
    if (p->playsBook()) {
      base::spawn(p->skipBy(std::chrono::duration_cast<playback::Micros>(by)));
      return;
    }
    const auto to = std::max(playback::Micros(0), p->positionNow() + std::chrono::duration_cast<playback::Micros>(by));
    base::spawn(p->seek(to));
  };
  auto nudge = [player](double step) {
    if (auto p = player()) p->setVolume(std::clamp(p->volume() + step, 0.0, 1.0));
  };
  auto& map = commands_;
  map.insert_or_assign(
      "playback.playPause",
      commands::CommandAction{.run =
                                  [weak, player] {
                                    auto held = weak.lock();
                                    auto p = player();
                                    if (!held || !p || !held->app_) return;
                                    auto library = held->app_->library();
                                    if (!library) return;
                                    if (p->current()) {
                                      base::spawn(p->toggle());
                                    } else {
                                      base::spawn(p->playEverything(
                                          library, held->filter_ ? held->filter_->selection() : std::nullopt));
                                    }
                                  },
                              .available =
                                  [weak] {
                                    auto held = weak.lock();
                                    return held && held->app_ && held->app_->library() != nullptr;
                                  }});
  map.insert_or_assign("playback.next", commands::CommandAction{.run =
                                                                    [player] {
                                                                      if (auto p = player()) base::spawn(p->next());
                                                                    },
                                                                .available = hasTrack});
  map.insert_or_assign("playback.previous", commands::CommandAction{.run =
                                                                        [player] {
                                                                          if (auto p = player())
                                                                            base::spawn(p->previous());
                                                                        },
                                                                    .available = hasTrack});
  map.insert_or_assign("playback.forward",
                       commands::CommandAction{.run = [seek] { seek(kSeekStep); }, .available = hasTrack});
  map.insert_or_assign("playback.back",
                       commands::CommandAction{.run = [seek] { seek(-kSeekStep); }, .available = hasTrack});
  map.insert_or_assign("playback.shuffle", commands::CommandAction{.run = [player] {
                         if (auto p = player()) base::spawn(p->setShuffle(!p->shuffle()));
                       }});
  map.insert_or_assign("playback.repeat", commands::CommandAction{.run = [player] {
                         if (auto p = player()) base::spawn(p->cycleRepeat());
                       }});
  map.insert_or_assign("playback.volumeUp", commands::CommandAction{.run = [nudge] { nudge(kVolumeStep); }});
  map.insert_or_assign("playback.volumeDown", commands::CommandAction{.run = [nudge] { nudge(-kVolumeStep); }});
  map.insert_or_assign("playback.mute", commands::CommandAction{.run = [player] {
                         if (auto p = player()) p->toggleMute();
                       }});
  map.insert_or_assign(
      "playback.love",
      commands::CommandAction{.run =
                                  [weak, player] {
                                    auto held = weak.lock();
                                    auto p = player();
                                    if (!held || !held->mounted() || !p || !held->app_) return;
                                    auto track = p->current();
                                    auto library = held->app_->library();
                                    auto ratings = held->context().service<state::RatingsStore>();
                                    if (!track || !library || !ratings) return;
                                    const double rating = ratings->ratingOf((*track)->id, (*track)->rating);
                                    base::spawn(ratings->set(library, (*track)->id, rating >= 10 ? 0 : 10));
                                  },
                              .available = hasTrack});
  if (screens.addBookmark) {
    map.insert_or_assign("playback.bookmark", commands::CommandAction{.run =
                                                                          [weak] {
                                                                            auto held = weak.lock();
                                                                            if (!held || !held->mounted()) return;
                                                                            const auto& add =
                                                                                screensOf(held->context()).addBookmark;
                                                                            if (add) add(held->context());
                                                                          },
                                                                      .available =
                                                                          [player] {
                                                                            auto p = player();
                                                                            return p && p->book().has_value();
                                                                          }});
  }
  if (screens.queueCard) {
    map.insert_or_assign("view.queue", commands::CommandAction{.run =
                                                                   [weak] {
                                                                     auto held = weak.lock();
                                                                     if (!held || !held->mounted()) return;
                                                                     if (auto* player = held->collapsedNow())
                                                                       player->showQueue();
                                                                     else
                                                                       held->toggleQueue();
                                                                   },
                                                               .available = noDialog});
    map.insert_or_assign("view.history", commands::CommandAction{.run =
                                                                     [weak] {
                                                                       auto held = weak.lock();
                                                                       if (!held || !held->mounted()) return;
                                                                       if (auto* player = held->collapsedNow())
                                                                         player->showHistory();
                                                                       else
                                                                         held->toggleHistory();
                                                                     },
                                                                 .available = noDialog});
  }
  if (screens.lyricsCard) {
    map.insert_or_assign("view.lyrics", commands::CommandAction{.run =
                                                                    [weak] {
                                                                      auto held = weak.lock();
                                                                      if (!held || !held->mounted()) return;
                                                                      if (auto* player = held->collapsedNow())
                                                                        player->toggleLyrics(true);
                                                                      else
                                                                        held->toggleLyrics(true);
                                                                    },
                                                                .available = noDialog});
  }
  if (screens.collapsedPlayer) {
    map.insert_or_assign(
        "view.collapse",
        commands::CommandAction{.run =
                                    [weak] {
                                      auto held = weak.lock();
                                      if (!held || !held->mounted() || !held->settings_) return;
                                      base::spawn(held->setCollapsed(!held->settings_->windowCollapsed()));
                                    },
                                .available = noDialog});
  }
  if (screens.promptNewPlaylist) {
    map.insert_or_assign("library.newPlaylist", commands::CommandAction{.run =
                                                                            [weak] {
                                                                              auto held = weak.lock();
                                                                              if (!held || !held->mounted()) return;
                                                                              held->inFull([weak] {
                                                                                if (auto again = weak.lock();
                                                                                    again && again->mounted())
                                                                                  base::spawn(again->newPlaylist());
                                                                              });
                                                                            },
                                                                        .available = noDialog});
  }
  if (screens.searchPalette) {
    map.insert_or_assign("library.search", commands::CommandAction{.run =
                                                                       [weak] {
                                                                         auto held = weak.lock();
                                                                         if (!held || !held->mounted()) return;
                                                                         if (auto* player = held->collapsedNow())
                                                                           player->openSearch(true);
                                                                         else
                                                                           held->openSearch();
                                                                       },
                                                                   .available = noDialog});
  }
  if (screens.openSettings) {
    map.insert_or_assign("app.settings", commands::CommandAction{.run =
                                                                     [weak] {
                                                                       if (auto held = weak.lock();
                                                                           held && held->mounted())
                                                                         held->openSettings();
                                                                     },
                                                                 .available = noDialog});
  }
  return commands_;
}

bool LibraryShellState::onKey(const view::KeyEvent& event) {
  if (fx::FxMenuHost::consumedEscape(event)) return false;
  const bool typing = typingIn(context().stage());
  if (!typing && event.key == "Escape" && event.action != view::KeyAction::up && !event.modifiers.any()) {
    // Handled even with nothing to close, so that it never reaches the views behind the shell.
    if (auto* player = collapsedNow())
      player->back();
    else if (!pinnedNow() && slotOpen())
      slot_->reverse();
    return true;
  }
  auto combo = commands::comboOf(event);
  if (!combo) return false;
  const auto& keymap = settings_ ? settings_->keymap() : commands::Keymap();
  const auto* command = commands::commandFor(*combo, keymap);
  if (!command || command->ownHandler) return false;
  if (typing && !commands::runsWhileTyping(*command, *combo)) return false;
  if (event.action == view::KeyAction::repeat && !command->repeats) return false;
  const auto& map = commandMap();
  const auto* action = map.get(std::string(command->id));
  if (!action) return false;
  action->run();
  return true;
}

}  // namespace

std::shared_ptr<view::StateBase> LibraryShell::createState() const { return std::make_shared<LibraryShellState>(); }

}  // namespace ui::shell
