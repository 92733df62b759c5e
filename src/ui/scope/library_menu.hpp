// The menu entries that choose which libraries are in view: one lamp entry per library, grouped by source, each
// toggling its library in the library filter while the menu stays open.
#pragma once

#include <vector>

#include "ui/fx/menu.hpp"

namespace app {
class AppState;
}
namespace core {
class CombinedBackend;
}
namespace state {
class LibraryFilter;
}

namespace ui::scope {

/// Reads the selection when called: make the entries again to show a changed one.
std::vector<fx::FxMenuEntry> libraryMenuEntries(const std::shared_ptr<app::AppState>& appState,
                                                const std::shared_ptr<core::CombinedBackend>& combined,
                                                const std::shared_ptr<state::LibraryFilter>& filter);

}  // namespace ui::scope
