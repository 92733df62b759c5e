/*
 * Reads values from JSON whose types vary, answering none or an empty result where a value doesn't
 * fit. wholeNumber builds on number, adding truncation and a range check, and isoTimeMs passes
 * texts on to parseIsoTime, which relies on GLib. Objects and texts come back as copies, but
 * member returns a reference into the object it was given.
 */
#include "backends/remote/loose.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <glib.h>

#include "base/json.hpp"
#include "base/text.hpp"

namespace backends::remote {

std::optional<double> number(const base::Json& value) {
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  const auto trimmed = base::text::trim(text);
  if (trimmed.empty()) return std::nullopt;
  const char* first = trimmed.data();
  const char* last = first + trimmed.size();
  // from_chars takes a leading minus but no plus, so the plus is skipped here.
  if (*first == '+') ++first;
  double out = 0;
  const auto [end, error] = std::from_chars(first, last, out, std::chars_format::general);
  // The whole text must be used up: `12 kB` stops at the space and gives none.
  if (error != std::errc() || end != last) return std::nullopt;
  return out;
}

std::optional<std::int64_t> wholeNumber(const base::Json& value) {
  // Integers skip the detour through double, which can't hold every value above 2^53 exactly.
  if (value.is_number_integer()) return value.get<std::int64_t>();
  const auto read = number(value);
  // from_chars also reads `inf` and `nan`, which have no integer form.
  if (!read || !std::isfinite(*read)) return std::nullopt;
  const double cut = std::trunc(*read);
  // The bounds lie just inside the int64 range (about 9.22e18), because casting a double from
  // outside it is undefined.
  if (cut < -9.2e18 || cut > 9.2e18) return std::nullopt;
  return static_cast<std::int64_t>(cut);
}

std::optional<std::int64_t> rounded(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double out = std::round(value);
  if (out < -9.2e18 || out > 9.2e18) return std::nullopt;
  return static_cast<std::int64_t>(out);
}

std::optional<std::string> nonBlankText(const base::Json& value) {
  if (!value.is_string()) return std::nullopt;
  return base::text::trimmedOrNone(value.get_ref<const std::string&>());
}

std::vector<base::Json> objects(const base::Json& value) {
  std::vector<base::Json> out;
  if (value.is_object()) {
    out.push_back(value);
  } else if (value.is_array()) {
    for (const auto& element : value)
      if (element.is_object()) out.push_back(element);
  }
  return out;
}

std::optional<base::Json> firstObject(const base::Json& value) {
  if (value.is_object()) return value;
  if (value.is_array())
    for (const auto& element : value)
      if (element.is_object()) return element;
  return std::nullopt;
}

std::optional<std::string> idText(const base::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number()) return base::json::dump(value);
  return std::nullopt;
}

std::optional<std::int64_t> parseIsoTime(std::string_view text) {
  std::string owned(base::text::trim(text));
  if (owned.empty()) return std::nullopt;
  // GLib's parser needs a time part, so a text of ten characters is taken as a bare date:
  // `2024-05-01` becomes `2024-05-01T00:00:00Z`.
  if (owned.size() == 10) owned += "T00:00:00Z";
  GTimeZone* utc = g_time_zone_new_utc();
  // The zone passed in applies only to a text that names no offset itself.
  GDateTime* time = g_date_time_new_from_iso8601(owned.c_str(), utc);
  g_time_zone_unref(utc);
  if (time == nullptr) return std::nullopt;
  const std::int64_t ms = g_date_time_to_unix(time) * 1000 + g_date_time_get_microsecond(time) / 1000;
  g_date_time_unref(time);
  return ms;
}

std::optional<std::int64_t> isoTimeMs(const base::Json& value) {
  if (!value.is_string()) return std::nullopt;
  return parseIsoTime(value.get_ref<const std::string&>());
}

std::string textForm(const base::Json& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return base::json::dump(value);
}

const base::Json& member(const base::Json& object, std::string_view key) {
  // Static, so that the returned reference to the null value stays valid after the call.
  static const base::Json none;
  const auto* found = base::json::find(object, key);
  return found != nullptr ? *found : none;
}

}  // namespace backends::remote
