/*
 * Turns a search hit of whatever kind into what playing, adding to a playlist and starting a radio
 * need. playHit() and addHitTo() both get their tracks from tracksOf() and turn failures into a
 * message instead of letting them out. The coroutines take their arguments by value, since a
 * caller's objects may be gone when they resume.
 */
#include "ui/search/hit_actions.hpp"

#include <stdexcept>

#include "base/error.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "state/playlists_store.hpp"
#include "state/turned_off.hpp"
#include "ui/browse/play.hpp"
#include "ui/credits/artist_music.hpp"
#include "ui/tracks/item_menus.hpp"

namespace ui::search {

base::Task<kz::TrackList> tracksOf(std::shared_ptr<core::CombinedBackend> library,
                                   std::shared_ptr<state::PlaylistsStore> store, kz::LibraryFilter selection, Hit hit) {
  // Comes before the library check because a track hit carries its own answer. Otherwise a missing
  // library or a radio hit gives an empty list.
  if (hit.track) co_return kz::TrackList{*hit.track};
  if (!library || hit.radio) co_return kz::TrackList{};
  if (hit.album) co_return co_await library->tracksForAlbum((*hit.album)->id);
  if (hit.artist) co_return co_await ui::credits::tracksOfArtist(library, *hit.artist);
  if (hit.playlist) co_return co_await ui::browse::playlistTracks(library, store, selection, *hit.playlist);
  co_return kz::TrackList{};
}

// The ids that stand for the hit itself, passed to the player next to its tracks. Playlists and
// the remaining kinds give an empty set.
std::set<std::string> pickedOf(const Hit& hit) {
  if (hit.track) return {(*hit.track)->id};
  if (hit.album) return state::albumPick(*hit.album);
  if (hit.artist) return {(*hit.artist)->id};
  return {};
}

std::optional<kz::RadioSeed> seedOf(const Hit& hit) {
  // Tested first, so a book gives no seed even if the hit also carries an artist, album or track.
  if (hit.book) return std::nullopt;
  if (hit.artist) return kz::RadioSeed::artist(*hit.artist);
  if (hit.album) return kz::RadioSeed::album(*hit.album);
  if (hit.track) return kz::RadioSeed::track(*hit.track);
  return std::nullopt;
}

std::optional<kz::Album> albumOf(const Hit& hit) {
  if (hit.album) return hit.album;
  if (hit.track && (*hit.track)->albumId) return kz::Album::ofTrack(*hit.track);
  return std::nullopt;
}

base::Task<> playHit(::shell::PlaySite site, std::shared_ptr<state::PlaylistsStore> store, kz::LibraryFilter selection,
                     Hit hit) {
  auto library = site.library();
  if (!library || !site.player) co_return;
  // Cancellation ends quietly; any other failure is reported through couldNotPlay.
  try {
    if (hit.track) {
      const auto& track = *hit.track;
      kz::TrackList list{track};
      // A track is played within its album unless the player keeps its queue, in which case the
      // list stays at this one track.
      if (track->albumId && !site.player->keepsQueue()) list = co_await library->tracksForAlbum(*track->albumId);
      // The third track of an album gives start 2. If the album's list lacks the track, playing
      // starts at 0.
      int start = 0;
      for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i]->id == track->id) start = static_cast<int>(i);
      const auto label = base::text::isBlank(track->albumTitle) ? std::string("Unknown album") : track->albumTitle;
      co_await site.player->playPicked(library, list.toVector(), label, start, {}, track->thumb);
      co_return;
    }
    auto tracks = co_await tracksOf(library, store, selection, hit);
    co_await site.player->playContext(library, tracks.toVector(), hit.name(), pickedOf(hit), {.thumb = hit.thumb()});
  } catch (const base::Cancelled&) {
  } catch (...) {
    site.couldNotPlay(base::describe(std::current_exception()));
  }
}

base::Task<std::optional<AddOutcome>> addHitTo(::shell::PlaySite site, std::shared_ptr<state::PlaylistsStore> store,
                                               kz::LibraryFilter selection, kz::Playlist playlist, Hit hit) {
  try {
    auto library = site.library();
    // Caught below like any other failure, so the caller gets a "Could not add" outcome.
    if (!library) throw std::runtime_error("no library");
    auto tracks = co_await tracksOf(library, store, selection, hit);
    // The playlist takes none of them: said as the failure it is, so the row keeps its plus.
    if (auto refused = ::shell::refusalOf(*library, playlist, tracks)) co_return AddOutcome{*refused, false};
    ::shell::ConfirmAdd confirm;
    // Only an artist hit asks first, as the count is known only once the tracks are loaded. The
    // lambda owns copies of the name and title.
    if (hit.artist && site.prompts.confirmMany) {
      confirm = [ask = site.prompts.confirmMany, name = hit.name(), title = playlist->title](int count) {
        return ask(count, name, title);
      };
    }
    auto message = co_await ::shell::addTracksTo(library, store, playlist, tracks, confirm);
    // No message means there is no outcome to show, which differs from a failure: that comes back
    // as text with false.
    if (!message) co_return std::nullopt;
    co_return AddOutcome{*message, true};
  } catch (const ::shell::AddFailed& e) {
    co_return AddOutcome{e.what(), false};
  } catch (...) {
    co_return AddOutcome{"Could not add: " + base::describe(std::current_exception()), false};
  }
}

}  // namespace ui::search
