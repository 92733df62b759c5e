/*
 * Turns whatever the RemoteControl service reports into a status line and two buttons. Each of the
 * three views watches the service in its build, so a change there rebuilds them, and a missing
 * service reads as off: the text says "Off" and the buttons get an empty action. The copy button
 * alone keeps state of its own, a flag for its label and the timer that sets the label back.
 */
#include "ui/settings_pages/remote_rows.hpp"

#include <fmt/format.h>

#include "base/clock.hpp"
#include "remote/remote_control.hpp"
#include "ui/fx/icon.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace settings_pages {

namespace {

/// How long the button says "Copied".
constexpr base::Duration kCopiedFor{2000};

class CopyUrlsState : public view::State<CopyUrlsButton> {
 public:
  view::View build(view::Context& c) override {
    auto remote = c.watchService<remote::RemoteControl>();
    view::Action press;
    // The list is made when pressed, so that it names the commands bound by then.
    if (remote && remote->urls())
      press = [this, weak = std::weak_ptr(remote)] {
        // The service is held weakly and asked for its URLs a second time, because either may have
        // gone between build and press; the press then copies nothing.
        if (auto held = weak.lock())
          if (auto urls = held->urls()) copy(*urls);
      };
    return kit::KitButton{.label = copied_ ? "Copied" : "Copy URLs", .onPress = press, .icon = fx::namedIcon("copy")};
  }

  // Stops a pending label reset, whose callback captures this and would otherwise call setState on
  // a disposed state.
  void dispose() override { timer_.cancel(); }

 private:
  void copy(const std::string& text) {
    context().stage().host().setClipboardText(text);
    setState([this] { copied_ = true; });
    timer_ = base::after(kCopiedFor, [this] { setState([this] { copied_ = false; }); });
  }

  bool copied_ = false;
  base::Timer timer_;
};

}  // namespace

// A failure without a token is told apart before the port is named, and RemoteOff is what remains
// when neither get_if matches.
std::string remoteStatusText(const remote::RemoteStatus& status) {
  if (const auto* listening = std::get_if<remote::RemoteListening>(&status))
    return fmt::format("Listening on 127.0.0.1:{}", listening->port);
  if (const auto* failed = std::get_if<remote::RemoteFailed>(&status)) {
    // Another port would not help while the keyring keeps the token locked away.
    if (failed->noToken)
      return "Can’t read the token while the keyring is locked. Unlock it, then switch this off and on.";
    return fmt::format("Can’t listen on port {}. Pick another.", failed->port);
  }
  return "Off";
}

view::View RemoteStatusView::build(view::Context& c) const {
  auto remote = c.watchService<remote::RemoteControl>();
  // A missing service is replaced by RemoteOff here, so the text and the colour below need no null
  // case.
  const remote::RemoteStatus status = remote ? remote->status() : remote::RemoteStatus{remote::RemoteOff{}};
  const bool failed = std::holds_alternative<remote::RemoteFailed>(status);
  return view::Text{remoteStatusText(status),
                    kit::kitStyle(12.5, {.color = failed ? kit::kWarnInk : kit::kDescInk, .height = 1.45}),
                    {.align = view::TextAlign::end}};
}

std::shared_ptr<view::StateBase> CopyUrlsButton::createState() const { return std::make_shared<CopyUrlsState>(); }

view::View NewTokenButton::build(view::Context& c) const {
  auto remote = c.watchService<remote::RemoteControl>();
  const bool listening = remote && std::holds_alternative<remote::RemoteListening>(remote->status());
  view::Action press;
  if (listening) press = [remote] { base::spawn(remote->renewToken()); };
  return kit::KitButton{.label = "New token", .onPress = press};
}

}  // namespace settings_pages
