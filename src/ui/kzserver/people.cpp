/*
 * Shows the users and codes of one server in a single sorted list and carries out what their
 * buttons ask. The state holds the two lists as last read and build() makes the rows from them, so
 * nothing is edited locally: after a change the affected lists are read again. Reading, deleting
 * and resetting go through run(), which sets the busy flag and turns a failure into the sentence
 * at the top; access changes are saved by a function handed to the access dialog.
 * showKzServerPeople puts the list in a settings subpage where one can be opened, else in a
 * dialog.
 */
#include "ui/kzserver/people.hpp"

#include <cmath>

#include <fmt/format.h>

#include "backends/kzserver/kz_server_backend.hpp"
#include "base/clock.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/states.hpp"
#include "ui/kzserver/access_dialog.hpp"
#include "ui/kzserver/code_views.hpp"
#include "ui/kzserver/failure_text.hpp"
#include "ui/kzserver/kz_words.hpp"
#include "ui/kzserver/people_rows.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/dialog.hpp"
#include "ui/settings_kit/row_controls.hpp"
#include "ui/settings_kit/rows.hpp"
#include "ui/settings_kit/style.hpp"
#include "ui/settings_kit/subpage.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/navigator.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"

namespace ui::kzserver {

using backends::kzserver::KzAccess;
using backends::kzserver::KzInvite;
using backends::kzserver::KzResetCode;
using backends::kzserver::KzServerBackend;
using backends::kzserver::KzTime;
using backends::kzserver::KzUser;
using view::Box;
using view::View;

namespace {

constexpr base::Duration kCopiedHere{1600};
constexpr double kSortWidth = 140;
constexpr double kSortMenuWidth = 160;
constexpr double kDialogBodyWidth = 600;
constexpr double kDialogBodyHeight = 520;
constexpr double kQuestionWidth = 420;
constexpr double kCodeSpacing = 1;

// The text of a row. An empty third line is left out together with its gap, so callers pass ""
// when there is no access to show. The first line is kept to one line and cut with an ellipsis.
View lines(const std::string& first, const std::string& second, const std::string& third) {
  std::vector<View> column = {
      view::Text{first, kit::kitStyle(14, {.color = kit::kInk, .weight = 500}), {.ellipsis = true, .wrap = false}},
      view::Gap{3}, view::Text{second, kit::kitStyle(12.5, {.color = kit::kDescInk, .height = 1.45})}};
  if (!third.empty()) {
    column.push_back(view::Gap{2});
    column.push_back(view::Text{third, kit::kitStyle(12.5, {.color = kit::kDescInk, .height = 1.45})});
  }
  return view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch, .shrink = true};
}

View rowBox(View text, std::vector<View> trailing) {
  std::vector<View> row = {view::Expanded{.child = std::move(text)}};
  for (auto& each : trailing) {
    row.push_back(view::Gap{8});
    row.push_back(std::move(each));
  }
  return Box{.padding = {16, 14, 14, 14},
             .child = view::Row{.children = std::move(row), .cross = view::CrossAxis::center}};
}

/// One person on the server. The owner's row has no buttons; without an action its button is not offered.
struct UserRow {
  KzUser user;
  /// The name the code this person joined with was made for.
  std::optional<std::string> codeName;
  KzTime now;
  bool busy = false;
  // Empty where the server doesn't offer the feature; build() then leaves out the button.
  view::Action reset;
  view::Action access;
  view::Action takeAway;

  View build(view::Context&) const {
    std::vector<View> buttons;
    if (!user.owner) {
      // While busy a button stays in its place with an empty action, so the row doesn't change its
      // shape during a call.
      const auto unlessBusy = [this](const view::Action& action) { return busy ? view::Action() : action; };
      if (access) buttons.push_back(kit::KitButton{.label = "Access", .onPress = unlessBusy(access)});
      if (reset) buttons.push_back(kit::KitButton{.label = "Reset password", .onPress = unlessBusy(reset)});
      buttons.push_back(kit::KitButton{
          .label = "Take access away", .onPress = unlessBusy(takeAway), .kind = kit::KitButtonKind::danger});
    }
    // access doubles as the sign that the server offers the feature at all.
    const bool summary = access && !user.owner;
    return rowBox(lines(user.name, kzUserLine(user, codeName, now), summary ? user.access.summary() : ""),
                  std::move(buttons));
  }
};

/// One code not yet used. Its code shows, to copy, until it runs out; its access only where the server keeps it.
struct InviteRow {
  KzInvite invite;
  KzTime now;
  bool busy = false;
  // Set from the "access" feature, while the action below comes from "code-access": a server with
  // only the first shows a code's access without a button to change it.
  bool showAccess = false;
  /// Given only where a code's access can be changed; not offered once the code ran out.
  view::Action access;
  std::function<void(std::string)> copy;
  view::Action remove;

