/*
 * Runs the map over time: input methods set camera targets, the selection or the hover, and then
 * restart the frames, which advance everything until nothing moves. After that a slower ambient
 * beat takes over, until input brings the frames back or the map has been idle long enough to
 * stand still. A change of scene fades out, runs an action that swaps the scene, and fades in;
 * while it runs, taps, hits and further changes are refused. Systems built elsewhere return
 * through callbacks whose serial numbers tell a current result from an outdated one.
 */
#include "ui/genre_map/genre_map_state.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ui::genre_map {
namespace {

// In seconds, as is the time step given to advance; the turn rate below is per second.
constexpr double kFadeOut = 0.55, kFadeIn = 0.7;
constexpr double kTurnRate = 0.045;
constexpr double kRest = 3.1, kSelectedAt = 2.4;
constexpr double kPerPixel = 0.008;
constexpr base::Duration kAmbientPeriod{33};
constexpr base::Duration kLinger{150};
constexpr base::Duration kDoubleTapWithin{400};
constexpr double kDoubleTapSlop = 16;

/// Awaits a dive's system and hands it on while the state lives; nothing when the build failed or was dropped, so
/// that the state builds it itself.
base::Task<> awaitDive(base::Task<System> build, std::weak_ptr<bool> alive,
                       std::function<void(std::optional<System>)> done) {
  std::optional<System> system;
  try {
    system = co_await std::move(build);
  } catch (const std::exception&) {
  }
  // The callbacks hold a plain pointer to the state, so they must not run once it has let go of
  // its token.
  if (alive.lock()) done(std::move(system));
}

}  // namespace

MapState::MapState(Hooks hooks)
    : hooks_(std::move(hooks)), camera_(std::make_shared<Camera>()), started_(base::now()) {}

MapState::~MapState() {
  *alive_ = false;
  stopAmbient();
  stopLinger();
  labels_.clear();
}

// Checks against the scene now shown, so after a change of scene it must be called only once the
// new one is set.
std::optional<int> MapState::notSun(std::optional<int> body) const {
  if (!body || !scene_ || body == scene_->sun() || *body < 0 || static_cast<std::size_t>(*body) >= scene_->count())
    return std::nullopt;
  return body;
}

// Lingering comes before the selection, so the glow stays on a body just left for 150 ms before it
// returns to the selected one.
std::optional<int> MapState::focus() const {
  if (hover_) return hover_;
  if (linger_) return linger_;
  return selected_;
}

void MapState::show(std::shared_ptr<const Scene> scene) {
  scene_ = std::move(scene);
  // A remembered tap names a body of the scene it was made on; in another scene it would name another genre.
  lastTap_.reset();
}

// Sets only the targets; the camera gets there by stepping or jumping. The body must be an index
// of the current scene.
void MapState::lookAt(std::optional<int> body) {
  auto& c = *camera_;
  if (body) {
    const auto i = static_cast<std::size_t>(*body);
    c.lookXTo = scene_->xs()[i];
    c.lookYTo = scene_->ys()[i];
    c.lookZTo = scene_->zs()[i];
  } else {
    c.lookXTo = c.lookYTo = c.lookZTo = 0;
  }
}

void MapState::setData(std::shared_ptr<const GenreMapData> data) {
  // Current data handed in while other data is pending passes this check on purpose: raising the
  // serial makes the pending build outdated, and the second comparison then leaves the screen as
  // it is.
  if (!data || data == pendingData_ || (data == data_ && !pendingData_)) return;
  const auto serial = ++dataSerial_;
  pendingData_.reset();
  if (data == data_) return;
  if (data_ && system_ && hooks_.buildDive && !reduceMotion_) {
    // The dive goes on in the new data when it still charts the genre: its system, the most work new data makes,
    // is built elsewhere while the old one stays on screen and answers as before.
    const auto& name = data_->graph().nodes()[static_cast<std::size_t>(system_->genre)].name;
    const auto& nodes = data->graph().nodes();
    // A node index holds for one graph only, so the genre is found again by its name.
    const auto it = std::ranges::find(nodes, name, &kz::GenreNode::name);
    if (it != nodes.end()) {
      pendingData_ = data;
      base::spawn(awaitDive(hooks_.buildDive(data, static_cast<int>(it - nodes.begin())), alive_,
                            [this, serial, data](std::optional<System> system) {
                              // A later call has raised the serial, so this result is dropped,
                              // however late it arrives.
                              if (serial != dataSerial_) return;
                              pendingData_.reset();
                              takeData(data, std::move(system));
                            }));
      return;
    }
  }
  takeData(std::move(data), std::nullopt);
}

