// Starting a cast the way the controller does, for tests that drive a castable player themselves: the file host
// opened for the target in a folder of the test's, and a session on the target handed to the player.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "base/loop.hpp"
#include "cast/cast_file_host.hpp"
#include "cast/castable_player.hpp"

namespace cast::testing {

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

}  // namespace cast::testing
