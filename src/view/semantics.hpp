// What assistive technology learns about a view: its role, label, states and the actions it offers. The
// platform exports these; the test driver finds views by their labels.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "view/core.hpp"

namespace view {

enum class Role {
  none,
  button,
  link,
  text,
  heading,
  image,
  list,
  listItem,
  checkBox,
  radio,
  toggle,
  slider,
  textField,
  tab,
  menu,
  menuItem,
  dialog,
  alertDialog,
  toolTip,
  group,
};

struct Semantics {
  Role role = Role::none;
  std::string label;
  std::string tooltip;
  std::string value;
  bool enabled = true;
  std::optional<bool> checked;
  std::optional<bool> selected;
  /// What "press" does for assistive technology (and for the test driver's `press`).
  Action onPress;
  /// Hides everything below from assistive technology.
  bool hidden = false;
  View child;
  std::unique_ptr<Element> createElement() const;
};

/// The element of a Semantics view, as the platform and the test driver see it.
class SemanticsElement : public SingleChildElement {
 public:
  const Semantics* semantics() const override { return &description<Semantics>(); }

 protected:
  void rebuild() override;
  bool paintsItself() const override { return false; }
};

}  // namespace view
