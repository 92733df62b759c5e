// The genre map in the real program at 1440 × 900. With the desktop's animations off the test lays out the same
// graph the program does and clicks a planted genre where it must stand, then walks the panel, the dive and the
// Escape ladder, and the keyboard's way to the panel's pills; plays an artist and a cluster, heard in the sound
// server's sink; and edits an artist's genres, read back from the files. With animations on, through a settings
// daemon as a desktop gives them, it drags, zooms, hovers and flings the map. Shots of each step.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "desktop/library_window.hpp"
#include "kz_core/genre_graph.hpp"
#include "support/child_process.hpp"
#include "support/keyring.hpp"
#include "support/media_files.hpp"
#include "support/pulse_server.hpp"
#include "support/supysonic_server.hpp"
#include "ui/genre_map/genre_camera.hpp"
#include "ui/genre_map/genre_map_data.hpp"
#include "ui/genre_map/genre_scene.hpp"

namespace desktop {
namespace {

using namespace std::chrono_literals;

/// Runs `tail` after a search of the accessibility tree: `find(match)` answers the first node `match` accepts.
std::optional<std::string> inTree(const std::string& tail, const std::vector<std::string>& arguments = {}) {
  const std::string script = R"(
import sys, pyatspi
def find(match):
    def walk(node, depth):
        if node is None or depth > 60: return None
        if match(node): return node
        for i in range(node.childCount):
            hit = walk(node.getChildAtIndex(i), depth + 1)
            if hit: return hit
        return None
    for app in pyatspi.Registry.getDesktop(0):
        hit = walk(app, 0)
        if hit: return hit
    return None
)" + tail;
  std::vector<std::string> argv{"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return commandOutput(argv);
}

/// The window-relative rectangle of the first accessible node named `name`.
std::optional<std::array<int, 4>> extentsOf(const std::string& name) {
  const auto out = inTree(R"(
hit = find(lambda node: node.name == sys.argv[1])
if not hit: sys.exit(1)
e = hit.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
print(e.x, e.y, e.width, e.height)
)",
                          {name});
  if (!out) return std::nullopt;
  std::array<int, 4> r{};
  std::istringstream in(*out);
  in >> r[0] >> r[1] >> r[2] >> r[3];
  return r;
}

/// Presses the first node named `name` that can be pressed, whatever its role; with `after`, the first that follows
/// a node named so in the tree's order, so that a panel's "Play" is told from the player bar's.
bool pressNamed(const std::string& name, const std::string& after = "") {
  return inTree(R"(
seen = [sys.argv[2] == ""]
def pressable(node):
    if node.name == sys.argv[2]: seen[0] = True
    if not seen[0] or node.name != sys.argv[1]: return False
    try:
        return node.queryAction().nActions > 0
    except NotImplementedError:
        return False
hit = find(pressable)
sys.exit(0 if hit and hit.queryAction().doAction(0) else 1)
)",
                {name, after})
      .has_value();
}

/// The name of the innermost node that has the keyboard focus (the window's surface holds it too).
std::string focusedName() {
  return inTree(R"(
focused = []
def note(node):
    if node.getState().contains(pyatspi.STATE_FOCUSED): focused.append(node.name)
    return False
find(note)
print(focused[-1] if focused else "", end="")
)")
      .value_or("");
}

/// Three planted groups of genres on artists of their own, and one genre alone.
struct Planted {
  std::string artist;
  std::vector<std::string> genres;
};
const std::vector<Planted> kAlbums = {
    {"Ada Lane", {"Shoegaze", "Dream Pop"}},
    {"Ada Lane", {"Shoegaze", "Slowcore"}},
    {"Bo Reed", {"Dream Pop", "Slowcore"}},
    {"Bo Reed", {"Shoegaze"}},
    {"Cy Moss", {"Shoegaze", "Dream Pop"}},
    {"Dee Vale", {"Techno", "House"}},
    {"Dee Vale", {"Techno", "Acid"}},
    {"Eve Stone", {"House", "Acid"}},
    {"Eve Stone", {"Techno"}},
    {"Fay Hart", {"Bluegrass", "Old-Time"}},
    {"Gus Lind", {"Bluegrass", "Old-Time"}},
    {"Hal Ray", {"Polka"}},
};

