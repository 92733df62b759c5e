// Which servers of the Plex account to add after signing in: one block per server, ticked to add, and the one
// button that adds the chosen ones (or goes on when they are all in the collection already).
#pragma once

#include <memory>

#include "view/core.hpp"

namespace sources {

struct ServerPickerScreen {
  std::shared_ptr<view::StateBase> createState() const;
};

/// The main button's label and whether it adds, goes on or does nothing, for the picker's counts.
struct PickerButton {
  std::string label;
  enum class Does { nothing, add, goOn } does = Does::nothing;
  friend bool operator==(const PickerButton&, const PickerButton&) = default;
};
PickerButton pickerButton(bool adding, std::size_t chosen, bool anyConnected, bool moreThanOne);

}  // namespace sources
