// The genre map's living state: the scene shown and the dive, the scene changes that fade one into the next, the
// selection, hover and its short linger, and the two engines that move it (a frame ticker while something moves, a
// slow timer while only the idle turn runs), with every input the map takes. A plain class on the UI thread; the view
// that owns it gives it the frame ticker, rebuilds and keyboard focus through its hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/task.hpp"
#include "ui/genre_map/genre_camera.hpp"
#include "ui/genre_map/genre_map_data.hpp"
#include "ui/genre_map/genre_scene.hpp"
#include "ui/genre_map/genre_sprites.hpp"
#include "view/geometry.hpp"

namespace ui::genre_map {

class MapState {
 public:
  struct Hooks {
    /// Hover, selection, dragging or the scene changed: the view builds again.
    std::function<void()> rebuild;
    /// The map takes the keyboard focus (so that Escape reaches it after a click).
    std::function<void()> takeFocus;
    /// A scene change begins.
    std::function<void()> onShift;
    /// Starts (true) or stops (false) the frame ticker, which then calls `tick` once a frame.
    std::function<void(bool)> frames;
    /// Starts or stops a 33 ms ticker that calls `ambientTick`, resting while the view is off stage; without it
    /// the state runs its own timer.
    std::function<void(bool)> ambient;
    /// Builds a dive's system off the UI thread (the view hands it to a worker); without it, or under reduced
    /// motion, the system is built where the dive's action runs. The old scene fades out meanwhile and the change
    /// waits, dark, for a build that takes longer than the fade.
    std::function<base::Task<System>(std::shared_ptr<const GenreMapData>, int)> buildDive;
  };

  /// The idle turn starts this long after the last interaction, and all motion ends at the second.
  static constexpr double kTurnAfter = 2.5, kStillAfter = 45;
  static constexpr double kNearest = 1.2, kFarthest = 6.0, kPitchLimit = 1.35;

  explicit MapState(Hooks hooks);
  ~MapState();
  MapState(const MapState&) = delete;
  MapState& operator=(const MapState&) = delete;

  /// The data shown; a different object than before counts as new, even when equal. In a dive the new data's
  /// system is built elsewhere (with `buildDive`) before the data takes over, the old one shown meanwhile.
  void setData(std::shared_ptr<const GenreMapData> data);
  /// The desktop's wish for no animations and whether the view is on stage (tickers allowed).
  void setSurroundings(bool reduceMotion, bool tickerOn);
  /// Whether the application is in front (its window shown and not minimised).
  void setResumed(bool resumed);
  void setArea(view::Size size, double topInset);
  void setSprites(std::shared_ptr<const StarSprites> sprites) { sprites_ = std::move(sprites); }

  // Input.
  /// The end of a tap on the map area.
  void tap(view::Point point);
  void hoverAt(view::Point point) { setHover(hitAt(point)); }
  void leave() { setHover(std::nullopt); }
  void dragStart();
  /// `scale` is the pinch's scale since it began (1 for a one-finger or mouse drag).
  void dragUpdate(view::Point delta, double scale = 1, bool pinching = false);
  /// `velocityX`: the pointer's horizontal speed at release, logical pixels a second.
  void dragEnd(double velocityX);
  /// A scroll signal; down moves away.
  void wheel(double dy);
  /// Escape while the map has focus: true when handled.
  bool escape();

  // The operations the panels and overlays use.
  void select(std::optional<int> body);
  void setHover(std::optional<int> body);
  std::optional<int> hitAt(view::Point point) const;
  void zoom(double factor);
  void dive(int genre, double x, double y, double z);
  void surface();
  /// Frame ticker time since it started.
  void tick(base::Duration elapsed);
  /// One beat of the slow engine that runs while only the idle turn moves.
  void ambientTick();
  /// Moves everything on by `dt` seconds; true while anything still moves.
  bool advance(double dt);

