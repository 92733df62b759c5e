/*
 * Shows a pairing link as a QR code with a countdown. make() asks the server for an offer and
 * stores either the offer with its QR modules or an error sentence; box() turns those into one of
 * three views. A ticker rebuilds the dialog once a second, so the time left is worked out afresh
 * on each build and not stored. When the link runs out, the copy button gives way to one that
 * calls make() again.
 */
#include "ui/kzserver/pair_device.hpp"

#include <fmt/format.h>

#include "backends/kzserver/kz_error.hpp"
#include "backends/kzserver/kz_server_backend.hpp"
#include "base/clock.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/states.hpp"
#include "ui/kzserver/kz_words.hpp"
#include "ui/kzserver/qr_code.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/dialog.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/navigator.hpp"
#include "view/paint.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace ui::kzserver {

using backends::kzserver::KzPairingOffer;
using backends::kzserver::KzServerBackend;
using view::Box;
using view::View;

namespace {

constexpr double kDialogWidth = 520;
// Also the height of the spinner's box. With kCardMargin on both sides the white card is 200 + 2 *
// 12 = 224 wide.
constexpr double kCodeSide = 200;
constexpr double kCardMargin = 12;
constexpr double kRunOutOpacity = 0.15;
constexpr base::Duration kTick{1000};

class KzPairDeviceState : public view::State<KzPairDevice> {
 public:
  void init() override {
    base::spawn(make());
    // No field changes here: the empty setState only makes build() compare the expiry with the
    // clock again.
    ticker_ = base::every(kTick, [this] {
      if (mounted()) setState();
    });
  }

  void dispose() override {
    // Both timers call back into this state, so both are cancelled with it.
    ticker_.cancel();
    copyTimer_.cancel();
  }

  View build(view::Context&) override {
    const auto& server = *view().server;
    using Look = KzWord::Look;
    return kit::KitDialog{
        .title = "Add a device",
        .subtitle = "Sign in another of your devices to " + server.displayName() + ", without your password.",
        .body =
            view::Column{
                .children =
                    {kzFramed(box(), 20), view::Gap{18},
                     kzWords({{"On the other device, scan the code or open the link. Or, in Kestrune there, go to "},
                              {"Settings", Look::strong},
                              {" \u203a ", Look::muted},
                              {"Sources", Look::strong},
                              {" \u203a ", Look::muted},
                              {"Add a server", Look::strong},
                              {", choose "},
                              {"KZ Server", Look::strong},
                              {" and paste the link where the address goes."}}),
                     view::Gap{12},
                     kzWords({{"Keep this link private. ", Look::strong},
                              {"Anyone who has it can sign in to " + server.displayName() +
                               " as you, until it\u2019s used or runs out. To let someone else in, make them an "
                               "invite code in People instead."}},
                             12.5)},
                .cross = view::CrossAxis::stretch,
                .shrink = true},
        .actions = {kit::KitButton{.label = "Done",
                                   .onPress = [this] { view::navigatorOf(context()).pop(); },
                                   .kind = kit::KitButtonKind::primary}},
        .width = kDialogWidth};
  }

