/*
 * Keeps a tray icon in line with the settings and routes its actions to the player, the popover
 * and the main window. start subscribes to the settings, the player and, where given, the window
 * and library; sync turns a changed wish into a show or hide step chained behind the last one.
 * wanted_ is what the settings ask for, up_ says that the icon has come up, and closed_ stops
 * further work. These can change during a wait, so toTray tests them again afterwards. The menu
 * and tooltip are sent again when what they show has changed.
 */
#include "tray/tray.hpp"

#include "base/async.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "state/app_settings.hpp"
#include "windows/second_window.hpp"
#include "windows/window_state.hpp"

namespace tray {

namespace {

bool trayStarted = false;

constexpr std::size_t kTooltipLimit = 127;

/// `text` cut to `limit` characters, the last of them an ellipsis; cuts fall between characters, never inside one.
std::string cutTo(const std::string& text, std::size_t limit) {
  if (base::text::charCount(text) <= limit) return text;
  // One character is kept back for the ellipsis: at a limit of 127, a text of 130 characters keeps
  // 126 and adds one.
  return std::string(base::text::cutToChars(text, limit - 1)) + "…";
}

}  // namespace

// The callbacks hold the window weakly, and each has its own answer once it is gone: isVisible
// throws so that callers decide what unknown means, bringForward and quit finish at once, putAway
// does nothing, and closing says true.
TrayWindow TrayWindow::of(std::shared_ptr<windows::WindowState> window) {
  std::weak_ptr<windows::WindowState> weak = window;
  return TrayWindow{
      .isVisible =
          [weak] {
            auto w = weak.lock();
            if (!w) throw std::runtime_error("the main window is gone");
            return w->onScreen();
          },
      .bringForward =
          [weak] {
            auto w = weak.lock();
            return w ? w->bringForward() : base::completed();
          },
      .putAway =
          [weak] {
            if (auto w = weak.lock()) w->putAway();
          },
      .quit =
          [weak] {
            auto w = weak.lock();
            return w ? w->quit() : base::completed();
          },
      .closing =
          [weak] {
            auto w = weak.lock();
            return !w || w->closing();
          },
      .watchMinimise =
          [weak](std::function<void()> fn) {
            auto w = weak.lock();
            if (!w) return base::Subscription();
            // fn runs only on the step from not minimised to minimised, however many lifecycle
            // notices come while the window stays minimised. A window already minimised here must
            // be restored first before it can trigger fn.
            auto was = std::make_shared<bool>(w->minimized());
            return w->lifecycle().listen([weak, was, fn] {
              auto w = weak.lock();
              if (!w) return;
              const bool now = w->minimized();
              if (now && !*was) fn();
              *was = now;
            });
          },
  };
}

Tray::Tray(ArtReady artReady, Backend backend, Libraries libraries, std::shared_ptr<playback::PlayerService> player,
           std::shared_ptr<state::AppSettings> settings, TrayWindow window, IconFactory iconFactory)
    : artReady_(std::move(artReady)),
      backend_(std::move(backend)),
      libraries_(std::move(libraries)),
      player_(std::move(player)),
      settings_(std::move(settings)),
      window_(std::move(window)),
      iconFactory_(std::move(iconFactory)),
      lastSync_(base::completed()) {}

bool Tray::started() { return trayStarted; }

// Call it once, on a Tray already owned by a shared_ptr: the listeners reach it through a weak
// pointer, and a second call would add a second set.
void Tray::start() {
  if (closed_) return;
  trayStarted = true;
  std::weak_ptr<Tray> weak = base::sharedFrom(this);
  listening_.push_back(settings_->listen([weak] {
    if (auto self = weak.lock()) self->sync();
  }));
  listening_.push_back(player_->listen([weak] {
    if (auto self = weak.lock()) self->onPlayer();
  }));
  if (window_.watchMinimise) {
    listening_.push_back(window_.watchMinimise([weak] {
      if (auto self = weak.lock()) self->onWindowMinimize();
    }));
  }
  if (watchLibrary) {
    listening_.push_back(watchLibrary([weak] {
      if (auto self = weak.lock()) self->onLibrary();
    }));
  }
  sync();
}

void Tray::sync() {
  if (closed_) return;
  const bool wanted = settings_->minimiseToTray() || settings_->closeToTray();
  if (wanted == wanted_) return;
  wanted_ = wanted;
  // The last step goes into the new one, so on, off, on in quick succession run as show, hide,
  // show, in that order.
  lastSync_ = step(std::move(lastSync_), wanted);
}

base::Task<> Tray::step(base::Task<> before, bool show) {
  try {
    co_await before;
  } catch (...) {
    // The step before logged its own failure.
  }
  try {
    if (show) {
      co_await showStep();
    } else {
      co_await hideStep();
    }
  } catch (const std::exception& error) {
    base::log("Tray: {}", error.what());
  }
}

base::Task<> Tray::showStep() {
  if (!icon_) {
    icon_ = iconFactory_();
    std::weak_ptr<Tray> weak = base::sharedFrom(this);
    icon_->onAction = [weak](std::optional<TrayAction> action) {
      if (auto self = weak.lock()) self->onAction(action);
    };
  }
  if (!wanted_ || closed_) co_return;
  tooltip_ = currentTooltip();
  const bool shown = co_await icon_->show(tooltip_);
  if (!shown) {
    base::log("Tray: the icon could not be put up");
    co_return;
  }
  if (!closed_) comeUp();
}

void Tray::comeUp() {
  up_ = true;
  // Forgetting the key forces the menu to be sent, even when it equals the one an earlier showing
  // had.
  menuKey_.reset();
  syncMenu();
  ensurePopover();
}

// Does nothing when second windows are off or a popover exists, so it may be called repeatedly.
// Without a popover, a click on the icon shows the main window instead.
void Tray::ensurePopover() {
  if (!windows::SecondWindows::on() || !icon_ || popover_ || closed_) return;
  std::weak_ptr<TrayIconBackend> icon = icon_;
  std::weak_ptr<Tray> weak = base::sharedFrom(this);
  popover_ = base::make<TrayPopover>(
      [icon]() -> std::optional<windows::Edges> {
        auto held = icon.lock();
        return held ? held->bounds() : std::nullopt;
      },
      artReady_,
      [weak]() -> base::Task<> {
        auto self = weak.lock();
        return self ? self->quit() : base::completed();
      },
      [weak]() -> base::Task<> {
        auto self = weak.lock();
        return self ? self->showApp() : base::completed();
      });
  base::spawn(popover_->prepare());
}

base::Task<> Tray::dropPopover() {
  auto popover = std::move(popover_);
  popover_.reset();
  if (popover) co_await popover->close();
}

void Tray::hidePopover() {
  if (popover_) popover_->hide();
}

base::Task<> Tray::hideStep() {
  up_ = false;
  co_await dropPopover();
  if (icon_) co_await icon_->hide();
  bool visible = true;
  try {
    visible = window_.isVisible();
  } catch (...) {
    // Unknown counts as visible: nothing is forced on screen.
  }
  // With the icon gone, a hidden window would leave no tray icon to bring it back by, so it is
  // brought forward.
  if (!visible) co_await showApp();
}

base::Task<> Tray::close() {
  if (closed_) co_return;
  // Set before the first wait, so that a show step still running does not bring up the menu and
  // popover afterwards.
  closed_ = true;
  up_ = false;
  listening_.clear();
  try {
    co_await base::withTimeout(lastSync_, kCloseWait);
  } catch (...) {
    // A step that hangs or failed does not hold the quit.
  }
  auto popover = dropPopover();
  if (icon_) co_await icon_->hide();
  co_await popover;
}

std::string Tray::tooltipFor(const std::optional<kz::Track>& track, const std::optional<books::Book>& book) {
  if (!track) return "Kestrune";
  const std::string first = book ? book->title : (*track)->title;
  const std::string second = base::text::trimmed(book ? book->author : (*track)->artistName);
  // Gives "Aria · Ann" for title and name; a blank author or artist leaves the title alone,
  // without the dot.
  return cutTo(second.empty() ? first : first + " · " + second, kTooltipLimit);
}

std::string Tray::currentTooltip() const { return tooltipFor(player_->current(), player_->book()); }

// Holds what the menu depends on: the track for the first label, playing for Play or Pause, the
// book for the skip labels, the library for whether Play has an action. A new input of menuItems
// needs a field here, or syncMenu will skip its changes.
Tray::MenuKey Tray::currentKey() const {
  const auto& book = player_->book();
  return MenuKey{.track = player_->current(),
                 .playing = player_->playing(),
                 .book = book ? std::optional<std::string>(book->id) : std::nullopt,
                 .library = backend_ && backend_() != nullptr};
}

std::vector<TrayMenuItem> Tray::menuItems() {
  const auto track = player_->current();
  const bool book = player_->book().has_value();
  std::weak_ptr<Tray> weak = base::sharedFrom(this);
  // The Tray owns the icon and the icon is given the menu, so actions take the Tray weakly to
  // avoid a cycle that would keep both alive.
  auto run = [weak](auto fn) -> std::function<void()> {
    return [weak, fn] {
      if (auto self = weak.lock()) base::spawn(base::ignoringFailure(fn(self)));
    };
  };
  std::vector<TrayMenuItem> items;
  items.push_back({.label = track ? currentTooltip() : "Nothing playing"});
  items.push_back(TrayMenuItem::separatorItem());
  auto library = backend_ ? backend_() : nullptr;
  items.push_back({.label = player_->playing() ? "Pause" : "Play",
                   .action = library ? run([library](std::shared_ptr<Tray> self) {
                     return self->player_->playPause(library, self->libraries_);
                   })
                                     : nullptr});
  items.push_back({.label = book ? "Forward 30 s" : "Next",
                   .action = track ? run([](std::shared_ptr<Tray> self) { return self->player_->next(); }) : nullptr});
  items.push_back(
      {.label = book ? "Back 15 s" : "Previous",
       .action = track ? run([](std::shared_ptr<Tray> self) { return self->player_->previous(); }) : nullptr});
  items.push_back(TrayMenuItem::separatorItem());
  items.push_back(
      {.label = "Show Kestrune", .action = run([](std::shared_ptr<Tray> self) { return self->showApp(); })});
  items.push_back({.label = "Quit Kestrune", .action = run([](std::shared_ptr<Tray> self) { return self->quit(); })});
  return items;
}

void Tray::syncMenu() {
  auto key = currentKey();
  if (menuKey_ && *menuKey_ == key) return;
  menuKey_ = std::move(key);
  if (icon_) icon_->setMenu(menuItems());
}

void Tray::onPlayer() {
  if (!wanted_ || closed_) return;
  auto tooltip = currentTooltip();
  if (tooltip != tooltip_) {
    tooltip_ = tooltip;
    if (icon_) icon_->setTooltip(tooltip_);
  }
  syncMenu();
}

void Tray::onLibrary() {
  if (!wanted_ || closed_) return;
  syncMenu();
}

void Tray::onAction(std::optional<TrayAction> action) {
  if (closed_ || !wanted_ || !action) return;
  // An action shows that the icon is there, even when show failed or has not answered yet, so the
  // menu and popover are made now.
  if (!up_) comeUp();
  switch (*action) {
    case TrayAction::hover:
      if (popover_) base::spawn(popover_->openOnHover());
      return;
    case TrayAction::hoverEnd:
      return;
    case TrayAction::click:
    case TrayAction::menu:
      // Clicks within the quiet time after a double click are dropped; they would open the popover
      // over the window just brought forward.
      if (base::now() < ignoreClicksUntil_) return;
      if (popover_) {
        base::spawn(popover_->openOnClick());
      } else if (*action == TrayAction::click) {
        // The icon shows the context menu by itself on a right click.
        base::spawn(showApp());
      }
      return;
    case TrayAction::doubleClick:
      ignoreClicksUntil_ = base::now() + kQuietAfterDoubleClick;
      hidePopover();
      base::spawn(showApp());
      return;
  }
}

base::Task<> Tray::showApp() {
  hidePopover();
  try {
    if (window_.bringForward) co_await window_.bringForward();
  } catch (...) {
    // The window may be on its way out.
  }
}

base::Task<> Tray::quit() {
  hidePopover();
  if (window_.quit) co_await window_.quit();
}

// Puts the window away only while there is an icon on screen to bring it back by. True means that
// putAway ran without failing; false covers every other outcome.
base::Task<bool> Tray::toTray(std::function<bool()> check) {
  try {
    co_await lastSync_;
  } catch (...) {
    // A failed step was logged; what counts is the state now.
  }
  auto ready = [this, &check] { return wanted_ && up_ && !closed_ && check(); };
  if (!ready()) co_return false;
  const bool onScreen = icon_ && co_await icon_->onScreen();
  // Tested again because the setting, the icon or the tray itself may have changed during the
  // wait.
  if (onScreen && ready()) {
    try {
      hidePopover();
      window_.putAway();
      co_return true;
    } catch (...) {
      co_return false;
    }
  }
  base::log("Tray: no icon to hide under, the window left as usual");
  co_return false;
}

base::Task<bool> Tray::closeToTray() {
  if (!wanted_ || closed_ || !settings_->closeToTray()) co_return false;
  // The check reads the setting afresh, so turning it off while toTray waits cancels the hiding.
  auto settings = settings_;
  co_return co_await toTray([settings] { return settings->closeToTray(); });
}

void Tray::onWindowMinimize() {
  if (!wanted_ || closed_ || !settings_->minimiseToTray()) return;
  auto settings = settings_;
  base::spawn(base::ignoringFailure(toTray([settings] { return settings->minimiseToTray(); })));
}

// Unlike in hideStep, a visibility that cannot be read ends here with false. True means that
// showing was tried, not that it worked, since showApp swallows failures.
base::Task<bool> Tray::showIfHidden() {
  if (!up_ || closed_ || (window_.closing && window_.closing())) co_return false;
  bool visible = true;
  try {
    visible = window_.isVisible();
  } catch (...) {
    co_return false;
  }
  if (visible) co_return false;
  co_await showApp();
  co_return true;
}

}  // namespace tray
