// The items of a KZ Server that the owner can make a show or hide rule for: genres and playlists filtered here from
// the server's whole lists, artists, albums and tracks found by the server's search.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backends/kzserver/access.hpp"
#include "base/json.hpp"

namespace backends::kzserver {

/// One item the server offered for a rule.
struct KzRuleChoice {
  KzRuleKind kind = KzRuleKind::artist;
  /// The item's id on the server; a genre's name for a genre.
  std::string id;
  /// What the owner sees, and what the rule's name becomes.
  std::string name;
  /// A second, dimmer text (artist, album, track count, library); empty when there is nothing to add.
  std::string detail;
  friend bool operator==(const KzRuleChoice&, const KzRuleChoice&) = default;
};

/// At most this many artists, albums or tracks are asked of the search.
inline constexpr int kKzRuleSearchLimit = 20;

/// The choices of the server's answer to the read for `kind` ("genres", "playlists" or "search"), given the text
/// searched for: genres and playlists whose name holds it (without letter case), the search's entries as they came.
/// Fails with a FormatError for an answer of another shape.
std::vector<KzRuleChoice> kzRuleChoicesOf(KzRuleKind kind, std::string_view text, const base::Json& answer);

}  // namespace backends::kzserver
