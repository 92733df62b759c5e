// What the MilkDrop view does apart from drawing: starts one render view of the plug-in at the size it is given
// (resizing it 150 ms after the last change), feeds it the playing track's sound each display frame from the track's
// decode, loads the library's current preset whenever it changes, marks presets that fail (an unreadable file, or
// the renderer's verdict) and moves on, and changes preset every 30 s while the user wants that. It tells its
// listeners when what the view shows changes: the render view made, a problem, the picture ready to be revealed.
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/task.hpp"
#include "eq/eq_controller.hpp"
#include "eq/eq_live.hpp"
#include "playback/player_service.hpp"
#include "visualizer/milkdrop_presets.hpp"
#include "visualizer/presetview.hpp"

struct KestrunePresetview;

namespace visualizer {

/// Render sizes are scaled down to at most this many pixels (1280 × 720), keeping the aspect.
inline constexpr double kMilkdropMostPixels = 921'600;

/// The render size for a space of `width` × `height` logical pixels at `ratio` device pixels to one: capped at
/// kMilkdropMostPixels, both sides even and at least 2.
std::pair<int, int> milkdropRenderSize(double width, double height, double ratio);

class MilkdropDriver final : public eq::EqLiveOf<playback::PlayerService, eq::EqController> {
  using Live = eq::EqLiveOf<playback::PlayerService, eq::EqController>;

 public:
  /// Resizes wait this long after the last change of size.
  static constexpr base::Duration kResizeDelay = std::chrono::milliseconds(150);
  /// Presets change on their own this often.
  static constexpr base::Duration kAutoNextAfter = std::chrono::seconds(30);
  /// The picture is never revealed sooner than this after the view appeared.
  static constexpr base::Duration kRevealNotBefore = std::chrono::seconds(3);
  /// A jump of the sound's position by more than this restarts the window sent.
  static constexpr double kMostGap = 0.25;

  /// `channel` is the render plug-in's table, none when it is absent.
  MilkdropDriver(std::shared_ptr<playback::PlayerService> player, const KestrunePresetview* channel,
                 eq::EqPcmStart start);

  /// Listens to the library, starts from a fresh pick (after its scan when that has not run) and starts the
  /// ticker; once, when the view appears.
  void appear(std::shared_ptr<MilkdropPresets> presets, bool autoNext, const eq::EqTickers& tickers);
  /// Another library: listens to it instead, and loads its current preset.
  void setPresets(std::shared_ptr<MilkdropPresets> presets);
  /// Turning it on counts the next change from now.
  void setAutoNext(bool on);
  /// The render size wanted; the first one starts the renderer.
  void want(int width, int height);
  /// One display frame, at `elapsed` since the ticker started (the ticker calls it; tests may too).
  void tick(base::Duration elapsed) override;
  /// Stops everything; work still in flight finds it disposed and stops.
  void close();

  const std::shared_ptr<Presetview>& view() const { return view_; }
  const std::optional<std::string>& problem() const { return problem_; }
  const std::optional<MilkdropPreset>& showing() const { return showing_; }
  bool starting() const { return starting_; }
  /// The renderer has answered a load and the picture may be revealed.
  bool revealDue() const { return revealDue_; }
  const std::optional<std::pair<int, int>>& wanted() const { return wanted_; }
  /// Sound handed over so far, in samples of one channel.
  std::int64_t framesSent() const { return framesSent_; }

 private:
  static base::Task<> shuffleAfterLoad(std::weak_ptr<MilkdropDriver> weak, std::shared_ptr<MilkdropPresets> presets);
  base::Task<> start();
  base::Task<> load();
  void wake() override;
  void onPresets();
  void sendSound();
  void checkRenderer();
  void setProblem(std::string text);

  const KestrunePresetview* channel_;
  std::shared_ptr<MilkdropPresets> presets_;
  base::Subscription presetChanges_;
  bool autoNext_ = true;
  std::shared_ptr<Presetview> view_;
  bool starting_ = false;
  bool disposed_ = false;
  std::optional<std::string> problem_;
  std::optional<std::pair<int, int>> wanted_;
  base::Timer resizeTimer_;
  std::optional<double> readEnd_;
  /// The track the sound last came from.
  std::optional<std::string> lastTrack_;
  std::optional<MilkdropPreset> showing_;
  /// Loads sent and not yet answered, with the preset each asked for: a failure marks the preset it was for, even
  /// when another one has been sent since.
  std::vector<std::pair<std::int64_t, MilkdropPreset>> requests_;
  bool loading_ = false;
  bool cut_ = true;
  base::Duration switchedAt_{0};
  base::Duration now_{0};
  bool revealDue_ = false;
  std::int64_t framesSent_ = 0;
};

}  // namespace visualizer
