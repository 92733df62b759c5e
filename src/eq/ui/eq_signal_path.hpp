// The signal-path card the bar's format pill opens: where the music of the track comes from, what the equalizer
// does to it and where it goes, as three steps on a rail whose dots run down while music plays; and the small
// read-outs of its equalizer step (the preamp tag and the power button). The card keeps no state of its own: it
// reads the one `EqController` and the player each time it is built. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "eq/eq_profile.hpp"
#include "kz_core/track.hpp"
#include "view/canvas.hpp"
#include "view/color.hpp"
#include "view/core.hpp"
#include "view/geometry.hpp"

namespace eq::ui {

/// One fact of the source step: its label over its value.
struct SourceFact {
  std::string label;
  std::string value;
  friend bool operator==(const SourceFact&, const SourceFact&) = default;
};

/// The sample rate ("44.1 kHz"), the bit depth of a lossless track ("24-bit") and the bitrate ("320 kbps"), each
/// only when the track knows it.
std::vector<SourceFact> sourceFacts(const kz::Track& track);

/// "PRE", the preamp in dB and, for the automatic preamp, "AUTO": three joined caps.
struct PreampTag {
  double db = 0;
  bool automatic = false;
  view::View build(view::Context& context) const;
};

/// The round on/off button of the card's equalizer step.
struct EqPowerButton {
  bool on = false;
  view::Action onPressed;
  view::View build(view::Context& context) const;
};

/// One marker of the rail: its centre in the rail's box and the colour of the segment below it.
struct FlowMarker {
  view::Point centre;
  view::Color color;
  friend bool operator==(const FlowMarker&, const FlowMarker&) = default;
};

/// A dot running down the rail.
struct FlowDot {
  view::Point centre;
  view::Color color;
  friend bool operator==(const FlowDot&, const FlowDot&) = default;
};

/// The dots for markers from top to bottom at `phase` (0 to 1): one every 14 px from the first marker down to the
/// last, shifted by the phase, each in the colour of the segment it is on. None with fewer than three markers.
std::vector<FlowDot> flowDots(const std::vector<FlowMarker>& markers, double phase);

/// The rail and its dots: a line from marker to marker in the upper one's colour, and the running dots.
struct FlowPainter {
  std::vector<FlowMarker> markers;
  double phase = 0;
  void paint(view::Canvas& canvas, view::Size size) const;
};

/// The vertical rail through the centres of the step markers the builder attaches the anchors to, with dots that
/// run down it while `running` (and the desktop allows motion). The rail between marker i and i + 1 takes
/// `colours[i]`, the last colour beyond the list.
struct SignalFlow {
  std::vector<view::Color> colours;
  bool running = false;
  std::function<view::View(view::Context&, const std::vector<view::Handle<>>& anchors)> builder;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The sound waves beside the output marker, pulsing with `wave` (0 to 1), or a red cross when muted.
struct WavesPainter {
  double wave = 0;
  bool muted = false;
  /// Motion is off: the waves keep a steady opacity.
  bool still = false;
  void paint(view::Canvas& canvas, view::Size size) const;
  /// The opacity of wave `index` (0 inner, 1 outer).
  double opacity(int index) const;
};

/// The output step's marker: the icon of the output's kind, with waves that pulse while `active` or the cross while
/// `muted`. It wears `anchor`, so that the rail ends at it.
struct OutputNode {
  EqOutputKind kind = EqOutputKind::other;
  bool active = false;
  bool muted = false;
  view::Handle<> anchor;
  std::shared_ptr<view::StateBase> createState() const;
};

/// What the card shows beside the equalizer: the player's state and the settings.
struct SignalPathInputs {
  bool playing = false;
  /// The volume in use (the speaker's while casting) is exactly 0.
  bool muted = false;
  /// The speaker playing while casting.
  std::optional<std::string> speaker;
  /// Codec colours on; off draws every codec in the colour of unknown formats.
  bool formatColours = true;
};

/// The card for `track` and `inputs`, with the equalizer from the controller in scope.
struct SignalPathView {
  kz::Track track;
  SignalPathInputs inputs;
  view::View build(view::Context& context) const;
};

/// The card for `track`, reading the player, the cast speaker and the settings in scope.
struct SignalPath {
  kz::Track track;
  static std::vector<SourceFact> sourceFacts(const kz::Track& t) { return eq::ui::sourceFacts(t); }
  view::View build(view::Context& context) const;
};

}  // namespace eq::ui