  View build(view::Context&) const {
    // Decides about both the access button and the code itself; deleting stays possible after the
    // code ran out.
    const bool runOut = invite.expiredAt(now);
    const auto title = kzInviteTitle(invite);
    std::vector<View> trailing;
    if (access && !runOut)
      trailing.push_back(kit::KitButton{.label = "Access", .onPress = busy ? view::Action() : access});
    // The invite may come without its code; then there is nothing to show or copy.
    if (invite.code && !runOut) {
      const auto code = *invite.code;
      trailing.push_back(kzCodeText(code, 13, kCodeSpacing));
      // Holds copies of the function and the code, so the press doesn't reach back into this row.
      // It isn't held back while busy, as copying asks nothing of the server.
      trailing.push_back(kit::KitIconButton{.icon = fx::namedIcon("copy"),
                                            .onPress = [copy = copy, code] { copy(code); },
                                            .label = "Copy the code for " + title,
                                            .tooltip = "Copy"});
    }
    trailing.push_back(kit::KitIconButton{.icon = fx::namedIcon("trash"),
                                          .onPress = busy ? view::Action() : remove,
                                          .label = "Delete the code for " + title,
                                          .tooltip = "Delete",
                                          .danger = true});
    return rowBox(lines(title, kzInviteLine(invite, now), showAccess ? invite.access.summary() : ""),
                  std::move(trailing));
  }
};

// A free coroutine with parameters by value: they are moved into its frame and live until the call
// ends. Were the lambda in codeAccess() a coroutine itself, its captures would live in the lambda
// object and could be gone after the first wait.
base::Task<> keepInviteAccess(std::shared_ptr<KzServerBackend> server, std::string id, KzAccess access) {
  co_await server->setInviteAccess(std::move(id), std::move(access));
}

base::Task<> keepUserAccess(std::shared_ptr<KzServerBackend> server, std::string id, KzAccess access) {
  co_await server->setUserAccess(std::move(id), std::move(access));
}

// A task with nothing to wait for. showKzServerPeople hands back tasks with plain return and so
// can't use co_return itself.
base::Task<> openedAtOnce() { co_return; }

// State of the list. The coroutines that read, delete and reset let their failures pass and run()
// catches them, so they have to be started through it. The actions that open a dialog check
// mounted() after the wait, because the screen can be gone by then.
class KzServerPeopleState : public view::State<KzServerPeople> {
 public:
  void init() override {
    // There are no lists until this first load ends; a failure leaves the Retry button, which
    // starts the same call.
    base::spawn(run([this] { return load(); }));
  }
  void dispose() override { copyTimer_.cancel(); }

