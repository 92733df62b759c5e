/*
 * Draws two views that present a finished code with a copy button, and the pressable row that sums
 * up an access. Both code views are handed their code and only show it, copy it to the clipboard
 * and close. Each copy button has its own flag object, whose timer redraws the view when "Copied"
 * should turn back, so a view must cancel its flags when it is disposed. The invite view also
 * looks up a shareable address in the background and shows the host and port of the server's base
 * address until that arrives.
 */
#include "ui/kzserver/code_views.hpp"

#include "backends/kzserver/kz_server_backend.hpp"
#include "backends/kzserver/share_address.hpp"
#include "base/clock.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/icon.hpp"
#include "ui/kzserver/access_editor.hpp"
#include "ui/kzserver/kz_words.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/dialog.hpp"
#include "ui/settings_kit/pressable.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/navigator.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"

namespace ui::kzserver {

using backends::kzserver::KzResetCode;
using view::Box;
using view::View;

namespace {

constexpr double kDialogWidth = 520;
constexpr double kResetWidth = 480;
constexpr double kTableLabelWidth = 80;
constexpr double kBadgeSide = 22;
constexpr base::Duration kResetCopiedFor{1600};
// Border of a hovered `AccessRow` that has an `onPress`; in other states the row keeps
// `kKzFrameBorder`.
constexpr view::Color kBrightBorder = 0xFF4A4856;

/// One copy button's flag and timer: copying sets the flag, which clears `time` after the last copy.
class CopiedFlag {
 public:
  bool on() const { return on_; }
  /// Calls `redraw` now and once the flag clears, unless `shown` says the view is gone.
  void copy(base::Duration time, std::function<void()> redraw, std::function<bool()> shown) {
    // The earlier timer has to go first, as it would otherwise clear the flag too early. With a
    // time of 1600 and presses at 0 and 1000, the flag clears at 2600, not at 1600.
    timer_.cancel();
    on_ = true;
    redraw();
    // The callback holds `this`, so the owner must call `cancel` before the flag object goes away.
    // It clears the flag before the redraw, so that the new build already reads `on()` as false.
    timer_ = base::after(time, [this, redraw, shown] {
      on_ = false;
      if (shown()) redraw();
    });
  }
  // Stops the pending callback but leaves `on_` as it is, which is enough for `dispose`, where
  // nothing is drawn again.
  void cancel() { timer_.cancel(); }

 private:
  bool on_ = false;
  base::Timer timer_;
};

View codeText(const std::string& text, double size, double spacing) {
  return Box{.align = view::Alignment::center(), .child = kzCodeText(text, size, spacing)};
}

// `copied` is the flag's value at build time, so the label and icon change only when the view is
// rebuilt.
View copyButton(bool copied, std::string label, view::Action press) {
  return kit::KitDialogSmallButton{.label = copied ? "Copied" : std::move(label),
                                   .onPress = std::move(press),
                                   .leading = fx::namedIcon(copied ? "check" : "copy"),
                                   .height = 32};
}

/// A round badge with a step's number.
View badge(int number) {
  // A radius of half the side turns the square into a circle: 22 wide with a radius of 11.
  return Box{.width = kBadgeSide,
             .height = kBadgeSide,
             .align = view::Alignment::center(),
             .fill = 0xFF24232B,
             .radius = kBadgeSide / 2,
             .child = view::Text{std::to_string(number), kit::kitStyle(12, {.color = kit::kInk, .weight = 600})}};
}

// The content takes the width that the badge and the gap leave, so long text wraps beside the
// number and not under it. Aligning to the start keeps the badge at the top of a tall step.
View step(int number, View content) {
  return view::Row{.children = {badge(number), view::Gap{12}, view::Expanded{.child = std::move(content)}},
                   .cross = view::CrossAxis::start};
}

// The fixed label width makes the values of separate rows begin at the same place, although each
// row is laid out by itself.
View tableRow(const std::string& label, const std::string& value) {
  return view::Row{
      .children = {Box{.width = kTableLabelWidth,
                       .child = view::Text{label, kit::kitStyle(13, {.color = kit::kDescInk})}},
                   view::Expanded{.child = view::Text{value, kit::kitStyle(13, {.color = kit::kInk, .height = 1.45})}}},
      .cross = view::CrossAxis::start};
}

class KzCodeReadyState : public view::State<KzCodeReady> {
 public:
  // The host and port are set at once so that the first build has an address to show and copy; the
  // lookup may replace it later.
  void init() override {
    address_ = backends::kzserver::kzHostAndPort(view().server->baseUri());
    base::spawn(findAddress(view().server->baseUri()));
  }

  // The callbacks of both timers reach into this state, so neither may outlive it.
  void dispose() override {
    codeCopied_.cancel();
    addressCopied_.cancel();
  }

