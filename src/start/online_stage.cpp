// The online lookups stage: the program's one limit for MusicBrainz (a request a second, for every lookup there)
// and one for Apple's search hosts (20 requests a minute), the artwork finder over Apple's search and MusicBrainz,
// through which the edit dialogs look up covers and photos once the user has turned that on, and the finder of
// similar artists and the clip listings that playlists and radios use once the user has turned those on.
#include <chrono>

#include "artwork/apple_art.hpp"
#include "artwork/musicbrainz_art.hpp"
#include "base/product.hpp"
#include "net/http_client.hpp"
#include "start/start_stages.hpp"
#include "suggestions/apple_previews.hpp"
#include "suggestions/suggestion_finder.hpp"

namespace start {

base::Task<> startOnlineLookups(std::shared_ptr<StartContext> context) {
  context->musicBrainzLimit = std::make_shared<base::RateLimiter>(std::chrono::seconds(1));
  context->appleLimit = std::make_shared<base::WindowLimiter>();
  const std::string userAgent = base::userAgent();
  auto http = base::make<net::HttpClient>(net::HttpClientOptions{
      .timeout = std::chrono::seconds(30), .maxBodyBytes = 64 * 1024 * 1024, .userAgent = userAgent});
  context->artworkFinder =
      base::make<artwork::ArtworkFinder>(http,
                                         std::vector<std::shared_ptr<artwork::ArtworkSource>>{
                                             base::make<artwork::AppleArt>(http, context->appleLimit),
                                             base::make<artwork::MusicBrainzArt>(http, context->musicBrainzLimit)},
                                         userAgent);
  // Suggestions and radios share MusicBrainz's limit with the finder, and clip listings share Apple's.
  context->suggestionFinder = base::make<suggestions::SuggestionFinder>(http, context->musicBrainzLimit);
  context->applePreviews = base::make<suggestions::ApplePreviews>(http, context->appleLimit);
  co_return;
}

}  // namespace start