  View build(view::Context&) override {
    std::vector<View> column;
    if (error_) {
      column.push_back(view::Text{*error_, kit::kitStyle(13, {.color = kit::kWarnInk, .height = 1.45})});
      column.push_back(view::Gap{14});
    }
    // Both lists are needed, as the code names of users come from the invites. load() may have
    // read the invites and failed on the users: then this still shows Retry. Once both were read,
    // a later failure only adds its sentence above the list.
    if (!invites_ || !users_) {
      // No error means the load is still running: run() clears error_ first, so pressing Retry
      // brings the spinner back.
      if (!error_)
        column.push_back(Box{.height = 80, .align = view::Alignment::center(), .child = fx::FxSpinner{.size = 20}});
      else
        column.push_back(Box{.align = view::Alignment::centerLeft(),
                             .child = kit::KitButton{.label = "Retry",
                                                     .onPress = [this] { base::spawn(run([this] { return load(); })); },
                                                     .icon = fx::namedIcon("refresh-cw")}});
      return view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch, .shrink = true};
    }
    // Read once, so that every row judges expiry by the same moment.
    const KzTime now{std::chrono::milliseconds(base::wallMs())};
    const auto names = kzCodeNames(*invites_);
    const auto open = kzOpenCodes(*invites_);
    column.push_back(heading(open.size()));
    column.push_back(view::Gap{14});
    std::vector<View> rows;
    // Weak, because the rows hold these actions and the state must not be kept alive by its own
    // views.
    const auto self = base::weakFrom(this);
    // Each action reaches the state only while the screen is shown.
    const auto act = [self](auto run) -> view::Action {
      // run is the callable handed to act here, not the member of that name. held keeps the state
      // alive while it is started.
      return [self, run] {
        if (auto held = self.lock(); held && held->mounted()) run(*held);
      };
    };
    // A row is either a person or a code: where user() is null, invite() is taken to point at a
    // code.
    for (const auto& row : kzPeopleRows(*users_, *invites_, byName_)) {
      if (const auto* user = row.user()) {
        const auto name = names.find(user->id);
        // A copy, since the next read replaces users_ while the row's actions may still hold the
        // person.
        const auto person = *user;
        // The prefix in the key keeps a user and a code apart should their ids be equal, and the
        // key lets a row be matched again when the sorting moves it.
        rows.push_back(
            View(UserRow{
                     .user = person,
                     .codeName = name == names.end() ? std::nullopt : std::optional(name->second),
                     .now = now,
                     .busy = busy_,
                     .reset = offers("recovery") ? act([person](auto& s) { base::spawn(s.reset(person)); }) : nullptr,
                     .access =
                         offers("access") ? act([person](auto& s) { base::spawn(s.personAccess(person)); }) : nullptr,
                     .takeAway = act([person](auto& s) { base::spawn(s.takeAway(person)); })})
                .keyed(view::Key("user:" + user->id)));
      } else {
        const auto code = *row.invite();
        rows.push_back(
            View(InviteRow{.invite = code,
                           .now = now,
                           .busy = busy_,
                           .showAccess = offers("access"),
                           .access = offers("code-access") ? act([code](auto& s) { base::spawn(s.codeAccess(code)); })
                                                           : nullptr,
                           .copy =
                               [self](const std::string& text) {
                                 if (auto held = self.lock(); held && held->mounted()) held->copy(text);
                               },
                           .remove = act(
                               [id = code.id](auto& s) { base::spawn(s.run([&s, id] { return s.deleteCode(id); })); })})
                .keyed(view::Key("code:" + code.id)));
      }
    }
    column.push_back(kit::KitGroup{.children = std::move(rows)});
    return view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch, .shrink = true};
  }

 private:
  const std::shared_ptr<KzServerBackend>& server() const { return view().server; }
  bool offers(const char* feature) const { return server()->features().contains(feature); }

  // Reads users_ without a check, so it is called only after build() has seen both lists.
  View heading(std::size_t openCodes) {
    view::Action make;
    if (!busy_) make = [this] { base::spawn(makeCode()); };
    const std::string subtitle = copied_ ? "Copied." : kzPeopleCounts(users_->size(), openCodes);
    return view::Row{
        .children = {view::Expanded{
                         .child = view::Column{.children = {view::Semantics{
                                                                .role = view::Role::heading,
                                                                .label = "People",
                                                                .child = view::Text{"People", kit::kitStyle(16, {.color =
                                                                                                                     kit::kInk,
                                                                                                                 .weight = 600})}},
                                                            view::Gap{3}, view::Text{subtitle, kit::kitStyle(12.5, {.color = kit::kDescInk})}},
                                               .cross = view::CrossAxis::stretch,
                                               .shrink =
                                                   true}},
                     kit::KitSelect{.label = byName_ ? "Name" : "Date added",
                                    .onTap = [this](view::Context& at) { openSortMenu(at); },
                                    .title = "Sort by",
                                    .width = kSortWidth},
                     view::Gap{10},
                     View(kit::KitButton{.label = "Make a code",
                                         .onPress = make,
                                         .icon = fx::namedIcon("plus"),
                                         .kind = kit::KitButtonKind::primary})
                         .keyed("kz.people.make")},
        .cross = view::CrossAxis::center};
  }

  void openSortMenu(view::Context& at) {
    const auto self = base::weakFrom(this);
    // Makes one action for each order. It only sets byName_ and rebuilds; the server isn't asked
    // again.
    const auto sortBy = [self](bool byName) {
      return [self, byName] {
        if (auto held = self.lock(); held && held->mounted()) held->setState([&] { held->byName_ = byName; });
      };
    };
    std::vector<fx::FxMenuEntry> entries = {
        {.label = "Date added",
         .leading = fx::FxMenuRadio{.selected = !byName_},
         .onTap = sortBy(false),
         .checked = !byName_},
        {.label = "Name", .leading = fx::FxMenuRadio{.selected = byName_}, .onTap = sortBy(true), .checked = byName_}};
    base::spawn(fx::showFxMenuBelow(at, std::move(entries), fx::MenuAlign::bottomLeft, {.minWidth = kSortMenuWidth}));
  }

  // ---- the server calls, each through `run` ----

  /// Marks busy while the action runs; a failure shows its sentence and leaves
  /// the lists as they were.
  base::Task<bool> run(std::function<base::Task<>()> action) {
    // Clearing error_ here takes the sentence of an earlier failure away as soon as something new
    // is tried.
    setState([this] {
      busy_ = true;
      error_.reset();
    });
    std::exception_ptr failure;
    try {
      // action is a parameter by value, so the callable and what it captured live in this frame
      // until the awaited task ends.
      co_await action();
    } catch (...) {
      failure = std::current_exception();
    }
    // The caller still learns the outcome when the screen is gone: true means the action threw
    // nothing.
    if (!mounted()) co_return !failure;
    setState([&] {
      busy_ = false;
      if (failure) error_ = kzFailureText(*server(), failure);
    });
    co_return !failure;
  }

  base::Task<> readInvites() {
    auto read = co_await server()->invites();
    // Reached only if the read succeeded; a failed one leaves the old list in place.
    if (mounted()) setState([&] { invites_ = std::move(read); });
  }

  base::Task<> readUsers() {
    auto read = co_await server()->users();
    if (mounted()) setState([&] { users_ = std::move(read); });
  }

  base::Task<> load() {
    co_await readInvites();
    co_await readUsers();
  }

  base::Task<> deleteCode(std::string id) {
    co_await server()->deleteInvite(std::move(id));
    co_await readInvites();
  }

  base::Task<> removePerson(std::string id) {
    // Both lists are read again, since build() draws on the two for its rows and names.
    co_await server()->removeUser(std::move(id));
    co_await readInvites();
    co_await readUsers();
  }

  // run() passes back only success or failure, so the code travels through made, which this
  // coroutine and reset() share.
  base::Task<> makeReset(std::string id, std::shared_ptr<std::optional<KzResetCode>> made) {
    *made = co_await server()->makeResetCode(std::move(id));
    co_await readUsers();
  }

  // ---- the actions ----

  base::Task<> makeCode() {
    // The dialog's result isn't looked at: the lists are read again after it closes, with a code
    // made or not.
    co_await showKzMakeCode(context(), server());
    if (mounted()) co_await run([this] { return load(); });
  }

  void copy(const std::string& code) {
    context().stage().host().setClipboardText(code);
    // The earlier timer would end the note too soon: copied at 0 and at 1000 ms, it stays until
    // 1000 + 1600 = 2600 ms.
    copyTimer_.cancel();
    setState([this] { copied_ = true; });
    copyTimer_ = base::after(kCopiedHere, [this] {
      if (mounted()) setState([this] { copied_ = false; });
    });
  }

  base::Task<> codeAccess(KzInvite invite) {
    // Held by the save function below, so saving doesn't depend on this screen.
    const auto kz = server();
    const auto title = invite.forName ? "What " + *invite.forName + " can do and see" : "What they can do and see";
    auto saved = co_await showKzAccessDialog(
        context(), invite.access, kz, title,
        [kz, id = invite.id](KzAccess access) { return keepInviteAccess(kz, id, std::move(access)); });
    // Saving was handed to the dialog; only the reading again goes through run(). Leaving the
    // dialog without a result changes nothing here.
    if (saved && mounted()) co_await run([this] { return readInvites(); });
  }

  base::Task<> personAccess(KzUser user) {
    const auto kz = server();
    auto saved = co_await showKzAccessDialog(
        context(), user.access, kz, "What " + user.name + " can do and see",
        [kz, id = user.id](KzAccess access) { return keepUserAccess(kz, id, std::move(access)); });
    // A person's access is shown from users_, so that list alone is read again.
    if (saved && mounted()) co_await run([this] { return readUsers(); });
  }

  base::Task<> reset(KzUser user) {
    auto made = std::make_shared<std::optional<KzResetCode>>();
    const bool done = co_await run([this, id = user.id, made] { return makeReset(id, made); });
    // A failed run() has already put its sentence on the screen, so there is nothing more to do
    // here.
    if (!done || !*made || !mounted()) co_return;
    co_await showKzResetCode(context(), server()->displayName(), user.name, **made);
  }

  base::Task<> takeAway(KzUser user) {
    const auto name = user.name;
    const auto serverName = server()->displayName();
    const bool yes =
        co_await fx::answeredYes(fx::showFxDialog<bool>(context(), [name, serverName](view::Context& c) -> View {
          // The buttons are pressed later than this build, so they look the context up through the
          // reference and do nothing when it gives null.
          const auto ref = view::ContextRef(c);
          return fx::FxAlertDialog{
              .title = "Take " + name + "\u2019s access away?",
              .content = Box{.width = kQuestionWidth,
                             .child = view::Text{name + " can no longer sign in to " + serverName +
                                                     ", and every device signed in as " + name + " is signed out.",
                                                 kit::kitStyle(13.5, {.color = kit::kDescInk, .height = 1.5})}},
              .actions = {fx::FxPill{.label = "Cancel",
                                     .onTap =
                                         [ref] {
                                           if (auto* here = ref.get()) view::navigatorOf(*here).pop(false);
                                         }},
                          fx::FxPill{.label = "Take access away",
                                     .onTap =
                                         [ref] {
                                           if (auto* here = ref.get()) view::navigatorOf(*here).pop(true);
                                         },
                                     .primary = true}}};
        }));
    // Anything but a yes ends here, before the server has been asked.
    if (!yes || !mounted()) co_return;
    co_await run([this, id = user.id] { return removePerson(id); });
  }

  // No value means not read yet, which build() treats apart from a list that is empty.
  std::optional<std::vector<KzInvite>> invites_;
  std::optional<std::vector<KzUser>> users_;
  bool byName_ = false;
  std::optional<std::string> error_;
  bool busy_ = false;
  bool copied_ = false;
  base::Timer copyTimer_;
};

