#include "playback/queue_entry.hpp"

namespace playback {

std::int64_t nextEntryId() {
  // UI thread only, like every entry maker.
  static std::int64_t counter = 0;
  return ++counter;
}

}  // namespace playback
