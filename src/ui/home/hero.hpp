// The hero at the top of Home: a card with a slowly changing wall of covers on its right and, on its left, the
// collection's figures, the folder scan's state and the buttons that shuffle everything or play what came last.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kz_core/music_backend.hpp"
#include "ui/home/home_memory.hpp"
#include "view/core.hpp"

namespace core {
class CombinedBackend;
}

namespace ui::home {

struct Hero {
  std::shared_ptr<core::CombinedBackend> library;
  kz::LibraryFilter selection;
  int generation = 0;
  std::shared_ptr<HomeMemory> memory;
  std::shared_ptr<view::StateBase> createState() const;
};

/// "", "from A", "from A and B", "from A, B and C".
std::string fromNames(const std::vector<std::string>& names);

/// The key of one fetch: the library object, the generation and the selection.
std::string heroKey(const core::CombinedBackend* library, int generation, const kz::LibraryFilter& selection);

}  // namespace ui::home
