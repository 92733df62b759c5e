// The genre map in the real program at 1440 × 900, with the desktop's animations off: the test lays out the same
// graph the program does and clicks a planted genre where it must stand, then walks the panel, the dive and the
// Escape ladder, and the keyboard's way to the panel's pills; shots of each step.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/library_window.hpp"
#include "kz_core/genre_graph.hpp"
#include "support/keyring.hpp"
#include "support/pulse_server.hpp"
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

/// Presses the first node named `name` that can be pressed, whatever its role.
bool pressNamed(const std::string& name) {
  return inTree(R"(
def pressable(node):
    if node.name != sys.argv[1]: return False
    try:
        return node.queryAction().nActions > 0
    except NotImplementedError:
        return False
hit = find(pressable)
sys.exit(0 if hit and hit.queryAction().doAction(0) else 1)
)",
                {name})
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

bool named(const std::string& name) {
  const auto names = accessibleNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

void key(const std::string& name) { commandOutput({"xdotool", "key", "--clearmodifiers", name}); }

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

TEST(GenreMapDesktopTest, APlantedGenreClickedShowsItsNeighboursDivesAndWalksBackOut) {
  support::PrivateKeyring keyring;
  support::PulseServer pulse;
  // The desktop asks for no animations: every change lands at once and the camera rests where the test projects.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(config);
  std::filesystem::create_directories(std::filesystem::path(config) / "gtk-3.0");
  std::ofstream(std::filesystem::path(config) / "gtk-3.0" / "settings.ini")
      << "[Settings]\ngtk-enable-animations=false\n";

  const auto music = std::filesystem::temp_directory_path() / "genre-map-music";
  std::filesystem::remove_all(music);
  std::vector<kz::GenreAlbum> input;
  for (std::size_t i = 0; i < kAlbums.size(); ++i) {
    const auto& a = kAlbums[i];
    // One track an album; the FLAC's genre tag holds the album's genres.
    std::string genres;
    for (const auto& g : a.genres) genres += (genres.empty() ? "" : ";") + g;
    makeTrack(music, static_cast<int>(i),
              {"Opening", "Album " + std::to_string(i), a.artist, genres, std::to_string(1990 + i),
               "gradients=s=300x300:seed=" + std::to_string(i)});
    input.push_back({a.artist, a.genres});
  }
  const AddedFolder added(music);

  Program program({});
  const auto id = openWideWindow();
  ASSERT_FALSE(id.empty()) << program.output();
  ASSERT_TRUE(eventually([] { return pressNamed("Genres"); })) << program.output();
  ASSERT_TRUE(eventually([] { return pressRadio("Map"); })) << program.output();
  const auto graph = kz::GenreGraph::build(input);
  const auto label = "Map of " + std::to_string(graph.nodes().size()) + " genres";
  ASSERT_TRUE(eventually([&] { return extentsOf(label).has_value(); }, 60s)) << program.output();
  settled(1440, 900, "genre-map");

  // Where the program lays out Shoegaze: the same graph, the camera at rest, below the page's header.
  const auto area = *extentsOf(label);
  const auto scene = ui::genre_map::Scene::genres(graph);
  int shoegaze = -1;
  for (std::size_t i = 0; i < graph.nodes().size(); ++i)
    if (graph.nodes()[i].spellings.front() == "Shoegaze") shoegaze = static_cast<int>(i);
  ASSERT_GE(shoegaze, 0);
  ui::genre_map::Camera camera;
  camera.jump();
  const auto at = ui::genre_map::Projection(*scene, camera, {double(area[2]), double(area[3])}, 86)
                      .points[static_cast<std::size_t>(shoegaze)];
  const auto x = std::to_string(area[0] + static_cast<int>(at.x)), y = std::to_string(area[1] + static_cast<int>(at.y));
  commandOutput({"xdotool", "mousemove", "--sync", x, y, "click", "1"});
  ASSERT_TRUE(eventually([] { return named("Play cluster"); })) << program.output();
  // Its panel lists its planted siblings nearby, and nothing of the other groups.
  EXPECT_TRUE(named("Dream Pop"));
  EXPECT_TRUE(named("Slowcore"));
  EXPECT_FALSE(named("Techno"));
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
  ASSERT_TRUE(eventually([] { return named("Artists in Shoegaze"); })) << program.output();
  EXPECT_TRUE(named("All genres"));
  settled(1440, 900, "genre-map-dive");

  // Escape surfaces to the genre selected on the whole map, then clears it, then passes on.
  commandOutput({"xdotool", "mousemove", "--sync", "700", "300"});
  key("Escape");
  ASSERT_TRUE(eventually([&] { return named(label) && named("Play cluster"); })) << program.output();
  key("Escape");
  ASSERT_TRUE(eventually([] { return !named("Play cluster"); })) << program.output();

  // Two clicks within 400 ms dive at once.
  commandOutput({"xdotool", "mousemove", "--sync", x, y, "click", "--repeat", "2", "--delay", "120", "1"});
  ASSERT_TRUE(eventually([] { return named("Artists in Shoegaze"); })) << program.output();

  // Ada Lane leads Shoegaze's artists; the dive looks at the genre from where it lands.
  std::vector<kz::Album> albums;
  for (std::size_t i = 0; i < kAlbums.size(); ++i) {
    kz::AlbumData data{.id = std::to_string(i), .title = "Album " + std::to_string(i), .artistName = kAlbums[i].artist};
    data.genres = kAlbums[i].genres;
    albums.push_back(kz::Album(std::move(data)));
  }
  const ui::genre_map::GenreMapData data(graph, kz::AlbumList(std::move(albums)), kz::ArtistList());
  const auto dive = ui::genre_map::System::build(data, shoegaze);
  ASSERT_EQ(dive.artists.front().name, "Ada Lane");
  ui::genre_map::Camera inside;
  inside.place(0, 0, 0, 9, 3.1);
  inside.jump();
  const auto ada = ui::genre_map::Projection(*dive.scene, inside, {double(area[2]), double(area[3])}, 86).points[1];
  commandOutput({"xdotool", "mousemove", "--sync", std::to_string(area[0] + static_cast<int>(ada.x)),
                 std::to_string(area[1] + static_cast<int>(ada.y)), "click", "1"});
  ASSERT_TRUE(eventually([] { return named("Edit genres"); })) << program.output();
  // At 1440 px the readout has room for the artist's covers beside its panel, newest first.
  ASSERT_TRUE(eventually([] { return extentsOf("Album 1 \u00B7 1991").has_value(); })) << program.output();
  settled(1440, 900, "genre-map-readout");
  const auto cover = *extentsOf("Album 1 \u00B7 1991");
  const auto cx = std::to_string(cover[0] + cover[2] / 2), cy = std::to_string(cover[1] + cover[3] / 2);
  commandOutput({"xdotool", "mousemove", "--sync", cx, cy, "click", "1"});
  ASSERT_TRUE(eventually([] { return named("Open album"); })) << program.output();
  settled(1440, 900, "genre-map-peek");
  // A second click on the cover closes its peek; the map ran on under it.
  commandOutput({"xdotool", "mousemove", "--sync", cx, cy, "click", "1"});
  EXPECT_TRUE(eventually([] { return !named("Open album"); })) << program.output();
  // Narrower, where the map leaves less than 584 px beside its edges, the panel stands alone.
  commandOutput({"xdotool", "windowsize", "--sync", id, "680", "900"});
  settled(680, 900, "genre-map-narrow");
  EXPECT_TRUE(eventually([] { return named("Edit genres") && !extentsOf("Album 1 \u00B7 1991"); })) << program.output();
  closeWindow(kTitle);
  program.waitForExit(std::chrono::seconds(10));
}

}  // namespace
}  // namespace desktop
