/*
 * Leads a user through connecting to a KZ Server by code, sign-in, owner account, invitation, new
 * password or pairing link. The current step in kzStep_ selects the title, the fields, the buttons
 * and the server call; the answer moves to another step or gives address, token and key to the
 * host, which makes the connection. doorFor holds one door per address and key, so successive
 * calls share what it has learnt. The calls are coroutines that keep the object alive, because the
 * form can close while a server answers, and busy_ bars a second call meanwhile.
 */
#include "ui/sources/kz_steps.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <langinfo.h>

#include "app/app_state.hpp"
#include "app/server_connections.hpp"
#include "backends/kzserver/discovery.hpp"
#include "backends/kzserver/kz_error.hpp"
#include "base/async.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/source_mark.hpp"
#include "ui/fx/toggles.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/input.hpp"
#include "ui/settings_kit/pressable.hpp"
#include "ui/settings_kit/rows.hpp"
#include "ui/settings_kit/style.hpp"
#include "ui/sources/server_kinds.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"

namespace sources {

using backends::kzserver::KzCodeFor;
using backends::kzserver::KzPairLink;
using backends::kzserver::KzServerDoor;
using backends::kzserver::KzServerException;
using view::Box;
using view::Color;
using view::Insets;
using view::View;

namespace {

// Twelve characters in groups of four make a full code 14 characters long in the field, with its
// two dashes.
constexpr std::size_t kCodeCharacters = 12;
constexpr std::size_t kGroup = 4;
constexpr double kFieldHeight = 44;
constexpr double kFieldFont = 14;
constexpr double kRightsHeight = 150;
/// How long a pairing attempt waits for one address's first answer.
constexpr base::Duration kPairingAnswer = std::chrono::seconds(6);
/// How long a recovery code works when the server does not say.
constexpr std::chrono::seconds kRecoveryLife{900};
constexpr const char* kLongPassword = "At least 10 characters.";

bool isCodeCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

std::string lower(std::string_view text) { return base::text::toLower(std::string(text)); }

std::string trimmed(const std::string& text) { return std::string(base::text::trim(text)); }

/// The hour and minute in the form the user's locale writes times of day in.
std::string timeOfDay(std::chrono::system_clock::time_point at) {
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  ::localtime_r(&t, &local);
  // The locale's own time format decides: "%I:%M:%S %p" or "%r" gives a time like "09:05 PM",
  // while "%H:%M:%S" or "%T" gives "21:05".
  const std::string_view usual = ::nl_langinfo(T_FMT);
  const bool twelve = usual.find("%p") != std::string_view::npos || usual.find("%I") != std::string_view::npos ||
                      usual.find("%r") != std::string_view::npos;
  char out[32];
  const auto n = std::strftime(out, sizeof out, twelve ? "%I:%M %p" : "%H:%M", &local);
  return std::string(out, n);
}

// Label, input and an optional note below. An empty note adds neither text nor gap, so fields
// without one keep even spacing.
View field(const std::string& label, View input, const std::string& note = {}) {
  std::vector<View> parts = {kit::KitFieldLabel{.label = label}, view::Gap{8}, std::move(input)};
  if (!note.empty()) {
    parts.push_back(view::Gap{6});
    parts.push_back(view::Text{note, kit::kitDesc()});
  }
  return view::Column{.children = std::move(parts), .cross = view::CrossAxis::stretch, .shrink = true};
}

View linkLine(const std::string& lead, const std::string& link, view::Action onTap) {
  std::vector<View> parts = {kit::KitDivider{}, view::Gap{14}};
  if (!lead.empty()) {
    parts.push_back(view::Text{lead, kit::kitDesc()});
    parts.push_back(view::Gap{4});
  }
  parts.push_back(kit::KitLink{.text = link, .onTap = std::move(onTap)});
  return view::Column{.children = std::move(parts), .cross = view::CrossAxis::start, .shrink = true};
}

View switchRow(const std::string& label, bool value, std::function<void(bool)> onChange, const std::string& note) {
  std::vector<View> parts = {
      view::Row{.children = {view::Expanded{.child = view::Text{label, kit::kitStyle(13.5)}},
                             kit::KitSwitch{.value = value, .onChange = std::move(onChange), .label = label}},
                .cross = view::CrossAxis::center}};
  if (!note.empty()) {
    parts.push_back(view::Gap{6});
    parts.push_back(view::Text{note, kit::kitDesc()});
  }
  return view::Column{.children = std::move(parts), .cross = view::CrossAxis::stretch, .shrink = true};
}

}  // namespace

// ---- the code field's form ----

std::string SetupCodeFormatter::format(std::string_view text) {
  // Keeps letters and digits, drops everything else and sets the dashes itself: "ab12 cd34ef"
  // becomes "AB12-CD34-EF". Text that is already formatted comes out unchanged.
  std::string out;
  std::size_t taken = 0;
  for (char c : text) {
    if (!isCodeCharacter(c)) continue;
    // Characters past the twelfth are dropped, so a code pasted with text after it keeps its
    // start.
    if (taken == kCodeCharacters) break;
    // The dash is written before the fifth and ninth characters, not after the fourth and eighth,
    // so a half-typed code does not end in one.
    if (taken > 0 && taken % kGroup == 0) out += '-';
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ++taken;
  }
  return out;
}

// Reformats an edit and finds the cursor's new place by counting code characters, not positions,
// since dashes can appear or vanish in front of it.
CodeEdit SetupCodeFormatter::apply(const CodeEdit& old, const CodeEdit& typed) {
  std::string text = typed.text;
  // The cursor is used as an index below, so a value outside the text is pulled in first.
  int cursor = std::clamp(typed.cursor, 0, static_cast<int>(text.size()));
  // A dash deleted alone takes the character before it along, so that Backspace after a dash does something.
  const auto at = static_cast<std::size_t>(cursor);
  // True when the old text minus the dash at the cursor is exactly the new text. Backspace after
  // the dash of "ABCD-E" leaves "ABCDE" with the cursor at 4; D goes too, giving "ABCE" with the
  // cursor at 3. Otherwise formatting would put the dash straight back.
  if (old.text.size() == text.size() + 1 && at < old.text.size() && old.text[at] == '-' &&
      old.text.substr(0, at) + old.text.substr(at + 1) == text && cursor > 0) {
    text.erase(at - 1, 1);
    --cursor;
  }
  int before = 0;
  std::size_t taken = 0;
  // Stops at the same limit as format, so that characters it drops do not push the cursor along.
  for (std::size_t i = 0; i < text.size() && taken < kCodeCharacters; ++i) {
    if (!isCodeCharacter(text[i])) continue;
    ++taken;
    if (static_cast<int>(i) < cursor) ++before;
  }
  const std::string formatted = format(text);
  // Adds the dashes in front of the cursor: 4 characters give 4, just before the dash; 5 give 6; 9
  // give 11. With none, -1 / 4 rounds to 0 and the cursor stays at the start.
  const int placed = before + (before - 1) / static_cast<int>(kGroup);
  return CodeEdit{formatted, std::clamp(placed, 0, static_cast<int>(formatted.size()))};
}

View FoundServer::build(view::Context&) const {
  // The builder runs later, so it captures copies of the server and the flag.
  const auto found = server;
  const bool isChosen = chosen;
  return kit::KitPressable{
      .onTap = onTap,
      .builder = [found, isChosen](view::Context& c, bool hovered) -> View {
        const auto& fx = theme::fxOf(c);
        View end = isChosen
                       ? View(fx::FxIcon{.icon = fx::namedIcon("check"), .size = 16, .color = fx.colors.accent})
                       : View(view::Text{
                             "Use", kit::kitStyle(12.5, {.color = hovered ? 0xFFD9D0FF : 0xFFB9A8FF, .weight = 500})});
        View text = view::Column{
            .children = {view::Text{found.name, kit::kitStyle(13.5, {.weight = 600}), view::kSingleLine},
                         view::Text{found.address, theme::monoAt(12, fx.colors.muted, 400), view::kSingleLine}},
            .cross = view::CrossAxis::start,
            .shrink = true};
        return view::AnimatedBox{
            .box = Box{.padding = Insets::symmetric(12, 10),
                       .fill = hovered ? Color(0xFF1F1F26) : Color(0xFF17171C),
                       .radius = 10,
                       .border = {1, isChosen ? Color(0xFF4A3F80) : Color(0xFF26262E)},
                       .child = view::Row{.children = {fx::SourceMark{.kind = "kzserver", .size = 20}, view::Gap{12},
                                                       view::Expanded{.child = text}, view::Gap{12}, end},
                                          .cross = view::CrossAxis::center}},
            .duration = base::Duration(120)};
      },
      .ringRadius = 10,
      .label = "Use " + server.name + " at " + server.address,
      .selected = chosen};
}

View RightsStatementBox::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  view::Action toggle;
  // Without onChange the action stays empty and the tick cannot be moved, which is how the join
  // step locks it during a call. The callback receives the wanted value, not the present one.
  if (onChange) toggle = [change = onChange, now = agreed] { change(!now); };
  return view::Column{
      .children = {kit::KitFieldLabel{.label = "Rights statement"}, view::Gap{8},
                   Box{.maxHeight = kRightsHeight,
                       .padding = Insets::all(12),
                       .fill = Color(0xFF141418),
                       .radius = 10,
                       .border = {1, Color(0xFF26262E)},
                       .child = view::Scroll{.segments = {view::SelectableText{
                                                 .text = text, .style = fx.small.withColor(fx.colors.muted)}},
                                             .shrink = true}},
                   view::Gap{10},
                   kit::KitPressable{.onTap = toggle,
                                     .builder = [agreed = agreed](view::Context&, bool) -> View {
                                       return view::Row{.children = {fx::FxCheckBox{.checked = agreed}, view::Gap{10},
                                                                     view::Text{"I agree", kit::kitStyle(13.5)}},
                                                        .cross = view::CrossAxis::center};
                                     },
                                     .ringRadius = 6,
                                     .label = "I agree to the rights statement",
                                     .toggled = agreed}},
      .cross = view::CrossAxis::stretch,
      .shrink = true};
}

