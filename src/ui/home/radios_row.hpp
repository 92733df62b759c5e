// Home's "Radios" row: the saved radios as cards, the one playing marked live; a double click starts a radio.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "state/saved_radios.hpp"
#include "view/core.hpp"

namespace playback {
class PlayerService;
}

namespace ui::home {

/// Two clicks on one card within 400 ms start its radio; a third quick click does not count again.
class RadioClicks {
 public:
  static constexpr base::Duration kDouble{400};
  /// True when the same id was clicked less than 400 ms before.
  bool click(const std::string& id, base::TimePoint now);
  const std::optional<std::string>& last() const { return id_; }

 private:
  std::optional<std::string> id_;
  std::optional<base::TimePoint> at_;
};

/// Whether the player's radio mix is playing this radio: same label and a seed of the same kind and value.
bool radioLive(const playback::PlayerService& player, const state::SavedRadio& radio);

struct RadiosRow {
  std::vector<state::SavedRadio> radios;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::home
