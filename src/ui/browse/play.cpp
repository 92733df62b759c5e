/*
 * Turns what a page shows into a play request: a loader, a label and the ids picked by hand,
 * passed to the `PlayRunner` service when the context has one and to the program's own play
 * actions otherwise. Tracks are fetched through the loader.
 */
#include "ui/browse/play.hpp"

#include "app/app_state.hpp"
#include "core/combined_backend.hpp"
#include "shell/play_actions.hpp"
#include "state/playlists_store.hpp"
#include "state/turned_off.hpp"
#include "ui/browse/card_grid.hpp"
#include "ui/browse/navigation.hpp"

namespace ui::browse {

void runPlay(view::Context& context, fx::PlayAction action, fx::TrackLoader load, std::string label,
             std::optional<std::string> thumb, std::set<std::string> picked) {
  if (auto runner = context.service<fx::PlayRunner>()) {
    runner->run(context, action, std::move(load), std::move(label), std::move(thumb), std::move(picked));
    return;
  }
  ::shell::runFrom(context, action, std::move(load), std::move(label),
                   {.picked = std::move(picked), .thumb = std::move(thumb)});
}

void playAlbum(view::Context& context, const kz::Album& album, fx::PlayAction action) {
  auto library = combinedLibrary(context);
  if (!library) return;
  // The loader captures the id by value because `album` is only a reference to the caller's
  // object.
  const std::string id = album->id;
  runPlay(
      context, action, [library, id] { return library->tracksForAlbum(id); }, albumTitle(album), album->thumb,
      state::albumPick(album));
}

// Parameters are taken by value so that the coroutine still owns them after it resumes.
base::Task<kz::TrackList> playlistTracks(std::shared_ptr<core::CombinedBackend> library,
                                         std::shared_ptr<state::PlaylistsStore> store, kz::LibraryFilter selection,
                                         kz::Playlist playlist) {
  if (!library) co_return kz::TrackList();
  auto items = co_await library->playlistItems(playlist->id);
  // Noted before filtering, so the store gets the whole playlist and not just the selection's
  // part.
  if (store) store->noteItems(playlist->id, items);
  std::vector<kz::Track> out;
  for (const auto& item : items) {
    // An unset selection lets every item through.
    if (selection && !selection->contains(item.track->library.id)) continue;
    out.push_back(item.track);
  }
  co_return kz::TrackList(std::move(out));
}

}  // namespace ui::browse