// ---- the steps ----

KzSteps::KzSteps(KzStepsHost host, std::shared_ptr<app::AppState> state, std::shared_ptr<view::TextController> address,
                 std::shared_ptr<app::ServerSource> editing, std::optional<std::string> setupCode)
    : host_(std::move(host)),
      state_(state),
      address_(std::move(address)),
      code_(std::make_shared<view::TextController>(SetupCodeFormatter::format(setupCode.value_or("")))),
      user_(std::make_shared<view::TextController>(!setupCode && editing && editing->saved.user ? *editing->saved.user
                                                                                                : "")),
      password_(std::make_shared<view::TextController>()),
      editing_(std::move(editing)),
      setupCode_(std::move(setupCode)) {
  // A setup code leads straight to the owner step, an existing connection to sign-in, and a new
  // one to the code. The members are tested because the parameters have been moved from.
  kzStep_ = setupCode_ ? KzStep::owner : editing_ ? KzStep::signIn : KzStep::code;
  // Must match the field from the start, as typedCode compares the first edit with it.
  codeSeen_ = {code_->text(), static_cast<int>(code_->text().size())};
}

// Closing again after the host has already done so is harmless, since close clears each pointer it
// handles.
KzSteps::~KzSteps() { close(); }

void KzSteps::listen() {
  // A second call keeps the running discovery.
  if (discovery_) return;
  discovery_ = base::make<backends::kzserver::KzDiscovery>();
  // Subscribed before the start below, so the first server found is not missed. The empty update
  // makes the host rebuild the list, and the weak pointer lets the form go while discovery still
  // reports.
  found_ = discovery_->listen([weak = base::weakFrom(this)] {
    if (auto self = weak.lock(); self && self->host_.open && self->host_.open()) self->host_.update([] {});
  });
  base::spawn(discovery_->start());
}

