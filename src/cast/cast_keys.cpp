/*
 * Holds the device keys in memory and mirrors them as one JSON object in a single preferences
 * entry. The constructor reads that entry once, lookups use the map alone, and a change writes the
 * whole object again.
 */
#include "cast/cast_keys.hpp"

#include "base/async.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/preferences.hpp"

namespace cast {
namespace {

constexpr const char* kKeysKey = "cast.keys";

}  // namespace

CastKeys::CastKeys(std::shared_ptr<base::Preferences> preferences) : preferences_(std::move(preferences)) {
  if (!preferences_) return;
  const auto text = preferences_->getText(kKeysKey);
  if (!text) return;
  const auto kept = base::json::tryParse(*text);
  if (!kept || !kept->is_object()) {
    base::log("cast: kept device keys unreadable");
    return;
  }
  // Entries that are not strings are skipped, so one bad entry does not cost the others; the next
  // write leaves it out.
  for (const auto& [id, key] : kept->items())
    if (key.is_string()) keys_[id] = key.get<std::string>();
}

std::optional<std::string> CastKeys::of(const std::string& id) const {
  const auto found = keys_.find(id);
  if (found == keys_.end()) return std::nullopt;
  return found->second;
}

void CastKeys::remember(const std::string& id, std::string key) {
  keys_[id] = std::move(key);
  keep();
}

void CastKeys::forget(const std::string& id) {
  // Forgetting an id that has no key writes nothing.
  if (keys_.erase(id) > 0) keep();
}

void CastKeys::keep() {
  if (!preferences_) return;
  base::Json all = base::Json::object();
  for (const auto& [id, key] : keys_) all[id] = key;
  base::spawn(preferences_->setText(kKeysKey, base::json::dump(all)));
}

}  // namespace cast
