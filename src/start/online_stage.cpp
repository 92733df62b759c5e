// The online lookups stage: the program's one limit for MusicBrainz (a request a second, for every lookup there)
// and one for Apple's search hosts (20 requests a minute), the artwork finder over Apple's search and MusicBrainz,
// through which the edit dialogs look up covers and photos once the user has turned that on, and the finder of
// similar artists and the clip listings that playlists and radios use once the user has turned those on, with the
// radios' hook that maps similar artists to the library's own. KESTRUNE_LOOKUP_HOSTS, a developer's setting, puts
// other hosts in the services' place ("musicbrainz=http://127.0.0.1:8080 clips=…"), so that the lookups can be tried
// against local servers.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>

#include "app/app_state.hpp"
#include "artwork/apple_art.hpp"
#include "artwork/musicbrainz_art.hpp"
#include "base/async.hpp"
#include "base/log.hpp"
#include "base/product.hpp"
#include "base/uri.hpp"
#include "net/http_client.hpp"
#include "playback/player_service.hpp"
#include "playback/similar_artists.hpp"
#include "start/start_stages.hpp"
#include "state/app_settings.hpp"
#include "state/library_listings.hpp"
#include "suggestions/apple_previews.hpp"
#include "suggestions/suggestion_finder.hpp"

namespace start {
namespace {

/// The hosts KESTRUNE_LOOKUP_HOSTS names, by service; an entry that is not a service's name and an http(s) scheme
/// and host without a path is left out with a log line.
std::map<std::string, std::string> lookupHosts() {
  static const std::vector<std::string> kServices = {"apple",    "clips",   "musicbrainz",
                                                     "coverart", "commons", "listenbrainz"};
  std::map<std::string, std::string> hosts;
  const char* setting = std::getenv("KESTRUNE_LOOKUP_HOSTS");
  if (setting == nullptr) return hosts;
  std::istringstream entries{std::string(setting)};
  for (std::string entry; entries >> entry;) {
    const auto equals = entry.find('=');
    const auto name = entry.substr(0, equals);
    const auto address = equals == std::string::npos ? std::string() : entry.substr(equals + 1);
    const auto uri = base::Uri::parse(address);
    const bool known = std::find(kServices.begin(), kServices.end(), name) != kServices.end();
    if (!known || !uri || (uri->scheme != "http" && uri->scheme != "https") || uri->host.empty() ||
        !(uri->path.empty() || uri->path == "/") || uri->query || !uri->userInfo.empty()) {
      base::log("KESTRUNE_LOOKUP_HOSTS: left out \"{}\"", entry);
      continue;
    }
    hosts[name] = address.back() == '/' ? address.substr(0, address.size() - 1) : address;
  }
  return hosts;
}

/// Replaces `field` with the host named `name`, when one is.
void take(const std::map<std::string, std::string>& hosts, const std::string& name, std::string& field) {
  if (const auto found = hosts.find(name); found != hosts.end()) field = found->second;
}

}  // namespace

base::Task<> startOnlineLookups(std::shared_ptr<StartContext> context) {
  context->musicBrainzLimit = artwork::musicBrainzLimit();
  context->appleLimit = std::make_shared<base::WindowLimiter>();
  const std::string userAgent = base::userAgent();
  const auto hosts = lookupHosts();
  artwork::AppleArtOptions apple;
  take(hosts, "apple", apple.address);
  artwork::MusicBrainzArtOptions musicBrainz;
  take(hosts, "musicbrainz", musicBrainz.musicBrainz);
  take(hosts, "coverart", musicBrainz.coverArt);
  take(hosts, "commons", musicBrainz.commons);
  suggestions::SuggestionFinderOptions finder;
  take(hosts, "musicbrainz", finder.musicBrainz);
  take(hosts, "listenbrainz", finder.listenBrainz);
  take(hosts, "coverart", finder.coverArt);
  suggestions::ApplePreviewsOptions previews;
  take(hosts, "apple", previews.address);
  take(hosts, "clips", previews.clipOrigin);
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
