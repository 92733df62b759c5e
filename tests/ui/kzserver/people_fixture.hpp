// The access tests' stand-in and window, with a test clock whose wall time is the stand-in's, for the screens that
// show times and count down.
#pragma once

#include <chrono>
#include <string>

#include "access_fixture.hpp"
#include "base/clock.hpp"
#include "view/text_field.hpp"

namespace ui::kzserver::fixture {

class KzPeopleUiTest : public KzAccessUiTest {
 protected:
  base::TestClock clock;

  void SetUp() override { wallIsNow(); }

  /// Sets the test clock's wall time to the real time, as the stand-in keeps it.
  void wallIsNow() {
    clock.setWallMs(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
  }

  /// The selectable text (a code, an address) that shows exactly `text`.
  static view::By selectable(std::string text) {
    return view::By::matching(
        [text](const view::Element& e) {
          const auto* shown = e.view().as<view::SelectableText>();
          return shown != nullptr && shown->text == text;
        },
        "selectable " + text);
  }
};

}  // namespace ui::kzserver::fixture
