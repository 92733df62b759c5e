// Feeds arbitrary bytes to the reading of a Plex server's and plex.tv's answers, as the source reads them: the
// media container's items as tracks, albums, artists and playlists, a track's lyrics stream and the lyrics it points
// to, the account's servers, and the text of a refusal.
#include "backends/plex/mapping.hpp"
#include "backends/plex/plex_lyrics.hpp"
#include "backends/plex/plex_requests.hpp"
#include "backends/plex/plex_resources.hpp"
#include "backends/remote/fuzz/answer_input.hpp"
#include "backends/remote/loose.hpp"
#include "kz_core/lyrics.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace backends::plex;
  namespace remote = backends::remote;
  const std::vector<kz::Library> libraries{{.id = "1", .name = "Music"}, {.id = "7", .name = "Books"}};
  const auto response = fuzzing::answerOf(data, size, "http://192.168.1.9:32400/library/sections/1/all");
  refusalReason(response.body);
  fuzzing::tolerating([&] {
    const auto answer = remote::parsedBody(response);
    fuzzing::tolerating([&] { serversFrom(answer, "account-token"); });
    for (const auto& item : metadataOf(answer)) {
      const auto library = libraryFor(item, libraries);
      fuzzing::tolerating([&] { trackOf(item, library); });
      fuzzing::tolerating([&] { albumOf(item, library); });
      fuzzing::tolerating([&] { artistOf(item, library); });
      fuzzing::tolerating([&] { playlistOf(item); });
      const auto media = remote::firstObject(remote::member(item, "Media"));
      if (!media) continue;
      for (const auto& part : remote::objects(remote::member(*media, "Part"))) {
        const auto& streams = remote::member(part, "Stream");
        std::vector<base::Json> list;
        if (streams.is_array()) list.assign(streams.begin(), streams.end());
        if (const auto stream = plexLyricsStream(list)) {
          serverPath(remote::member(*stream, "key"));
          plexLyrics(kz::decodeLyricsBytes(response.body), *stream);
        }
      }
    }
  });
  return 0;
}