void KzSteps::close() {
  // The subscription goes first, so that disposing of the discovery cannot call back into this
  // object.
  found_.reset();
  if (discovery_) discovery_->dispose();
  discovery_.reset();
  if (door_) door_->close();
  door_.reset();
}

// The name the server reports wins, then the label the user saved, then the source's own name.
// Empty names are passed over, and the fallback serves a server nobody has asked yet.
std::string KzSteps::serverName(const std::string& fallback) const {
  if (facts_ && !facts_->name.empty()) return facts_->name;
  if (editing_) {
    if (editing_->saved.label && !editing_->saved.label->empty()) return *editing_->saved.label;
    const auto own = editing_->ownName();
    if (!own.empty()) return own;
  }
  return fallback;
}

std::string KzSteps::title() const {
  switch (kzStep_) {
    case KzStep::code:
      return editing_ ? "Edit connection" : "Add a server";
    case KzStep::signIn:
      return editing_ ? "Sign in to " + serverName("KZ Server") : "Add a server";
    case KzStep::owner:
      return "Make the owner account";
    case KzStep::join:
      return "Join " + serverName("KZ Server");
    case KzStep::reset:
      return "New password";
  }
  return "Add a server";
}

std::optional<KzStep> KzSteps::backTo() const {
  // With a setup code the form began at the owner step, so there is no earlier step to return to.
  if (setupCode_) return std::nullopt;
  switch (kzStep_) {
    case KzStep::owner:
    case KzStep::join:
      return KzStep::code;
    case KzStep::reset:
      // A reset with a checked code came from the code step; one without came from "Forgot your
      // password?" on the sign-in step.
      return checked_ ? KzStep::code : KzStep::signIn;
    default:
      return std::nullopt;
  }
}

// The password is cleared so that one typed for sign-in does not end up as the password of a new
// account. Address, code and name stay for the next step.
void KzSteps::toStep(KzStep step) {
  host_.update([&] {
    kzStep_ = step;
    error_.reset();
    password_->setText("");
  });
}

