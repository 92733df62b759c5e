// How soon the tag sheet on 500 tracks draws its first full frame: from the moment it is put on screen to the end of
// the frame that built, laid out and painted it (the rows in view, at 1440 x 900); and how soon the edit dialog of a
// 500-track album in a folder library does, from the pick (its "Edit metadata…") through reading the album's tracks
// to the end of the first frame that shows it. Each is the median of several openings after one to warm the fonts,
// with the machine's load beside it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "base/clock.hpp"
#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "kz_core/local/local_db.hpp"
#include "state/turned_off.hpp"
#include "support/bench.hpp"
#include "support/folder_library.hpp"
#include "support/large_library.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/tag_sheet/edit_dialog.hpp"
#include "ui/tag_sheet/tag_sheet.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/picture.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"

namespace {

constexpr int kTracks = 500;
constexpr int kRuns = 9;

std::vector<ui::tag_sheet::EditTarget> tracks() {
  using F = kz::MetadataField;
  std::vector<ui::tag_sheet::EditTarget> out;
  for (int i = 0; i < kTracks; ++i) {
    ui::tag_sheet::EditTarget t{.id = "t" + std::to_string(i), .libraryId = "local"};
    t.values.insert_or_assign(F::title, fmt::format("A title of some length, number {}", i + 1));
    t.values.insert_or_assign(F::artist, std::vector<std::string>{"Ada Lane", "The Ensemble"});
    t.values.insert_or_assign(F::album, fmt::format("Album {}", i / 12));
    t.values.insert_or_assign(F::albumArtist, std::vector<std::string>{"Ada Lane"});
    t.values.insert_or_assign(F::trackNumber, std::int64_t{i % 12 + 1});
    t.values.insert_or_assign(F::discNumber, std::int64_t{1});
    t.values.insert_or_assign(F::year, std::int64_t{1990 + i % 30});
    t.values.insert_or_assign(F::genres, std::vector<std::string>{"Jazz", "Soul"});
    out.push_back(std::move(t));
  }
  return out;
}

/// A button that edits the album as its menu's "Edit metadata…" does.
struct EditAlbumProbe {
  kz::Album album;
  view::View build(view::Context& context) const {
    return fx::FxPill{.label = "probe", .onTap = [own = view::ContextRef(context), album = album] {
                        if (auto* at = own.nearest())
                          base::spawn(base::ignoringFailure(ui::tag_sheet::editAlbum(*at, album)));
                      }};
  }
};

/// The album dialog's first frame over a folder library holding one album of 500 tracks, in ms.
double albumDialogFirstFrame() {
  using namespace std::chrono_literals;
  support::FolderLibrary music;
  music.open();
  music.addFolder("music", {{"Seed", "Seeder", "Rock", "2000"}});
  {
    auto db = kz::local::LocalDb::openWriter(music.folder() / "data" / "library.db");
    support::writeLargeLibrary(db, db.libraries().front().id, music.folder() / "music",
                               {.tracks = kTracks, .albums = 1, .covers = 1, .coverSize = 600});
    db.close();
  }
  music.appState->libraryChanged();
  std::optional<kz::Album> album;
  for (const auto& a : base::runSync(music.appState->library()->albums(std::nullopt), 60s))
    if (a->title == "Album 0") album = a;
  if (!album || base::runSync(music.appState->library()->tracksForAlbum((*album)->id), 60s).size() != kTracks)
    throw std::runtime_error("the library has no album of 500 tracks");

  auto turnedOff = base::make<state::TurnedOff>(music.preferences());
  turnedOff->useBackend(*music.appState->library(), false);
  view::View page = view::Navigator{
      .initial = {.builder = [album = *album](view::Context&) -> view::View { return EditAlbumProbe{album}; }},
      .root = true};
  page = view::ProvideService<view::PictureCache>{
      .service = base::make<view::PictureCache>(view::PictureCache::Options{}), .child = page};
  page = view::ProvideService<state::LibraryFilter>{.service = music.filter, .child = page};
  page = view::ProvideService<state::AppSettings>{.service = music.settings, .child = page};
  page = view::ProvideService<state::TurnedOff>{.service = turnedOff, .child = page};
  page = view::Overlay{.child = view::Box{.fill = theme::builtInTheme().colors.panel, .child = page}};
  page = view::ProvideService<app::AppState>{.service = music.appState, .child = page};

  view::Tester t(page, {.size = {1440, 900}});
  t.pump();
  const auto shown = [&] { return t.exists(view::By::label("Album info")); };
  std::vector<double> times;
  for (int run = 0; run <= kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    t.tap(view::By::text("probe"));
    if (!base::runUntil(
            [&] {
              t.pump();
              return shown();
            },
            30s))
      throw std::runtime_error("the album dialog did not open");
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (run > 0) times.push_back(ms);
    t.key("Escape");
    if (!base::runUntil(
            [&] {
              t.advance(50ms);
              return !shown();
            },
            30s))
      throw std::runtime_error("the album dialog did not close");
  }
  return support::median(times);
}

/// The sheet's first frame on 500 tracks, in ms.
double sheetFirstFrame() {
  const auto targets = tracks();
  const auto window = theme::builtInTheme().colors.window;
  view::Tester t(view::Box{.fill = window}, {.size = {1440, 900}});
  t.pump();
  std::vector<double> times;
  for (int run = 0; run <= kRuns; ++run) {
    t.setRoot(view::Box{.fill = window});
    t.pump();
    const double ms = support::millisecondsOf([&] {
      t.setRoot(view::Overlay{.child = view::Box{.fill = window, .child = ui::tag_sheet::TagSheet{.tracks = targets}}});
      t.pump();
    });
    if (run > 0) times.push_back(ms);
  }
  return support::median(times);
}

}  // namespace

// Runs as a test of the shared main, which gives it a private home, because the folder library lives in the test's
// own folder.
TEST(SheetBench, FirstFrames) {
  const double sheet = sheetFirstFrame();
  const double dialog = albumDialogFirstFrame();
  fmt::print("load {:.1f}\n", support::loadAverage());
  support::reportFigure("sheet first frame, 500 tracks", sheet, "ms", support::Better::lower, 50);
  support::reportFigure("album dialog first frame, 500 tracks", dialog, "ms", support::Better::lower, 50);
}
