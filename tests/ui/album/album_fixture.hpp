// The music the album tests show: real folder libraries of FLAC files made by ffmpeg, each album with its cover,
// and the services the album page reads, provided above a view.
#pragma once

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/local_folders.hpp"
#include "backends/local/local_backend.hpp"
#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "state/turned_off.hpp"
#include "support/folder_library.hpp"
#include "support/tester_waits.hpp"
#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/picture.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"

namespace ui::album {

using namespace std::chrono_literals;

/// One file of an album: its tags as ffmpeg writes them.
using Tags = std::vector<std::pair<std::string, std::string>>;

/// A library of album folders and the services above the views that show it.
class AlbumMusic {
 public:
  /// Adds an album folder of FLAC files with a cover and waits until the library lists it; answers the album.
  kz::Album addAlbum(const std::string& name, const std::vector<Tags>& files, const std::string& colour = "teal") {
    const auto dir = music_.folder() / "music" / name;
    std::filesystem::create_directories(dir);
    int n = 0;
    for (const auto& tags : files) {
      auto file = fixtures::makeAudio(dir, "track" + std::to_string(++n), {.extension = "flac", .metadata = tags});
      fixtures::embedPicture(file, fixtures::makePng(dir, 300, colour), "image/png");
    }
    if (!music_.appState) music_.open();
    const auto root = (music_.folder() / "music").string();
    if (!added_) {
      base::runSync(music_.appState->folders().addFolder(root), 30s);
      added_ = true;
    } else {
      base::runSync(music_.appState->folders().localFolders()->rescanAll(), 30s);
      music_.appState->libraryChanged();
    }
    std::optional<kz::Album> found;
    base::runUntil(
        [&] {
          if (!music_.appState->library()) return false;
          for (const auto& album : base::runSync(music_.appState->library()->albums(std::nullopt)))
            if (album->title == files.front().at(1).second &&
                base::runSync(music_.appState->library()->tracksForAlbum(album->id)).size() == files.size())
              found = album;
          return found.has_value();
        },
        30s);
    music_.filter->useSource(music_.appState->filterKey());
    EXPECT_TRUE(found) << name;
    return found.value_or(kz::Album());
  }

  /// A two-disc recording: a symphony on the first disc, an encore and a quartet on the second.
  kz::Album classical() {
    const auto movement = [](std::string title, std::string work, int disc, int number, std::string subtitle = "") {
      Tags tags = {{"title", std::move(title)},
                   {"album", "Complete Works"},
                   {"artist", "Orchestre de Lyon"},
                   {"album_artist", "Orchestre de Lyon"},
                   {"date", "1987"},
                   {"genre", "Classical"},
                   {"disc", std::to_string(disc)},
                   {"track", std::to_string(number)}};
      if (!work.empty()) tags.emplace_back("WORK", std::move(work));
      if (!subtitle.empty()) tags.emplace_back("DISCSUBTITLE", std::move(subtitle));
      return tags;
    };
    return addAlbum("classical", {movement("Symphony No. 5: I. Allegro con brio", "Symphony No. 5", 1, 1, "Studio"),
                                  movement("Symphony No. 5: II. Andante con moto", "Symphony No. 5", 1, 2),
                                  movement("Symphony No. 5: III. Allegro", "Symphony No. 5", 1, 3),
                                  movement("Encore", "", 2, 1, "Live in Lyon"),
                                  movement("String Quartet: I. Lento", "String Quartet", 2, 2),
                                  movement("String Quartet: II. Presto", "String Quartet", 2, 3)});
  }

  view::View provided(view::View child) {
    child = view::ProvideService<view::PictureCache>{
        .service = base::make<view::PictureCache>(view::PictureCache::Options{}), .child = std::move(child)};
    child = view::ProvideService<state::LibraryFilter>{.service = music_.filter, .child = std::move(child)};
    child = view::ProvideService<state::AppSettings>{.service = music_.settings, .child = std::move(child)};
    if (!turnedOff_ && music_.appState && music_.appState->library()) {
      turnedOff_ = base::make<state::TurnedOff>(music_.preferences());
      turnedOff_->useBackend(*music_.appState->library(), false);
    }
    if (turnedOff_) child = view::ProvideService<state::TurnedOff>{.service = turnedOff_, .child = std::move(child)};
    child = view::Overlay{.child = view::Box{.fill = theme::builtInTheme().colors.panel, .child = std::move(child)}};
    return view::ProvideService<app::AppState>{.service = music_.appState, .child = std::move(child)};
  }

  /// The view inside the window's navigator, as the program shows its pages.
  view::View inNavigator(view::View page) {
    return provided(view::Navigator{
        .initial = view::Route{.builder = [page](view::Context&) { return page; }, .name = "first"}, .root = true});
  }

  bool shows(view::Tester& t, const std::function<bool()>& done) { return support::shows(t, done); }

  support::FolderLibrary music_;
  std::shared_ptr<state::TurnedOff> turnedOff_;
  bool added_ = false;
};

class AlbumLibraryTest : public ::testing::Test, public AlbumMusic {};

}  // namespace ui::album
