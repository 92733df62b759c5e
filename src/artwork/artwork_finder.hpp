// Finding artwork online: the services searched for an album's cover or an artist's photo, their finds as one
// search, the picture's size, and the download of the chosen picture at no more than 3000 pixels a side. Only what
// the user looks for is sent: artist and album names.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "artwork/artwork_search.hpp"
#include "artwork/picture_fit.hpp"
#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/task.hpp"
#include "kz_core/bytes.hpp"
#include "net/cancellation.hpp"

namespace net {
class HttpClient;
struct Response;
}  // namespace net

namespace artwork {

/// What a search looks for: an album's cover when `album` is given, else a photo of the artist.
struct ArtworkQuery {
  std::optional<std::string> album;
  std::string artist;
};

/// One artwork service. UI thread only.
class ArtworkSource : public base::Object {
 public:
  /// Hands finds to the search as they come.
  using Release = std::function<void(std::vector<ArtworkCandidate>)>;

  /// The service's name, as searches name it ("Apple Music").
  virtual std::string name() const = 0;
  /// Finds of lower tiers come first.
  virtual int tier() const = 0;
  /// Whether it looks for this kind of picture at all.
  virtual bool searches(const ArtworkQuery& query) const = 0;
  /// Looks for pictures, handing them to `release` as they come; ends when it has searched. Fails with
  /// `ArtworkSearchError`, `net::HttpError` or `base::JsonError`; stops when `cancellation` is cancelled.
  virtual base::Task<> find(ArtworkQuery query, Release release, net::Cancellation cancellation) = 0;
  /// Ends its requests; later searches fail at once.
  virtual void close() = 0;
};

/// A failure of a service as the user reads it: unreachable, busy or refusing.
ArtworkSearchError serviceError(const std::string& name, const std::exception_ptr& error);

/// Whether an address from a service's answer may be fetched: http or https, with a host.
bool fetchable(const std::string& url);

/// What the artwork picker says a search sends, and to whom, while online search is off.
inline constexpr const char* kFindArtworkOnlineHelp =
    "Lets Find online\u2026 in Edit metadata search for album covers and artist photos. Each search sends the artist "
    "name, and the album title for a cover, to Apple Music, MusicBrainz, the Cover Art Archive (Internet Archive) "
    "and Wikimedia (Commons). Nothing else about you or your library is sent.";
inline std::string findArtworkOnlineHelp() { return kFindArtworkOnlineHelp; }

/// Whether two names folded for matching are the same or one holds the other's words ("Abbey Road" and "Abbey Road
/// (Remastered)", not "Album 1" and "Album 10").
bool namesMatch(const std::string& wanted, const std::string& found);

class ArtworkFinder : public base::Object {
 public:
  /// Told of each service failure (the service's name and the failure), for the log.
  using ErrorReport = std::function<void(const std::string& service, const std::exception_ptr& error)>;

  /// How long the download of one picture may take.
  static constexpr base::Duration kDownloadLimit{60'000};

  /// Searches `sources` in their order; downloads and probes through `http`, whose User-Agent is `userAgent`.
  ArtworkFinder(std::shared_ptr<net::HttpClient> http, std::vector<std::shared_ptr<ArtworkSource>> sources,
                std::string userAgent, ErrorReport onError = {});
  ~ArtworkFinder() override;

  /// Starts a search for the album's cover (`album` given) or the artist's photo, over every service that looks
  /// for that kind.
  std::shared_ptr<ArtworkSearch> search(std::optional<std::string> album, std::string artist);
  /// Wide pictures of the artist: no service here offers them, so the search is done at once and finds nothing.
  std::shared_ptr<ArtworkSearch> searchBackgrounds(std::string artist);

  /// The bytes of the candidate's picture, at most 3000 pixels a side (a larger one scaled on a worker and written
  /// as JPEG). Fails with `ArtworkSearchError`: "Could not reach the artwork services. Check your connection." when
  /// the request fails, "The image could not be downloaded (404)." for a status other than 200, "That image could
  /// not be read." for bytes that are no picture or one too large to decode.
  base::Task<kz::Bytes> download(ArtworkCandidate candidate);

  /// The picture's size: the candidate's own when it has one, else read from the first bytes of the picture; none
  /// when it cannot be. One answer per picture address, kept for the finder's life.
  base::Task<std::optional<PictureSize>> sizeOf(ArtworkCandidate candidate);

  /// The User-Agent the finder sends, for the picker's preview requests.
  const std::string& userAgent() const { return userAgent_; }
  /// Whether a browser for the services that need one was found: none of them is searched here.
  bool browserAvailable() const { return false; }

  /// Ends every request of the finder and its services.
  void close();

 private:
  base::Task<> runPart(std::shared_ptr<ArtworkSearch> search, std::size_t index, std::shared_ptr<ArtworkSource> source,
                       ArtworkQuery query);
  base::Task<std::optional<PictureSize>> probe(std::string url);

  std::shared_ptr<net::HttpClient> http_;
  std::vector<std::shared_ptr<ArtworkSource>> sources_;
  std::string userAgent_;
  ErrorReport onError_;
  std::map<std::string, base::Task<std::optional<PictureSize>>> sizes_;
  bool closed_ = false;
};

}  // namespace artwork
