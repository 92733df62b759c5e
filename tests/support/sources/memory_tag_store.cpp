/*
 * Keeps tag values in a map ordered by source, kind and item id, beside a second map with the
 * version at which each key last changed. Writers stamp the keys they touch and raise version_,
 * and changedSince() reads those stamps. Stamps outlive their items, so a reader also learns of
 * items that are gone.
 */
#include "support/sources/memory_tag_store.hpp"

namespace support {

std::optional<core::Kept> MemoryTagStore::kept(const std::string& sourceId, kz::ItemKind kind,
                                               const std::string& itemId) const {
  auto found = items_.find({sourceId, kind, itemId});
  if (found == items_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::pair<std::string, core::Kept>> MemoryTagStore::itemsOf(const std::string& sourceId,
                                                                        kz::ItemKind kind) const {
  std::vector<std::pair<std::string, core::Kept>> out;
  for (const auto& [key, kept] : items_)
    if (std::get<0>(key) == sourceId && std::get<1>(key) == kind) out.emplace_back(std::get<2>(key), kept);
  return out;
}

std::vector<core::KeptItem> MemoryTagStore::changedSince(std::int64_t version) const {
  std::vector<core::KeptItem> out;
  // The comparison is strict: a caller that has seen version 4 passes 4 and gets stamps from 5 on.
  for (const auto& [key, at] : changedAt_)
    if (at > version) out.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key)});
  return out;
}

base::Task<bool> MemoryTagStore::updateInSlices(std::string sourceId, kz::ItemKind kind,
                                                std::set<kz::MetadataField> drop,
                                                std::map<std::string, core::Identity> identities,
                                                std::vector<std::string> itemIds, kz::MetadataChanges keep) {
  ++updates;
  bool changed = false;
  for (const auto& id : itemIds) {
    Key key{sourceId, kind, id};
    auto& kept = items_[key];
    // The erase stands before the or, so it runs even when changed is already true. Drops come
    // before keeps, so a field in both ends up with the kept value.
    for (auto field : drop) changed = kept.values.erase(field) || changed;
    for (const auto& [field, value] : keep) {
      kept.values.insert_or_assign(field, value);
      changed = true;
    }
    if (auto identity = identities.find(id); identity != identities.end()) {
      kept.filePath = identity->second.filePath;
      kept.matchKey = identity->second.matchKey;
    }
    // An item without values is not stored, even if it was just given an identity. This ends the
    // life of the kept reference.
    if (kept.values.empty()) items_.erase(key);
    if (changed) changedAt_[key] = version_ + 1;
  }
  if (changed) {
    // The loop stamped with version_ + 1, so one call counts as one version however many items it
    // covers. Raising it before the signal lets a listener read the new number.
    ++version_;
    this->changed.emit();
  }
  co_return changed;
}

// Moves a track's values to a new id, and refuses if nothing is kept under the old id or something
// already is under the new one. Both keys get the same stamp, so changedSince() reports the one
// vacated and the one filled.
base::Task<bool> MemoryTagStore::rekey(std::string sourceId, std::string oldId, std::string newId) {
  Key from{sourceId, kz::ItemKind::track, oldId}, to{sourceId, kz::ItemKind::track, newId};
  if (oldId == newId || !items_.contains(from) || items_.contains(to)) co_return false;
  auto moved = items_.at(from);
  items_.erase(from);
  items_.emplace(to, std::move(moved));
  ++version_;
  changedAt_[from] = changedAt_[to] = version_;
  co_return true;
}

// Each call takes a version of its own, without counting in updates or emitting changed.
void MemoryTagStore::keep(const std::string& sourceId, kz::ItemKind kind, const std::string& itemId,
                          kz::MetadataField field, core::KeptValue value) {
  Key key{sourceId, kind, itemId};
  items_[key].values.insert_or_assign(field, std::move(value));
  changedAt_[key] = ++version_;
}

}  // namespace support
