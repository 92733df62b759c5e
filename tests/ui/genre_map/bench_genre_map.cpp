// The genre map over the large library's planted genres (10,000 albums of a 100,000-track listing, 900 artists):
// how long its data takes and how long the UI thread is held meanwhile; the frames at 1440 x 900 while the whole map
// (150 genres) and a dive (120 artists) are dragged and zoomed; how long a dive and new data hold the thread; a hit
// test; and the heap a long run of zooms leaves behind. Absolute figures, with the machine's load beside them.
#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <thread>

#include <cairo.h>
#include <fmt/format.h>
#include <glib.h>

#include "base/clock.hpp"
#include "base/loop.hpp"
#include "base/task.hpp"
#include "support/bench.hpp"
#include "support/planted_genres.hpp"
#include "ui/genre_map/genre_camera.hpp"
#include "ui/genre_map/genre_map.hpp"
#include "ui/genre_map/genre_map_state.hpp"
#include "ui/genre_map/genre_painter.hpp"
#include "ui/genre_map/genre_scene.hpp"
#include "view/testing/tester.hpp"

namespace {

using namespace std::chrono_literals;
using ui::genre_map::GenreMapData;

constexpr view::Size kSize{1440, 900};
constexpr int kTracksPerAlbum = 10;

double now() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

kz::AlbumList plantedAlbums() {
  const auto planted = support::plantGenres();
  std::vector<kz::Album> albums;
  albums.reserve(planted.albums.size());
  for (std::size_t n = 0; n < planted.albums.size(); ++n) {
    const auto& p = planted.albums[n];
    kz::AlbumData data{.id = "album:" + std::to_string(n),
                       .title = "Album " + std::to_string(n),
                       .artistName = p.artist,
                       .artistId = "artist:" + p.artist};
    data.library = kz::Library{.id = "local", .name = "Music"};
    data.genres = p.genres;
    data.year = 1960 + static_cast<int>(n % 60);
    data.trackCount = kTracksPerAlbum;
    albums.push_back(kz::Album(std::move(data)));
  }
  return kz::AlbumList(std::move(albums));
}

kz::ArtistList plantedArtists() {
  std::vector<kz::Artist> artists;
  for (int i = 0; i < support::PlantedGenres::kArtists; ++i) {
    const auto name = "Artist " + std::to_string(i);
    artists.push_back(kz::Artist(kz::ArtistData{.id = "artist:" + name,
                                                .name = name,
                                                .sortName = name,
                                                .library = kz::Library{.id = "local", .name = "Music"},
                                                .thumb = "thumb:" + name}));
  }
  return kz::ArtistList(std::move(artists));
}

base::Task<kz::AlbumList> ready(kz::AlbumList albums) { co_return albums; }
base::Task<kz::ArtistList> ready(kz::ArtistList artists) { co_return artists; }

/// Loads the map's data as the page does, timing it and the longest the loop went without a turn meanwhile (a
/// timer every millisecond stands for the frames).
std::shared_ptr<const GenreMapData> load(const kz::AlbumList& albums, const kz::ArtistList& artists) {
  double last = now(), longest = 0;
  const auto probe = base::every(1ms, [&] {
    const double at = now();
    longest = std::max(longest, at - last);
    last = at;
  });
  std::shared_ptr<const GenreMapData> data;
  const double ms = support::millisecondsOf([&] {
    last = now();
    data = base::runSync(GenreMapData::load(ready(albums), ready(artists)), std::chrono::seconds(60));
  });
  support::reportFigure("genre map data, 100,000 tracks", ms, "ms", support::Better::lower, 1000);
  support::reportFigure("genre map data, UI held", longest, "ms", support::Better::lower, 8);
  return data;
}

/// The genre with the most artists, which a dive charts 120 of.
int busiestGenre(const GenreMapData& data) {
  const auto& nodes = data.graph().nodes();
  int best = 0;
  for (std::size_t i = 1; i < nodes.size(); ++i)
    if (nodes[i].artistCount > nodes[static_cast<std::size_t>(best)].artistCount) best = static_cast<int>(i);
  return best;
}

/// Drives the tester's stage as the window does: input goes to the stage as turns of the loop of their own, and a
/// frame comes every 16 ms of the test clock, painted into a surface of the window's size and timed alone. (The
/// tester's own input calls draw every frame they make wait for at once, two to four at a time.)
class Frames {
 public:
  Frames(view::Tester& t, base::TestClock& clock)
      : t_(t), clock_(clock), surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1440, 900)) {}
  ~Frames() { cairo_surface_destroy(surface_); }
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;

  /// One turn handing the stage a pointer event; its time.
  double input(const view::PointerEvent& e) {
    const double ms = support::millisecondsOf([&] {
      t_.stage().dispatchPointer(e);
      runPosted();
    });
    longestInput = std::max(longestInput, ms);
    return ms;
  }
  double press(view::Point p) {
    return input({.kind = view::PointerKind::down, .position = p, .button = view::Button::primary, .pressed = true});
  }
  double release(view::Point p) {
    return input({.kind = view::PointerKind::up, .position = p, .button = view::Button::primary});
  }
  double moveTo(view::Point p) { return input({.kind = view::PointerKind::move, .position = p}); }
  double scrollAt(view::Point p, double dy) {
    moveTo(p);
    return input({.kind = view::PointerKind::scroll, .position = p, .scrollY = dy, .precise = true});
  }
  /// 16 ms on with the timers and posted work that fall due (timed as `posted`), then the frame; the frame's time.
  double frame() {
    posted = support::millisecondsOf([&] {
      clock_.advance(16ms);
      runPosted();
    });
    return support::millisecondsOf([&] {
      const auto damage = t_.stage().frame();
      if (!damage.empty()) {
        cairo_t* cr = cairo_create(surface_);
        {
          view::Canvas canvas(cr, 1);
          t_.stage().paint(canvas, damage);
        }
        cairo_destroy(cr);
      }
      t_.stage().finishFrame();
    });
  }

  double longestInput = 0, posted = 0;

 private:
  void runPosted() {
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
  }

  view::Tester& t_;
  base::TestClock& clock_;
  cairo_surface_t* surface_;
};

