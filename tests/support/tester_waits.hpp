// Waiting in a view test until the screen shows what it should, drawing its frames meanwhile.
#pragma once

#include <chrono>
#include <functional>

#include "base/loop.hpp"
#include "view/testing/tester.hpp"

namespace support {

/// Draws frames until `done` holds, for at most 30 s.
inline bool shows(view::Tester& t, const std::function<bool()>& done) {
  return base::runUntil(
      [&] {
        t.pump();
        return done();
      },
      std::chrono::seconds(30));
}

/// Moves the test clock on in 48 ms frames until `done` holds, for at most 30 s; work posted meanwhile runs between
/// the frames.
inline bool advancesUntil(view::Tester& t, const std::function<bool()>& done) {
  return base::runUntil(
      [&] {
        t.advance(std::chrono::milliseconds(48), std::chrono::milliseconds(48));
        if (done()) return true;
        base::post([] {});
        return false;
      },
      std::chrono::seconds(30));
}

}  // namespace support
