// Feeds arbitrary bytes to the reading of a Subsonic server's answers, as the source reads them: the
// "subsonic-response" and its status, an album's songs with their disc titles, and every object it holds as a
// song, an album, an artist, a playlist and structured lyrics.
#include "backends/remote/fuzz/answer_input.hpp"
#include "backends/subsonic/mapping.hpp"
#include "backends/subsonic/subsonic_backend.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace backends::subsonic;
  const kz::Library library{.id = "1", .name = "Music"};
  const Mapper mapper("Navidrome at 192.168.1.9");
  fuzzing::tolerating([&] {
    const auto body =
        backends::remote::parsedBody(fuzzing::answerOf(data, size, "http://192.168.1.9:4533/rest/getAlbum"));
    const auto answer = answerOf(body);
    fuzzing::tolerating([&] { mapper.albumTracks(answer, library); });
    fuzzing::eachObject(answer, [&](const base::Json& object) {
      fuzzing::tolerating([&] { mapper.track(object, library, {{1, "One"}}); });
      fuzzing::tolerating([&] { mapper.album(object, library); });
      fuzzing::tolerating([&] { mapper.artist(object, library); });
      fuzzing::tolerating([&] { mapper.playlist(object); });
      fuzzing::tolerating([&] { mapper.albumOfSong(object, "al-1", library); });
      fuzzing::tolerating([&] { structuredLyrics(object); });
      namedLibrary(object, {library});
    });
  });
  return 0;
}
