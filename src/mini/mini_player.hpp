// The mini player: a small borderless panel, 360 by 68, that shows what plays while the user works in other
// programs. `mini.mode` says how it behaves: off (no window), always (on screen where it was dragged) or auto
// (hidden, sliding in at the chosen corner when the track changes while the main window has no focus, or while the
// pointer rests in that corner, and sliding out 4.5 s later). Files opened from the desktop can be presented in it
// whatever the setting, until the user dismisses it. One per run, made by the start routine; UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "mini/hot_corner.hpp"
#include "mini/mini_place.hpp"
#include "mini/mini_surface.hpp"
#include "state/setting_enums.hpp"
#include "ui/fx/value_notifier.hpp"
#include "view/events.hpp"

namespace playback {
class PlayerService;
}
namespace state {
class AppSettings;
}
namespace ui::bar {
class NowPlayingArt;
}
namespace windows {
class WindowState;
}

namespace mini {

/// Where the auto mini player is.
enum class MiniPhase { hidden, entering, shown, leaving };

/// How long the auto mini player stays after coming out, and its slides.
inline constexpr base::Duration kMiniHold{4500};
inline constexpr base::Duration kSlideIn{280};
inline constexpr base::Duration kSlideOut{220};
inline constexpr base::Duration kSlideStep{16};
/// After the pointer leaves the mini player (or the hot corner), it leaves this much later.
inline constexpr base::Duration kLeaveAfterPointer{700};

/// What the mini player asks of the main window.
struct MiniMain {
  std::function<base::Task<>()> bringForward;
  std::function<base::Task<>()> quit;
  /// The main window was kept hidden at start (opened files played in the mini player) and never shown since.
  std::function<bool()> hiddenAtStart;

  /// The facade over the program's main window.
  static MiniMain of(std::shared_ptr<windows::WindowState> window);
};

class MiniPlayer : public base::Object {
 public:
  MiniPlayer(std::shared_ptr<ui::bar::NowPlayingArt> art, std::shared_ptr<playback::PlayerService> player,
             std::shared_ptr<state::AppSettings> settings, MiniMain main,
             std::shared_ptr<MiniSurface> surface = MiniSurface::native());

  /// Follows the settings, the player and the pointer from now on.
  void start();
  /// Stops for good and closes the window; ends once every closing has.
  base::Task<> close();
  /// Shows the files opened from the desktop as in always mode, whatever the setting, until dismissed.
  void presentForFiles();
  /// In auto mode: comes out for 4.5 s (a track change, the position picker's preview).
  void peek();
  /// The close button and the desktop's close.
  void dismiss();
  /// Brings the main window forward; the mini player stays.
  base::Task<> showApp();
  /// Dragging the window in always mode; `pressedAt` is where the press began within the window (else the pointer
  /// now counts as the drag's start).
  void dragStart(std::optional<view::Point> pressedAt = std::nullopt);
  void dragUpdate();
  void dragEnd();

  /// A key pressed while the mini player has the keyboard, which a desktop that cannot show a window without it
  /// (Wayland) gives it: the mini player's own shortcut turns it off there as in the main window. Whether it was that.
  bool handleKey(const view::KeyEvent& event);

  /// Runs when a presentation of opened files cannot be shown, so that they show in the main window instead.
  std::function<void()> onGiveUp;

  /// True while the pointer is over the window; the bar writes it.
  const std::shared_ptr<fx::ValueNotifier<bool>>& hover() const { return hover_; }
  /// True while the window is on screen; the bar's progress line follows the position only then.
  const std::shared_ptr<fx::ValueNotifier<bool>>& shown() const { return shown_; }
  /// The window may be dragged now.
  bool mayDrag() const { return appliedMode_ == state::MiniPlayerMode::always; }

  state::MiniPlayerMode effectiveMode() const;
  state::MiniPlayerMode appliedMode() const { return appliedMode_; }
  MiniPhase phase() const { return phase_; }
  bool ready() const { return ready_; }
  bool failed() const { return failed_; }
  bool forced() const { return forced_; }

 private:
  struct Setup {
    bool onTop = true;
    windows::ScreenCorner corner = windows::ScreenCorner::bottomRight;
    std::string display;
    bool hotCorner = false;
    friend bool operator==(const Setup&, const Setup&) = default;
  };

  void sync();
  base::Task<> openWindow();
  base::Task<> configure(state::MiniPlayerMode previous, bool placeChanged);
  base::Task<> present(view::Point position);
  base::Task<> enter();
  void slide(view::Point from, view::Point to, base::Duration duration, double (*curve)(double),
             std::function<void()> done);
  void holdFor();
  void maybeLeave();
  void hideNow();
  void closeWindow();
  void stopAuto();
  void gone();
  void giveUpForced();
  void onPlayer();
  void onHover();
  void syncHotCorner();
  void refreshHot();
  void pollHot();
  base::Task<> artReady();
  std::optional<AutoPlace> place();
  std::optional<windows::Edges> mainBounds();
  Setup setupNow() const;
  /// Still entering in auto mode with a live window.
  bool entering() const;
  std::string currentId() const;

  std::shared_ptr<ui::bar::NowPlayingArt> art_;
  std::shared_ptr<playback::PlayerService> player_;
  std::shared_ptr<state::AppSettings> settings_;
  MiniMain main_;
  std::shared_ptr<MiniSurface> surface_;
  std::shared_ptr<fx::ValueNotifier<bool>> hover_ = std::make_shared<fx::ValueNotifier<bool>>(false);
  std::shared_ptr<fx::ValueNotifier<bool>> shown_ = std::make_shared<fx::ValueNotifier<bool>>(false);

  bool opening_ = false;
  base::Task<> openingTask_;
  /// Counts windows asked for and closed, so that an opening outrun by a close leaves its window alone.
  int windowGeneration_ = 0;
  bool ready_ = false;
  bool failed_ = false;
  bool closed_ = false;
  bool started_ = false;
  bool forced_ = false;
  view::Size size_ = kMiniSize;
  state::MiniPlayerMode appliedMode_ = state::MiniPlayerMode::off;
  std::optional<Setup> appliedSetup_;
  std::vector<base::Task<>> pendingCloses_;
  std::optional<windows::Edges> mainBounds_;
  std::optional<view::Point> dragOrigin_;
  std::optional<view::Point> dragPointer_;
  /// Where the drag last moved the window: the window manager may not have put it there yet when the drag ends.
  std::optional<view::Point> draggedTo_;

  MiniPhase phase_ = MiniPhase::hidden;
  base::Timer slide_, hold_, leave_, hotPoll_, hotRefresh_;
  base::TimePoint holdUntil_{};
  std::optional<view::Point> slideStart_;
  int generation_ = 0;
  HotCornerWatch hot_;
  bool hotRunning_ = false;
  std::optional<windows::Edges> hotRegion_, hotSquare_;
  std::string lastTrack_;
  std::vector<base::Subscription> listening_;
};

}  // namespace mini
