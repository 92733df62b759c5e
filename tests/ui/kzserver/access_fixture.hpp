// A KZ Server stand-in with an owner signed in and a small catalogue, and a window in the view tester whose button
// opens what a test asks for from its own place, as the people screen would.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends/kzserver/kz_server_backend.hpp"
#include "base/loop.hpp"
#include "support/kz_stand_in.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "view/box.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"

namespace ui::kzserver::fixture {

using backends::kzserver::KzServerBackend;

/// A button that runs `open` from where it stands.
struct Opener {
  std::function<void(view::Context&)> open;
  view::View build(view::Context& context) const {
    return fx::FxPill{.label = "Open", .onTap = [&context, open = open] { open(context); }};
  }
};

/// Keeps what a dialog answered once it has: empty while it is open.
template <class T>
struct Answer {
  std::shared_ptr<std::optional<std::optional<T>>> kept = std::make_shared<std::optional<std::optional<T>>>();
  bool given() const { return kept->has_value(); }
  const std::optional<T>& value() const { return **kept; }
};

template <class T>
base::Task<> keep(std::shared_ptr<std::optional<std::optional<T>>> into, base::Task<std::optional<T>> shown) {
  *into = co_await std::move(shown);
}

class KzAccessUiTest : public ::testing::Test {
 protected:
  support::KzStandIn server;
  std::string token = server.addAccount("ann", "a long password", true);
  std::string music = server.addLibrary("Music");
  std::string talk = server.addLibrary("Talk");
  std::string alpha = server.addArtist(music, "Alpha");
  std::string alpine = server.addArtist(talk, "Alpine Choir");
  std::string album = server.addAlbum(music, "First", alpha, {{"genres", {"Jazz"}}});
  std::string intro = server.addTrack(album, "Intro");

  /// The owner's source, loaded.
  std::shared_ptr<KzServerBackend> source() {
    auto made = base::make<KzServerBackend>(server.key(), std::string("srv-1"), server.base(), true, token);
    base::runSync(made->load(), std::chrono::seconds(60));
    return made;
  }

  /// The window: a navigator whose first page is the Opener, on the window's colour.
  static view::View window(std::function<void(view::Context&)> open) {
    return view::Overlay{
        .child =
            view::Box{.fill = theme::builtInTheme().colors.window,
                      .child = view::Navigator{
                          .initial = {.builder = [open](view::Context&) { return view::View(Opener{.open = open}); }},
                          .root = true}}};
  }

  /// Frames until `done` holds while the stand-in answers, the test clock moving on a frame at a time so that
  /// dialogs and menus finish coming and going; for at most 30 s.
  static bool until(view::Tester& t, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      t.advance(std::chrono::milliseconds(16));
      if (done()) return true;
      // Lets the loop take what the stand-in answered meanwhile.
      base::runUntil([] { return false; }, std::chrono::milliseconds(2));
    }
    return done();
  }

  /// The texts on stage, for failure messages.
  static std::string shown(view::Tester& t) {
    std::string out;
    for (const auto& text : t.texts()) out += text + " | ";
    return out;
  }

  /// Every request that reached the stand-in with that method and path under "v1/".
  std::size_t requestsTo(const std::string& method, const std::string& path) const {
    std::size_t count = 0;
    for (const auto& request : server.requests())
      if (request.method == method && request.path == "/v1/" + path) ++count;
    return count;
  }
};

}  // namespace ui::kzserver::fixture