// The key holds the backend's address, so another server's list doesn't take over the state, and
// with it the lists, of the one shown before.
View peopleOf(const std::shared_ptr<KzServerBackend>& server) {
  return View(KzServerPeople{.server = server}).keyed(view::Key(fmt::format("kz.people.{}", fmt::ptr(server.get()))));
}

}  // namespace

std::shared_ptr<view::StateBase> KzServerPeople::createState() const { return std::make_shared<KzServerPeopleState>(); }

base::Task<> showKzServerPeople(view::Context& context, std::shared_ptr<KzServerBackend> server) {
  const std::string title = "People on " + server->displayName();
  // open may be empty even where a SettingsNav is found; both are needed for the subpage.
  if (const auto* nav = context.read<kit::SettingsNav>(); nav && nav->open) {
    nav->open(kit::SettingsSubpage{.title = title,
                                   .subtitle = "Everyone with an account, and the codes you made for "
                                               "people to join.",
                                   .backLabel = "Sources",
                                   .builder = [server](view::Context&) { return peopleOf(server); }});
    // The subpage lives on in the settings, so the task ends now; the dialog below ends its task
    // only when it closes.
    return openedAtOnce();
  }
  return fx::untilClosed(fx::showFxDialog<bool>(context, [server, title](view::Context& c) -> View {
    const auto ref = view::ContextRef(c);
    return kit::KitDialog{.title = title,
                          .body = Box{.width = kDialogBodyWidth,
                                      .height = kDialogBodyHeight,
                                      .child = view::Scroll{.segments = {view::Piece{.child = peopleOf(server)}}}},
                          .actions = {fx::FxPill{.label = "Close",
                                                 .onTap =
                                                     [ref] {
                                                       if (auto* here = ref.get()) view::navigatorOf(*here).pop();
                                                     }}},
                          .width = kDialogBodyWidth + 56};
  }));
}

}  // namespace ui::kzserver
