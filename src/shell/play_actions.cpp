/*
 * Carries a request for tracks from a view to the player, the queue, a playlist or a radio, and
 * turns the outcome into toasts. `run` takes the library once, awaits the loader, drops out when
 * everything loaded is turned off, then hands the list to the player or to `addToPlaylist`. Both
 * the chooser path and `dropOnPlaylist` end in `addTracksTo`, so the rules on duplicates and
 * sources live in one place. The coroutines take their site by value and ask `shown` again after
 * waits before opening another dialog, because the view can go away while they are suspended.
 */
#include "shell/play_actions.hpp"

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_errors.hpp"
#include "playback/player_service.hpp"
#include "state/library_filter.hpp"
#include "state/playlists_store.hpp"
#include "state/saved_radios.hpp"
#include "state/smart_playlists.hpp"
#include "state/turned_off.hpp"
#include "view/core.hpp"

namespace shell {

namespace {

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// Keeps the order and any repeats of the list; callers that must not add twice pass the result
// through `withoutDuplicates`.
std::vector<std::string> idsOf(const kz::TrackList& tracks) {
  std::vector<std::string> ids;
  ids.reserve(tracks.size());
  for (const auto& t : tracks) ids.push_back(t->id);
  return ids;
}

// An empty list answers false, so an empty album is not reported as turned off. One track that
// stays in is enough to end the search, and the ids in `picked` are handed on so that the store
// can exempt them.
bool everyTrackOff(const state::TurnedOff& off, const kz::TrackList& tracks, const std::set<std::string>& picked) {
  if (tracks.empty()) return false;
  for (const auto& t : tracks)
    if (!off.leavesOut(t, picked)) return false;
  return true;
}

/// The list a chooser offers: the playlists of the selected libraries, in the store's order, without smart ones.
std::vector<kz::Playlist> playlistChoices(const PlaySite& site, const core::CombinedBackend& library) {
  // A site without a filter service asks with a default selection instead of failing.
  // `site.playlists` must be set and already loaded; `addToPlaylist` sees to both.
  const state::LibrarySelection selection =
      site.libraryFilter ? site.libraryFilter->selection() : state::LibrarySelection{};
  std::vector<kz::Playlist> choices;
  for (auto& p : site.playlists->visibleFor(selection)) {
    // Two tests are needed: the playlist's own flag marks one that is smart by itself, while the
    // service knows the ones that have rules.
    if (p->smart) continue;
    if (site.smartPlaylists && site.smartPlaylists->isSmart(library, p)) continue;
    choices.push_back(std::move(p));
  }
  return choices;
}

// Takes a weak pointer so that a waiting payload does not keep a library alive. The lock is held
// in the coroutine's frame until the tracks have arrived, and a library that is gone by then
// becomes an error the caller can show.
base::Task<kz::TrackList> albumTracks(std::weak_ptr<core::CombinedBackend> library, std::string albumId) {
  auto held = library.lock();
  if (!held) throw base::UserError("No music source is connected.");
  co_return co_await held->tracksForAlbum(albumId);
}

}  // namespace

// Wraps a list that is already at hand as a task, so it can stand where a `TrackLoader` result is
// expected.
base::Task<kz::TrackList> loaded(kz::TrackList tracks) { co_return tracks; }

// Rethrows to learn the type, so `error` must hold an exception; a null pointer is not allowed
// here. Anything not derived from `std::exception` gets the general sentence.
std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Something went wrong.";
  }
}

PlaySite PlaySite::of(view::Context& context) {
  PlaySite site{.player = context.service<playback::PlayerService>(),
                .appState = context.service<app::AppState>(),
                .turnedOff = context.service<state::TurnedOff>(),
                .playlists = context.service<state::PlaylistsStore>(),
                .smartPlaylists = context.service<state::SmartPlaylists>(),
                .libraryFilter = context.service<state::LibraryFilter>(),
                .savedRadios = context.service<state::SavedRadios>()};
  // Without screens the prompts stay empty functions. `say` then does nothing and `shown` answers
  // false, which also stops an add to a playlist before its chooser.
  if (auto screens = context.service<PlayScreens>()) site.prompts = screens->bind(context);
  return site;
}

// Reads the application state anew on each call. Operations therefore call it once at their start
// and keep the pointer, so that one action does not switch libraries halfway.
std::shared_ptr<core::CombinedBackend> PlaySite::library() const { return appState ? appState->library() : nullptr; }

void PlaySite::say(std::string text, base::Duration time) const {
  if (prompts.say) prompts.say(std::move(text), time);
}

void PlaySite::couldNotPlay(const std::string& error) const { say("Could not play: " + error, kErrorTime); }

bool PlaySite::shown() const { return prompts.shown && prompts.shown(); }