// Enters the reset step in one of two forms. A checked code stays in the field, because the reset
// call sends it again; without one the field is emptied for the code to come. Callers wrap this in
// the host's update, as it does not ask for a rebuild itself.
void KzSteps::toReset(std::optional<KzCodeFor> checked) {
  checked_ = std::move(checked);
  recoveryUntil_.reset();
  signOutOthers_ = false;
  password_->setText("");
  if (!checked_) code_->setText("");
  // Brought in line with the field, or the next keystroke would be compared with a text that is
  // gone.
  codeSeen_ = {code_->text(), static_cast<int>(code_->text().size())};
  kzStep_ = KzStep::reset;
}

void KzSteps::typedCode() {
  // Ignores calls that arrive while this method is itself changing the text or the cursor.
  if (formatting_) return;
  const CodeEdit typed{code_->text(), code_->caret()};
  const auto kept = SetupCodeFormatter::apply(codeSeen_, typed);
  formatting_ = true;
  // Text and cursor are written only where they differ from what was typed, so an ordinary
  // keystroke leaves the field alone.
  if (kept.text != typed.text) code_->setText(kept.text);
  if (code_->caret() != kept.cursor) code_->moveTo(kept.cursor);
  formatting_ = false;
  codeSeen_ = kept;
}

std::vector<View> KzSteps::actions() {
  std::vector<View> out;
  // During a call the Back button stays in place with an empty action.
  if (const auto back = backTo()) {
    out.push_back(fx::FxPill{.label = "Back",
                             .onTap = busy_ ? view::Action() : view::Action([this, to = *back] { toStep(to); })});
    out.push_back(view::Gap{8});
  }
  // This busy label serves each step but the first, which replaces it.
  std::string label, busyLabel = "Signing in\u2026";
  switch (kzStep_) {
    case KzStep::code:
      label = "Next";
      busyLabel = "Asking\u2026";
      break;
    case KzStep::signIn:
      label = "Sign in";
      break;
    case KzStep::owner:
      label = "Make account";
      break;
    case KzStep::join:
      label = "Join";
      break;
    case KzStep::reset:
      label = "Set password";
      break;
  }
  // Joining waits for the rights statement to be accepted. Enter in the password field reaches
  // kzGo without this button, so run tests the agreement again.
  const bool enabled = !busy_ && (kzStep_ != KzStep::join || agreed_);
  out.push_back(fx::FxPill{.label = busy_ ? busyLabel : label,
                           .onTap = enabled ? view::Action([this] { kzGo(); }) : view::Action(),
                           .primary = true});
  return out;
}

View KzSteps::foundServers(view::Context&) {
  if (!discovery_) return view::Gap{};
  const auto found = discovery_->found();
  if (found.empty()) return view::Gap{};
  std::vector<View> rows = {
      kit::KitFieldLabel{.label = "Found on your network"}, view::Gap{4},
      view::Text{"KZ Servers this computer can see. Pick yours, or type its address below.", kit::kitDesc()}};
  // Trimmed and in lower case, like the comparison below, so that an address typed by hand marks
  // its server as chosen too.
  const std::string typed = lower(trimmed(address_->text()));
  for (const auto& server : found) {
    rows.push_back(view::Gap{8});
    rows.push_back(FoundServer{.server = server,
                               .chosen = typed == lower(server.address),
                               .onTap = busy_ ? view::Action() : view::Action([this, address = server.address] {
                                 // Fills in the address and clears the error, but does not go on:
                                 // the step may still need a code or a password.
                                 host_.update([&] {
                                   address_->setText(address);
                                   error_.reset();
                                 });
                               })});
  }
  rows.push_back(view::Gap{16});
  return view::Column{.children = std::move(rows), .cross = view::CrossAxis::stretch, .shrink = true};
}

