/*
 * Gathers the tracks and albums of the shared listings into one value for the caller; without
 * listings it throws, and the error reaches whoever awaits the task.
 */
#include "ui/playlist/smart_library.hpp"

#include <stdexcept>

#include "app/app_state.hpp"
#include "state/library_listings.hpp"
#include "ui/browse/navigation.hpp"

namespace ui::playlist {

base::Task<SmartLibrary> smartLibrary(std::shared_ptr<app::AppState> appState) {
  auto listings = browse::listingsOf(appState);
  if (!listings) throw std::runtime_error("No library is open");
  // Both lists are requested before the first wait.
  auto tracks = listings->tracks(std::nullopt);
  auto albums = listings->albums(std::nullopt);
  SmartLibrary library;
  library.tracks = co_await std::move(tracks);
  library.albums = co_await std::move(albums);
  co_return library;
}

}  // namespace ui::playlist
