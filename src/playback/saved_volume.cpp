/*
 * Reads and writes two volume numbers in a preferences store that may be absent. Both reads go
 * through one type and range check and fall back to 1.0, and a save runs in the background without
 * the caller waiting.
 */
#include "playback/saved_volume.hpp"

#include "base/log.hpp"

namespace playback {
namespace {

constexpr const char* kLevelKey = "playback.volume";
constexpr const char* kUnmutedKey = "playback.volumeUnmuted";

// Accepts an integer as well as a real, so a stored 1 reads as 1.0.
std::optional<double> unitNumber(const base::Preferences& preferences, const char* key) {
  const auto* value = preferences.get(key);
  if (!value) return std::nullopt;
  double number = 0;
  if (const auto* real = std::get_if<double>(value))
    number = *real;
  else if (const auto* integer = std::get_if<std::int64_t>(value))
    number = static_cast<double>(*integer);
  else
    return std::nullopt;
  // Written as a negation so that NaN, which fails both comparisons, is refused too.
  if (!(number >= 0 && number <= 1)) return std::nullopt;
  return number;
}

// Holds the store by shared pointer, since the writes may outlast the SavedVolume that began them.
base::Task<> saveBoth(std::shared_ptr<base::Preferences> preferences, double level, double unmuted) {
  // Both change the store at once; only their writes to the disk are awaited.
  auto first = preferences->setReal(kLevelKey, level);
  auto second = preferences->setReal(kUnmutedKey, unmuted);
  try {
    co_await first;
    co_await second;
  } catch (const std::exception& error) {
    base::log("volume save failed: {}", error.what());
  }
}

}  // namespace

SavedVolume::SavedVolume(std::shared_ptr<base::Preferences> preferences) : preferences_(std::move(preferences)) {}

double SavedVolume::level() const {
  if (!preferences_) return 1.0;
  return unitNumber(*preferences_, kLevelKey).value_or(1.0);
}

double SavedVolume::unmuted() const {
  if (!preferences_) return 1.0;
  const auto value = unitNumber(*preferences_, kUnmutedKey);
  // Zero is refused here, or unmuting would restore silence.
  return value && *value != 0 ? *value : 1.0;
}

void SavedVolume::save(double level, double unmuted) const {
  if (preferences_) base::spawn(saveBoth(preferences_, level, unmuted));
}

}  // namespace playback
