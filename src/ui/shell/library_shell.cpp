/*
 * Builds the main window's contents and holds the state behind them: the chosen section or
 * playlist, the page history, the side slot and the collapsed mode. init() gathers the services
 * and subscribes to them; their changes end in setState, and build() then drops the cached body so
 * that fullWindow() lays it out again. Choosing a section or playlist replaces the whole
 * navigator, while push(), back() and forward() move within it. Work that needs the full layout
 * goes through inFull(), which leaves the collapsed player first. After-frame work goes through
 * whileMounted, since the shell may be gone by then.
 */
#include "ui/shell/library_shell.hpp"

#include "base/async.hpp"
#include "base/completer.hpp"
#include "ui/shell/library_shell_state.hpp"

namespace ui::shell {

using state::NavSection;
using view::Box;
using view::View;

namespace {

constexpr double kCardRadius = 16;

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

/// The child faded, drained of colour and out of reach while the library waits for sources to answer.
struct WhileWaiting {
  View child;
  View build(view::Context& context) const {
    // An absent callback counts as not waiting, so the child stays in use.
    const auto& waitingOn = screensOf(context).waitingOnSources;
    return fx::Unavailable{.off = waitingOn && waitingOn(context), .grey = true, .child = child};
  }
};

/// Marks the place below the shell's toast host, from which the shell reaches it.
struct ToastAnchor {
  View child;
  View build(view::Context&) const { return child; }
};

}  // namespace

// Routes are told apart by name, so a running number is added: opening "Album" twice in a row
// gives "Album #1" and "Album #2". builders_ keeps the page under that unique name, where back()
// finds it, together with the plain name, so that forward() can push it again under a fresh
// number. Without a navigator the result is an empty value at once.
base::Task<std::any> LibraryShellState::push(PageView page, std::string name) {
  auto* nav = navHandle_.state();
  if (!nav) return base::completed(std::any());
  const std::string unique = name + " #" + std::to_string(++pageCount_);
  builders_[unique] = {page, name};
  return nav->push(view::Route{.builder = page, .transition = theme::fxPageTransition(), .name = unique});
}

// Ends once the full window is showing, or at once when the shell is already gone. It takes the
// shell weakly so that a caller's wait does not prolong the shell's life.
base::Task<> LibraryShellState::inFullWindow(std::weak_ptr<LibraryShellState> weak) {
  auto held = weak.lock();
  if (!held || !held->mounted()) co_return;
  // Only the action holds the completer: when the shell goes before the full window is back, the action goes with it
  // and the wait ends, instead of keeping itself alive forever.
  base::Completer<> shown;
  // Taken before the completer is moved into the action, as the moved-from one must not be asked
  // for its task.
  auto back = shown.task();
  held->inFull([shown = std::move(shown)]() mutable { shown.complete(); });
  // The coroutine's frame would otherwise own the shell for the whole wait, and the shell could
  // not go away and end it.
  held.reset();
  try {
    co_await back;
  } catch (const base::Cancelled&) {
    // The shell is gone: there is no full window to wait for.
  }
}

// The order matters: startSection() reads settings_, the lyrics maker copies app_ and settings_,
// and the starting filter key and server generation are noted before followServices() attaches the
// listeners. A service may be absent, hence the null checks here and in the other methods.
void LibraryShellState::init() {
  auto& c = context();
  app_ = c.service<app::AppState>();
  settings_ = c.service<state::AppSettings>();
  runner_ = c.service<commands::CommandRunner>();
  filter_ = c.service<state::LibraryFilter>();
  playlists_ = c.service<state::PlaylistsStore>();
  pages_ = std::make_shared<ShellPages>(self());
  // Given a maker instead of a finished service, so lyricsMoved() can find that none has been made
  // yet. The maker holds the app and settings but not the shell, which owns it.
  lyrics_ =
      std::make_shared<ShellLyrics>([app = app_, settings = settings_] { return makeLyricsService(app, settings); });
  // Position of the floating slot: 0 is out of sight and 1 fully in.
  slot_ = std::make_shared<view::Animation>(c, kSlotSlide, 0);
  // Each step must rebuild the shell, because floatingSlot() reads the value while the body is
  // built and the body is otherwise cached.
  slotListening_ = slot_->listen([this] { setState(); });
  section_ = startSection();
  makeHistory();
  bindCommands();
  if (filter_ && app_) filter_->useSource(app_->filterKey());
  if (app_) {
    filterKey_ = app_->filterKey();
    serverGeneration_ = app_->serverGeneration();
    if (auto library = app_->library()) {
      sources_ = library->sourceId();
      if (auto off = c.service<state::TurnedOff>()) off->useBackend(*library, false);
    }
  }
  followServices();
  // Start-up work waits until the first frame has been drawn.
  c.afterFrame(whileMounted([](LibraryShellState& shell) { base::spawn(shell.startUp()); }));
  // Hands out the shell's context and a way to wait for the full window; dispose() takes both back
  // by passing nulls.
  if (const auto& placed = screensOf(c).shellPlaced) {
    placed(&c, [weak = self()] { return inFullWindow(weak); });
  }
}

// Subscriptions are kept in listenings_ and end when dispose() clears it. The callbacks capture a
// bare this, so none of them may be stored where it could outlive the shell.
void LibraryShellState::followServices() {
  auto& c = context();
  if (app_) {
    listenings_.push_back(app_->listen([this] {
      onSources();
      checkComposers();
      lyricsMoved();
    }));
  }
  if (settings_) {
    if (const auto& store = settings_->preferences())
      listenings_.push_back(store->listenFailures([this] { tellUnsavedSettings(); }));
    // Noted before the settings listener is attached, so booksMoved() starts from the state at
    // launch.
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
  // Asked once here too, so the first answer does not wait for the app or the filter to change.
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
}

void LibraryShellState::dispose() {
  if (const auto& placed = screensOf(context()).shellPlaced) placed(nullptr, nullptr);
  // The listeners go before the lyrics are disposed of: the app and settings ones call
  // lyricsMoved(), which uses lyrics_.
  listenings_.clear();
  lyrics_->dispose();
  if (working_) working_->close();
  unbindCommands();
}

View LibraryShellState::build(view::Context& context) {
  // Whatever made the shell build again may change the body; a layout alone does not.
  body_.reset();
  if (settings_) {
    // The layout follows the pinned-slot and collapsed-sidebar settings.
    context.selectService<state::AppSettings>(
        [](state::AppSettings& s) { return std::pair(s.queuePinned(), s.sidebarCollapsed()); });
  }
  auto window = context.service<windows::WindowState>();
  const bool collapsed = window && window->collapsedShown()->value();
  View full = view::LayoutBuilder{
      .builder = [this](view::Context& c, const view::Constraints& limits) { return fullWindow(c, limits.maxWidth); }};
  // Passes over a server's catalogue announce themselves in the shell's toasts.
  full = fx::ToastsAtTop{.child =
                             ui::play::PassToasts{.child = View(ToastAnchor{.child = full}).withHandle(toastAnchor_)}};
  std::vector<View> layers;
  const auto& screens = screensOf(context);
  // Without a screen for the collapsed player the full layout stays visible even when the window
  // counts as collapsed; hiding it would leave nothing to show.
  const bool hidden = collapsed && static_cast<bool>(screens.collapsedPlayer);
  // The full layout keeps its place in the tree whether shown or not: moved under other parents, its pages would be
  // made afresh. Collapsed, it stays alive out of sight at the size it last had, so that expanding finds it as it was.
  View kept = view::Offstage{.offstage = hidden, .child = view::ExcludeFocus{.exclude = hidden, .child = full}};
  // The fallback serves a window that starts collapsed, before fullWindow() has recorded any size.
  const view::Size size = fullSize_.value_or(view::Size{640, 560});
  layers.push_back(
      hidden ? view::Positioned{.left = 0, .top = 0, .width = size.width, .height = size.height, .child = kept}
             : view::Positioned::fill(kept));
  if (hidden) {
    CollapsedSlot slot{.expand = whileMounted([](LibraryShellState& shell) { base::spawn(shell.setCollapsed(false)); }),
                       .openSettings = whileMounted(&LibraryShellState::openSettings),
                       .lyricsFirst = lyricsFirst_};
    layers.push_back(view::Positioned::fill(View(screens.collapsedPlayer(context, slot)).withHandle(collapsedPlayer_)));
  }
  // seenCollapsed_ is empty on the first build, so only a real switch between the two modes sets
  // the key focus, and only after the new layout has been drawn.
  if (seenCollapsed_ && *seenCollapsed_ != collapsed)
    context.afterFrame(whileMounted([](LibraryShellState& shell) { shell.keysFocus_ = true; }));
  seenCollapsed_ = collapsed;
  auto weak = self();
  View shell = view::Stack{.children = std::move(layers), .fit = view::StackFit::expand};
  shell = view::KeyHandler{.onKey =
                               [weak](const view::KeyEvent& event) {
                                 auto held = weak.lock();
                                 return held && held->mounted() && held->onKey(event);
                               },
                           .phase = view::KeyPhase::global,
                           .child = shell};
  // Both services are provided above the stack, so the pages and the collapsed player find the
  // same ones, and switching modes does not replace them.
  return view::ProvideService<PageArea>{.service = pages_,
                                        .child = view::ProvideService<ShellLyrics>{.service = lyrics_, .child = shell}};
}

// Matches the two enums by the enumerators' names, so renaming one in only one of them breaks the
// link without a compile error. Without settings the start is home; a start view with no section
// of the same name gives albums.
NavSection LibraryShellState::startSection() const {
  const auto opening = settings_ ? settings_->openingView() : state::StartView::home;
  auto named = kz::enumNamed<NavSection>(kz::nameOf(opening));
  return named.value_or(NavSection::albums);
}

// An open playlist comes first, then the given section, then the start section. If no playlist
// screen is supplied, an open playlist falls through to the sections.
View LibraryShellState::rootPage(view::Context& c, std::optional<NavSection> section) {
  const auto& screens = screensOf(c);
  if (openPlaylist_ && screens.playlist) return screens.playlist(c, *openPlaylist_);
  auto chosen = section.value_or(startSection());
  if (!screens.hasSection(chosen)) {
    // Only the first listed section is wanted as the substitute. If the list is empty the choice
    // stands, and the lookup below may end in an empty box. section_ itself is not changed.
    for (auto listed : navSections(c, std::nullopt, false)) {
      chosen = listed;
      break;
    }
  }
  auto it = screens.sections.find(chosen);
  if (it == screens.sections.end()) return Box{};
  return it->second(c, memory_);
}

// Each navigator gets its own RouteStack, so replaceRoot() calls this again and pages of the
// former navigator do not count in the new history.
void LibraryShellState::makeHistory() {
  auto changed = whileMounted([](LibraryShellState& shell) { shell.setState(); });
  // A page opened other than by Forward ends the pages that Forward would bring back, and a page opened over the
  // visualizer takes its place once it is drawn.
  auto pushed = [weak = self()] {
    auto held = weak.lock();
    if (!held) return;
    // forward() raises forwarding_ around its own push; without that test, going Forward once
    // would discard the remaining pages.
    if (!held->forwarding_) held->forward_.clear();
    if (held->visualizerShown_ && held->mounted())
      held->context().afterFrame(held->whileMounted(&LibraryShellState::closeVisualizer));
  };
  history_ = std::make_shared<fx::RouteStack>(context().stage(), changed, pushed);
}

// Starts the page area afresh. The new generation changes the root's name, which is also the
// navigator's key, so the old navigator and its pages are dropped. The handle, history and saved
// pages must be reset with it, or Back and Forward would act on pages that no longer exist.
// pageArea() registers the new root on the rebuild.
void LibraryShellState::replaceRoot() {
  ++rootGeneration_;
  navHandle_ = view::Handle<view::NavigatorState>();
  forward_.clear();
  builders_.clear();
  makeHistory();
  setState();
}

// Exactly one of section_ and openPlaylist_ is set after a choice; openPlaylist() does the
// reverse. Choosing the current section again also replaces the root, which returns to its first
// page.
void LibraryShellState::select(NavSection section) {
  visualizerShown_ = false;
  section_ = section;
  openPlaylist_.reset();
  replaceRoot();
  if (settings_) {
    // Remembered only for sections that have a start view of the same name.
    if (auto view = kz::enumNamed<state::StartView>(kz::nameOf(section))) base::spawn(settings_->setLastView(*view));
  }
}

void LibraryShellState::openPlaylist(kz::Playlist playlist) {
  visualizerShown_ = false;
  section_.reset();
  openPlaylist_ = std::move(playlist);
  replaceRoot();
}

void LibraryShellState::back() {
  // Over the visualizer, Back only takes the visualizer away.
  if (closeVisualizer()) return;
  auto* nav = navHandle_.state();
  if (!nav || !history_) return;
  // The page must be looked up before the pop, while it is still on top. A route that is not in
  // builders_ is popped without becoming available to Forward.
  if (auto top = history_->top()) {
    auto it = builders_.find(top->name);
    if (it != builders_.end()) forward_.push_back(it->second);
  }
  nav->pop();
}

// forward_ is a stack: going back from B and then from A leaves B, A, so Forward reopens A first
// and B next.
void LibraryShellState::forward() {
  if (forward_.empty()) return;
  // Copied out, because pop_back() destroys the element.
  auto left = forward_.back();
  forward_.pop_back();
  // push() is a plain function, not a coroutine, so it reaches the navigator during this call. The
  // flag covers only pushes reported before the call returns; anything later counts as a newly
  // opened page.
  forwarding_ = true;
  base::spawn(push(left.page, left.name));
  forwarding_ = false;
  setState();
}

View LibraryShellState::pageArea(view::Context& c) {
  auto weak = self();
  const std::string rootName = "root " + std::to_string(rootGeneration_);
  // Holds the shell weakly because builders_ stores it inside the shell. The section is read when
  // the page is built, not when the route is made.
  PageView root = [weak](view::Context& inner) -> View {
    auto held = weak.lock();
    return held ? held->rootPage(inner, held->section_) : View(Box{});
  };
  builders_[rootName] = {root, "root"};
  // With a duration of zero a new root appears at once, while pushed pages use the transition.
  View navigator =
      view::Navigator{.initial = view::Route{.builder = root, .duration = base::Duration(0), .name = rootName},
                      .transition = theme::fxPageTransition(),
                      .observer = history_};
  navigator = View(navigator).keyed(rootName).withHandle(navHandle_);
  return view::OnNotification<PlaylistGone>{.onNotification =
                                                [weak](const PlaylistGone&) {
                                                  // The playlist on show no longer exists, so the
                                                  // shell leaves it for a section instead of keeping a
                                                  // dead page.
                                                  if (auto held = weak.lock(); held && held->mounted())
                                                    held->select(held->homeOrStart());
                                                  return true;
                                                },
                                            .child = navigator};
}

View LibraryShellState::fullWindow(view::Context& c, double width) {
  const bool pinnedSetting = settings_ && settings_->queuePinned();
  const bool collapsedSetting = settings_ && settings_->sidebarCollapsed();
  const auto layout = ShellLayout::resolve(pinnedSetting, collapsedSetting, width);
  // A pinned card stands in the row, so the floating one must be put away. It waits for the end of
  // the frame because setting the value calls setState, which must not happen in the middle of a
  // build.
  if (layout.pinned && slot_->value() > 0)
    c.afterFrame(whileMounted([](LibraryShellState& shell) { shell.slot_->setValue(0); }));
  lastLayout_ = layout;
  const auto& screens = screensOf(c);
  AppHeader header{.canGoBack = canGoBack(),
                   .canGoForward = canGoForward(),
                   .onBack = whileMounted(&LibraryShellState::back),
                   .onForward = whileMounted(&LibraryShellState::forward),
                   .leadWidth = layout.leadWidth(),
                   .showBrand = true};
  // The header hides buttons without a callback, so one is given only where there is a screen to
  // open.
  if (screens.openSettings) header.onSettings = whileMounted(&LibraryShellState::openSettings);
  if (screens.searchPalette) header.onSearch = whileMounted(&LibraryShellState::openSearch);
  if (screens.collapsedPlayer) header.onCollapse = whileMounted(&LibraryShellState::collapse);
  // A width that keeps the layout keeps the body as it was built, so nothing below it builds again.
  if (!body_ || body_->first != layout) body_ = {layout, body(c, layout)};
  std::vector<View> column = {header, view::Expanded{.child = body_->second}};
  // Built on each pass, outside the cached body, so its button states stay current.
  if (screens.nowPlayingBar) {
    NowPlayingBar bar{.onQueue = whileMounted(&LibraryShellState::toggleQueue),
                      .onLyrics = whileMounted([](LibraryShellState& shell) { shell.toggleLyrics(false); }),
                      .lyricsShown = lyricsShown(),
                      .queueShown = queueShown(),
                      .visualizerShown = visualizerShown_};
    if (screens.visualizer)
      bar.onVisualizer = whileMounted([](LibraryShellState& shell) { shell.toggleVisualizer(false); });
    column.push_back(screens.nowPlayingBar(c, bar));
  }
  const auto& fx = theme::fxOf(c);
  View result = Box{.fill = fx.colors.window,
                    .child = view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch}};
  // Records the size the full layout was given; build() keeps the hidden layout at that size while
  // collapsed.
  return view::LayoutBuilder{.builder = [weak = self(), result](view::Context&, const view::Constraints& limits) {
    if (auto held = weak.lock()) held->fullSize_ = view::Size{limits.maxWidth, limits.maxHeight};
    return result;
  }};
}

View LibraryShellState::body(view::Context& c, const ShellLayout& layout) {
  const auto& screens = screensOf(c);
  Sidebar sidebar{.section = section_,
                  .onSelect = whileMounted(&LibraryShellState::select),
                  .onOpenPlaylist = whileMounted(&LibraryShellState::openPlaylist),
                  .openPlaylistId = openPlaylist_ ? std::optional((*openPlaylist_)->id) : std::nullopt,
                  .forcedNarrow = !layout.roomForWideSidebar};
  if (screens.promptNewPlaylist)
    sidebar.onNewPlaylist = whileMounted([](LibraryShellState& shell) { base::spawn(shell.newPlaylist()); });
  if (screens.newSmartPlaylist)
    sidebar.onNewSmartPlaylist = whileMounted([](LibraryShellState& shell) { base::spawn(shell.newSmartPlaylist()); });
  // Later children lie on top: the no-source panel covers the pages and the visualizer covers
  // both. The pages stay in the tree beneath, so closing the visualizer shows them as they were.
  std::vector<View> content = {view::Positioned::fill(pageArea(c))};
  if (screens.noSourcePanel) content.push_back(view::Positioned::fill(screens.noSourcePanel(c)));
  if (visualizerShown_ && screens.visualizer)
    content.push_back(view::Positioned::fill(View(screens.visualizer(c, memory_, forceTunnel_)).keyed("visualizer")));
  std::vector<View> row = {
      view::Gap{8}, Box{.margin = view::Insets::vertical(8), .child = ShellCard{sidebar}}, view::Gap{4},
      view::Expanded{.child = Box{.margin = view::Insets::vertical(8),
                                  .child = ShellCard{
                                      view::Stack{.children = std::move(content), .fit = view::StackFit::expand}}}}};
  const bool hasSlot = slotBuilder(c) != nullptr;
  // A pinned slot takes its own width at the end of the row. A floating one is laid over the
  // finished row further down and takes no room from the pages.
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

// The queue and history share one card with two faces, so anything but lyrics uses queueCard. Null
// means that the screen is absent and the slot has no place in the layout.
const std::function<View(view::Context&, const SlotCard&)>* LibraryShellState::slotBuilder(view::Context& c) const {
  const auto& screens = screensOf(c);
  const auto& builder = currentSlot_ == Slot::lyrics ? screens.lyricsCard : screens.queueCard;
  return builder ? &builder : nullptr;
}

// Passes a change of app state or settings on only when a lyrics service has been made and lyrics
// are on show in either mode.
void LibraryShellState::lyricsMoved() {
  const auto& service = lyrics_->made();
  if (!service) return;
  auto* collapsed = collapsedNow();
  if (lyricsShown() || (collapsed && collapsed->lyricsShown())) service->backendChanged();
}

void LibraryShellState::toggleVisualizer(bool forceTunnel) {
  setState([&] {
    // The tunnel asked for while it does not show (nothing does, or the chosen kind): the tunnel. Otherwise the
    // visualizer goes or comes back, showing the chosen kind.
    if (forceTunnel && (!visualizerShown_ || !forceTunnel_)) {
      visualizerShown_ = true;
      forceTunnel_ = true;
    } else {
      visualizerShown_ = !visualizerShown_;
      forceTunnel_ = false;
    }
  });
}

// True means that something was closed, which back() takes as its whole effect, leaving the page
// history alone.
bool LibraryShellState::closeVisualizer() {
  if (!visualizerShown_ || !mounted()) return false;
  setState([&] { visualizerShown_ = false; });
  return true;
}

// Nothing of the full layout counts as shown while the window is collapsed, and the history face
// does not count as the queue.
bool LibraryShellState::queueShown() const {
  auto window = context().service<windows::WindowState>();
  if (window && window->collapsedShown()->value()) return false;
  return currentSlot_ == Slot::queue && slotOpen();
}

bool LibraryShellState::lyricsShown() const {
  auto window = context().service<windows::WindowState>();
  if (window && window->collapsedShown()->value()) return false;
  if (currentSlot_ != Slot::lyrics) return false;
  // A pinned card keeps slot_ at 0, so the slot's position alone would miss it.
  return pinnedNow() || slotOpen();
}

View LibraryShellState::slotCard(view::Context& c, bool pinned, bool canPin, view::Action onClose) {
  const auto* builder = slotBuilder(c);
  if (!builder) return Box{};
  SlotCard card{.history = currentSlot_ == Slot::history,
                .onFace = whileMounted([](LibraryShellState& shell, bool history) {
                  shell.setState([&] { shell.currentSlot_ = history ? Slot::history : Slot::queue; });
                }),
                .onClose = std::move(onClose),
                .onPin = whileMounted(&LibraryShellState::setPinned),
                .pinned = pinned,
                .canPin = canPin,
                .takeFocus = currentSlot_ == Slot::lyrics && lyricsByKey_};
  // The focus request is used up by the first card built; otherwise each rebuild would pull the
  // focus back to the lyrics.
  if (card.takeFocus) lyricsByKey_ = false;
  return WhileWaiting{(*builder)(c, card)};
}

View LibraryShellState::floatingSlot(view::Context& c, const ShellLayout& layout) {
  // The card slides and fades together. At t = 1 its right inset is 8; near 0 it approaches
  // -(kSlotCard + 8), which puts the whole card 8 px beyond the window's edge.
  const double t = view::curves::easeOut(slot_->value());
  // At rest there must be no barrier, or it would keep catching presses meant for the row.
  if (t <= 0) return Box{.width = 0, .height = 0};
  auto close = whileMounted([](LibraryShellState& shell) { shell.slot_->reverse(); });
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

void LibraryShellState::toggleSlot(Slot slot) {
  // Worked out before currentSlot_ changes. With the queue floating, asking for lyrics gives
  // false, so the slot stays in and only its card changes; asking for the queue again slides it
  // away. When pinned, the same second request unpins the slot.
  const bool shown = currentSlot_ == slot && (pinnedNow() || slotOpen());
  if (currentSlot_ != slot) setState([&] { currentSlot_ = slot; });
  if (!pinnedNow()) {
    if (shown)
      slot_->reverse();
    else
      slot_->forward();
  } else if (shown && settings_) {
    base::spawn(settings_->setQueuePinned(false));
    // Kept at 0 so the card does not reappear as a floating one once it is no longer pinned.
    slot_->setValue(0);
  }
}

void LibraryShellState::toggleLyrics(bool byKey) {
  // Must precede toggleSlot(), which changes what lyricsShown() answers. Focus is wanted only when
  // a key opens the lyrics, not when it closes them.
  lyricsByKey_ = byKey && !lyricsShown();
  toggleSlot(Slot::lyrics);
}

void LibraryShellState::setPinned(bool pin) {
  if (settings_) base::spawn(settings_->setQueuePinned(pin));
  // Unpinning leaves the card open as a floating one, whereas pinning puts the floating one away.
  slot_->setValue(pin ? 0 : 1);
}

base::Task<> LibraryShellState::setCollapsed(bool collapsed) {
  // The coroutine uses members after each wait, so it owns the shell until it ends.
  auto keep = shared_from_this();
  if (collapsed) {
    // Must be read before the slot is reset on the next line, as an open floating slot is part of
    // the answer.
    lyricsFirst_ = lyricsShown();
    slot_->setValue(0);
  }
  if (settings_) co_await settings_->setWindowCollapsed(collapsed);
  // The shell may have left the tree during the wait, and its context must not be used then.
  if (!mounted()) co_return;
  if (auto window = context().service<windows::WindowState>()) co_await window->setMode(collapsed);
}

CollapsedControls* LibraryShellState::collapsedNow() const {
  auto window = context().service<windows::WindowState>();
  if (!window || !window->collapsedShown()->value()) return nullptr;
  return collapsedPlayer_.state();
}

// In the full window the action runs before this returns; from the collapsed player it runs later,
// or not at all if the shell goes first.
void LibraryShellState::inFull(view::Action action) {
  auto window = context().service<windows::WindowState>();
  if (!window || !window->collapsedShown()->value()) {
    action();
    return;
  }
  base::spawn(leaveThen(std::move(action)));
}

base::Task<> LibraryShellState::leaveThen(view::Action action) {
  auto keep = shared_from_this();
  co_await setCollapsed(false);
  if (!mounted()) co_return;
  // Waits one more frame so that the full layout is built before the action opens something in it.
  context().afterFrame(whileMounted([action](LibraryShellState&) { action(); }));
}

// The screen is looked up when the action finally runs, not when the button is pressed, and an
// absent one leaves the request without effect.
void LibraryShellState::openSearch() {
  inFull(whileMounted([](LibraryShellState& shell) {
    if (const auto& open = screensOf(shell.context()).searchPalette) open(shell.inside(), shell.section_);
  }));
}

void LibraryShellState::openSettings() {
  inFull(whileMounted([](LibraryShellState& shell) {
    if (const auto& open = screensOf(shell.context()).openSettings) open(shell.inside(), std::nullopt);
  }));
}

// The shell owns its ShellPages, so the link back is weak to avoid a cycle. With the shell gone,
// callers get a finished task with an empty value and do not wait forever.
base::Task<std::any> ShellPages::open(PageView page, std::string name) {
  if (auto shell = shell_.lock(); shell && shell->mounted()) return shell->push(std::move(page), std::move(name));
  return base::completed(std::any());
}

std::shared_ptr<view::StateBase> LibraryShell::createState() const { return std::make_shared<LibraryShellState>(); }

}  // namespace ui::shell
