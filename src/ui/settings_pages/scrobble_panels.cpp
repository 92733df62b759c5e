/*
 * Shows, for each scrobbling service, the view that fits its account: a form when there is no
 * working connection, otherwise the connected row, with a step in between for Last.fm while the
 * user allows access. The panels at the end of the code watch the scrobbler and choose the view. A
 * form checks its input, marks itself busy and spawns a coroutine that calls connect, turns
 * exceptions into a message and reports back through finish. Account data stays with the
 * scrobbler, so a successful connect changes the view by way of the panel, not the form.
 */
#include "ui/settings_pages/scrobble_panels.hpp"

#include <cmath>

#include "app/app_state.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "scrobble/lastfm_scrobbler.hpp"
#include "scrobble/listenbrainz_scrobbler.hpp"
#include "ui/fx/icon.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/input.hpp"
#include "ui/settings_kit/pressable.hpp"
#include "ui/settings_kit/rows.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/paint.hpp"
#include "view/text.hpp"

namespace settings_pages {

namespace {

using scrobble::ScrobbleError;
using scrobble::ScrobbleFailure;

constexpr const char* kListenBrainzSettings = "https://listenbrainz.org/settings/";
constexpr const char* kLastFmAccountPage = "https://www.last.fm/api/account/create";
constexpr view::Color kProblemInk = 0xFFF0CF7A;
constexpr view::Color kAddonLine = 0xFF2C2C35;
constexpr view::Color kAddonHover = 0xFF25252D;
constexpr view::Color kAddonRest = 0xFF1C1C22;
constexpr const char* kSomethingWrong = "Something went wrong. Try again in a moment.";

// Without a problem this still returns a view, an empty gap, so the column's list of children
// keeps its length and the link below keeps its place when a message comes or goes.
view::View problemLine(const std::optional<std::string>& problem, const char* key) {
  if (!problem) return view::Gap{0};
  return view::View(view::Box{.padding = view::Insets{.top = 8},
                              .child = view::Text{*problem, kit::kitStyle(12.5, {.color = kProblemInk})}})
      .keyed(key);
}

/// A link to one of the service's own pages, with the open-in-new-window mark after it.
view::View siteLink(view::Context& context, std::string label, std::string uri) {
  view::Action open = [&context, uri] { openWebPage(context, uri); };
  return view::Box{
      .padding = view::Insets{.top = 10},
      .child = view::Row{
          .children = {kit::KitLink{.text = std::move(label), .onTap = open}, view::Gap{4},
                       fx::FxIcon{.icon = fx::namedIcon("external-link"), .size = 12, .color = kit::kDescInk}},
          .cross = view::CrossAxis::center,
          .shrink = true}};
}

/// The connected account: who it is, and the way to disconnect it.
view::View connectedRow(const std::optional<std::string>& user, std::function<void()> disconnect,
                        const std::string& service) {
  const std::string status = "Connected as " + user.value_or("you");
  // The control's width is worked out from its texts, as a user name can have any length. The 10
  // is the gap between status and button, and the other two constants are added to the measured
  // texts. Texts of 120.3 and 66.4 give 120.3 + 30 + 10 + 32 + 66.4 = 258.7, rounded up to 259 so
  // that no fraction is cut off. The sizes and weights measured here should change together with
  // those the controls draw.
  const double width = std::ceil(view::measureText(status, kit::kitStyle(11, {.weight = 600})).width + 30 + 10 + 32 +
                                 view::measureText("Disconnect", kit::kitStyle(12.5, {.weight = 550})).width);
  return kit::KitRow{
      .title = "Account",
      .description = "What you play goes to your profile as you listen.",
      .control =
          view::Row{.children = {view::View(kit::KitStatus{.text = status, .tone = kit::KitTone::ok, .dot = true})
                                     .keyed(service + ".user"),
                                 view::Gap{10},
                                 view::View(kit::KitButton{.label = "Disconnect",
                                                           .onPress = std::move(disconnect),
                                                           .kind = kit::KitButtonKind::secondary})
                                     .keyed(service + ".disconnect")},
                    .cross = view::CrossAxis::center,
                    .shrink = true},
      .controlWidth = width};
}

// ---- ListenBrainz ----

struct ListenBrainzForm {
  // Set by the panel when the service turned down the saved token; it changes the description and
  // nothing else in the form.
  bool refused = false;
  std::shared_ptr<view::StateBase> createState() const;
};

class ListenBrainzFormState : public view::State<ListenBrainzForm> {
 public:
  view::View build(view::Context& context) override {
    const bool refused = view().refused;
    view::Action connect;
    // While a connect runs, the action stays empty, which dims the addon. Submitting from the
    // input takes another path, so the callback below tests busy_ for itself; without both checks
    // a second connect could start beside the first.
    if (!busy_) connect = [this, &context] { start(context); };
    auto submit = [this, &context](const std::string&) {
      if (!busy_) start(context);
    };
    return kit::KitRow{
        .title = "User token",
        .description = refused ? "ListenBrainz no longer takes the token you saved, so nothing is being sent. Paste a "
                                 "new one."
                               : "Paste the user token from your ListenBrainz settings to send what you play to your "
                                 "account.",
        .below = view::Column{
            .children = {view::View(
                             kit::KitInput{.controller = token_,
                                           .hint = "Your user token",
                                           .enabled = !busy_,
                                           .onSubmit = submit,
                                           .label = "ListenBrainz user token",
                                           .mono = true,
                                           .addon = view::View(KitInputAddon{.label = "Connect", .action = connect})
                                                        .keyed("listenbrainz.connect"),
                                           .obscure = true})
                             .keyed("listenbrainz.token"),
                         problemLine(problem_, "listenbrainz.problem"),
                         siteLink(context, "Find your token on ListenBrainz", kListenBrainzSettings)},
            .cross = view::CrossAxis::stretch,
            .shrink = true}};
  }