/// Each album's tone in Hz, so that what plays can be told by ear.
int toneOf(std::size_t album) { return 300 + 60 * static_cast<int>(album); }

/// The albums' genres as the program reads them, with `changed` in place of some albums' genres.
std::vector<kz::GenreAlbum> inputOf(const std::map<std::size_t, std::vector<std::string>>& changed = {}) {
  std::vector<kz::GenreAlbum> input;
  for (std::size_t i = 0; i < kAlbums.size(); ++i)
    input.push_back({kAlbums[i].artist, changed.contains(i) ? changed.at(i) : kAlbums[i].genres});
  return input;
}

/// The map's data of the albums, as the program makes it of the same albums.
ui::genre_map::GenreMapData dataOf(const std::map<std::size_t, std::vector<std::string>>& changed = {}) {
  const auto input = inputOf(changed);
  std::vector<kz::Album> albums;
  for (std::size_t i = 0; i < input.size(); ++i) {
    kz::AlbumData data{
        .id = std::to_string(i), .title = "Album " + std::to_string(i), .artistName = input[i].artistName};
    data.genres = input[i].genres;
    albums.push_back(kz::Album(std::move(data)));
  }
  return ui::genre_map::GenreMapData(kz::GenreGraph::build(input), kz::AlbumList(std::move(albums)), kz::ArtistList());
}

/// The album's one-track folder: a FLAC whose genre tag holds the album's genres, playing the album's tone.
std::filesystem::path trackOf(const std::filesystem::path& music, std::size_t album) {
  return music / ("album" + std::to_string(album)) / "01.flac";
}

std::filesystem::path makeMusic(const std::string& name) {
  const auto music = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(music);
  for (std::size_t i = 0; i < kAlbums.size(); ++i) {
    std::string genres;
    for (const auto& g : kAlbums[i].genres) genres += (genres.empty() ? "" : ";") + g;
    makeTrack(music, static_cast<int>(i),
              {.title = "Opening",
               .album = "Album " + std::to_string(i),
               .artist = kAlbums[i].artist,
               .genre = genres,
               .year = std::to_string(1990 + i),
               .cover = "gradients=s=300x300:seed=" + std::to_string(i),
               .tone = toneOf(i),
               .seconds = 8});
  }
  return music;
}

/// GTK's own settings file, which it reads while no settings daemon runs on the display.
void animationsInSettingsFile(bool on) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(config);
  const auto folder = std::filesystem::path(config) / "gtk-3.0";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "settings.ini") << "[Settings]\ngtk-enable-animations=" << (on ? "true" : "false") << "\n";
}

/// Opens the Genres page's map; the map area's rectangle in the window once it is named `label`.
std::optional<std::array<int, 4>> openMap(const std::string& label) {
  if (!eventually([] { return pressNamed("Genres"); })) return std::nullopt;
  if (!eventually([] { return pressRadio("Map"); })) return std::nullopt;
  if (!eventually([&] { return extentsOf(label).has_value(); }, 60s)) return std::nullopt;
  return extentsOf(label);
}

int genreNamed(const kz::GenreGraph& graph, const std::string& name) {
  for (std::size_t i = 0; i < graph.nodes().size(); ++i)
    if (graph.nodes()[i].spellings.front() == name) return static_cast<int>(i);
  ADD_FAILURE() << name;
  return 0;
}

using Spot = std::pair<std::string, std::string>;

/// Where the program shows the genre on the whole map with the camera at rest, below the page's header.
Spot genreAt(const std::array<int, 4>& area, const kz::GenreGraph& graph, int genre) {
  const auto scene = ui::genre_map::Scene::genres(graph);
  ui::genre_map::Camera camera;
  camera.jump();
  const auto at = ui::genre_map::Projection(*scene, camera, {double(area[2]), double(area[3])}, 86)
                      .points[static_cast<std::size_t>(genre)];
  return {std::to_string(area[0] + static_cast<int>(at.x)), std::to_string(area[1] + static_cast<int>(at.y))};
}

