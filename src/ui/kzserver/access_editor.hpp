// The form in which a KZ Server's owner sets what one person or code may do and see: the write level, deleting, the
// two kinds of copies and the show and hide rules. It keeps nothing itself: it is drawn from the access it is
// given and hands every change on as a whole new access.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "backends/kzserver/access.hpp"
#include "ui/fx/icon.hpp"
#include "view/core.hpp"

namespace backends::kzserver {
class KzServerBackend;
}

namespace ui::kzserver {

using backends::kzserver::KzAccess;
using backends::kzserver::KzAccessRule;
using backends::kzserver::KzServerBackend;

struct KzAccessEditor {
  /// The server whose library the rule picker searches.
  std::shared_ptr<KzServerBackend> server;
  KzAccess access;
  std::function<void(KzAccess)> onChanged;
  /// False while the surrounding dialog is busy: nothing in the editor changes the access then.
  bool enabled = true;
  view::View build(view::Context& context) const;
};

/// A small square icon button: its label is its tooltip and what assistive technology reads. Without `onTap` it
/// does not react.
struct IconButton {
  fx::FxIconData icon;
  std::string label;
  view::Action onTap;
  double size = 28;
  view::View build(view::Context& context) const;
};

/// The 28 px icon button of chips and the code-ready view.
IconButton kzChipIconButton(fx::FxIconData icon, std::string label, view::Action onTap = {});

}  // namespace ui::kzserver