 private:
  View box() {
    // After a failure offer_ is empty too, so the error has to be looked at before it; the other
    // way round the spinner would stay and hide the sentence.
    if (error_)
      return Box{.align = view::Alignment::center(),
                 .child = view::Text{*error_,
                                     kit::kitStyle(13.5, {.color = kit::kWarnInk, .height = 1.45}),
                                     {.align = view::TextAlign::center}}};
    if (!offer_)
      return Box{.height = kCodeSide, .align = view::Alignment::center(), .child = fx::FxSpinner{.size = 22}};
    // Both sides are in milliseconds, and zero or less means run out. An expiry 90500 ms ahead
    // gives left = 90500, which kzTimeLeft words as "2 minutes".
    const auto left = std::chrono::milliseconds(
        std::chrono::duration_cast<std::chrono::milliseconds>(offer_->expires.time_since_epoch()).count() -
        base::wallMs());
    const bool runOut = left.count() <= 0;
    View card =
        Box{.padding = view::Insets::all(kCardMargin),
            .fill = 0xFFFFFFFF,
            .radius = 12,
            .child = QrCodeView{.modules = modules_, .size = kCodeSide, .label = "QR code of the pairing link"}};
    View line = runOut ? view::Text{"This link has run out.", kit::kitStyle(13, {.color = 0xFF6E6E7A})}
                       : view::Text{"Works once, for " + kzTimeLeft(left) + " more.",
                                    kit::kitStyle(13, {.color = kit::kDescInk})};
    View button;
    // A link that has run out is no longer offered for copying, only for replacing.
    if (runOut)
      button = kit::KitDialogSmallButton{.label = "Make another",
                                         .onPress = [this] { base::spawn(make()); },
                                         .leading = fx::namedIcon("refresh-cw"),
                                         .height = 32};
    else
      button = kit::KitDialogSmallButton{.label = copied_ ? "Copied" : "Copy link",
                                         .onPress = [this] { copy(); },
                                         .leading = fx::namedIcon(copied_ ? "check" : "copy"),
                                         .height = 32};
    // A card that has run out stays in its place, faded, so the text and the button below keep
    // theirs.
    return view::Column{.children = {view::Opacity{.opacity = runOut ? kRunOutOpacity : 1, .child = std::move(card)},
                                     view::Gap{14}, std::move(line), view::Gap{12}, std::move(button)},
                        .cross = view::CrossAxis::center,
                        .shrink = true};
  }

  base::Task<> make() {
    // Brings box() back to the spinner, which also removes the button that starts another request.
    setState([this] {
      offer_.reset();
      error_.reset();
    });
    // A copy of the pointer, so the backend outlives the wait even if the dialog closes.
    const auto server = view().server;
    std::optional<KzPairingOffer> offer;
    std::optional<std::string> error;
    try {
      offer = co_await server->offerPairing();
    } catch (const backends::kzserver::KzServerException& refused) {
      error = refused.what();
    } catch (const std::exception&) {
      error = "The server couldn\u2019t be reached.";
    }
    if (!mounted()) co_return;
    setState([&] {
      offer_ = std::move(offer);
      error_ = std::move(error);
      // Has to follow the line that fills offer_, whose link it reads. The modules are kept
      // because build() runs every second and a new link arrives only here.
      modules_ = offer_ ? qrModulesOf(offer_->link) : nullptr;
    });
  }

  void copy() {
    if (!offer_) return;
    context().stage().host().setClipboardText(offer_->link);
    // A second press starts the time again: pressed at 0 and at 1500 ms, the button reads "Copied"
    // until 3500 ms, where the first timer would have ended it at 2000.
    copyTimer_.cancel();
    setState([this] { copied_ = true; });
    copyTimer_ = base::after(kCopiedFor, [this] {
      if (mounted()) setState([this] { copied_ = false; });
    });
  }

  std::optional<KzPairingOffer> offer_;
  // Belongs to offer_->link and is read only while offer_ is set; during a new request it still
  // holds the previous link's modules.
  std::shared_ptr<const QrModules> modules_;
  std::optional<std::string> error_;
  bool copied_ = false;
  base::Timer ticker_;
  base::Timer copyTimer_;
};

}  // namespace

std::string kzTimeLeft(std::chrono::milliseconds left) {
  // The cast cuts towards zero, so 59999 ms counts as 59 seconds. box() asks only while left is
  // above zero.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left).count();
  if (seconds < 60) return fmt::format("{} seconds", seconds);
  // Rounds up: 60 s gives 119 / 60 = 1, "a minute"; 61 s gives 120 / 60 = 2, and 120 s gives 179 /
  // 60 = 2 as well.
  const auto minutes = (seconds + 59) / 60;
  return minutes == 1 ? "a minute" : fmt::format("{} minutes", minutes);
}

std::shared_ptr<view::StateBase> KzPairDevice::createState() const { return std::make_shared<KzPairDeviceState>(); }

base::Task<> showKzPairDevice(view::Context& context, std::shared_ptr<KzServerBackend> server) {
  // The bool is only the dialog's result type; Done pops without a value, and the returned task
  // carries none.
  return fx::untilClosed(
      fx::showFxDialog<bool>(context, [server](view::Context&) -> View { return KzPairDevice{.server = server}; }));
}

}  // namespace ui::kzserver
