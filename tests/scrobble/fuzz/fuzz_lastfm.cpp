// Feeds arbitrary answers to the reading of Last.fm's, as the scrobbler reads them: the error code in any answer,
// then the request token, the session of a sign-in and each play's fate in batches of one and of fifty.
#include "base/json.hpp"
#include "net/http_error.hpp"
#include "scrobble/fuzz/response_input.hpp"
#include "scrobble/lastfm_answer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace scrobble;
  const auto response = fuzzing::responseOf(data, size, "https://ws.audioscrobbler.com/2.0/");
  base::Json answer;
  try {
    answer = lastFmAnswerOf(response);
  } catch (const LastFmRefusal& refusal) {
    (void)lastFmFailureOf(refusal.code());
    (void)lastFmBatchKindOf(refusal.code());
    return 0;
  } catch (const LastFmUnreadable&) {
    return 0;
  } catch (const net::HttpError&) {
    return 0;
  }
  if (!answer.is_object()) __builtin_trap();
  (void)lastFmTokenIn(answer);
  if (const auto session = lastFmSessionIn(answer); session && session->key.empty()) __builtin_trap();
  for (const std::size_t plays : {std::size_t{1}, std::size_t{50}}) {
    if (lastFmIgnoredCodes(answer, plays).size() != plays) __builtin_trap();
  }
  return 0;
}
