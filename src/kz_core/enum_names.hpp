// Names of the model's enumerations: the texts by which they are stored, sent and read back.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace kz {

/// Specialised for every model enumeration with `static constexpr std::array names`, one name for each value
/// in the order of the values (which start at 0 and have no gaps).
template <class E>
struct EnumNames;

/// The stored name of a value ("track", "composer", "opus" ...).
template <class E>
constexpr std::string_view nameOf(E value) {
  return EnumNames<E>::names[static_cast<std::size_t>(value)];
}

/// The value whose name is exactly `name`, or none.
template <class E>
constexpr std::optional<E> enumNamed(std::string_view name) {
  const auto& names = EnumNames<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<E>(i);
  return std::nullopt;
}

/// Every value of the enumeration, in order.
template <class E>
constexpr auto allOf() {
  constexpr std::size_t count = EnumNames<E>::names.size();
  std::array<E, count> values{};
  for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<E>(i);
  return values;
}

}  // namespace kz
