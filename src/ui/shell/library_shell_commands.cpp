// The library shell's commands and keys: the table of actions it binds into the command runner, one handler for
// each, and the keys it takes before the page does.
#include <algorithm>

#include "base/async.hpp"
#include "ui/play/shuffle_everything.hpp"
#include "ui/shell/library_shell_state.hpp"
#include "windows/second_window.hpp"

namespace ui::shell {

namespace {

constexpr auto kSeekStep = std::chrono::seconds(10);
constexpr double kVolumeStep = 0.05;

/// Whether a dialog stands over the shell on the window's navigator.
bool dialogOver(view::Context& context) {
  try {
    return view::navigatorOf(context, true).canPop();
  } catch (const std::logic_error&) {
    return false;
  }
}

/// Whether the program has the screen a command opens.
template <auto screen>
bool has(const Screens& screens) {
  return static_cast<bool>(screens.*screen);
}

/// The mini player exists only while second windows can be opened; otherwise its key is not bound at all.
bool secondWindows(const Screens&) { return windows::SecondWindows::on(); }

/// One command the shell binds: its handler, whether it can run now (null: always), and whether the program offers
/// it at all (null: always).
struct ShellCommand {
  std::string_view id;
  void (LibraryShellState::*run)();
  bool (LibraryShellState::*available)() const = nullptr;
  bool (*offered)(const Screens&) = nullptr;
};

}  // namespace

base::OrderedMap<std::string, commands::CommandAction> LibraryShellState::commandMap() {
  using S = LibraryShellState;
  static constexpr ShellCommand kCommands[] = {
      {"playback.playPause", &S::onPlayPause, &S::hasLibrary},
      {"playback.next", &S::onNext, &S::hasTrack},
      {"playback.previous", &S::onPrevious, &S::hasTrack},
      {"playback.forward", &S::onForward, &S::hasTrack},
      {"playback.back", &S::onBack, &S::hasTrack},
      {"playback.shuffle", &S::onShuffle},
      {"playback.repeat", &S::onRepeat},
      {"playback.volumeUp", &S::onVolumeUp},
      {"playback.volumeDown", &S::onVolumeDown},
      {"playback.mute", &S::onMute},
      {"playback.love", &S::onLove, &S::hasTrack},
      {"playback.bookmark", &S::onBookmark, &S::hasBook, has<&Screens::addBookmark>},
      {"view.queue", &S::onQueue, &S::noDialog, has<&Screens::queueCard>},
      {"view.history", &S::onHistory, &S::noDialog, has<&Screens::queueCard>},
      {"view.lyrics", &S::onLyrics, &S::noDialog, has<&Screens::lyricsCard>},
      {"view.visualizer", &S::onVisualizer, &S::noDialog, has<&Screens::visualizer>},
      {"view.collapse", &S::onCollapse, &S::noDialog, has<&Screens::collapsedPlayer>},
      {"view.mini", &S::onMini, &S::noDialog, secondWindows},
      {"library.newPlaylist", &S::onNewPlaylist, &S::noDialog, has<&Screens::promptNewPlaylist>},
      {"library.edit", &S::onEdit, &S::trackAndNoDialog, has<&Screens::editTracks>},
      {"library.search", &S::onSearch, &S::noDialog, has<&Screens::searchPalette>},
      {"app.settings", &S::openSettings, &S::noDialog, has<&Screens::openSettings>},
  };
  if (!commands_.empty()) return commands_;
  const auto& screens = screensOf(context());
  for (const auto& command : kCommands) {
    if (command.offered && !command.offered(screens)) continue;
    commands::CommandAction action{.run = whileMounted(command.run)};
    if (command.available) {
      action.available = [weak = self(), available = command.available] {
        auto held = weak.lock();
        return held && held->mounted() && (held.get()->*available)();
      };
    }
    commands_.insert_or_assign(std::string(command.id), std::move(action));
  }
  return commands_;
}

void LibraryShellState::bindCommands() {
  if (!runner_) return;
  runner_->bind(commandMap());
  std::weak_ptr<windows::WindowState> window = context().service<windows::WindowState>();
  runner_->raise = [window]() -> base::Task<> {
    if (auto held = window.lock()) return held->bringForward();
    return base::yieldToLoop();
  };
}

void LibraryShellState::unbindCommands() {
  if (!runner_) return;
  std::vector<std::string> ids;
  for (const auto& [id, action] : commands_) ids.push_back(id);
  runner_->unbind(ids);
  runner_->raise = nullptr;
}

// ---- what the commands need ----

std::shared_ptr<playback::PlayerService> LibraryShellState::player() const {
  return context().service<playback::PlayerService>();
}

bool LibraryShellState::hasLibrary() const { return app_ && app_->library() != nullptr; }

bool LibraryShellState::hasTrack() const {
  auto p = player();
  return p && p->currentEntry().has_value();
}

bool LibraryShellState::hasBook() const {
  auto p = player();
  return p && p->book().has_value();
}

bool LibraryShellState::noDialog() const { return !dialogOver(context()); }

// ---- the handlers, each run only while the shell is mounted ----

void LibraryShellState::onPlayPause() {
  auto p = player();
  auto library = app_ ? app_->library() : nullptr;
  if (!p || !library) return;
  // The same as the bar's button: what is queued or loaded goes on, else the shuffle of what the library filter chose.
  std::weak_ptr<state::LibraryFilter> filter = filter_;
  base::spawn(play::playPause(
      p, library,
      [filter]() -> kz::LibraryFilter {
        auto chosen = filter.lock();
        return chosen ? chosen->selection() : std::nullopt;
      },
      fx::toastHostOf(inside())));
}

void LibraryShellState::onNext() {
  if (auto p = player()) base::spawn(p->next());
}

void LibraryShellState::onPrevious() {
  if (auto p = player()) base::spawn(p->previous());
}

void LibraryShellState::onForward() { seekBy(kSeekStep); }

void LibraryShellState::onBack() { seekBy(-kSeekStep); }

void LibraryShellState::seekBy(std::chrono::seconds by) {
  auto p = player();
  if (!p) return;
  const auto step = std::chrono::duration_cast<playback::Micros>(by);
  if (p->playsBook()) {
    base::spawn(p->skipBy(step));
    return;
  }
  base::spawn(p->seek(std::max(playback::Micros(0), p->positionNow() + step)));
}

void LibraryShellState::onShuffle() {
  if (auto p = player()) base::spawn(p->setShuffle(!p->shuffle()));
}

void LibraryShellState::onRepeat() {
  if (auto p = player()) base::spawn(p->cycleRepeat());
}

void LibraryShellState::onVolumeUp() { nudgeVolume(kVolumeStep); }

void LibraryShellState::onVolumeDown() { nudgeVolume(-kVolumeStep); }

void LibraryShellState::nudgeVolume(double step) {
  if (auto p = player()) p->setVolume(std::clamp(p->volume() + step, 0.0, 1.0));
}

void LibraryShellState::onMute() {
  if (auto p = player()) p->toggleMute();
}

void LibraryShellState::onLove() {
  auto p = player();
  auto track = p ? p->current() : std::nullopt;
  auto library = app_ ? app_->library() : nullptr;
  auto ratings = context().service<state::RatingsStore>();
  if (!track || !library || !ratings) return;
  const double rating = ratings->ratingOf((*track)->id, (*track)->rating);
  // Through the rows' own path, so that a source that refuses says so in a toast.
  fx::rateItem(inside(), library, (*track)->id, rating >= 10 ? 0 : 10);
}

void LibraryShellState::onBookmark() {
  if (const auto& add = screensOf(context()).addBookmark) add(context());
}

void LibraryShellState::onQueue() {
  if (auto* collapsed = collapsedNow())
    collapsed->showQueue();
  else
    toggleQueue();
}

void LibraryShellState::onHistory() {
  if (auto* collapsed = collapsedNow())
    collapsed->showHistory();
  else
    toggleHistory();
}

void LibraryShellState::onLyrics() {
  if (auto* collapsed = collapsedNow())
    collapsed->toggleLyrics(true);
  else
    toggleLyrics(true);
}

void LibraryShellState::onVisualizer() {
  inFull(whileMounted([](LibraryShellState& shell) { shell.toggleVisualizer(false); }));
}

void LibraryShellState::onCollapse() {
  if (settings_) base::spawn(setCollapsed(!settings_->windowCollapsed()));
}

void LibraryShellState::onMini() {
  if (settings_) base::spawn(settings_->toggleMini());
}

void LibraryShellState::onNewPlaylist() {
  inFull(whileMounted([](LibraryShellState& shell) { base::spawn(shell.newPlaylist()); }));
}

void LibraryShellState::onEdit() {
  auto p = player();
  auto track = p ? p->current() : std::nullopt;
  const auto& edit = screensOf(context()).editTracks;
  if (!track || !edit) return;
  // The track playing now, titled as its menu titles it, edited from the page area under the shell's lyrics service.
  view::Context* at = navHandle_.element();
  if (!at) at = &context();
  base::spawn(base::ignoringFailure(edit(*at, editTitle(*track), {*track})));
}

void LibraryShellState::onSearch() {
  if (auto* collapsed = collapsedNow())
    collapsed->openSearch(true);
  else
    openSearch();
}

// ---- keys ----

bool LibraryShellState::onKey(const view::KeyEvent& event) {
  if (fx::FxMenuHost::consumedEscape(event)) return false;
  // A dialog over the window keeps its keys: behind it the shell's commands run only as they would while typing, so
  // that a stray letter in Settings neither rates the track nor turns shuffle off.
  const bool dialog = dialogOver(context());
  const bool typing = dialog || context().stage().focusInTextField();
  if (!typing && event.key == "Escape" && event.action != view::KeyAction::up && !event.modifiers.any()) {
    onEscape();
    return true;
  }
  auto combo = commands::comboOf(event);
  if (!combo) return false;
  const auto& keymap = settings_ ? settings_->keymap() : commands::Keymap();
  if (!typing && tunnelKey(event, keymap)) return true;
  const auto* command = commands::commandFor(*combo, keymap);
  if (!command || command->ownHandler) return false;
  if (typing && !commands::runsWhileTyping(*command, *combo)) return false;
  if (event.action == view::KeyAction::repeat && !command->repeats) return false;
  const auto& map = commandMap();
  const auto* action = map.get(std::string(command->id));
  if (!action) return false;
  // Nor does one open a second dialog over it.
  if (dialog && action->available && !action->available()) return false;
  action->run();
  return true;
}

void LibraryShellState::onEscape() {
  // Handled even with nothing to close, so that it never reaches the views behind the shell.
  if (auto* collapsed = collapsedNow())
    collapsed->back();
  else if (!pinnedNow() && slotOpen())
    slot_->reverse();
  else
    closeVisualizer();
}

bool LibraryShellState::tunnelKey(const view::KeyEvent& event, const commands::Keymap& keymap) {
  // The visualizer's own key with Ctrl, Alt and Shift held turns it on showing the tunnel.
  if (event.action != view::KeyAction::down || !event.modifiers.control || !event.modifiers.alt ||
      !event.modifiers.shift || !screensOf(context()).visualizer)
    return false;
  const auto keys = commands::keysOf(commands::commandById("view.visualizer"), keymap);
  const auto plain = commands::comboOf(view::KeyEvent{.key = event.key});
  if (!plain || std::find(keys.begin(), keys.end(), *plain) == keys.end()) return false;
  toggleVisualizer(true);
  return true;
}

}  // namespace ui::shell
