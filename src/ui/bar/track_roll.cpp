#include "ui/bar/track_roll.hpp"

#include <algorithm>
#include <vector>

#include "playback/player_service.hpp"
#include "view/animation.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"

namespace ui::bar {

using view::View;

namespace {

// Shared by every roll, made once.
const view::Curve& moveCurve() {
  static const view::Curve curve = view::curves::bezier(0.4, 0.0, 0.2, 1.0);
  return curve;
}
const view::Curve& inFade() {
  static const view::Curve curve = view::curves::interval(0.3, 1.0, view::curves::easeOut);
  return curve;
}
const view::Curve& outFade() {
  static const view::Curve curve = view::curves::interval(0.0, 0.45, view::curves::easeIn);
  return curve;
}

/// One piece of content in motion; tells its listeners on every frame of either of its runs.
class Rolled : public base::ChangeNotifier {
 public:
  Rolled(view::Context& owner, View child, int enterFrom, std::uint64_t serial)
      : child(std::move(child)),
        enterFrom(enterFrom),
        serial(serial),
        enter_(owner, kRollTime, enterFrom ? 0 : 1),
        exit_(owner, kRollTime) {
    relays_.push_back(enter_.listen([this] { notifyListeners(); }));
    relays_.push_back(exit_.listen([this] { notifyListeners(); }));
    if (enterFrom) enter_.forward();
  }

  /// Starts leaving toward `to`; `done` runs once the exit has completed.
  void leave(int to, std::function<void()> done) {
    exitTo = to;
    leaving_ = true;
    finished_ = exit_.onStatus([done = std::move(done)](view::Animation::Status status) {
      if (status == view::Animation::Status::completed) done();
    });
    exit_.forward();
  }

  void stop() {
    enter_.stop();
    exit_.stop();
    finished_ = {};
  }

  RollPlace place() const { return rollPlace(enter_.value(), enterFrom, leaving_ ? exit_.value() : 0, exitTo); }
  bool leaving() const { return leaving_; }

  View child;
  const int enterFrom;
  int exitTo = 0;
  const std::uint64_t serial;

 private:
  view::Animation enter_;
  view::Animation exit_;
  bool leaving_ = false;
  std::vector<base::Subscription> relays_;
  base::Subscription finished_;
};

/// Draws one piece where its runs put it; a leaving piece takes no pointer and is hidden from assistive technology.
View placed(const std::shared_ptr<Rolled>& piece) {
  std::weak_ptr<Rolled> weak = piece;
  return View(view::Listen{.notifier = piece,
                           .builder = [weak](view::Context&) -> View {
                             auto held = weak.lock();
                             if (!held) return View();
                             const auto at = held->place();
                             // One shape in motion and at rest, so that the content keeps its state as it settles.
                             View shown = view::Opacity{.opacity = at.opacity,
                                                        .child = view::Transform::translate(0, at.dy, held->child)};
                             if (!held->leaving()) return shown;
                             return view::Semantics{.hidden = true,
                                                    .child = view::Barrier{.ignore = true, .child = shown}};
                           }})
      .keyed("roll " + std::to_string(piece->serial));
}

class TrackRollState final : public view::State<TrackRoll> {
 protected:
  void init() override {
    const auto& roll = view();
    service_ = roll.service.get();
    if (roll.service) {
      lastId_ = playingIdentity(*roll.service);
      lastEntry_ = entryOf(*roll.service);
    }
    lastValue_ = roll.value;
    shown_ = settled(roll.child);
  }

