// The library shell's commands and keys: the table of actions it binds into the command runner, and the keys it
// takes before the page does.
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

}  // namespace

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
    return held && held->mounted() && !dialogOver(held->context());
  };
  // Runs the step in the full window: at once, or after leaving collapsed mode.
  auto inFullWindow = [weak](std::function<void(LibraryShellState&)> step) -> std::function<void()> {
    return [weak, step] {
      auto held = weak.lock();
      if (!held || !held->mounted()) return;
      held->inFull([weak, step] {
        if (auto again = weak.lock(); again && again->mounted()) step(*again);
      });
    };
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
  map.insert_or_assign("playback.playPause",
                       commands::CommandAction{.run =
                                                   [weak, player] {
                                                     auto held = weak.lock();
                                                     auto p = player();
                                                     if (!held || !p || !held->app_) return;
                                                     auto library = held->app_->library();
                                                     if (!library) return;
                                                     // The same as the bar's button: what is queued or loaded goes on,
                                                     // else the shuffle of what the library filter chose.
                                                     std::weak_ptr<state::LibraryFilter> filter = held->filter_;
                                                     base::spawn(play::playPause(
                                                         p, library,
                                                         [filter]() -> kz::LibraryFilter {
                                                           auto chosen = filter.lock();
                                                           return chosen ? chosen->selection() : std::nullopt;
                                                         },
                                                         fx::toastHostOf(held->inside())));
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
                                    // Through the rows' own path, so that a source that refuses says so in a toast.
                                    fx::rateItem(held->inside(), library, (*track)->id, rating >= 10 ? 0 : 10);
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
  if (screens.visualizer) {
    map.insert_or_assign(
        "view.visualizer",
        commands::CommandAction{.run = inFullWindow([](LibraryShellState& shell) { shell.toggleVisualizer(false); }),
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
  // The mini player exists only while second windows can be opened; otherwise its key is not bound at all.
  if (windows::SecondWindows::on()) {
    map.insert_or_assign("view.mini", commands::CommandAction{.run =
                                                                  [weak] {
                                                                    auto held = weak.lock();
                                                                    if (!held || !held->mounted() || !held->settings_)
                                                                      return;
                                                                    base::spawn(held->settings_->toggleMini());
                                                                  },
                                                              .available = noDialog});
  }
  if (screens.promptNewPlaylist) {
    map.insert_or_assign(
        "library.newPlaylist",
        commands::CommandAction{.run = inFullWindow([](LibraryShellState& shell) { base::spawn(shell.newPlaylist()); }),
                                .available = noDialog});
  }
  if (screens.editTracks) {
    // The track playing now, titled as its menu titles it.
    map.insert_or_assign(
        "library.edit",
        commands::CommandAction{.run =
                                    [weak, player, edit = screens.editTracks] {
                                      auto held = weak.lock();
                                      auto p = player();
                                      if (!held || !held->mounted() || !p) return;
                                      auto track = p->current();
                                      if (!track) return;
                                      // From the page area, under the shell's lyrics service.
                                      view::Context* at = held->navHandle_.element();
                                      if (!at) at = &held->context();
                                      base::spawn(base::ignoringFailure(edit(*at, editTitle(*track), {*track})));
                                    },
                                .available = [hasTrack, noDialog] { return hasTrack() && noDialog(); }});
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
  // A dialog over the window keeps its keys: behind it the shell's commands run only as they would while typing, so
  // that a stray letter in Settings neither rates the track nor turns shuffle off.
  const bool dialog = dialogOver(context());
  const bool typing = dialog || context().stage().focusInTextField();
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
  if (!typing && event.action == view::KeyAction::down && event.modifiers.control && event.modifiers.alt &&
      event.modifiers.shift && screensOf(context()).visualizer) {
    // The visualizer's own key with Ctrl, Alt and Shift held turns it on showing the tunnel.
    const auto keys = commands::keysOf(commands::commandById("view.visualizer"), keymap);
    const auto plain = commands::comboOf(view::KeyEvent{.key = event.key});
    if (plain && std::find(keys.begin(), keys.end(), *plain) != keys.end()) {
      toggleVisualizer(true);
      return true;
    }
  }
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

}  // namespace ui::shell
