// A track's audio format as a small two-part tag: the codec on its family's colour, then the depth, rate and bit
// rate in a cell whose colour and outline tell hi-res, lossless and lossy apart. What shows follows the format
// tag settings (state::AppSettings); without settings everything shows.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "kz_core/track.hpp"
#include "view/core.hpp"

namespace fx {

struct FormatBadge {
  std::optional<std::string> codec;
  std::optional<int> bitrate;
  std::optional<int> sampleRate;
  std::optional<int> bitDepth;
  double size = 10.5;
  /// Takes the longest form that fits the space: the rate goes first, then the bit rate, then every figure.
  bool fit = false;
  /// Outlines the figures of tracks that are not hi-res (solid for lossless, dashed for lossy).
  bool outline = true;
  /// Wraps each piece (codec, figures, dot, bit rate) with its key, so that the caller can animate changes.
  std::function<view::View(const std::string& key, view::View piece)> roll;

  static FormatBadge track(const kz::Track& track, double size = 10.5, bool fit = false, bool outline = true);

  /// The main text ("FLAC 24/96", "MP3 44.1", "ALAC 16-bit") and the bit-rate text; empty without a codec.
  static std::pair<std::string, std::optional<std::string>> partsFor(std::optional<int> bitDepth,
                                                                     std::optional<std::string> codec,
                                                                     std::optional<int> sampleRate, bool showRate,
                                                                     std::optional<int> bitrate = std::nullopt,
                                                                     bool showBitrate = true);
  /// The main text with the rate and without the bit rate.
  static std::string labelFor(std::optional<int> bitDepth, std::optional<std::string> codec,
                              std::optional<int> sampleRate);

  /// The width the badge takes in full (without `fit`), as the settings above `context` show it; zero when it
  /// shows nothing. Lists that stack badges line them up by the widest.
  double width(view::Context& context) const;
  view::View build(view::Context& context) const;
};

}  // namespace fx
