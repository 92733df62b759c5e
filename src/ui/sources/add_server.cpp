/*
 * Shows a modal whose state moves between three views: a list of server kinds, a form for the
 * picked kind, and a Quick Connect code screen; a KZ Server replaces the form with steps from a
 * shared KzSteps object. Each path to a connection ends in close(), which pops the route with a
 * ServerAction, and runAction awaits that action once the route has returned it. Actions therefore
 * capture copies of what was typed, not the dialog's state. Text controllers outlive a change of
 * kind, so a typed address survives it. handedOver_ must be set before close() when a live Quick
 * Connect session goes along with the action.
 */
#include "ui/sources/add_server.hpp"

#include "app/app_state.hpp"
#include "app/plex_account.hpp"
#include "app/server_connections.hpp"
#include "backends/jellyfin/jellyfin_errors.hpp"
#include "base/clock.hpp"
#include "base/text.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/source_mark.hpp"
#include "ui/fx/states.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/input.hpp"
#include "ui/settings_kit/pressable.hpp"
#include "ui/settings_kit/style.hpp"
#include "ui/sources/glide_height.hpp"
#include "ui/sources/kz_steps.hpp"
#include "ui/sources/server_kinds.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/navigator.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"

namespace sources {

using view::Box;
using view::Color;
using view::Insets;
using view::View;

namespace {

constexpr double kBodyWidth = 440;
constexpr double kFieldHeight = 44;
constexpr double kFieldFont = 14;
/// How often a running Quick Connect is asked whether its code was entered.
constexpr base::Duration kQuickConnectPoll = std::chrono::seconds(2);
// Status codes that end a Quick Connect wait for good; askApproved treats other failures as
// passing and lets the timer ask again.
constexpr int kCodeExpired = 404;
constexpr int kQuickConnectRefused = 401;

// Waits for the dialog's result, then for the action in it. Both checks are needed: the optional
// is empty when the dialog closed without a result, and calling an empty std::function would
// throw. The action stays in this coroutine's frame until its task has ended, so its captures live
// that long.
base::Task<> runAction(base::Task<std::optional<ServerAction>> shown) {
  auto action = co_await std::move(shown);
  if (action && *action) co_await (*action)();
}

// Wraps an ordinary callback as a task so that it fits ServerAction. The callback is taken by
// value because the coroutine may run after the caller's copy is gone; an empty one does nothing.
base::Task<> callPlain(std::function<void()> fn) {
  if (fn) fn();
  co_return;
}

/// One kind as a block: its logo, name and description; a chevron while it is to be picked, "Change" once
/// picked when it may be changed.
View kindBlock(const ServerKind& kind, bool picked, bool changeable, view::Action onTap) {
  const auto name = kind.name;
  // A picked KZ Server's steps say it all themselves.
  const auto desc = picked && kind.kind == "kzserver" ? std::string() : kind.desc;
  const auto mark = kind.kind;
  // A picked block reacts to a press only when "Change" is shown. While editing, with a single
  // offered kind, or while busy, the caller passes changeable as false and the block gets no tap
  // action.
  const bool showChange = picked && changeable && onTap;
  return kit::KitPressable{
      .onTap = picked && !showChange ? view::Action() : onTap,
      .builder = [name, desc, mark, picked, showChange](view::Context& c, bool hovered) -> View {
        const auto& fx = theme::fxOf(c);
        std::vector<View> text = {view::Text{name, kit::kitStyle(14, {.weight = 600})}};
        if (!desc.empty()) {
          text.push_back(view::Gap{2});
          text.push_back(view::Text{desc, kit::kitDesc()});
        }
        std::vector<View> line = {
            kit::KitIconTile{
                .content = fx::SourceMark{.kind = mark, .size = 22}, .size = 40, .radius = 10, .bordered = true},
            view::Gap{14},
            view::Expanded{.child = view::Column{.children = text, .cross = view::CrossAxis::start, .shrink = true}}};
        if (!picked) {
          line.push_back(fx::FxIcon{.icon = fx::namedIcon("chevron-right"), .size = 16, .color = fx.colors.faint});
        } else if (showChange) {
          line.push_back(
              view::Text{"Change", kit::kitStyle(12.5, {.color = hovered ? 0xFFD9D0FF : 0xFFB9A8FF, .weight = 500})});
        }
        return view::AnimatedBox{.box = Box{.padding = Insets::symmetric(14, 12),
                                            .fill = hovered ? Color(0xFF1F1F26) : Color(0xFF17171C),
                                            .radius = 12,
                                            .border = {1, hovered ? Color(0xFF34343E) : Color(0xFF26262E)},
                                            .child = view::Row{.children = line, .cross = view::CrossAxis::center}},
                                 .duration = base::Duration(120)};
      },
      .ringRadius = 12,
      .label = picked ? name + ": change" : name};
}

View field(const std::string& label, View input) {
  return view::Column{.children = {kit::KitFieldLabel{.label = label}, view::Gap{8}, std::move(input)},
                      .cross = view::CrossAxis::stretch,
                      .shrink = true};
}

// Holds the dialog's progress. quickConnect_ decides first which view is built, then picked_;
// without either, the list of kinds is shown.
class AddServerDialogState final : public view::State<AddServerDialog> {
 protected:
  void init() override {
    const auto& o = view().options;
    offered_ = offeredKinds(o.kinds, static_cast<bool>(o.onPlex));
    // An edited server fixes the kind, and a single offered kind is picked at once, so the list
    // appears only when there is a real choice or nothing to offer.
    if (o.editing) {
      picked_ = o.editing->saved.kind;
    } else if (offered_.size() == 1) {
      picked_ = offered_.front().kind;
    }
    // A pairing link wins over the saved address; with neither, the field starts empty.
    url_ = std::make_shared<view::TextController>(o.pairLink                          ? *o.pairLink
                                                  : o.editing && o.editing->saved.url ? *o.editing->saved.url
                                                                                      : "");
    user_ = std::make_shared<view::TextController>(o.editing && o.editing->saved.user ? *o.editing->saved.user : "");
    // A failed add is reported by the application state in its own place; every opening starts afresh, the
    // password never filled in again.
    password_ = std::make_shared<view::TextController>();
    // Must come after url_ is created, because kzSteps() hands that controller to the steps it
    // constructs.
    if (picked_ == "kzserver") kzSteps().listen();
  }

