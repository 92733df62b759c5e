// The artwork finder over both services at the stand-ins, its limits on the stand-ins' hand clock. Header only, for
// the tests of what uses the finder.
#pragma once

#include <chrono>
#include <memory>

#include "artwork/apple_art.hpp"
#include "artwork/artwork_finder.hpp"
#include "artwork/musicbrainz_art.hpp"
#include "base/product.hpp"
#include "net/http_client.hpp"
#include "support/artwork_stand_ins.hpp"

namespace artwork::testing {

/// `musicBrainzLimit` is the MusicBrainz limit to share with other lookups; one of the finder's own when none.
inline std::shared_ptr<ArtworkFinder> finderOver(support::ArtworkStandIns& services, support::HandClock& clock,
                                                 ArtworkFinder::ErrorReport onError = {},
                                                 std::shared_ptr<base::RateLimiter> musicBrainzLimit = {}) {
  if (!musicBrainzLimit)
    musicBrainzLimit = std::make_shared<base::RateLimiter>(std::chrono::seconds(1), clock.now(), clock.delay());
  const std::string userAgent = base::userAgent("1.4.2");
  auto http =
      base::make<net::HttpClient>(net::HttpClientOptions{.timeout = std::chrono::seconds(20), .userAgent = userAgent});
  return base::make<ArtworkFinder>(
      http,
      std::vector<std::shared_ptr<ArtworkSource>>{
          base::make<AppleArt>(http, std::make_shared<base::WindowLimiter>(clock.now(), clock.delay()),
                               AppleArtOptions{.address = services.appleAddress()}),
          base::make<MusicBrainzArt>(http, musicBrainzLimit,
                                     MusicBrainzArtOptions{.musicBrainz = services.musicBrainzAddress(),
                                                           .coverArt = services.coverArtAddress(),
                                                           .commons = services.commonsAddress()})},
      userAgent, std::move(onError));
}

}  // namespace artwork::testing