  const std::shared_ptr<Camera>& camera() const { return camera_; }
  Glow& glow() { return glow_; }
  LabelCache& labelCache() { return labels_; }
  const std::shared_ptr<const StarSprites>& sprites() const { return sprites_; }
  const std::shared_ptr<const GenreMapData>& data() const { return data_; }
  const std::shared_ptr<const Scene>& scene() const { return scene_; }
  const std::shared_ptr<const Scene>& genres() const { return genres_; }
  const std::optional<System>& system() const { return system_; }
  bool shifting() const { return shift_.has_value(); }
  Fading fading() const { return !shift_ ? Fading::none : shift_->fadingOut ? Fading::out : Fading::in; }
  /// A frame left labels to be laid out or fading in: frames run on until they are done.
  void labelsWaiting();
  double fade() const { return fade_; }
  std::optional<int> hover() const { return hover_; }
  std::optional<int> linger() const { return linger_; }
  std::optional<int> selected() const { return selected_; }
  /// The body the glow follows: the hovered one, else the lingering one, else the selected one.
  std::optional<int> focus() const;
  bool dragging() const { return dragging_; }
  bool reduceMotion() const { return reduceMotion_; }
  double idle() const { return idle_; }
  bool ticking() const { return ticking_; }
  bool ambientRunning() const { return ambientOn_; }
  view::Size size() const { return size_; }
  double topInset() const { return topInset_; }

 private:
  struct Shift {
    std::function<void()> action;
    double elapsed = 0;
    bool fadingOut = true;
    /// Whether the action may run once the fade-out has ended; none when it always may.
    std::function<bool()> ready;
  };
  /// A dive's system being built elsewhere; `serial` tells a stale answer from the awaited one.
  struct PendingDive {
    std::uint64_t serial = 0;
    std::optional<System> built;
  };

  void shiftTo(std::function<void()> action, double x, double y, double z, double distance);
  void show(std::shared_ptr<const Scene> scene);
  void touch();
  void wake();
  void settle();
  void stopAmbient();
  void stopLinger();
  void finishShift();
  void enterDive(int genre);
  void diveBuilt(std::uint64_t serial, std::optional<System> system);
  /// Shows new data, with the system of the dive kept across it when it was built beforehand.
  void takeData(std::shared_ptr<const GenreMapData> data, std::optional<System> built);
  void lookAt(std::optional<int> body);
  void rebuild() const {
    if (hooks_.rebuild) hooks_.rebuild();
  }
  std::optional<int> notSun(std::optional<int> body) const;

  Hooks hooks_;
  std::shared_ptr<Camera> camera_;
  LabelCache labels_;
  Glow glow_;
  std::shared_ptr<const StarSprites> sprites_;
  std::shared_ptr<const GenreMapData> data_;
  std::shared_ptr<const Scene> genres_, scene_;
  std::optional<System> system_;
  std::optional<Shift> shift_;
  std::optional<PendingDive> pendingDive_;
  std::uint64_t diveSerial_ = 0;
  /// New data waiting for its dive's system, and the count of data handed in, which tells a stale build.
  std::shared_ptr<const GenreMapData> pendingData_;
  std::uint64_t dataSerial_ = 0;
  double fade_ = 1;
  std::optional<int> hover_, linger_, selected_;
  base::Timer lingerTimer_;
  double idle_ = 0;
  bool ticking_ = false;
  bool firstTick_ = true;
  base::Duration lastTick_{0};
  std::optional<base::Timer> ambient_;
  bool ambientOn_ = false;
  base::TimePoint ambientLast_{};
  bool dragging_ = false;
  double pinchBase_ = 3.1;
  view::Size size_;
  double topInset_ = 0;
  bool reduceMotion_ = false, tickerOn_ = true, resumed_ = true;
  base::TimePoint started_;
  struct LastTap {
    std::optional<int> body;
    base::Duration at;
    view::Point point;
  };
  std::optional<LastTap> lastTap_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui::genre_map
