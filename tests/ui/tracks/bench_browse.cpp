// What the Tracks and Albums pages cost the UI thread over a real folder library of 100,000 tracks on 10,000 albums
// with covers: how soon each shows, the frames while it scrolls, and the longest hold while Tracks sorts and filters.
// The pages run as in the program, built, laid out and painted frame by frame into an image. Each scroll runs
// twice, as the machine is and with half its cores kept busy, beside a plain painter of the same rows with bare
// Cairo and Pango, measured in the same run. Each page is a test of its own: `--gtest_filter=BrowseBench.Tracks`
// runs the Tracks page alone (under `perf record`, say).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <cairo.h>
#include <fmt/format.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include "app/app_state.hpp"
#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "kz_core/local/local_db.hpp"
#include "state/library_filter.hpp"
#include "state/ratings_store.hpp"
#include "state/turned_off.hpp"
#include "support/audio_fixtures.hpp"
#include "support/bench.hpp"
#include "support/child_process.hpp"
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

/// The thread's own processor time, in ms: what a frame costs, which the machine's load inflates far less than the
/// wall clock.
double cpuNow() {
  timespec at{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
  return static_cast<double>(at.tv_sec) * 1e3 + static_cast<double>(at.tv_nsec) / 1e6;
}

/// Half the machine's cores kept busy while it lives, as a parallel build beside the program would: one spinning
/// process a core, each ended with this one and after two minutes at the latest.
class BusyCores {
 public:
  BusyCores() {
    const long cores = std::max(2L, sysconf(_SC_NPROCESSORS_ONLN));
    const pid_t parent = ::getpid();
    for (long i = 0; i < cores / 2; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        support::endWithParent(parent, SIGKILL);
        ::alarm(120);
        for (volatile unsigned long n = 0;; n = n + 1) {
        }
      }
      if (pid > 0) children_.push_back(pid);
    }
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;
  ~BusyCores() {
    for (pid_t pid : children_) ::kill(pid, SIGKILL);
    for (pid_t pid : children_) ::waitpid(pid, nullptr, 0);
  }
  std::size_t count() const { return children_.size(); }

 private:
  std::vector<pid_t> children_;
};

/// The frames of one scroll: their wall time and the thread's processor time.
struct Frames {
  std::vector<double> wall;
  std::vector<double> cpu;
};

/// Runs `frame(i)` kFrames times on a 60 Hz clock, as the window's frame clock calls it: the thread waits for each
/// tick between frames, as the program's does, and a late frame starts the next one at once.
Frames paced(const std::function<void(int)>& frame) {
  Frames out;
  auto tick = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i) {
    std::this_thread::sleep_until(tick);
    const double start = now();
    const double cpu = cpuNow();
    frame(i);
    out.wall.push_back(now() - start);
    out.cpu.push_back(cpuNow() - cpu);
    tick = std::max(tick + std::chrono::microseconds(16'667), std::chrono::steady_clock::now());
  }
  return out;
}

/// A hand-written painter of what a page shows: a 1440 x 900 image surface, one layout that each text is set into
/// before it is shown, covers decoded once at the size they are shown at. The peer of the page's own frames.
class PlainPainter {
 public:
  PlainPainter()
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1440, 900)),
        cr_(cairo_create(surface_)),
        layout_(pango_cairo_create_layout(cr_)) {}
  PlainPainter(const PlainPainter&) = delete;
  PlainPainter& operator=(const PlainPainter&) = delete;
  ~PlainPainter() {
    for (auto* cover : covers_) cairo_surface_destroy(cover);
    g_object_unref(layout_);
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }

  /// Reads each cover once and scales it to `side` pixels.
  void loadCovers(const std::filesystem::path& folder, int count, int side) {
    for (int i = 0; i < count; ++i) {
      cairo_surface_t* file =
          cairo_image_surface_create_from_png((folder / fmt::format("cover{:05}.png", i)).string().c_str());
      cairo_surface_t* shown = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
      cairo_t* cr = cairo_create(shown);
      cairo_scale(cr, static_cast<double>(side) / cairo_image_surface_get_width(file),
                  static_cast<double>(side) / cairo_image_surface_get_height(file));
      cairo_set_source_surface(cr, file, 0, 0);
      cairo_paint(cr);
      cairo_destroy(cr);
      cairo_surface_destroy(file);
      covers_.push_back(shown);
    }
  }

  void clear() {
    cairo_set_source_rgb(cr_, 0.07, 0.07, 0.08);
    cairo_paint(cr_);
  }
  void fill(double x, double y, double w, double h, double grey) {
    cairo_set_source_rgb(cr_, grey, grey, grey + 0.01);
    cairo_rectangle(cr_, x, y, w, h);
    cairo_fill(cr_);
  }
  void text(const std::string& text, const char* font, double x, double y, double grey) {
    PangoFontDescription* description = pango_font_description_from_string(font);
    pango_layout_set_font_description(layout_, description);
    pango_font_description_free(description);
    pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
    cairo_set_source_rgb(cr_, grey, grey, grey);
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, layout_);
  }
  void cover(std::size_t index, double x, double y, double side) {
    if (covers_.empty()) return;
    cairo_save(cr_);
    const double r = 6;
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, x + side - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr_, x + side - r, y + side - r, r, 0, M_PI / 2);
    cairo_arc(cr_, x + r, y + side - r, r, M_PI / 2, M_PI);
    cairo_arc(cr_, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_);
    cairo_clip(cr_);
    cairo_set_source_surface(cr_, covers_[index % covers_.size()], x, y);
    cairo_paint(cr_);
    cairo_restore(cr_);
  }
  void finish() { cairo_surface_flush(surface_); }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
  PangoLayout* layout_;
  std::vector<cairo_surface_t*> covers_;
};

