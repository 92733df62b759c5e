/*
 * Chains two asynchronous lookups behind one callable: similar names come first, and only if there
 * are some does it load the selection's artists and match the two lists.
 */
#include "playback/similar_artists.hpp"

#include <memory>
#include <utility>

namespace playback {

namespace {

base::Task<std::vector<kz::Artist>> similarIn(std::shared_ptr<const SimilarArtistSources> sources, std::string name,
                                              kz::LibraryFilter selection) {
  // Permission is asked anew on each lookup, before any request; an unset callback counts as a
  // refusal.
  if (!sources->allowed || !sources->allowed() || !sources->namesLike || !sources->artistsOf) co_return {};
  const auto names = co_await sources->namesLike(std::move(name));
  if (names.empty()) co_return {};
  const auto artists = co_await sources->artistsOf(std::move(selection));
  co_return artistsNamed(names, artists.toVector());
}

}  // namespace

SimilarArtists similarLibraryArtists(SimilarArtistSources sources) {
  // Each lookup's task holds its own reference, so the sources outlive the returned callable while
  // a lookup waits.
  auto shared = std::make_shared<const SimilarArtistSources>(std::move(sources));
  return [shared](std::string name, kz::LibraryFilter selection) {
    return similarIn(shared, std::move(name), std::move(selection));
  };
}

}  // namespace playback
