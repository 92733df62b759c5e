// Reading and writing JSON: parsing with a clear error for damaged input, writing that never throws, and checked
// access that answers "absent" for a missing key or a value of another type instead of throwing. This pulls in the
// whole JSON library: include it from .cpp files; headers name the type through base/json_fwd.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json_fwd.hpp"

namespace base {

/// Damaged JSON: the message says where ("damaged JSON at byte 12: ...").
class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace json {

/// How deeply arrays and objects may nest; deeper input is refused as damaged rather than risking the stack.
inline constexpr size_t kMaxDepth = 512;

/// Parses one JSON text; throws JsonError when it is damaged, nests too deeply or has text that is not UTF-8.
Json parse(std::string_view text);

/// Parses one JSON text, or gives nothing when it is damaged.
std::optional<Json> tryParse(std::string_view text);

/// The compact (indent < 0) or indented text of a value. Text that is not UTF-8 is written with U+FFFD in its
/// place, so this never throws.
std::string dump(const Json& value, int indent = -1);

/// The value of a key of an object, or nullptr when `object` is not an object or has no such key.
const Json* find(const Json& object, std::string_view key);

/// A value of one type, or nothing when it has another type. An integer is also read from a whole floating-point
/// number in range (servers write 3.0 for 3); a number is read from any integer or floating-point value.
std::optional<std::string> asStr(const Json& value);
std::optional<std::int64_t> asInteger(const Json& value);
std::optional<double> asNumber(const Json& value);
std::optional<bool> asFlag(const Json& value);

/// The same for the value of a key of an object; nothing when the key is missing or `object` is no object.
std::optional<std::string> str(const Json& object, std::string_view key);
std::optional<std::int64_t> integer(const Json& object, std::string_view key);
std::optional<double> number(const Json& object, std::string_view key);
std::optional<bool> flag(const Json& object, std::string_view key);

/// The object or array under a key, or nullptr when it is missing or of another type.
const Json* object(const Json& object, std::string_view key);
const Json* array(const Json& object, std::string_view key);

/// The texts of the array under a key, skipping elements that are not texts; empty when there is no array.
std::vector<std::string> strings(const Json& object, std::string_view key);

}  // namespace json
}  // namespace base
