// The make-code form: who the code is for, how long it lasts, what the new
// person may do and see, the rights statement agreed to; then the code the
// server made, in the same dialog.
#include "backends/kzserver/kz_server_backend.hpp"
#include "base/text.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/toggles.hpp"
#include "ui/kzserver/access_dialog.hpp"
#include "ui/kzserver/code_views.hpp"
#include "ui/kzserver/failure_text.hpp"
#include "ui/kzserver/kz_words.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/dialog.hpp"
#include "ui/settings_kit/input.hpp"
#include "ui/settings_kit/seg.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/navigator.hpp"
#include "view/paint.hpp"
#include "view/text.hpp"
#include "view/text_controller.hpp"

namespace ui::kzserver {

using backends::kzserver::KzAccess;
using backends::kzserver::KzCodeLasts;
using backends::kzserver::KzInvite;
using backends::kzserver::KzRights;
using backends::kzserver::KzServerBackend;
using view::Box;
using view::View;

namespace {

constexpr double kDialogWidth = 520;
// Serves as both the visible line and the label of the check box in agreement().
constexpr const char* kAgreement = "I have the right to share this music";

// State of the form. It opens busy while loadRights fetches the statement, then waits for the
// tick; make() checks the form and send() asks the server. A failure leaves the form as it was
// filled in, with a sentence under it, and an invite replaces the whole form.
class KzMakeCodeState : public view::State<KzMakeCode> {
 public:
  void init() override { base::spawn(loadRights(view().server)); }

  View build(view::Context&) override {
    // Once send() has stored an invite the form is not built any more; the key tells this view
    // from the form that stood in the same place.
    if (invite_) return View(KzCodeReady{.server = view().server, .invite = *invite_}).keyed("kz.code.ready");
    const auto& server = *view().server;
    std::vector<View> body = {kit::KitFieldLabel{.label = "Who it\u2019s for", .hint = "Optional"},
                              view::Gap{8},
                              kit::KitInput{.controller = field_,
                                            .hint = "A name or a note",
                                            .autofocus = true,
                                            .onSubmit = [this](const std::string&) { make(); },
                                            .label = "Who it\u2019s for"},
                              view::Gap{8},
                              kit::KitHelper{.text = "Only you see this. They choose their own name "
                                                     "when they join."},
                              view::Gap{20},
                              kit::KitFieldLabel{.label = "Expires after"},
                              view::Gap{8},
                              lifetimes(),
                              view::Gap{8},
                              kit::KitHelper{.text = "Codes work once, so it also stops working as "
                                                     "soon as someone joins."}};
    // A server without this feature gets no row, but access_ is still sent: it then stays at
    // listenOnly(), its starting value.
    if (server.features().contains("access")) {
      view::Action change;
      // Left empty while busy, so the row starts no change while a request runs.
      if (!busy_) change = [this] { changeAccess(); };
      body.push_back(view::Gap{20});
      body.push_back(kit::KitFieldLabel{.label = "Access"});
      body.push_back(view::Gap{8});
      body.push_back(AccessRow{.access = access_, .onPress = std::move(change)});
    }
    // Rights loaded, statement ticked and nothing running. The same three conditions stand in
    // make().
    const bool ready = rights_ && agreed_ && !busy_;
    view::Action press;
    if (ready) press = [this] { make(); };
    // busy_ is also true while the rights load; asking for rights_ as well keeps the button at
    // "Make code" then, and changes the label only for send().
    return kit::KitDialog{
        .title = "Make an invite code",
        .subtitle = "Give it to someone so they can join your server from Kestrune.",
        .body = view::Column{.children = std::move(body), .cross = view::CrossAxis::stretch, .shrink = true},
        .actions = {kit::KitButton{.label = "Cancel",
                                   .onPress = [this] { view::navigatorOf(context()).pop(); },
                                   .kind = kit::KitButtonKind::quiet},
                    View(kit::KitButton{.label = busy_ && rights_ ? "Making\u2026" : "Make code",
                                        .onPress = press,
                                        .kind = kit::KitButtonKind::primary,
                                        .widestLabel = "Making\u2026"})
                        .keyed("kz.code.make")},
        .footerTop = footer(),
        .width = kDialogWidth};
  }

 private:
  View lifetimes() {
    std::vector<kit::KitSegOption<KzCodeLasts>> options;
    // One segment for each entry of kKzCodeLasts, in its order.
    for (const auto lasts : backends::kzserver::kKzCodeLasts)
      options.push_back({.value = lasts, .label = std::string(backends::kzserver::labelOf(lasts))});
    return Box{
        .align = view::Alignment::centerLeft(),
        .child = kit::KitSeg<KzCodeLasts>{.options = std::move(options),
                                          .value = lasts_,
                                          .onChange = [this](KzCodeLasts lasts) { setState([&] { lasts_ = lasts; }); },
                                          .label = "Expires after"}};
  }

  // A spinner until loadRights ends, then the agreement, or the error alone if the rights could
  // not be read. After a failed send() both stand, the agreement first.
  View footer() {
    std::vector<View> rows;
    if (rights_) rows.push_back(agreement());
    if (!rights_ && !error_) rows.push_back(Box{.align = view::Alignment::centerLeft(), .child = fx::FxSpinner{}});
    if (error_) {
      if (!rows.empty()) rows.push_back(view::Gap{10});
      rows.push_back(view::Text{*error_, kit::kitStyle(13, {.color = kit::kWarnInk, .height = 1.45})});
    }
    return view::Column{.children = std::move(rows), .cross = view::CrossAxis::stretch, .shrink = true};
  }

