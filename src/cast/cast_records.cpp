/*
 * Turns loosely shaped input into the typed values of casting: JSON objects into abilities, and
 * the free text of makers, models and names into icon kinds. Reading JSON keeps absent apart from
 * wrong, as a missing or null value takes its default while one of another type throws. Kinds come
 * from whole-word matches on lower-cased text, with the word lists tried in a fixed order so that
 * the first match wins.
 */
#include "cast/cast_records.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/text.hpp"

namespace cast {
namespace {

std::optional<std::string> optionalText(const base::Json& object, std::string_view key) {
  const auto* value = base::json::find(object, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) throw base::JsonError(fmt::format("\"{}\" is not a text", key));
  return value->get<std::string>();
}

int integerOr(const base::Json& object, std::string_view key, int fallback) {
  const auto* value = base::json::find(object, key);
  if (value == nullptr || value->is_null()) return fallback;
  if (!value->is_number_integer()) throw base::JsonError(fmt::format("\"{}\" is not a whole number", key));
  return value->get<int>();
}

bool isWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

/// Whether one of `words` stands in `text` as a whole word; with `numbered`, also that word followed by digits.
template <std::size_t N>
bool holdsWord(std::string_view text, const std::array<std::string_view, N>& words, std::string_view numbered = {}) {
  // Goes through the text word by word: "sony bravia-55" gives "sony", "bravia" and "55". Digits
  // and underscores belong to a word, so "tv2" does not match "tv". The comparison is exact, which
  // is why callers lower-case the text first.
  std::size_t i = 0;
  while (i < text.size()) {
    if (!isWordCharacter(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && isWordCharacter(text[end])) ++end;
    const auto word = text.substr(i, end - i);
    for (const auto candidate : words)
      if (word == candidate) return true;
    // With "zp" as the numbered word, "zp120" matches; "zp" alone has no digits and "zp120a" ends
    // in a letter, so neither does.
    if (!numbered.empty() && word.size() > numbered.size() && word.starts_with(numbered) &&
        word.find_first_not_of("0123456789", numbered.size()) == std::string_view::npos)
      return true;
    i = end;
  }
  return false;
}

// Indexed by the value of SpeakerKind in both directions, so the order must stay that of the enum:
// amp is 2 and so is its name here.
constexpr std::array<std::string_view, 5> kKindNames = {"speaker", "soundbar", "amp", "receiver", "tv"};

}  // namespace

base::Json CastAbility::toJson() const {
  base::Json out = base::Json::object();
  const auto put = [&](const char* key, const std::optional<std::string>& type) {
    out[key] = type ? base::Json(*type) : base::Json(nullptr);
  };
  put("flac", flac);
  put("mp3", mp3);
  put("wav", wav);
  out["maxRate"] = maxRate;
  out["maxBits"] = maxBits;
  return out;
}

CastAbility CastAbility::fromJson(const base::Json& value) {
  if (!value.is_object()) throw base::JsonError("a speaker's formats are not an object");
  return {.flac = optionalText(value, "flac"),
          .mp3 = optionalText(value, "mp3"),
          .wav = optionalText(value, "wav"),
          .maxRate = integerOr(value, "maxRate", 48000),
          .maxBits = integerOr(value, "maxBits", 24)};
}

std::string_view nameOf(SpeakerKind kind) { return kKindNames.at(static_cast<std::size_t>(kind)); }

std::optional<SpeakerKind> speakerKindNamed(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i)
    if (kKindNames[i] == name) return static_cast<SpeakerKind>(i);
  return std::nullopt;
}

SpeakerKind upnpKindOf(std::string_view maker, std::string_view model, std::string_view name) {
  const auto text = base::text::asciiLower(fmt::format("{} {} {}", maker, model, name));
  static constexpr std::array<std::string_view, 6> kTv = {"tv", "television", "bravia", "webos", "tizen", "viera"};
  static constexpr std::array<std::string_view, 9> kReceiver = {"anthem", "denon",    "marantz", "onkyo", "pioneer",
                                                                "yamaha", "receiver", "avr",     "mrx"};
  // The TV words go first, so a device called "Yamaha TV" is a tv although its maker is in the
  // receiver list.
  if (holdsWord(text, kTv)) return SpeakerKind::tv;
  if (holdsWord(text, kReceiver)) return SpeakerKind::receiver;
  return SpeakerKind::speaker;
}

SpeakerKind speakerKindOf(std::string_view model) {
  const auto text = base::text::asciiLower(model);
  static constexpr std::array<std::string_view, 5> kBars = {"arc", "beam", "ray", "playbar", "playbase"};
  static constexpr std::array<std::string_view, 3> kAmps = {"amp", "port", "connect"};
  if (holdsWord(text, kBars)) return SpeakerKind::soundbar;
  if (holdsWord(text, kAmps, "zp")) return SpeakerKind::amp;
  return SpeakerKind::speaker;
}

std::vector<std::size_t> nameOrder(const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::size_t>> keyed;
  keyed.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) keyed.emplace_back(base::text::toLower(names[i]), i);
  // std::sort does not keep equal elements in order, so the original index breaks ties: "b", "A",
  // "a" gives 1, 2, 0.
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const int by = base::text::compareUtf16(a.first, b.first);
    return by != 0 ? by < 0 : a.second < b.second;
  });
  std::vector<std::size_t> out;
  out.reserve(keyed.size());
  for (const auto& [name, i] : keyed) out.push_back(i);
  return out;
}

}  // namespace cast
