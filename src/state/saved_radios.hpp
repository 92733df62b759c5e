// The radios the user started, kept so they can be started again: found again for the same seed instead of made
// twice, renamed, pinned, removed and restored, given album covers from what they played, and shown only while
// their source is connected, with their ids re-tagged for the library as composed now. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/object.hpp"
#include "base/preferences.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "kz_core/radio_seed.hpp"
#include "kz_core/track.hpp"

namespace core {
class CombinedBackend;
}

namespace state {

struct SavedRadio {
  /// "r", the creation time in microseconds, "-" and a counter of this run.
  std::string id;
  std::string name;
  /// With combined ids as they were when it was saved.
  kz::RadioSeed seed;
  /// The source id of the source that owned the seed; none for a genre radio.
  std::optional<std::string> source;
  std::int64_t madeMs = 0;
  bool pinned = true;
  /// Up to three album covers (combined image ids).
  std::vector<std::string> covers;

  friend bool operator==(const SavedRadio&, const SavedRadio&) = default;
};

/// At most this many covers are gathered for a radio.
inline constexpr std::size_t kRadioCovers = 3;

class SavedRadios : public base::Object, public base::ChangeNotifier {
 public:
  /// Reads "radios.saved" at once; a damaged value gives no radios for this run.
  explicit SavedRadios(std::shared_ptr<base::Preferences> preferences);

  /// Every saved radio, connected or not, in the order they were saved.
  const std::vector<SavedRadio>& all() const { return radios_; }

  /// The saved radio for the seed and its source, or a new one just saved (then `second` is true).
  std::pair<SavedRadio, bool> keep(const core::CombinedBackend& library, const kz::RadioSeed& seed);
  /// The radios whose source is connected, re-tagged; by made time (oldest first) or by name.
  std::vector<SavedRadio> visibleFor(const core::CombinedBackend& library, bool byMade) const;
  // Each change holds at once; its task ends when it is on the disk and fails when it cannot be written there.
  /// Trims the name; a blank one changes nothing.
  base::Task<> rename(const std::string& id, const std::string& name);
  base::Task<> setPinned(const std::string& id, bool pinned);
  base::Task<> remove(const std::string& id);
  /// Puts back a radio that `remove` took out, at the end.
  base::Task<> restore(const SavedRadio& radio);
  /// Fills in covers from the player's queue: each entry's label (what it was queued under) and track.
  void takeCovers(const std::vector<std::pair<std::optional<std::string>, kz::Track>>& entries);

  /// Up to three covers of distinct albums among the tracks, in random order.
  static std::vector<std::string> coversOf(const std::vector<kz::Track>& tracks);

 private:
  base::Task<> save();

  std::shared_ptr<base::Preferences> preferences_;
  std::vector<SavedRadio> radios_;
  int counter_ = 0;
};

/// The radio as the library composed now shows it, or none when its source is not connected.
std::optional<SavedRadio> resolveRadio(const SavedRadio& radio, const core::CombinedBackend& library);

}  // namespace state
