// The saved servers as the preferences store keeps them ("servers", "servers.added", "servers.tags",
// "servers.madeIds"), and one copy's change of the list applied to the list as another running copy may have left
// it: what the copy added, removed or changed, field by field, goes in; what it did not touch stays as stored.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/preferences.hpp"
#include "state/saved_server.hpp"

namespace state {

/// The keys the saved servers are kept under ("servers.bad" holds a list that could not be read, set aside).
const std::vector<std::string>& serverKeys();

struct StoredServers {
  std::vector<SavedServer> servers;
  /// Whether "servers" exists at all.
  bool saved = false;
  /// The stored "servers" text when it could not be read; set aside at the next write.
  std::optional<std::string> unread;
  std::int64_t added = 0;
  std::map<std::string, std::string> tags;
  std::map<std::string, std::string> madeIds;

  /// Reads the keys' values; a damaged list reads as empty (and `unread`), damaged maps as empty.
  static StoredServers read(const base::PrefValues& values);
  /// Puts the values to store into `values`: the list (when `saved`), the count, the tags and (when not empty) the
  /// made ids, with an unread list set aside under "servers.bad" first.
  void writeTo(base::PrefValues& values) const;
};

/// One change of the list by this copy: the list it had (`before`) and the one it wants now, with the count of
/// tags handed out when it gives one.
struct ServerListChange {
  std::vector<SavedServer> before;
  std::vector<SavedServer> wanted;
  std::optional<std::int64_t> added;
};

/// The stored list with the change applied, servers matched by tag (a tag never changes for a saved server):
/// a server the change removed goes, one it added comes in after the server it follows in the wanted list (or
/// before the next one when it is first), and a
/// server it changed takes the fields it changed, the others kept as stored (a server removed meanwhile by another
/// copy stays removed). The count only grows; every listed server's tag and made id is remembered.
StoredServers applyChange(StoredServers stored, const ServerListChange& change);

/// The fields (and library entries) in which `wanted` differs from `before` go into `into`; the others stay.
void takeChanges(const SavedServer& before, const SavedServer& wanted, SavedServer& into);

}  // namespace state
