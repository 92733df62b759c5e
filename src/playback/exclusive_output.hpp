// What the audio outputs are doing, for the signal-path card and the settings window: the latest output report of
// each player, and the one that matters now. It also carries the exclusive-output switch, which is stored but
// never takes effect: exclusive use of the audio device is not offered here, so the state shown is always off.
// UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/object.hpp"
#include "base/ordered_map.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "player/output_report.hpp"

namespace playback {

/// The stream every player's output reports go to; the start routine points the bridge's report sink at it.
class PlayerOutputEngine {
 public:
  const base::Broadcast<player::OutputReport>& reports() const { return reports_; }
  /// The bridge's report sink.
  std::function<void(const player::OutputReport&)> sink() {
    return [reports = reports_](const player::OutputReport& report) mutable { reports.add(report); };
  }

 private:
  base::Broadcast<player::OutputReport> reports_;
};

class ExclusiveOutput : public base::Object, public base::ChangeNotifier {
 public:
  /// `storeOn` keeps the switch as on in the application settings ("output.exclusive").
  ExclusiveOutput(PlayerOutputEngine& engine, std::function<base::Task<>()> storeOn);

  /// The first kept report of a playing player; else the latest kept one; none when no player reports an output.
  std::optional<player::OutputReport> now() const;
  /// Always off: the player only ever turns exclusive mode off.
  bool exclusive() const { return false; }
  /// Stores the switch as on; playback is unchanged.
  void setOn();
  std::function<void()> toggle();
  void dispose() { reports_ = {}; }

 private:
  void reported(const player::OutputReport& report);

  std::function<base::Task<>()> storeOn_;
  base::Subscription reports_;
  base::OrderedMap<std::string, player::OutputReport> latest_;
};

}  // namespace playback
