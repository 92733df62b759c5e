// The hero's wall of covers: tiles on a turned grid that fills the card, one cover swapped every four seconds with
// a slow cross-fade, the picks kept in Home's memory so the wall comes back as it was.
#pragma once

#include <memory>
#include <string>

#include "kz_core/list.hpp"
#include "ui/home/home_memory.hpp"
#include "view/core.hpp"

namespace core {
class CombinedBackend;
}

namespace ui::home {

/// How often one cover of the wall is swapped, and how long the cross-fade takes.
inline constexpr base::Duration kWallSwap{4000};
inline constexpr base::Duration kWallFade{900};

struct CoverWall {
  std::shared_ptr<core::CombinedBackend> library;
  /// The selection the wall shows: the selected ids joined by ",", or "*".
  std::string scope;
  kz::AlbumList pool;
  std::shared_ptr<HomeMemory> memory;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::home