/// Frame times while the map is dragged across and back, then zoomed in and out with the wheel.
void dragAndZoom(Frames& f, std::vector<double>& frames) {
  const view::Point centre{kSize.width / 2, kSize.height / 2};
  // From a point between the stars, so that the press is a drag and not a tap on a genre.
  const view::Point from{160, kSize.height - 200};
  f.press(from);
  frames.push_back(f.frame());
  for (int i = 1; i <= 60; ++i) {
    f.moveTo({from.x + 12.0 * i, from.y - 2.0 * i});
    frames.push_back(f.frame());
  }
  for (int i = 59; i >= 0; --i) {
    f.moveTo({from.x + 12.0 * i, from.y - 2.0 * i});
    frames.push_back(f.frame());
  }
  f.release(from);
  frames.push_back(f.frame());
  for (int i = 0; i < 60; ++i) {
    f.scrollAt(centre, i < 30 ? -60 : 60);
    frames.push_back(f.frame());
  }
  for (int i = 0; i < 30; ++i) frames.push_back(f.frame());
}

/// The three slowest frames by their place in the run, to tell a frame that works harder from one the machine
/// held up.
std::string slowest(const std::vector<double>& frames) {
  std::vector<std::size_t> order(frames.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return frames[a] > frames[b]; });
  std::string out;
  for (std::size_t k = 0; k < std::min<std::size_t>(3, order.size()); ++k)
    out += fmt::format("{}#{} {:.1f} ms", k ? ", " : "", order[k], frames[order[k]]);
  return out;
}

