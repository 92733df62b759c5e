// A kept-tags store held only in memory, standing in for the database-backed one in tests.
#pragma once

#include <map>
#include <tuple>

#include "core/kept.hpp"

namespace support {

class MemoryTagStore : public core::TagStore {
 public:
  bool isEmpty() const override { return items_.empty(); }
  std::int64_t version() const override { return version_; }
  std::optional<core::Kept> kept(const std::string& sourceId, kz::ItemKind kind,
                                 const std::string& itemId) const override;
  std::vector<std::pair<std::string, core::Kept>> itemsOf(const std::string& sourceId,
                                                          kz::ItemKind kind) const override;
  std::vector<core::KeptItem> changedSince(std::int64_t version) const override;
  base::Task<bool> updateInSlices(std::string sourceId, kz::ItemKind kind, std::set<kz::MetadataField> drop,
                                  std::map<std::string, core::Identity> identities, std::vector<std::string> itemIds,
                                  kz::MetadataChanges keep) override;
  base::Task<bool> rekey(std::string sourceId, std::string oldId, std::string newId) override;

  /// Keeps one value at once, as an earlier run would have left it.
  void keep(const std::string& sourceId, kz::ItemKind kind, const std::string& itemId, kz::MetadataField field,
            core::KeptValue value);

  /// How many updates were asked.
  int updates = 0;

 private:
  using Key = std::tuple<std::string, kz::ItemKind, std::string>;
  std::map<Key, core::Kept> items_;
  std::map<Key, std::int64_t> changedAt_;
  std::int64_t version_ = 0;
};

}  // namespace support
