/*
 * Decides whether a track meets a smart playlist's rules, and writes those rules as JSON, as a
 * sentence, as a suggested name and as a marked line inside a playlist summary, from which they
 * can be read back. A match goes from the rule set to each rule, which picks the text, number or
 * date comparison by its field's kind. Rules with a blank value are passed over in matching and in
 * the wording, while the JSON keeps them. Reading is lenient: entries that cannot be used are
 * dropped one by one and the rest survive.
 */
#include "smart/rules.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/text.hpp"
#include "kz_core/credit.hpp"

namespace smart {

namespace {

/// Credit names of one role, in order.
std::vector<std::string> creditNames(const kz::Track& track, kz::CreditRole role) {
  std::vector<std::string> names;
  for (const auto& credit : track.contributorsAs(role)) names.push_back(credit.name);
  return names;
}

/// The texts a text rule compares for the track.
std::vector<std::string> textValues(SmartField field, const kz::Track& track, const std::vector<std::string>& genres,
                                    const std::optional<kz::Album>& album) {
  // An empty list means the track has no such text. `matchesText` then finds nothing equal or
  // contained, so "is" and "contains" fail while "is not" and "does not contain" hold.
  switch (field) {
    case SmartField::artist:
      // Either name can satisfy "is", while "is not" needs both to differ.
      return {track->artistName, track->albumArtist.value_or(track->artistName)};
    case SmartField::composer: {
      auto names = creditNames(track, kz::CreditRole::composer);
      // Adds the joined credit line to the single names, so that a rule can match one composer or
      // all of them: credits A, B, A also give "A, B". Repeats are left out of the joined text
      // only.
      if (!names.empty()) {
        std::vector<std::string> distinct;
        for (const auto& name : names)
          if (std::ranges::find(distinct, name) == distinct.end()) distinct.push_back(name);
        names.push_back(base::text::join(distinct, ", "));
      }
      return names;
    }
    case SmartField::conductor:
      return creditNames(track, kz::CreditRole::conductor);
    case SmartField::lyricist:
      return creditNames(track, kz::CreditRole::lyricist);
    case SmartField::album:
      return {track->albumTitle};
    case SmartField::title:
      return {track->title};
    case SmartField::genre:
      return genres;
    case SmartField::mood:
      return track->moods;
    case SmartField::grouping:
      if (track->grouping) return {*track->grouping};
      return {};
    case SmartField::releaseType:
      if (album && (*album)->releaseType) return {*(*album)->releaseType};
      return {};
    case SmartField::recordLabel:
      if (album && (*album)->label) return {*(*album)->label};
      return {};
    case SmartField::comment:
      if (track->comment) return {*track->comment};
      return {};
    case SmartField::format:
      return {track->codec.value_or("")};
    default:
      return {};
  }
}

/// The number a number, stars or minutes rule compares; none when the track has none.
std::optional<double> numberValue(SmartField field, const kz::Track& track, const std::optional<kz::Album>& album) {
  // A missing year or BPM yields none, which fails the rule in `matchesNumber`. Missing plays and
  // ratings count as 0 instead, so "Plays is at most 0" finds unplayed tracks.
  switch (field) {
    case SmartField::year:
      if (track->year) return *track->year;
      return std::nullopt;
    case SmartField::originalYear:
      if (track->originalYear) return *track->originalYear;
      if (album && (*album)->originalYear) return *(*album)->originalYear;
      return std::nullopt;
    case SmartField::bpm:
      if (track->bpm) return *track->bpm;
      return std::nullopt;
    case SmartField::rating:
      // Ratings are held in half stars: 8 compares as 4 stars.
      return track->rating.value_or(0) / 2;
    case SmartField::plays:
      return track->playCount.value_or(0);
    case SmartField::length:
      // Whole seconds as a fraction of minutes: 3:45 is 225 seconds and gives 3.75.
      return static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(track->duration).count()) / 60;
    default:
      return std::nullopt;
  }
}

bool matchesText(SmartOp op, const std::vector<std::string>& values, const std::string& wanted) {
  // Both sides are lowered, so case never decides. The negative operators look at all values
  // together: "is not" fails as soon as one value is equal.
  const auto needle = base::text::toLower(wanted);
  bool equal = false, contained = false;
  for (const auto& value : values) {
    const auto text = base::text::toLower(value);
    equal = equal || text == needle;
    contained = contained || text.find(needle) != std::string::npos;
  }
  switch (op) {
    case SmartOp::equals:
      return equal;
    case SmartOp::notEquals:
      return !equal;
    case SmartOp::contains:
      return contained;
    case SmartOp::lacks:
      return !contained;
    default:
      return true;
  }
}

bool matchesNumber(SmartField field, SmartOp op, std::optional<double> value, double wanted) {
  if (!value) return false;
  switch (op) {
    case SmartOp::atLeast:
      return *value >= wanted;
    case SmartOp::atMost:
      return *value <= wanted;
    case SmartOp::equals:
      // Equality on a length compares whole minutes, so 3.75 meets "Length is 3". The two bounds
      // use the exact fraction.
      if (field == SmartField::length) return std::floor(*value) == std::floor(wanted);
      return *value == wanted;
    default:
      return true;
  }
}

std::string unitOf(SmartKind kind, const std::string& value) {
  // Compares the text, not the number: "1" gives the singular, "1.0" the plural.
  const bool one = value == "1";
  switch (kind) {
    case SmartKind::stars:
      return one ? " star" : " stars";
    case SmartKind::minutes:
      return one ? " minute" : " minutes";
    case SmartKind::date:
      return one ? " day" : " days";
    default:
      return "";
  }
}

}  // namespace

