/*
 * Frames toasts as sliding cards and finds the host that should show a notice. Both hosts hand
 * view::Toasts a frame that places the card and sets its opacity from the shown value, while the
 * card runs its slide itself. A caller takes a weak handle from toastHostOf while it has a
 * context, may keep it through slow work, and passes it to showToast at the end. withToastHost
 * feeds the second place toastHostOf looks, for views with no host among their ancestors.
 */
#include "ui/fx/toast_hosts.hpp"

#include "theme/fx_theme.hpp"
#include "ui/fx/shadow.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/text.hpp"

namespace fx {

using view::Box;
using view::View;

namespace {

constexpr base::Duration kSlide{240};
constexpr double kSlideBy = 14;
constexpr double kToastWidth = 420;
constexpr view::Insets kBottomMargin{15, 5, 15, 10};

class ToastCardState final : public view::State<ToastCard> {
 protected:
  void init() override {
    slide_ = std::make_shared<view::Animation>(context(), kSlide);
    // The animation's changes rebuild the card; the subscription is a member so that it lasts as
    // long as the state.
    listening_ = slide_->listen([this] { setState(); });
    slide_->forward();
  }
  View build(view::Context& c) override {
    const auto& fx = theme::fxOf(c);
    const auto& card = view();
    // The offset is negative while the curve is below 1: a curved value of 0 gives -14 (above its
    // place), 0.5 gives -7 and 1 gives 0.
    const double offset = (slide_->curved(view::curves::easeOutCubic) - 1) * kSlideBy;
    View content = card.content;
    view::Insets padding{16, 14, 16, 14};
    // The padding is taken before content is replaced, because padded points into the view that
    // content holds. Only one wrapper is opened.
    if (const auto* padded = content.as<PaddedToast>()) {
      padding = padded->padding;
      content = padded->child;
    }
    // Padding set on the card itself wins over both the wrapper's and the default.
    if (card.padding) padding = *card.padding;
    return view::Transform::translate(0, offset,
                                      Box{.width = kToastWidth,
                                          .padding = padding,
                                          .fill = fx.colors.hover,
                                          .radius = fx.radii.toast,
                                          .border = {1, fx.colors.accent.withOpacity(0.6)},
                                          .shadows = {boxShadow(0x66000000, {0, 7}, 28)},
                                          .child = content});
  }

 private:
  std::shared_ptr<view::Animation> slide_;
  base::Subscription listening_;
};

}  // namespace

std::shared_ptr<view::StateBase> ToastCard::createState() const { return std::make_shared<ToastCardState>(); }

View UprightToasts::build(view::Context&) const {
  return view::Toasts{.child = child, .frame = [](view::Context&, View content, double shown) -> View {
                        return Box{.padding = kBottomMargin,
                                   .align = view::Alignment::bottomCenter(),
                                   .child = view::Opacity{.opacity = shown, .child = ToastCard{.content = content}}};
                      }};
}

View ToastsAtTop::build(view::Context&) const {
  const double inset = topInset;
  return view::Toasts{.child = child, .frame = [inset](view::Context&, View content, double shown) -> View {
                        return Box{.padding = {kBottomMargin.left, inset, kBottomMargin.right, 0},
                                   .align = view::Alignment::topCenter(),
                                   .child = view::Opacity{.opacity = shown, .child = ToastCard{.content = content}}};
                      }};
}

namespace {

/// The toast host of the view a dialog was opened from.
struct CallersToasts {
  std::weak_ptr<view::ToastsState> host;
  // Compares owners, since weak pointers have no equality of their own: two are equal when neither
  // orders before the other. This needs no lock and still works once the host has expired.
  friend bool operator==(const CallersToasts& a, const CallersToasts& b) {
    return !a.host.owner_before(b.host) && !b.host.owner_before(a.host);
  }
};

}  // namespace

std::weak_ptr<view::ToastsState> toastHostOf(view::Context& context) {
  // A host among the ancestors wins over one handed down. shared_from_this joins the ownership the
  // state already has, so the weak result expires with it.
  if (auto* host = context.ancestorState<view::ToastsState>())
    return std::static_pointer_cast<view::ToastsState>(host->shared_from_this());
  if (const auto* callers = context.read<CallersToasts>()) return callers->host;
  return {};
}

View withToastHost(std::weak_ptr<view::ToastsState> host, View child) {
  return view::Provide<CallersToasts>{.value = {std::move(host)}, .child = std::move(child)};
}

void showToast(const std::weak_ptr<view::ToastsState>& host, std::string text) {
  const auto shown = host.lock();
  // The lock keeps the state alive during the call, but a state that is still owned may have left
  // the tree, hence the second test. In both cases the text is dropped silently.
  if (!shown || !shown->mounted()) return;
  const auto& fx = theme::builtInTheme();
  shown->show(view::Text{std::move(text), fx.row.withSize(13).withWeight(500)});
}

}  // namespace fx
