// The music queue set aside while a book plays; the player service loads it again when the book is left.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "kz_core/music_backend.hpp"
#include "playback/queue_entry.hpp"

namespace playback {

struct Parked {
  std::vector<QueueEntry> entries;
  int index = 0;
  std::chrono::microseconds position{0};
  std::shared_ptr<kz::MusicBackend> backend;
};

}  // namespace playback
