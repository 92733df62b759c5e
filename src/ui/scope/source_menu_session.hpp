// The source menu while it is open: what it shows and changes, the view that opened it, its entry in the window's
// overlay and its fade. It closes once, and ends with whether Escape closed it. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/completer.hpp"
#include "base/object.hpp"
#include "base/task.hpp"
#include "ui/fx/menu.hpp"
#include "ui/scope/source_menu.hpp"
#include "view/animation.hpp"
#include "view/context_ref.hpp"
#include "view/core.hpp"

namespace ui::scope {

/// How long the menu takes to fade in.
inline constexpr base::Duration kMenuFadeIn{90};

class SourceMenuSession;

/// The view in the overlay.
struct SourceMenuView {
  std::shared_ptr<SourceMenuSession> session;
  std::shared_ptr<view::StateBase> createState() const;
};

class SourceMenuSession : public base::Object {
 public:
  SourceMenuSession(std::shared_ptr<app::AppState> appState, AnchorBox anchor,
                    std::shared_ptr<state::LibraryFilter> filter, bool keyboard,
                    std::shared_ptr<state::AppSettings> settings)
      : appState(std::move(appState)),
        anchor(std::move(anchor)),
        filter(std::move(filter)),
        keyboard(keyboard),
        settings(std::move(settings)) {}

  void open(view::Context& context);

  /// Closes once: removes the popup's registration, fades unless `atOnce`, then ends with the Escape flag.
  void close(bool escape, bool atOnce);

  base::Task<bool> closed() { return done_.task(); }

  std::shared_ptr<app::AppState> appState;
  AnchorBox anchor;
  std::shared_ptr<state::LibraryFilter> filter;
  bool keyboard = false;
  std::shared_ptr<state::AppSettings> settings;
  /// The view that opened the menu. The menu lies in the window's overlay, over the navigators, so what it opens on
  /// a navigator (the settings) opens from there, or from what that view was under when it has gone.
  view::ContextRef opener;
  bool closing = false;
  std::shared_ptr<view::Animation> fade;
  /// The groups open by default, computed once while the menu is open.
  std::optional<std::set<std::string>> defaultOpen;

 private:
  std::shared_ptr<SourceMenuSession> shared() {
    return std::static_pointer_cast<SourceMenuSession>(shared_from_this());
  }

  fx::PopupEntry entry_;
  fx::PopupClose closeAtOnce_;
  base::Completer<bool> done_;
};

}  // namespace ui::scope
