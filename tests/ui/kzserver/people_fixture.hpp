// A KZ Server stand-in with its owner signed in, and a window in the view tester whose button opens what a test
// asks for from its own place, as the sources page does.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "backends/kzserver/kz_server_backend.hpp"
#include "base/loop.hpp"
#include "support/kz_stand_in.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "view/box.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/testing/tester.hpp"
#include "view/text_field.hpp"

namespace ui::kzserver::people_testing {

using backends::kzserver::KzServerBackend;

/// A button that runs `open` from where it stands.
struct Opener {
  std::function<void(view::Context&)> open;
  view::View build(view::Context& context) const {
    return fx::FxPill{.label = "Open", .onTap = [&context, open = open] { open(context); }};
  }
};

/// The window: a navigator whose first page is the Opener, on the window's colour.
inline view::View window(std::function<void(view::Context&)> open) {
  return view::Overlay{
      .child =
          view::Box{.fill = theme::builtInTheme().colors.window,
                    .child = view::Navigator{
                        .initial = {.builder = [open](view::Context&) { return view::View(Opener{.open = open}); }},
                        .root = true}}};
}

/// The selectable text (a code, an address) that shows exactly `text`.
inline view::By selectable(std::string text) {
  return view::By::matching(
      [text](const view::Element& e) {
        const auto* shown = e.view().as<view::SelectableText>();
        return shown != nullptr && shown->text == text;
      },
      "selectable " + text);
}

/// Frames until `done` holds while the stand-in answers; for at most 30 s.
inline bool until(view::Tester& t, const std::function<bool()>& done) {
  return base::runUntil(
      [&] {
        t.pump();
        return done();
      },
      std::chrono::seconds(30));
}

class KzPeopleUiTest : public ::testing::Test {
 protected:
  support::KzStandIn server;
  std::string token = server.addAccount("ann", "a long password", true);
  base::TestClock clock;

  void SetUp() override { wallIsNow(); }

  /// Sets the test clock's wall time to the real time, as the stand-in keeps it.
  void wallIsNow() {
    clock.setWallMs(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
  }

  /// The owner's source, loaded.
  std::shared_ptr<KzServerBackend> source(std::string withToken = {}) {
    auto made = base::make<KzServerBackend>(server.key(), std::string("srv-1"), server.base(), true,
                                            withToken.empty() ? token : withToken);
    base::runSync(made->load(), std::chrono::seconds(60));
    return made;
  }

  /// Every request that reached the stand-in with that method and path under "v1/".
  std::size_t requestsTo(const std::string& method, const std::string& path) const {
    std::size_t count = 0;
    for (const auto& request : server.requests())
      if (request.method == method && request.path == "/v1/" + path) ++count;
    return count;
  }
};

}  // namespace ui::kzserver::people_testing