void MapState::takeData(std::shared_ptr<const GenreMapData> data, std::optional<System> built) {
  auto old = std::move(data_);
  data_ = std::move(data);
  if (!old) {
    genres_ = Scene::genres(data_->graph());
    show(genres_);
    wake();
    return;
  }
  // Read before anything is replaced: the indexes in hand make sense only with the old graph and
  // the old scene.
  std::optional<std::string> diveName, selectedLabel;
  if (system_) diveName = old->graph().nodes()[static_cast<std::size_t>(system_->genre)].name;
  if (selected_) selectedLabel = scene_->labels()[static_cast<std::size_t>(*selected_)];

  genres_ = Scene::genres(data_->graph());
  if (shift_) {
    // The change in flight is dropped; the camera leaves the depth it was flying to.
    shift_.reset();
    pendingDive_.reset();
    fade_ = 1;
    camera_->distanceTo = kRest;
  }
  labels_.clear();
  hover_.reset();
  stopLinger();

  // If the new data lacks the genre, the system stays empty and the map falls back to the scene of
  // all genres.
  system_.reset();
  if (diveName) {
    const auto& nodes = data_->graph().nodes();
    const auto it = std::ranges::find(nodes, *diveName, &kz::GenreNode::name);
    if (it != nodes.end()) {
      const int genre = static_cast<int>(it - nodes.begin());
      // A system built for another index, or none, means building it here, on the calling thread.
      system_ = built && built->genre == genre ? std::move(*built) : System::build(*data_, genre);
    }
  }
  show(system_ ? system_->scene : genres_);

  selected_.reset();
  if (selectedLabel) {
    const auto& labels = scene_->labels();
    const auto it = std::ranges::find(labels, *selectedLabel);
    // The label may now belong to the sun, which cannot be selected; a label not found leaves
    // nothing selected.
    if (it != labels.end()) selected_ = notSun(static_cast<int>(it - labels.begin()));
  }
  if (selected_) camera_->distanceTo = std::min(camera_->distanceTo, kSelectedAt);
  lookAt(selected_);
  rebuild();
  wake();
}

void MapState::setSurroundings(bool reduceMotion, bool tickerOn) {
  const bool turnedOn = reduceMotion && !reduceMotion_;
  reduceMotion_ = reduceMotion;
  tickerOn_ = tickerOn;
  if (turnedOn) {
    // Frames no longer advance a running change, so it ends here or the map would refuse every tap until new data.
    finishShift();
    camera_->jump();
    camera_->changed();
  }
  labels_.clear();
  if (tickerOn_)
    wake();
  else
    stopAmbient();
}

// Only the ambient beat depends on this: running frames go on, but cannot settle into the beat
// until the state is resumed.
void MapState::setResumed(bool resumed) {
  resumed_ = resumed;
  if (resumed_)
    settle();
  else
    stopAmbient();
}

void MapState::setArea(view::Size size, double topInset) {
  size_ = size;
  topInset_ = topInset;
}

void MapState::finishShift() {
  if (!shift_) return;
  // Taken out before the action runs, so the action finds no change in progress. During the
  // fade-in the action has already run and must not run again.
  auto shift = std::move(*shift_);
  shift_.reset();
  if (shift.fadingOut) shift.action();
  fade_ = 1;
  rebuild();
}

void MapState::touch() {
  idle_ = 0;
  wake();
}

void MapState::wake() {
  if (!scene_ || scene_->count() == 0 || !tickerOn_) return;
  // Frames and the ambient beat both call advance, so running side by side they would count the
  // same time twice.
  stopAmbient();
  if (ticking_) return;
  ticking_ = true;
  // The next frame's elapsed time cannot be compared with that of an earlier run, so it gets a
  // fixed step.
  firstTick_ = true;
  if (hooks_.frames) hooks_.frames(true);
}

