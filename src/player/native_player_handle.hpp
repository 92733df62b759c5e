// What the files of the libmpv player share and no other folder sees: the handle, the target of its wake-ups, and
// the reply ids that tell its observations apart.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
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

// The user data of libmpv's wake-up callback. libmpv calls it on its own threads; it only posts to the UI thread.
// It lives until the callback has been cleared (mpv_set_wakeup_callback synchronises with running calls).
struct NativePlayer::WakeTarget {
  std::weak_ptr<NativePlayer> player;
  // Set while a drain is posted and has not begun: one post serves every event that arrives meanwhile.
  std::atomic<bool> posted{false};
};

/// The reply id of the observation of the property `name`.
inline std::uint64_t replyIdOf(const std::string& name) { return std::hash<std::string>{}(name); }

}  // namespace player