std::vector<View> KzSteps::body(view::Context& context) {
  const auto& fx = theme::fxOf(context);
  const std::string name = serverName("the server");
  // Common settings for the fields below. With submits, Enter runs the step as the main button
  // does, so the last field of a step sets it. All fields lock while a call runs.
  const auto input = [this](const std::shared_ptr<view::TextController>& controller, const std::string& label,
                            bool submits = false, bool obscure = false, bool focus = false, std::string hint = {}) {
    return kit::KitInput{
        .controller = controller,
        .hint = std::move(hint),
        .enabled = !busy_,
        .autofocus = focus,
        .onSubmit = submits ? std::function<void(const std::string&)>([this](const std::string&) { kzGo(); }) : nullptr,
        .label = label,
        .obscure = obscure,
        .height = kFieldHeight,
        .fontSize = kFieldFont};
  };
  // Each edit passes through typedCode, which keeps the grouping. The monospaced font keeps the
  // groups in line with the hint's pattern.
  auto codeField = [&](const std::string& note, bool focus) {
    auto box = input(code_, "Code", true, false, focus, "XXXX-XXXX-XXXX");
    box.mono = true;
    box.onChange = [this](const std::string&) { typedCode(); };
    return field("Code", box, note);
  };
  // The example address comes from the table of server kinds, and stays empty if that has no entry
  // for this kind.
  std::string hint;
  for (const auto& kind : serverKinds())
    if (kind.kind == "kzserver") hint = kind.hint;

  std::vector<View> out;
  const auto gap = [&](double size) { out.push_back(view::Gap{size}); };
  switch (kzStep_) {
    case KzStep::code:
      out.push_back(foundServers(context));
      out.push_back(field("Server address", input(address_, "Server address", true, false, true, hint)));
      gap(14);
      out.push_back(
          codeField("From the server\u2019s owner, or the setup code in the server\u2019s first lines.", false));
      gap(18);
      out.push_back(linkLine("Already have an account on this server, from another computer?",
                             "Sign in with your name and password",
                             busy_ ? view::Action() : view::Action([this] { toStep(KzStep::signIn); })));
      break;
    case KzStep::signIn:
      out.push_back(foundServers(context));
      out.push_back(field("Server address", input(address_, "Server address", false, false, true, hint)));
      gap(14);
      out.push_back(field("Your name", input(user_, "Your name")));
      gap(14);
      out.push_back(field("Password", input(password_, "Password", true, true)));
      gap(10);
      out.push_back(kit::KitLink{.text = "Forgot your password?",
                                 .onTap = busy_ ? view::Action() : view::Action([this] { forgot(); })});
      gap(18);
      out.push_back(linkLine("New to this server, with a code from its owner, or setting it up?", "Use a code instead",
                             busy_ ? view::Action() : view::Action([this] { toStep(KzStep::code); })));
      break;
    case KzStep::owner:
      out.push_back(view::Text{name + " has no owner yet. This is your account on it, as its owner.",
                               fx.row.withSize(13.5).withColor(fx.colors.muted)});
      gap(16);
      out.push_back(field("Your name", input(user_, "Your name", false, false, true),
                          "You sign in with it. The server stays " + name + "."));
      gap(14);
      out.push_back(field("Password", input(password_, "Password", true, true), kLongPassword));
      break;
    case KzStep::join:
      out.push_back(RightsStatementBox{
          .text = rights_ ? rights_->text : "",
          .agreed = agreed_,
          .onChange = busy_ ? std::function<void(bool)>() : [this](bool on) { host_.update([&] { agreed_ = on; }); }});
      gap(16);
      out.push_back(switchRow(
          "Hide my history on " + name, hideHistory_,
          busy_ ? std::function<void(bool)>() : [this](bool on) { host_.update([&] { hideHistory_ = on; }); },
          "Hidden means hidden in the app: no one else on " + name +
              " sees it, its owner included. Whoever runs the server can still get to it."));
      gap(16);
      out.push_back(field("Your name", input(user_, "Your name", false, false, true), "You sign in with it."));
      gap(14);
      out.push_back(field("Password", input(password_, "Password", true, true), kLongPassword));
      break;
    case KzStep::reset: {
      // The wording for a code that is still to be typed. A checked code is already known to
      // belong to someone, and the text then names the account.
      std::string intro = "Type the code " + name + "\u2019s owner gave you, and a new password.";
      if (checked_) {
        const auto who = checked_->userName.value_or("");
        intro = checked_->owner
                    ? "That\u2019s " + name + "\u2019s recovery code. Choose a new password for " + who + ", its owner."
                    : "That code sets a new password for " + who + ".";
      }
      out.push_back(view::Text{intro, fx.row.withSize(13.5).withColor(fx.colors.muted)});
      gap(16);
      // A checked code needs no field, so the focus goes to the new password instead of the code.
      if (!checked_) {
        out.push_back(codeField("From " + name + "\u2019s owner, or the recovery code on its machine.", true));
        gap(14);
      }
      out.push_back(field("New password", input(password_, "New password", true, true, static_cast<bool>(checked_)),
                          kLongPassword));
      gap(16);
      out.push_back(switchRow(
          "Sign out my other devices", signOutOthers_,
          busy_ ? std::function<void(bool)>() : [this](bool on) { host_.update([&] { signOutOthers_ = on; }); }, ""));
      // The way for an owner, whom nobody else can give a code. Once the server has agreed, the
      // link gives way to where the code lies and how long it works.
      if (!checked_) {
        gap(16);
        if (!recoveryUntil_) {
          out.push_back(kit::KitLink{.text = "I\u2019m the owner: make a recovery code",
                                     .onTap = busy_ ? view::Action() : view::Action([this] { askRecovery(); })});
        } else {
          out.push_back(view::Text{"The recovery code is in identity/recovery-code in " + name +
                                       "\u2019s data folder, and in its log if the server made it. It works once, "
                                       "until " +
                                       timeOfDay(*recoveryUntil_) +
                                       ". On the server\u2019s machine, kz_server recovery-code makes a new one.",
                                   kit::kitDesc()});
        }
      }
      break;
    }
  }
  // The message stands under the fields of whichever step is showing, so failed can change the
  // step and set a message together.
  if (error_) {
    gap(14);
    out.push_back(view::Text{*error_, fx.row.withColor(fx.colors.warn)});
  }
  return out;
}