// Leaves the idle time alone, so labels coming in do not put off the moment the map stands still.
void MapState::labelsWaiting() {
  if (!ticking_ && !reduceMotion_) wake();
}

void MapState::settle() {
  if (ticking_ || ambientOn_ || !scene_ || scene_->count() == 0 || reduceMotion_ || !tickerOn_ || !resumed_ ||
      idle_ >= kStillAfter)
    return;
  ambientOn_ = true;
  // Without this the first beat would measure from the last beat of an earlier run.
  ambientLast_ = base::now();
  // With the hook given, no timer is made here, and ambientTick has to be called from outside.
  if (hooks_.ambient)
    hooks_.ambient(true);
  else
    ambient_ = base::every(kAmbientPeriod, [this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.lock()) ambientTick();
    });
}

void MapState::stopAmbient() {
  if (!ambientOn_) return;
  ambientOn_ = false;
  ambient_.reset();
  if (hooks_.ambient) hooks_.ambient(false);
}

void MapState::stopLinger() {
  lingerTimer_.cancel();
  linger_.reset();
}

void MapState::ambientTick() {
  if (!ambientOn_) return;
  const auto now = base::now();
  // The time since the last beat, so that beats that fall late or were skipped still turn the map at its rate.
  const double since = static_cast<double>((now - ambientLast_).count()) / 1000;
  ambientLast_ = now;
  // A gap of 66 ms advances the map by 66 ms, but one of 2 s by only 0.1 s, so the map does not
  // leap after a pause.
  const double dt = std::clamp(since, 0.0, 0.1);
  const bool moving = advance(dt);
  camera_->changed();
  if (moving)
    wake();
  else if (idle_ >= kStillAfter)
    stopAmbient();
}

void MapState::tick(base::Duration elapsed) {
  if (!ticking_) return;
  double dt = 1.0 / 60;
  // A frame 200 ms late advances by 50 ms only, so a hitch slows the motion rather than making it
  // jump.
  if (!firstTick_) dt = std::clamp(static_cast<double>((elapsed - lastTick_).count()) / 1000, 0.0, 0.05);
  firstTick_ = false;
  lastTick_ = elapsed;
  const auto stop = [this] {
    ticking_ = false;
    if (hooks_.frames) hooks_.frames(false);
  };
  // With reduced motion a single frame brings the glow and the camera to their targets, and the
  // frames stop again.
  if (reduceMotion_) {
    if (scene_) glow_.step(scene_, focus(), std::nullopt);
    camera_->jump();
    camera_->changed();
    stop();
    return;
  }
  const bool moving = advance(dt);
  camera_->changed();
  // A drag keeps the frames running even while the pointer rests.
  if (!moving && !dragging_) {
    // Must come before settling, which does nothing while frames are running.
    stop();
    settle();
  }
}

bool MapState::advance(double dt) {
  idle_ += dt;
  camera_->clock += dt;
  if (shift_) {
    shift_->elapsed += dt;
    if (shift_->fadingOut) {
      fade_ = 1 - std::clamp(shift_->elapsed / kFadeOut, 0.0, 1.0);
      // The fade-out can outlast its 0.55 s: if the system takes 0.8 s to build, the scene stays
      // fully faded until then.
      if (shift_->elapsed >= kFadeOut && (!shift_->ready || shift_->ready())) {
        // Moved out so that it outlives whatever it does to the change. The time restarts at zero,
        // so the fade-in has its full length even after a wait.
        auto action = std::move(shift_->action);
        shift_->fadingOut = false;
        shift_->elapsed = 0;
        action();
        rebuild();
      }
    } else {
      fade_ = std::clamp(shift_->elapsed / kFadeIn, 0.0, 1.0);
      if (shift_->elapsed >= kFadeIn) {
        shift_.reset();
        fade_ = 1;
      }
    }
  }
  bool glowing = false;
  if (scene_) glowing = glow_.step(scene_, focus(), dt);
  // The slow turn runs only in a window of idleness: not right after input, and no longer once the
  // map is to stand still.
  if (!shift_ && !dragging_ && !hover_ && idle_ > kTurnAfter && idle_ < kStillAfter) camera_->turn(kTurnRate * dt);
  const bool cameraMoving = camera_->step(dt);
  return cameraMoving || shift_ || glowing || labels_.waiting();
}

