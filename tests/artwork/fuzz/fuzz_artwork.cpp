// Feeds arbitrary bytes to the reading of the artwork services' answers, as the searches read them: an iTunes
// search's covers, a Cover Art Archive release group's cover, the Commons file an artist's image link names and the
// photo and credit of a Commons answer.
#include <string>

#include "artwork/apple_art.hpp"
#include "artwork/musicbrainz_art.hpp"
#include "base/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace artwork;
  const std::string answer(reinterpret_cast<const char*>(data), size);
  const auto guarded = [](auto read) {
    try {
      read();
    } catch (const base::JsonError&) {
    }
  };
  guarded([&] { AppleArt::coversIn(answer, ArtworkQuery{.album = "Blue Rooms", .artist = "Nina Example"}); });
  guarded([&] { MusicBrainzArt::coverIn(answer, "Blue Rooms"); });
  guarded([&] { MusicBrainzArt::photoIn(answer, "File:Nina Example.jpg", "https://commons.wikimedia.org", "Nina"); });
  MusicBrainzArt::commonsFile(answer);
  return 0;
}