  // Ends the busy state in one setState, so the input comes back together with the message. The
  // token is cleared after a success only; after a failure it stays, so the user can correct it
  // without pasting again.
  void finish(std::optional<std::string> problem, bool clear) {
    setState([&] {
      busy_ = false;
      problem_ = std::move(problem);
      if (clear) token_->setText("");
    });
  }

 private:
  void start(view::Context& context) {
    // Spaces picked up around a pasted token are dropped, so a field holding only spaces counts as
    // empty. That case ends here with a message, before the scrobbler is asked.
    const auto token = base::text::trimmed(token_->text());
    if (token.empty()) {
      setState([this] { problem_ = "Paste the user token from your ListenBrainz settings."; });
      return;
    }
    auto scrobbler = context.service<scrobble::ListenBrainzScrobbler>();
    if (!scrobbler) return;
    // The form is marked busy before the task is spawned; the other way round, a task that ended
    // at once would have its finish overwritten and leave the form locked. The old problem goes
    // too, so it does not stand beside a new attempt.
    setState([this] {
      busy_ = true;
      problem_.reset();
    });
    base::spawn(connectFrom(base::sharedFrom(this), scrobbler, token));
  }

  // A static coroutine that takes everything by value: the arguments live in its frame, so they
  // stay valid across the co_await. The shared pointer to the state keeps the form's object alive
  // until the answer is in, even if the form has left the screen by then.
  static base::Task<> connectFrom(std::shared_ptr<ListenBrainzFormState> state,
                                  std::shared_ptr<scrobble::ListenBrainzScrobbler> scrobbler, std::string token) {
    std::optional<std::string> problem;
    try {
      co_await scrobbler->connect(std::move(token));
    } catch (const ScrobbleError& error) {
      switch (error.failure()) {
        case ScrobbleFailure::badToken:
          problem = "ListenBrainz doesn’t know that token. Copy it again from your settings there.";
          break;
        case ScrobbleFailure::unreachable:
          problem = "Couldn’t reach ListenBrainz. Check your connection and try again.";
          break;
        // Every other failure the scrobbler reports gets this "try again" text, including kinds
        // added to the enum later. Exceptions of other types end in the handler below.
        default:
          problem = "ListenBrainz is busy. Try again in a minute.";
          break;
      }
    } catch (const std::exception&) {
      problem = kSomethingWrong;
    }
    // A result that arrives after the form went away is dropped.
    if (!state->mounted()) co_return;
    // No problem means success, which is also the signal to clear the token.
    state->finish(problem, !problem);
  }

