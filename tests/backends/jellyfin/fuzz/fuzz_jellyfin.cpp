// Feeds arbitrary bytes to the reading of a Jellyfin or Emby server's item listings, as the source reads them: the
// body's JSON, its "Items", and each item as a track, an album, an artist and a playlist of either server.
#include "backends/jellyfin/mapping.hpp"
#include "backends/remote/fuzz/answer_input.hpp"
#include "backends/remote/loose.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace backends::jellyfin;
  const kz::Library library{.id = "lib-1", .name = "Music"};
  fuzzing::tolerating([&] {
    const auto answer = backends::remote::parsedBody(fuzzing::answerOf(data, size, "http://192.168.1.9:8096/Items"));
    auto items = objectsOf(backends::remote::member(answer, "Items"));
    if (answer.is_object() && !answer.contains("Items")) items.push_back(answer);
    for (const auto& item : items) {
      for (const bool emby : {false, true}) fuzzing::tolerating([&] { trackFrom(item, library, emby); });
      fuzzing::tolerating([&] { albumFrom(item, library); });
      fuzzing::tolerating([&] { artistFrom(item, library); });
      fuzzing::tolerating([&] { playlistFrom(item); });
    }
  });
  return 0;
}
