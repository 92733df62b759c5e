// The kinds of server the add-server dialog offers, in the order it offers them, and which of them a caller's
// limits leave.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sources {

struct ServerKind {
  std::string desc;
  /// The example address of the address field.
  std::string hint;
  std::string kind;
  std::string name;
};

const std::vector<ServerKind>& serverKinds();

/// The kinds on offer: every kind, without Plex unless it can be signed in to, and only those in `kinds` when given.
std::vector<ServerKind> offeredKinds(const std::optional<std::set<std::string>>& kinds, bool plex);

}  // namespace sources
