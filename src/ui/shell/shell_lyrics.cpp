/*
 * Makes the lyrics service on first demand, ends it once, and assembles its parts. The callbacks
 * among those parts hold the application and the settings weakly and look them up at each call, so
 * they answer with the state of that moment.
 */
#include "ui/shell/shell_lyrics.hpp"

#include "app/app_state.hpp"
#include "app/local_folders.hpp"
#include "backends/local/local_backend.hpp"
#include "backends/local/local_sidecars.hpp"
#include "base/files.hpp"
#include "base/object.hpp"
#include "state/app_settings.hpp"

namespace ui::shell {

using namespace core::lyrics;

std::shared_ptr<LyricsService> ShellLyrics::get() {
  // A null from make_ is not remembered, so the next call tries again; after dispose() nothing is
  // made any more.
  if (!service_ && !disposed_ && make_) service_ = make_();
  return service_;
}

void ShellLyrics::dispose() {
  disposed_ = true;
  // The member is emptied before the service is ended, so a second call, such as the destructor's,
  // finds nothing to do.
  if (auto service = std::exchange(service_, nullptr)) service->dispose();
}

std::shared_ptr<LyricsService> makeLyricsService(const std::shared_ptr<app::AppState>& app,
                                                 const std::shared_ptr<state::AppSettings>& settings) {
  std::weak_ptr<app::AppState> weakApp = app;
  std::weak_ptr<state::AppSettings> weakSettings = settings;
  const auto data = base::dataDir();
  auto local = app ? app->folders().localFolders() : nullptr;
  auto sidecars = base::make<backends::local::DiskSidecarFiles>(local ? local->lyricsReads() : nullptr);
  return base::make<LyricsService>(LyricsServiceParts{
      .library = [weakApp]() -> std::shared_ptr<core::CombinedBackend> {
        auto held = weakApp.lock();
        return held ? held->library() : nullptr;
      },
      .online =
          [weakSettings] {
            auto held = weakSettings.lock();
            // Once the settings are gone the answer is true, the same as with the setting on.
            return !held || held->findLyricsOnline();
          },
      .lrclib = base::make<Lrclib>(),
      .cache = base::make<OnlineLyricsCache>(data),
      .generation = [weakApp]() -> LyricsGeneration {
        auto held = weakApp.lock();
        if (!held) return {0, 0};
        auto folders = held->folders().localFolders();
        return {held->revision(), folders ? folders->revision() : 0};
      },
      .srt = base::make<SrtLyricsFiles>(data),
      .user = base::make<UserLyrics>(base::make<UserLyricsStore>(data), sidecars),
  });
}

}  // namespace ui::shell
