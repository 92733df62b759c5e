// Artists like those of a playlist, found through services that need no account: the playlist artists' ids by a
// MusicBrainz search, their similar artists from ListenBrainz's radio, each one's best-known album from MusicBrainz
// ranked by ListenBrainz's popularity figures, its cover from the Cover Art Archive, and the album's pages on the
// streaming services from MusicBrainz's links. Only artist names and ids go out; no request carries the user's
// ListenBrainz token. MusicBrainz is asked through the program's one limit for it. UI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/object.hpp"
#include "base/rate_limiter.hpp"
#include "base/task.hpp"
#include "net/cancellation.hpp"
#include "suggestions/suggestion.hpp"

namespace net {
class HttpClient;
struct Request;
struct Response;
}  // namespace net

namespace suggestions {

struct SuggestionFinderOptions {
  /// The services' schemes and hosts, without a path.
  std::string musicBrainz = "https://musicbrainz.org";
  std::string listenBrainz = "https://api.listenbrainz.org";
  std::string coverArt = "https://coverartarchive.org";
};

/// A playlist artist the suggestions start from, with its share of the seeds' weight.
struct Seed {
  std::string name;
  double weight = 0;
  bool operator==(const Seed&) const = default;
};

class SuggestionFinder : public base::Object {
 public:
  /// Told of each new state of the list.
  using Update = std::function<void(std::vector<Suggestion>)>;

  static constexpr std::size_t kMostSeeds = 4;
  static constexpr std::size_t kMostSuggestions = 16;

  /// `limiter` is the program's one limit for MusicBrainz.
  SuggestionFinder(std::shared_ptr<net::HttpClient> http, std::shared_ptr<base::RateLimiter> limiter,
                   SuggestionFinderOptions options = {});

  /// The (at most) four most frequent artists of the names, a featured part dropped and "various" and "unknown"
  /// skipped, by count and then first appearance, weighted by their share of the four's count.
  static std::vector<Seed> seedsOf(const std::vector<std::string>& artists);

  /// Suggests artists like those of `artists`, none among the folded names of `skip` nor the seeds: `update` gets
  /// an empty list when there is no seed, else the artists without albums and the list again each time an album is
  /// filled in. Fails with `SuggestionError` when no similar artist was found and a lookup failed.
  base::Task<> suggest(std::vector<std::string> artists, base::Task<std::set<std::string>> skip, Update update,
                       net::Cancellation cancellation = {});

  /// Names of artists like this one; empty for "various" or unknown artists and on any failure.
  base::Task<std::vector<std::string>> similarArtistNames(std::string artist);

  /// The album's pages on the streaming services that MusicBrainz links it to, each on that service's own host;
  /// empty without a release group. Kept once found.
  base::Task<std::map<ListenService, std::string>> listenPages(Suggestion suggestion);
  /// The album's page on the service when known, else the service's search page for the suggestion.
  base::Task<std::string> listenLink(Suggestion suggestion, ListenService service);
  /// The tracks of the release group's first release; none without a release group or tracks. Kept once found;
  /// fails with `SuggestionError`.
  base::Task<std::optional<AlbumListing>> listingOf(Suggestion suggestion);

  /// The service's search page for the suggestion's album (or artist).
  static std::string searchPage(const Suggestion& suggestion, ListenService service);
  /// The service an album page belongs to by its host, or none for any other address.
  static std::optional<ListenService> serviceOf(const std::string& uri);

  /// Ends every request; later lookups fail at once.
  void close();

  // The readings of the services' answers, each failing with `base::JsonError` for a damaged answer or one that
  // lacks the list it is read for. Ids are kept only in MusicBrainz's own form, lowered.
  struct SimilarArtist {
    std::string id, name;
    bool operator==(const SimilarArtist&) const = default;
  };
  /// The id of an artist search's first artist named `name` (folded) or scored at least `kLeastScore`.
  static std::optional<std::string> artistIdIn(const std::string& answer, const std::string& name);
  /// The artists of a radio answer other than `id`, in its order.
  static std::vector<SimilarArtist> similarIn(const std::string& answer, const std::string& id);
  /// The albums (id and title) of a browse of an artist's release groups, compilations and live albums left out.
  static std::vector<std::pair<std::string, std::string>> albumsIn(const std::string& answer);
  /// Which of the albums has the most listens in a popularity answer; the first when none has any.
  static std::size_t mostListenedIn(const std::string& answer,
                                    const std::vector<std::pair<std::string, std::string>>& albums);
  /// The streaming pages of a release group's links, each only on its service's own host.
  static std::map<ListenService, std::string> pagesIn(const std::string& answer);
  /// The tracks of a release browse's first release, with its year; none without tracks.
  static std::optional<AlbumListing> listingIn(const std::string& answer);

 private:
  struct Similar {
    std::string id, name, seed;
    double score = 0;
    std::size_t order = 0;
  };
  base::Task<std::string> askMusicBrainz(std::string url, net::Cancellation cancellation);
  base::Task<net::Response> ask(net::Request request);
  base::Task<std::optional<std::string>> artistIdOf(std::string name, net::Cancellation cancellation);
  base::Task<std::vector<SimilarArtist>> similarTo(std::string id, net::Cancellation cancellation);
  /// The suggestion with its top album, or none when its artist has no album.
  base::Task<std::optional<Suggestion>> fillAlbum(Suggestion suggestion, net::Cancellation cancellation);
  base::Task<std::map<ListenService, std::string>> findPages(std::string releaseGroup);
  base::Task<std::optional<AlbumListing>> findListing(std::string releaseGroup);

  std::shared_ptr<net::HttpClient> http_;
  std::shared_ptr<base::RateLimiter> limiter_;
  SuggestionFinderOptions options_;
  std::map<std::string, std::map<ListenService, std::string>> pages_;
  std::map<std::string, std::optional<AlbumListing>> listings_;
  bool closed_ = false;
};

}  // namespace suggestions
