// Feeds arbitrary answers to the reading of ListenBrainz's, as the scrobbler reads them: a token's check, an
// import's outcome and the pause the rate-limit headers ask for, which must stay within the longest back-off.
#include "scrobble/fuzz/response_input.hpp"
#include "scrobble/listenbrainz_answer.hpp"

namespace {

void checkWait(const std::optional<base::Duration>& wait) {
  if (wait && (wait->count() < 0 || *wait > scrobble::kLongestBackoff)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace scrobble;
  const auto response = fuzzing::responseOf(data, size, "https://api.listenbrainz.org/1/submit-listens");
  try {
    (void)listenBrainzUserOf(response);
  } catch (const ScrobbleError&) {
  }
  const auto outcome = listenBrainzOutcomeOf(response);
  if (!outcome.done.empty()) __builtin_trap();
  checkWait(outcome.wait);
  checkWait(listenBrainzHoldOf(response));
  return 0;
}