// ---- the calls ----

base::Task<std::shared_ptr<KzServerDoor>> KzSteps::doorFor(std::string address) {
  // The app state is held weakly. With it gone there is nothing to connect with, and the null
  // result carries no message.
  auto state = state_.lock();
  if (!state) co_return nullptr;
  // An edited server is pinned to the key it was saved with, whatever the network announces, so that no secret
  // goes to another machine answering at its address.
  std::optional<std::string> key;
  if (editing_ && editing_->saved.kind == "kzserver") {
    // Looked up once and kept, so that later calls on the same form do not wait for it again.
    if (!savedKey_) savedKey_ = co_await state->connections().savedKzServerKey(editing_);
    key = *savedKey_;
  }
  // For a server without a saved key, the id announced on the network under the same address
  // serves as the key. Without a match the key stays empty and the door is made unpinned.
  if (!key && discovery_) {
    for (const auto& found : discovery_->found())
      if (lower(found.address) == lower(address) && found.id) key = found.id;
  }
  auto made = state->connections().kzServerDoor(address, key);
  if (!made.door) {
    // Set without an update here. Both callers run one when they get null, and that shows the
    // message.
    error_ = made.error;
    co_return nullptr;
  }
  // The held door keeps what it learnt, but only while it is pinned to the key expected now.
  const auto pinnedTo = [](const std::shared_ptr<KzServerDoor>& door) -> std::optional<std::string> {
    return door->key() ? door->key()->key() : std::nullopt;
  };
  // The new door is needed first to compare its base address, and is closed again if the old one
  // serves. A held door that has learnt a key still fits when none is expected; one with a
  // different key than expected does not.
  if (door_ && door_->base() == made.door->base() && (!key || pinnedTo(door_) == key)) {
    made.door->close();
    co_return door_;
  }
  // The address or the key has changed, so the old connection is closed before its pointer is
  // replaced.
  if (door_) door_->close();
  door_ = made.door;
  co_return door_;
}

void KzSteps::kzGo() {
  // The button and Enter both end here, so a repeated press during a call is dropped.
  if (busy_) return;
  base::spawn(runGo());
}

base::Task<> KzSteps::runGo() {
  const auto address = trimmed(address_->text());
  // A pairing link pasted into the address field carries addresses and a secret of its own, so it
  // skips the door and the code. Other steps treat the text as a plain address.
  if (kzStep_ == KzStep::code)
    if (auto link = KzPairLink::parse(address)) {
      co_await pairWith(*link);
      co_return;
    }
  // Holds the object for the length of the coroutine, since the caller keeps no reference to it.
  auto self = std::static_pointer_cast<KzSteps>(shared_from_this());
  host_.update([&] { busy_ = true; });
  auto door = co_await doorFor(address);
  // No call was made; the update unlocks the fields and shows the reason that doorFor left.
  if (!door) {
    if (host_.open()) host_.update([&] { busy_ = false; });
    co_return;
  }
  // The message of the last attempt goes only now, when there is a server to ask.
  host_.update([&] { error_.reset(); });
  co_await run(address, door);
  if (host_.open()) host_.update([&] { busy_ = false; });
}