std::optional<double> ruleNumber(std::string_view value) {
  auto text = base::text::trim(value);
  // `std::from_chars` takes no leading plus, so one is stripped here. A minus straight after it is
  // refused, or "+-5" would read as -5.
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  double number = 0;
  // The whole text must be used up, so "12abc" is no number. The finite check also turns away
  // "inf" and "nan", which `std::from_chars` accepts.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // An exponent beyond a double's range (1e999) reads as out of range: like infinity, not a number.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number)) return std::nullopt;
  return number;
}

std::int64_t windowMinutes(double days) {
  // The window is compared in milliseconds, so its minutes are held where 60 000 times them still fits.
  constexpr auto kMost = std::numeric_limits<std::int64_t>::max() / 60000;
  // Fractions of a day count: 1.5 days give 2160 minutes.
  const double minutes = std::round(days * 1440);
  // Written as a negated comparison so that NaN is caught too; it would fail a plain `>=` and
  // reach the cast, which is undefined for it. NaN ends up at `-kMost`.
  if (!(minutes < static_cast<double>(kMost))) return minutes > 0 ? kMost : -kMost;
  if (!(minutes > static_cast<double>(-kMost))) return -kMost;
  return static_cast<std::int64_t>(minutes);
}

// `never` needs no value, so a rule with it is complete even when the value is empty.
bool SmartRule::isBlank() const { return op != SmartOp::never && base::text::trim(value).empty(); }

base::Json SmartRule::toJson() const {
  // `SmartRules::fromJson` reads these by position, so their order is part of the stored form:
  // ["year","atLeast","1990"].
  return base::Json::array({std::string(kz::nameOf(field)), std::string(kz::nameOf(op)), value});
}

std::string SmartRule::describe() const {
  if (op == SmartOp::never) return fmt::format("{} never", labelOf(field));
  const auto text = base::text::trimmed(value);
  return fmt::format("{} {} {}{}", labelOf(field), labelOf(op), text, unitOf(kindOf(field), text));
}

