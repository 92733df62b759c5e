/*
 * Measures the child at its natural height in each layout pass and reports an animated height in
 * its place, with a clip around it. A changed height is noted during layout and the animation
 * starts after the frame; its ticks call setState, which leads to the next layout.
 */
#include "ui/sources/glide_height.hpp"

#include <optional>

#include "view/layout.hpp"
#include "view/paint.hpp"

namespace sources {

namespace {

class GlideHeightState final : public view::State<GlideHeight> {
 protected:
  void init() override {
    // Starts at 1, the end of a glide, so the first height is shown in full at once.
    animation_ = std::make_shared<view::Animation>(context(), view().duration, 1);
    listening_ = animation_->listen([this] { setState(); });
  }

  view::View build(view::Context&) override {
    return view::Clip{
        .child = view::PlaceAll{.children = {view().child},
                                .layout = [this](view::Placer& placer, const view::Constraints& c) -> view::Size {
                                  // The height is unbounded so that the child reports what it
                                  // wants, not what is being shown.
                                  const auto size = placer.layoutChild(0, {c.minWidth, c.maxWidth, 0, view::kInfinity});
                                  placer.positionChild(0, {0, 0});
                                  return c.constrain({size.width, shownFor(size.height)});
                                }}};
  }

 private:
  /// The height to show for a child of `natural` height. A new height is only noted during layout: the glide
  /// toward it starts after the frame, from the height shown now.
  double shownFor(double natural) {
    if (!target_) {
      from_ = natural;
      target_ = natural;
    } else if (natural != *target_) {
      // Must come before target_ changes: halfway from 100 to 200 this reads 150, and the new
      // glide starts there without a jump.
      from_ = current();
      target_ = natural;
      // Further changes before the callback runs share the one start already booked.
      if (!pending_) {
        pending_ = true;
        context().afterFrame([self = base::weakFrom(this)] {
          auto s = self.lock();
          if (!s || !s->mounted()) return;
          s->pending_ = false;
          s->animation_->setDuration(s->view().duration);
          s->animation_->setValue(0);
          s->animation_->forward();
        });
      }
    }
    return current();
  }

  double current() const {
    // Until the callback resets the animation, its value belongs to the last glide, so progress
    // counts as 0 and the height holds at from_.
    const double progress = pending_ ? 0 : animation_->curved(view().curve);
    return from_ + (*target_ - from_) * progress;
  }

  std::shared_ptr<view::Animation> animation_;
  base::Subscription listening_;
  double from_ = 0;
  std::optional<double> target_;
  bool pending_ = false;
};

}  // namespace

std::shared_ptr<view::StateBase> GlideHeight::createState() const { return std::make_shared<GlideHeightState>(); }

}  // namespace sources
