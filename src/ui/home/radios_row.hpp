// Home's "Radios" row: the saved radios as the Radios page draws them, the one playing marked live; a double click
// starts a radio.
#pragma once

#include <vector>

#include "state/saved_radios.hpp"
#include "view/core.hpp"

namespace ui::home {

struct RadiosRow {
  std::vector<state::SavedRadio> radios;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::home
