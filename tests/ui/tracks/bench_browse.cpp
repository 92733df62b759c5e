// What the Tracks and Albums pages cost the UI thread over a real folder library of 100,000 tracks on 10,000 albums
// with covers: how soon each shows, the frames while it scrolls, and the longest hold while Tracks sorts and filters.
// The pages run as in the program, built, laid out and painted frame by frame into an image.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string_view>

#include <fmt/format.h>
#include <glib.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "kz_core/local/local_db.hpp"
#include "state/library_filter.hpp"
#include "state/ratings_store.hpp"
#include "state/turned_off.hpp"
#include "support/audio_fixtures.hpp"
#include "support/bench.hpp"
#include "support/folder_library.hpp"
#include "support/large_library.hpp"
#include "theme/fx_theme.hpp"
#include "ui/albums/albums_screen.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/tracks/tracks_screen.hpp"
#include "view/box.hpp"
#include "view/overlay.hpp"
#include "view/picture.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace {

using namespace std::chrono_literals;
using view::By;

constexpr int kTracks = 100'000;
constexpr int kAlbums = 10'000;
constexpr int kCovers = 64;
constexpr int kFrames = 300;
constexpr double kStep = 48;

double now() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

/// Measures how long the loop goes without dispatching anything else: a 1 ms timer of high priority records the
/// widest gap between its calls, which is the longest any one piece of work (a slice, a frame) held the thread.
struct HoldProbe {
  double last = 0;
  double longest = 0;
  guint source = 0;
  HoldProbe(const HoldProbe&) = delete;
  HoldProbe& operator=(const HoldProbe&) = delete;
  ~HoldProbe() { g_source_remove(source); }
  HoldProbe() {
    source = g_timeout_add_full(
        G_PRIORITY_HIGH, 1,
        [](gpointer data) -> gboolean {
          auto* probe = static_cast<HoldProbe*>(data);
          const double at = now();
          if (probe->last > 0) probe->longest = std::max(probe->longest, at - probe->last);
          probe->last = at;
          return G_SOURCE_CONTINUE;
        },
        this, nullptr);
  }
  void restart() {
    last = now();
    longest = 0;
  }
};

/// Runs the page until `done` and answers the longest hold meanwhile (from the probe's last restart).
double longestHold(view::Tester& t, HoldProbe& probe, const std::function<bool()>& done, double limitMs = 60'000) {
  const double end = now() + limitMs;
  while (!done() && now() < end) t.pump();
  return probe.longest;
}

/// A folder library filled as above and read once, so that the clicks below measure the pages alone.
void fillLibrary(support::FolderLibrary& music) {
  music.addFolder("music", {{"Seed", "Seeder", "Rock", "2000"}});
  auto db = kz::local::LocalDb::openWriter(music.folder() / "data" / "library.db");
  support::writeLargeLibrary(db, db.libraries().front().id, music.folder() / "music",
                             {.tracks = kTracks, .albums = kAlbums, .covers = kCovers});
  db.close();
  music.appState->libraryChanged();
}

/// A page with the services the program gives it.
view::View provided(view::View page, support::FolderLibrary& music) {
  auto turnedOff = base::make<state::TurnedOff>(music.preferences());
  turnedOff->useBackend(*music.appState->library(), false);
  page = view::ProvideService<view::PictureCache>{
      .service = base::make<view::PictureCache>(view::PictureCache::Options{}), .child = page};
  page = view::ProvideService<state::LibraryFilter>{.service = music.filter, .child = page};
  page = view::ProvideService<state::AppSettings>{.service = music.settings, .child = page};
  page = view::ProvideService<state::TurnedOff>{.service = turnedOff, .child = page};
  page = view::ProvideService<state::RatingsStore>{.service = base::make<state::RatingsStore>(), .child = page};
  page = fx::UprightToasts{.child = page};
  page = view::Overlay{.child = view::Box{.fill = theme::builtInTheme().colors.panel, .child = page}};
  return view::ProvideService<app::AppState>{.service = music.appState, .child = page};
}