  View build(view::Context&) override {
    const auto& invite = view().invite;
    const auto& server = *view().server;
    using Look = KzWord::Look;
    const std::string code = invite.code.value_or("");
    // The code ends with its first use in both cases; a day in `expires` is only a further limit.
    std::vector<View> table = {
        tableRow("Expires", invite.expires ? backends::kzserver::kzDay(*invite.expires) + ", or once it\u2019s used"
                                           : "Doesn\u2019t expire, but works once")};
    // Only a server that lists the "access" feature gets this row; otherwise the table holds the
    // expiry row alone.
    if (server.features().contains("access")) {
      table.push_back(view::Gap{8});
      table.push_back(tableRow("Access", invite.access.summary()));
    }
    // Built ahead of the body because it is moved into step 2. Each build makes it anew, which is
    // how a newly found address or a changed copied state gets onto the screen.
    View addressLine =
        Box{.padding = {12, 4, 4, 4},
            .fill = kKzFrameFill,
            .radius = 8,
            .border = {1, kKzFrameBorder},
            .child = view::Row{
                .children = {view::Expanded{.child = view::SelectableText{.text = address_,
                                                                          .style = kit::kitStyle(
                                                                              13, {.color = kit::kInk, .mono = true}),
                                                                          .multiline = false}},
                             kzChipIconButton(fx::namedIcon(addressCopied_.on() ? "check" : "copy"),
                                              addressCopied_.on() ? "Copied" : "Copy server address",
                                              [this] { copyAddress(); })},
                .cross = view::CrossAxis::center}};
    // Step 3 speaks of "the code above", so the framed code has to stay ahead of the steps.
    View body = view::Column{
        .children = {kzFramed(
                         view::Column{.children = {codeText(code, 32, 1.92), view::Gap{14},
                                                   copyButton(codeCopied_.on(), "Copy code", [this] { copyCode(); })},
                                      .cross = view::CrossAxis::center,
                                      .shrink = true}),
                     view::Gap{18},
                     view::Column{.children = std::move(table), .cross = view::CrossAxis::stretch, .shrink = true},
                     view::Gap{22}, kit::KitFieldLabel{.label = "How they join"}, view::Gap{10},
                     step(1, kzWords(kzAddServerPath("In Kestrune, go to ",
                                                     {{", then choose "}, {"KZ Server", Look::strong}, {"."}}))),
                     view::Gap{12},
                     step(2, view::Column{.children = {kzWords({{"Enter this server\u2019s address:"}}), view::Gap{8},
                                                       std::move(addressLine)},
                                          .cross = view::CrossAxis::stretch,
                                          .shrink = true}),
                     view::Gap{12}, step(3, kzWords({{"Enter the code above."}}))},
        .cross = view::CrossAxis::stretch,
        .shrink = true};
    return kit::KitDialog{.title = "Invite code ready",
                          .subtitle = "Send it to them however you like.",
                          .body = std::move(body),
                          .actions = {kit::KitButton{.label = "Done",
                                                     .onPress =
                                                         [this] {
                                                           // Popping with the invite makes it the dialog's
                                                           // answer. The check keeps a press that comes after
                                                           // the view is gone from popping something else.
                                                           if (mounted())
                                                             view::navigatorOf(context()).pop(view().invite);
                                                         },
                                                     .kind = kit::KitButtonKind::primary}},
                          .width = kDialogWidth};
  }

 private:
  // `base` is taken by value so that the coroutine owns the text it works with. The view may close
  // during the wait, and the found address is then dropped.
  base::Task<> findAddress(std::string base) {
    auto found = co_await backends::kzserver::kzShareableAddress(std::move(base));
    if (!mounted()) co_return;
    setState([&] { address_ = std::move(found); });
  }

  void copyCode() {
    context().stage().host().setClipboardText(view().invite.code.value_or(""));
    codeCopied_.copy(kCopiedFor, redraw(), shown());
  }

  // Copies the address shown at that moment, which is the first one while the lookup still runs. A
  // later result changes the line but not the clipboard.
  void copyAddress() {
    context().stage().host().setClipboardText(address_);
    addressCopied_.copy(kCopiedFor, redraw(), shown());
  }

  // Both flags share this pair of closures: one asks for a rebuild, the other lets the timer skip
  // it once the view is gone.
  std::function<void()> redraw() {
    return [this] { setState(); };
  }
  std::function<bool()> shown() {
    return [this] { return mounted(); };
  }

  std::string address_;
  CopiedFlag codeCopied_;
  CopiedFlag addressCopied_;
};

// Keeps only the copied flag; the names, the code and its expiry are read from the view's fields,
// and nothing is loaded.
class KzResetCodeShownState : public view::State<KzResetCodeShown> {
 public:
  void dispose() override { copied_.cancel(); }