base::Task<> run(PlaySite site, PlayAction action, TrackLoader load, std::string label, PlayOptions options) {
  const auto library = site.library();
  std::exception_ptr failure;
  try {
    // Checked before loading, so nothing is fetched that could not be used. Adding to a playlist
    // needs no player. The throw lands in the handler below and is said like any other failure.
    if (!library || (!site.player && action != PlayAction::addToPlaylist))
      throw base::UserError("No music source is connected.");
    auto tracks = co_await load();
    // Can only be judged once the tracks are loaded. Adding to a playlist skips the test, so
    // tracks that are turned off can still be collected.
    if (action != PlayAction::addToPlaylist && site.turnedOff &&
        everyTrackOff(*site.turnedOff, tracks, options.picked)) {
      site.say("Everything in " + inQuotes(label) + " is turned off");
      co_return;
    }
    switch (action) {
      case PlayAction::play:
      case PlayAction::shuffle: {
        // Plain play leaves this unset rather than false, so the player can tell "no wish" from
        // "shuffle on".
        std::optional<bool> shuffled;
        if (action == PlayAction::shuffle) shuffled = true;
        co_await site.player->playContext(library, tracks.toVector(), label, options.picked,
                                          {.shuffled = shuffled, .thumb = options.thumb});
        break;
      }
      case PlayAction::playNext:
      case PlayAction::addToQueue: {
        // Nothing queued, nothing to confirm.
        if (tracks.empty()) break;
        // The toast follows the await, so a queue call that throws is reported only as a failure
        // and not first as a success.
        if (action == PlayAction::playNext) {
          co_await site.player->playNext(library, tracks.toVector(), options.picked);
          site.say("Playing next: " + label);
        } else {
          co_await site.player->addToQueue(library, tracks.toVector(), options.picked);
          site.say("Added to queue: " + label);
        }
        break;
      }
      case PlayAction::addToPlaylist:
        // Loading may have outlasted the view; a chooser is not opened for a view that is no
        // longer shown.
        if (!site.shown()) co_return;
        co_await addToPlaylist(site, library, std::move(tracks), label);
        break;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The loader, the player and `addToPlaylist` all end up here when they throw, so the log line
  // and the toast carry the same text.
  if (failure) {
    const auto text = errorText(failure);
    base::log("play actions: {} of {} failed: {}", playActionLabel(action), label, text);
    site.couldNotPlay(text);
  }
}

void runFrom(view::Context& context, PlayAction action, TrackLoader load, std::string label, PlayOptions options) {
  base::spawn(run(PlaySite::of(context), action, std::move(load), std::move(label), std::move(options)));
}

base::Task<> addToPlaylist(PlaySite site, std::shared_ptr<core::CombinedBackend> library, kz::TrackList tracks,
                           std::string label) {
  if (!site.playlists || !site.prompts.choosePlaylist) co_return;
  // Taken before `tracks` is moved further down, and used only for a new playlist; `addTracksTo`
  // works out its own ids.
  const auto ids = withoutDuplicates(idsOf(tracks));
  // Must come before `playlistChoices`, which reads what the store holds.
  co_await site.playlists->load(library);
  if (!site.shown()) co_return;
  auto choice = co_await site.prompts.choosePlaylist(playlistChoices(site, *library), label);
  if (!choice || !site.shown()) co_return;
  // No playlist in the answer means a new one. The name dialog starts with the label of the
  // tracks, so adding an album offers its name.
  if (choice->newPlaylist()) {
    if (!site.prompts.promptForName) co_return;
    const auto typed = co_await site.prompts.promptForName("New playlist", label, "Name");
    if (!typed) co_return;
    // The dialog hands back the text as typed. Trimming first makes a name of blanks count as
    // empty, which ends the action just like cancelling.
    const std::string name{base::text::trim(*typed)};
    if (name.empty()) co_return;
    // Only the mixed-sources refusal is turned into a toast here; other errors travel on to the
    // caller.
    try {
      co_await site.playlists->create(library, name, std::nullopt, ids);
    } catch (const core::MixedSourcesError& e) {
      site.say(e.what());
      co_return;
    }
    site.say("Created " + inQuotes(name));
    co_return;
  }
  const auto playlist = *choice->playlist;
  // Stays empty when the view has no such dialog, and `addTracksTo` then adds without asking. The
  // label and title are copied into the lambda because it is called after further waits.
  ConfirmAdd confirm;
  if (site.prompts.confirmMany) {
    confirm = [ask = site.prompts.confirmMany, label, title = playlist->title](int count) {
      return ask(count, label, title);
    };
  }
  // Stays none when the user declined or when the add failed with a message already said, so at
  // most one toast follows.
  std::optional<std::string> message;
  try {
    message = co_await addTracksTo(library, site.playlists, playlist, std::move(tracks), confirm);
  } catch (const AddFailed& e) {
    message.reset();
    site.say(e.what(), kErrorTime);
  }
  if (message) site.say(*message);
}

std::optional<std::string> refusalOf(const core::CombinedBackend& library, const kz::Playlist& playlist,
                                     const kz::TrackList& tracks) {
  // One track that fits is enough for no refusal. A mixed list therefore goes ahead, and the
  // tracks left out are counted in the final message.
  if (!library.addableTo(playlist->id, idsOf(tracks)).empty()) return std::nullopt;
  return inQuotes(playlist->title) + " only holds tracks from where it lives, and these are elsewhere.";
}

base::Task<std::optional<std::string>> addTracksTo(std::shared_ptr<core::CombinedBackend> library,
                                                   std::shared_ptr<state::PlaylistsStore> store, kz::Playlist playlist,
                                                   kz::TrackList tracks, ConfirmAdd confirm) {
  // Comes before the playlist is read, so a hopeless add costs no request. Past this line at least
  // one track can go in.
  if (auto refused = refusalOf(*library, playlist, tracks)) co_return refused;
  const std::string title = inQuotes(playlist->title);
  const auto all = withoutDuplicates(idsOf(tracks));
  const auto addable = library->addableTo(playlist->id, all);
  // A failed read must stop the add. Going on with an empty set would treat tracks already in the
  // playlist as new and add them again.
  std::unordered_set<std::string> there;
  std::exception_ptr unreadable;
  try {
    const auto items = co_await library->playlistItems(playlist->id);
    for (const auto& item : items) there.insert(item.track->id);
  } catch (...) {
    unreadable = std::current_exception();
  }
  if (unreadable) {
    const auto text = errorText(unreadable);
    base::log("play actions: reading {} failed: {}", playlist->title, text);
    throw AddFailed("Could not check what is in " + title + ": " + text);
  }
  // The ids already in the playlist serve as the seen set, so what remains is what will really be
  // written.
  const auto fresh = withoutDuplicates(addable, there);
  if (fresh.empty()) {
    if (all.size() == 1) co_return "Already in " + title;
    co_return "All of these are already in " + title;
  }
  // The count is that of the new tracks, not of those asked for: 30 tracks with 10 already in the
  // playlist ask about 20. A no returns before anything is written.
  if (confirm && !co_await confirm(static_cast<int>(fresh.size()))) co_return std::nullopt;
  co_await store->addTracks(library, playlist->id, fresh);
  // The notes come from the differences between three lists. For a, b, b, c, x, with c already in
  // the playlist and x from another source, `all` has 4, `addable` 3 and `fresh` 2: "Added 2 to …;
  // 1 already in it, 1 from elsewhere can't go in it". The repeated b is not mentioned.
  std::vector<std::string> notes;
  if (addable.size() > fresh.size()) notes.push_back(fmt::format("{} already in it", addable.size() - fresh.size()));
  if (all.size() > addable.size())
    notes.push_back(fmt::format("{} from elsewhere can't go in it", all.size() - addable.size()));
  if (notes.empty()) co_return "Added to " + title;
  co_return fmt::format("Added {} to {}; {}", fresh.size(), title, fmt::join(notes, ", "));
}

std::vector<std::string> withoutDuplicates(const std::vector<std::string>& ids,
                                           const std::unordered_set<std::string>& seen) {
  // Works on a copy of `seen`. `insert` reports whether the id was new, which does both jobs at
  // once: a, b, a, c with b seen gives a, c.
  std::unordered_set<std::string> met = seen;
  std::vector<std::string> out;
  out.reserve(ids.size());
  for (const auto& id : ids)
    if (met.insert(id).second) out.push_back(id);
  return out;
}

base::Task<> startRadio(PlaySite site, kz::RadioSeed seed, std::optional<kz::Track> first,
                        std::optional<std::string> name) {
  const auto library = site.library();
  if (!site.player || !library || !site.savedRadios) co_return;
  const kz::LibraryFilter libraries =
      site.libraryFilter ? site.libraryFilter->selection() : kz::LibraryFilter{std::nullopt};
  // Comes before playing because the name to show and the id to take back come from the saved
  // radio. `created` tells whether this call made it, so a radio saved earlier survives a failed
  // start.
  auto [radio, created] = site.savedRadios->keep(*library, seed);
  const std::string shownName = name.value_or(radio.name);
  site.say("Starting " + shownName + "…");
  std::exception_ptr failure;
  bool played = false;
  try {
    played = co_await site.player->playRadio(library, seed, first, shownName, libraries);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The removal runs as its own task, so the error toast does not wait for it.
    if (created) base::spawn(site.savedRadios->remove(radio.id));
    const auto text = errorText(failure);
    base::log("play actions: radio {} failed: {}", shownName, text);
    site.say("Could not start the radio: " + text, kErrorTime);
    co_return;
  }
  // False is not an error but a seed that led to no tracks; it gets its own sentence and the same
  // clean-up.
  if (!played) {
    if (created) base::spawn(site.savedRadios->remove(radio.id));
    site.say("Found nothing to play for " + shownName);
    co_return;
  }
  // Read only after a successful start, when the player's entries are those of the radio; they
  // supply the covers for the saved one.
  std::vector<std::pair<std::optional<std::string>, kz::Track>> entries;
  for (const auto& e : site.player->entries()) entries.emplace_back(e.from, e.track);
  site.savedRadios->takeCovers(entries);
}

void startRadioFrom(view::Context& context, kz::RadioSeed seed, std::optional<kz::Track> first,
                    std::optional<std::string> name) {
  base::spawn(startRadio(PlaySite::of(context), std::move(seed), std::move(first), std::move(name)));
}

// The label, the picture and their kept values sit behind one shared pointer. Copies of a payload
// thus compute them once between them and compare equal, while two payloads built from the same
// tracks do not.
PlaylistDrop::PlaylistDrop(Text label, Art art, TrackLoader tracks)
    : kept_(std::make_shared<Kept>(Kept{.label = std::move(label), .art = std::move(art)})),
      loader_(std::move(tracks)) {}

PlaylistDrop PlaylistDrop::ofTracks(std::function<kz::TrackList()> tracks,
                                    std::function<std::optional<std::string>(const kz::TrackList&)> art) {
  // The list is asked for once, on first need, and kept for the payload's life.
  struct Held {
    std::function<kz::TrackList()> get;
    std::optional<kz::TrackList> list;
    // Label, picture and tracks share this holder, so whichever is needed first fetches the list
    // and the others reuse it. The reference stays good as long as the holder lives.
    const kz::TrackList& value() {
      if (!list) list = get();
      return *list;
    }
  };
  auto held = std::make_shared<Held>(Held{.get = std::move(tracks)});
  return PlaylistDrop(
      [held] {
        const auto& list = held->value();
        // One track shows its title; 0 or 12 tracks show "0 tracks" or "12 tracks".
        if (list.size() == 1) return list[0]->title;
        return fmt::format("{} tracks", list.size());
      },
      [held, art = std::move(art)]() -> std::optional<std::string> { return art ? art(held->value()) : std::nullopt; },
      [held] { return loaded(held->value()); });
}

const std::string& PlaylistDrop::label() const {
  if (!kept_->labelValue) kept_->labelValue = kept_->label ? kept_->label() : std::string();
  return *kept_->labelValue;
}

const std::optional<std::string>& PlaylistDrop::art() const {
  // The outer optional says whether the picture was asked for, the inner one what the answer was.
  // "No picture" is thus remembered too and not looked up again.
  if (!kept_->artValue) kept_->artValue = kept_->art ? kept_->art() : std::nullopt;
  return *kept_->artValue;
}

PlaylistDrop albumDrop(std::shared_ptr<core::CombinedBackend> library, kz::Album album) {
  // The payload may outlive the library, so its functions hold a weak pointer and lock it when
  // they run.
  std::weak_ptr<core::CombinedBackend> weak = library;
  return PlaylistDrop(
      [album] {
        // Trimmed only to find out whether the title is blank; a title with text is shown as it
        // is.
        const auto title = base::text::trim(album->title);
        return title.empty() ? std::string("Unknown album") : album->title;
      },
      [weak, album]() -> std::optional<std::string> {
        auto held = weak.lock();
        if (!held || !album->thumb) return std::nullopt;
        return held->imageUri(*album->thumb, 64);
      },
      [weak, id = album->id] { return albumTracks(weak, id); });
}

bool acceptsDrops(const PlaySite& site, const kz::Playlist& playlist) {
  if (playlist->smart) return false;
  const auto library = site.library();
  // Without the service or a library only the playlist's own flag decides.
  return !(site.smartPlaylists && library && site.smartPlaylists->isSmart(*library, playlist));
}

base::Task<> dropOnPlaylist(PlaySite site, kz::Playlist playlist, PlaylistDrop drop) {
  const auto library = site.library();
  std::exception_ptr failure;
  try {
    if (!library || !site.playlists) throw base::UserError("No music source is connected.");
    auto tracks = co_await drop.tracks();
    // No confirmation is passed, so even a large drop is added at once.
    const auto message = co_await addTracksTo(library, site.playlists, playlist, std::move(tracks));
    if (message) site.say(*message);
  } catch (const AddFailed& e) {
    site.say(e.what(), kErrorTime);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    const auto text = errorText(failure);
    base::log("play actions: drop on {} failed: {}", playlist->title, text);
    site.say("Could not add to " + inQuotes(playlist->title) + ": " + text);
  }
}

}  // namespace shell