base::Task<> KzSteps::run(std::string address, std::shared_ptr<KzServerDoor> door) {
  // Read before the first wait, so the call sends what the fields held when the user submitted.
  const auto code = code_->text();
  const auto user = trimmed(user_->text());
  const auto password = password_->text();
  try {
    // Filled by the steps that sign in. The code step returns from each of its branches, since it
    // leads to another step or connects without an account.
    std::optional<backends::kzserver::KzSignedIn> signedIn;
    switch (kzStep_) {
      case KzStep::code: {
        auto facts = co_await door->facts();
        if (!host_.open()) co_return;
        facts_ = facts;
        // A server without accounts takes the code itself as the token, so there is no name or
        // password to ask for.
        if (!facts.hasAccounts()) {
          handOver(address, code, std::nullopt);
          co_return;
        }
        // Nobody owns the server yet, so the code is taken for the setup code. It stays in its
        // field, and setUp sends it with the name and password from the next step.
        if (!facts.setUp) {
          host_.update([&] {
            user_->setText("");
            password_->setText("");
            kzStep_ = KzStep::owner;
          });
          co_return;
        }
        KzCodeFor checked;
        // Servers that cannot check codes are left to refuse a wrong one when the account is made,
        // in the accept call.
        if (facts.checksCodes()) checked = co_await door->checkCode(code);
        if (!host_.open()) co_return;
        // A code for a new password belongs to an existing account, so it skips the rights
        // statement and the join step.
        if (checked.reset) {
          host_.update([&] { toReset(checked); });
          co_return;
        }
        auto rights = co_await door->rights();
        if (!host_.open()) co_return;
        // Agreement is cleared with each newly fetched statement, so a tick given for an earlier
        // text does not count for this one.
        host_.update([&] {
          rights_ = rights;
          agreed_ = false;
          user_->setText("");
          password_->setText("");
          kzStep_ = KzStep::join;
        });
        co_return;
      }
      case KzStep::signIn:
        signedIn = co_await door->signIn(user, password);
        break;
      case KzStep::owner:
        signedIn = co_await door->setUp(code, user, password);
        break;
      case KzStep::join:
        // Stops a submit by Enter before the statement is loaded or agreed to.
        if (!rights_ || !agreed_) co_return;
        // The version tells the server which text the user agreed to.
        signedIn = co_await door->accept(code, user, password, hideHistory_, rights_->version);
        break;
      case KzStep::reset:
        signedIn = co_await door->resetPassword(code, password, signOutOthers_);
        break;
    }
    if (signedIn && host_.open()) handOver(address, signedIn->token, signedIn->me.name);
  } catch (const base::Cancelled&) {
    // Cancellation is passed on to whoever cancelled the task, and is not shown as an error.
    throw;
  } catch (const std::exception& failure) {
    if (host_.open()) failed(failure, address);
  }
}

// Turns a failure into a message and, where the server's refusal code shows that the step cannot
// succeed, into another step. The general message is set first, and the cases below replace it
// with a more precise one.
void KzSteps::failed(const std::exception& failure, const std::string& address) {
  host_.update([&] {
    error_ = app::ServerConnections::kzServerFailure(failure, address);
    const auto* refused = dynamic_cast<const KzServerException*>(&failure);
    // Stays empty for a network error or a refusal without a code, which keeps the user on the
    // same step.
    const auto code = refused && refused->code() ? *refused->code() : std::string();
    const bool codeRefused = code.starts_with("invite.") || code == "setup.code-wrong";
    // A refused code leads back to the code step, with two exceptions: a form opened with a setup
    // code, and a reset without a checked code, which has the code field on its own page.
    if (codeRefused && !setupCode_ && !(kzStep_ == KzStep::reset && !checked_)) {
      // Read before the step changes on the next line, after which the test would always fail.
      const bool afterCheck = kzStep_ == KzStep::reset && checked_;
      kzStep_ = KzStep::code;
      // The code passed the check but was refused when the password was sent, so it ran out or was
      // used in between. Who has to make a new one depends on whether it was the owner's.
      if (afterCheck && code.starts_with("invite.")) {
        error_ = checked_->owner
                     ? "That recovery code doesn't work any more. Make a new one with Forgot your password."
                     : "That code doesn't work any more. Ask " + serverName("the server") + "'s owner for a new one.";
      } else if (code == "invite.used") {
        error_ = "That code has been used. If it made your account, sign in with your name and password.";
      } else if (code == "invite.wrong") {
        error_ = "That code doesn't work on " + serverName("this server") +
                 ". The setup code works once, to make the owner account; after that, the owner signs in with "
                 "their name and password, or gets a recovery code with Forgot your password.";
      }
    }
    // The server has an owner already, so the setup code is of no more use and the owner signs in.
    if (code == "setup.done") kzStep_ = KzStep::signIn;
  });
}

void KzSteps::handOver(std::string address, std::string token, std::optional<std::string> user) {
  auto state = state_.lock();
  if (!state) return;
  std::optional<std::string> key;
  // Passes on the key the door knows, so that the saved connection expects the same server that
  // just answered.
  if (door_ && door_->key()) key = door_->key()->key();
  // Captures values and the app state but not this object, so the host can run it after the form
  // has closed.
  host_.handOver([state, address, token, editing = editing_, key, user] {
    return state->connections().connectKzServer(address, token, editing, key, user);
  });
}

void KzSteps::forgot() {
  if (busy_) return;
  // Checked here because the recovery question goes to a server, and without an address there is
  // none to ask.
  if (trimmed(address_->text()).empty()) {
    host_.update([&] { error_ = "Type the server's address first."; });
    return;
  }
  base::spawn(runForgot());
}