  void dispose() override {
    if (kz_) kz_->close();
    poll_.cancel();
    // A session still waiting for its code is cancelled on the server connections when the dialog
    // goes, for instance through Cancel. After a handover the closing action owns it and still has
    // to finish it, so it is left alone.
    if (quickConnect_ && !handedOver_) {
      if (auto state = state_.lock()) state->connections().cancelJellyfinQuickConnect(quickConnect_);
    }
    quickConnect_.reset();
  }

  View build(view::Context& context) override {
    const auto& fx = theme::fxOf(context);
    const auto& o = view().options;
    // Kept as a weak pointer on each build so that dispose() can reach the application state
    // without looking it up through the context.
    state_ = context.service<app::AppState>();
    if (quickConnect_) return quickConnectView(context);
    // With one kind there is nothing to change to, and an edited server keeps its kind.
    const bool changeable = !o.editing && offered_.size() >= 2;
    if (picked_ == "kzserver") return kzView(context, changeable);
    std::vector<View> body;
    if (!picked_) {
      for (const auto& kind : offered_) {
        if (!body.empty()) body.push_back(view::Gap{8});
        body.push_back(kindBlock(kind, false, false, [this, kind] { pick(kind.kind); }));
      }
    } else {
      const auto* kind = kindOf(*picked_);
      if (kind) {
        // Going back to the list clears the kind and the error but not the controllers, so an
        // address typed for Jellyfin is still there after picking Subsonic. While a Quick Connect
        // is being requested the block cannot be changed, since the answer belongs to the Jellyfin
        // form.
        body.push_back(kindBlock(*kind, true, changeable && !busy_, [this] {
          setState([this] {
            picked_.reset();
            error_.reset();
          });
        }));
      }
    }
    // Plex has no address or password here: its body is the kind block alone and its button leads
    // to signInToPlex().
    if (picked_ && *picked_ != "plex") {
      const auto* kind = kindOf(*picked_);
      body.push_back(view::Gap{20});
      body.push_back(field("Server address", kit::KitInput{.controller = url_,
                                                           .hint = kind ? kind->hint : "",
                                                           .enabled = !busy_,
                                                           .autofocus = true,
                                                           .label = "Server address",
                                                           .height = kFieldHeight,
                                                           .fontSize = kFieldFont}));
      body.push_back(view::Gap{14});
      body.push_back(field("Username", kit::KitInput{.controller = user_,
                                                     .enabled = !busy_,
                                                     .label = "Username",
                                                     .height = kFieldHeight,
                                                     .fontSize = kFieldFont}));
      body.push_back(view::Gap{14});
      body.push_back(field("Password", kit::KitInput{.controller = password_,
                                                     .enabled = !busy_,
                                                     .onSubmit = [this](const std::string&) { connect(); },
                                                     .label = "Password",
                                                     .obscure = true,
                                                     .height = kFieldHeight,
                                                     .fontSize = kFieldFont}));
      // The error takes the place of the Quick Connect hint. It is set only by the Quick Connect
      // paths, since password sign-ins report their failures after the dialog has closed.
      if (error_) {
        body.push_back(view::Gap{14});
        body.push_back(view::Text{*error_, fx.row.withColor(fx.colors.warn)});
      } else if (*picked_ == "jellyfin") {
        body.push_back(view::Gap{14});
        body.push_back(view::Text{
            "Quick Connect signs you in with a code instead, from another Jellyfin app where you are signed in.",
            fx.small.withColor(fx.colors.faint)});
      }
    }
    std::vector<View> actions = {view::Expanded{.child = view::Gap{}}};
    if (picked_ && *picked_ == "jellyfin") {
      actions.push_back(fx::FxPill{.label = busy_ ? "Asking\u2026" : "Use Quick Connect",
                                   .onTap = busy_ ? view::Action() : view::Action([this] { startQuickConnect(); })});
      actions.push_back(view::Gap{8});
    }
    actions.push_back(fx::FxPill{.label = "Cancel", .onTap = [this] { view::navigatorOf(this->context()).pop(); }});
    if (picked_) {
      // A Plex server's connection comes from the account: editing it means signing in to Plex again.
      const bool plex = *picked_ == "plex";
      actions.push_back(view::Gap{8});
      // An empty action disables the button while a Quick Connect is being requested, so a
      // password sign-in cannot start beside it.
      actions.push_back(fx::FxPill{.label = plex ? "Sign in" : "Connect",
                                   .onTap = busy_  ? view::Action()
                                            : plex ? view::Action([this] { signInToPlex(); })
                                                   : view::Action([this] { connect(); }),
                                   .primary = true});
    }
    return frame(o.editing ? "Edit connection" : "Add a server", body, actions);
  }

