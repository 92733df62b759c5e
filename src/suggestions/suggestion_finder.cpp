/*
 * Finds artists similar to those of a playlist, then their albums, track listings and pages on
 * streaming services. The main path is `suggest`: `seedsOf` weighs the names, `artistIdOf` and
 * `similarTo` fetch candidates, their scores are added up per artist, and the ranked list goes to
 * `update`, again after each album that `fillAlbum` finds. The functions ending in "In" read
 * answer text apart from the requests. MusicBrainz requests wait in the limiter, ListenBrainz
 * requests go straight to `ask`, and `closed_` stops both. Pages and listings are kept per release
 * group id.
 */
#include "suggestions/suggestion_finder.hpp"

#include <algorithm>
#include <utility>

#include "artwork/artwork_finder.hpp"
#include "artwork/musicbrainz_art.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "base/uuid.hpp"
#include "core/artist_photos.hpp"
#include "net/http_client.hpp"

namespace suggestions {

namespace {

/// Names that stand for no particular artist.
bool isNoArtist(const std::string& folded) {
  // Compared after folding, so an entry added here must be in the form `core::foldName` gives.
  static const std::set<std::string> kNone = {"various artists", "various", "unknown artist", "unknown", "va"};
  return folded.empty() || kNone.contains(folded);
}

/// The name without a featured part ("A feat. B" is A).
std::string withoutFeatured(const std::string& name) {
  // Changes ASCII letters byte for byte, so a position found in `lower` is also valid in `name`,
  // even with UTF-8 text in it.
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  std::size_t cut = name.size();
  // The leading space keeps a mark from matching inside a word, as "ft" would in "Daft". The
  // earliest mark wins: "A ft. B feat. C" is cut to "A", and a name without a mark keeps its full
  // length.
  for (const char* mark : {" feat. ", " feat ", " ft. ", " ft ", " featuring ", " (feat. ", " (ft. ", " [feat. "}) {
    if (const auto at = lower.find(mark); at != std::string::npos) cut = std::min(cut, at);
  }
  return base::text::trimmed(std::string_view(name).substr(0, cut));
}

// Handles ASCII only, which is enough for the UUIDs and host names it is used on.
std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

struct ServiceHost {
  ListenService service;
  std::vector<std::string_view> hosts;
};

// Hosts are compared whole with a lowered host, so entries must be in lower case and each
// subdomain needs its own.
const ServiceHost kServiceHosts[] = {
    {ListenService::spotify, {"open.spotify.com"}},
    {ListenService::tidal, {"tidal.com", "listen.tidal.com"}},
    {ListenService::appleMusic, {"music.apple.com"}},
    {ListenService::youtubeMusic, {"music.youtube.com"}},
};

}  // namespace

SuggestionFinder::SuggestionFinder(std::shared_ptr<net::HttpClient> http, std::shared_ptr<base::RateLimiter> limiter,
                                   SuggestionFinderOptions options)
    : http_(std::move(http)), limiter_(std::move(limiter)), options_(std::move(options)) {}

// Counts artists by folded name and shares the weight among those kept. The entries A, B, "A feat.
// C", A, B count A three times and B twice, which gives 0.6 and 0.4 when both are kept.
std::vector<Seed> SuggestionFinder::seedsOf(const std::vector<std::string>& artists) {
  struct Count {
    std::string name;
    int count = 0;
    // Position of the first occurrence, which settles equal counts; the map itself is sorted by
    // folded name and has lost the playlist's order.
    std::size_t first = 0;
  };
  std::map<std::string, Count> counts;
  for (std::size_t i = 0; i < artists.size(); ++i) {
    const std::string name = withoutFeatured(artists[i]);
    const std::string folded = core::foldName(name);
    if (isNoArtist(folded)) continue;
    // An existing entry stays as it is, so the spelling and position of the first occurrence win.
    // The count starts at 0 because the next line also counts this occurrence.
    auto [at, added] = counts.try_emplace(folded, Count{.name = name, .count = 0, .first = i});
    ++at->second.count;
  }
  std::vector<Count> ranked;
  ranked.reserve(counts.size());
  for (auto& [key, count] : counts) ranked.push_back(std::move(count));
  std::sort(ranked.begin(), ranked.end(),
            [](const Count& a, const Count& b) { return a.count != b.count ? a.count > b.count : a.first < b.first; });
  if (ranked.size() > kMostSeeds) ranked.resize(kMostSeeds);
  // Summed after the cut, so the weights of the seeds that remain add up to 1. With no seeds the
  // division below is not reached.
  int total = 0;
  for (const auto& count : ranked) total += count.count;
  std::vector<Seed> seeds;
  seeds.reserve(ranked.size());
  for (const auto& count : ranked)
    seeds.push_back(Seed{.name = count.name, .weight = static_cast<double>(count.count) / total});
  return seeds;
}

// The closed test runs when the request is about to go out. For MusicBrainz that is inside the
// limiter's turn, so a request that was waiting during `close` is refused here.
base::Task<net::Response> SuggestionFinder::ask(net::Request request) {
  if (closed_) throw SuggestionError("The suggestions were closed.");
  request.headers.set("Accept", "application/json");
  request.quiet = true;
  co_return co_await http_->send(std::move(request));
}

base::Task<std::string> SuggestionFinder::askMusicBrainz(std::string url, net::Cancellation cancellation) {
  auto self = base::sharedFrom(this);
  // Both functions hold `self`, which keeps the finder alive while the request waits. The second
  // one reports when the request is no longer wanted.
  const net::Response response = co_await limiter_->run<net::Response>(
      [self, url, cancellation] { return self->ask(net::Request{.url = url, .cancellation = cancellation}); },
      [self, cancellation] { return self->closed_ || cancellation.cancelled(); });
  response.requireOk();
  co_return response.body;
}

// Takes the first entry, in the answer's order, with a valid id and either the same folded name or
// a high enough score. An equal name passes at any score, and a missing score counts as 0.
std::optional<std::string> SuggestionFinder::artistIdIn(const std::string& answer, const std::string& name) {
  const base::Json json = base::json::parse(answer);
  const base::Json* artists = base::json::array(json, "artists");
  if (!artists) throw base::JsonError("the answer has no artists");
  for (const auto& artist : *artists) {
    const auto id = base::json::str(artist, "id");
    const auto found = base::json::str(artist, "name");
    // Ids go into paths: only ids of MusicBrainz's own form.
    if (!id || !found || !base::isUuid(*id)) continue;
    if (core::foldName(*found) == core::foldName(name) ||
        base::json::integer(artist, "score").value_or(0) >= artwork::MusicBrainzArt::kLeastScore)
      return id;
  }
  return std::nullopt;
}

// Five results are requested so that `artistIdIn` can move on when the first has no usable id or
// does not match.
base::Task<std::optional<std::string>> SuggestionFinder::artistIdOf(std::string name, net::Cancellation cancellation) {
  const std::string url =
      options_.musicBrainz + "/ws/2/artist/?" +
      base::uri::buildQuery(
          {{"query", artwork::MusicBrainzArt::phrase("artist", name)}, {"fmt", "json"}, {"limit", "5"}});
  co_return artistIdIn(co_await askMusicBrainz(url, cancellation), name);
}

// The answer is an object keyed by artist id, each with an array of recordings that carry the
// artist's name. Entries stay in the order `items()` gives them, which `suggest` takes as their
// rank.
std::vector<SuggestionFinder::SimilarArtist> SuggestionFinder::similarIn(const std::string& answer,
                                                                         const std::string& id) {
  const base::Json json = base::json::parse(answer);
  if (!json.is_object()) throw base::JsonError("the answer is no object");
  std::vector<SimilarArtist> similar;
  // Ids are compared lowered: the seed in capitals is still the seed.
  const std::string self = lowered(id);
  for (const auto& [artistId, recordings] : json.items()) {
    // The test for an empty array must come before `front()` below, which is undefined on one.
    if (!base::isUuid(artistId) || lowered(artistId) == self || !recordings.is_array() || recordings.empty()) continue;
    const auto name = base::json::str(recordings.front(), "similar_artist_name");
    if (!name || base::text::isBlank(*name)) continue;
    // The lowered id lets the same artist found through different seeds meet in one entry in
    // `suggest`.
    similar.push_back(SimilarArtist{.id = lowered(artistId), .name = *name});
  }
  return similar;
}

base::Task<std::vector<SuggestionFinder::SimilarArtist>> SuggestionFinder::similarTo(std::string id,
                                                                                     net::Cancellation cancellation) {
  // The id goes into the path unescaped, so it must be a UUID; both callers pass one that
  // `artistIdIn` has checked. One recording per artist is enough, since `similarIn` reads just the
  // first.
  const std::string url = options_.listenBrainz + "/1/lb-radio/artist/" + id + "?" +
                          base::uri::buildQuery({{"mode", "easy"},
                                                 {"max_similar_artists", std::to_string(kMostSuggestions)},
                                                 {"max_recordings_per_artist", "1"},
                                                 {"pop_begin", "0"},
                                                 {"pop_end", "100"}});
  const net::Response response = co_await ask(net::Request{.url = url, .cancellation = cancellation});
  response.requireOk();
  co_return similarIn(response.body, id);
}

base::Task<> SuggestionFinder::suggest(std::vector<std::string> artists, base::Task<std::set<std::string>> skip,
                                       Update update, net::Cancellation cancellation) {
  const auto seeds = seedsOf(artists);
  if (seeds.empty()) {
    // The caller still gets a result, an empty list, without a request being sent.
    update({});
    co_return;
  }
  auto self = base::sharedFrom(this);
  // Folded names of the seeds, so that an artist the search started from is not suggested again
  // under another id or spelling.
  std::set<std::string> seedNames;
  for (const auto& seed : seeds) seedNames.insert(core::foldName(seed.name));
  bool failed = false;
  std::map<std::string, Similar> byId;
  // Ids in the order they were found, which `byId`, sorted by id, does not keep.
  std::vector<std::string> order;
  for (const auto& seed : seeds) {
    try {
      const auto id = co_await artistIdOf(seed.name, cancellation);
      // A seed that MusicBrainz does not know is passed over and does not count as a failure.
      if (!id) continue;
      const auto found = co_await similarTo(*id, cancellation);
      // With a weight of 0.6 and four artists found, ranks 0 to 3 add 0.6, 0.45, 0.3 and 0.15. An
      // artist at rank 1 there and at rank 0 for a seed of weight 0.4 reaches 0.85.
      for (std::size_t rank = 0; rank < found.size(); ++rank) {
        // Earlier in a seed's list and a heavier seed rank higher; an artist like several seeds adds up.
        const double score = seed.weight * (1.0 - static_cast<double>(rank) / static_cast<double>(found.size()));
        auto [at, added] = byId.try_emplace(found[rank].id, Similar{.id = found[rank].id, .name = found[rank].name});
        // The seed shown with a suggestion is the first that led to it; seeds run from heaviest to
        // lightest, so that is the heaviest one.
        if (added) {
          at->second.seed = seed.name;
          order.push_back(found[rank].id);
        }
        at->second.score += score;
      }
    } catch (...) {
      // A cancel or close ends the whole run, while another error costs just this seed and is
      // remembered for the test further down.
      if (cancellation.cancelled() || closed_) throw;
      failed = true;
    }
  }
  // Awaited outside the `try`, so a failure here ends `suggest`. The set must hold names folded by
  // `core::foldName`, since they are compared with folded ones.
  const std::set<std::string> skipped = co_await std::move(skip);
  std::vector<Similar> chosen;
  std::set<std::string> names;
  for (const auto& id : order) {
    const Similar& similar = byId.at(id);
    const std::string folded = core::foldName(similar.name);
    // The insert stands last so that only names passing the other tests are recorded. Of two ids
    // with the same folded name, the one found first stays.
    if (seedNames.contains(folded) || skipped.contains(folded) || !names.insert(folded).second) continue;
    chosen.push_back(similar);
  }
  // Ties keep the order in which they were found.
  for (std::size_t i = 0; i < chosen.size(); ++i) chosen[i].order = i;
  // `std::sort` may reorder equal elements, hence the second comparison.
  std::sort(chosen.begin(), chosen.end(), [](const Similar& a, const Similar& b) {
    return a.score != b.score ? a.score > b.score : a.order < b.order;
  });
  if (chosen.size() > kMostSuggestions) chosen.resize(kMostSuggestions);
  // An empty result is an error only when a lookup failed; otherwise it is a true answer and goes
  // out as an empty list.
  if (chosen.empty() && failed) throw SuggestionError("Suggestions could not be loaded.");
  std::vector<Suggestion> list;
  list.reserve(chosen.size());
  for (const auto& similar : chosen)
    list.push_back(Suggestion{.artistId = similar.id, .artistName = similar.name, .seed = similar.seed});
  // Sent before the albums are looked up, so the artists can be shown without waiting for one or
  // more requests each.
  update(list);
  for (auto& suggestion : list) {
    // Once the first list is out, a cancel or close ends the run quietly instead of throwing as in
    // the seed loop.
    if (cancellation.cancelled() || closed_) co_return;
    try {
      // `fillAlbum` works on its own copy, so an error halfway leaves the entry in `list` as it
      // was.
      if (auto filled = co_await fillAlbum(suggestion, cancellation)) {
        suggestion = std::move(*filled);
        update(list);
      }
    } catch (...) {
      if (cancellation.cancelled() || closed_) co_return;
      // A suggestion whose album could not be found stays without one.
    }
  }
}

// Returns pairs of lowered id and title in the answer's order. That order matters:
// `mostListenedIn` returns an index into it, and the first entry is the fallback.
std::vector<std::pair<std::string, std::string>> SuggestionFinder::albumsIn(const std::string& answer) {
  const base::Json json = base::json::parse(answer);
  const base::Json* groups = base::json::array(json, "release-groups");
  if (!groups) throw base::JsonError("the answer has no release groups");
  std::vector<std::pair<std::string, std::string>> albums;
  for (const auto& group : *groups) {
    const auto id = base::json::str(group, "id");
    const auto title = base::json::str(group, "title");
    // Compilations and live albums are no artist's top album.
    if (!base::json::strings(group, "secondary-types").empty()) continue;
    if (id && title && base::isUuid(*id)) albums.emplace_back(lowered(*id), *title);
  }
  return albums;
}

// Returns an index into `albums`, which must not be empty if the caller is to use it. Without a
// usable figure the index is 0.
std::size_t SuggestionFinder::mostListenedIn(const std::string& answer,
                                             const std::vector<std::pair<std::string, std::string>>& albums) {
  const base::Json counts = base::json::parse(answer);
  std::size_t best = 0;
  // Starts below zero so that an album with 0 listens can still be chosen.
  std::int64_t most = -1;
  if (!counts.is_array()) return best;
  for (const auto& count : counts) {
    const auto id = base::json::str(count, "release_group_mbid");
    const auto listens = base::json::integer(count, "total_listen_count").value_or(0);
    // Equal figures do not replace the earlier one: of 120, 450 and 450 the second entry wins. Ids
    // not among `albums` leave `most` unchanged.
    if (!id || listens <= most) continue;
    for (std::size_t i = 0; i < albums.size(); ++i) {
      if (albums[i].first == lowered(*id)) {
        best = i;
        most = listens;
      }
    }
  }
  return best;
}

base::Task<std::optional<Suggestion>> SuggestionFinder::fillAlbum(Suggestion suggestion,
                                                                  net::Cancellation cancellation) {
  const std::string url =
      options_.musicBrainz + "/ws/2/release-group?" +
      base::uri::buildQuery({{"artist", suggestion.artistId}, {"type", "album"}, {"fmt", "json"}, {"limit", "50"}});
  const auto albums = albumsIn(co_await askMusicBrainz(url, cancellation));
  // With no album, `suggest` leaves the suggestion as it is and sends no update for it.
  if (albums.empty()) co_return std::nullopt;
  std::size_t best = 0;
  // A single album needs no comparison, which saves the request.
  if (albums.size() > 1) {
    base::Json ids = base::Json::array();
    for (const auto& [id, title] : albums) ids.push_back(id);
    try {
      const net::Response response =
          co_await ask(net::Request{.method = "POST",
                                    .url = options_.listenBrainz + "/1/popularity/release-group",
                                    .body = base::json::dump({{"release_group_mbids", ids}}),
                                    .contentType = "application/json",
                                    .cancellation = cancellation});
      response.requireOk();
      best = mostListenedIn(response.body, albums);
    } catch (...) {
      // Rethrown so that a cancelled lookup does not pass for one that merely lacks figures.
      if (cancellation.cancelled() || closed_) throw;
      // Without the figures the first album MusicBrainz lists stands.
    }
  }
  suggestion.releaseGroupId = albums[best].first;
  suggestion.albumTitle = albums[best].second;
  // The address is only composed; no request tells whether a cover exists there.
  suggestion.coverUri = options_.coverArt + "/release-group/" + albums[best].first + "/front-500";
  co_return suggestion;
}

std::optional<ListenService> SuggestionFinder::serviceOf(const std::string& uri) {
  const auto parsed = base::Uri::parse(uri);
  if (!parsed || (parsed->scheme != "https" && parsed->scheme != "http")) return std::nullopt;
  const std::string host = lowered(parsed->host);
  for (const auto& [service, hosts] : kServiceHosts) {
    if (std::find(hosts.begin(), hosts.end(), host) != hosts.end()) return service;
  }
  return std::nullopt;
}

// Searches for the artist alone while no album is known. Spotify takes the terms in the path, so
// they are escaped directly; the others take them in the query.
std::string SuggestionFinder::searchPage(const Suggestion& suggestion, ListenService service) {
  const std::string terms = suggestion.artistName + (suggestion.albumTitle ? " " + *suggestion.albumTitle : "");
  switch (service) {
    case ListenService::spotify:
      return "https://open.spotify.com/search/" + base::uri::escape(terms);
    case ListenService::tidal:
      return "https://tidal.com/search?" + base::uri::buildQuery({{"q", terms}});
    case ListenService::appleMusic:
      return "https://music.apple.com/search?" + base::uri::buildQuery({{"term", terms}});
    case ListenService::youtubeMusic:
      return "https://music.youtube.com/search?" + base::uri::buildQuery({{"q", terms}});
  }
  return {};
}

// Keeps the first link for each service. An answer without relations gives an empty map rather
// than an error.
std::map<ListenService, std::string> SuggestionFinder::pagesIn(const std::string& answer) {
  const base::Json json = base::json::parse(answer);
  std::map<ListenService, std::string> pages;
  if (const base::Json* relations = base::json::array(json, "relations")) {
    for (const auto& relation : *relations) {
      const base::Json* target = base::json::object(relation, "url");
      const auto resource = target ? base::json::str(*target, "resource") : std::nullopt;
      if (!resource) continue;
      // Links are anyone's edit: a page is kept only on its service's own host.
      if (const auto service = serviceOf(*resource)) pages.try_emplace(*service, *resource);
    }
  }
  return pages;
}

base::Task<std::map<ListenService, std::string>> SuggestionFinder::findPages(std::string releaseGroup) {
  co_return pagesIn(co_await askMusicBrainz(options_.musicBrainz + "/ws/2/release-group/" + releaseGroup + "?" +
                                                base::uri::buildQuery({{"inc", "url-rels"}, {"fmt", "json"}}),
                                            {}));
}

base::Task<std::map<ListenService, std::string>> SuggestionFinder::listenPages(Suggestion suggestion) {
  // The id is checked here because it goes into the request's path unescaped.
  if (!suggestion.releaseGroupId || !base::isUuid(*suggestion.releaseGroupId)) co_return {};
  const std::string id = *suggestion.releaseGroupId;
  if (const auto kept = pages_.find(id); kept != pages_.end()) co_return kept->second;
  auto self = base::sharedFrom(this);
  auto pages = co_await findPages(id);
  // An empty map is kept too, so an album without links is not asked about again; a failed request
  // throws before this line and leaves nothing behind.
  pages_[id] = pages;
  co_return pages;
}

// A failed lookup, even one refused after `close`, still ends in a search address, so the caller
// needs no error path for it.
base::Task<std::string> SuggestionFinder::listenLink(Suggestion suggestion, ListenService service) {
  auto self = base::sharedFrom(this);
  std::map<ListenService, std::string> pages;
  try {
    pages = co_await listenPages(suggestion);
  } catch (...) {
    // Without the links the search page serves.
  }
  const auto page = pages.find(service);
  // The host is tested against the requested service once more before the address is handed out.
  if (page != pages.end() && serviceOf(page->second) == service) co_return page->second;
  co_return searchPage(suggestion, service);
}

// Reads just the first release and leaves the previews unset, since the answer gives titles,
// numbers and lengths.
std::optional<AlbumListing> SuggestionFinder::listingIn(const std::string& answer) {
  const base::Json json = base::json::parse(answer);
  const base::Json* releases = base::json::array(json, "releases");
  if (!releases || releases->empty()) return std::nullopt;
  const base::Json& release = releases->front();
  AlbumListing listing;
  if (const auto date = base::json::str(release, "date"); date && date->size() >= 4) listing.year = date->substr(0, 4);
  if (const base::Json* media = base::json::array(release, "media")) {
    int disc = 0;
    for (const auto& medium : *media) {
      // Counted before the test for tracks, so a medium without any still takes its number: if the
      // first of two has none and positions are missing, the second is disc 2.
      ++disc;
      const base::Json* tracks = base::json::array(medium, "tracks");
      if (!tracks) continue;
      const int discNumber = static_cast<int>(base::json::integer(medium, "position").value_or(disc));
      for (const auto& track : *tracks) {
        ListedTrack listed{.trackName = base::json::str(track, "title").value_or(""), .discNumber = discNumber};
        if (const auto position = base::json::integer(track, "position"))
          listed.trackNumber = static_cast<int>(*position);
        // Milliseconds to seconds, 183000 to 183.0; zero or less leaves the length unknown.
        if (const auto length = base::json::integer(track, "length"); length && *length > 0)
          listed.length = static_cast<double>(*length) / 1000.0;
        listing.tracks.push_back(std::move(listed));
      }
    }
  }
  if (listing.tracks.empty()) return std::nullopt;
  return listing;
}

// One release is enough, as `listingIn` reads no further.
base::Task<std::optional<AlbumListing>> SuggestionFinder::findListing(std::string releaseGroup) {
  co_return listingIn(co_await askMusicBrainz(options_.musicBrainz + "/ws/2/release?" +
                                                  base::uri::buildQuery({{"release-group", releaseGroup},
                                                                         {"inc", "recordings"},
                                                                         {"status", "official"},
                                                                         {"fmt", "json"},
                                                                         {"limit", "1"}}),
                                              {}));
}

base::Task<std::optional<AlbumListing>> SuggestionFinder::listingOf(Suggestion suggestion) {
  if (!suggestion.releaseGroupId || !base::isUuid(*suggestion.releaseGroupId)) co_return std::nullopt;
  const std::string id = *suggestion.releaseGroupId;
  if (const auto kept = listings_.find(id); kept != listings_.end()) co_return kept->second;
  auto self = base::sharedFrom(this);
  std::optional<AlbumListing> listing;
  try {
    listing = co_await findListing(id);
  } catch (...) {
    // Whatever went wrong, the user reads this one message, and nothing is kept, so the next call
    // asks again.
    throw SuggestionError("The album's tracks could not be loaded.");
  }
  // A missing listing is kept as well and not requested a second time.
  listings_[id] = listing;
  co_return listing;
}

// An error and an unknown artist both give an empty list, so callers cannot tell them apart.
base::Task<std::vector<std::string>> SuggestionFinder::similarArtistNames(std::string artist) {
  auto self = base::sharedFrom(this);
  const std::string name = withoutFeatured(artist);
  if (isNoArtist(core::foldName(name))) co_return {};
  std::vector<std::string> names;
  try {
    const auto id = co_await artistIdOf(name, {});
    if (!id) co_return {};
    for (const auto& similar : co_await similarTo(*id, {})) names.push_back(similar.name);
  } catch (...) {
    co_return {};
  }
  co_return names;
}

// Only sets the flag: `ask` refuses new requests from then on, and a running `suggest` stops at
// its next test.
void SuggestionFinder::close() { closed_ = true; }

}  // namespace suggestions