base::Task<> KzSteps::runForgot() {
  const auto address = trimmed(address_->text());
  auto self = std::static_pointer_cast<KzSteps>(shared_from_this());
  auto door = co_await doorFor(address);
  if (!door) {
    // The empty update shows the message doorFor has set.
    if (host_.open()) host_.update([] {});
    co_return;
  }
  host_.update([&] {
    busy_ = true;
    error_.reset();
  });
  try {
    auto facts = co_await door->facts();
    if (!host_.open()) co_return;
    host_.update([&] {
      facts_ = facts;
      // The reset step opens just for servers that support recovery. Others leave the user at
      // sign-in with the reason.
      if (facts.recovers()) {
        error_.reset();
        // No code has been checked on this way, so the step shows its code field and the owner's
        // recovery link.
        toReset(std::nullopt);
      } else {
        error_ = facts.name + " can't reset passwords yet. Update it, then try again.";
      }
    });
  } catch (const base::Cancelled&) {
    throw;
  } catch (const std::exception& failure) {
    if (host_.open()) host_.update([&] { error_ = app::ServerConnections::kzServerFailure(failure, address); });
  }
  if (host_.open()) host_.update([&] { busy_ = false; });
}

void KzSteps::askRecovery() {
  // The link stands on the unchecked reset step, which runForgot opens after it has got a door, so
  // the door is normally there.
  if (busy_ || !door_) return;
  base::spawn(runRecovery());
}

base::Task<> KzSteps::runRecovery() {
  auto self = std::static_pointer_cast<KzSteps>(shared_from_this());
  // A reference of its own keeps the door usable for the error message, even if close drops the
  // member during the wait.
  auto door = door_;
  host_.update([&] { busy_ = true; });
  try {
    auto until = co_await door->askRecovery();
    if (!host_.open()) co_return;
    // A server that names no end time is taken to allow 900 seconds, so a request at 14:00 shows
    // 14:15.
    host_.update([&] { recoveryUntil_ = until.value_or(std::chrono::system_clock::now() + kRecoveryLife); });
  } catch (const base::Cancelled&) {
    throw;
  } catch (const std::exception& failure) {
    if (!host_.open()) co_return;
    host_.update([&] {
      error_ = app::ServerConnections::kzServerFailure(failure, door->base());
      // Brings the link back in place of the text about where the code lies, since no new code was
      // made.
      recoveryUntil_.reset();
      if (const auto* refused = dynamic_cast<const KzServerException*>(&failure);
          refused && refused->hasCode("recovery.no-owner"))
        kzStep_ = KzStep::code;
    });
  }
  if (host_.open()) host_.update([&] { busy_ = false; });
}

// Tries the link's addresses in order until one signs in. Each gets a door of its own, and a door
// that fails is closed before the next is tried.
base::Task<> KzSteps::pairWith(KzPairLink link) {
  auto self = std::static_pointer_cast<KzSteps>(shared_from_this());
  auto state = state_.lock();
  if (!state) co_return;
  host_.update([&] {
    busy_ = true;
    error_.reset();
  });
  // The reason to show if no address works.
  std::optional<std::string> held;
  for (const auto& address : link.addresses) {
    // Pinned to the id in the link, so the secret goes to the server that made it and not to
    // another machine at the same address.
    auto made = state->connections().kzServerDoor(address, link.id);
    if (!made.door) {
      held = made.error;
      continue;
    }
    auto door = made.door;
    try {
      // The limit covers this first answer, so a dead address costs six seconds at most before the
      // next one gets its turn.
      auto facts = co_await base::withTimeout(door->facts(), kPairingAnswer);
      // Asked before the secret is sent. Throwing leads to the handler below, which closes the
      // door and keeps this message.
      if (!facts.offers("pairing"))
        throw KzServerException(std::nullopt, "pairing.unknown",
                                "That server can\u2019t pair devices yet. Update it, then try again.");
      auto signedIn = co_await door->pair(link.secret);
      // The form was closed during the wait, so the new door has no owner and is closed here.
      if (!host_.open()) {
        door->close();
        co_return;
      }
      // The held door is replaced once pairing has worked. This has to come before handOver, which
      // reads the key from door_.
      if (door_) door_->close();
      door_ = door;
      facts_ = facts;
      handOver(address, signedIn.token, signedIn.me.name);
      co_return;
    } catch (const base::Cancelled&) {
      door->close();
      throw;
    } catch (const KzServerException& refused) {
      door->close();
      held = refused.hasCode("pairing.secret-invalid")
                 ? "That link has been used, or has run out. Make another on your other device."
                 : refused.what();
      // A status means that the server itself answered. The other addresses belong to the same
      // server and would be refused too, so the loop ends.
      if (refused.status()) break;
    } catch (const std::exception& failure) {
      door->close();
      // Keeps an earlier reason: if the first address gave one, a later one that cannot be reached
      // does not hide it. A refusal above does replace it, since it says more.
      if (!held) held = app::ServerConnections::kzServerFailure(failure, address);
    }
    if (!host_.open()) co_return;
  }
  if (!host_.open()) co_return;
  host_.update([&] {
    // The general text is for a link without any address, where the loop has left no reason.
    error_ = held.value_or("None of the link\u2019s addresses answered.");
    busy_ = false;
  });
}

}  // namespace sources
