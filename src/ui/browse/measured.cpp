#include "ui/browse/measured.hpp"

#include <optional>

namespace ui::browse {

namespace {

/// Reports what `Of` reads of the child's size whenever it differs from the value reported last.
template <class V, class T, T (*Of)(view::Size)>
class MeasuringElement final : public view::SingleChildElement {
 protected:
  void rebuild() override { updateChild(child_, description<V>().child); }

  view::Size performLayout(const view::Constraints& c) override {
    const view::Size self = Element::performLayout(c);
    const T now = Of(child_ ? child_->size() : view::Size{});
    if (reported_ != now) {
      reported_ = now;
      // The report goes to the view of the next frame's end: this element may have been rebuilt by then.
      afterFrame([this, alive = std::weak_ptr<bool>(alive_), now] {
        if (alive.expired() || !isMounted()) return;
        if (const auto& report = reportOf(description<V>())) report(now);
      });
    }
    return self;
  }

 private:
  static const std::function<void(T)>& reportOf(const V& v);
  std::optional<T> reported_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

double heightOf(view::Size size) { return size.height; }
view::Size sizeOf(view::Size size) { return size; }

using HeightElement = MeasuringElement<Measured, double, heightOf>;
using SizeElement = MeasuringElement<MeasuredSize, view::Size, sizeOf>;

template <>
const std::function<void(double)>& HeightElement::reportOf(const Measured& v) {
  return v.onHeight;
}
template <>
const std::function<void(view::Size)>& SizeElement::reportOf(const MeasuredSize& v) {
  return v.onSize;
}

}  // namespace

std::unique_ptr<view::Element> Measured::createElement() const { return std::make_unique<HeightElement>(); }
std::unique_ptr<view::Element> MeasuredSize::createElement() const { return std::make_unique<SizeElement>(); }

}  // namespace ui::browse
