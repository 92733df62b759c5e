// Covers and artist photos through MusicBrainz, which needs no account: a cover from the Cover Art Archive for each
// matching release group, and an artist's photo from Wikimedia Commons through the artist's image link, asked for
// at no more than 3000 pixels wide. MusicBrainz takes one request a second (one limit shared by every lookup of the
// program); Commons is asked one request at a time.
#pragma once

#include <memory>
#include <string>

#include "artwork/artwork_finder.hpp"
#include "base/rate_limiter.hpp"

namespace artwork {

/// The least time between a MusicBrainz answer and the next request: a little over the second its terms ask.
inline constexpr base::Duration kMusicBrainzGap{1100};

/// The program's one limit for MusicBrainz, which artwork, suggestions and radio share: one request at a time, each
/// `kMusicBrainzGap` after the answer before, so that however long one request took on the way and the next did
/// not, the service never sees two within its second. `now` and `delay` are for tests.
inline std::shared_ptr<base::RateLimiter> musicBrainzLimit(base::RateLimiter::Now now = {},
                                                           base::RateLimiter::Delay delay = {}) {
  return std::make_shared<base::RateLimiter>(kMusicBrainzGap, std::move(now), std::move(delay),
                                             base::RateLimiter::GapFrom::end);
}

struct MusicBrainzArtOptions {
  /// The services' schemes and hosts, without a path.
  std::string musicBrainz = "https://musicbrainz.org";
  std::string coverArt = "https://coverartarchive.org";
  std::string commons = "https://commons.wikimedia.org";
};

class MusicBrainzArt : public ArtworkSource {
 public:
  /// The most release groups and artists whose pictures are looked up in one search.
  static constexpr std::size_t kMostGroups = 5;
  static constexpr std::size_t kMostArtists = 3;
  /// The least search score of a match whose name is not the one asked for.
  static constexpr int kLeastScore = 90;

  /// `limiter` is the program's one limit for MusicBrainz.
  MusicBrainzArt(std::shared_ptr<net::HttpClient> http, std::shared_ptr<base::RateLimiter> limiter,
                 MusicBrainzArtOptions options = {});

  std::string name() const override { return kMusicBrainz; }
  int tier() const override { return 2; }
  bool searches(const ArtworkQuery&) const override { return true; }
  base::Task<> find(ArtworkQuery query, Release release, net::Cancellation cancellation) override;
  void close() override { closed_ = true; }

  /// A MusicBrainz search for a phrase: quotes and backslashes escaped, so that a name cannot change the query.
  static std::string phrase(const std::string& field, const std::string& text);
  /// The cover of a Cover Art Archive answer for one release group: its front image, else its first.
  static std::optional<ArtworkCandidate> coverIn(const std::string& answer, const std::string& label);
  /// The Commons file named by an artist's image link ("File:Name.jpg"), or none for any other link.
  static std::optional<std::string> commonsFile(const std::string& url);
  /// The photo in a Commons answer about one file, with its author and licence as the credit.
  static std::optional<ArtworkCandidate> photoIn(const std::string& answer, const std::string& file,
                                                 const std::string& commons, const std::string& label);

 private:
  base::Task<> findCovers(ArtworkQuery query, Release release, net::Cancellation cancellation);
  base::Task<> findPhotos(ArtworkQuery query, Release release, net::Cancellation cancellation);
  /// A MusicBrainz request in its turn of the shared limit; its answer must be 200.
  base::Task<std::string> askMusicBrainz(std::string url, net::Cancellation cancellation);
  base::Task<net::Response> ask(std::string url, net::Cancellation cancellation);

  std::shared_ptr<net::HttpClient> http_;
  std::shared_ptr<base::RateLimiter> limiter_;
  /// Commons one request at a time.
  base::RateLimiter commons_{base::Duration(0)};
  MusicBrainzArtOptions options_;
  bool closed_ = false;
};

}  // namespace artwork