bool SmartRule::matches(const kz::Track& track, const std::vector<std::string>& genres, std::int64_t nowMs,
                        const std::optional<kz::Album>& album) const {
  if (isBlank()) return true;
  const auto wanted = base::text::trimmed(value);
  switch (kindOf(field)) {
    case SmartKind::text:
      return matchesText(op, textValues(field, track, genres, album), wanted);
    case SmartKind::number:
    case SmartKind::stars:
    case SmartKind::minutes: {
      const auto number = ruleNumber(wanted);
      // Text that is no number restricts nothing: the rule holds for every track, as a blank one
      // does.
      if (!number) return true;
      return matchesNumber(field, op, numberValue(field, track, album), *number);
    }
    case SmartKind::date: {
      const auto time = field == SmartField::lastPlayed ? track->lastPlayedMs : track->addedMs;
      // Has to come before the number is parsed. A `never` rule usually has an empty value, and
      // the check below would then let every track through.
      if (op == SmartOp::never) return !track->lastPlayedMs;
      const auto days = ruleNumber(wanted);
      if (!days) return true;
      // 30 days become 43 200 minutes and 2 592 000 000 milliseconds.
      const auto windowMs = windowMinutes(*days) * 60000;
      // Both times are real clock readings, so their difference cannot overflow.
      const bool within = time && nowMs - *time <= windowMs;
      // A track without a time is not within any window, so "not in the last" includes tracks
      // never played.
      return op == SmartOp::notInLast ? !within : within;
    }
  }
  return true;
}

// Brings the rules to a plain form that matches the same tracks: blank rules go, values are
// trimmed, and `any` is cleared below two rules, where it makes no difference.
SmartRules SmartRules::effective() const {
  SmartRules out{.rules = {}, .any = false, .sort = sort, .limit = limit};
  for (const auto& rule : rules)
    if (!rule.isBlank()) out.rules.push_back({rule.field, rule.op, base::text::trimmed(rule.value)});
  out.any = any && out.rules.size() >= 2;
  return out;
}

base::Json SmartRules::toJson() const {
  base::Json json = base::Json::object();
  json["v"] = 1;
  // `any` and `limit` are written only when set; `fromJson` takes a missing `any` as false.
  if (any) json["any"] = true;
  auto list = base::Json::array();
  for (const auto& rule : rules) list.push_back(rule.toJson());
  json["rules"] = std::move(list);
  json["sort"] = std::string(kz::nameOf(sort));
  if (limit) json["limit"] = *limit;
  return json;
}

std::string SmartRules::jsonText() const { return base::json::dump(toJson()); }

std::optional<SmartRules> SmartRules::fromJson(const base::Json& json) {
  if (!json.is_object()) return std::nullopt;
  const auto* list = base::json::array(json, "rules");
  if (!list) return std::nullopt;
  SmartRules out;
  for (const auto& entry : *list) {
    // The value may be absent, as ["lastPlayed","never"] is complete without it. A value that is
    // not a string is read as empty, which leaves other operators blank.
    if (!entry.is_array() || entry.size() < 2 || !entry[0].is_string() || !entry[1].is_string()) continue;
    const auto field = kz::enumNamed<SmartField>(entry[0].get<std::string>());
    const auto op = kz::enumNamed<SmartOp>(entry[1].get<std::string>());
    // Keeps the rule that each operator fits its field: ["genre","atLeast","3"] is dropped here,
    // since text fields have no bounds.
    if (!field || !op || !allows(*field, *op)) continue;
    std::string value = entry.size() >= 3 && entry[2].is_string() ? entry[2].get<std::string>() : "";
    out.rules.push_back({*field, *op, std::move(value)});
  }
  const auto* any = base::json::find(json, "any");
  out.any = any && any->is_boolean() && any->get<bool>();
  // An unknown order name falls back to `random`; a missing one leaves the default of
  // `SmartRules`.
  if (const auto sort = base::json::str(json, "sort"))
    out.sort = kz::enumNamed<SmartSort>(*sort).value_or(SmartSort::random);
  if (const auto* limit = base::json::find(json, "limit")) {
    // The unsigned case comes first, so that a count too large for a signed 64-bit integer is
    // still read correctly and then held at the largest `int`. Zero, negative numbers and
    // fractions set no limit.
    if (limit->is_number_unsigned()) {
      const auto n = limit->get<std::uint64_t>();
      if (n >= 1) out.limit = static_cast<int>(std::min<std::uint64_t>(n, std::numeric_limits<int>::max()));
    } else if (limit->is_number_integer()) {
      const auto n = limit->get<std::int64_t>();
      if (n >= 1) out.limit = static_cast<int>(std::min<std::int64_t>(n, std::numeric_limits<int>::max()));
    }
  }
  return out;
}

