/*
 * Holds the radios in memory and writes the whole list as one JSON text under a single preferences
 * key when it changes. Stored radios keep the ids they were saved with; resolveRadio makes a copy
 * with the tag its source carries now, and keep and visibleFor hand out such copies. Changes go
 * through save, which notifies listeners before it writes. keep and takeCovers start that write
 * themselves, while the other changes return its task to the caller.
 */
#include "state/saved_radios.hpp"

#include <algorithm>
#include <random>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "base/async.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"

namespace state {

namespace {

constexpr std::string_view kKey = "radios.saved";

std::string seedKey(const kz::RadioSeed& seed) { return fmt::format("{}:{}", kz::nameOf(seed.kind), seed.id); }

/// The id under another tag; an id without one stays as it is.
std::string retagged(const std::string& id, const std::string& tag) {
  // Only the first ~ parts the tag from the id: s~12 under the tag s2 becomes s2~12, and any later
  // ~ stays.
  const auto at = id.find('~');
  if (at == std::string::npos) return id;
  return tag + id.substr(at);
}

void retag(std::optional<std::string>& id, const std::string& tag) {
  if (id) id = retagged(*id, tag);
}

base::Json toJson(const SavedRadio& radio) {
  base::Json json = base::Json::object();
  json["id"] = radio.id;
  json["name"] = radio.name;
  json["seed"] = radio.seed.toJson();
  json["source"] = radio.source ? base::Json(*radio.source) : base::Json(nullptr);
  json["made"] = radio.madeMs;
  json["pinned"] = radio.pinned;
  if (!radio.covers.empty()) json["covers"] = radio.covers;
  return json;
}

std::optional<SavedRadio> fromJson(const base::Json& json) {
  if (!json.is_object()) return std::nullopt;
  auto id = base::json::str(json, "id");
  auto name = base::json::str(json, "name");
  const auto* made = base::json::find(json, "made");
  const auto* seedJson = base::json::find(json, "seed");
  if (!id || !name || !made || !made->is_number_integer() || !seedJson) return std::nullopt;
  auto seed = kz::RadioSeed::fromJson(*seedJson);
  if (!seed) return std::nullopt;
  SavedRadio radio{
      .id = std::move(*id), .name = std::move(*name), .seed = std::move(*seed), .madeMs = made->get<std::int64_t>()};
  // A wrong type drops the whole radio instead of reading as no source, because resolveRadio shows
  // a radio without a source whatever is connected. Null and a missing member both mean none.
  if (const auto* source = base::json::find(json, "source")) {
    if (source->is_string())
      radio.source = source->get<std::string>();
    else if (!source->is_null())
      return std::nullopt;
  }
  if (const auto* pinned = base::json::find(json, "pinned")) {
    if (pinned->is_boolean())
      radio.pinned = pinned->get<bool>();
    else if (!pinned->is_null())
      return std::nullopt;
  }
  if (const auto* covers = base::json::array(json, "covers"))
    for (const auto& cover : *covers)
      if (cover.is_string()) radio.covers.push_back(cover.get<std::string>());
  return radio;
}

}  // namespace

std::optional<SavedRadio> resolveRadio(const SavedRadio& radio, const core::CombinedBackend& library) {
  if (!radio.source) return radio;
  std::optional<std::string> tag;
  for (const auto& [candidate, sourceId] : library.taggedSourceIds())
    if (sourceId == *radio.source) tag = candidate;
  if (!tag) return std::nullopt;
  // The ~ belongs to the test: without it the tag s would also match s2~9 and leave the old ids in
  // place.
  if (radio.seed.id.starts_with(*tag + "~")) return radio;
  auto copy = radio;
  copy.seed.id = retagged(copy.seed.id, *tag);
  retag(copy.seed.thumb, *tag);
  retag(copy.seed.artistId, *tag);
  retag(copy.seed.albumId, *tag);
  for (auto& cover : copy.covers) cover = retagged(cover, *tag);
  return copy;
}

SavedRadios::SavedRadios(std::shared_ptr<base::Preferences> preferences) : preferences_(std::move(preferences)) {
  const auto text = preferences_->getText(kKey);
  if (!text) return;
  const auto json = base::json::tryParse(*text);
  if (!json || !json->is_array()) {
    base::log("saved radios unreadable; starting without them");
    return;
  }
  for (const auto& entry : *json)
    if (auto radio = fromJson(entry)) radios_.push_back(std::move(*radio));
}

// The text is built during the call, so the write carries the list as it stands now, even if it
// changes before the task ends.
base::Task<> SavedRadios::save() {
  notifyListeners();
  auto list = base::Json::array();
  for (const auto& radio : radios_) list.push_back(toJson(radio));
  return preferences_->setText(std::string(kKey), base::json::dump(list));
}

std::pair<SavedRadio, bool> SavedRadios::keep(const core::CombinedBackend& library, const kz::RadioSeed& seed) {
  std::optional<std::string> source;
  if (seed.kind != kz::RadioKind::genre)
    if (auto owner = library.ownerOf(seed.id)) source = owner->sourceId();
  const auto key = seedKey(seed);
  // Saved seeds may carry an old tag, so they are resolved before comparing: s~7, saved from a
  // source now tagged s2, becomes s2~7 and matches a seed s2~7. A radio whose source is not
  // connected resolves to none and is passed over.
  for (const auto& radio : radios_) {
    const auto resolved = resolveRadio(radio, library);
    if (resolved && seedKey(resolved->seed) == key && resolved->source == source) return {*resolved, false};
  }
  const auto nowMs = base::wallMs();
  // The counter tells apart radios made in one millisecond: at 5 ms the first two of a run are
  // r5000-0 and r5000-1.
  SavedRadio radio{.id = fmt::format("r{}-{}", nowMs * 1000, counter_++),
                   .name = seed.title + " radio",
                   .seed = seed,
                   .source = source,
                   .madeMs = nowMs,
                   .pinned = true,
                   .covers = {}};
  radios_.push_back(radio);
  base::spawn(save());
  return {radio, true};
}

std::vector<SavedRadio> SavedRadios::visibleFor(const core::CombinedBackend& library, bool byMade) const {
  std::vector<SavedRadio> visible;
  for (const auto& radio : radios_)
    if (auto resolved = resolveRadio(radio, library)) visible.push_back(std::move(*resolved));
  // Each radio paired with its place, so that equal keys keep the saved order.
  std::vector<std::tuple<std::int64_t, std::string, std::size_t>> keys;
  keys.reserve(visible.size());
  // The part not sorted by is the same for all, 0 or an empty text, so one tuple comparison serves
  // both orders: by made time, (100, "", 0) and (90, "", 1) put the second radio first.
  for (std::size_t i = 0; i < visible.size(); ++i)
    keys.emplace_back(byMade ? visible[i].madeMs : 0, byMade ? "" : base::text::toLower(visible[i].name), i);
  std::sort(keys.begin(), keys.end());
  std::vector<SavedRadio> sorted;
  sorted.reserve(keys.size());
  for (const auto& key : keys) sorted.push_back(visible[std::get<2>(key)]);
  return sorted;
}

base::Task<> SavedRadios::rename(const std::string& id, const std::string& name) {
  const auto trimmed = std::string(base::text::trim(name));
  if (trimmed.empty()) return base::completed();
  for (auto& radio : radios_)
    if (radio.id == id) radio.name = trimmed;
  return save();
}

base::Task<> SavedRadios::setPinned(const std::string& id, bool pinned) {
  for (auto& radio : radios_)
    if (radio.id == id) radio.pinned = pinned;
  return save();
}

base::Task<> SavedRadios::remove(const std::string& id) {
  std::erase_if(radios_, [&](const SavedRadio& radio) { return radio.id == id; });
  return save();
}

base::Task<> SavedRadios::restore(const SavedRadio& radio) {
  if (std::ranges::any_of(radios_, [&](const SavedRadio& held) { return held.id == radio.id; }))
    return base::completed();
  radios_.push_back(radio);
  return save();
}

void SavedRadios::takeCovers(const std::vector<std::pair<std::optional<std::string>, kz::Track>>& entries) {
  bool changed = false;
  for (auto& radio : radios_) {
    if (radio.covers.size() >= kRadioCovers) continue;
    std::vector<kz::Track> played;
    for (const auto& [label, track] : entries)
      if (label == radio.name) played.push_back(track);
    auto covers = coversOf(played);
    // coversOf picks at random, so covers change only when more are found; otherwise each call
    // could swap them and save again. With one held, two found replace it; with two held, two
    // found do not.
    if (radio.covers.size() < covers.size()) {
      radio.covers = std::move(covers);
      changed = true;
    }
  }
  if (changed) base::spawn(save());
}

std::vector<std::string> SavedRadios::coversOf(const std::vector<kz::Track>& tracks) {
  std::vector<std::string> thumbs;
  std::set<std::string> keys, seen;
  for (const auto& track : tracks) {
    // Skipped before the album is noted, so a later track of the same album can still give its
    // image.
    if (!track->thumb || track->thumb->empty()) continue;
    // One image per album and each image once: tracks with album and image A/x, A/y, B/x, C/z give
    // x and z. A track without an album goes by its image.
    const auto key = track->albumId.value_or(*track->thumb);
    if (!keys.insert(key).second) continue;
    if (seen.insert(*track->thumb).second) thumbs.push_back(*track->thumb);
  }
  std::mt19937_64 random(std::random_device{}());
  // Shuffled before the cut, so the covers kept come from all the images found, not just the first
  // ones.
  std::shuffle(thumbs.begin(), thumbs.end(), random);
  if (thumbs.size() > kRadioCovers) thumbs.resize(kRadioCovers);
  return thumbs;
}

}  // namespace state
