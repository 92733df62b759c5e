#include "start/pictures.hpp"

#include "base/files.hpp"
#include "base/product.hpp"
#include "net/http_client.hpp"

namespace start {

namespace {

/// The most bytes one picture may have.
constexpr std::size_t kMostPictureBytes = 32u << 20;
/// The decoded pictures kept in memory: at least this many bytes of them...
constexpr std::size_t kDecodedPictureBytes = 16u << 20;
/// ... or three windows' worth of device pixels: what a grid of covers shows now and a screen either side of it.
constexpr double kWindowsOfPictures = 3;

base::Task<std::string> fetchPicture(std::shared_ptr<net::HttpClient> client, std::string uri) {
  auto answer = co_await client->send(net::Request{.url = uri, .maxBodyBytes = kMostPictureBytes});
  answer.requireOk();
  co_return answer.body;
}

}  // namespace

std::shared_ptr<view::PictureCache> programPictures() {
  // Pictures from online services (covers, the artwork picker's previews) go with the program's User-Agent.
  auto client = base::make<net::HttpClient>(net::HttpClientOptions{.userAgent = base::userAgent()});
  return base::make<view::PictureCache>(
      view::PictureCache::Options{.fetch = [client](std::string uri) { return fetchPicture(client, std::move(uri)); },
                                  .memoryBytes = kDecodedPictureBytes,
                                  .windowsKept = kWindowsOfPictures,
                                  .diskFolder = base::cacheDir() / "pictures"});
}

}  // namespace start