/// Where it shows the body of a dive into the genre, the camera at rest where the dive lands.
Spot diveBodyAt(const std::array<int, 4>& area, const ui::genre_map::GenreMapData& data, int genre, int body) {
  const auto dive = ui::genre_map::System::build(data, genre);
  ui::genre_map::Camera inside;
  inside.place(0, 0, 0, 9, 3.1);
  inside.jump();
  const auto at = ui::genre_map::Projection(*dive.scene, inside, {double(area[2]), double(area[3])}, 86)
                      .points[static_cast<std::size_t>(body)];
  return {std::to_string(area[0] + static_cast<int>(at.x)), std::to_string(area[1] + static_cast<int>(at.y))};
}

void clickAt(const Spot& at, int clicks = 1) {
  commandOutput({"xdotool", "mousemove", "--sync", at.first, at.second, "click", "--repeat", std::to_string(clicks),
                 "--delay", "120", "1"});
}

/// Of the albums' tones, the one loudest in the last half second the sink's recording holds; -1 while it is quiet.
int lastHeard(const std::filesystem::path& recording) {
  const auto samples = support::leftChannel(support::readPcm(recording));
  constexpr std::size_t kWindow = 22050;
  if (samples.size() < kWindow) return -1;
  const auto from = samples.size() - kWindow;
  if (support::rms(samples, from, samples.size()) < 0.01) return -1;
  int best = -1;
  double loudest = 0;
  for (std::size_t album = 0; album < kAlbums.size(); ++album) {
    const double level = support::toneLevel(samples, from, samples.size(), toneOf(album));
    if (level > loudest) {
      loudest = level;
      best = static_cast<int>(album);
    }
  }
  return loudest > 0.05 ? best : -1;
}

/// A file's bytes and when it was last written, to tell a rewrite from a file left alone.
struct FileState {
  std::string bytes;
  std::filesystem::file_time_type written;
  bool operator==(const FileState&) const = default;
};
FileState stateOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::string(std::istreambuf_iterator<char>(in), {}), std::filesystem::last_write_time(file)};
}

/// The file's genres as mutagen reads them, one a line.
std::string genresIn(const std::filesystem::path& file) {
  return commandOutput({"/usr/bin/python3", "-c",
                        "import sys, mutagen\nprint('\\n'.join(mutagen.File(sys.argv[1], easy=True).get('genre', [])))",
                        file.string()})
      .value_or("?");
}

