// The values kept on this computer for one item, for fields its source cannot store, and the store that keeps
// them. The store is the kept-tags database's; the combined library reads and writes it through `TagStore`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/object.hpp"
#include "base/ordered_map.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "kz_core/item_kind.hpp"
#include "kz_core/metadata_edit.hpp"

namespace core {

/// A kept value as stored: a text, a whole or real number, a flag or a list of texts (none for an empty value).
using KeptValue = kz::MetadataValue;

/// The values kept for one item, by field, with the item's file path and match key (a track's title trimmed and
/// lower-cased when the values were kept), by which a track that moved to a new id is found again.
struct Kept {
  base::OrderedMap<kz::MetadataField, KeptValue> values;
  std::optional<std::string> filePath;
  std::optional<std::string> matchKey;

  /// Whether a value is stored for the field, even an empty one.
  bool has(kz::MetadataField field) const { return values.contains(field); }
  /// A text as it is, a number written out; none otherwise.
  std::optional<std::string> text(kz::MetadataField field) const;
  /// A number truncated, a text trimmed and read as a whole number; none otherwise.
  std::optional<int> whole(kz::MetadataField field) const;
  /// A number, or a text trimmed and read as a number; none otherwise.
  std::optional<double> real(kz::MetadataField field) const;
  /// A list's texts trimmed with blanks dropped, a text split into names; empty otherwise.
  std::vector<std::string> names(kz::MetadataField field) const;
  /// Whether the kept compilation value is the flag true.
  bool flag() const;
  /// The text trimmed, or none when it is blank or absent.
  std::optional<std::string> nonBlank(kz::MetadataField field) const;
};

/// Where an edited item's kept values find it again: its file path and match key.
struct Identity {
  std::optional<std::string> filePath;
  std::optional<std::string> matchKey;
};

/// One item whose kept values changed: the source's id, the kind and the source's own item id.
struct KeptItem {
  std::string sourceId;
  kz::ItemKind kind = kz::ItemKind::track;
  std::string itemId;
  friend bool operator==(const KeptItem&, const KeptItem&) = default;
};

/// The kept-tags store, held in memory and mirrored in its database. UI thread. Its `changed` signal tells the
/// application state of every stored change; its version rises with each.
class TagStore : public base::Object {
 public:
  virtual bool isEmpty() const = 0;
  virtual std::int64_t version() const = 0;
  /// The item's kept values, or none.
  virtual std::optional<Kept> kept(const std::string& sourceId, kz::ItemKind kind, const std::string& itemId) const = 0;
  /// Every kept item of that source and kind.
  virtual std::vector<std::pair<std::string, Kept>> itemsOf(const std::string& sourceId, kz::ItemKind kind) const = 0;
  /// The items whose latest change has a version above `version`.
  virtual std::vector<KeptItem> changedSince(std::int64_t version) const = 0;
  /// In slices of at most 250 items, each a transaction: drops `drop` of each item and keeps `keep`, with the
  /// identities given. Slices written before a failed one are put back; the failure is passed on.
  virtual base::Task<bool> updateInSlices(std::string sourceId, kz::ItemKind kind, std::set<kz::MetadataField> drop,
                                          std::map<std::string, Identity> identities, std::vector<std::string> itemIds,
                                          kz::MetadataChanges keep) = 0;
  /// Moves a track's kept values to a new id; false when there is nothing to move or the new id keeps values.
  virtual base::Task<bool> rekey(std::string sourceId, std::string oldId, std::string newId) = 0;

  /// Told after every stored change.
  base::Signal<> changed;
};

}  // namespace core