// The position and distance are where the camera heads during the fade-out; with reduced motion
// they go unused, as the action runs at once.
void MapState::shiftTo(std::function<void()> action, double x, double y, double z, double distance) {
  if (shift_) return;
  if (hooks_.onShift) hooks_.onShift();
  hover_.reset();
  selected_.reset();
  stopLinger();
  rebuild();
  if (reduceMotion_) {
    action();
    rebuild();
    camera_->jump();
    camera_->changed();
    return;
  }
  auto& c = *camera_;
  c.lookXTo = x;
  c.lookYTo = y;
  c.lookZTo = z;
  c.distanceTo = distance;
  c.spin = 0;
  shift_ = Shift{.action = std::move(action)};
  touch();
}

void MapState::dive(int genre, double x, double y, double z) {
  if (!data_ || genre < 0 || static_cast<std::size_t>(genre) >= data_->graph().nodes().size()) return;
  if (hooks_.takeFocus) hooks_.takeFocus();
  if (shift_) return;
  pendingDive_.reset();
  const bool elsewhere = hooks_.buildDive && !reduceMotion_;
  if (elsewhere) {
    // Started with the fade-out, which it has 0.55 s to finish within.
    const auto serial = ++diveSerial_;
    // Stored before the build is spawned, so that its result finds a matching serial.
    pendingDive_ = PendingDive{.serial = serial};
    base::spawn(awaitDive(hooks_.buildDive(data_, genre), alive_,
                          [this, serial](std::optional<System> system) { diveBuilt(serial, std::move(system)); }));
  }
  shiftTo([this, genre] { enterDive(genre); }, x, y, z, 0.6);
  if (elsewhere && shift_) shift_->ready = [this] { return pendingDive_ && pendingDive_->built; };
}

void MapState::diveBuilt(std::uint64_t serial, std::optional<System> system) {
  // The result belongs to a dive since dropped or replaced.
  if (!pendingDive_ || pendingDive_->serial != serial) return;
  if (system) {
    pendingDive_->built = std::move(*system);
    return;
  }
  // A build that failed or was dropped is made where the action runs, so that the change still ends.
  pendingDive_.reset();
  if (shift_) shift_->ready = nullptr;
}

// Builds the system itself when none is ready for this genre, as with reduced motion or when a
// change is ended early.
void MapState::enterDive(int genre) {
  if (pendingDive_ && pendingDive_->built && pendingDive_->built->genre == genre)
    system_ = std::move(*pendingDive_->built);
  else
    system_ = System::build(*data_, genre);
  pendingDive_.reset();
  show(system_->scene);
  labels_.clear();
  camera_->place(0, 0, 0, 9, kRest);
}

void MapState::surface() {
  if (!system_) return;
  shiftTo(
      [this] {
        // Read before the system holding it is cleared.
        const int genre = system_->genre;
        system_.reset();
        show(genres_);
        // In the scene of all genres a body's index is its genre's index, so the genre just left
        // can be selected and located directly.
        selected_ = notSun(genre);
        labels_.clear();
        const auto i = static_cast<std::size_t>(genre);
        camera_->place(genres_->xs()[i], genres_->ys()[i], genres_->zs()[i], 0.7, kSelectedAt);
      },
      0, 0, 0, 6);
}

void MapState::select(std::optional<int> body) {
  selected_ = notSun(body);
  rebuild();
  lookAt(selected_);
  // Selecting never moves the camera away: a target of 1.8 stays, one of 3.1 becomes 2.4. Clearing
  // the selection returns it to 3.1.
  camera_->distanceTo = selected_ ? std::min(camera_->distanceTo, kSelectedAt) : kRest;
  if (reduceMotion_) {
    camera_->jump();
    camera_->changed();
  }
  touch();
}

void MapState::setHover(std::optional<int> body) {
  body = notSun(body);
  if (body == hover_) return;
  stopLinger();
  // Only leaving for empty space lingers; going from one body straight to another moves the glow
  // at once.
  if (hover_ && !body) {
    linger_ = hover_;
    lingerTimer_ = base::after(kLinger, [this] {
      linger_.reset();
      touch();
    });
  }
  hover_ = body;
  rebuild();
  touch();
}

