/*
 * Holds the splits in memory under tagged ids and stores them as one JSON object per source under
 * untagged ids, so stored data does not depend on the tags in use. useSources has to come first,
 * because saving finds the source through the tag. Each change alters the map, collects the tags
 * it touched, rewrites those sources' objects whole and then tells listeners; a change without
 * effect does neither.
 */
#include "state/artist_splits.hpp"

#include <algorithm>

#include "base/json.hpp"
#include "base/log.hpp"
#include "core/combined_ids.hpp"

namespace state {

namespace {

/// The made-up id a part without its own id stands for.
std::string partId(const kz::ArtistSplit& split, const kz::SplitName& part) {
  // A made-up id is computed from the library and the name, so renaming such a part also changes
  // its id.
  return part.id ? *part.id : core::ids::madeUpArtistId(split.libraryId, part.name);
}

// Unusable part entries are skipped one by one, but the split is given up when its name, library
// or list of names is missing.
std::optional<kz::ArtistSplit> splitFrom(const std::string& tag, const std::string& rawId, const base::Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto name = base::json::str(value, "name");
  auto library = base::json::str(value, "library");
  const auto* names = base::json::array(value, "names");
  if (!name || !library || !names) return std::nullopt;
  kz::ArtistSplit split{.key = core::ids::tag(tag, rawId),
                        .name = std::move(*name),
                        .libraryId = core::ids::tag(tag, *library),
                        .names = {}};
  for (const auto& entry : *names) {
    if (!entry.is_object()) continue;
    auto partName = base::json::str(entry, "name");
    if (!partName) continue;
    std::optional<std::string> id;
    if (auto raw = base::json::str(entry, "id")) id = core::ids::tag(tag, *raw);
    split.names.push_back({std::move(*partName), std::move(id)});
  }
  // One name is no separation: of three entries with two unusable, one remains and the split is
  // dropped.
  if (split.names.size() < 2) return std::nullopt;
  return split;
}

// The counterpart of splitFrom, so their field names must stay in step. The joined artist's id is
// not included because save uses it as the member name, and a part without "id" is read back as
// made-up.
base::Json storedForm(const kz::ArtistSplit& split) {
  base::Json json = base::Json::object();
  json["name"] = split.name;
  json["library"] = core::ids::untag(split.libraryId);
  auto names = base::Json::array();
  for (const auto& part : split.names) {
    base::Json entry = base::Json::object();
    entry["name"] = part.name;
    if (part.id) entry["id"] = core::ids::untag(*part.id);
    names.push_back(std::move(entry));
  }
  json["names"] = std::move(names);
  return json;
}

}  // namespace

std::string artistSplitsKey(const std::string& sourceId) { return "artists.split." + sourceId; }

ArtistSplits::ArtistSplits(std::shared_ptr<base::Preferences> preferences) : preferences_(std::move(preferences)) {}

void ArtistSplits::useSources(const std::map<std::string, std::string>& sourceIdsByTag) {
  // Sources that are unchanged keep the splits in memory and cost no reading.
  if (sourceIdsByTag == sources_) return;
  sources_ = sourceIdsByTag;
  splits_.clear();
  for (const auto& [tag, sourceId] : sources_) {
    const auto text = preferences_->getText(artistSplitsKey(sourceId));
    if (!text) continue;
    std::optional<base::Json> json;
    // This text is logged when parsing succeeds but yields something else, such as a list; a parse
    // error replaces it.
    std::string problem = "not a JSON object";
    try {
      json = base::json::parse(*text);
    } catch (const std::exception& error) {
      problem = error.what();
    }
    if (!json || !json->is_object()) {
      base::log("artist splits for {} unreadable: {}", sourceId, problem);
      // One source's unreadable text does not keep the others from loading.
      continue;
    }
    for (const auto& [rawId, value] : json->items())
      if (auto split = splitFrom(tag, rawId, value)) splits_.insert_or_assign(split->key, std::move(*split));
  }
}

std::map<std::string, kz::ArtistSplit> ArtistSplits::all() const {
  std::map<std::string, kz::ArtistSplit> out;
  for (const auto& [id, split] : splits_) out.emplace(id, split);
  return out;
}

std::vector<kz::ArtistSplit> ArtistSplits::naming(const std::string& artistId) const {
  std::vector<kz::ArtistSplit> out;
  for (const auto& [id, split] : splits_)
    if (std::ranges::any_of(split.names, [&](const kz::SplitName& part) { return partId(split, part) == artistId; }))
      out.push_back(split);
  return out;
}

void ArtistSplits::set(const kz::ArtistSplit& split) {
  // Setting an identical split neither writes nor notifies.
  if (const auto* held = splits_.get(split.key); held && *held == split) return;
  splits_.insert_or_assign(split.key, split);
  std::set<std::string> tags;
  if (auto tag = core::ids::tagOf(split.key)) tags.insert(*tag);
  save(tags);
  notifyListeners();
}

void ArtistSplits::undo(const std::vector<std::string>& artistIds) {
  bool removed = false;
  std::set<std::string> tags;
  for (const auto& id : artistIds) {
    // Ids without a split are passed over, and the whole batch ends in one save and one
    // notification.
    if (!splits_.erase(id)) continue;
    removed = true;
    if (auto tag = core::ids::tagOf(id)) tags.insert(*tag);
  }
  if (!removed) return;
  save(tags);
  notifyListeners();
}

void ArtistSplits::moveArtist(const std::string& oldId, const std::string& newId, const std::string& newName) {
  if (oldId == newId) return;
  bool changed = false;
  std::set<std::string> tags;
  // The loop erases from and inserts into splits_, so it walks a copy.
  const auto snapshot = splits_;
  for (const auto& [id, split] : snapshot) {
    auto moved = split;
    // If oldId is the made-up id of "Ann" and newName is "Anna", the part is renamed and from then
    // on gives the id made from "Anna". Parts with an id of their own are left alone.
    for (auto& part : moved.names)
      if (!part.id && core::ids::madeUpArtistId(split.libraryId, part.name) == oldId) part.name = newName;
    if (split.key == oldId) {
      moved.key = newId;
      moved.name = newName;
    }
    if (moved == split) continue;
    changed = true;
    if (moved.key == id) {
      splits_.insert_or_assign(id, moved);
    } else {
      splits_.erase(id);
      // An artist that already has a split of its own keeps it.
      if (!splits_.get(moved.key)) splits_.insert_or_assign(moved.key, moved);
    }
    // Both keys count, because a split that moves to another source must vanish from the old
    // source's object and appear in the new one's.
    for (const auto& key : {id, moved.key})
      if (auto tag = core::ids::tagOf(key)) tags.insert(*tag);
  }
  if (!changed) return;
  save(tags);
  notifyListeners();
}

void ArtistSplits::save(const std::set<std::string>& tags) {
  for (const auto& tag : tags) {
    const auto source = sources_.find(tag);
    // A tag without a connected source has no preference to write to.
    if (source == sources_.end()) continue;
    base::Json stored = base::Json::object();
    for (const auto& [id, split] : splits_)
      if (core::ids::tagOf(id) == tag) stored[core::ids::untag(id)] = storedForm(split);
    const auto key = artistSplitsKey(source->second);
    // When a source's last split is gone, its preference is removed instead of storing an empty
    // object.
    auto write = stored.empty() ? preferences_->remove(key) : preferences_->setText(key, base::json::dump(stored));
    // The write runs on without the caller waiting. Its task is handed over as a parameter so that
    // it lives in the coroutine's frame, and a failure is logged while the splits in memory stay
    // as they are.
    base::spawn([](base::Task<> write) -> base::Task<> {
      try {
        co_await write;
      } catch (const std::exception& error) {
        base::log("artist splits save failed: {}", error.what());
      }
    }(std::move(write)));
  }
}

}  // namespace state