TEST(GenreMapDesktopTest, APlantedGenreClickedShowsItsNeighboursDivesAndWalksBackOut) {
  support::PrivateKeyring keyring;
  support::PulseServer pulse;
  // The desktop asks for no animations: every change lands at once and the camera rests where the test projects.
  ASSERT_NO_FATAL_FAILURE(animationsInSettingsFile(false));
  const AddedFolder added(makeMusic("genre-map-music"));

  Program program({});
  const auto id = openWideWindow();
  ASSERT_FALSE(id.empty()) << program.output();
  const auto graph = kz::GenreGraph::build(inputOf());
  const auto label = "Map of " + std::to_string(graph.nodes().size()) + " genres";
  const auto area = openMap(label);
  ASSERT_TRUE(area) << program.output();
  settled(1440, 900, "genre-map");

  const int shoegaze = genreNamed(graph, "Shoegaze");
  const auto at = genreAt(*area, graph, shoegaze);
  clickAt(at);
  ASSERT_TRUE(eventually([] { return shows("Play cluster"); })) << program.output();
  // Its panel lists its planted siblings nearby, and nothing of the other groups.
  EXPECT_TRUE(shows("Dream Pop"));
  EXPECT_TRUE(shows("Slowcore"));
  EXPECT_FALSE(shows("Techno"));
  settled(1440, 900, "genre-map-panel");

  // Tab reaches the panel's chips and pills; Enter on "Dive in" dives.
  bool reached = false;
  std::vector<std::string> stops;
  for (int i = 0; i < 20 && !reached; ++i) {
    key("Tab");
    reached = eventually([] { return focusedName() == "Dive in"; }, 1s);
    stops.push_back(focusedName());
  }
  ASSERT_TRUE(reached) << testing::PrintToString(stops);
  key("Return");
  ASSERT_TRUE(eventually([] { return shows("Artists in Shoegaze"); })) << program.output();
  EXPECT_TRUE(shows("All genres"));
  settled(1440, 900, "genre-map-dive");

  // Escape surfaces to the genre selected on the whole map, then clears it, then passes on.
  commandOutput({"xdotool", "mousemove", "--sync", "700", "300"});
  key("Escape");
  ASSERT_TRUE(eventually([&] { return shows(label) && shows("Play cluster"); })) << program.output();
  key("Escape");
  ASSERT_TRUE(eventually([] { return !shows("Play cluster"); })) << program.output();

  // Two clicks within 400 ms dive at once.
  clickAt(at, 2);
  ASSERT_TRUE(eventually([] { return shows("Artists in Shoegaze"); })) << program.output();

  // Ada Lane leads Shoegaze's artists; the dive looks at the genre from where it lands.
  const auto data = dataOf();
  ASSERT_EQ(ui::genre_map::System::build(data, shoegaze).artists.front().name, "Ada Lane");
  clickAt(diveBodyAt(*area, data, shoegaze, 1));
  ASSERT_TRUE(eventually([] { return shows("Edit genres"); })) << program.output();
  // At 1440 px the readout has room for the artist's covers beside its panel, newest first.
  ASSERT_TRUE(eventually([] { return extentsOf("Album 1 \u00B7 1991").has_value(); })) << program.output();
  settled(1440, 900, "genre-map-readout");
  const auto cover = *extentsOf("Album 1 \u00B7 1991");
  const auto cx = std::to_string(cover[0] + cover[2] / 2), cy = std::to_string(cover[1] + cover[3] / 2);
  commandOutput({"xdotool", "mousemove", "--sync", cx, cy, "click", "1"});
  ASSERT_TRUE(eventually([] { return shows("Open album"); })) << program.output();
  settled(1440, 900, "genre-map-peek");
  // A second click on the cover closes its peek; the map ran on under it.
  commandOutput({"xdotool", "mousemove", "--sync", cx, cy, "click", "1"});
  EXPECT_TRUE(eventually([] { return !shows("Open album"); })) << program.output();
  // Narrower, where the map leaves less than 584 px beside its edges, the panel stands alone, and the camera's
  // readout gives way to it.
  commandOutput({"xdotool", "windowsize", "--sync", id, "680", "900"});
  settled(680, 900, "genre-map-narrow");
  EXPECT_TRUE(eventually([] { return shows("Edit genres") && !extentsOf("Album 1 \u00B7 1991"); })) << program.output();
  closeWindow(kTitle);
  program.waitForExit(std::chrono::seconds(10));
}

