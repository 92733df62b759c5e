// The program's window over a folder of the user's music, for the tests that look at library pages: the music made
// as a tagger leaves it, the window placed at the top left at 1440 × 900, and what the display shows of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "desktop/program.hpp"

namespace desktop {

inline constexpr std::chrono::seconds kLimit{30};
inline constexpr const char* kTitle = "Kestrune";
/// The colour of the shell's cards.
inline constexpr std::uint32_t kPanel = 0x16151A;

/// One short track in a folder of its own under `root`, its cover (an ffmpeg picture source) embedded.
struct TaggedTrack {
  std::string title;
  std::string album;
  std::string artist;
  /// Left out of the tags when empty.
  std::string genre;
  std::string year;
  std::string cover;
  /// The tone's frequency in Hz and its length in seconds.
  int tone = 440;
  int seconds = 2;
};
void makeTrack(const std::filesystem::path& root, int n, const TaggedTrack& track);

/// The folder in the user's library while it lives, for a test that starts the program again without it. Drop it
/// after the program has ended.
class AddedFolder {
 public:
  explicit AddedFolder(const std::filesystem::path& folder) : id_(addMusicFolder(folder.string())) {}
  ~AddedFolder() { removeMusicFolder(id_); }
  AddedFolder(const AddedFolder&) = delete;
  AddedFolder& operator=(const AddedFolder&) = delete;

 private:
  std::string id_;
};

/// Whether the shell's cards show in a window at the top left: the sidebar's and the page's. Until then the shell's
/// views may already be in the accessibility tree while the splash still covers them and takes the clicks.
bool shellShows();

/// Waits for the window, places it at the top left at 1440 × 900 and waits until the shell's cards show; its
/// window id, or an empty text when the shell did not come up.
std::string openWideWindow();

/// Saves what the display shows of the window's top-left `width` × `height` as a PNG in the shots folder (and in
/// the folder KESTRUNE_SHOTS names); its path.
std::string shot(int width, int height, const std::string& name);
/// Saves the shot once two in a row show the same.
void settled(int width, int height, const std::string& name);
/// The colour at (x, y) of the display, as packed RGB.
std::uint32_t pixelAt(int x, int y);

}  // namespace desktop