std::optional<int> MapState::hitAt(view::Point point) const {
  if (size_.width <= 0 || size_.height <= 0 || !scene_ || scene_->count() == 0 || shift_) return std::nullopt;
  return Projection(*scene_, *camera_, size_, topInset_).hit(point);
}

void MapState::zoom(double factor) {
  camera_->distanceTo = std::clamp(camera_->distanceTo * factor, kNearest, kFarthest);
  if (reduceMotion_) {
    camera_->jump();
    camera_->changed();
  }
  touch();
}

// The exponential makes opposite scrolls cancel out within the limits: 100 multiplies the distance
// by about 1.127, -100 by about 0.887.
void MapState::wheel(double dy) { zoom(std::exp(dy * 0.0012)); }

void MapState::tap(view::Point point) {
  if (shift_ || !scene_ || scene_->count() == 0) return;
  if (hooks_.takeFocus) hooks_.takeFocus();
  if (size_.width <= 0 || size_.height <= 0) return;
  const Projection projection(*scene_, *camera_, size_, topInset_);
  // Markers are tested before bodies, and a single tap on one dives.
  if (const auto marker = projection.hitMarker(*scene_, point)) {
    const auto& m = scene_->markers()[static_cast<std::size_t>(*marker)];
    dive(m.genre, m.x, m.y, m.z);
    return;
  }
  const auto now = std::chrono::duration_cast<base::Duration>(base::now() - started_);
  const auto hit = notSun(projection.hit(point));
  // The second tap may miss, because the first set the camera moving and the body may have slid
  // from under the pointer. Inside a dive this is skipped, as a body's index is not a genre there.
  if (lastTap_ && lastTap_->body && (!hit || hit == lastTap_->body) && !system_ &&
      now - lastTap_->at < kDoubleTapWithin &&
      std::hypot(point.x - lastTap_->point.x, point.y - lastTap_->point.y) < kDoubleTapSlop) {
    const int genre = *lastTap_->body;
    lastTap_.reset();
    const auto i = static_cast<std::size_t>(genre);
    dive(genre, scene_->xs()[i], scene_->ys()[i], scene_->zs()[i]);
    return;
  }
  // A tap on empty space is stored without a body, so it cannot be the first half of a double tap.
  lastTap_ = LastTap{.body = hit, .at = now, .point = point};
  select(hit);
}

void MapState::dragStart() {
  pinchBase_ = camera_->distanceTo;
  camera_->spin = 0;
  dragging_ = true;
  rebuild();
  touch();
}

void MapState::dragUpdate(view::Point delta, double scale, bool pinching) {
  auto& c = *camera_;
  // The scale is applied to the distance at the start of the drag, not to the current one, or it
  // would compound with each update: from 3, a scale of 1.5 gives 2.
  if (pinching || scale != 1) c.distanceTo = std::clamp(pinchBase_ / scale, kNearest, kFarthest);
  c.yawTo -= delta.x * kPerPixel;
  c.pitchTo = std::clamp(c.pitchTo - delta.y * kPerPixel, -kPitchLimit, kPitchLimit);
  // The current angles are set along with their targets, so the map follows the pointer without
  // easing. A drag of 100 pixels to the right changes the yaw by -0.8.
  c.yaw = c.yawTo;
  c.pitch = c.pitchTo;
  touch();
}

void MapState::dragEnd(double velocityX) {
  // The same sign as in dragging, so the map carries on in the direction it was thrown: a velocity
  // of 1000 gives a spin of -2.8.
  if (!reduceMotion_) camera_->spin = -velocityX * kPerPixel * 0.35;
  dragging_ = false;
  rebuild();
  touch();
}

// Undoes one level per call, the selection before the dive. False means there was nothing to
// leave; inside a dive the answer is true even while a running change keeps it from surfacing.
bool MapState::escape() {
  if (selected_) {
    select(std::nullopt);
    return true;
  }
  if (system_) {
    surface();
    return true;
  }
  return false;
}

}  // namespace ui::genre_map
