// The kept-tags store over its database, `tags.db`: values the user edited for items whose source cannot store them,
// mirrored whole in memory. Reads come from the mirror; each write is one transaction on the store's own worker
// thread, after which the mirror changes and the version rises.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "base/async.hpp"
#include "base/worker.hpp"
#include "core/kept.hpp"

namespace base {
class Database;
}

namespace core {

/// One stored row of `item_tags`, as read for putting it back.
struct KeptRow {
  std::string sourceId, kind, itemId, field;
  std::optional<std::string> value, file, matchKey;
  std::int64_t setAt = 0;
};

/// UI thread; the database connection lives on the store's worker.
class KeptTagStore : public TagStore {
 public:
  /// The most items one transaction writes; longer edits are cut into slices of this many.
  static constexpr std::size_t kSlice = 250;

  /// Use `openKeptTagStore`, `openKeptTagFile` or `keptTagsInMemory`.
  KeptTagStore(std::unique_ptr<base::Worker> worker, std::shared_ptr<base::Database> db, std::vector<KeptRow> rows);
  ~KeptTagStore() override;

  bool isEmpty() const override { return count_ == 0; }
  std::int64_t version() const override { return version_; }
  std::optional<Kept> kept(const std::string& sourceId, kz::ItemKind kind, const std::string& itemId) const override;
  std::vector<std::pair<std::string, Kept>> itemsOf(const std::string& sourceId, kz::ItemKind kind) const override;
  std::vector<KeptItem> changedSince(std::int64_t version) const override;
  base::Task<bool> updateInSlices(std::string sourceId, kz::ItemKind kind, std::set<kz::MetadataField> drop,
                                  std::map<std::string, Identity> identities, std::vector<std::string> itemIds,
                                  kz::MetadataChanges keep) override;
  base::Task<bool> rekey(std::string sourceId, std::string oldId, std::string newId) override;

  /// One transaction over the items: drops `drop` of each, then keeps every value of `keep` with the item's file
  /// and match key (from `identities`, else those kept). True when anything changed; `notify` tells `changed`.
  base::Task<bool> update(std::string sourceId, kz::ItemKind kind, std::vector<std::string> itemIds,
                          std::set<kz::MetadataField> drop, kz::MetadataChanges keep,
                          std::map<std::string, Identity> identities, bool notify = true);

 private:
  using Items = base::OrderedMap<std::string, Kept>;
  using Mark = std::tuple<std::string, kz::ItemKind, std::string>;

  base::Task<bool> updateLocked(std::string sourceId, kz::ItemKind kind, std::vector<std::string> itemIds,
                                std::set<kz::MetadataField> drop, kz::MetadataChanges keep,
                                std::map<std::string, Identity> identities, bool notify);
  void enter(const KeptRow& row);
  Items& itemsFor(const std::string& sourceId, kz::ItemKind kind);
  const Kept* find(const std::string& sourceId, kz::ItemKind kind, const std::string& itemId) const;
  void mark(const std::string& sourceId, kz::ItemKind kind, const std::string& itemId, std::int64_t at);
  void removeItem(const std::string& sourceId, kz::ItemKind kind, const std::string& itemId);

  std::unique_ptr<base::Worker> worker_;
  std::shared_ptr<base::Database> db_;  // touched only by jobs on `worker_`
  std::map<std::string, std::array<Items, 3>> mirror_;
  std::size_t count_ = 0;
  std::int64_t version_ = 0;
  std::map<Mark, std::int64_t> marks_;
  std::vector<Mark> markOrder_;
  base::FifoLock writes_;
};

/// Opens `tags.db` in `folder` (made when missing). When it cannot be opened, logs it, calls `onError` once and
/// gives a store that keeps its values for this run only. Never fails.
base::Task<std::shared_ptr<KeptTagStore>> openKeptTagStore(std::filesystem::path folder,
                                                           std::function<void(std::exception_ptr)> onError);
/// The same in the program's data folder.
base::Task<std::shared_ptr<KeptTagStore>> openKeptTagStore(std::function<void(std::exception_ptr)> onError);
/// Opens the file; a damaged one is moved aside with ".bad" appended and started afresh. Fails with the error.
base::Task<std::shared_ptr<KeptTagStore>> openKeptTagFile(std::filesystem::path path);
/// A store over an empty database in memory.
base::Task<std::shared_ptr<KeptTagStore>> keptTagsInMemory();

/// The JSON text of a kept value (none for no value), and back; none when the text is no kept value.
std::optional<std::string> keptValueText(const KeptValue& value);
std::optional<KeptValue> keptValueOf(const std::optional<std::string>& text);

}  // namespace core
