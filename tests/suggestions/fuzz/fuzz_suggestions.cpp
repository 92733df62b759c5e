// Feeds arbitrary bytes to every reading of the answers suggestions are made from, as the finder reads them:
// MusicBrainz's artist search, release-group browse, links and release, and ListenBrainz's radio and popularity
// figures. What they answer must keep the promises the rest of the program relies on: ids of MusicBrainz's form
// (they go into paths), pages only on their services' hosts, a best album among those asked about.
#include <string>

#include "base/uuid.hpp"
#include "suggestions/fuzz/guarded.hpp"
#include "suggestions/suggestion_finder.hpp"

namespace {

constexpr const char* kSeedId = "a74b1b7f-71a5-4011-9441-d0b5e4122711";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using suggestions::SuggestionFinder;
  const std::string answer(reinterpret_cast<const char*>(data), size);
  fuzzing::guarded([&] {
    if (const auto id = SuggestionFinder::artistIdIn(answer, "Nina Example"); id && !base::isUuid(*id))
      __builtin_trap();
  });
  fuzzing::guarded([&] {
    for (const auto& similar : SuggestionFinder::similarIn(answer, kSeedId))
      if (!base::isUuid(similar.id) || similar.id == kSeedId || similar.name.empty()) __builtin_trap();
  });
  fuzzing::guarded([&] {
    const auto albums = SuggestionFinder::albumsIn(answer);
    for (const auto& [id, title] : albums)
      if (!base::isUuid(id)) __builtin_trap();
    // The same text as a popularity answer for these albums, or for one made up when there are none.
    const std::vector<std::pair<std::string, std::string>> asked =
        albums.empty() ? std::vector<std::pair<std::string, std::string>>{{kSeedId, "Blue Rooms"}} : albums;
    if (SuggestionFinder::mostListenedIn(answer, asked) >= asked.size()) __builtin_trap();
  });
  fuzzing::guarded([&] {
    for (const auto& [service, page] : SuggestionFinder::pagesIn(answer))
      if (SuggestionFinder::serviceOf(page) != service) __builtin_trap();
  });
  fuzzing::guarded([&] {
    if (const auto listing = SuggestionFinder::listingIn(answer); listing && listing->tracks.empty()) __builtin_trap();
  });
  return 0;
}
