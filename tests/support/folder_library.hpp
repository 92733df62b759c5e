// The user's music as screens see it in tests: real settings, library filter and application state over folders
// of files made by ffmpeg, each album with its own cover. Header only: only the tests of screens include it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "app/keychain.hpp"
#include "app/local_folders.hpp"
#include "backends/local/local_backend.hpp"
#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "support/audio_fixtures.hpp"

namespace support {

/// A secret service that refuses every call, so that secrets stay in the test's private file.
class RefusingKeychain : public app::Keychain {
 public:
  base::Task<std::optional<std::string>> read(std::string) override { throw app::KeychainRefused("locked"); }
  base::Task<> write(std::string, std::string) override { throw app::KeychainRefused("locked"); }
  base::Task<> remove(std::string) override { throw app::KeychainRefused("locked"); }
};

struct AlbumFile {
  std::string album;
  std::string artist;
  /// Left out of the tags when empty.
  std::string genre;
  std::string date;
};

class FolderLibrary {
 public:
  FolderLibrary() : folder_(fixtures::testFolder()), preferences_(base::Preferences::inMemory()) {
    // A repeated test finds the library an earlier run of it kept: it starts without one.
    std::filesystem::remove_all(folder_ / "data");
    std::filesystem::remove(folder_ / "secrets.json");
    settings = base::make<state::AppSettings>();
    base::runSync(settings->load(preferences_), std::chrono::seconds(10));
    filter = base::make<state::LibraryFilter>(preferences_);
  }

  const std::shared_ptr<base::Preferences>& preferences() const { return preferences_; }
  const std::filesystem::path& folder() const { return folder_; }

  /// Reads the settings again (after a test stored keys of its own).
  void reload() { base::runSync(settings->load(preferences_), std::chrono::seconds(10)); }

  /// Opens the application state over what is saved.
  std::shared_ptr<app::AppState> open() {
    appState = base::make<app::AppState>(app::AppState::Services{
        .settings = settings,
        .secrets = base::make<app::SecretStore>(std::make_shared<RefusingKeychain>(), folder_ / "secrets.json"),
        .combined = core::CombinedBackend::make(),
        .notices = base::make<state::Notices>(),
        .dataFolder = (folder_ / "data").string(),
        .openInBrowser = openInBrowser});
    base::runSync(appState->init(), std::chrono::seconds(30));
    filter->useSource(appState->filterKey());
    return appState;
  }

  /// Adds a folder named `name` holding one track for each album (each in its own folder, with its own cover) and
  /// waits until the scan has listed them and has ended: the library's last change from it has been announced.
  void addFolder(const std::string& name, const std::vector<AlbumFile>& albums) {
    static const std::vector<std::string> colours = {"orange",    "teal",  "purple", "crimson", "gold",
                                                     "steelblue", "olive", "salmon", "navy",    "orchid"};
    const auto root = folder_ / name;
    std::filesystem::remove_all(root);
    // Made even with no album in it: an empty folder, not one that cannot be reached.
    std::filesystem::create_directories(root);
    int n = 0;
    for (const auto& [album, artist, genre, date] : albums) {
      const auto dir = root / ("album" + std::to_string(n));
      std::filesystem::create_directories(dir);
      std::vector<std::pair<std::string, std::string>> tags = {
          {"title", "Song of " + album}, {"album", album}, {"artist", artist}, {"album_artist", artist}};
      if (!genre.empty()) tags.emplace_back("genre", genre);
      if (!date.empty()) tags.emplace_back("date", date);
      auto file = fixtures::makeAudio(dir, "track", {.metadata = tags});
      fixtures::embedPicture(file, fixtures::makePng(dir, 64, colours[static_cast<std::size_t>(n) % colours.size()]),
                             "image/png");
      ++n;
    }
    if (!appState) open();
    const auto before = appState->library() ? base::runSync(appState->library()->albums(std::nullopt)).size() : 0;
    base::runSync(appState->folders().addFolder(root.string()), std::chrono::seconds(30));
    // The scan announces the new content once more when its queue runs dry, which may be after the albums are
    // listed: wait for that too, so that no change of the scan's arrives in the middle of a test.
    if (const auto local = appState->folders().localFolders()) base::runSync(local->run(), std::chrono::seconds(60));
    base::runUntil(
        [&] {
          return appState->library() &&
                 base::runSync(appState->library()->albums(std::nullopt)).size() == before + albums.size();
        },
        std::chrono::seconds(30));
    filter->useSource(appState->filterKey());
  }

  std::shared_ptr<state::AppSettings> settings;
  std::shared_ptr<state::LibraryFilter> filter;
  std::shared_ptr<app::AppState> appState;
  /// What the state hands pages to open in the browser; set before `open`.
  std::function<void(std::string)> openInBrowser;

 private:
  std::filesystem::path folder_;
  std::shared_ptr<base::Preferences> preferences_;
};

}  // namespace support