TEST(GenreMapDesktopTest, WhatTheMapPlaysIsHeardAndAnEditOfGenresRewritesOnlyTheAlbumsThatChange) {
  support::PrivateKeyring keyring;
  support::PulseServer pulse;
  ASSERT_NO_FATAL_FAILURE(animationsInSettingsFile(false));
  const auto music = makeMusic("genre-map-edits");
  const AddedFolder added(music);
  const auto recording = std::filesystem::temp_directory_path() / "genre-map-sink.raw";
  support::PulseRecorder recorder(pulse, recording);

  Program program({});
  ASSERT_FALSE(openWideWindow().empty()) << program.output();
  const auto graph = kz::GenreGraph::build(inputOf());
  const auto label = "Map of " + std::to_string(graph.nodes().size()) + " genres";
  const auto area = openMap(label);
  ASSERT_TRUE(area) << program.output();

  // Ada Lane in the dive into Shoegaze: "Play" plays her two Shoegaze albums, and the sink hears one of them.
  const int shoegaze = genreNamed(graph, "Shoegaze");
  clickAt(genreAt(*area, graph, shoegaze), 2);
  ASSERT_TRUE(eventually([] { return shows("Artists in Shoegaze"); })) << program.output();
  const auto before = dataOf();
  clickAt(diveBodyAt(*area, before, shoegaze, 1));
  ASSERT_TRUE(eventually([] { return shows("Edit genres"); })) << program.output();
  ASSERT_TRUE(pressNamed("Play", "CORE ARTIST"));
  ASSERT_TRUE(eventually([&] { return lastHeard(recording) == 0 || lastHeard(recording) == 1; }))
      << lastHeard(recording) << program.output();

  // Slowcore taken off all her albums: only the album that carried it is written.
  settled(1440, 900, "genre-map-before-edit");
  std::vector<FileState> files;
  for (std::size_t i = 0; i < kAlbums.size(); ++i) files.push_back(stateOf(trackOf(music, i)));
  ASSERT_TRUE(pressNamed("Edit genres"));
  ASSERT_TRUE(eventually([] { return shows("Genres for Ada Lane"); })) << program.output();
  settled(1440, 900, "genre-map-edit-genres");
  ASSERT_TRUE(pressNamed("Take off every album", "Slowcore"));
  ASSERT_TRUE(eventually([] { return shows("Keep"); }));
  ASSERT_TRUE(pressNamed("Save"));
  ASSERT_TRUE(eventually([&] { return genresIn(trackOf(music, 1)) == "Shoegaze\n"; })) << genresIn(trackOf(music, 1));
  EXPECT_TRUE(eventually([] { return !shows("Genres for Ada Lane"); }));
  for (std::size_t i = 0; i < kAlbums.size(); ++i)
    if (i != 1) EXPECT_TRUE(stateOf(trackOf(music, i)) == files[i]) << "album " << i << " was written";

  // The map follows the new genres: the dive and her panel stay, and Slowcore is no longer among her other genres.
  EXPECT_TRUE(eventually([] { return shows("Dream Pop") && !shows("Slowcore"); })) << program.output();
  EXPECT_TRUE(shows("Artists in Shoegaze"));
  EXPECT_TRUE(shows("Edit genres"));
  settled(1440, 900, "genre-map-edited");

  // Back on the whole map, now laid out from the new genres, Techno's cluster shuffles and one of its albums sounds.
  // Surfaced, Shoegaze stays selected; a click between the stars lets it go and the camera back to its rest.
  ASSERT_TRUE(pressNamed("All genres"));
  ASSERT_TRUE(eventually([&] { return shows(label) && shows("Play cluster"); })) << program.output();
  clickAt({std::to_string((*area)[0] + 30), std::to_string((*area)[1] + 110)});
  ASSERT_TRUE(eventually([&] { return !shows("Play cluster"); })) << program.output();
  const auto after = kz::GenreGraph::build(inputOf({{1, {"Shoegaze"}}}));
  clickAt(genreAt(*area, after, genreNamed(after, "Techno")));
  ASSERT_TRUE(eventually([] { return shows("Play cluster"); })) << program.output();
  ASSERT_TRUE(pressNamed("Play cluster"));
  ASSERT_TRUE(eventually([&] {
    const int album = lastHeard(recording);
    return album >= 5 && album <= 8;
  })) << lastHeard(recording)
      << program.output();
  closeWindow(kTitle);
  program.waitForExit(std::chrono::seconds(10));
}

/// A settings daemon on the test's display, as a desktop runs one: it tells every toolkit whether to animate, and
/// tells it again at once when that changes.
class SettingsDaemon {
 public:
  explicit SettingsDaemon(bool animations) : config_(std::filesystem::temp_directory_path() / "xsettingsd.conf") {
    write(animations);
    const std::string path = config_.string();
    gchar* argv[] = {const_cast<gchar*>("xsettingsd"), const_cast<gchar*>("-c"), const_cast<gchar*>(path.c_str()),
                     nullptr};
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                       support::endWithTest, support::thisProcess(), &pid_, &error)) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
    }
  }
  ~SettingsDaemon() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  SettingsDaemon(const SettingsDaemon&) = delete;
  SettingsDaemon& operator=(const SettingsDaemon&) = delete;

  /// The desktop's wish changes, as its settings panel changes it.
  void setAnimations(bool on) {
    write(on);
    ::kill(pid_, SIGHUP);
  }

 private:
  void write(bool on) { std::ofstream(config_) << "Gtk/EnableAnimations " << (on ? 1 : 0) << "\n"; }

  std::filesystem::path config_;
  GPid pid_ = 0;
};

