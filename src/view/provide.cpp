/*
 * Supplies the elements behind two views: one keeps its child built while hiding it, the other
 * rebuilds its child each time a notifier fires. Hiding works by having layout, paint, hit testing
 * and baseline each consult one flag that rebuild() refreshes. Listening turns a notification into
 * markNeedsBuild(), so the builder runs in a later rebuild and not inside the notifier's call.
 */
#include "view/provide.hpp"

#include "view/canvas.hpp"
#include "view/stage.hpp"
#include "view/watch.hpp"

namespace view {

namespace {

class OffstageElement final : public SingleChildElement {
 protected:
  void rebuild() override {
    const bool was = offstage_;
    offstage_ = description<Offstage>().offstage;
    // The child is updated even while hidden, which is what keeps it and its state alive.
    updateChild(child_, description<Offstage>().child);
    if (was != offstage_) {
      // What shows under the pointer changed, even when the size did not.
      ownStage().pointerMayHaveMoved();
      if (!offstage_) ownStage().requestFrame();
    }
  }
  Size performLayout(const Constraints& c) override {
    if (!child_) return c.smallest();
    // A hidden child is not laid out at all; showing it again needs a layout before it can paint.
    if (offstage_) return c.smallest();
    child_->layout(c);
    child_->setOffset({});
    return child_->size();
  }
  void paint(Canvas& canvas) override {
    if (!offstage_) SingleChildElement::paint(canvas);
  }
  bool hitTest(HitTest& result, Point local) override {
    return offstage_ ? false : SingleChildElement::hitTest(result, local);
  }
  Rect ownVisualRect() const override { return Rect::of({}, size()); }
  bool clipsChildren() const override { return offstage_; }
  std::optional<double> baseline() override { return offstage_ ? std::nullopt : Element::baseline(); }
};

class ListenElement final : public SingleChildElement {
 protected:
  void rebuild() override {
    const auto& d = description<Listen>();
    notifier_.follow(d.notifier.get(),
                     [this](const base::ChangeNotifier& n) { return n.listen([this] { markNeedsBuild(); }); });
    detachDependencies();
    updateChild(child_, d.builder ? d.builder(*this) : View());
  }
  bool paintsItself() const override { return false; }
  void unmount() override {
    // The subscription's callback captures this element, so it is dropped before the base class
    // unmounts.
    notifier_.reset();
    SingleChildElement::unmount();
  }

 private:
  Watch<base::ChangeNotifier> notifier_;
};

}  // namespace

std::unique_ptr<Element> Offstage::createElement() const { return std::make_unique<OffstageElement>(); }
std::unique_ptr<Element> Listen::createElement() const { return std::make_unique<ListenElement>(); }

}  // namespace view