  std::shared_ptr<view::TextController> token_ = std::make_shared<view::TextController>();
  bool busy_ = false;
  std::optional<std::string> problem_;
};

std::shared_ptr<view::StateBase> ListenBrainzForm::createState() const {
  return std::make_shared<ListenBrainzFormState>();
}

// ---- Last.fm ----

struct LastFmForm {
  bool refused = false;
  std::shared_ptr<view::StateBase> createState() const;
};

// Words for a sign-in that failed after the form had handed it over, as the scrobbler remembers
// it. No failure gives no text, so the form shows no problem line. An expired wait and a refused
// key have advice of their own; the rest share one sentence.
std::optional<std::string> signInFailureText(const std::optional<ScrobbleFailure>& failure) {
  if (!failure) return std::nullopt;
  switch (*failure) {
    case ScrobbleFailure::expired:
      return "Last.fm wasn’t allowed in time. Connect again.";
    case ScrobbleFailure::badKey:
      return "Last.fm turned down that API key and shared secret. Copy both again from your API account.";
    default:
      return "Last.fm didn’t connect. Try again.";
  }
}

class LastFmFormState : public view::State<LastFmForm> {
 public:
  void init() override {
    // The saved key comes back into the form, so a new sign-in needs no second paste.
    if (auto scrobbler = context().service<scrobble::LastFmScrobbler>(); scrobbler && scrobbler->key()) {
      key_->setText(scrobbler->key()->apiKey);
      secret_->setText(scrobbler->key()->secret);
    }
  }

  view::View build(view::Context& context) override {
    const bool refused = view().refused;
    auto scrobbler = context.service<scrobble::LastFmScrobbler>();
    view::Action connect;
    if (!busy_) connect = [this, &context] { start(context); };
    auto submit = [this, &context](const std::string&) {
      if (!busy_) start(context);
    };
    // The form's own message comes first, since it belongs to the latest press. When there is
    // none, the scrobbler's last failure is shown: the form may have been replaced by the allow
    // step meanwhile, and a new form has no problem_ of its own to explain why the user is back
    // here.
    auto problem = problem_ ? problem_ : signInFailureText(scrobbler ? scrobbler->lastFailure() : std::nullopt);
    return kit::KitRow{
        .title = "API account",
        .description = refused ? "Last.fm no longer takes this connection, so nothing is being sent. Connect again."
                               : "Last.fm asks for an API account of your own. Create one (any name will do), paste "
                                 "its API key and shared secret, then allow Kestrune on Last.fm.",
        .below = view::Column{
            .children = {view::View(kit::KitInput{.controller = key_,
                                                  .hint = "API key",
                                                  .enabled = !busy_,
                                                  .onSubmit = submit,
                                                  .label = "Last.fm API key",
                                                  .mono = true})
                             .keyed("lastfm.apiKey"),
                         view::Gap{8},
                         view::View(
                             kit::KitInput{.controller = secret_,
                                           .hint = "Shared secret",
                                           .enabled = !busy_,
                                           .onSubmit = submit,
                                           .label = "Last.fm shared secret",
                                           .mono = true,
                                           .addon = view::View(KitInputAddon{.label = "Connect", .action = connect})
                                                        .keyed("lastfm.connect"),
                                           .obscure = true})
                             .keyed("lastfm.secret"),
                         problemLine(problem, "lastfm.problem"),
                         siteLink(context, "Create a Last.fm API account", kLastFmAccountPage)},
            .cross = view::CrossAxis::stretch,
            .shrink = true}};
  }

  // Unlike the ListenBrainz form, this one leaves its fields filled after a success; init would
  // put the saved key back into a new form anyway.
  void finish(std::optional<std::string> problem) {
    setState([&] {
      busy_ = false;
      problem_ = std::move(problem);
    });
  }

