/*
 * Turns one album query into a single search request, and its answer into cover candidates. `find`
 * builds the address, waits its turn in the limiter, checks the status and passes the body to
 * `coversIn`, whose result goes to `release` in one batch. `coversIn` uses no state of the object,
 * so it can be run on a stored answer without any network.
 */
#include "artwork/apple_art.hpp"

#include <utility>

#include "base/json.hpp"
#include "base/uri.hpp"
#include "net/http_client.hpp"

namespace artwork {

namespace {

/// Apple's picture addresses end in the size asked for ("…/100x100bb.jpg"); other sizes are made by changing it.
std::string resized(const std::string& url, int side) {
  // Searched from the end, since the size is the last path segment. For side 300,
  // "/a/100x100bb.jpg" keeps "/a/", gains "300x300bb" and goes on at the dot, 10 characters past
  // the slash. An address of another form comes back unchanged.
  const auto at = url.rfind("/100x100bb.");
  if (at == std::string::npos) return url;
  const std::string size = std::to_string(side) + "x" + std::to_string(side) + "bb";
  return url.substr(0, at + 1) + size + url.substr(at + 10);
}

}  // namespace

AppleArt::AppleArt(std::shared_ptr<net::HttpClient> http, std::shared_ptr<base::WindowLimiter> limiter,
                   AppleArtOptions options)
    : http_(std::move(http)), limiter_(std::move(limiter)), options_(std::move(options)) {}

// `query.album` must hold a value, since it is read unchecked; `searches` lets only such queries
// through.
std::vector<ArtworkCandidate> AppleArt::coversIn(const std::string& answer, const ArtworkQuery& query) {
  const base::Json json = base::json::parse(answer);
  const base::Json* results = base::json::array(json, "results");
  if (!results) throw base::JsonError("the answer has no results");
  std::vector<ArtworkCandidate> covers;
  for (const auto& result : *results) {
    const auto title = base::json::str(result, "collectionName");
    const auto artist = base::json::str(result, "artistName");
    const auto art = base::json::str(result, "artworkUrl100");
    // An entry that lacks a field is skipped, so one odd result does not cost the others.
    if (!title || !artist || !art || !fetchable(*art)) continue;
    if (!namesMatch(*query.album, *title) || !namesMatch(query.artist, *artist)) continue;
    std::string label = *title;
    // "1969-09-26" adds " · 1969"; a missing or shorter date leaves the title alone.
    if (const auto date = base::json::str(result, "releaseDate"); date && date->size() >= 4)
      label += " · " + date->substr(0, 4);
    covers.push_back(ArtworkCandidate{.source = kAppleMusic,
                                      .previewUrl = resized(*art, 300),
                                      .fullUrl = resized(*art, 3000),
                                      .label = std::move(label)});
  }
  return covers;
}

base::Task<> AppleArt::find(ArtworkQuery query, Release release, net::Cancellation cancellation) {
  if (closed_) throw ArtworkSearchError(std::string(kAppleMusic) + " could not be reached.", true);
  const std::string url = options_.address + "/search?" +
                          base::uri::buildQuery({{"term", query.artist + " " + *query.album},
                                                 {"media", "music"},
                                                 {"entity", "album"},
                                                 {"country", options_.country},
                                                 {"limit", std::to_string(kLimit)}});
  // The closure gets its own reference to the client, so it needs nothing of this object while it
  // waits in the limiter.
  auto http = http_;
  const net::Response response = co_await limiter_->run<net::Response>(
      [http, url, cancellation] {
        return http->send(net::Request{.url = url, .cancellation = cancellation, .quiet = true});
      },
      [cancellation] { return cancellation.cancelled(); });
  response.requireOk();
  release(coversIn(response.body, query));
}

}  // namespace artwork