/// Looks for a genre within `reach` of (x, y): moves the pointer over the points around it, nearest first, until
/// the shape it shows differs from its shape over the empty spot (the open hand), and answers that point. The map
/// holds a hovered genre still, so it stays under the pointer.
std::optional<Spot> genreNear(int x, int y, const Spot& empty, int reach = 120) {
  const auto out =
      commandOutput({"/usr/bin/python3", "-c", R"(
import ctypes, sys, time
class Image(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong))]
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
fixes = ctypes.cdll.LoadLibrary("libXfixes.so.3")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong] + [ctypes.c_int] * 6
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
fixes.XFixesGetCursorImage.restype = ctypes.POINTER(Image)
fixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
d = x11.XOpenDisplay(None)
root = x11.XDefaultRootWindow(d)
def shape_at(x, y, wait):
    x11.XWarpPointer(d, 0, root, 0, 0, 0, 0, x, y)
    x11.XSync(d, 0)
    time.sleep(wait)
    i = fixes.XFixesGetCursorImage(d).contents
    return (i.width, i.height, i.xhot, i.yhot, tuple(i.pixels[k] for k in range(i.width * i.height)))
x, y, ex, ey, reach = map(int, sys.argv[1:6])
empty = shape_at(ex, ey, 0.3)
spots = sorted(((dx, dy) for dx in range(-reach, reach + 1, 8) for dy in range(-min(reach, 24), min(reach, 24) + 1, 8)),
               key=lambda p: p[0]**2 + p[1]**2)
for dx, dy in spots:
    if shape_at(x + dx, y + dy, 0.04) != empty:
        print(x + dx, y + dy, end="")
        sys.exit(0)
sys.exit(1)
)",
                     std::to_string(x), std::to_string(y), empty.first, empty.second, std::to_string(reach)});
  if (!out) return std::nullopt;
  std::istringstream in(*out);
  Spot at;
  in >> at.first >> at.second;
  return at;
}

/// Whether the pointer at `at` shows a genre under it, after a move to it from beside it (the map learns of a
/// genre under the pointer only as the pointer moves).
bool genreAtPointer(const Spot& at, const Spot& empty) {
  return genreNear(std::stoi(at.first), std::stoi(at.second), empty, 0).has_value();
}

