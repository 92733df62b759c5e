#include "windows/second_window.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <gtk/gtk.h>

#include "base/async.hpp"
#include "base/log.hpp"
#include "base/loop.hpp"
#include "view/box.hpp"
#include "view/platform/window.hpp"
#include "view/provide.hpp"
#include "windows/native_panel.hpp"

namespace windows {

namespace {

constexpr base::Duration kFrameWait{250};
constexpr base::Duration kAfterFrame{150};
constexpr int kShownLooks = 150;
constexpr base::Duration kShownPause{20};

bool enabled = false;
SecondWindows::Reporter reporter;

void report(const std::string& area, const std::string& error) {
  base::log("Second windows: {} failed: {}", area, error);
  if (reporter) reporter(area, error);
}

/// The builder's output, built where the window's tree starts.
struct Built {
  std::function<view::View(view::Context&)> builder;
  view::View build(view::Context& context) const { return builder ? builder(context) : view::View(); }
};

}  // namespace

// ---- the registry ----

void OpenSecondWindows::add(std::shared_ptr<SecondWindow> window) {
  auto next = windows_;
  next.push_back(std::move(window));
  windows_ = std::move(next);
  notifyListeners();
}

void OpenSecondWindows::remove(const SecondWindow& window) {
  if (std::ranges::none_of(windows_, [&](const auto& w) { return w.get() == &window; })) return;
  std::vector<std::shared_ptr<SecondWindow>> next;
  for (const auto& w : windows_)
    if (w.get() != &window) next.push_back(w);
  windows_ = std::move(next);
  notifyListeners();
}

base::Task<bool> SecondWindows::enable() {
  if (enabled) co_return true;
  const char* setting = std::getenv("KESTRUNE_SECOND_WINDOWS");
  if (setting && std::strcmp(setting, "off") == 0) co_return false;
  try {
    // The windows are the toolkit's own: what they need is a display the toolkit has opened, whose windows it
    // can list.
    if (!gdk_display_get_default()) throw std::runtime_error("no display");
    GList* toplevels = gtk_window_list_toplevels();
    g_list_free(toplevels);
    enabled = true;
  } catch (const std::exception& error) {
    report("enable", error.what());
  }
  co_return enabled;
}

bool SecondWindows::on() { return enabled; }

const std::shared_ptr<OpenSecondWindows>& SecondWindows::open() {
  // Kept for the whole run and never destroyed: a window still open when the program ends is not torn down after
  // the toolkit, during the exit.
  static const auto* list = new std::shared_ptr<OpenSecondWindows>(std::make_shared<OpenSecondWindows>());
  return *list;
}

void SecondWindows::setReporter(Reporter r) { reporter = std::move(r); }

// ---- one window ----

/// The count of redraws, which the content wrapper follows.
class SecondWindow::Redraws : public base::ChangeNotifier {
 public:
  int value() const { return value_; }
  int bump() {
    const int previous = value_++;
    notifyListeners();
    return previous;
  }

 private:
  int value_ = 0;
};

struct SecondWindow::Made {};

SecondWindow::SecondWindow(const Made&, SecondWindowOptions options, std::unique_ptr<view::platform::Window> window)
    : options_(std::move(options)), window_(std::move(window)), redraws_(std::make_shared<Redraws>()) {
  // Each redraw paints black at an alpha of 0 or 1/255 behind the content: a change no one sees, which makes the
  // window paint a whole new frame. The content itself is one description, so a redraw does not build it again.
  const view::View inner = Built{options_.builder};
  content_ = view::Listen{.notifier = redraws_, .builder = [redraws = redraws_.get(), inner](view::Context&) {
                            const auto alpha = static_cast<std::uint32_t>(redraws->value() % 2);
                            return view::View(view::Box{.fill = view::Color(alpha << 24), .child = inner});
                          }};
}

SecondWindow::~SecondWindow() { destroyWindow(); }

base::Task<std::shared_ptr<SecondWindow>> SecondWindow::open(SecondWindowOptions options) {
  if (!enabled) co_return nullptr;
  co_await base::yieldToLoop();
  std::unique_ptr<view::platform::Window> made;
  try {
    made = std::make_unique<view::platform::Window>(
        view::View(), view::platform::WindowOptions{
                          .title = options.title, .size = options.size, .minimum = {1, 1}, .frameless = false});
    auto* native = static_cast<GtkWindow*>(made->native());
    if (!native) throw std::runtime_error("no native window");
    NativePanel::setOpacity(native, 0, "Second windows: opacity refused: ");
    auto window = base::make<SecondWindow>(Made{}, std::move(options), std::move(made));
    g_signal_connect(native, "destroy", G_CALLBACK(onDestroyed), window.get());
    g_signal_connect(native, "delete-event", G_CALLBACK(onDeleteEvent), window.get());
    if (!window->focusable()) {
      gtk_window_set_accept_focus(native, FALSE);
      gtk_window_set_focus_on_map(native, FALSE);
    }
    // Shown where no display is, and transparent where the desktop composites windows, until its opener places it.
    NativePanel::moveBeyondDisplays(native);
    window->window_->show();
    SecondWindows::open()->add(window);
    co_return window;
  } catch (const std::exception& error) {
    report("open", error.what());
  }
  co_return nullptr;
}

void* SecondWindow::native() const { return gone_ || !window_ ? nullptr : window_->native(); }

SecondWindow::Lifetime SecondWindow::lifetime() { return Lifetime(base::weakFrom(this)); }

std::shared_ptr<SecondWindow> SecondWindow::Lifetime::shown() const {
  auto window = window_.lock();
  return window && !window->gone() ? window : nullptr;
}

int SecondWindow::redraw() {
  // A frame paints only what changed since the last: the whole window is marked changed, so that all of it is
  // painted afresh.
  if (window_) {
    window_->stage().damageAll();
    window_->stage().requestFrame();
  }
  return redraws_->bump();
}

base::Task<> SecondWindow::nextFrame(base::Duration limit) {
  if (!window_) co_return;
  base::Completer<> drawn;
  window_->stage().afterFrame([drawn]() mutable { drawn.complete(); });
  window_->stage().requestFrame();
  try {
    co_await base::withTimeout(drawn.task(), limit);
  } catch (const std::exception&) {
    // A frame that never comes (a hidden window) ends the wait at the limit.
  }
}

bool SecondWindow::reduceMotion() const { return window_ && window_->reduceMotion(); }

base::Task<> SecondWindow::firstShown() {
  auto alive = lifetime();
  for (int look = 0; look < kShownLooks; ++look) {
    auto window = alive.shown();
    if (!window) co_return;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window->native()));
    if (gdk && gdk_window_is_visible(gdk) && !(gdk_window_get_state(gdk) & GDK_WINDOW_STATE_WITHDRAWN)) co_return;
    window.reset();
    co_await base::sleepFor(kShownPause);
  }
}

