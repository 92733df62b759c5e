// Toasts for the passes over a server's whole catalogue: when the combined library starts listing every artist of
// a server, or reading the tags inside its files, a toast says so with a spinner and a live count, for at most
// 6 s, and closes as soon as the pass ends or turns to the other kind.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "view/core.hpp"

namespace core {
class ArtistsPass;
}

namespace ui::play {

inline constexpr base::Duration kPassToastTime = std::chrono::seconds(6);

/// Shows its child unchanged and raises a toast on the nearest toast host above it for each pass that newly gets
/// under way (the shell places it just inside its toast host).
struct PassToasts {
  view::View child;
  std::shared_ptr<view::StateBase> createState() const;
};

/// One pass's toast: "Finding every artist on <name>" or "Reading tags from <name>’s files", with its count.
struct PassToast {
  std::shared_ptr<core::ArtistsPass> pass;
  std::string tag;
  bool files = false;
  std::string name;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The toast's text for a pass of `name`, with its progress (none, or a total below 1: no count).
std::string passText(const std::string& name, bool files, std::optional<std::pair<int, int>> progress);

}  // namespace ui::play