/// The time text of a track, as its row shows it.
std::string minutes(std::chrono::milliseconds d) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  return fmt::format("{}:{:02}", s / 60, s % 60);
}

/// The Tracks page's rows as the plain painter paints them: 48 px rows under the 122 px of heading, with the
/// number, title over artist, album, format badge and time that the page shows at this width.
void plainTrackRows(PlainPainter& p, const std::vector<kz::Track>& tracks, double offset) {
  constexpr double kTop = 122, kRow = 48;
  p.clear();
  p.text("Tracks", "Geist Bold 32", 32, 30, 0.95);
  const auto first = static_cast<std::size_t>(offset / kRow);
  for (std::size_t i = first; i < tracks.size(); ++i) {
    const double y = kTop + static_cast<double>(i) * kRow - offset;
    if (y > 900) break;
    const auto& track = tracks[i];
    if (i % 2 == 0) p.fill(24, y, 1392, kRow, 0.09);
    p.text(std::to_string(i + 1), "Geist 10", 48, y + 17, 0.6);
    p.text(track->title, "Geist Medium 13.5", 76, y + 6, 0.93);
    p.text(track->artistName, "Geist 12", 76, y + 24, 0.66);
    p.text(track->albumTitle, "Geist 13", 664, y + 15, 0.66);
    p.fill(1092, y + 14, 33, 20, 0.5);
    p.text("FLAC", "Geist 9", 1096, y + 17, 0.1);
    p.text(minutes(track->duration), "Geist 11", 1347, y + 16, 0.66);
  }
  p.finish();
}

/// The Albums grid as the plain painter paints it: seven cards a row, each a 178 px cover with its title and
/// artist line under it, rows 258 px apart below the 86 px of heading.
void plainAlbumCards(PlainPainter& p, const std::vector<kz::Album>& albums, double offset) {
  constexpr double kTop = 86, kRowPitch = 258, kColumnPitch = 200, kSide = 178;
  p.clear();
  const auto firstRow = static_cast<std::size_t>(std::max(0.0, offset - 40) / kRowPitch);
  for (std::size_t row = firstRow;; ++row) {
    const double y = kTop + static_cast<double>(row) * kRowPitch - offset;
    if (y > 900) break;
    for (std::size_t column = 0; column < 7; ++column) {
      const std::size_t i = row * 7 + column;
      if (i >= albums.size()) break;
      const double x = 32 + static_cast<double>(column) * kColumnPitch;
      p.cover(i, x, y, kSide);
      p.text(albums[i]->title, "Geist Bold 13.5", x, y + kSide + 12, 0.95);
      p.text(fmt::format("{} · {}", albums[i]->artistName, albums[i]->year.value_or(0)), "Geist 12", x, y + kSide + 30,
             0.66);
    }
  }
  p.finish();
}

/// Whether what the page shows after the frames it drew one by one (moving what scrolled, painting what changed)
/// is what painting it whole shows: the pixels that differ. With KESTRUNE_SHOTS set, both are saved there.
int unlikeAFreshPaint(view::Tester& t, std::string_view name) {
  const view::Image drawn = t.image(), fresh = t.freshImage();
  if (const char* shots = std::getenv("KESTRUNE_SHOTS")) {
    drawn.savePng(fmt::format("{}/{}.png", shots, name));
    fresh.savePng(fmt::format("{}/{}-fresh.png", shots, name));
  }
  int n = 0;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) n += drawn.pixel(x, y) != fresh.pixel(x, y);
  return n;
}

