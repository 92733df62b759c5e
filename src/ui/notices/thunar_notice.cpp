/*
 * Shows a card while the watch reports that Thunar is behind, and drives the restart offered on
 * it. Timers, setting changes and window events lead to `check()`, which stores the watch's answer
 * in `behind_`; `build()` draws from that and two flags, for dismissal and failure. A press on the
 * button sets `restarting_` and spawns `awaitRestart()`, which reports back through `restarted()`,
 * and a success asks the watch again. Callbacks hold the card weakly, so a pending timer or
 * restart does not keep it alive.
 */
#include "ui/notices/thunar_notice.hpp"

#include "base/async.hpp"
#include "base/clock.hpp"
#include "entries/thunar_restart.hpp"
#include "state/app_settings.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/shadow.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"
#include "windows/window_state.hpp"

namespace ui::notices {

namespace {

using view::Box;
using view::View;

constexpr double kWidth = 300;
/// The first look waits until the start's own work is done.
constexpr base::Duration kFirstCheck = std::chrono::seconds(7);
/// A change of the setting writes the action a moment later; the look waits for it.
constexpr base::Duration kAfterChange = std::chrono::seconds(1);

constexpr const char* kTitle = "Open with Kestrune in Thunar";
constexpr const char* kFailed = "Thunar did not restart. It reads its menu again the next time you log in.";
constexpr const char* kAdds = "Thunar adds it to its menu when it restarts. Restarting closes its open windows.";
constexpr const char* kRemoves = "Thunar keeps it in its menu until it restarts. Restarting closes its open windows.";
constexpr const char* kRestart = "Restart Thunar";
constexpr const char* kRestarting = "Restarting";

// Declared early because the class spawns `awaitRestart()`, whose body calls `restarted()` and so
// has to follow the full class.
class ThunarNoticeState;

/// Waits for the restart and hands its outcome to the card, when the card is still there.
base::Task<> awaitRestart(std::weak_ptr<ThunarNoticeState> weak, base::Task<bool> restart);

class ThunarNoticeState final : public view::State<ThunarNotice> {
 public:
  // Ends the busy state that `restartAction()` began. The restart can outlast the card's place in
  // the tree, hence the `mounted()` test before `setState`.
  void restarted(bool ok) {
    if (!mounted()) return;
    setState([&] {
      restarting_ = false;
      failed_ = !ok;
    });
    // Success alone does not hide the card: the watch has to answer that nothing is behind any
    // more. After a failure `behind_` stays as it was, so the card remains and shows the failure
    // line.
    if (ok) check();
  }

 protected:
  void init() override {
    settings_ = context().service<state::AppSettings>();
    watch_ = context().service<entries::ThunarWatch>();
    // Returning here leaves `behind_` empty with no listener or timer set, so `build()` gives an
    // empty box for as long as this state lives.
    if (!settings_ || !watch_ || !watch_->installed()) return;
    // Read before listening, so that the first notification is compared with the real value and
    // not with the field's default.
    lastSeen_ = settings_->fileManagerEntry();
    settingsChanged_ = settings_->listen([self = weak()] {
      if (auto s = self.lock()) s->onSettings();
    });
    // Coming back to the window, restored or switched to from another program, is when the user may have restarted
    // Thunar themselves.
    if (auto window = context().service<windows::WindowState>()) {
      // The window is held weakly too, as the callback is kept by a subscription to that window's
      // own lifecycle. A change that leaves the window off screen asks nothing.
      lifecycle_ = window->lifecycle().listen([self = weak(), held = std::weak_ptr(window)] {
        auto s = self.lock();
        auto w = held.lock();
        if (s && w && w->onScreen()) s->check();
      });
      focused_ = window->focused().listen([self = weak()] {
        if (auto s = self.lock()) s->check();
      });
    }
    firstCheck_ = base::after(kFirstCheck, [self = weak()] {
      if (auto s = self.lock()) s->check();
    });
  }

  void dispose() override {
    settingsChanged_.reset();
    lifecycle_.reset();
    focused_.reset();
    firstCheck_.cancel();
    laterCheck_.cancel();
  }