std::string SmartRules::summary() const {
  // The marker must start its own line and the JSON must stay on that line: `withoutRules` drops
  // whole lines by their start, and `inSummary` reads only up to the next line break.
  return fmt::format("Smart playlist: {}\n{}{}", describe(), kSummaryMarker, jsonText());
}

std::optional<SmartRules> SmartRules::inSummary(const std::optional<std::string>& summary) {
  if (!summary) return std::nullopt;
  // Searches from the end, so of two marked lines the later one is read.
  const auto at = summary->rfind(kSummaryMarker);
  if (at == std::string::npos) return std::nullopt;
  const auto from = at + kSummaryMarker.size();
  const auto lineEnd = summary->find('\n', from);
  const auto text = base::text::trim(
      std::string_view(*summary).substr(from, lineEnd == std::string::npos ? std::string::npos : lineEnd - from));
  const auto json = base::json::tryParse(text);
  if (!json) return std::nullopt;
  return fromJson(*json);
}

std::optional<std::string> SmartRules::withoutRules(const std::optional<std::string>& summary) {
  if (!summary) return std::nullopt;
  std::vector<std::string_view> kept;
  // Drops marked lines even when indented. The sentence that `summary` writes above them is kept,
  // and a text with nothing left becomes none.
  for (const auto line : base::text::split(*summary, "\n"))
    if (!base::text::trimStart(line).starts_with(kSummaryMarker)) kept.push_back(line);
  auto text = base::text::trimmed(base::text::join(kept, "\n"));
  if (text.empty()) return std::nullopt;
  return text;
}

std::string SmartRules::describe() const {
  std::vector<std::string> parts;
  for (const auto& rule : rules)
    if (!rule.isBlank()) parts.push_back(rule.describe());
  // A full result reads "Genre contains jazz and Year is at least 1990. 25 tracks, by most
  // played."; without rules, limit or order it is "Every track. At random."
  const auto first = parts.empty() ? std::string("Every track") : base::text::join(parts, any ? " or " : " and ");
  const auto order = base::text::toLower(labelOf(sort));
  std::string second;
  if (!limit)
    second = sort == SmartSort::random ? "At random" : "By " + order;
  else
    second = fmt::format("{} tracks, {}", *limit, sort == SmartSort::random ? "at random" : "by " + order);
  return first + ". " + second + ".";
}

std::string SmartRules::suggestedName() const {
  std::vector<std::string> pieces;
  for (const auto& rule : rules) {
    if (rule.isBlank()) continue;
    // A positive text rule is named by its value alone, while others need their wording to make
    // sense: "jazz · Year is at least 1990". Only the first three rules that are not blank count.
    const bool byValue =
        kindOf(rule.field) == SmartKind::text && (rule.op == SmartOp::equals || rule.op == SmartOp::contains);
    pieces.push_back(byValue ? base::text::trimmed(rule.value) : rule.describe());
    if (pieces.size() == 3) break;
  }
  if (pieces.empty()) return "Smart playlist";
  return base::text::join(pieces, " · ");
}

bool SmartRules::matches(const kz::Track& track, const std::vector<std::string>& genres, std::int64_t nowMs,
                         const std::optional<kz::Album>& album) const {
  bool anyRule = false;
  for (const auto& rule : rules) {
    // A blank rule matches everything by itself, so without this skip it would make an `any` set
    // accept every track.
    if (rule.isBlank()) continue;
    anyRule = true;
    const bool met = rule.matches(track, genres, nowMs, album);
    if (any && met) return true;
    if (!any && !met) return false;
  }
  // Reached when no rule settled the answer: a set without usable rules accepts the track, an
  // "all" set had every rule met, and an `any` set had none met.
  return !anyRule || !any;
}

}  // namespace smart
