// The page behind a "See all" of Home: up to 100 albums added or played lately in the libraries in view, with
// play actions for them.
#pragma once

#include "base/task.hpp"
#include "view/core.hpp"

namespace ui::home {

enum class RecentKind { added, played };

struct RecentAlbumsScreen {
  RecentKind kind = RecentKind::added;
  std::shared_ptr<view::StateBase> createState() const;

  /// Pushes the page on the nearest page navigator; ends when it is popped.
  static base::Task<> open(view::Context& context, RecentKind kind);
};

}  // namespace ui::home