 private:
  void start(view::Context& context) {
    // Both fields are needed, so one blank field is enough to stop here. A key of "abc" with a
    // secret of two spaces gives the message and leaves busy_ false.
    if (base::text::isBlank(key_->text()) || base::text::isBlank(secret_->text())) {
      setState([this] { problem_ = "Paste both the API key and the shared secret of your Last.fm API account."; });
      return;
    }
    auto scrobbler = context.service<scrobble::LastFmScrobbler>();
    if (!scrobbler) return;
    setState([this] {
      busy_ = true;
      problem_.reset();
    });
    // The browser is opened through the program's launcher, which the panel's context reaches.
    std::weak_ptr<app::AppState> appState = context.service<app::AppState>();
    base::spawn(connectFrom(base::sharedFrom(this), scrobbler, appState, key_->text(), secret_->text()));
  }

  // Asks the scrobbler for the page where the user allows access, then opens it. As in the
  // ListenBrainz form, values are taken by copy and the state is kept alive until the end. The app
  // state is held weakly, so a slow request does not prolong its life; if it has gone, no page is
  // opened.
  static base::Task<> connectFrom(std::shared_ptr<LastFmFormState> state,
                                  std::shared_ptr<scrobble::LastFmScrobbler> scrobbler,
                                  std::weak_ptr<app::AppState> appState, std::string key, std::string secret) {
    std::optional<std::string> problem;
    std::optional<std::string> page;
    try {
      page = co_await scrobbler->connect(std::move(key), std::move(secret));
    } catch (const ScrobbleError& error) {
      switch (error.failure()) {
        case ScrobbleFailure::badKey:
          problem = "Last.fm doesn’t take that API key and shared secret. Copy both again from your API account.";
          break;
        case ScrobbleFailure::unreachable:
          problem = "Couldn’t reach Last.fm. Check your connection and try again.";
          break;
        default:
          problem = "Last.fm is busy. Try again in a minute.";
          break;
      }
    } catch (const std::exception&) {
      problem = kSomethingWrong;
    }
    // The browser is opened before the mounted check on purpose of order: the panel may already
    // have swapped this form for the allow step, and the user still needs the page. An address
    // that is not a web address is skipped, and after a failed connect there is no page at all.
    if (page && base::uri::isWebAddress(*page)) {
      if (auto held = appState.lock()) held->openInBrowser(*page);
    }
    if (!state->mounted()) co_return;
    state->finish(problem);
  }

