/*
 * Puts an artist's menu together from the shared play entries plus a rating entry and, unless it
 * is for a composer, a turn-off entry. The play entries get a loader instead of a track list; the
 * loader holds the library weakly and gives an empty list once the library is gone.
 */
#include "ui/tracks/artist_menu.hpp"

#include "app/app_state.hpp"
#include "core/combined_backend.hpp"
#include "kz_core/radio_seed.hpp"
#include "state/ratings_store.hpp"
#include "state/turned_off.hpp"
#include "ui/fx/item_entries.hpp"
#include "ui/fx/play_entries.hpp"
#include "ui/tracks/rating.hpp"

namespace ui::tracks {

namespace {

// The id is taken by value because a reference could dangle across the await. `held` keeps the
// library alive until the tracks arrive.
base::Task<kz::TrackList> artistTracks(std::weak_ptr<core::CombinedBackend> library, std::string id) {
  auto held = library.lock();
  if (!held) co_return kz::TrackList();
  co_return co_await held->tracksForArtist(std::move(id));
}

}  // namespace

std::vector<fx::FxMenuEntry> artistMenu(view::Context& context, const kz::Artist& artist, bool composer) {
  auto appState = context.service<app::AppState>();
  std::weak_ptr<core::CombinedBackend> library = appState ? appState->library() : nullptr;
  auto store = context.service<state::RatingsStore>();
  // Without a ratings store the artist's own rating is used, and an unrated artist counts as 0.
  const double rating = store ? store->ratingOf(artist->id, artist->rating) : artist->rating.value_or(0);
  std::vector<fx::FxMenuEntry> extra{fx::rateMenuEntry({artist->id}, {rating}, raterFor(context))};
  if (!composer)
    extra.push_back(fx::turnOffEntry(
        context,
        state::OffItem{
            .kind = kz::ItemKind::artist, .id = artist->id, .name = artist->name, .library = artist->library.id}));
  const std::string id = artist->id;
  return fx::playEntries(context, artist->name, [library, id] { return artistTracks(library, id); },
                         {.extra = std::move(extra),
                          .picked = {id},
                          .radio = composer ? std::nullopt : std::optional(kz::RadioSeed::artist(artist)),
                          .thumb = artist->thumb});
}

}  // namespace ui::tracks
