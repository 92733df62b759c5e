// Folders of FLAC files made by ffmpeg with whatever tags a test names (credits, release types, several tracks to an
// album), added to a FolderLibrary. Header only: only the tests of screens include it.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "app/local_folders.hpp"
#include "support/folder_library.hpp"

namespace support {

/// One file: the tags ffmpeg writes (key, value), in the album folder `album` of the library's folder.
struct TaggedFile {
  std::string album;
  std::vector<std::pair<std::string, std::string>> tags;
};

/// Writes the files under `music.folder() / name`, adds that folder and waits until `albums` more albums are listed.
inline void addTagged(FolderLibrary& music, const std::string& name, const std::vector<TaggedFile>& files,
                      std::size_t albums) {
  const auto root = music.folder() / name;
  int n = 0;
  for (const auto& file : files) {
    const auto dir = root / file.album;
    std::filesystem::create_directories(dir);
    fixtures::makeAudio(dir, "track" + std::to_string(n++), {.extension = "flac", .metadata = file.tags});
  }
  if (!music.appState) music.open();
  const auto before =
      music.appState->library() ? base::runSync(music.appState->library()->albums(std::nullopt)).size() : 0;
  base::runSync(music.appState->folders().addFolder(root.string()), std::chrono::seconds(30));
  base::runUntil(
      [&] {
        return music.appState->library() &&
               base::runSync(music.appState->library()->albums(std::nullopt)).size() == before + albums;
      },
      std::chrono::seconds(30));
  music.filter->useSource(music.appState->filterKey());
}

}  // namespace support
