// The play actions: what Play, Shuffle, Play next, Add to queue, Add to playlist and Start radio do with a set of
// tracks, the rule that adds tracks to a playlist without duplicates and without crossing sources, and the drop of
// tracks onto a playlist. Keeps no state: each operation starts from a `PlaySite`, the services and the dialogs and
// toasts of the view it was asked from, taken when it starts so that its messages still show after the view has
// gone. The dialogs themselves are the screens' (`PlayScreens`). UI thread only.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/task.hpp"
#include "kz_core/album.hpp"
#include "kz_core/playlist.hpp"
#include "kz_core/radio_seed.hpp"
#include "kz_core/track.hpp"
#include "shell/play_action.hpp"

namespace view {
class Context;
}
namespace app {
class AppState;
}
namespace core {
class CombinedBackend;
}
namespace playback {
class PlayerService;
}
namespace state {
class LibraryFilter;
class PlaylistsStore;
class SavedRadios;
class SmartPlaylists;
class TurnedOff;
}  // namespace state

namespace shell {

/// How long confirmations and error messages show.
inline constexpr base::Duration kSayTime = std::chrono::seconds(2);
inline constexpr base::Duration kErrorTime = std::chrono::seconds(4);

/// More tracks than this are added to a playlist only after the user agreed.
inline constexpr int kConfirmAbove = 25;

/// What the add-to-playlist chooser answers: a playlist, or "New playlist…".
struct PlaylistChoice {
  std::optional<kz::Playlist> playlist;  ///< none: "New playlist…"
  bool newPlaylist() const { return !playlist; }
};

/// What the new-playlist dialog answers: the name as typed, and the source tag that will hold it (none when there
/// is no place at all).
struct NewPlaylist {
  std::string name;
  std::optional<std::string> home;
};

/// The dialogs and toasts of one view, bound when an action starts; each is safe to call after the view has gone
/// (dialogs open on the window, toasts go to the view's toast host, and neither happens without them).
struct PlayPrompts {
  /// Shows a text on the view's toast host for a time; nothing without a host.
  std::function<void(std::string text, base::Duration time)> say;
  /// True while the view is still shown.
  std::function<bool()> shown;
  /// The add-to-playlist chooser over `choices` for tracks named `label`; none when dismissed.
  std::function<base::Task<std::optional<PlaylistChoice>>(std::vector<kz::Playlist> choices, std::string label)>
      choosePlaylist;
  /// A plain name dialog; the text as typed (not trimmed), or none when cancelled.
  std::function<base::Task<std::optional<std::string>>(std::string title, std::string initial, std::string label)>
      promptForName;
  /// Asks before adding `count` tracks of `what` to the playlist titled `playlist` (only above 25).
  std::function<base::Task<bool>(int count, std::string what, std::string playlist)> confirmMany;
  /// A new playlist's name and the source that will hold it; none when cancelled.
  std::function<base::Task<std::optional<NewPlaylist>>()> promptForNewPlaylist;
};

/// The screens' side of the play actions, provided above them (ProvideService<PlayScreens>): binds the dialogs and
/// toasts to a view.
class PlayScreens {
 public:
  virtual ~PlayScreens() = default;
  virtual PlayPrompts bind(view::Context& context) = 0;
};

/// Where an action was asked for: the long-lived services and the view's prompts, taken at once.
struct PlaySite {
  std::shared_ptr<playback::PlayerService> player;
  std::shared_ptr<app::AppState> appState;
  std::shared_ptr<state::TurnedOff> turnedOff;
  std::shared_ptr<state::PlaylistsStore> playlists;
  std::shared_ptr<state::SmartPlaylists> smartPlaylists;
  std::shared_ptr<state::LibraryFilter> libraryFilter;
  std::shared_ptr<state::SavedRadios> savedRadios;
  PlayPrompts prompts;

