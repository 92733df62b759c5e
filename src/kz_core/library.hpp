// A library of one music source: a folder, a server section or a music folder of a server.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "base/json_fwd.hpp"

namespace kz {

/// One library of a source. Inside the combined library the id is the source's tag, "~" and the source's own
/// library id. Two libraries are the same library when their ids are equal, whatever their names say.
struct Library {
  std::string id;
  std::string name;

  friend bool operator==(const Library& a, const Library& b) { return a.id == b.id; }

  /// {"id", "name"}.
  base::Json toJson() const;
  /// Needs "id" and "name" as texts; throws `RecordError` otherwise.
  static Library fromJson(const base::Json& json);
};

}  // namespace kz

template <>
struct std::hash<kz::Library> {
  std::size_t operator()(const kz::Library& library) const noexcept { return std::hash<std::string>()(library.id); }
};