 private:
  // Creates the steps on first use and returns the same object afterwards, so progress is kept
  // across rebuilds. The host callbacks hold only a weak pointer to this state: the state owns the
  // steps, and a strong one would form a cycle that keeps both alive.
  KzSteps& kzSteps() {
    if (!kz_) {
      const auto& o = view().options;
      auto weak =
          std::weak_ptr<AddServerDialogState>(std::static_pointer_cast<AddServerDialogState>(shared_from_this()));
      KzStepsHost host{.update =
                           [weak](const std::function<void()>& change) {
                             if (auto self = weak.lock(); self && self->mounted()) {
                               self->setState(change);
                             } else if (change) {
                               // Once the dialog is unmounted there is nothing to rebuild, but the
                               // change is still applied so that the steps' own data stays
                               // consistent.
                               change();
                             }
                           },
                       .open =
                           [weak] {
                             // Counts as closed from the moment of handover, even though the route
                             // may still be mounted.
                             auto self = weak.lock();
                             return self && self->mounted() && !self->handedOver_;
                           },
                       .handOver =
                           [weak](std::function<base::Task<>()> action) {
                             // The flag lets only the first handover through; a second one would
                             // pop the navigator again and could take away the route below.
                             if (auto self = weak.lock(); self && self->mounted() && !self->handedOver_) {
                               self->handedOver_ = true;
                               self->close(ServerAction(std::move(action)));
                             }
                           }};
      kz_ = base::make<KzSteps>(std::move(host), context().service<app::AppState>(), url_, o.editing, o.setupCode);
    }
    return *kz_;
  }

