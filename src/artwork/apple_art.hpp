// Album covers from Apple's public music search, which needs no account: one search per album, through the limit
// that Apple's search and clip hosts share (20 requests in any minute). Its search has no pictures of artists.
#pragma once

#include <memory>
#include <string>

#include "artwork/artwork_finder.hpp"
#include "base/window_limiter.hpp"

namespace artwork {

struct AppleArtOptions {
  /// The search's scheme and host, without a path.
  std::string address = "https://itunes.apple.com";
  /// The store whose catalogue is searched.
  std::string country = "us";
};

class AppleArt : public ArtworkSource {
 public:
  /// The most results asked for in one search.
  static constexpr int kLimit = 25;

  AppleArt(std::shared_ptr<net::HttpClient> http, std::shared_ptr<base::WindowLimiter> limiter,
           AppleArtOptions options = {});

  std::string name() const override { return kAppleMusic; }
  int tier() const override { return 0; }
  bool searches(const ArtworkQuery& query) const override { return query.album.has_value(); }
  base::Task<> find(ArtworkQuery query, Release release, net::Cancellation cancellation) override;
  void close() override { closed_ = true; }

  /// The covers of a search answer that match the album and artist asked for, best first.
  static std::vector<ArtworkCandidate> coversIn(const std::string& answer, const ArtworkQuery& query);

 private:
  std::shared_ptr<net::HttpClient> http_;
  std::shared_ptr<base::WindowLimiter> limiter_;
  AppleArtOptions options_;
  bool closed_ = false;
};

}  // namespace artwork