  void updated(const TrackRoll& previous) override {
    const auto& roll = view();
    const auto previousId = lastId_;
    const auto previousEntry = lastEntry_;
    lastId_ = roll.service ? playingIdentity(*roll.service) : std::nullopt;
    lastEntry_ = roll.service ? entryOf(*roll.service) : std::nullopt;
    if (roll.value == lastValue_) {
      shown_->child = roll.child;
      return;
    }
    lastValue_ = roll.value;
    const bool otherService = roll.service.get() != service_;
    service_ = roll.service.get();
    if (lastId_ == previousId || !lastId_ || !previousId || otherService || view::reduceMotion(context())) {
      for (auto& piece : leaving_) piece->stop();
      leaving_.clear();
      // Swapped in place under the same key, so that what the piece holds (the focus on the stars just rated)
      // stays with it.
      const auto serial = shown_->serial;
      shown_->stop();
      shown_ = std::make_shared<Rolled>(context(), roll.child, 0, serial);
      return;
    }
    const int direction = previousEntry && roll.service && TrackRoll::wentBack(*roll.service, *previousEntry) ? -1 : 1;
    auto old = shown_;
    std::weak_ptr<TrackRollState> weak = std::static_pointer_cast<TrackRollState>(shared_from_this());
    std::weak_ptr<Rolled> gone = old;
    old->leave(-direction, [weak, gone] {
      auto held = weak.lock();
      auto piece = gone.lock();
      if (!held || !piece) return;
      std::erase(held->leaving_, piece);
      piece->stop();
      if (held->mounted()) held->setState();
    });
    leaving_.push_back(std::move(old));
    shown_ = std::make_shared<Rolled>(context(), roll.child, direction, ++serial_);
  }

  void dispose() override {
    for (auto& piece : leaving_) piece->stop();
    leaving_.clear();
    if (shown_) shown_->stop();
  }

  View build(view::Context&) override {
    std::vector<View> children;
    children.reserve(leaving_.size() + 1);
    for (const auto& piece : leaving_) children.push_back(placed(piece));
    children.push_back(placed(shown_));
    const auto alignment = view().alignment;
    return view::PlaceAll{.children = std::move(children),
                          .layout = [alignment](view::Placer& placer, const view::Constraints& limits) {
                            const auto count = placer.count();
                            if (count == 0) return limits.constrain({0, 0});
                            const auto loose = limits.loosened();
                            std::vector<view::Size> sizes(count);
                            for (std::size_t i = 0; i < count; ++i) sizes[i] = placer.layoutChild(i, loose);
                            // The newest piece alone decides the roll's size; leaving ones never change it.
                            const auto self = limits.constrain(sizes.back());
                            for (std::size_t i = 0; i < count; ++i) {
                              placer.positionChild(i, {(self.width - sizes[i].width) / 2 * (1 + alignment.x),
                                                       (self.height - sizes[i].height) / 2 * (1 + alignment.y)});
                            }
                            return self;
                          }};
  }

 private:
  static std::optional<std::int64_t> entryOf(const playback::PlayerService& service) {
    if (service.book()) return std::nullopt;
    if (auto entry = service.currentEntry()) return entry->id;
    return std::nullopt;
  }

  std::shared_ptr<Rolled> settled(View child) {
    return std::make_shared<Rolled>(context(), std::move(child), 0, ++serial_);
  }

  const playback::PlayerService* service_ = nullptr;
  std::optional<std::string> lastId_;
  std::optional<std::int64_t> lastEntry_;
  std::string lastValue_;
  std::shared_ptr<Rolled> shown_;
  std::vector<std::shared_ptr<Rolled>> leaving_;
  std::uint64_t serial_ = 0;
};

}  // namespace

RollPlace rollPlace(double enter, int enterFrom, double exit, int exitTo) {
  const double dy = (enterFrom * (1 - moveCurve()(enter)) + exitTo * moveCurve()(exit)) * kRollDistance;
  return {.dy = dy, .opacity = inFade()(enter) * (1 - outFade()(exit))};
}

std::optional<std::string> playingIdentity(const playback::PlayerService& service) {
  if (const auto& book = service.book()) return "book " + book->id;
  if (auto entry = service.currentEntry()) return "entry " + std::to_string(entry->id);
  return std::nullopt;
}

bool TrackRoll::wentBack(const playback::PlayerService& service, std::int64_t previousId) {
  const auto entries = service.entries();
  const auto current = service.currentEntry();
  if (!current) return false;
  const auto indexOf = [&](std::int64_t id) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].id == id) return i;
    return std::nullopt;
  };
  const auto a = indexOf(previousId);
  const auto b = indexOf(current->id);
  if (!a || !b) return false;
  const auto last = entries.size() - 1;
  if (service.repeat() == playback::RepeatMode::all && entries.size() > 2) {
    if (*a == last && *b == 0) return false;
    if (*a == 0 && *b == last) return true;
  }
  return *b < *a;
}

std::shared_ptr<view::StateBase> TrackRoll::createState() const { return std::make_shared<TrackRollState>(); }

}  // namespace ui::bar
