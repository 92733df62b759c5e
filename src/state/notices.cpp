/*
 * Each posted delivery captures the stream pointer instead of `this`, so a queued text needs no
 * living service.
 */
#include "state/notices.hpp"

#include "base/loop.hpp"

namespace state {

void Notices::say(std::string text) {
  base::post([stream = notices_, text = std::move(text)]() mutable { stream->add(std::move(text)); });
}

void Notices::working(std::optional<std::string> text) {
  base::post([stream = working_, text = std::move(text)]() mutable { stream->add(std::move(text)); });
}

}  // namespace state