  /// A picked KZ Server: its steps, under its kind block while the step leaves it.
  View kzView(view::Context& context, bool changeable) {
    auto& kz = kzSteps();
    std::vector<View> body;
    if (kz.showsKind())
      if (const auto* kind = kindOf("kzserver")) {
        body.push_back(kindBlock(*kind, true, changeable && !kz.busy(), [this] {
          setState([this] {
            // Only the error is cleared; kz_ itself is kept and is used again if KZ Server is
            // picked once more.
            picked_.reset();
            if (kz_) kz_->clearError();
          });
        }));
        body.push_back(view::Gap{20});
      }
    for (auto& part : kz.body(context)) body.push_back(std::move(part));
    std::vector<View> actions = {
        view::Expanded{.child = view::Gap{}},
        fx::FxPill{.label = "Cancel", .onTap = [this] { view::navigatorOf(this->context()).pop(); }}, view::Gap{8}};
    for (auto& action : kz.actions()) actions.push_back(std::move(action));
    return frame(kz.title(), body, actions);
  }

  // The shared shell of all three views: heading, body and button row. Only the body sits in
  // GlideHeight, so the title and buttons are not part of what it wraps.
  View frame(const std::string& title, const std::vector<View>& body, const std::vector<View>& actions) {
    const auto& fx = theme::fxOf(context());
    View column = view::Column{
        .children = {view::Semantics{
                         .role = view::Role::heading, .label = title, .child = view::Text{title, fx.heading}},
                     view::Gap{18},
                     GlideHeight{.child =
                                     view::Column{.children = body, .cross = view::CrossAxis::stretch, .shrink = true}},
                     view::Gap{24}, view::Row{.children = actions, .cross = view::CrossAxis::center}},
        .cross = view::CrossAxis::stretch,
        .shrink = true};
    // The extra 48 is the padding of 24 on both sides: 488 wide outside leaves kBodyWidth, 440,
    // for the content.
    return fx::FxDialog{.child = Box{.width = kBodyWidth + 48, .padding = Insets::all(24), .child = column},
                        .role = view::Role::alertDialog,
                        .label = title};
  }

  /// The code to enter elsewhere, while the server is asked whether it was.
  View quickConnectView(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    std::vector<View> body = {
        view::Text{"In Jellyfin on your phone, in a browser or in another app where you are signed in, open your "
                   "profile, then Quick Connect, and enter this code.",
                   fx.row.withSize(13.5).withColor(fx.colors.muted)},
        view::Gap{24},
        Box{.align = view::Alignment::center(),
            .child =
                view::IntrinsicWidth{
                    .child = view::SelectableText{.text = spacedCode(quickConnect_->code()),
                                                  .style = theme::monoAt(34, fx.colors.text, 500).withTracking(4),
                                                  .multiline = false}}},
        view::Gap{20},
        view::Row{.children = {fx::FxSpinner{.size = 14}, view::Gap{10}, view::Text{"Waiting for the code", fx.small}},
                  .main = view::MainAxis::center,
                  .cross = view::CrossAxis::center}};
    std::vector<View> actions = {
        view::Expanded{.child = view::Gap{}}, fx::FxPill{.label = "Back", .onTap = [this] { back(std::nullopt); }},
        view::Gap{8}, fx::FxPill{.label = "Cancel", .onTap = [this] { view::navigatorOf(this->context()).pop(); }}};
    return frame("Quick Connect", body, actions);
  }