base::Task<> SecondWindow::close() {
  if (closing_) return closed_.task();
  closing_ = true;
  if (gone_) {
    // Destroyed by the desktop: its own release is under way.
    closed_.complete();
    return closed_.task();
  }
  gone_ = true;
  if (window_) gtk_widget_hide(GTK_WIDGET(window_->native()));
  base::spawn([](std::shared_ptr<SecondWindow> self) -> base::Task<> {
    co_await self->release();
    self->closed_.complete();
  }(base::sharedFrom(this)));
  return closed_.task();
}

base::Task<> SecondWindow::release() {
  SecondWindows::open()->remove(*this);
  if (attached_) {
    try {
      co_await base::withTimeout(dropped_.task(), kFrameWait);
    } catch (const std::exception&) {
      // The host did not drop the view in time (or there is no host): the window goes all the same.
    }
  }
  co_await base::yieldToLoop();
  co_await base::sleepFor(kAfterFrame);
  try {
    destroyWindow();
  } catch (const std::exception& error) {
    report("close", error.what());
  }
}

void SecondWindow::destroyWindow() {
  if (!window_) return;
  auto* native = window_->native();
  if (native) g_signal_handlers_disconnect_by_data(native, this);
  attached_ = false;
  window_.reset();
}

void SecondWindow::attach(const view::Element& place) {
  if (!window_ || gone_) return;
  if (attached_) return;
  attached_ = true;
  dropped_ = base::Completer<>();
  window_->stage().setRoot(content_, &place);
}

void SecondWindow::detach() {
  if (!attached_) return;
  attached_ = false;
  if (window_) window_->stage().setRoot(view::View(), nullptr);
  dropped_.complete();
}

void SecondWindow::onDestroyed(void*, void* data) {
  auto* self = static_cast<SecondWindow*>(data);
  g_signal_handlers_disconnect_by_data(self->window_->native(), self);
  // A window that is closing is released by its close.
  if (self->gone_) return;
  self->gone_ = true;
  auto window = base::sharedFrom(self);
  // Out of the list before its opener hears of it, so that what the opener does then (open another, look for the
  // main window) no longer finds it there.
  SecondWindows::open()->remove(*self);
  if (self->options_.onGone) self->options_.onGone();
  // The toolkit's window is gone; its stage lives on until the host has dropped the view, then goes too.
  base::spawn(window->release());
}

int SecondWindow::onDeleteEvent(void*, void*, void* data) {
  auto* self = static_cast<SecondWindow*>(data);
  if (self->options_.onCloseRequested && !self->gone_) self->options_.onCloseRequested();
  // The window stays: its opener decides whether to close it.
  return TRUE;
}

// ---- the host ----

class SecondWindowsHostElement final : public view::SingleChildElement {
 public:
  void unmount() override {
    *alive_ = false;
    listening_.reset();
    for (auto& w : shown_) w->detach();
    shown_.clear();
    SingleChildElement::unmount();
  }

 protected:
  void firstBuild() override {
    // Windows are shown and dropped as the list changes, not at the main window's next frame: a main window kept
    // hidden (files opened in the mini player) draws no frames, and its second windows must show all the same.
    // A window leaves a turn of the loop later, never inside the handling of an event of its own content (its
    // close button).
    listening_ = SecondWindows::open()->listen([this] {
      attachNew();
      base::post([this, alive = alive_] {
        if (*alive) syncWindows();
      });
    });
    rebuild();
  }
  void rebuild() override {
    updateChild(child_, description<SecondWindowsHost>().child);
    syncWindows();
  }
  void syncWindows() {
    const auto& open = SecondWindows::open()->windows();
    std::erase_if(shown_, [&](const std::shared_ptr<SecondWindow>& w) {
      if (std::ranges::find(open, w) != open.end() && !w->gone()) return false;
      w->detach();
      return true;
    });
    attachNew();
  }
  void attachNew() {
    for (const auto& w : SecondWindows::open()->windows()) {
      if (w->gone() || std::ranges::find(shown_, w) != shown_.end()) continue;
      shown_.push_back(w);
      w->attach(*this);
    }
  }
  bool paintsItself() const override { return false; }

 private:
  base::Subscription listening_;
  std::vector<std::shared_ptr<SecondWindow>> shown_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<view::Element> SecondWindowsHost::createElement() const {
  return std::make_unique<SecondWindowsHostElement>();
}

}  // namespace windows
