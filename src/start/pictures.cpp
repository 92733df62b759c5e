#include "start/pictures.hpp"

#include "base/files.hpp"
#include "net/http_client.hpp"

namespace start {

namespace {

/// The most bytes one picture may have.
constexpr std::size_t kMostPictureBytes = 32u << 20;
/// The most the decoded pictures kept in memory may take together.
constexpr std::size_t kDecodedPictureBytes = 48u << 20;

base::Task<std::string> fetchPicture(std::shared_ptr<net::HttpClient> client, std::string uri) {
  auto answer = co_await client->send(net::Request{.url = uri, .maxBodyBytes = kMostPictureBytes});
  answer.requireOk();
  co_return answer.body;
}

}  // namespace

std::shared_ptr<view::PictureCache> programPictures() {
  auto client = base::make<net::HttpClient>();
  return base::make<view::PictureCache>(
      view::PictureCache::Options{.fetch = [client](std::string uri) { return fetchPicture(client, std::move(uri)); },
                                  .memoryBytes = kDecodedPictureBytes,
                                  .diskFolder = base::cacheDir() / "pictures"});
}

}  // namespace start
