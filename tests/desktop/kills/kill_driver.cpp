// The worker and the checker of the kill runs (scripts/kills starts them):
//   kill_driver make FOLDER          makes the world and adds its music folder to the library
//   kill_driver work FOLDER SEED     scans, edits tags and pictures, writes lyrics, rates, plays, saves and edits
//                                    playlists, saves smart playlists, playlist pictures, settings and equalizer
//                                    presets, queues and sends plays, deletes files and undoes some deletions, and
//                                    changes the smaller stores and files (see small_writers.hpp), in an order the
//                                    seed decides, until it is killed
//   kill_driver check FOLDER         after a kill: the files are whole, the databases sound and what the library
//                                    confirmed is still there; prints each fault and exits with 1 when there is one
//   kill_driver start FOLDER         after the last kill: one clean start leaves no temporary of the program
// The library, settings, equalizer state, scrobble queue and trash are those of the real program, in the XDG folders
// the caller sets.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "base/loop.hpp"
#include "desktop/kills/kill_runs.hpp"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc < 3 || (mode == "work" && argc < 4) ||
      (mode != "make" && mode != "work" && mode != "check" && mode != "start")) {
    std::fprintf(stderr, "usage: kill_driver make|check|start FOLDER, kill_driver work FOLDER SEED\n");
    return 2;
  }
  const kills::World world{std::filesystem::absolute(argv[2])};
  try {
    if (mode == "make") return kills::make(world);
    if (mode == "work") return kills::work(world, std::stoull(argv[3]));
    if (mode == "start") return kills::cleanStart(world);
    return kills::check(world);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kill_driver %s: %s\n", mode.c_str(), e.what());
    return 3;
  }
}
