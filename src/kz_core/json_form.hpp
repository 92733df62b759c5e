// Reading and writing the fields of the model's JSON forms. Used only inside kz_core: it needs the full JSON header.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/json.hpp"
#include "kz_core/optional_text.hpp"
#include "kz_core/record_error.hpp"

namespace kz::form {

/// Reads the keys of one JSON object on behalf of the record named `record`. Every failure is a `RecordError`
/// naming the record and the key; nothing here lets a JSON exception through. An absent key and a null value
/// both count as "not set" for the optional readers.
class Reader {
 public:
  Reader(const base::Json& json, std::string_view record) : json_(json), record_(record) {
    if (!json.is_object()) throw RecordError(fmt::format("{}: not a JSON object", record));
  }

  [[noreturn]] void fail(std::string_view key, std::string_view what) const {
    throw RecordError(fmt::format("{}: \"{}\" {}", record_, key, what));
  }

  /// The value under `key`, or null when absent or null.
  const base::Json* find(std::string_view key) const {
    const auto* value = base::json::find(json_, key);
    return value && !value->is_null() ? value : nullptr;
  }

  std::string text(std::string_view key) const {
    auto value = optText(key);
    if (!value) fail(key, "is missing");
    return *value;
  }

  std::optional<std::string> optText(std::string_view key) const {
    return read(key, base::json::asStr, "must be a text");
  }

  std::string textOr(std::string_view key, std::string fallback) const { return optText(key).value_or(fallback); }

  /// A whole number (also written as a whole real, as some servers do).
  std::optional<std::int64_t> optInt64(std::string_view key) const {
    return read(key, base::json::asInteger, "must be a whole number");
  }

  std::optional<int> optInt(std::string_view key) const {
    auto value = optInt64(key);
    if (!value) return std::nullopt;
    if (*value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
      fail(key, "is out of range");
    return int(*value);
  }

  std::optional<double> optReal(std::string_view key) const {
    return read(key, base::json::asNumber, "must be a number");
  }

  bool flag(std::string_view key, bool fallback = false) const {
    return read(key, base::json::asFlag, "must be true or false").value_or(fallback);
  }

  /// A list of texts; absent or null is an empty list.
  std::vector<std::string> texts(std::string_view key) const {
    std::vector<std::string> out;
    const auto* value = find(key);
    if (!value) return out;
    if (!value->is_array()) fail(key, "must be a list of texts");
    out.reserve(value->size());
    for (const auto& item : *value) {
      auto text = base::json::asStr(item);
      if (!text) fail(key, "must be a list of texts");
      out.push_back(std::move(*text));
    }
    return out;
  }

  /// A list of records read by `readOne` (which throws `RecordError` for an element it cannot read).
  template <class ReadOne>
  auto list(std::string_view key, ReadOne readOne) const {
    std::vector<decltype(readOne(std::declval<const base::Json&>()))> out;
    const auto* value = find(key);
    if (!value) return out;
    if (!value->is_array()) fail(key, "must be a list");
    out.reserve(value->size());
    for (const auto& item : *value) out.push_back(readOne(item));
    return out;
  }

  /// The object under `key` read by `readOne`, or none when absent.
  template <class ReadOne>
  auto optObject(std::string_view key, ReadOne readOne) const {
    using Out = decltype(readOne(std::declval<const base::Json&>()));
    const auto* value = find(key);
    if (!value) return std::optional<Out>();
    return std::optional<Out>(readOne(*value));
  }

 private:
  /// The value under `key` read by `as`; none when absent or null; a value of another type fails.
  template <class As>
  std::invoke_result_t<As, const base::Json&> read(std::string_view key, As as, std::string_view what) const {
    const auto* value = find(key);
    if (!value) return std::nullopt;
    auto read = as(*value);
    if (!read) fail(key, what);
    return read;
  }

  const base::Json& json_;
  std::string_view record_;
};

/// Writes `value` under `key` only when it is set.
template <class T>
void putIf(base::Json& json, const char* key, const std::optional<T>& value) {
  if (value) json[key] = *value;
}

inline void putIf(base::Json& json, const char* key, const OptionalText& value) {
  if (value) json[key] = *value;
}

/// Writes a list of texts only when it is not empty.
inline void putIf(base::Json& json, const char* key, const std::vector<std::string>& values) {
  if (!values.empty()) json[key] = values;
}

/// Writes a list of records (each by its `toJson`) only when it is not empty.
template <class T>
void putRecords(base::Json& json, const char* key, const std::vector<T>& values) {
  if (values.empty()) return;
  auto& out = json[key] = base::Json::array();
  for (const auto& value : values) out.push_back(value.toJson());
}

}  // namespace kz::form
