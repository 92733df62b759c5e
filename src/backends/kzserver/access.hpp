// What one person, or one invite code, may do and see on a KZ Server: a write level, three permissions and show and
// hide rules over the library. The server applies it; the client only reads it and sends it back. Rules this client
// cannot read are kept as they came and written back after the others, so that saving never drops them.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace backends::kzserver {

enum class KzWrite { none, missing, anything };
enum class KzRuleKind { genre, artist, album, track, playlist };

/// The JSON text of each value, and the value of a JSON text (exact; `none` and none when nothing matches).
std::string_view wireOf(KzWrite write);
/// How the access editor names a write level: "No", "Missing only", "Anything".
std::string_view labelOf(KzWrite write);
/// "Genre", "Artist", "Album", "Track", "Playlist".
std::string_view labelOf(KzRuleKind kind);
std::string_view wireOf(KzRuleKind kind);
KzWrite kzWriteOf(const base::Json& value);
std::optional<KzRuleKind> kzRuleKindOf(const base::Json& value);

/// For diagnostics: "KzWrite.none", "KzRuleKind.genre".
std::ostream& operator<<(std::ostream& out, KzWrite write);
std::ostream& operator<<(std::ostream& out, KzRuleKind kind);

struct KzAccessRule {
  bool show = false;
  KzRuleKind kind = KzRuleKind::genre;
  /// The item's id on the server; a genre's name for a genre.
  std::string id;
  std::string name;

  /// None when the value is not a readable rule: no known kind, or an id that is not a non-empty text.
  static std::optional<KzAccessRule> fromJson(const base::Json& value);
  base::Json toJson() const;
  /// Both match one item: the same kind and id, genre ids compared without letter case.
  bool sameItem(const KzAccessRule& other) const;
  friend bool operator==(const KzAccessRule& a, const KzAccessRule& b) {
    return a.show == b.show && a.sameItem(b) && a.name == b.name;
  }
  /// Agrees with ==: a genre's id counts without letter case.
  std::size_t hashCode() const;
};

/// What `KzAccess::copyWith` changes; what is left out keeps its value.
struct KzAccessChanges {
  std::optional<KzWrite> write;
  std::optional<bool> remove;
  std::optional<bool> downloadOffline;
  std::optional<bool> downloadFile;
  std::optional<std::vector<KzAccessRule>> rules;
};

struct KzAccess {
  KzWrite write = KzWrite::none;
  bool remove = false;  // "delete" in its JSON form
  bool downloadOffline = false;
  bool downloadFile = false;
  std::vector<KzAccessRule> rules;
  /// Entries of the rule list this client cannot read, kept exactly as they came.
  std::vector<base::Json> unknownRules;

  static KzAccess listenOnly() { return {}; }
  static KzAccess full() {
    return {.write = KzWrite::anything, .remove = true, .downloadOffline = true, .downloadFile = true};
  }

  /// Never fails: a value that is not an object reads as listen-only.
  static KzAccess fromJson(const base::Json& value);
  base::Json toJson() const;

  /// A new access with those changes; the unknown rules always come along unchanged.
  KzAccess copyWith(KzAccessChanges changes) const;

  /// "Listen only", or "Listens, " and what else they may do ("changes information, saves files").
  std::string doesLine() const;
  /// "whole library", "only 2 genres, 1 hidden" ...
  std::string visibilityShort() const;
  /// "Can see your whole library", "Can see only 2 genres, minus 1 hidden" ...
  std::string visibilityLine() const;
  /// The does-line and the short visibility: "Listen only · whole library".
  std::string summary() const;

  /// Unknown rules count by their number only.
  friend bool operator==(const KzAccess& a, const KzAccess& b) {
    return a.write == b.write && a.remove == b.remove && a.downloadOffline == b.downloadOffline &&
           a.downloadFile == b.downloadFile && a.unknownRules.size() == b.unknownRules.size() && a.rules == b.rules;
  }
  /// Agrees with ==; the unknown rules take no part.
  std::size_t hashCode() const;
};

}  // namespace backends::kzserver

template <>
struct std::hash<backends::kzserver::KzAccessRule> {
  std::size_t operator()(const backends::kzserver::KzAccessRule& rule) const { return rule.hashCode(); }
};
template <>
struct std::hash<backends::kzserver::KzAccess> {
  std::size_t operator()(const backends::kzserver::KzAccess& access) const { return access.hashCode(); }
};