/// Lays out a line of text once. The program has shown text (its sidebar, its start page) long before a page is
/// opened, so the font system's start, once per process (about 75 ms, waited for on the first text laid out),
/// belongs to neither page's figure: it is paid here, before the clock of the first one starts.
void startFonts() { view::Tester fonts(view::Text{"Tracks", theme::builtInTheme().body}, {.size = {200, 40}}); }

/// The frame times of scrolling at `at`, one wheel step a frame. Their median is printed too: on a loaded machine
/// the slowest frames are mostly time the thread waited for a core, the median what a frame itself costs.
std::vector<double> scrollFrames(view::Tester& t, view::Point at, std::string_view what) {
  std::vector<double> frames;
  for (int i = 0; i < kFrames; ++i) {
    const double start = now();
    t.scrollAt(at, kStep);
    t.advance(16ms);
    frames.push_back(now() - start);
  }
  fmt::print("{} scroll frames: median {:.2f} ms\n", what, percentile(frames, 0.5));
  return frames;
}

}  // namespace

// Runs as a test of the shared main, which gives it a private home, because the folder library lives in the test's
// own folder.
TEST(BrowseBench, Tracks) {
  support::FolderLibrary music;
  fillLibrary(music);
  const auto page = provided(ui::tracks::TracksScreen{}, music);
  startFonts();

  {
    const double start = now();
    const auto all = base::runSync(music.appState->library()->tracks(std::nullopt), 60s);
    fmt::print("reading {} tracks: {:.0f} ms\n", all.size(), now() - start);
  }
  // From the click that opens the page to its first rows.
  const double opened = now();
  view::Tester t(page, {.size = {1440, 900}});
  HoldProbe probe;
  longestHold(t, probe, [&] { return t.exists(By::text("100001")); });
  support::reportFigure("tracks shown", now() - opened, "ms", support::Better::lower, 700);
  // The first sort (by title) runs in slices after the list shows; so do the facet values.
  probe.restart();
  const double firstSort = longestHold(t, probe, [] { return false; }, 3000);
  support::reportFigure("tracks first sort hold", firstSort, "ms", support::Better::lower, 16);

  const auto list = t.rectOf(By::text("TITLE")).center() + view::Point{0, 300};
  support::reportFigure("tracks scroll p99", percentile(scrollFrames(t, list, "tracks"), 0.99), "ms",
                        support::Better::lower, 8);

  probe.restart();
  t.tap(By::text("TITLE"));
  const double sortHold = longestHold(t, probe, [&] { return t.exists(By::text("Song 99999")); });
  support::reportFigure("tracks sort hold", sortHold, "ms", support::Better::lower, 16);

  t.tap(By::label("Genre"));
  t.settle();
  probe.restart();
  t.tap(By::text("Jazz"));
  // The pick list counts each genre too: close it, so that only the page's count shows.
  t.key("Escape");
  int jazz = 0;
  for (int i = 0; i < kTracks; ++i) jazz += (i % kAlbums) % 7 == 1;
  const double filterHold =
      longestHold(t, probe, [&] { return t.exists(By::text(std::to_string(jazz))) && !t.exists(By::text("100001")); });
  support::reportFigure("tracks filter hold", filterHold, "ms", support::Better::lower, 16);
}

TEST(BrowseBench, Albums) {
  support::FolderLibrary music;
  fillLibrary(music);
  const auto page = provided(ui::albums::AllAlbumsScreen{}, music);
  startFonts();

  {
    const double start = now();
    const auto all = base::runSync(music.appState->library()->albums(std::nullopt), 60s);
    fmt::print("reading {} albums: {:.0f} ms\n", all.size(), now() - start);
  }
  // From the click that opens the page to its count and first cards.
  const double opened = now();
  view::Tester t(page, {.size = {1440, 900}});
  HoldProbe probe;
  longestHold(t, probe, [&] { return t.exists(By::text("10001")); });
  support::reportFigure("albums shown", now() - opened, "ms", support::Better::lower, 200);

  // The covers load as their cards come into view, so the frames measured include them.
  const auto grid = t.rectOf(By::text("Albums")).center() + view::Point{0, 400};
  support::reportFigure("albums scroll p99", percentile(scrollFrames(t, grid, "albums"), 0.99), "ms",
                        support::Better::lower, 8);
}
