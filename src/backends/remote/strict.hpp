// Reading the members of server items whose type the protocol fixes: a member that is missing or null is absent,
// one of another type fails the item (and with it the answer) with a plain FormatError naming the member.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.hpp"

namespace backends::remote {

/// What an item is called in messages ("song", "album") and the server's name for the user.
struct ItemContext {
  std::string_view item;
  std::string_view server;
};

std::optional<std::string> text(const base::Json& object, std::string_view key, ItemContext context);
std::optional<std::int64_t> integer(const base::Json& object, std::string_view key, ItemContext context);
std::optional<bool> flag(const base::Json& object, std::string_view key, ItemContext context);
/// A text member that must be there: fails when it is missing, null or not a text.
std::string requiredText(const base::Json& object, std::string_view key, ItemContext context);
/// The object is an object; fails otherwise.
const base::Json& requireObject(const base::Json& value, ItemContext context);

/// Fails the item: its member `key` is not `wanted` ("a text", "a list").
[[noreturn]] void wrongType(std::string_view key, std::string_view wanted, ItemContext context);

}  // namespace backends::remote
