#include "view/provide.hpp"

#include "view/canvas.hpp"
#include "view/stage.hpp"

namespace view {

namespace {

class OffstageElement final : public SingleChildElement {
 protected:
  void rebuild() override {
    const bool was = offstage_;
    offstage_ = description<Offstage>().offstage;
    updateChild(child_, description<Offstage>().child);
    if (was != offstage_ && !offstage_) ownStage().requestFrame();
  }
  Size performLayout(const Constraints& c) override {
    if (!child_) return c.smallest();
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
    if (d.notifier.get() != listened_) {
      listened_ = d.notifier.get();
      subscription_ = d.notifier ? d.notifier->listen([this] { markNeedsBuild(); }) : base::Subscription();
    }
    detachDependencies();
    updateChild(child_, d.builder ? d.builder(*this) : View());
  }
  bool paintsItself() const override { return false; }
  void unmount() override {
    subscription_.reset();
    SingleChildElement::unmount();
  }

 private:
  const base::ChangeNotifier* listened_ = nullptr;
  base::Subscription subscription_;
};

}  // namespace

std::unique_ptr<Element> Offstage::createElement() const { return std::make_unique<OffstageElement>(); }
std::unique_ptr<Element> Listen::createElement() const { return std::make_unique<ListenElement>(); }

}  // namespace view
