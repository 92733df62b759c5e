/*
 * Takes a message and an optional reply address and sends them, from a panel in a page or from a
 * dialog. Both views keep the same form object and share the field builders, the failure line and
 * the send path. A send marks the form as busy, runs in a spawned task and comes back through the
 * view's finish, which stores the outcome and rebuilds. The views get the send operation as a
 * function and know nothing of the service behind it.
 */
#include "ui/settings_pages/feedback.hpp"

#include "app/app_state.hpp"
#include "base/completer.hpp"
#include "base/text.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icon.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/dialog.hpp"
#include "ui/settings_kit/input.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/navigator.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace settings_pages {

namespace {

/// The focus ring stands this far outside the line.
constexpr double kRingGap = 3;
constexpr const char* kThanks =
    "Thank you. Every message is read, and if you left an email you may hear back about it.";

/// The line under the fields after a failed send, with the support address as a link.
view::View failureLine(view::Context& c, app::FeedbackError error) {
  const std::string address = app::supportEmail();
  // Only a network error blames the connection. The other errors, a missing service among them,
  // get the second wording.
  const std::string lead = error == app::FeedbackError::network
                               ? "That could not be sent. Check the connection and try again, or email "
                               : "That could not be sent just now. Try again later, or email ";
  auto appState = c.service<app::AppState>();
  const auto style = kit::kitStyle(12.5, {.color = kit::kWarnInk, .height = 1.45});
  auto link = style;
  link.underline = true;
  // Stays empty when there is no app state to open a browser with. The address then has no tap
  // action, the semantics no press, and the line takes no focus, all from this one value.
  view::Action open;
  if (appState) open = [appState, address] { appState->openInBrowser("mailto:" + address); };
  const view::View line = view::RichText{
      .spans = {{.text = lead}, {.text = address, .style = link, .onTap = open}, {.text = "."}}, .style = style};
  // The pointer takes the address itself; the keyboard and assistive technology reach it through the whole line.
  return view::View(view::Semantics{.role = view::Role::link,
                                    .label = lead + address + ".",
                                    .onPress = open,
                                    .child = view::Focusable{
                                        .onKey =
                                            [open](const view::KeyEvent& event) {
                                              // False leaves the event to others: key releases,
                                              // keys that do not activate, and everything when
                                              // there is nothing to open.
                                              if (!open || event.action == view::KeyAction::up ||
                                                  !view::isActivation(event))
                                                return false;
                                              // Only the first press opens the link. Further
                                              // events of a held key are claimed without effect,
                                              // so holding Enter does not open the mail program
                                              // again and again.
                                              if (event.action == view::KeyAction::down) open();
                                              return true;
                                            },
                                        .builder = [line](view::Context& here, bool, bool ring) -> view::View {
                                          // A copy, as the builder runs again at every change of the ring.
                                          return fx::withFocusRing(here, view::View(line), ring, 4, false, kRingGap);
                                        },
                                        .enabled = static_cast<bool>(open)}})
      .keyed("feedback.error");
}

/// What both views keep: the two fields, whether a send runs, whether one succeeded, and the last failure.
class FeedbackForm {
 public:
  // The controllers live in the form and not in the build, so the typed text outlasts each
  // rebuild.
  std::shared_ptr<view::TextController> message = std::make_shared<view::TextController>();
  std::shared_ptr<view::TextController> email = std::make_shared<view::TextController>();
  // Set by startSend and cleared by finish. While it is true both fields are disabled and ready()
  // is false, so one form never has two sends running.
  bool sending = false;
  bool sent = false;
  // Empty before the first send, after a success and while a new send runs, so an old failure does
  // not stand beside a fresh attempt.
  std::optional<app::FeedbackError> error;

