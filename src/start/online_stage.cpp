// The online lookups stage: the program's one limit for MusicBrainz (a request a second, for every lookup there)
// and one for Apple's search hosts (20 requests a minute), the artwork finder over Apple's search and MusicBrainz,
// through which the edit dialogs look up covers and photos once the user has turned that on, and the finder of
// similar artists and the clip listings that playlists and radios use once the user has turned those on, with the
// radios' hook that maps similar artists to the library's own. KESTRUNE_LOOKUP_HOSTS, a developer's setting, puts
// other hosts in the services' place (start/lookup_hosts.hpp).
#include <chrono>

#include "app/app_state.hpp"
#include "artwork/apple_art.hpp"
#include "artwork/musicbrainz_art.hpp"
#include "base/async.hpp"
#include "base/product.hpp"
#include "net/http_client.hpp"
#include "playback/player_service.hpp"
#include "playback/similar_artists.hpp"
#include "start/lookup_hosts.hpp"
#include "start/start_stages.hpp"
#include "state/app_settings.hpp"
#include "state/library_listings.hpp"
#include "suggestions/apple_previews.hpp"
#include "suggestions/suggestion_finder.hpp"

namespace start {

base::Task<> startOnlineLookups(std::shared_ptr<StartContext> context) {
  context->musicBrainzLimit = artwork::musicBrainzLimit();
  context->appleLimit = std::make_shared<base::WindowLimiter>();
  const std::string userAgent = base::userAgent();
  const auto hosts = lookupHosts();
  artwork::AppleArtOptions apple;
  takeHost(hosts, "apple", apple.address);
  artwork::MusicBrainzArtOptions musicBrainz;
  takeHost(hosts, "musicbrainz", musicBrainz.musicBrainz);
  takeHost(hosts, "coverart", musicBrainz.coverArt);
  takeHost(hosts, "commons", musicBrainz.commons);
  suggestions::SuggestionFinderOptions finder;
  takeHost(hosts, "musicbrainz", finder.musicBrainz);
  takeHost(hosts, "listenbrainz", finder.listenBrainz);
  takeHost(hosts, "coverart", finder.coverArt);
  suggestions::ApplePreviewsOptions previews;
  takeHost(hosts, "apple", previews.address);
  takeHost(hosts, "clips", previews.clipOrigin);
  auto http = base::make<net::HttpClient>(net::HttpClientOptions{
      .timeout = std::chrono::seconds(30), .maxBodyBytes = 64 * 1024 * 1024, .userAgent = userAgent});
  context->artworkFinder = base::make<artwork::ArtworkFinder>(
      http,
      std::vector<std::shared_ptr<artwork::ArtworkSource>>{
          base::make<artwork::AppleArt>(http, context->appleLimit, apple),
          base::make<artwork::MusicBrainzArt>(http, context->musicBrainzLimit, musicBrainz)},
      userAgent);
  // Suggestions and radios share MusicBrainz's limit with the finder, and clip listings share Apple's.
  context->suggestionFinder = base::make<suggestions::SuggestionFinder>(http, context->musicBrainzLimit, finder);
  context->applePreviews = base::make<suggestions::ApplePreviews>(http, context->appleLimit, previews);
  if (context->player) {
    // Radios add library artists like the seed's once the user allows the lookup.
    std::weak_ptr<state::AppSettings> settings = context->settings;
    std::weak_ptr<app::AppState> appState = context->appState;
    std::weak_ptr<suggestions::SuggestionFinder> finder = context->suggestionFinder;
    context->player->hooks.similarArtists = playback::similarLibraryArtists(
        {.allowed =
             [settings, appState] {
               auto held = settings.lock();
               auto state = appState.lock();
               return held && held->radioOnline() && state && state->library();
             },
         .namesLike = [finder](std::string name) -> base::Task<std::vector<std::string>> {
           auto held = finder.lock();
           return held ? held->similarArtistNames(std::move(name)) : base::completed(std::vector<std::string>());
         },
         .artistsOf = [appState](kz::LibraryFilter selection) -> base::Task<kz::ArtistList> {
           auto state = appState.lock();
           if (!state || !state->library()) return base::completed(kz::ArtistList());
           return state::LibraryListings::of(state->library(), state->revision())->artists(std::move(selection));
         }});
  }
  co_return;
}

}  // namespace start
