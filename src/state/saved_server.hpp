// One media server the user added, as it is kept across runs: its id, kind, tag, names, address, account and
// per-library choices, and its stored JSON form (one element of the "servers" list).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/json_fwd.hpp"

namespace state {

struct SavedServer {
  /// The saved-server id ("plex:…", "subsonic:host:port/path", "jellyfin:…", "kzserver:host:port").
  std::string id;
  /// "plex", "subsonic", "jellyfin", "emby" or "kzserver".
  std::string kind;
  /// The combined-library tag ("s", "s2" …), set once when the record is made.
  std::string tag;
  std::string name;
  std::optional<std::string> label;
  std::optional<std::string> url;
  std::optional<std::string> user;
  std::optional<std::string> userId;
  std::optional<std::string> sourceId;
  std::optional<std::string> serverId;
  std::optional<bool> readFileTags;
  std::map<std::string, std::string> libraryNames;
  std::set<std::string> librariesOff;

  /// The key of this server's secret: "server." and the tag.
  std::string secretKey() const { return "server." + tag; }

  /// The n-th tag handed out: "s" for 1 (or less), then "s2", "s3" ...
  static std::string tagFor(std::int64_t n);
  /// The new "servers.added" count and the tag for a server saved as a new record: its remembered tag when no
  /// current server holds it, else the tag of the next count
  /// whose tag no current server holds.
  static std::pair<std::int64_t, std::string> tagForAdding(const std::string& id, std::int64_t added,
                                                           const std::map<std::string, std::string>& remembered,
                                                           const std::set<std::string>& inUse);

  base::Json toJson() const;
  /// The record of one stored element, or none when the element is not one (not an object, a missing id, kind or
  /// tag, or a field of the wrong type).
  static std::optional<SavedServer> fromJson(const base::Json& value);

  friend bool operator==(const SavedServer&, const SavedServer&) = default;
};

}  // namespace state
