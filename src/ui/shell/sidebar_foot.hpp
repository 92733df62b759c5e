// The bottom of the sidebar: the analyzer's button and the collapse button, and, while it is open, the analyzer
// itself (a spectrum or scope when wide, left and right level meters when narrow), rising in from below, with a
// menu of its settings. It also lays the sidebar's list behind itself and tells it how tall the foot is, so that
// the list's last rows scroll clear of it. It keeps only its animation and hover state; the rest is settings.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "state/setting_enums.hpp"
#include "ui/fx/menu.hpp"
#include "view/core.hpp"

namespace state {
class AppSettings;
}

namespace ui::shell {

struct SidebarFoot {
  bool narrow = false;
  /// The window gives no room for the wide sidebar.
  bool forcedNarrow = false;
  /// The sidebar's inset.
  double pad = 12;
  /// The list behind the foot, for a foot this tall.
  std::function<view::View(view::Context&, double footHeight)> body;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The foot's heights in a sidebar `available` tall: closed, open, and at `t` (0 closed, 1 open, eased).
struct FootHeights {
  double closed = 0;
  double open = 0;
  double at(double t) const { return closed + (open - closed) * t; }
};
FootHeights footHeights(bool narrow, double pad, double available);

/// The analyzer's menu of settings, as the wide or the narrow foot offers it.
std::vector<fx::FxMenuEntry> analyzerMenu(const std::shared_ptr<state::AppSettings>& settings, bool narrow);

}  // namespace ui::shell
