#include "mini/mini_surface.hpp"

#include "base/async.hpp"
#include "base/object.hpp"
#include "mini/mini_place.hpp"
#include "ui/fx/value_notifier.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "windows/second_window.hpp"

namespace mini {

namespace {

using windows::NativePanel;
using windows::SecondWindow;

constexpr base::Duration kSettle{150};
/// How long a hide waits for the blank frame it draws first.
constexpr base::Duration kBlankFrame{100};

class NativeMiniSurface final : public MiniSurface, public base::Object {
 public:
  bool available() const override { return windows::SecondWindows::on(); }

  base::Task<std::optional<view::Size>> open(Builder builder, std::function<void()> onCloseRequested,
                                             std::function<void()> onGone) override {
    const bool mainHadFocus = NativePanel::mainWindowFocused();
    const int closes = closes_;
    // Blank while hidden (and from the start, hidden until first shown): see `hide`.
    auto blank = blank_;
    blank->set(true);
    auto content = [blank, builder = std::move(builder)](view::Context&) -> view::View {
      return view::Listen{.notifier = blank, .builder = [blank, builder](view::Context& context) -> view::View {
                            return view::Opacity{.opacity = blank->value() ? 0.0 : 1.0, .child = builder(context)};
                          }};
    };
    auto window = co_await SecondWindow::open({.title = "Kestrune mini player",
                                               .size = kMiniSize,
                                               .builder = std::move(content),
                                               .focusable = false,
                                               .resizable = false,
                                               .onCloseRequested = std::move(onCloseRequested),
                                               .onGone = std::move(onGone)});
    if (!window) co_return std::nullopt;
    if (closes != closes_) {
      // Closed while the window was being made: it is closed as it comes.
      co_await window->close();
      co_return std::nullopt;
    }
    window_ = window;
    auto alive = window->lifetime();
    window.reset();
    NativePanel::park(*window_);
    co_await window_->firstShown();
    auto shown = alive.shown();
    if (!shown) co_return std::nullopt;
    const auto size = NativePanel::style(*shown, kMiniSize);
    shown.reset();
    co_await base::sleepFor(kSettle);
    co_await base::sleepFor(kSettle);
    shown = alive.shown();
    if (!shown) co_return std::nullopt;
    NativePanel::hide(*shown);
    NativePanel::unpark(*shown);
    if (mainHadFocus && !NativePanel::mainWindowFocused()) NativePanel::focusMainWindow();
    co_return size;
  }

  bool live() const override { return window_ && !window_->gone(); }

  base::Task<> close() override {
    ++closes_;
    ++hides_;
    auto window = std::move(window_);
    window_.reset();
    if (window) co_await window->close();
  }

  void showAt(view::Point position) override {
    if (!live()) return;
    ++hides_;
    blank_->set(false);
    NativePanel::showAt(*window_, position);
  }
  void moveTo(view::Point position) override {
    if (live()) NativePanel::moveTo(*window_, position);
  }
  // A desktop may keep a hidden window's last picture and show it again the moment the window shows, before the
  // window draws anew: so the window is moved away, draws one blank frame, and only then hides, and what shows
  // first next time is nothing rather than the track it showed before. (The toolkit's own Wayland windows drop
  // their surface and pictures when hidden, so there the hazard does not arise.)
  void hide() override {
    if (!live()) return;
    NativePanel::park(*window_);
    blank_->set(true);
    base::spawn(hideAfterBlank(++hides_));
  }
  void cloak(bool cloaked) override {
    if (live()) NativePanel::cloak(*window_, cloaked);
  }
  void setOnTop(bool onTop) override {
    if (live()) NativePanel::setOnTop(*window_, onTop);
  }
  void redraw() override {
    if (live()) window_->redraw();
  }
  base::Task<> frameDone(base::Duration limit) override {
    if (!live()) return base::completed();
    return window_->nextFrame(limit);
  }
  std::optional<view::Point> position() const override {
    if (!live()) return std::nullopt;
    const auto bounds = NativePanel::bounds(*window_);
    if (!bounds) return std::nullopt;
    return view::Point{bounds->left, bounds->top};
  }
  bool reduceMotion() const override { return live() && window_->reduceMotion(); }

  std::vector<windows::DisplayInfo> displays() const override { return NativePanel::displays(); }
  std::optional<view::Point> cursor() const override { return NativePanel::cursor(); }
  std::optional<windows::MainWindowFrame> mainWindow() const override { return NativePanel::mainWindow(); }
  bool mainFocused() const override { return NativePanel::mainWindowFocused(); }

 private:
  base::Task<> hideAfterBlank(int hide) {
    if (!live()) co_return;
    co_await window_->nextFrame(kBlankFrame);
    // Shown again or closed meanwhile: that call holds.
    if (hide == hides_ && live()) NativePanel::hide(*window_);
  }

  std::shared_ptr<SecondWindow> window_;
  std::shared_ptr<fx::ValueNotifier<bool>> blank_ = std::make_shared<fx::ValueNotifier<bool>>(true);
  int closes_ = 0;
  int hides_ = 0;
};

}  // namespace

std::shared_ptr<MiniSurface> MiniSurface::native() { return base::make<NativeMiniSurface>(); }

}  // namespace mini
