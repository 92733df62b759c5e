// The library shell's state, written in three files: its life, pages, layout, side slot and collapsed mode
// (library_shell.cpp), its sources, playlists and toasts (library_shell_sources.cpp), and its commands and keys
// (library_shell_commands.cpp). Only those files include it. UI thread only.
#pragma once

#include <algorithm>
#include <functional>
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
#include "ui/fx/item_rating.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/play/pass_toasts.hpp"
#include "ui/shell/app_header.hpp"
#include "ui/shell/library_shell.hpp"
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

enum class Slot { queue, history, lyrics };

class LibraryShellState;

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
  base::Task<std::any> push(PageView page, std::string name);

 protected:
  void init() override;
  void dispose() override;
  view::View build(view::Context& context) override;

 private:
  std::weak_ptr<LibraryShellState> self() { return std::static_pointer_cast<LibraryShellState>(shared_from_this()); }
  /// `step` (a member function, or a callable that takes the shell first) as a callback that holds the shell weakly
  /// and does nothing once it has gone or left the tree.
  template <class Step>
  auto whileMounted(Step step) {
    return [weak = self(), step](auto&&... args) {
      if (auto held = weak.lock(); held && held->mounted())
        std::invoke(step, *held, std::forward<decltype(args)>(args)...);
    };
  }

  // ---- pages and navigation ----

  state::NavSection startSection() const;
  state::NavSection homeOrStart() const {
    return settings_ && settings_->homeOn() ? state::NavSection::home : startSection();
  }

  /// The root page of a section: its screen, or the first listed section's when it has none.
  view::View rootPage(view::Context& c, std::optional<state::NavSection> section);
  void makeHistory();
  /// Installs a new root page without a transition and drops both directions of the history.
  void replaceRoot();
  void select(state::NavSection section);
  void openPlaylist(kz::Playlist playlist);
  /// Back takes the visualizer away, even over a root page.
  bool canGoBack() const { return visualizerShown_ || (history_ && history_->routes().size() >= 2); }
  bool canGoForward() const { return !forward_.empty(); }

  void back();
  void forward();
  view::View pageArea(view::Context& c);

  // ---- layout ----

  view::View fullWindow(view::Context& c, double width);
  view::View body(view::Context& c, const ShellLayout& layout);

  // ---- the side slot ----

  const std::function<view::View(view::Context&, const SlotCard&)>* slotBuilder(view::Context& c) const;
  bool pinnedNow() const { return lastLayout_ ? lastLayout_->pinned : settings_ && settings_->queuePinned(); }
  bool slotOpen() const { return slot_->value() > 0.5; }

  /// The library, its content or the online setting may have changed: lyrics on screen look again.
  void lyricsMoved();
  bool lyricsShown() const;
  bool queueShown() const;
  view::View slotCard(view::Context& c, bool pinned, bool canPin, view::Action onClose);
  view::View floatingSlot(view::Context& c, const ShellLayout& layout);
  void toggleSlot(Slot slot);
  void toggleQueue() { toggleSlot(Slot::queue); }
  void toggleHistory() { toggleSlot(Slot::history); }
  void toggleLyrics(bool byKey);
  void setPinned(bool pin);
  /// Shows or hides the visualizer over the page area; `forceTunnel` when it was turned on with Ctrl, Alt and
  /// Shift held.
  void toggleVisualizer(bool forceTunnel);
  /// Takes the visualizer away (a section or page chosen, Back, Escape); whether it showed.
  bool closeVisualizer();

  // ---- collapsed mode ----

  void collapse() { base::spawn(setCollapsed(true)); }

  base::Task<> setCollapsed(bool collapsed);
  /// The collapsed player while it is on screen.
  CollapsedControls* collapsedNow() const;
  /// Runs `action` in the full window: at once, or after leaving collapsed mode and one frame.
  void inFull(view::Action action);
  base::Task<> leaveThen(view::Action action);
  /// Ends once the full window shows: at once, or a frame after leaving the collapsed player.
  static base::Task<> inFullWindow(std::weak_ptr<LibraryShellState> weak);
  void openSearch();
  void openSettings();

  // ---- playlists ----

  base::Task<> newPlaylist();
  base::Task<> newSmartPlaylist();

  // ---- start-up and sources ----

  /// Follows the sources, the settings, the library filter, the playlists, the notices and the window's mode.
  void followServices();
  base::Task<> startUp();
  base::Task<> dropGoneServers();
  /// After a server went: its queue entries leave, and the ratings set during this run are forgotten.
  base::Task<> serverGone();
  void onSources();
  static base::Task<> loadPlaylists(std::shared_ptr<state::PlaylistsStore> store,
                                    std::shared_ptr<core::CombinedBackend> library, bool force);
  /// Whether the libraries in view list composers is found out again whenever the sources, the choice of
  /// libraries or the audiobook libraries change; the sidebar offers Composers by it.
  void checkComposers();
  std::set<std::string> bookLibraries() const;
  void booksMoved();
  void homeTurnedOff();
  void learnPlaylists();
  /// A place inside the shell, below its page area and toast host, for the screens it calls to open what they
  /// open there.
  view::Context& inside();

  // ---- toasts ----

  view::ToastsState* toasts();
  void showFailure(const std::string& text);
  void showWorking(const std::optional<std::string>& text);
  /// Tells the user once that the settings stopped reaching the disk, when the store's writes fail.
  void tellUnsavedSettings();

  // ---- commands and keys ----

  /// The commands the shell binds, each a handler below; made once, from the screens the program has.
  base::OrderedMap<std::string, commands::CommandAction> commandMap();
  /// Binds the commands into the program's runner for the shell's life, with the way to bring the window forward
  /// before one that comes from outside.
  void bindCommands();
  void unbindCommands();

  // What a command may need before it can run. Asked only while mounted.
  std::shared_ptr<playback::PlayerService> player() const;
  bool hasLibrary() const;
  /// Whether the player has a current entry, playing or not.
  bool hasTrack() const;
  bool hasBook() const;
  bool noDialog() const;
  bool trackAndNoDialog() const { return hasTrack() && noDialog(); }

  // The handlers, one for each command; run only while mounted. The queue, history, lyrics and search go to the
  // collapsed player while it shows; the visualizer and a new playlist wait for the full window.
  void onPlayPause();
  void onNext();
  void onPrevious();
  void onForward();
  void onBack();
  void seekBy(std::chrono::seconds by);
  void onShuffle();
  void onRepeat();
  void onVolumeUp();
  void onVolumeDown();
  void nudgeVolume(double step);
  void onMute();
  /// Loves the track playing, or takes the love back.
  void onLove();
  void onBookmark();
  void onQueue();
  void onHistory();
  void onLyrics();
  void onVisualizer();
  void onCollapse();
  void onMini();
  void onNewPlaylist();
  /// Opens the tag editor on the track playing.
  void onEdit();
  void onSearch();

  bool onKey(const view::KeyEvent& event);
  /// Escape with no modifiers: back in the collapsed player, else the floating slot closed, else the visualizer.
  void onEscape();
  /// Shows the visualizer with the tunnel when the key is its own with Ctrl, Alt and Shift held; whether it was.
  bool tunnelKey(const view::KeyEvent& event, const commands::Keymap& keymap);

  std::shared_ptr<app::AppState> app_;
  std::shared_ptr<state::AppSettings> settings_;
  std::shared_ptr<commands::CommandRunner> runner_;
  std::shared_ptr<state::LibraryFilter> filter_;
  std::shared_ptr<state::PlaylistsStore> playlists_;
  std::shared_ptr<ShellPages> pages_;
  PageMemory memory_;

  std::optional<state::NavSection> section_;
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
  std::optional<std::pair<ShellLayout, view::View>> body_;
  bool lyricsByKey_ = false;
  bool visualizerShown_ = false;
  bool forceTunnel_ = false;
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

}  // namespace ui::shell