  /// The box and its two lines, read as one check box.
  View agreement() {
    view::Action toggle;
    // Empty while busy, so the tick can't be taken back after make() has sent the request.
    if (!busy_) toggle = [this] { setState([this] { agreed_ = !agreed_; }); };
    const bool agreed = agreed_;
    // rights_ must hold a value here; footer() calls this only when it does.
    const std::string statement = rights_->text;
    // The builder gets copies of the tick and the statement, not the state, so each rebuild hands
    // it fresh ones.
    return fx::FxFocusable{
        .onTap = toggle,
        .builder = [agreed, statement, toggle](view::Context& c, bool ring) -> View {
          // The inner box is left out of the semantics because the focusable around it carries the
          // role, the label and the ticked state; otherwise there would be two check boxes to
          // read.
          View content = view::Row{
              .children =
                  {Box{.padding = {0, 2, 0, 0},
                       .child = view::ExcludeSemantics{.child = fx::FxCheckBox{.checked = agreed, .onTap = toggle}}},
                   view::Gap{10},
                   view::Expanded{.child = view::Column{.children = {view::Text{kAgreement,
                                                                                kit::kitStyle(13.5, {.color = kit::kInk,
                                                                                                     .weight = 500})},
                                                                     view::Gap{3},
                                                                     view::Text{statement,
                                                                                kit::kitStyle(12.5,
                                                                                              {.color = kit::kDescInk,
                                                                                               .height = 1.45})}},
                                                        .cross = view::CrossAxis::stretch,
                                                        .shrink = true}}},
              .cross = view::CrossAxis::start};
          return fx::withFocusRing(c, Box{.padding = view::Insets::all(4), .child = std::move(content)}, ring, 8);
        },
        .label = kAgreement,
        .pressed = agreed,
        .role = view::Role::checkBox};
  }

  // Takes the server by value, so the coroutine holds the backend while it waits, even if the
  // dialog is closed meanwhile.
  base::Task<> loadRights(std::shared_ptr<KzServerBackend> server) {
    std::optional<KzRights> rights;
    std::optional<std::string> error;
    try {
      rights = co_await server->rights();
    } catch (...) {
      error = kzFailureText(*server, std::current_exception());
    }
    // The dialog may have been closed during the wait; there is nothing left to rebuild then.
    if (!mounted()) co_return;
    setState([&] {
      // Exactly one of rights and error holds a value here. busy_ ends in both cases, but without
      // rights_ the button stays off.
      rights_ = std::move(rights);
      error_ = std::move(error);
      busy_ = false;
    });
  }

  void make() {
    // Enter in the name field gets here without passing the button, so the button's conditions are
    // checked again. With busy_ set, a second Enter can't ask for a second code.
    if (!rights_ || !agreed_ || busy_) return;
    setState([this] {
      busy_ = true;
      error_.reset();
    });
    // Everything is copied now, so what is typed or picked during the wait doesn't alter this
    // request. The version is that of the statement shown beside the tick.
    base::spawn(send(view().server, access_, field_->text(), lasts_, rights_->version));
  }

  base::Task<> send(std::shared_ptr<KzServerBackend> server, KzAccess access, std::string forName, KzCodeLasts lasts,
                    std::int64_t version) {
    std::optional<KzInvite> invite;
    std::optional<std::string> error;
    try {
      invite = co_await server->makeInvite(std::move(access), std::move(forName), lasts, version);
    } catch (...) {
      error = kzFailureText(*server, std::current_exception());
    }
    if (!mounted()) co_return;
    setState([&] {
      // On failure invite is empty, so build() keeps the form; name, lifetime, access and tick are
      // members and stay as they were for another try.
      invite_ = std::move(invite);
      error_ = std::move(error);
      busy_ = false;
    });
  }

  void changeAccess() { base::spawn(chooseAccess(view().server, access_)); }

  base::Task<> chooseAccess(std::shared_ptr<KzServerBackend> server, KzAccess access) {
    // Starts from the access chosen so far. No save function is passed, unlike in
    // KzServerPeopleState, since the code doesn't exist yet: the choice comes back here and goes
    // out with make().
    auto chosen = co_await showKzAccessDialog(context(), std::move(access), server, "What they can do and see");
    if (!chosen || !mounted()) co_return;
    setState([&] { access_ = std::move(*chosen); });
  }

  // Kept by the state, so the text survives the rebuilds that each setState brings.
  std::shared_ptr<view::TextController> field_ = std::make_shared<view::TextController>();
  KzCodeLasts lasts_ = KzCodeLasts::week;
  std::optional<KzRights> rights_;
  bool agreed_ = false;
  // Starts true: init() loads the rights at once, and loadRights clears it.
  bool busy_ = true;
  std::optional<std::string> error_;
  KzAccess access_ = KzAccess::listenOnly();
  std::optional<KzInvite> invite_;
};

}  // namespace

std::shared_ptr<view::StateBase> KzMakeCode::createState() const { return std::make_shared<KzMakeCodeState>(); }

// The builder holds its own shared_ptr to the server, as it can run after this function has
// returned.
base::Task<std::optional<KzInvite>> showKzMakeCode(view::Context& context, std::shared_ptr<KzServerBackend> server) {
  return fx::showFxDialog<KzInvite>(context, [server](view::Context&) -> View { return KzMakeCode{.server = server}; });
}

}  // namespace ui::kzserver
