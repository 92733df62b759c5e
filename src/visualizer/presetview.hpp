// The application's handle on one MilkDrop render view of the render plug-in: it makes the view, feeds it sound,
// asks it for presets, resizes and disposes it, keeps the state the plug-in last reported, and shows the view's
// frames through a texture source. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "view/texture.hpp"

struct KestrunePresetview;

namespace visualizer {

/// A call the plug-in refused, with the plug-in's code ("no-view", "bad-args") and message.
class PresetviewError : public std::runtime_error {
 public:
  PresetviewError(std::string code, const std::string& message) : std::runtime_error(message), code_(std::move(code)) {}
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};

/// The plug-in is not on this system (or did not load), so no view can be made.
class PresetviewMissing : public PresetviewError {
 public:
  PresetviewMissing();
};

class Presetview {
 public:
  /// Frames per second and seconds of a smooth preset change, the same for every view.
  static constexpr std::int64_t kFps = 60;
  static constexpr double kTransition = 3.0;

  /// Makes a render view of `width` × `height` device pixels through the plug-in's channel (none when it is absent:
  /// then PresetviewMissing). `texturePath` is the folder presets' textures are searched in.
  static std::shared_ptr<Presetview> create(const KestrunePresetview* channel, int width, int height,
                                            std::optional<std::string> texturePath = std::nullopt);
  ~Presetview();
  Presetview(const Presetview&) = delete;
  Presetview& operator=(const Presetview&) = delete;

  /// Hands over interleaved stereo samples (−1 to 1, 44.1 kHz) and takes the view's state from the answer; also the
  /// poll of that state, with no samples. Nothing after `dispose`.
  void addPcm(std::span<const float> samples);
  /// Asks for a preset (the whole file's bytes); answers its request number, whose outcome a later `loaded` tells.
  /// 0 after `dispose`, which matches no request.
  std::int64_t loadPreset(std::span<const std::uint8_t> bytes, bool smooth);
  void resize(int width, int height);
  /// Stops the view; every later call does nothing. Also done when the handle goes.
  void dispose();

  std::int64_t id() const { return id_; }
  bool disposed() const { return disposed_; }
  /// The request number of the last finished load, negated when it failed; 0 before any.
  std::int64_t loaded() const { return loaded_; }
  const std::optional<std::string>& loadError() const { return loadError_; }
  /// Set once the renderer has stopped for good.
  const std::optional<std::string>& error() const { return error_; }
  std::int64_t taken() const { return taken_; }
  /// The view's frames, shown by a view::Texture; nothing until the first.
  const std::shared_ptr<view::TextureSource>& texture() const { return texture_; }

 private:
  Presetview(const KestrunePresetview* channel, std::int64_t id);
  static void onFrame(void* user);
  /// Throws the plug-in's error for a status that is not OK.
  void check(int status) const;

  const KestrunePresetview* channel_;
  std::int64_t id_;
  bool disposed_ = false;
  std::int64_t loaded_ = 0;
  std::optional<std::string> loadError_;
  std::optional<std::string> error_;
  std::int64_t taken_ = 0;
  std::shared_ptr<view::TextureSource> texture_;
};

}  // namespace visualizer
