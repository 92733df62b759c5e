// The library shell's one lyrics service: made the first time a view asks for it, over the application's state and
// settings, and ended with the shell. Provided to the views under the shell (the lyrics card, the collapsed player).
// UI thread only.
#pragma once

#include <functional>
#include <memory>

#include "core/lyrics/lyrics_service.hpp"

namespace app {
class AppState;
}
namespace state {
class AppSettings;
}

namespace ui::shell {

class ShellLyrics {
 public:
  using Maker = std::function<std::shared_ptr<core::lyrics::LyricsService>()>;
  explicit ShellLyrics(Maker make) : make_(std::move(make)) {}
  ~ShellLyrics() { dispose(); }

  /// The service, made now when this is the first use; null once disposed.
  std::shared_ptr<core::lyrics::LyricsService> get();
  /// The service when it has been made.
  const std::shared_ptr<core::lyrics::LyricsService>& made() const { return service_; }
  void dispose();

 private:
  Maker make_;
  std::shared_ptr<core::lyrics::LyricsService> service_;
  bool disposed_ = false;
};

/// The program's lyrics service: the combined library and the online setting of now, the library's version with
/// the local folders' revision as its generation, and the user's lyrics beside the local folders' files (whose
/// reads it tells to forget a file's lyrics when it writes a .lrc) or in the program's data folder.
std::shared_ptr<core::lyrics::LyricsService> makeLyricsService(const std::shared_ptr<app::AppState>& app,
                                                               const std::shared_ptr<state::AppSettings>& settings);

}  // namespace ui::shell