/// Waits (in real time, the workers' time) until a frame is drawn without any input: the star images arrived.
void waitForStars(view::Tester& t) {
  const auto drawn = t.framesDrawn();
  const double end = now() + 20'000;
  while (t.framesDrawn() == drawn && now() < end) {
    t.pump();
    std::this_thread::sleep_for(2ms);
  }
}

/// The longest turn of the loop when `act` runs and in the 90 frames after it; says which it was.
double longestTurn(Frames& f, const std::function<double()>& act, const std::string& what) {
  const double acted = act();
  std::vector<double> frames;
  double posted = 0;
  for (int i = 0; i < 90; ++i) {
    frames.push_back(f.frame());
    posted = std::max(posted, f.posted);
  }
  const auto longest = std::ranges::max_element(frames);
  fmt::print("{}: its own turn {:.1f} ms, the longest frame after it {:.1f} ms (#{}), other work {:.1f} ms\n", what,
             acted, *longest, longest - frames.begin(), posted);
  return std::max({acted, *longest, posted});
}

/// The slowest of many hit tests: on every genre where it stands at rest, and as many between them.
double hitTest(const std::shared_ptr<const GenreMapData>& data) {
  ui::genre_map::MapState state({});
  state.setData(data);
  state.setArea(kSize, 86);
  ui::genre_map::Camera camera;
  camera.jump();
  const auto points = ui::genre_map::Projection(*state.scene(), camera, kSize, 86).points;
  std::size_t hits = 0;
  double slowest = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (const auto& p : {points[i], view::Point{40.0 + double(i * 37 % 1360), 100.0 + double(i * 53 % 780)}})
      slowest = std::max(slowest, support::millisecondsOf([&] { hits += state.hitAt(p).has_value(); }));
  }
  fmt::print("hit tests: {} of {} on a genre\n", hits, 2 * points.size());
  return slowest;
}

/// The painter alone, one frame of the scene at rest on a 1440 x 900 surface, as the median of 50; and the first
/// frame, which lays out every label.
std::pair<double, double> paintAlone(const std::shared_ptr<const ui::genre_map::Scene>& scene) {
  auto camera = std::make_shared<ui::genre_map::Camera>();
  camera->jump();
  ui::genre_map::Glow glow;
  ui::genre_map::LabelCache labels;
  const auto sprites = ui::genre_map::StarSprites::make();
  const ui::genre_map::MapPainter painter(
      {.scene = scene,
       .sprites = sprites,
       .camera = camera,
       .glow = &glow,
       .labels = &labels,
       .style = view::TextStyle{.family = "monospace", .size = 10.5, .tracking = 1.3},
       .topInset = 86});
  auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1440, 900);
  auto* cr = cairo_create(surface);
  std::vector<double> times;
  for (int i = 0; i < 50; ++i) {
    camera->yaw += 0.01;
    view::Canvas canvas(cr, 1);
    times.push_back(support::millisecondsOf([&] { painter.paint(canvas, kSize); }));
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return {times.front(), support::median(std::vector(times.begin() + 1, times.end()))};
}

}  // namespace

