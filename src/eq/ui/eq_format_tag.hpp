// The track's format tag on the now-playing bar when the equalizer exists: a small pill around the format badge
// that says, to a screen reader, which path the music takes ("Signal path: FLAC 24/96, equalizer on"), and that
// opens the signal-path card above itself when pressed.
#pragma once

#include <functional>
#include <string>

#include "kz_core/track.hpp"
#include "view/core.hpp"

namespace eq::ui {

/// "Signal path: " + the track's format label + ", equalizer " + "on", "bypassed" or "off". The equalizer counts as
/// off while a speaker plays, whatever its own flag says.
std::string eqFormatTagLabel(const kz::Track& track, bool on, bool bypassHeld, bool casting);

/// The pill's inner margin on the right: tighter for a hi-res badge, whose figures fill their cell to the edge.
double eqFormatTagRightInset(const kz::Track& track);

/// Playback has gone to a speaker, where the equalizer does nothing.
bool eqOnSpeaker(view::Context& context);

/// `child` greyed and inert while a speaker plays, with "Not used on a speaker." under it when `note`.
struct NotOnSpeaker {
  view::View child;
  bool note = false;
  view::View build(view::Context& context) const;
};

struct EqFormatTag {
  kz::Track track;
  /// Handed on to the format badge unchanged, so that the bar can animate its pieces.
  std::function<view::View(const std::string& key, view::View piece)> roll;

  /// The pill's key and the place the signal-path card points at.
  static const view::Handle<>& anchor();

  view::View build(view::Context& context) const;
};

}  // namespace eq::ui