TEST(GenreMapDesktopTest, WithAnimationsOnTheWheelZoomsADragTurnsAndAHoverRingsAGenre) {
  support::PrivateKeyring keyring;
  support::PulseServer pulse;
  ASSERT_NO_FATAL_FAILURE(animationsInSettingsFile(true));
  SettingsDaemon settings(true);
  const AddedFolder added(makeMusic("genre-map-motion"));

  Program program({});
  ASSERT_FALSE(openWideWindow().empty()) << program.output();
  const auto graph = kz::GenreGraph::build(inputOf());
  const auto label = "Map of " + std::to_string(graph.nodes().size()) + " genres";
  const auto area = openMap(label);
  ASSERT_TRUE(area) << program.output();
  const Spot empty{std::to_string((*area)[0] + 40), std::to_string((*area)[1] + 110)};
  const auto wheel = [](int button, int clicks) {
    commandOutput({"xdotool", "click", "--repeat", std::to_string(clicks), "--delay", "15", std::to_string(button)});
  };

  // Hovering Shoegaze, found near where it stands at rest (the idle turn moves it slowly), rings it.
  const auto rest = genreAt(*area, graph, genreNamed(graph, "Shoegaze"));
  const auto hovered = genreNear(std::stoi(rest.first), std::stoi(rest.second), empty);
  ASSERT_TRUE(hovered) << program.output();
  settled(1440, 900, "genre-map-hover");

  // The wheel zooms in from the middle, which carries the genre away from the pointer, and back out to where it was.
  // The pointer already stands on the genre, so the moves are not synced: a synced move that moves nothing waits
  // some 16 s for motion, and so long without a genre under the pointer starts the idle turn, which carries the
  // genre off for good.
  commandOutput({"xdotool", "mousemove", hovered->first, hovered->second});
  wheel(4, 8);
  EXPECT_TRUE(eventually([&] { return !genreAtPointer(*hovered, empty); }, 10s));
  commandOutput({"xdotool", "mousemove", hovered->first, hovered->second});
  wheel(5, 8);
  EXPECT_TRUE(eventually([&] { return genreAtPointer(*hovered, empty); }, 10s));

  // Animations turned off while a dive into it fades: the dive lands at once and the map takes the next click.
  clickAt(*hovered);
  ASSERT_TRUE(eventually([] { return shows("Dive in"); })) << program.output();
  ASSERT_TRUE(pressNamed("Dive in"));
  settings.setAnimations(false);
  const auto inDive = [] {
    const auto names = accessibleNames();
    return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("Artists in "); });
  };
  ASSERT_TRUE(eventually(inDive)) << program.output();
  ASSERT_TRUE(eventually([] { return pressNamed("All genres"); }));
  EXPECT_TRUE(eventually([&] { return shows(label) && shows("Play cluster"); }, 5s)) << program.output();
  settled(1440, 900, "genre-map-animations-off");
  settings.setAnimations(true);

  // A drag from a genre turns the map: the genre leaves the place it was dragged from. The dive and the screenshots
  // left the map idle long enough to turn, so the genre is looked for farther from where it was hovered.
  const auto selected = genreNear(std::stoi(hovered->first), std::stoi(hovered->second), empty, 360);
  ASSERT_TRUE(selected) << program.output();
  // The search for the genre left the pointer on it: a synced move there would wait for motion, as above.
  commandOutput({"xdotool", "mousemove", selected->first, selected->second, "mousedown", "1"});
  for (int i = 1; i <= 10; ++i)
    commandOutput(
        {"xdotool", "mousemove", "--sync", std::to_string(std::stoi(selected->first) + 20 * i), selected->second});
  std::this_thread::sleep_for(300ms);
  commandOutput({"xdotool", "mouseup", "1"});
  EXPECT_TRUE(eventually([&] { return !genreAtPointer(*selected, empty); }, 10s));
  settled(1440, 900, "genre-map-dragged");

  // The zoom stops at its nearest and farthest; the shots show their readouts.
  commandOutput({"xdotool", "mousemove", "--sync", empty.first, empty.second});
  wheel(4, 40);
  settled(1440, 900, "genre-map-nearest");
  wheel(5, 80);
  settled(1440, 900, "genre-map-farthest");
  wheel(4, 27);

  // A quick throw goes on turning after the release, slowing; shots in a row show it.
  commandOutput({"xdotool", "mousedown", "1"});
  for (int i = 1; i <= 6; ++i)
    commandOutput({"xdotool", "mousemove", std::to_string((*area)[0] + 40 + 60 * i), empty.second});
  commandOutput({"xdotool", "mouseup", "1"});
  for (int i = 0; i < 4; ++i) shot(1440, 900, "genre-map-fling-" + std::to_string(i));
  closeWindow(kTitle);
  program.waitForExit(std::chrono::seconds(10));
}

