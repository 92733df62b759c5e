// Feeds arbitrary bytes to the reading of a KZ Server's answers, as the source reads them: every object as each of
// the records its listings, people and access screens carry, an event, a refusal, the server's half of a code
// exchange, and the text as a pairing link and as the rest of a relayed path.
#include <optional>

#include "backends/kzserver/access.hpp"
#include "backends/kzserver/access_template.hpp"
#include "backends/kzserver/door.hpp"
#include "backends/kzserver/kz_error.hpp"
#include "backends/kzserver/kz_server_backend.hpp"
#include "backends/kzserver/loopback.hpp"
#include "backends/kzserver/pair_link.hpp"
#include "backends/kzserver/people.hpp"
#include "backends/kzserver/spake2.hpp"
#include "backends/remote/fuzz/answer_input.hpp"
#include "base/uri.hpp"
#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/genre.hpp"
#include "kz_core/library.hpp"
#include "kz_core/playlist.hpp"
#include "kz_core/track.hpp"

namespace {

using namespace backends::kzserver;

// Made on the first call and shared by all later inputs. Its arguments are fixed, so an input
// takes the same path in each run, and it is handed out const, so one input can't alter it for the
// next.
const Spake2& exchange() {
  static const Spake2 made =
      Spake2::a(Spake2::wFrom("ABCD-EFGH"), kKzExchangeContext, "client", std::string(64, 'a'), Bytes(32, 7));
  return made;
}

// Each reader has its own guard, so an object that Track refuses still reaches Album and the rest.
void readRecords(const base::Json& object) {
  fuzzing::tolerating([&] { kz::Track::fromJson(object); });
  fuzzing::tolerating([&] { kz::Album::fromJson(object); });
  fuzzing::tolerating([&] { kz::Artist::fromJson(object); });
  fuzzing::tolerating([&] { kz::Playlist::fromJson(object); });
  fuzzing::tolerating([&] { kz::PlaylistItem::fromJson(object); });
  fuzzing::tolerating([&] { kz::Genre::fromJson(object); });
  fuzzing::tolerating([&] { kz::Library::fromJson(object); });
  fuzzing::tolerating([&] { KzAccessRule::fromJson(object); });
  fuzzing::tolerating([&] { KzAccess::fromJson(object); });
  fuzzing::tolerating([&] { KzAccessTemplate::fromJson(object); });
  fuzzing::tolerating([&] { KzMe::fromJson(object); });
  fuzzing::tolerating([&] { KzUser::fromJson(object); });
  fuzzing::tolerating([&] { KzInvite::fromJson(object); });
  fuzzing::tolerating([&] { KzResetCode::fromJson(object); });
  fuzzing::tolerating([&] { KzPairingOffer::fromJson(object); });
  kzLibraryEvent(&object);
  // Either field may carry bytes from the server, so both are tried as its message. A field that
  // is no string or no base64url is passed over.
  for (const char* key : {"message", "confirm"}) {
    const auto text = base::json::str(object, key);
    if (!text) continue;
    if (const auto bytes = fromBase64Url(*text)) {
      // Refusing a malformed message is an expected outcome and is caught here. When finish
      // succeeds, sameBytes compares the input with the real confirmation, often at unequal
      // lengths.
      try {
        const auto keys = exchange().finish(*bytes);
        sameBytes(*bytes, keys.confirmB());
      } catch (const Spake2FormatError&) {
      }
    }
  }
}

}  // namespace

// One input becomes one response, whose body is read first as text and then as JSON. The view
// points into that body, so only status and headers may be altered further down.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto response = fuzzing::answerOf(data, size, "https://192.168.1.9:36600/api/v1/albums");
  const std::string_view text(response.body);
  KzPairLink::parse(text);
  isKzServerKey(text);
  isKzAddress(text);
  // "v1/a?b=c" splits into "v1/a" and "b=c". Without a question mark the whole text is the path,
  // and the query needs its own branch, because npos + 1 wraps to 0 and would read the whole text
  // again as a query.
  const auto query = text.find('?');
  kzRelayTarget("https://192.168.1.9:36600/", text.substr(0, query),
                query == std::string_view::npos ? base::QueryParams{} : base::uri::parseQuery(text.substr(query + 1)));
  // The outer guard takes bodies that don't parse; the inner ones keep a failed reading from
  // skipping the next.
  fuzzing::tolerating([&] {
    const auto answer = backends::remote::parsedBody(response);
    fuzzing::tolerating([&] { kzAccessTemplatesOf(answer); });
    fuzzing::tolerating([&] { kzChangeMarkOf(answer); });
    fuzzing::eachObject(answer, readRecords);
  });
  // Done last, since the readings above take the response as it was made. The start of the body
  // becomes the wait the refusal names, so that arbitrary text reaches that reading too.
  response.status = 429;
  response.headers.set("Retry-After", std::string(text.substr(0, 12)));
  KzServerException::of(response);
  return 0;
}
