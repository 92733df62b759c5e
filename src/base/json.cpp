/*
 * Wraps the JSON library so that damaged text and unexpected types have predictable results. Both
 * parsing functions scan the raw text for its nesting depth before the library sees it; one
 * reports failure as JsonError, the other as an empty optional. Access is layered: find looks up a
 * key, the type checks convert a single value, and the keyed accessors combine the two.
 */
#include "base/json.hpp"

#include <cmath>

#include <fmt/format.h>

namespace base::json {
namespace {

// The byte at which nesting first exceeds the limit, if it does. Brackets inside strings do not count.
std::optional<size_t> tooDeepAt(std::string_view text) {
  // Counts brackets without matching their kinds: "[}" ends at depth 0 here, and the parser is
  // left to refuse it.
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // The byte after a backslash is skipped, so an escaped quote does not end the string and a
      // bracket after it is still text.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The check for depth above zero keeps a stray closing bracket from wrapping the unsigned
      // count around to a huge number.
      --depth;
    }
  }
  return std::nullopt;
}

// The reason of a parser error without the library's "[json.exception...]" prefix.
std::string_view reasonOf(const std::exception& error) {
  // The result points into the exception's own message, so it must be used while the exception is
  // alive.
  std::string_view what = error.what();
  if (const size_t end = what.find("] "); what.starts_with("[json.exception") && end != std::string_view::npos)
    what.remove_prefix(end + 2);
  return what;
}

}  // namespace

Json parse(std::string_view text) {
  // The parser counts bytes from 1, hence the + 1: with 513 opening brackets in a row the index is
  // 512 and the message says byte 513.
  if (const auto at = tooDeepAt(text))
    throw JsonError(fmt::format("damaged JSON at byte {}: nested deeper than {} levels", *at + 1, kMaxDepth));
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& error) {
    throw JsonError(fmt::format("damaged JSON at byte {}: {}", error.byte, reasonOf(error)));
  } catch (const Json::exception& error) {
    // A number too large for a double ("1e400") is the library's range error, which tells no place.
    throw JsonError(fmt::format("damaged JSON: {}", reasonOf(error)));
  }
}

std::optional<Json> tryParse(std::string_view text) {
  if (tooDeepAt(text)) return std::nullopt;
  // With exceptions off, the library marks a failed parse by returning a discarded value.
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string dump(const Json& value, int indent) {
  return value.dump(indent, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

// The pointer leads into `object` and is valid only while that value lives and is not changed.
const Json* find(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> asStr(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get_ref<const std::string&>();
}

std::optional<std::int64_t> asInteger(const Json& value) {
  // The library counts unsigned values as integers too, and parses 5 as unsigned but -5 as signed,
  // so the two cases are separated here.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto unsignedValue = value.get<std::uint64_t>();
    // 9223372036854775807 is the largest value that fits; one more gives nothing instead of a
    // negative number.
    if (unsignedValue > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(unsignedValue);
  }
  // 3.0 gives 3, while 3.5 and 1e19 give nothing.
  if (value.is_number_float()) {
    const double real = value.get<double>();
    // 2^63 is the first double above the range; the comparison keeps the cast defined.
    if (std::isfinite(real) && real == std::trunc(real) && real >= -9223372036854775808.0 &&
        real < 9223372036854775808.0)
      return static_cast<std::int64_t>(real);
  }
  return std::nullopt;
}

std::optional<double> asNumber(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  // Integers beyond 2^53 may be rounded to the nearest double.
  return value.get<double>();
}

std::optional<bool> asFlag(const Json& value) {
  if (!value.is_boolean()) return std::nullopt;
  return value.get<bool>();
}

std::optional<std::string> str(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  return value ? asStr(*value) : std::nullopt;
}

std::optional<std::int64_t> integer(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  return value ? asInteger(*value) : std::nullopt;
}

std::optional<double> number(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  return value ? asNumber(*value) : std::nullopt;
}

std::optional<bool> flag(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  return value ? asFlag(*value) : std::nullopt;
}

const Json* object(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  return value && value->is_object() ? value : nullptr;
}

const Json* array(const Json& object, std::string_view key) {
  const Json* value = find(object, key);
  return value && value->is_array() ? value : nullptr;
}

std::vector<std::string> strings(const Json& object, std::string_view key) {
  std::vector<std::string> texts;
  if (const Json* list = array(object, key))
    for (const Json& element : *list)
      if (element.is_string()) texts.push_back(element.get<std::string>());
  return texts;
}

}  // namespace base::json
