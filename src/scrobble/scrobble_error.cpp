/*
 * Turns a failure kind into the sentence that what() gives, while failure() keeps the kind itself
 * for code that has to branch on it.
 */
#include "scrobble/scrobble_error.hpp"

namespace scrobble {
namespace {

const char* describe(ScrobbleFailure failure) {
  switch (failure) {
    case ScrobbleFailure::unreachable:
      return "The scrobbling service could not be reached.";
    case ScrobbleFailure::badToken:
      return "The scrobbling service does not know that token.";
    case ScrobbleFailure::badKey:
      return "The scrobbling service turned the key down.";
    case ScrobbleFailure::expired:
      return "The sign-in was not allowed in time.";
    case ScrobbleFailure::busy:
      return "The scrobbling service is busy.";
    case ScrobbleFailure::refused:
      return "The scrobbling service refused the request.";
  }
  // Reached when the value matches no enumerator, as after a cast from a number, so the
  // constructor still gets a text.
  return "The scrobbling service failed.";
}

}  // namespace

ScrobbleError::ScrobbleError(ScrobbleFailure failure) : std::runtime_error(describe(failure)), failure_(failure) {}

}  // namespace scrobble