  // Sets busy_ before the request is spawned, so a second press finds it set and returns.
  // askToStart clears it when the answer arrives.
  void startQuickConnect() {
    auto state = context().service<app::AppState>();
    if (busy_ || !state) return;
    setState([this] {
      busy_ = true;
      error_.reset();
    });
    base::spawn(askToStart(state, std::string(base::text::trim(url_->text())), view().options.editing));
  }

  base::Task<> askToStart(std::shared_ptr<app::AppState> state, std::string address,
                          std::shared_ptr<app::ServerSource> editing) {
    auto started = co_await state->connections().startJellyfinQuickConnect(address, editing);
    // The dialog may have closed during the wait. The new session was not yet in quickConnect_, so
    // dispose() could not cancel it and it has to be cancelled here.
    if (!mounted()) {
      if (started.quickConnect) state->connections().cancelJellyfinQuickConnect(started.quickConnect);
      co_return;
    }
    setState([&] {
      busy_ = false;
      quickConnect_ = started.quickConnect;
      error_ = started.quickConnect ? std::nullopt : started.error;
    });
    // Without a session the form is shown again, with the error the server connections returned,
    // if there was one.
    if (!quickConnect_) co_return;
    // The timer holds a weak reference, so it does not keep a closed dialog alive. A tick is
    // skipped while asking_ is set: if an answer takes five seconds, the ticks that fall in
    // between send nothing.
    poll_ = base::every(kQuickConnectPoll, [self = base::weakFrom(this)] {
      if (auto s = self.lock(); s && s->mounted() && s->quickConnect_ && !s->asking_) {
        base::spawn(s->askApproved(s->quickConnect_));
      }
    });
  }

  /// One ask at a time: a slow answer never overlaps the next tick's.
  base::Task<> askApproved(std::shared_ptr<backends::jellyfin::JellyfinQuickConnect> asked) {
    asking_ = true;
    bool approved = false;
    std::optional<std::string> refused;
    try {
      approved = co_await asked->approved();
    } catch (const backends::jellyfin::JellyfinHttpException& e) {
      if (e.statusCode() == kCodeExpired) {
        refused = "The code expired before it was entered. Start again for a new one.";
      } else if (e.statusCode() == kQuickConnectRefused) {
        refused = "The server stopped taking Quick Connect. Sign in with your password.";
      }
    } catch (const std::exception&) {
      // Network failures and time-outs: the next tick asks again.
    }
    // Cleared before the early return below, otherwise an answer for an abandoned session would
    // block polling for the next one.
    asking_ = false;
    // Drops an answer that came too late: the user may have pressed Back, which empties
    // quickConnect_, or already started another session, which replaces it.
    if (!mounted() || asked != quickConnect_) co_return;
    if (refused) {
      back(refused);
    } else if (approved) {
      poll_.cancel();
      // Set before close() so that dispose() does not cancel the session the action is about to
      // finish. The action's own capture of the session keeps it alive after quickConnect_ is
      // reset.
      handedOver_ = true;
      auto state = context().service<app::AppState>();
      auto editing = view().options.editing;
      close(ServerAction(
          [state, asked, editing] { return state->connections().finishJellyfinQuickConnect(asked, editing); }));
    }
  }

  /// Leaves the Quick Connect for the form, with `error` under it.
  void back(std::optional<std::string> error) {
    poll_.cancel();
    if (quickConnect_) {
      if (auto state = context().service<app::AppState>())
        state->connections().cancelJellyfinQuickConnect(quickConnect_);
    }
    setState([&] {
      quickConnect_.reset();
      error_ = std::move(error);
    });
  }

  // Searches the whole list of kinds, not just the offered ones, so an edited server's kind is
  // found even when it is not on offer. Returns null for an unknown id; callers then leave out the
  // block and the hint.
  const ServerKind* kindOf(const std::string& id) const {
    for (const auto& kind : serverKinds()) {
      if (kind.kind == id) return &kind;
    }
    return nullptr;
  }

