// The rules of a smart playlist: conditions on track fields, whether any or every one must hold, the order and an
// optional limit. Immutable values, stored as compact JSON in the preferences and inside a playlist's description,
// where a person reading it also sees them described in words.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.hpp"
#include "kz_core/album.hpp"
#include "kz_core/track.hpp"
#include "smart/fields.hpp"

namespace smart {

/// The marker before the rules' JSON in a playlist's description.
inline constexpr std::string_view kSummaryMarker = "kestrune-smart:";

/// One condition. The value is kept exactly as typed; it is always empty for `never`.
struct SmartRule {
  SmartField field = SmartField::artist;
  SmartOp op = SmartOp::equals;
  std::string value;

  /// Not `never`, and nothing but white space as its value: kept and saved, but taking no part in matching,
  /// describing or naming.
  bool isBlank() const;
  /// The three-string array [field, operator, value].
  base::Json toJson() const;
  /// "Genre is Jazz", "Rating is at least 4 stars", "Last played never".
  std::string describe() const;
  /// `nowMs` is the time of the pick (ms since the epoch); `album` the track's album when the caller knows it.
  bool matches(const kz::Track& track, const std::vector<std::string>& genres, std::int64_t nowMs,
               const std::optional<kz::Album>& album) const;

  friend bool operator==(const SmartRule&, const SmartRule&) = default;
};

struct SmartRules {
  std::vector<SmartRule> rules;
  /// A track has to meet one rule instead of every rule.
  bool any = false;
  SmartSort sort = SmartSort::random;
  /// At least 1; none for no limit.
  std::optional<int> limit;

  /// Only the non-blank rules, trimmed; `any` only with two or more of them.
  SmartRules effective() const;

  /// {"v": 1, "any" (only when set), "rules", "sort", "limit" (only when set)}.
  base::Json toJson() const;
  /// The compact JSON text of `toJson`.
  std::string jsonText() const;
  /// None unless an object with a "rules" array; bad rule entries are skipped, a bad sort or limit falls back.
  static std::optional<SmartRules> fromJson(const base::Json& json);

  /// "Smart playlist: " and the description, then a line with the marker and the JSON text.
  std::string summary() const;
  /// The rules after the description's last marker, or none.
  static std::optional<SmartRules> inSummary(const std::optional<std::string>& summary);
  /// The description without its marker lines, trimmed; none when nothing is left.
  static std::optional<std::string> withoutRules(const std::optional<std::string>& summary);

  /// "Genre is Jazz and Rating is at least 4 stars. 50 tracks, by most played."
  std::string describe() const;
  /// The first three rules' values or descriptions, joined with " · "; "Smart playlist" without rules.
  std::string suggestedName() const;

  bool matches(const kz::Track& track, const std::vector<std::string>& genres, std::int64_t nowMs,
               const std::optional<kz::Album>& album) const;

  friend bool operator==(const SmartRules&, const SmartRules&) = default;
};

/// The number a rule's value gives (decimal and exponent forms, surrounding white space allowed); none when it is
/// not a finite number.
std::optional<double> ruleNumber(std::string_view value);

/// The window of an "in the last N days" rule in whole minutes: N × 1440 rounded half away from zero, held within
/// what a time difference in milliseconds can reach.
std::int64_t windowMinutes(double days);

}  // namespace smart
