// What the files of the libmpv player share and no other folder sees: the handle, and the reply ids that tell its
// observations apart.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "player/mpv_api.hpp"
#include "player/native_player.hpp"

namespace player {

// The mpv handle; destroyed when the last holder lets it go (the player, a running drain, a playlist read).
struct NativePlayer::Handle {
  mpv_handle* mpv = nullptr;
  ~Handle() {
    if (mpv != nullptr) MpvApi::get().terminate_destroy(mpv);
  }
};

/// The reply id of the observation of the property `name`.
inline std::uint64_t replyIdOf(const std::string& name) { return std::hash<std::string>{}(name); }

}  // namespace player
