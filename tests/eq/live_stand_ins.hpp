// Stand-ins for the player service and the controller as the live views and the track scan read them, and a ticker
// the test runs by hand, so that time moves only when the test says.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/signal.hpp"
#include "eq/eq_chain.hpp"
#include "eq/eq_live.hpp"
#include "playback/loudness.hpp"
#include "playback/track_pcm.hpp"

namespace eq::testing {

// Keeps state in plain fields that a test sets directly and the code under test reads back through
// const getters. Setting a field tells nobody: listeners hear of it only when the test then calls
// changed(). Scan results travel the other way, handed in through the controller's setters and
// kept for the test to inspect. Ticks come from a third helper, which hands out tickers and
// remembers the newest.
class StandInPlayer : public base::ChangeNotifier {
 public:
  bool isPlaying = false;
  std::optional<kz::Track> track;
  double at = 0;  ///< seconds
  double userVolume = 1;
  playback::LoudnessSettings levelling{.on = false};

  bool playing() const { return isPlaying; }
  std::optional<kz::Track> current() const { return track; }
  // Rounded, not cut off, so a sum of frame steps such as 1.016 s gives 1,016,000 µs even if the
  // double falls just short.
  std::chrono::microseconds positionNow() const { return std::chrono::microseconds(std::llround(at * 1e6)); }
  double volume() const { return userVolume; }
  const playback::LoudnessSettings& loudness() const { return levelling; }
  kz::Track levelTrack(const kz::Track& t) const { return t; }
  std::optional<std::string> uriFor(const kz::Track& t) const { return t->file; }
  playback::PcmKey pcmKeyOf(const kz::Track& t) const { return {.trackId = t->id}; }
  void changed() const { notifyListeners(); }
};

class StandInController : public base::ChangeNotifier {
 public:
  std::optional<EqChainRequest> request = EqChainRequest{};
  bool another = false;
  // What the scans use.
  bool wanted = true;
  EqProfilePtr profile;
  std::vector<EqProfilePtr> scanned;
  std::vector<EqProfilePtr> estimated;
  struct Result {
    std::string trackId;
    EqProfilePtr profile;
    // A scan holds peak, quick peak and flat peak in that order, so db[0] - db[2] is the curve's
    // lift; an estimate holds the quick peak alone.
    std::vector<double> db;
  };
  std::vector<Result> scans;
  std::vector<Result> estimates;

  std::optional<EqChainRequest> chainRequest() const { return request; }
  bool editingAnother() const { return another; }
  bool scanWanted() const { return wanted; }
  EqProfilePtr scanProfile() const { return wanted ? profile : nullptr; }
  // Asks by profile alone: one scanned for the first track also counts as scanned for the next.
  bool hasScanned(const EqProfilePtr& p) const { return std::ranges::find(scanned, p) != scanned.end(); }
  bool hasEstimated(const EqProfilePtr& p) const { return std::ranges::find(estimated, p) != estimated.end(); }
  void setScanned(const std::string& id, const EqProfilePtr& p, double peak, double quick, double flat) {
    scans.push_back({id, p, {peak, quick, flat}});
    scanned.push_back(p);
  }
  void setEstimated(const std::string& id, const EqProfilePtr& p, double quick) {
    estimates.push_back({id, p, {quick}});
    estimated.push_back(p);
  }
  void changed() const { notifyListeners(); }
};

/// Tickers that run when the test calls `tick`.
struct HandTickers {
  struct Ticker : EqTicker {
    std::function<void(base::Duration)> onTick;
    bool on = false;
    int starts = 0;
    void start() override {
      on = true;
      ++starts;
    }
    void stop() override { on = false; }
    bool active() const override { return on; }
  };
  // Not owned: it is valid only while the view keeps its ticker, and the next one made replaces
  // it.
  Ticker* last = nullptr;

  EqTickers maker() {
    return [this](std::function<void(base::Duration)> onTick) {
      auto ticker = std::make_unique<Ticker>();
      ticker->onTick = std::move(onTick);
      last = ticker.get();
      return std::unique_ptr<EqTicker>(std::move(ticker));
    };
  }
};

}  // namespace eq::testing
