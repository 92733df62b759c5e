/*
 * Turns access rights into JSON and back, compares and hashes them, and words them for display.
 * Enum values double as indexes into the text tables, so the tables and the enums in the header
 * must keep one order. Reading falls back to the lesser right: what is missing or unknown grants
 * nothing, and rules of an unknown form are set aside and written back by toJson. The display
 * lines sort the readable rules into shown and hidden ones and count each group.
 */
#include "backends/kzserver/access.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <ostream>

#include "base/text.hpp"

namespace backends::kzserver {
namespace {

// Indexed by the enum value and searched by kzWriteOf, so a new enumerator needs its text at the
// same position here and in kWriteLabels.
constexpr std::array<std::string_view, 3> kWrites = {"none", "missing", "anything"};
// Same order as KzRuleKind; these words also serve as the nouns in nounOf.
constexpr std::array<std::string_view, 5> kKinds = {"genre", "artist", "album", "track", "playlist"};

// Comparing with true makes an absent flag count as false, so a permission has to be stated to be
// granted.
bool isTrue(const base::Json& object, std::string_view key) { return base::json::flag(object, key) == true; }

constexpr std::array<std::string_view, 3> kWriteLabels = {"No", "Missing only", "Anything"};
constexpr std::array<std::string_view, 5> kKindLabels = {"Genre", "Artist", "Album", "Track", "Playlist"};

// The pointers lead into the rule list given to groupsOf and hold only while that list lives and
// does not change.
struct Groups {
  std::vector<const KzAccessRule*> shown;
  std::vector<const KzAccessRule*> hidden;
};

Groups groupsOf(const std::vector<KzAccessRule>& rules) {
  Groups groups;
  for (const auto& rule : rules) (rule.show ? groups.shown : groups.hidden).push_back(&rule);
  return groups;
}

// "genre" or "genres" when every rule of the group is of one kind, else "item" or "items".
std::string nounOf(const std::vector<const KzAccessRule*>& group) {
  // The group must not be empty, because its first rule sets the kind the others are compared
  // with. Two genres give "genres", a genre and an artist give "items". Both callers check for an
  // empty group first.
  const bool oneKind =
      std::all_of(group.begin(), group.end(), [&](const auto* rule) { return rule->kind == group[0]->kind; });
  std::string noun = oneKind ? std::string(wireOf(group[0]->kind)) : "item";
  return group.size() == 1 ? noun : noun + "s";
}

/// Folds another value into a running hash.
void mix(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

}  // namespace

std::string_view wireOf(KzWrite write) { return kWrites[static_cast<std::size_t>(write)]; }
std::string_view wireOf(KzRuleKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }
std::string_view labelOf(KzWrite write) { return kWriteLabels[static_cast<std::size_t>(write)]; }
std::string_view labelOf(KzRuleKind kind) { return kKindLabels[static_cast<std::size_t>(kind)]; }

// Anything unknown, and any value that is not text, becomes the lowest level, so a level this
// client does not know never reads as a wider right.
KzWrite kzWriteOf(const base::Json& value) {
  if (const auto text = base::json::asStr(value))
    for (std::size_t i = 0; i < kWrites.size(); ++i)
      if (*text == kWrites[i]) return static_cast<KzWrite>(i);
  return KzWrite::none;
}

// There is no fallback kind here: the empty result lets KzAccess::fromJson keep the entry as an
// unknown rule instead of changing its meaning.
std::optional<KzRuleKind> kzRuleKindOf(const base::Json& value) {
  if (const auto text = base::json::asStr(value))
    for (std::size_t i = 0; i < kKinds.size(); ++i)
      if (*text == kKinds[i]) return static_cast<KzRuleKind>(i);
  return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, KzWrite write) { return out << "KzWrite." << wireOf(write); }
std::ostream& operator<<(std::ostream& out, KzRuleKind kind) { return out << "KzRuleKind." << wireOf(kind); }

std::optional<KzAccessRule> KzAccessRule::fromJson(const base::Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto* kindValue = base::json::find(value, "kind");
  const auto kind = kindValue != nullptr ? kzRuleKindOf(*kindValue) : std::nullopt;
  const auto id = base::json::str(value, "id");
  // Without a kind and an id the rule points at nothing, so the caller gets none and can keep the
  // original object.
  if (!kind || !id || id->empty()) return std::nullopt;
  auto name = base::json::str(value, "name");
  // The id stands in for a missing or empty name, so a rule read from JSON always has text to
  // show.
  if (!name || name->empty()) name = id;
  // Only the exact text "show" makes a show rule; any other effect, or none, reads as hide.
  return KzAccessRule{.show = base::json::str(value, "effect") == "show", .kind = *kind, .id = *id, .name = *name};
}

base::Json KzAccessRule::toJson() const {
  base::Json out = base::Json::object();
  out["effect"] = show ? "show" : "hide";
  out["kind"] = std::string(wireOf(kind));
  out["id"] = id;
  out["name"] = name;
  return out;
}

bool KzAccessRule::sameItem(const KzAccessRule& other) const {
  if (kind != other.kind) return false;
  // A genre's id is its name, so "Rock" and "rock" are one item. Ids of the other kinds must match
  // to the letter.
  return kind == KzRuleKind::genre ? base::text::toLower(id) == base::text::toLower(other.id) : id == other.id;
}

std::size_t KzAccessRule::hashCode() const {
  std::size_t seed = std::hash<bool>{}(show);
  mix(seed, static_cast<std::size_t>(kind));
  // The id is lowered just as in sameItem; otherwise two equal genre rules could hash differently
  // and be missed in a hashed container.
  mix(seed, std::hash<std::string>{}(kind == KzRuleKind::genre ? base::text::toLower(id) : id));
  mix(seed, std::hash<std::string>{}(name));
  return seed;
}

KzAccess KzAccess::fromJson(const base::Json& value) {
  if (!value.is_object()) return listenOnly();
  KzAccess access;
  if (const auto* list = base::json::array(value, "rules")) {
    for (const auto& entry : *list) {
      // An object that cannot be read as a rule is kept whole. An entry that is not an object goes
      // into neither list.
      if (auto rule = KzAccessRule::fromJson(entry))
        access.rules.push_back(std::move(*rule));
      else if (entry.is_object())
        access.unknownRules.push_back(entry);
    }
  }
  // Without a "write" entry the level stays at its default, none.
  if (const auto* write = base::json::find(value, "write")) access.write = kzWriteOf(*write);
  access.remove = isTrue(value, "delete");
  access.downloadOffline = isTrue(value, "downloadOffline");
  access.downloadFile = isTrue(value, "downloadFile");
  return access;
}

base::Json KzAccess::toJson() const {
  base::Json out = base::Json::object();
  out["write"] = std::string(wireOf(write));
  out["delete"] = remove;
  out["downloadOffline"] = downloadOffline;
  out["downloadFile"] = downloadFile;
  // Each list keeps its own order, but the mix does not: a known A, an unknown U and a known B are
  // written as A, B, U.
  base::Json list = base::Json::array();
  for (const auto& rule : rules) list.push_back(rule.toJson());
  for (const auto& kept : unknownRules) list.push_back(kept);
  out["rules"] = std::move(list);
  return out;
}

KzAccess KzAccess::copyWith(KzAccessChanges changes) const {
  KzAccess out = *this;
  if (changes.write) out.write = *changes.write;
  if (changes.remove) out.remove = *changes.remove;
  if (changes.downloadOffline) out.downloadOffline = *changes.downloadOffline;
  if (changes.downloadFile) out.downloadFile = *changes.downloadFile;
  // A given but empty list removes the readable rules, while an absent one keeps them. The list
  // can be moved because the changes were passed by value.
  if (changes.rules) out.rules = std::move(*changes.rules);
  return out;
}

std::size_t KzAccess::hashCode() const {
  std::size_t seed = static_cast<std::size_t>(write);
  mix(seed, remove);
  mix(seed, downloadOffline);
  mix(seed, downloadFile);
  // The rules get their own seed, started with their number and mixed in list order, since == also
  // compares them in order.
  std::size_t ruleSeed = rules.size();
  for (const auto& rule : rules) mix(ruleSeed, rule.hashCode());
  mix(seed, ruleSeed);
  return seed;
}

std::string KzAccess::doesLine() const {
  // The order of these checks is the order in the sentence. With write at anything and
  // downloadFile set, the result is "Listens, changes information, saves files". Level none adds
  // no clause.
  std::vector<std::string_view> clauses;
  if (write == KzWrite::missing) clauses.push_back("adds what\u2019s missing");
  if (write == KzWrite::anything) clauses.push_back("changes information");
  if (remove) clauses.push_back("deletes information");
  if (downloadOffline) clauses.push_back("downloads for offline");
  if (downloadFile) clauses.push_back("saves files");
  if (clauses.empty()) return "Listen only";
  std::string line = "Listens";
  for (const auto clause : clauses) line += ", " + std::string(clause);
  return line;
}

std::string KzAccess::visibilityShort() const {
  const auto [shown, hidden] = groupsOf(rules);
  // Unknown rules are mentioned only when no readable rule exists; otherwise the text counts just
  // the readable ones.
  if (shown.empty() && hidden.empty()) return unknownRules.empty() ? "whole library" : "rules this app can\u2019t show";
  if (shown.empty()) return std::to_string(hidden.size()) + " " + nounOf(hidden) + " hidden";
  // Two shown genres and one hidden album give "only 2 genres, 1 hidden": the noun comes from the
  // shown group alone.
  std::string text = "only " + std::to_string(shown.size()) + " " + nounOf(shown);
  if (!hidden.empty()) text += ", " + std::to_string(hidden.size()) + " hidden";
  return text;
}

std::string KzAccess::visibilityLine() const {
  const auto [shown, hidden] = groupsOf(rules);
  if (shown.empty() && hidden.empty())
    return unknownRules.empty() ? "Can see your whole library" : "Has rules this app can\u2019t show";
  // With hide rules only, everything else stays visible, so three hidden albums read "Can see
  // everything except 3 hidden albums".
  if (shown.empty()) return "Can see everything except " + std::to_string(hidden.size()) + " hidden " + nounOf(hidden);
  std::string text = "Can see only " + std::to_string(shown.size()) + " " + nounOf(shown);
  if (!hidden.empty()) text += ", minus " + std::to_string(hidden.size()) + " hidden";
  return text;
}

std::string KzAccess::summary() const { return doesLine() + " \u00b7 " + visibilityShort(); }

}  // namespace backends::kzserver