  // Trimming serves only this check: a message of blanks cannot be sent, while "  hi " can and
  // goes out with its spaces.
  bool ready() const { return !sending && !base::text::trim(message->text()).empty(); }
};

/// Runs one send for a view state S that has `form_` and `afterSent()`.
template <class S>
base::Task<> sendFrom(std::shared_ptr<S> state, SendFeedback send, std::string text, std::optional<std::string> email) {
  // An empty result means success here, as in SendFeedback, and a value names the failure.
  std::optional<app::FeedbackError> result;
  try {
    // The text and the address are parameters taken by value, so the coroutine owns them while it
    // is suspended and later typing cannot change what is sent.
    result = co_await send(std::move(text), std::move(email));
  } catch (const std::exception&) {
    // An exception becomes an ordinary failure so that finish still runs. Without this the form
    // would stay marked as sending, with its fields locked.
    result = app::FeedbackError::network;
  }
  // The shared pointer keeps the state object alive during the wait, but the view may have left
  // the screen by then; its result is dropped.
  if (!state->mounted()) co_return;
  state->finish(result);
}

// Starts a send if the form allows it. Enter in the email field comes here without passing the
// button's check, so readiness is tested again; an empty send function also ends the call quietly.
template <class S>
void startSend(S& state, FeedbackForm& form, const SendFeedback& send) {
  if (!form.ready() || !send) return;
  auto address = base::text::trimmed(form.email->text());
  // The form must be marked before the task is spawned. A second Enter then finds ready() false,
  // and a send that ends at once has its outcome written after this change, not overwritten by it.
  state.changeForm([&] {
    form.sending = true;
    form.error.reset();
  });
  // An address of nothing but blanks is passed on as none, not as an empty string.
  base::spawn(sendFrom(base::sharedFrom(&state), send, form.message->text(),
                       address.empty() ? std::nullopt : std::optional(address)));
}

// Every edit calls changed, which rebuilds the view, so the send button follows ready() as the
// user types. The field starts at six lines and may grow to maxLines: 12 in the panel, 10 in the
// dialog.
view::View messageField(FeedbackForm& form, std::function<void()> changed, int maxLines, bool autofocus) {
  return view::View(kit::KitInput{.controller = form.message,
                                  .hint = "What is on your mind?",
                                  .enabled = !form.sending,
                                  .autofocus = autofocus,
                                  .onChange = [changed](const std::string&) { changed(); },
                                  .label = "Message",
                                  .minLines = 6,
                                  .maxLines = maxLines,
                                  .maxLength = kLongestFeedback})
      .keyed("feedback.message");
}

/// The optional reply address; Enter in it sends.
view::View emailField(FeedbackForm& form, std::string hint, std::function<void()> send) {
  // There is no change callback, as readiness depends on the message alone; startSend reads the
  // address from the controller when it needs it.
  return view::View(kit::KitInput{.controller = form.email,
                                  .hint = std::move(hint),
                                  .enabled = !form.sending,
                                  .onSubmit = [send](const std::string&) { send(); },
                                  .label = "Your email"})
      .keyed("feedback.email");
}

// The panel stays on its page after a send, so it swaps the form for a thank-you view and can swap
// it back.
class FeedbackPanelState : public view::State<FeedbackPanel> {
 public:
  view::View build(view::Context& c) override {
    if (form_.sent) return sentView();
    std::vector<view::View> column = {kit::KitFieldLabel{.label = "Message"},
                                      view::Gap{6},
                                      messageField(
                                          form_, [this] { setState(); }, 12, false),
                                      view::Gap{16},
                                      kit::KitFieldLabel{.label = "Your email"},
                                      kit::KitHelper{.text = "Optional, only if you would like a reply."},
                                      view::Gap{6},
                                      emailField(form_, "you@example.com", [this] { send(); })};
    if (form_.error) {
      column.push_back(view::Gap{12});
      column.push_back(failureLine(c, *form_.error));
    }
    column.push_back(view::Gap{18});
    view::Action press;
    // The button gets an action only while the form is ready; otherwise press stays empty.
    if (form_.ready()) press = [this] { send(); };
    column.push_back(view::Row{
        .children = {view::Expanded{.child = view::Text{"Sent with the app version, the kind of library you play from "
                                                        "and your system. Paths, server addresses and tokens are taken "
                                                        "out first.",
                                                        kit::kitDesc()}},
                     view::Gap{16},
                     view::View(kit::KitButton{.label = form_.sending ? "Sending…" : "Send feedback",
                                               .onPress = press,
                                               .icon = fx::namedIcon("message-square"),
                                               .kind = kit::KitButtonKind::primary})
                         .keyed("feedback.send")},
        .cross = view::CrossAxis::center});
    return view::Box{
        .padding = view::Insets::symmetric(18, 16),
        .child = view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch, .shrink = true}};
  }

