/*
 * Passes a child's layout through while reporting its size, and draws a timed check mark. When a
 * layout gives a new size, the element stores the natural height in one value shared by the whole
 * program and queues the host's callback. The mark is independent of it: a one-shot timer flips
 * its state to faded.
 */
#include "eq/ui/eq_panel_size.hpp"

#include "base/clock.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "view/animated.hpp"
#include "view/semantics.hpp"
#include "view/stage.hpp"

namespace eq::ui {

namespace {

constexpr base::Duration kMarkShown{10000};
constexpr base::Duration kMarkFade{400};
constexpr view::Color kSavedGreen = 0xFF6FCF97;
constexpr double kMarkSize = 14;

std::optional<double>& naturalHeight() {
  static std::optional<double> height;
  return height;
}

class EqPanelSizeElement final : public view::SingleChildElement {
 protected:
  void rebuild() override { updateChild(child_, description<EqPanelSize>().child); }
  view::Size performLayout(const view::Constraints& c) override {
    if (!child_) return c.smallest();
    const auto size = child_->layout(c);
    child_->setOffset({});
    // `last_` starts empty, so the first layout counts as a change. Laid out 700 high with a grow
    // of 100, the stored height is 600.
    if (size != last_) {
      last_ = size;
      const auto& spec = description<EqPanelSize>();
      naturalHeight() = size.height - spec.grow.height;
      // The lambda holds its own copy of the callback, and runs it outside layout, where the host
      // may resize.
      if (auto report = spec.onSize) ownStage().afterFrame([report, size] { report(size); });
    }
    return size;
  }

 private:
  std::optional<view::Size> last_;
};

class EqSavedMarkState : public view::State<EqSavedMark> {
 protected:
  void init() override {
    // The callback holds a bare `this`, so `dispose` drops the timer.
    timer_ = base::after(kMarkShown, [this] {
      if (mounted()) setState([this] { faded_ = true; });
    });
  }
  void dispose() override { timer_ = {}; }
  view::View build(view::Context&) override {
    view::View tick = fx::FxIcon{.icon = fx::namedIcon("check"), .size = kMarkSize, .color = kSavedGreen};
    tick = view::AnimatedOpacity{.opacity = faded_ ? 0.0 : 1.0, .duration = kMarkFade, .child = tick};
    if (faded_) return view::Semantics{.hidden = true, .child = tick};
    return view::Semantics{.role = view::Role::image, .label = "Saved", .child = tick};
  }

 private:
  base::Timer timer_;
  bool faded_ = false;
};

}  // namespace

std::unique_ptr<view::Element> EqPanelSize::createElement() const { return std::make_unique<EqPanelSizeElement>(); }

std::optional<double> EqPanelSize::lastHeight() { return naturalHeight(); }

std::shared_ptr<view::StateBase> EqSavedMark::createState() const { return base::make<EqSavedMarkState>(); }

}  // namespace eq::ui