  /// The services above `context` and the prompts the screens bind to it (none without PlayScreens).
  static PlaySite of(view::Context& context);
  /// The combined library of the application state, or null while no source is present.
  std::shared_ptr<core::CombinedBackend> library() const;
  void say(std::string text, base::Duration time = kSayTime) const;
  /// "Could not play: " and the error, for 4 s: what every failed play says.
  void couldNotPlay(const std::string& error) const;
  bool shown() const;
};

/// The sentence a failed play or load says: the failure's own message, or "Something went wrong.".
std::string errorText(const std::exception_ptr& error);

struct PlayOptions {
  /// Track ids the user chose one by one: playback never leaves them out as turned off.
  std::set<std::string> picked;
  /// The artwork the player shows for the context.
  std::optional<std::string> thumb;
};

/// Loads the tracks and performs the action, reporting what happened as toasts: "Playing next: <label>" and "Added
/// to queue: <label>" when something was queued, "Everything in "<label>" is turned off", and "Could not play: "
/// with the error for any failure. Never throws.
base::Task<> run(PlaySite site, PlayAction action, TrackLoader load, std::string label, PlayOptions options = {});
/// `run` from a view: takes its site now and lets the action run on.
void runFrom(view::Context& context, PlayAction action, TrackLoader load, std::string label, PlayOptions options = {});

/// Opens the add-to-playlist chooser for the tracks and performs the choice (a new playlist, or adding through
/// `addTracksTo` with a confirmation above 25 new tracks). Failures of loading, creating and adding go to the
/// caller; a mixed-source refusal is said.
base::Task<> addToPlaylist(PlaySite site, std::shared_ptr<core::CombinedBackend> library, kz::TrackList tracks,
                           std::string label);

/// Answers whether to go on adding that many tracks.
using ConfirmAdd = std::function<base::Task<bool>(int count)>;

/// An add that could not be made; its text is the whole message to show.
class AddFailed : public base::UserError {
 public:
  using base::UserError::UserError;
};

/// Why none of the tracks can go in the playlist, which holds only tracks of the source it lives in; none when
/// some of them can.
std::optional<std::string> refusalOf(const core::CombinedBackend& library, const kz::Playlist& playlist,
                                     const kz::TrackList& tracks);

/// Adds the tracks to the playlist without duplicates and only those of the playlist's source; answers the message
/// to show (the refusal when none of them can go in), or none when `confirm` said no. An unreadable playlist throws
/// `AddFailed` and writes nothing; a failing add goes to the caller.
base::Task<std::optional<std::string>> addTracksTo(std::shared_ptr<core::CombinedBackend> library,
                                                   std::shared_ptr<state::PlaylistsStore> store, kz::Playlist playlist,
                                                   kz::TrackList tracks, ConfirmAdd confirm = {});

/// The ids in first-seen order, without repeats and without any of `seen`.
std::vector<std::string> withoutDuplicates(const std::vector<std::string>& ids,
                                           const std::unordered_set<std::string>& seen = {});

/// Starts an endless radio from the seed (with `first` first), under `name` or its saved radio's name, keeping
/// or making its saved radio and taking it back when this call made it and nothing played.
base::Task<> startRadio(PlaySite site, kz::RadioSeed seed, std::optional<kz::Track> first = std::nullopt,
                        std::optional<std::string> name = std::nullopt);
void startRadioFrom(view::Context& context, kz::RadioSeed seed, std::optional<kz::Track> first = std::nullopt,
                    std::optional<std::string> name = std::nullopt);

/// What is dragged onto a playlist: a label and a picture for the drag's chip, computed on first use and kept, and
/// the tracks, loaded only when dropped.
class PlaylistDrop {
 public:
  using Text = std::function<std::string()>;
  using Art = std::function<std::optional<std::string>()>;
  PlaylistDrop(Text label, Art art, TrackLoader tracks);

  /// Tracks already at hand: `tracks` is asked once, on first need, and its list kept. The label is the only
  /// track's title, else "<n> tracks"; the art is `art` of the list.
  static PlaylistDrop ofTracks(std::function<kz::TrackList()> tracks,
                               std::function<std::optional<std::string>(const kz::TrackList&)> art);

  const std::string& label() const;
  const std::optional<std::string>& art() const;
  base::Task<kz::TrackList> tracks() const { return loader_(); }
  /// Payloads are told apart by identity: one per built view.
  friend bool operator==(const PlaylistDrop& a, const PlaylistDrop& b) { return a.kept_ == b.kept_; }

 private:
  struct Kept {
    Text label;
    Art art;
    std::optional<std::string> labelValue;
    std::optional<std::optional<std::string>> artValue;
  };
  std::shared_ptr<Kept> kept_;
  TrackLoader loader_;
};

/// An album of the combined library: its title ("Unknown album" when blank) and cover at 64 px; its tracks are
/// read when it is dropped.
PlaylistDrop albumDrop(std::shared_ptr<core::CombinedBackend> library, kz::Album album);

/// Whether a payload may land on the playlist: not on a server's own smart playlist nor one with rules.
bool acceptsDrops(const PlaySite& site, const kz::Playlist& playlist);

/// Adds the dropped tracks to the playlist (as the menu's add does, without asking) and says the outcome; a
/// failure says "Could not add to "<title>": " and the error. Never throws.
base::Task<> dropOnPlaylist(PlaySite site, kz::Playlist playlist, PlaylistDrop drop);

}  // namespace shell
