// A library page in a test: the user's music in folders (FolderLibrary) with the services the library pages read
// provided above the page, and waiting until the page shows what it should. Header only: only the tests of
// screens include it.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/server_connections.hpp"
#include "base/loop.hpp"
#include "state/turned_off.hpp"
#include "support/folder_library.hpp"
#include "support/jellyfin_stand_in.hpp"
#include "support/tester_waits.hpp"
#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/overlay.hpp"
#include "view/picture.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"

namespace support {

class LibraryPageTest : public ::testing::Test {
 protected:
  /// The page with pictures, the library filter, the settings, the turned-off items and the application state
  /// above it, in an overlay on the panel's colour.
  view::View provided(view::View child) {
    child = view::ProvideService<view::PictureCache>{
        .service = base::make<view::PictureCache>(view::PictureCache::Options{}), .child = std::move(child)};
    child = view::ProvideService<state::LibraryFilter>{.service = music_.filter, .child = std::move(child)};
    child = view::ProvideService<state::AppSettings>{.service = music_.settings, .child = std::move(child)};
    child = view::ProvideService<state::TurnedOff>{.service = turnedOff(), .child = std::move(child)};
    child = around(std::move(child));
    child = view::Overlay{.child = view::Box{.fill = theme::builtInTheme().colors.panel, .child = std::move(child)}};
    return view::ProvideService<app::AppState>{.service = music_.appState, .child = std::move(child)};
  }

  /// What a test adds between the services and the overlay.
  virtual view::View around(view::View child) { return child; }

  /// The turned-off items of the music, made on first use.
  const std::shared_ptr<state::TurnedOff>& turnedOff() {
    if (!turnedOff_) {
      turnedOff_ = base::make<state::TurnedOff>(music_.preferences());
      turnedOff_->useBackend(*music_.appState->library(), false);
    }
    return turnedOff_;
  }

  /// Draws frames until `done` holds, for at most 30 s.
  bool shows(view::Tester& t, const std::function<bool()>& done) { return support::shows(t, done); }

  /// Opens the music with `server`, holding what the test put in it, connected as the only source the pages show.
  ::testing::AssertionResult connectJellyfin(JellyfinStandIn& server) {
    server.addUser("bea", "pw");
    music_.open();
    base::runSync(music_.appState->connections().connectJellyfin(server.url(), "bea", "pw"), std::chrono::seconds(30));
    if (music_.appState->servers().size() != 1)
      return ::testing::AssertionFailure() << "not connected: " << music_.appState->error().value_or("");
    music_.filter->useSource(music_.appState->filterKey());
    return ::testing::AssertionSuccess();
  }

  /// The same with one album ("Night Drive" by Cy), whose listings then fail with a server error until
  /// `server.heal()`: a list that failed and its Retry.
  ::testing::AssertionResult connectFailingJellyfin(JellyfinStandIn& server) {
    const auto library = server.addLibrary("Music");
    server.addAlbum(library, "Night Drive", server.addArtist(library, "Cy"));
    if (auto connected = connectJellyfin(server); !connected) return connected;
    server.fail("Items", {.status = 500});
    return ::testing::AssertionSuccess();
  }

  /// Those of `titles` on screen, in their order.
  std::vector<std::string> titlesAmong(view::Tester& t, const std::vector<std::string>& titles) {
    std::vector<std::string> out;
    for (const auto& text : t.texts())
      if (std::find(titles.begin(), titles.end(), text) != titles.end()) out.push_back(text);
    return out;
  }

  FolderLibrary music_;
  std::shared_ptr<state::TurnedOff> turnedOff_;
};

}  // namespace support
