/*
 * Turns Apple's search answers into track listings with preview clips. A call to `listing` is
 * answered from `kept_` or runs `find`, which sends one song search for an artist alone, or an
 * album search followed by a lookup of the id it gave. Both go through `ask`, which adds the
 * country and waits for its turn in the limiter. The static readers work on answer text alone, and
 * a clip address has to pass `clipFrom` before it enters a listing.
 */
#include "suggestions/apple_previews.hpp"

#include <utility>

#include "artwork/artwork_finder.hpp"
#include "base/json.hpp"
#include "base/uri.hpp"
#include "core/artist_photos.hpp"
#include "net/http_client.hpp"

namespace suggestions {

ApplePreviews::ApplePreviews(std::shared_ptr<net::HttpClient> http, std::shared_ptr<base::WindowLimiter> limiter,
                             ApplePreviewsOptions options)
    : http_(std::move(http)), limiter_(std::move(limiter)), options_(std::move(options)) {}

// Compares parsed parts instead of a text prefix, so a longer host that merely begins with the
// origin's text does not pass.
std::optional<playback::ApplePreview> ApplePreviews::clipFrom(const std::string& url, const std::string& clipOrigin) {
  const auto clip = base::Uri::parse(url);
  const auto origin = base::Uri::parse(clipOrigin);
  // An address without a host is refused before the comparison, so it could not pass even if the
  // origin had no host either.
  if (!clip || !origin || clip->host.empty()) return std::nullopt;
  // Only the clip host's own origin (https unless the options name another): the player opens local files and
  // its own protocols as readily as web addresses.
  if (clip->scheme != origin->scheme || clip->host != origin->host || clip->effectivePort() != origin->effectivePort())
    return std::nullopt;
  return playback::ApplePreview{.previewUrl = url};
}

std::optional<playback::ApplePreview> ApplePreviews::clipAt(const std::string& url) const {
  return clipFrom(url, options_.clipOrigin);
}

base::Task<std::string> ApplePreviews::ask(std::string path, std::vector<std::pair<std::string, std::string>> query) {
  if (closed_) throw ApplePreviewError("Apple Music could not be reached.");
  query.emplace_back("country", options_.country);
  const std::string url = options_.address + path + "?" + base::uri::buildQuery(query);
  // The lambda holds the client itself, so a request waiting in the limiter does not depend on
  // this object.
  auto http = http_;
  const net::Response response = co_await limiter_->run<net::Response>(
      [http, url] { return http->send(net::Request{.url = url, .quiet = true}); });
  response.requireOk();
  co_return response.body;
}

namespace {

// The reference points into `answer`, so the caller must keep the parsed JSON in a local while it
// loops. An empty array is a valid answer with nothing found; a missing one is an error.
const base::Json& resultsOf(const base::Json& answer) {
  const base::Json* results = base::json::array(answer, "results");
  if (!results) throw base::JsonError("the answer has no results");
  return *results;
}

ListedTrack trackOf(const base::Json& result, const std::string& clipOrigin) {
  ListedTrack track{.trackName = base::json::str(result, "trackName").value_or("")};
  if (const auto number = base::json::integer(result, "trackNumber")) track.trackNumber = static_cast<int>(*number);
  if (const auto disc = base::json::integer(result, "discNumber")) track.discNumber = static_cast<int>(*disc);
  // Zero or less counts as unknown; 215000 milliseconds become 215.0 seconds.
  if (const auto millis = base::json::integer(result, "trackTimeMillis"); millis && *millis > 0)
    track.length = static_cast<double>(*millis) / 1000.0;
  if (const auto preview = base::json::str(result, "previewUrl"))
    track.preview = ApplePreviews::clipFrom(*preview, clipOrigin);
  return track;
}

}  // namespace

// A search by term can also return other artists' songs, so entries are matched by name again;
// those that pass keep the answer's order.
std::optional<AlbumListing> ApplePreviews::artistTracksIn(const std::string& answer, const std::string& artist,
                                                          const std::string& clipOrigin) {
  const base::Json json = base::json::parse(answer);
  AlbumListing listing;
  for (const auto& result : resultsOf(json)) {
    const auto name = base::json::str(result, "artistName");
    if (base::json::str(result, "wrapperType") != std::optional<std::string>("track") || !name ||
        !artwork::namesMatch(artist, *name))
      continue;
    // The first matching entry with a usable page sets the link; later ones leave it alone.
    if (!listing.link) {
      if (const auto page = base::json::str(result, "artistViewUrl"); page && base::uri::isWebAddress(*page))
        listing.link = page;
    }
    listing.tracks.push_back(trackOf(result, clipOrigin));
    // Tested after the push, so the list ends at exactly ten and the link can come only from
    // entries read up to there.
    if (listing.tracks.size() == kArtistTracks) break;
  }
  if (listing.tracks.empty()) return std::nullopt;
  return listing;
}

std::optional<std::int64_t> ApplePreviews::albumIdIn(const std::string& answer, const std::string& artist,
                                                     const std::string& album) {
  const base::Json json = base::json::parse(answer);
  for (const auto& result : resultsOf(json)) {
    const auto title = base::json::str(result, "collectionName");
    const auto name = base::json::str(result, "artistName");
    const auto id = base::json::integer(result, "collectionId");
    if (title && name && id && artwork::namesMatch(album, *title) && artwork::namesMatch(artist, *name)) return id;
  }
  return std::nullopt;
}

// The answer mixes the album's own entry with its tracks, told apart by `wrapperType`, so their
// order does not matter.
std::optional<AlbumListing> ApplePreviews::albumTracksIn(const std::string& answer, const std::string& clipOrigin) {
  const base::Json json = base::json::parse(answer);
  AlbumListing listing;
  for (const auto& result : resultsOf(json)) {
    const auto kind = base::json::str(result, "wrapperType");
    if (kind == std::optional<std::string>("collection")) {
      if (const auto page = base::json::str(result, "collectionViewUrl"); page && base::uri::isWebAddress(*page))
        listing.link = page;
      // The first four characters are the year: "1997-05-21" gives "1997".
      if (const auto date = base::json::str(result, "releaseDate"); date && date->size() >= 4)
        listing.year = date->substr(0, 4);
    } else if (kind == std::optional<std::string>("track")) {
      listing.tracks.push_back(trackOf(result, clipOrigin));
    }
  }
  // A page and a year without tracks still count as nothing found.
  if (listing.tracks.empty()) return std::nullopt;
  return listing;
}

base::Task<std::optional<AlbumListing>> ApplePreviews::find(std::string artist, std::optional<std::string> album) {
  auto self = base::sharedFrom(this);
  if (!album) {
    // Asks for 20 songs, twice what is kept, which leaves room for those the name match drops.
    co_return artistTracksIn(
        co_await ask(
            "/search",
            {{"term", artist}, {"media", "music"}, {"entity", "song"}, {"limit", std::to_string(kArtistTracks * 2)}}),
        artist, options_.clipOrigin);
  }
  const auto collection = albumIdIn(
      co_await ask("/search",
                   {{"term", artist + " " + *album}, {"media", "music"}, {"entity", "album"}, {"limit", "10"}}),
      artist, *album);
  if (!collection) co_return std::nullopt;
  co_return albumTracksIn(co_await ask("/lookup", {{"id", std::to_string(*collection)}, {"entity", "song"}}),
                          options_.clipOrigin);
}

base::Task<std::optional<AlbumListing>> ApplePreviews::listing(std::string artist, std::optional<std::string> album) {
  const std::string key = core::foldName(artist) + "\n" + (album ? core::foldName(*album) : std::string());
  if (const auto kept = kept_.find(key); kept != kept_.end()) co_return kept->second;
  auto self = base::sharedFrom(this);
  std::optional<AlbumListing> found;
  try {
    found = co_await find(std::move(artist), std::move(album));
  } catch (const ApplePreviewError&) {
    // Must stand before the handler of `std::exception`, its base class, to pass on unchanged.
    throw;
  } catch (const std::exception&) {
    throw ApplePreviewError("Apple Music could not be reached.");
  }
  // Reached only without an exception: a failure is asked again next time, while "nothing found"
  // is kept like any other result.
  kept_[key] = found;
  co_return found;
}

}  // namespace suggestions