  View build(view::Context& c) override {
    if (!behind_ || dismissed_) return Box{};
    const auto& fx = theme::fxOf(c);
    // The failure line wins over the other two. Reading `*behind_` relies on the early return
    // above, which has already dealt with an empty value.
    const std::string line = failed_ ? kFailed : *behind_ == entries::ThunarBehind::adds ? kAdds : kRemoves;
    std::vector<View> text = {
        view::Text{kTitle, kit::kitStyle(13, {.color = fx.colors.text, .weight = 600})},
        // Said by readers as it comes and changes, wherever the user is.
        view::Semantics{.role = view::Role::text,
                        .label = line,
                        .live = true,
                        .child = view::Text{line, kit::kitStyle(12, {.color = fx.colors.muted, .height = 1.4})}},
    };
    // After a failure the button is gone, and it comes back when the setting changes. While a
    // restart runs it has an empty action and the shorter label; `widestLabel` names the longer
    // one, so the pill need not change width between the two.
    if (!failed_) {
      // A quiet pill that hugs its label: the notice must not outshout the page's own actions.
      text.push_back(
          Box{.margin = {0, 6, 0, 0},
              .child = view::Row{.children = {kit::KitButton{.label = restarting_ ? kRestarting : kRestart,
                                                             .onPress = restarting_ ? view::Action() : restartAction(),
                                                             .kind = kit::KitButtonKind::secondary,
                                                             .height = 28,
                                                             .widestLabel = kRestart}}}});
    }
    View body =
        view::Row{.children =
                      {Box{.width = 32,
                           .height = 32,
                           .align = view::Alignment::center(),
                           .fill = fx.colors.hover,
                           .radius = 8,
                           .child =
                               fx::FxIcon{.icon = fx::namedIcon("folder"), .size = 17, .color = fx.colors.accentSoft}},
                       view::Expanded{.child = view::Column{.children = std::move(text),
                                                            .gap = 3,
                                                            .cross = view::CrossAxis::start,
                                                            .shrink = true}},
                       fx::FxIconButton{
                           .icon = fx::crossIcon(),
                           .onTap =
                               [self = weak()] {
                                 if (auto s = self.lock()) s->setState([&] { s->dismissed_ = true; });
                               },
                           .tooltip = "Dismiss",
                           .label = "Dismiss",
                           .box = 24,
                           .iconSize = 14,
                           .color = fx.colors.faint}},
                  .gap = 12,
                  .cross = view::CrossAxis::start};
    return View(view::Semantics{.role = view::Role::group,
                                .label = kTitle,
                                .child = Box{.width = kWidth,
                                             .padding = {14, 12, 10, 14},
                                             .fill = fx.colors.raised,
                                             .radius = 12,
                                             .border = {1, fx.colors.border},
                                             .shadows = {fx::boxShadow(0x66000000, {0, 7}, 28)},
                                             .child = std::move(body)}})
        .keyed("thunar-notice");
  }

 private:
  // Needs a `shared_ptr` that already owns the object, so it works from `init()` onwards but not
  // in a constructor.
  std::weak_ptr<ThunarNoticeState> weak() { return std::static_pointer_cast<ThunarNoticeState>(shared_from_this()); }

  void onSettings() {
    const bool now = settings_->fileManagerEntry();
    // The listener hears the settings as a whole, so a notification that left this entry alone
    // must not bring a dismissed card back or start another look.
    if (now == lastSeen_) return;
    lastSeen_ = now;
    // A new change is a new matter: an earlier dismissal or failure no longer counts.
    // `restarting_` is left alone, because a restart under way still reports its own end.
    setState([&] {
      dismissed_ = false;
      failed_ = false;
    });
    laterCheck_ = base::after(kAfterChange, [self = weak()] {
      if (auto s = self.lock()) s->check();
    });
  }

  void check() {
    if (!mounted() || !watch_) return;
    const auto answer = watch_->behindNow();
    // Rebuilds only when the answer differs. Going from `adds` to empty removes the card, from
    // `adds` to the other kind swaps its line, and empty to empty does nothing.
    if (answer != behind_) setState([&] { behind_ = answer; });
  }

  view::Action restartAction() {
    return [self = weak()] {
      auto s = self.lock();
      // The flag is tested again at the press, since an action from an earlier build can still
      // fire after a restart has begun.
      if (!s || s->restarting_ || !s->watch_) return;
      // Set before the spawn, so that an outcome arriving at once clears the flag instead of being
      // overwritten by it.
      s->setState([&] { s->restarting_ = true; });
      base::spawn(awaitRestart(s, s->watch_->restart()));
    };
  }

  std::shared_ptr<state::AppSettings> settings_;
  std::shared_ptr<entries::ThunarWatch> watch_;
  bool lastSeen_ = false;
  // Empty means there is nothing to tell, which is also the state before the first look.
  std::optional<entries::ThunarBehind> behind_;
  bool dismissed_ = false;
  bool restarting_ = false;
  bool failed_ = false;
  base::Subscription settingsChanged_;
  base::Subscription lifecycle_;
  base::Subscription focused_;
  base::Timer firstCheck_;
  base::Timer laterCheck_;
};

// Both parameters are taken by value because the coroutine's frame must own them across the wait;
// references could dangle by the time it resumes.
base::Task<> awaitRestart(std::weak_ptr<ThunarNoticeState> weak, base::Task<bool> restart) {
  bool ok = false;
  try {
    ok = co_await restart;
  } catch (const std::exception&) {
    // A restart that fails shows as one that did not succeed.
  }
  // Locked only after the wait, so the card can go away meanwhile and the outcome is then dropped.
  if (auto self = weak.lock()) self->restarted(ok);
}

}  // namespace

std::shared_ptr<view::StateBase> ThunarNotice::createState() const { return std::make_shared<ThunarNoticeState>(); }

}  // namespace ui::notices