  // Plex needs nothing from this dialog, so choosing it from the list closes at once with the
  // sign-in as the action. Other kinds switch to their form or steps.
  void pick(const std::string& kind) {
    if (kind == "plex") {
      close(ServerAction([plex = view().options.onPlex] { return callPlain(plex); }));
      return;
    }
    setState([&] {
      picked_ = kind;
      error_.reset();
    });
    if (kind == "kzserver") kzSteps().listen();
  }

  // Reached when Plex was picked on opening, as the edited server's kind or the only one offered.
  // Without onPlex, the account's own sign-in is spawned, so the task of showAddServerDialog does
  // not wait for it. With neither a callback nor an application state, the dialog stays open.
  void signInToPlex() {
    auto plex = view().options.onPlex;
    if (!plex) {
      auto state = context().service<app::AppState>();
      if (!state) return;
      plex = [state] { base::spawn(state->plex().startSignIn()); };
    }
    close(ServerAction([plex] { return callPlain(plex); }));
  }

  // Also runs when Enter is pressed in the password field, where no disabled button guards it, so
  // it checks the kind and busy_ itself.
  void connect() {
    if (!picked_ || *picked_ == "plex" || busy_) return;
    auto state = context().service<app::AppState>();
    if (!state) return;
    auto address = std::string(base::text::trim(url_->text()));
    auto user = std::string(base::text::trim(user_->text()));
    // Address and user name are trimmed, the password is not: spaces at its ends may belong to it.
    auto password = password_->text();
    auto editing = view().options.editing;
    if (*picked_ == "subsonic") {
      close(ServerAction([state, address, user, password, editing] {
        return state->connections().connectSubsonic(address, user, password, editing);
      }));
    } else {
      // Every kind but Subsonic that reaches this form takes this path, so an "emby" pick connects
      // through connectJellyfin as well.
      close(ServerAction([state, address, user, password, editing] {
        return state->connections().connectJellyfin(address, user, password, editing);
      }));
    }
  }

  void close(ServerAction action) { view::navigatorOf(context()).pop(std::move(action)); }

  std::vector<ServerKind> offered_;
  std::optional<std::string> picked_;
  // Shared with KzSteps, so the address is the same text in the form and in the steps.
  std::shared_ptr<view::TextController> url_;
  std::shared_ptr<view::TextController> user_;
  std::shared_ptr<view::TextController> password_;
  std::optional<std::string> error_;
  // True only between the request for a Quick Connect and its answer; it disables the fields and
  // the buttons that start a connection.
  bool busy_ = false;
  std::weak_ptr<app::AppState> state_;
  std::shared_ptr<backends::jellyfin::JellyfinQuickConnect> quickConnect_;
  base::Timer poll_;
  bool asking_ = false;
  // The dialog has given its result away: a Quick Connect session is no longer its to cancel, and
  // the KZ steps see it as closed.
  bool handedOver_ = false;
  std::shared_ptr<KzSteps> kz_;
};

}  // namespace

std::shared_ptr<view::StateBase> AddServerDialog::createState() const {
  return std::make_shared<AddServerDialogState>();
}

// Reads the context before returning and is no coroutine itself, so the reference is not held
// while the dialog is open. The builder captures copies of the options and the state because it
// runs later.
base::Task<> showAddServerDialog(view::Context& context, AddServerOptions options) {
  auto state = context.service<app::AppState>();
  auto shown = fx::showFxDialog<ServerAction>(context, [options, state](view::Context&) -> View {
    View dialog = AddServerDialog{options};
    // The route is built on the root navigator, which may sit above the provider of the application state.
    return state ? View(view::ProvideService<app::AppState>{.service = state, .child = dialog}) : dialog;
  });
  return runAction(std::move(shown));
}

// "123456" becomes "123 456". Only the display is spaced; the session keeps its code unchanged.
std::string spacedCode(const std::string& code) {
  if (code.size() != 6) return code;
  return code.substr(0, 3) + " " + code.substr(3);
}

}  // namespace sources