int main() {
  fmt::print("load {:.1f}\n", support::loadAverage());
  const auto albums = plantedAlbums();
  const auto artists = plantedArtists();
  const auto data = load(albums, artists);
  fmt::print("{} genres charted, {} uncharted\n", data->graph().nodes().size(), data->graph().uncharted());

  support::reportFigure("genre map hit test", hitTest(data), "ms", support::Better::lower, 0.2);
  {
    const int busiest = busiestGenre(*data);
    const double first = support::millisecondsOf([&] { (void)ui::genre_map::System::build(*data, busiest); });
    const double again = support::millisecondsOf([&] { (void)ui::genre_map::System::build(*data, busiest); });
    fmt::print("a dive's system of {} artists: {:.1f} ms at first, {:.1f} ms again\n",
               ui::genre_map::System::build(*data, busiest).artists.size(), first, again);
  }

  base::TestClock clock;
  view::Tester t(ui::genre_map::GenreMap{.data = data, .topInset = 86}, {.size = kSize, .clock = &clock});
  Frames f(t, clock);
  t.pump();
  waitForStars(t);
  t.advance(1000ms);

  std::vector<double> whole;
  dragAndZoom(f, whole);
  support::reportFigure("genre map frame p99, 150 genres", percentile(whole, 0.99), "ms", support::Better::lower, 10);
  const auto [firstPaint, paint] = paintAlone(ui::genre_map::Scene::genres(data->graph()));
  fmt::print(
      "frames of the whole map: median {:.1f} ms, slowest {}; the painter alone {:.1f} ms, its first frame {:.1f} ms\n",
      support::median(whole), slowest(whole), paint, firstPaint);
  const auto [firstDive, dived] = paintAlone(ui::genre_map::System::build(*data, busiestGenre(*data)).scene);
  fmt::print("the painter alone in the dive {:.1f} ms, its first frame {:.1f} ms\n", dived, firstDive);

  // Dive into the busiest genre from its panel: selected by a click where it stands at rest, then "Dive in".
  const int genre = busiestGenre(*data);
  ui::genre_map::Camera camera;
  camera.jump();
  const auto scene = ui::genre_map::Scene::genres(data->graph());
  t.setRoot(view::View());
  t.pump();
  t.setRoot(ui::genre_map::GenreMap{.data = data, .topInset = 86});
  t.pump();
  waitForStars(t);
  // The camera settles before the idle turn begins.
  t.advance(1500ms);
  t.tapAt(ui::genre_map::Projection(*scene, camera, kSize, 86).points[static_cast<std::size_t>(genre)]);
  t.pump();
  // The press and the frames while the button is held are turns of their own: the dive starts at the release.
  const auto button = t.rectOf(view::By::text("Dive in"));
  const view::Point at{button.x + button.width / 2, button.y + button.height / 2};
  t.moveTo(at);
  t.press(at);
  t.advance(50ms);
  const double diveHold = longestTurn(f, [&] { return f.release(at); }, "a dive");
  support::reportFigure("genre map dive, UI held", diveHold, "ms", support::Better::lower, 8);
  t.advance(2000ms);

  std::vector<double> dive;
  dragAndZoom(f, dive);
  support::reportFigure("genre map frame p99, dive of 120 artists", percentile(dive, 0.99), "ms",
                        support::Better::lower, 10);
  fmt::print("frames of the dive: median {:.1f} ms, slowest {}\n", support::median(dive), slowest(dive));

  // New data of the same library, as a rescan hands it: the dive and its selection carry over.
  const auto fresh = base::runSync(GenreMapData::load(ready(albums), ready(artists)), std::chrono::seconds(60));
  const double newData = longestTurn(
      f,
      [&] {
        return support::millisecondsOf(
            [&] { t.stage().setRoot(ui::genre_map::GenreMap{.data = fresh, .topInset = 86}); });
      },
      "new data");
  fmt::print("the longest input of all: {:.1f} ms\n", f.longestInput);
  support::reportFigure("genre map new data, UI held", newData, "ms", support::Better::lower, 8);

  // The heap after 1,000 zooms against after the first 100: nothing a zoom makes may stay behind.
  std::size_t after100 = 0;
  const view::Point centre{kSize.width / 2, kSize.height / 2};
  for (int i = 0; i < 1000; ++i) {
    t.scrollAt(centre, i % 20 < 10 ? -40 : 40);
    t.advance(16ms, 16ms);
    if (i == 99) after100 = mallinfo2().uordblks;
  }
  const auto after1000 = mallinfo2().uordblks;
  const double grownKb = (static_cast<double>(after1000) - static_cast<double>(after100)) / 1024;
  support::reportFigure("genre map heap after 1,000 zooms", grownKb, "KB", support::Better::lower, 256);
  return 0;
}
