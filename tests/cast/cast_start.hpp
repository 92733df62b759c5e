// Starting a cast the way the controller does, for tests that drive a castable player themselves: a local player
// holding the test's files made castable, the file host opened for the target in a folder of the test's, and a
// session on the target handed to the player.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/loop.hpp"
#include "base/uri.hpp"
#include "cast/cast_controller.hpp"
#include "cast/cast_file_host.hpp"
#include "cast/castable_player.hpp"
#include "player/bridge.hpp"

namespace cast::testing {

struct LocalQueue {
  std::shared_ptr<player::PlayerBridge> bridge;
  std::shared_ptr<player::AudioPlayer> local;
  std::shared_ptr<CastablePlayer> castable;
};

/// The files in a local player (into no sound card) paused at the first, each item `duration` long, made castable.
inline LocalQueue localQueue(const std::vector<std::filesystem::path>& files, base::Duration duration) {
  using namespace std::chrono_literals;
  player::BridgeSettings settings;
  settings.options = {{"ao", "null"}};
  LocalQueue out;
  out.bridge = base::make<player::PlayerBridge>(settings);
  out.local = base::runSync(out.bridge->createPlayer("main"));
  std::vector<player::Source> sources;
  for (const auto& file : files) sources.push_back({.uri = file.string()});
  base::runSync(out.local->load(sources, std::nullopt, 0), 20s);
  out.castable = base::make<CastablePlayer>(out.local);
  out.castable->setItemOf([duration](const player::Source& source) -> std::optional<CastItem> {
    return CastItem{.id = source.uri,
                    .uri = base::uri::fromPath(source.uri),
                    .title = std::filesystem::path(source.uri).stem().string(),
                    .duration = duration};
  });
  return out;
}

/// Casts what `castable` holds to `target`, its files served from `folder`; `ended` hears why the session ended
/// by itself. Returns once the player's hand-over has.
inline void castThrough(CastablePlayer& castable, const std::shared_ptr<CastTarget>& target,
                        const std::filesystem::path& folder, std::function<void(CastEnd)> ended) {
  using namespace std::chrono_literals;
  auto host = std::shared_ptr<CastFiles>(
      base::runSync(CastFileHost::open(target->ability(), folder, target->host(), target->port()), 20s));
  base::runSync(castable.cast([target, host, ended](CastSessionHooks hooks) {
    return base::make<CastSession>(target->open(), host, std::move(hooks), ended, [](CastItem) {});
  }),
                60s);
}

/// The playback engine's casting side over a real castable player, for tests of the controller; it never holds a
/// book.
class CastableEngine : public CastPlayback {
 public:
  explicit CastableEngine(std::shared_ptr<CastablePlayer> player) : player_(std::move(player)) {}
  bool holdsBook() const override { return false; }
  base::Task<> castTo(CastSessionOpener opener) override { return player_->cast(std::move(opener)); }
  bool casting() const override { return player_->casting(); }
  bool castConnecting() const override { return player_->castConnecting(); }
  base::Task<> stopCasting(bool resume, bool ended) override { return player_->endCast(resume, ended); }
  base::Task<> refreshCastVolume() override { return base::completed(); }
  void setOnBookPlays(std::function<void()>) override {}

 private:
  std::shared_ptr<CastablePlayer> player_;
};

}  // namespace cast::testing
