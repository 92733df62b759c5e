// What the equalizer's control tests share: a dark ground to show controls on, and a stand-in for the
// controller's bypass hold that notifies as the controller does.
#pragma once

#include <memory>
#include <vector>

#include "base/signal.hpp"
#include "view/box.hpp"
#include "view/core.hpp"

namespace eq::ui::testing {

inline view::View onDark(view::View child, double pad = 24) {
  return view::Box{.padding = view::Insets::all(pad),
                   .align = view::Alignment::topLeft(),
                   .fill = 0xFF0B0A0E,
                   .child = std::move(child)};
}

/// A number a control reports to, as its owner keeps it: each change recorded and heard by the views that listen.
class RecordedValue : public base::ChangeNotifier {
 public:
  explicit RecordedValue(double v) : value(v) {}
  double value;
  std::vector<double> changes;
  void set(double v) {
    changes.push_back(v);
    value = v;
    notifyListeners();
  }
};

/// The controller's hold-to-bypass state: each hold is recorded and heard by the views that listen.
class BypassHold : public base::ChangeNotifier {
 public:
  bool bypassed = false;
  std::vector<bool> holds;
  void hold(bool down) {
    holds.push_back(down);
    bypassed = down;
    notifyListeners();
  }
};

}  // namespace eq::ui::testing