  std::shared_ptr<view::TextController> key_ = std::make_shared<view::TextController>();
  std::shared_ptr<view::TextController> secret_ = std::make_shared<view::TextController>();
  bool busy_ = false;
  std::optional<std::string> problem_;
};

std::shared_ptr<view::StateBase> LastFmForm::createState() const { return std::make_shared<LastFmFormState>(); }

/// The step between the form and the connected row: the user allows access on Last.fm.
view::View allowRow(view::Context& context, std::shared_ptr<scrobble::LastFmScrobbler> scrobbler) {
  // The buttons hold the scrobbler weakly, so a row still on screen does not keep it alive.
  std::weak_ptr<scrobble::LastFmScrobbler> weak = scrobbler;
  return kit::KitRow{
      .title = "Allow Kestrune",
      .description = "Last.fm is open in your browser. Choose Yes, allow access there, then come back here.",
      // The buttons stand as far under the text as a form's first field does.
      .below = view::Row{
          .children = {view::View(kit::KitButton{.label = "Open again",
                                                 .onPress =
                                                     [weak, &context] {
                                                       auto held = weak.lock();
                                                       if (!held) return;
                                                       // The page is asked for at the press, not when the
                                                       // row is built, so the button opens the address of
                                                       // the sign-in as it stands then. If there is none
                                                       // any more, nothing happens.
                                                       if (auto page = held->allowPage()) openWebPage(context, *page);
                                                     },
                                                 .icon = fx::namedIcon("external-link"),
                                                 .kind = kit::KitButtonKind::secondary})
                           .keyed("lastfm.reopen"),
                       view::Gap{8},
                       view::View(
                           kit::KitButton{
                               .label = "Cancel",
                               .onPress =
                                   [weak] {
                                     if (auto held = weak.lock()) held->cancelConnect();
                                   },
                               .kind = kit::KitButtonKind::quiet})
                           .keyed("lastfm.cancel")},
          .shrink = true}};
}

}  // namespace

// Only exactly 1 takes the singular: 0 gives "0 plays" and 12 gives "12 plays".
std::string playsWaiting(std::int64_t count) { return count == 1 ? "1 play" : std::to_string(count) + " plays"; }

// The address is tested before the app state is looked up, so callers can pass on an address they
// received without testing it first. A missing app state ends the call just as quietly.
void openWebPage(view::Context& context, const std::string& uri) {
  if (!base::uri::isWebAddress(uri)) return;
  if (auto appState = context.service<app::AppState>()) appState->openInBrowser(uri);
}

view::View KitInputAddon::build(view::Context&) const {
  const bool enabled = static_cast<bool>(action);
  // The label is copied because the builder runs later, on hover changes too, and must not reach
  // back into this view object.
  const auto text = label;
  view::View addon = kit::KitPressable{
      .onTap = action,
      .builder = [text](view::Context&, bool hovered) -> view::View {
        return view::Row{
            .children = {view::Box{.width = 1, .fill = kAddonLine},
                         view::AnimatedBox{.box = {.padding = view::Insets::horizontal(16),
                                                   .align = view::Alignment{},
                                                   .fill = hovered ? kAddonHover : kAddonRest,
                                                   .child = view::Text{text, kit::kitStyle(12.5, {.weight = 550})}},
                                           .duration = base::Duration(120)}},
            .cross = view::CrossAxis::stretch,
            .shrink = true};
      },
      .ringRadius = 0,
      .label = label};
  // Dimming does not block presses by itself; the empty action passed to onTap is what makes the
  // press do nothing.
  return enabled ? addon : view::View(view::Opacity{.opacity = 0.45, .child = std::move(addon)});
}

// A missing token and a refused one both lead to the form, and the refused flag tells it which
// text to show. Once a token is saved and accepted, the notification from the scrobbler rebuilds
// this panel and the connected row takes the form's place.
view::View ListenBrainzAccountPanel::build(view::Context& context) const {
  auto scrobbler = context.watchService<scrobble::ListenBrainzScrobbler>();
  if (!scrobbler) return view::Gap{0};
  if (!scrobbler->token() || scrobbler->refused())
    return view::View(ListenBrainzForm{.refused = scrobbler->refused()}).keyed("listenbrainz.form");
  std::weak_ptr<scrobble::ListenBrainzScrobbler> weak = scrobbler;
  return connectedRow(
      scrobbler->user(),
      [weak] {
        if (auto held = weak.lock()) base::spawn(held->disconnect());
      },
      "listenbrainz");
}

// The order of the tests matters. A sign-in under way is looked for first, because until the user
// has allowed access there may be no session yet, and the next test would bring the form back over
// the waiting step. After that, a missing key, a missing session or a refusal leads to the form,
// and what remains is a working connection.
view::View LastFmAccountPanel::build(view::Context& context) const {
  auto scrobbler = context.watchService<scrobble::LastFmScrobbler>();
  if (!scrobbler) return view::Gap{0};
  if (scrobbler->signIn()) return allowRow(context, scrobbler);
  if (!scrobbler->key() || !scrobbler->session() || scrobbler->refused())
    return view::View(LastFmForm{.refused = scrobbler->refused()}).keyed("lastfm.form");
  std::weak_ptr<scrobble::LastFmScrobbler> weak = scrobbler;
  return connectedRow(
      scrobbler->user(),
      [weak] {
        // The scrobbler is looked up again at the press; if it has gone, there is nothing to
        // disconnect.
        if (auto held = weak.lock()) base::spawn(held->disconnect());
      },
      "lastfm");
}

}  // namespace settings_pages