TEST(GenreMapDesktopTest, OverASubsonicServerAnEditOfGenresIsKeptHereAndOutlivesARestart) {
  support::PrivateKeyring keyring;
  support::PulseServer pulse;
  ASSERT_NO_FATAL_FAILURE(animationsInSettingsFile(false));
  const auto folder = std::filesystem::path(getenv("HOME")) / "genre-map-supysonic";
  support::SupysonicServer subsonic(
      folder, "alice", "s3cret-pass",
      {{.album = "Blue Hours", .artist = "Ada Lane", .title = "Morning", .genre = "Shoegaze"},
       {.album = "Glass", .artist = "Ada Lane", .title = "Pane", .genre = "Dream Pop"},
       {.album = "Tide", .artist = "Bo Reed", .title = "Swell", .genre = "Shoegaze"},
       {.album = "Low", .artist = "Bo Reed", .title = "Under", .genre = "Dream Pop"}});
  const std::vector<kz::GenreAlbum> input = {
      {"Ada Lane", {"Shoegaze"}}, {"Ada Lane", {"Dream Pop"}}, {"Bo Reed", {"Shoegaze"}}, {"Bo Reed", {"Dream Pop"}}};
  const auto graph = kz::GenreGraph::build(input);
  ASSERT_EQ(graph.nodes().size(), 2u);
  {
    Program program({});
    ASSERT_TRUE(eventuallyServing([] { return shows("Where is your music?"); })) << program.output();
    const auto window = visibleWindows(kTitle).front();
    // The first run's Subsonic card, filled in from the keyboard.
    ASSERT_TRUE(signInToSubsonic(window, subsonic.url(), "alice", "s3cret-pass")) << program.output();
    std::optional<std::array<int, 4>> area;
    commandOutput({"xdotool", "windowmove", "--sync", window, "0", "0"});
    commandOutput({"xdotool", "windowsize", "--sync", window, "1440", "900"});
    // The keyboard and the accessibility tree got here quicker than the splash's steps: it may still lie over the
    // shell, where the map is named in the tree before it takes a click.
    ASSERT_TRUE(eventuallyServing(shellShows)) << program.output();
    ASSERT_TRUE(eventuallyServing([] { return pressNamed("Genres"); }));
    ASSERT_TRUE(eventuallyServing([] { return pressRadio("Map"); }));
    ASSERT_TRUE(eventuallyServing([&] { return (area = extentsOf("Map of 2 genres")).has_value(); }))
        << program.output();

    // Ada Lane's genres get Noise Pop on both her albums, from the dive into Shoegaze.
    const int shoegaze = genreNamed(graph, "Shoegaze");
    clickAt(genreAt(*area, graph, shoegaze), 2);
    ASSERT_TRUE(eventuallyServing([] { return shows("Artists in Shoegaze"); })) << program.output();
    std::vector<kz::Album> albums;
    for (std::size_t i = 0; i < input.size(); ++i) {
      kz::AlbumData data{.id = std::to_string(i), .title = "Album", .artistName = input[i].artistName};
      data.genres = input[i].genres;
      albums.push_back(kz::Album(std::move(data)));
    }
    const ui::genre_map::GenreMapData data(graph, kz::AlbumList(std::move(albums)), kz::ArtistList());
    const auto& artists = ui::genre_map::System::build(data, shoegaze).artists;
    const auto ada = std::find_if(artists.begin(), artists.end(), [](const auto& a) { return a.name == "Ada Lane"; });
    ASSERT_NE(ada, artists.end());
    clickAt(diveBodyAt(*area, data, shoegaze, static_cast<int>(ada - artists.begin()) + 1));
    ASSERT_TRUE(eventuallyServing([] { return shows("Edit genres"); })) << program.output();
    ASSERT_TRUE(pressNamed("Edit genres"));
    ASSERT_TRUE(eventuallyServing([] { return extentsOf("Add a genre to every album").has_value(); }))
        << program.output();
    const auto field = *extentsOf("Add a genre to every album");
    commandOutput({"xdotool", "mousemove", "--sync", std::to_string(field[0] + 20),
                   std::to_string(field[1] + field[3] / 2), "click", "1"});
    commandOutput({"xdotool", "type", "--delay", "40", "Noise Pop"});
    key("Return");
    ASSERT_TRUE(eventuallyServing([] { return shows("Don't add"); })) << program.output();
    settled(1440, 900, "genre-map-subsonic-edit");
    ASSERT_TRUE(pressNamed("Save"));
    // Kept on this computer: the map reloads with the new genre among her others, the dive and her panel kept.
    EXPECT_TRUE(eventuallyServing([] { return shows("Noise Pop") && shows("Artists in Shoegaze"); }))
        << program.output();
    EXPECT_TRUE(shows("Edit genres"));
    closeWindow(kTitle);
    EXPECT_TRUE(eventuallyServing([&] { return !program.running(); }, 30s));
  }
  // The server's files were left alone.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "music"))
    if (entry.path().extension() == ".mp3") EXPECT_EQ(genresIn(entry.path()).find("Noise Pop"), std::string::npos);

  // The next start shows the map with the kept genre: three genres now.
  Program again({});
  ASSERT_TRUE(eventuallyServing([] { return waitForWindow(kTitle, 1s); })) << again.output();
  ASSERT_TRUE(eventuallyServing([] { return pressNamed("Genres"); }));
  ASSERT_TRUE(eventuallyServing([] { return pressRadio("Map"); }));
  EXPECT_TRUE(eventuallyServing([] { return extentsOf("Map of 3 genres").has_value(); })) << again.output();
  closeWindow(kTitle);
  EXPECT_TRUE(eventuallyServing([&] { return !again.running(); }, 30s));
}

}  // namespace
}  // namespace desktop