  // Public, like finish, because the send templates above call both by name. Any view state used
  // with them needs these two methods.
  void changeForm(const std::function<void()>& change) { setState(change); }
  // A failure keeps both texts for another try and shows the error line at the next build.
  void finish(std::optional<app::FeedbackError> result) {
    setState([&] {
      form_.sending = false;
      form_.error = result;
      form_.sent = !result;
      // Only a success empties the fields, so that "Write another" opens a blank form.
      if (form_.sent) {
        form_.message->setText("");
        form_.email->setText("");
      }
    });
  }

 private:
  void send() { startSend(*this, form_, view().send); }

  view::View sentView() {
    return view::Box{
        .padding = view::Insets::symmetric(18, 16),
        .child = view::Row{
            .children = {kit::KitIconTile{.icon = fx::namedIcon("check")}, view::Gap{14},
                         view::Expanded{
                             .child = view::Column{.children = {view::View(
                                                                    view::Text{"Feedback sent",
                                                                               kit::kitStyle(13.5, {.weight = 600})})
                                                                    .keyed("feedback.sent"),
                                                                view::Gap{2}, view::Text{kThanks, kit::kitDesc()}},
                                                   .cross = view::CrossAxis::start,
                                                   .shrink = true}},
                         view::Gap{16},
                         kit::KitButton{.label = "Write another",
                                        .onPress = [this] { setState([this] { form_.sent = false; }); }}},
            .cross = view::CrossAxis::center}};
  }

  FeedbackForm form_;
};

// The dialog has no way back from its thank-you view to the form: once sent is true, only closing
// is left.
class FeedbackDialogState : public view::State<FeedbackDialog> {
 public:
  view::View build(view::Context& c) override {
    // A click outside leaves the dialog open, so that a long message is not lost by a stray click; Escape still
    // answers as Cancel (or Done) does, and does nothing while a send runs.
    return view::KeyHandler{.onKey =
                                [this](const view::KeyEvent& event) {
                                  // Escape is claimed on press and release alike, even when it
                                  // closes nothing, so no other handler acts on it while the
                                  // dialog is open.
                                  if (event.key != "Escape") return false;
                                  if (event.action == view::KeyAction::down && !form_.sending) close();
                                  return true;
                                },
                            .phase = view::KeyPhase::global,
                            .child = dialog(c)};
  }

  void changeForm(const std::function<void()>& change) { setState(change); }
  // Unlike the panel, this clears no text, since the fields are not shown again after a success.
  void finish(std::optional<app::FeedbackError> result) {
    setState([&] {
      form_.sending = false;
      form_.error = result;
      form_.sent = !result;
    });
  }

