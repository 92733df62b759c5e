// The kinds of catalogue item that edits, turned-off items and kept values name.
#pragma once

#include <array>
#include <string_view>

#include "kz_core/enum_names.hpp"

namespace kz {

/// Stored by name ("artist", "album", "track").
enum class ItemKind { artist, album, track };

template <>
struct EnumNames<ItemKind> {
  static constexpr std::array<std::string_view, 3> names = {"artist", "album", "track"};
};

}  // namespace kz