/// Scrolls with the wheel's glides (past the frames measured, from the row or card where they ended) and with the
/// page keys from a row or card the pointer pressed, and reports the pixels that differ from a fresh paint after
/// each.
void checkScrolledPictures(view::Tester& t, view::Point at, std::string_view what) {
  int unlike = 0;
  for (int i = 0; i < 12; ++i) {
    t.scrollAt(at, i % 4 == 3 ? -120 : 120, 0, false);
    t.advance(40ms);
    if (i == 5) unlike += unlikeAFreshPaint(t, fmt::format("{}-wheel-mid", what));
  }
  t.settle();
  unlike += unlikeAFreshPaint(t, fmt::format("{}-wheel", what));
  t.tapAt(at);
  for (int i = 0; i < 4; ++i) {
    t.key(i == 3 ? "Page_Up" : "Page_Down");
    t.advance(60ms);
    if (i == 1) unlike += unlikeAFreshPaint(t, fmt::format("{}-keys-mid", what));
  }
  t.settle();
  unlike += unlikeAFreshPaint(t, fmt::format("{}-keys", what));
  support::reportFigure(fmt::format("{} scrolled pixels unlike a fresh paint", what), unlike, "px",
                        support::Better::lower, 0);
}

/// The frame times of scrolling the page at `at`, one wheel step a frame, then of the plain painter over the same
/// offsets, both twice: as the machine is, then with half its cores busy. Prints the medians and the processor
/// time a frame; reports each p99, and the page's over the peer's.
void scrollFigures(view::Tester& t, view::Point at, std::string_view what,
                   const std::function<void(double offset)>& plain) {
  const auto page = [&](int) {
    t.scrollAt(at, kStep);
    t.advance(16ms);
  };
  const auto peer = [&](int i) { plain(kStep * (i + 1)); };
  auto run = [&](std::string_view load) {
    const auto drawn = t.framesDrawn(), moved = t.framesMoved();
    const Frames own = paced(page);
    fmt::print("{} scroll{}: {} of {} frames drawn moved what they had drawn\n", what, load, t.framesMoved() - moved,
               t.framesDrawn() - drawn);
    // Back to the top, so that the second scroll goes over the same rows as the first.
    t.scrollAt(at, -kStep * kFrames);
    t.advance(500ms);
    const Frames bare = paced(peer);
    const double p99 = percentile(own.wall, 0.99), bareP99 = percentile(bare.wall, 0.99);
    fmt::print(
        "{} scroll frames{}: median {:.2f} ms, processor {:.2f} ms a frame; plain painter p99 {:.2f} ms, "
        "median {:.2f} ms, processor {:.2f} ms\n",
        what, load, percentile(own.wall, 0.5), percentile(own.cpu, 0.5), bareP99, percentile(bare.wall, 0.5),
        percentile(bare.cpu, 0.5));
    support::reportFigure(fmt::format("{} scroll p99{}", what, load), p99, "ms", support::Better::lower, 5);
    support::reportFigure(fmt::format("{} scroll p99 / plain{}", what, load), p99 / bareP99, "x",
                          support::Better::lower, 6);
  };
  run("");
  BusyCores busy;
  fmt::print("{} processes spinning on half the cores\n", busy.count());
  run(" half busy");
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
  {
    // The plain painter's rows in the page's order (by title), with the page's texts.
    auto tracks = base::runSync(music.appState->library()->tracks(std::nullopt), 60s).vector();
    std::sort(tracks.begin(), tracks.end(), [](const kz::Track& a, const kz::Track& b) { return a->title < b->title; });
    PlainPainter plain;
    scrollFigures(t, list, "tracks", [&](double offset) { plainTrackRows(plain, tracks, offset); });
  }
  checkScrolledPictures(t, list, "tracks");
  t.scrollAt(list, -1e9);
  t.settle();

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
  const auto albums = base::runSync(music.appState->library()->albums(std::nullopt), 60s).vector();
  PlainPainter plain;
  plain.loadCovers(music.folder() / "music" / "covers", kCovers, 178);
  scrollFigures(t, grid, "albums", [&](double offset) { plainAlbumCards(plain, albums, offset); });
  checkScrolledPictures(t, grid, "albums");
}