  View build(view::Context&) override {
    const auto& v = view();
    const auto muted = [](double size) { return kit::kitStyle(size, {.color = kit::kDescInk, .height = 1.5}); };
    return fx::FxAlertDialog{
        .title = "Reset code for " + v.userName,
        .content =
            Box{.width = kResetWidth,
                .child =
                    view::Column{
                        .children = {view::Text{v.userName +
                                                    " types it in Kestrune where a "
                                                    "code goes: Forgot your "
                                                    "password when "
                                                    "signing in "
                                                    "to " +
                                                    v.serverName +
                                                    ", or Add a server \u2192 KZ "
                                                    "Server. Then they pick a new "
                                                    "password.",
                                                muted(13)},
                                     view::Gap{20}, codeText(v.code.code, 34, 4), view::Gap{16},
                                     // A row, so that the button keeps its own width
                                     // in the middle.
                                     view::Row{.children = {kit::KitButton{
                                                   .label = copied_.on() ? "Copied" : "Copy code",
                                                   .onPress = [this] { copy(); },
                                                   .icon = fx::namedIcon(copied_.on() ? "check" : "copy"),
                                                   .widestLabel = "Copy code"}},
                                               .main = view::MainAxis::center},
                                     view::Gap{16},
                                     view::Text{"It works once, until " + backends::kzserver::kzDay(v.code.expires) +
                                                    ". Their password stays as it is until then; a new code for " +
                                                    v.userName + " replaces this one.",
                                                muted(12.5),
                                                {.align = view::TextAlign::center}}},
                        .cross = view::CrossAxis::stretch,
                        .shrink = true}},
        .actions = {fx::FxPill{.label = "Done",
                               .onTap =
                                   [this] {
                                     // Pops without a value, since `showKzResetCode` only waits
                                     // for the dialog to end and passes no answer on.
                                     if (mounted()) view::navigatorOf(context()).pop();
                                   },
                               .primary = true}}};
  }

 private:
  // Uses `kResetCopiedFor` where the invite view uses `kCopiedFor`, so a change to one timing
  // leaves the other alone.
  void copy() {
    context().stage().host().setClipboardText(view().code.code);
    copied_.copy(kResetCopiedFor, [this] { setState(); }, [this] { return mounted(); });
  }

  CopiedFlag copied_;
};

}  // namespace

// Both lines are worked out once and used twice, as the row's two texts and in its label. With "A"
// and "B" the label reads "Access: A. B. Change".
View AccessRow::build(view::Context&) const {
  const auto does = access.doesLine();
  const auto sees = access.visibilityLine();
  // An empty `onPress` makes this false, so that an inert row does not brighten its border under
  // the pointer.
  const bool live = static_cast<bool>(onPress);
  // The press belongs to the whole row, and the inner "Change" button is given no action of its
  // own. The builder captures copies because it can run after this method has returned, when the
  // hover state changes.
  return kit::KitPressable{
      .onTap = onPress,
      .builder = [does, sees, live](view::Context&, bool hovered) -> View {
        return view::AnimatedBox{
            .box = Box{.padding = {14, 12, 12, 12},
                       .fill = kKzFrameFill,
                       .radius = 12,
                       .border = {1, hovered && live ? kBrightBorder : kKzFrameBorder},
                       .child =
                           view::Row{.children = {view::Expanded{.child =
                                                                     view::Column{.children = {view::Text{does, kit::kitStyle(
                                                                                                                    13.5, {.color = kit::kInk, .weight = 500})},
                                                                                               view::Gap{3},
                                                                                               view::Text{sees,
                                                                                                          kit::kitStyle(
                                                                                                              12.5,
                                                                                                              {.color = kit::kDescInk})}},
                                                                                  .cross = view::CrossAxis::stretch,
                                                                                  .shrink = true}},
                                                  view::Gap{12},
                                                  kit::KitDialogSmallButton{.label = "Change",
                                                                            .trailing = fx::namedIcon("chevron-right"),
                                                                            .height = 30}},
                                     .cross = view::CrossAxis::center}},
            .duration = base::Duration(120)};
      },
      .ringRadius = 12,
      .label = "Access: " + does + ". " + sees + ". Change"};
}

std::shared_ptr<view::StateBase> KzCodeReady::createState() const { return std::make_shared<KzCodeReadyState>(); }
std::shared_ptr<view::StateBase> KzResetCodeShown::createState() const {
  return std::make_shared<KzResetCodeShownState>();
}

// The builder keeps its own copies of the names and the code and copies them again into each view
// it makes, so it can run more than once. `untilClosed` turns the dialog into a task that carries
// no result.
base::Task<> showKzResetCode(view::Context& context, std::string serverName, std::string userName, KzResetCode code) {
  return fx::untilClosed(fx::showFxDialog<bool>(context, [serverName, userName, code](view::Context&) -> View {
    return KzResetCodeShown{.serverName = serverName, .userName = userName, .code = code};
  }));
}

}  // namespace ui::kzserver