 private:
  view::View dialog(view::Context& c) {
    std::vector<view::View> actions;
    // Returns early with Done as the only action, so neither the fields nor a second send can be
    // reached.
    if (form_.sent) {
      actions.push_back(
          kit::KitButton{.label = "Done", .onPress = [this] { close(); }, .kind = kit::KitButtonKind::primary});
      return kit::KitDialog{
          .title = "Feedback sent",
          .body = view::View(view::Text{kThanks, kit::kitStyle(13.5, {.color = kit::kDescInk, .height = 1.5})})
                      .keyed("feedback.sent"),
          .actions = std::move(actions),
          .width = 460};
    }
    std::vector<view::View> column = {
        view::Text{"Tell us what works, what does not, or what Kestrune should do next. Only what you write here is "
                   "sent, with the app version, the kind of library you play from and your operating system. Folder "
                   "paths, server addresses and tokens are taken out of it first.",
                   kit::kitStyle(13, {.color = kit::kDescInk, .height = 1.5})},
        view::Gap{16},
        messageField(
            form_, [this] { setState(); }, 10, true),
        view::Gap{12}, emailField(form_, "Your email (optional, only if you want a reply)", [this] { send(); })};
    if (form_.error) {
      column.push_back(view::Gap{12});
      column.push_back(failureLine(c, *form_.error));
    }
    // Cancel has no action during a send, in step with Escape, so the dialog is still there to
    // show the outcome.
    view::Action cancel;
    if (!form_.sending) cancel = [this] { close(); };
    view::Action press;
    if (form_.ready()) press = [this] { send(); };
    actions.push_back(kit::KitButton{.label = "Cancel", .onPress = cancel, .kind = kit::KitButtonKind::quiet});
    actions.push_back(view::View(kit::KitButton{.label = form_.sending ? "Sending…" : "Send feedback",
                                                .onPress = press,
                                                .kind = kit::KitButtonKind::primary})
                          .keyed("feedback.send"));
    return kit::KitDialog{
        .title = "Send feedback",
        .body = view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch, .shrink = true},
        .actions = std::move(actions),
        .width = 460};
  }

  void send() { startSend(*this, form_, view().send); }
  // The navigator is looked up through the context, which needs a mounted state; a call after the
  // dialog has gone does nothing.
  void close() {
    if (mounted()) view::navigatorOf(context()).pop();
  }

  FeedbackForm form_;
};

}  // namespace

std::shared_ptr<view::StateBase> FeedbackPanel::createState() const { return std::make_shared<FeedbackPanelState>(); }
std::shared_ptr<view::StateBase> FeedbackDialog::createState() const { return std::make_shared<FeedbackDialogState>(); }

SendFeedback sendFeedbackOf(view::Context& context) {
  // Held weakly, so a view that keeps the send operation does not keep the service alive.
  std::weak_ptr<app::Telemetry> telemetry = context.service<app::Telemetry>();
  return [telemetry](std::string text, std::optional<std::string> email) {
    // Locked anew at each send, so a service that ended after the view was built is noticed here.
    if (auto held = telemetry.lock()) return held->sendFeedback(std::move(text), std::move(email));
    // Without a service the caller still gets a task to await, one already completed with
    // unconfigured, so the views show it like any other failure.
    base::Completer<std::optional<app::FeedbackError>> done;
    done.complete(app::FeedbackError::unconfigured);
    return done.task();
  };
}

namespace {

class WithFeedbackState : public view::State<WithFeedback> {
 public:
  view::View build(view::Context&) override {
    // The action can be called long after this build, so it checks that the view is still mounted
    // before using its context. It is a plain callback that cannot await, hence the spawned task.
    return view().builder([this] {
      if (mounted()) base::spawn(showFeedbackDialog(context()));
    });
  }
};

}  // namespace

std::shared_ptr<view::StateBase> WithFeedback::createState() const { return std::make_shared<WithFeedbackState>(); }

// The send operation is taken from the caller's context before the dialog opens. The returned task
// lasts until the dialog closes and carries no value, so a caller does not learn whether anything
// was sent.
base::Task<> showFeedbackDialog(view::Context& context) {
  auto send = sendFeedbackOf(context);
  return fx::untilClosed(fx::showFxDialog<bool>(
      context, [send](view::Context&) -> view::View { return FeedbackDialog{.send = send}; }, false));
}

}  // namespace settings_pages
