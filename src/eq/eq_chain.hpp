// The filter chain the player receives: what the output in use should sound like (`EqChainRequest`), the FFmpeg
// filters made from it (`EqChain`), the mpv "af" text that sets the whole graph, the structure key that tells
// whether two chains share a graph, and the live changes that move a running graph from one chain to the next.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "eq/eq_profile.hpp"

namespace eq {

/// The label of the one mpv filter entry that holds the graph; live commands address it by that label.
inline constexpr std::string_view kEqEntryLabel = "kzeq";
/// The limiter's ceiling, 10^(−0.025): −0.5 dBFS.
inline const double eqLimiterCeiling = 0.9440608762859234;

/// What the output in use should sound like.
struct EqChainRequest {
  EqBands bands;            ///< the preset bands, or the correction's while one of its bands is soloed
  EqBands correctionBands;  ///< the correction's bands when it is there and on
  double preampDb = 0;
  std::optional<double> limiterGain;  ///< linear, at most 1, in front of the limiter
  std::optional<int> solo;            ///< index into `bands`
  bool bypass = false;
  bool dynamicOk = false;  ///< the player's FFmpeg has dynamic bands
  bool latencyOk = false;  ///< the player's limiter has its latency option
};

/// An ordered map of texts, kept in insertion order.
using EqParams = std::vector<std::pair<std::string, std::string>>;

/// One filter instance of the graph.
struct EqFilter {
  std::string filter;  ///< the FFmpeg filter ("equalizer", "alimiter" ...)
  std::string label;   ///< unique within a chain ("pre", "b0", "lim" ...)
  EqParams live;       ///< what may change while the graph runs
  EqParams fixed;      ///< what belongs to the graph's shape

  /// filter@label: the instance name in the graph and the target of a live command.
  std::string name() const;
  /// name=, then the fixed entries and then the live ones as key=value, joined by ":".
  std::string spec() const;
};

/// One live change: parameter key, value and the target filter's name.
struct EqCommand {
  std::string key;
  std::string value;
  std::string target;

  friend bool operator==(const EqCommand&, const EqCommand&) = default;
};

class EqChain;
using EqChainPtr = std::shared_ptr<const EqChain>;

/// An immutable list of filters, shared by the engine, the controller and the views.
class EqChain {
 public:
  explicit EqChain(std::vector<EqFilter> filters);

  /// The shared chain with no filters: its `af` and `structure` are empty.
  static const EqChainPtr& empty();

  const std::vector<EqFilter>& filters() const { return filters_; }

  /// The mpv "af" text: "@kzeq:lavfi=[" + the specs joined by "," + "]:o=[threads=1]"; empty without filters.
  const std::string& af() const { return af_; }
  /// Each filter's name with its fixed entries; equal exactly when two chains share a graph.
  const std::string& structure() const { return structure_; }

  /// Every live entry of every filter, in chain and map order.
  std::vector<EqCommand> allValues() const;
  /// The live entries that differ from `previous`, or nothing when the two do not share a graph.
  std::optional<std::vector<EqCommand>> commandsFrom(const EqChain& previous) const;

 private:
  std::vector<EqFilter> filters_;
  std::string af_;
  std::string structure_;
};

/// The chain a request plays.
EqChainPtr buildEqChain(const EqChainRequest& request);

}  // namespace eq
