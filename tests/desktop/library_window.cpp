/*
 * Makes tagged tracks with ffmpeg and looks at the X display from outside the program, with
 * xdotool to place the window and ffmpeg's x11grab to read pixels. openWideWindow polls
 * shellShows, which compares two single pixels taken by pixelAt, so the points only mean something
 * once the window stands at the top left. settled repeats shot under one name until the picture
 * rests. The grabs go to fixed paths in the temporary directory, so two running at once would
 * overwrite each other.
 */
#include "desktop/library_window.hpp"

#include <fstream>
#include <thread>
#include <vector>

namespace desktop {

void makeTrack(const std::filesystem::path& root, int n, const TaggedTrack& track) {
  const auto dir = root / ("album" + std::to_string(n));
  std::filesystem::create_directories(dir);
  const auto cover = (dir / "cover.png").string();
  // Opaque, as a scanned or downloaded cover is: some picture sources (gradients) are drawn with alpha.
  commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", track.cover, "-frames:v", "1", "-pix_fmt",
                 "rgb24", cover});
  // The tone is input 0 and the picture input 1. Both are mapped, and the attached_pic disposition
  // marks the picture as the embedded cover instead of a video stream.
  std::vector<std::string> argv = {
      "ffmpeg",
      "-loglevel",
      "error",
      "-y",
      "-f",
      "lavfi",
      "-i",
      "sine=frequency=" + std::to_string(track.tone) + ":duration=" + std::to_string(track.seconds),
      "-i",
      cover,
      "-map",
      "0",
      "-map",
      "1",
      "-c:v",
      "png",
      "-disposition:v",
      "attached_pic"};
  const std::vector<std::pair<std::string, std::string>> tags = {
      {"title", track.title},         {"album", track.album}, {"artist", track.artist},
      {"album_artist", track.artist}, {"genre", track.genre}, {"date", track.year}};
  for (const auto& [key, value] : tags) {
    if (value.empty()) continue;
    argv.push_back("-metadata");
    argv.push_back(key + "=" + value);
  }
  argv.push_back((dir / "01.flac").string());
  commandOutput(argv);
}

bool shellShows() { return pixelAt(120, 450) == kPanel && pixelAt(250, 450) == kPanel; }

std::string openWideWindow() {
  if (!waitForWindow(kTitle, kLimit)) return {};
  auto id = visibleWindows(kTitle).front();
  commandOutput({"xdotool", "windowmove", "--sync", id, "0", "0"});
  commandOutput({"xdotool", "windowsize", "--sync", id, "1440", "900"});
  if (!eventually(shellShows, std::chrono::seconds(60))) return {};
  return id;
}

std::string shot(int width, int height, const std::string& name) {
  const auto folder = std::filesystem::temp_directory_path() / "shots";
  std::filesystem::create_directories(folder);
  const auto path = (folder / (name + ".png")).string();
  commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size",
                 std::to_string(width) + "x" + std::to_string(height), "-i", std::string(getenv("DISPLAY")) + "+0,0",
                 "-frames:v", "1", path});
  // settled calls this repeatedly with one name, so the copy has to overwrite; without that option
  // copy_file would throw on the second shot.
  if (const char* keep = getenv("KESTRUNE_SHOTS"))
    std::filesystem::copy_file(path, std::filesystem::path(keep) / (name + ".png"),
                               std::filesystem::copy_options::overwrite_existing);
  return path;
}

void settled(int width, int height, const std::string& name) {
  std::string last;
  for (int i = 0; i < 50; ++i) {
    std::ifstream in(shot(width, height, name), std::ios::binary);
    std::string now(std::istreambuf_iterator<char>(in), {});
    // The first shot is compared with an empty text, so a picture has to come out twice before it
    // counts as settled. After 50 shots the function returns all the same.
    if (now == last) return;
    last = std::move(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

std::uint32_t pixelAt(int x, int y) {
  const auto raw = std::filesystem::temp_directory_path() / "library-pixel.rgb";
  commandOutput({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-video_size", "1x1", "-i",
                 std::string(getenv("DISPLAY")) + "+" + std::to_string(x) + "," + std::to_string(y), "-frames:v", "1",
                 "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()});
  std::ifstream in(raw, std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  // Packed colours end at 0xFFFFFF, so this value equals no colour and a comparison with kPanel
  // fails.
  if (bytes.size() < 3) return 0xFFFFFFFF;
  // The bytes 16 15 1A give 0x16151A. The cast to uint8_t comes first because char may be signed:
  // a byte F0 would otherwise widen to 0xFFFFFFF0 and spoil the higher channels.
  return (std::uint32_t(std::uint8_t(bytes[0])) << 16) | (std::uint32_t(std::uint8_t(bytes[1])) << 8) |
         std::uint8_t(bytes[2]);
}

}  // namespace desktop
