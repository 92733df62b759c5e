/*
 * Builds the panel that lists the connected servers and lets them be added, retried, renamed,
 * signed out and removed. The panel's state sorts the sources by kind into cards: Plex and KZ
 * Server sources are gathered under one heading per kind, the others get a card apiece. It hands
 * down the busy flag, the set of open tags, the toggle and this computer's addresses, from which a
 * row's place is made. Rows read their source afresh at build, and their buttons spawn tasks on
 * the app state, which the panel watches in order to build again.
 */
#include "ui/sources/server_panel.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "app/app_state.hpp"
#include "app/plex_account.hpp"
#include "app/server_connections.hpp"
#include "app/server_reopening.hpp"
#include "backends/kzserver/kz_server_backend.hpp"
#include "backends/plex/plex_backend.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "state/app_settings.hpp"
#include "state/notices.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/source_mark.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/kzserver/change_name.hpp"
#include "ui/kzserver/pair_device.hpp"
#include "ui/kzserver/people.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/leave.hpp"
#include "ui/settings_kit/rows.hpp"
#include "ui/settings_kit/style.hpp"
#include "ui/sources/add_server.hpp"
#include "ui/sources/confirm.hpp"
#include "ui/sources/editable_name.hpp"
#include "ui/sources/libraries.hpp"
#include "ui/sources/texts.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/text.hpp"

namespace sources {

using view::Box;
using view::View;

namespace {

// Measured against the width the heading is given, not the window: at 480 the buttons still stand
// beside the text, at 479 they go below it.
constexpr double kWideHead = 480;
constexpr double kCardGap = 12;
// Height of the line that tells of the artists pass. It is taken up with or without progress to
// show, so a card keeps its height when a pass starts or ends.
constexpr double kArtistsLine = 18;
/// Where the text of a Plex server's row starts: its padding, tile and gap.
constexpr double kRowTextIndent = 14 + 36 + 12;

const view::TextStyle& titleStyle() {
  static const auto style = kit::kitStyle(15, {.weight = 600});
  return style;
}

/// The parts that are there, between middle dots.
std::string joined(std::vector<std::string> parts) {
  // Empty parts go first, as a join would leave a stray dot for them: {"Jellyfin", "", "remote"}
  // gives "Jellyfin · remote".
  std::erase_if(parts, [](const std::string& part) { return part.empty(); });
  return base::text::join(parts, " \u00b7 ");
}

/// The libraries-on and audiobook counts of a connected source.
std::string libraryCountOf(const app::ServerSource& source, const state::AppSettings* settings) {
  // Needs a connected source: the backend is used without a test, so callers ask for the count in
  // their connected branch. Without settings the audiobook count stays 0.
  const auto libraries = source.backend()->libraries();
  int off = 0;
  int books = 0;
  for (const auto& library : libraries) {
    // A library that is off counts as off alone, even when it is also marked as audiobooks. With
    // five libraries, one off and marked and another on and marked, the text is made from 5, 1 and
    // 1. The off list holds the server's own ids, the settings hold ids of the combined library,
    // hence the tag in the second test.
    if (source.saved.librariesOff.contains(library.id)) {
      ++off;
    } else if (settings && settings->bookLibraries().contains(combinedLibraryId(source.saved.tag, library.id))) {
      ++books;
    }
  }
  return libraryCountText(static_cast<int>(libraries.size()), off, books);
}

// Waits for the answer to a question its caller has put, and does nothing on no. State and source
// are taken by value because a coroutine can outlive the call that made it: the copies in its
// frame keep both alive until the removal ends.
base::Task<> removeIfYes(base::Task<bool> asked, std::shared_ptr<app::AppState> state,
                         std::shared_ptr<app::ServerSource> source) {
  if (co_await std::move(asked)) co_await state->connections().removeServer(source);
}

void confirmRemove(view::Context& context, std::shared_ptr<app::AppState> state,
                   std::shared_ptr<app::ServerSource> source) {
  const auto name = source->name();
  base::spawn(removeIfYes(confirm(context, "Remove",
                                  "Its music leaves your collection; your other sources stay. Nothing on the server "
                                  "changes, and adding it again brings it all back.",
                                  "Remove " + name + "?"),
                          state, source));
}

}  // namespace

// The address is tested ahead of the connection kind, since a server on this very computer may
// also count as a local connection and would then read "on your network". A backend that gives no
// address falls through to the second test. The words start in lower case; a caller that wants a
// capital makes it.
std::string serverWhere(const kz::MusicBackend& backend, const kz::ThisComputer& computer) {
  if (const auto address = backend.serverAddress(); address && computer.has(address->host)) return "on your computer";
  if (backend.isLocalConnection()) return "on your network";
  return "remote";
}

View ServerHead::build(view::Context&) const {
  // A named icon wins over the mark, and a mark without a drawing falls back to the server icon,
  // so the tile is not left blank. A KZ Server row gives the icon "server" and no mark, and so
  // takes the first branch.
  View logo = !icon.empty() ? View(fx::FxIcon{.icon = fx::namedIcon(icon), .size = 20, .color = 0xFFB4B4BE})
              : fx::SourceMark::has(mark)
                  ? View(fx::SourceMark{.kind = mark, .size = 22})
                  : View(fx::FxIcon{.icon = fx::namedIcon("server"), .size = 20, .color = 0xFFB4B4BE});
  std::vector<View> titleLine = {name ? name : View(view::Text{title, titleStyle(), {.wrap = true}})};
  if (status) titleLine.push_back(status);
  std::vector<View> text = {view::Wrap{.children = titleLine, .spacing = 10, .runSpacing = 4, .crossAlign = 0}};
  if (!subtitle.empty()) {
    text.push_back(view::Gap{3});
    text.push_back(view::Text{subtitle, warning ? kit::kitDesc().withColor(kit::kWarnInk) : kit::kitDesc()});
  }
  if (artists) {
    text.push_back(view::Gap{4});
    text.push_back(artists);
  }
  const View textBlock = view::Column{.children = text, .cross = view::CrossAxis::start, .shrink = true};
  const View tile = kit::KitIconTile{.content = logo, .size = 44, .radius = 10, .bordered = true};
  // Copied for the builder below, which runs at layout, with the width in hand, when this method
  // may have returned. It holds its own tile, text and actions and does not reach back into
  // `this`.
  const auto acts = actions;
  return view::LayoutBuilder{.builder = [tile, textBlock, acts](view::Context&, const view::Constraints& c) -> View {
    View actionRow = view::Row{.children = acts, .gap = 6, .cross = view::CrossAxis::center, .shrink = true};
    if (acts.empty()) {
      return view::Row{.children = {tile, view::Gap{14}, view::Expanded{.child = textBlock}},
                       .cross = view::CrossAxis::center};
    }
    if (c.maxWidth >= kWideHead) {
      return view::Row{.children = {tile, view::Gap{14}, view::Expanded{.child = textBlock}, view::Gap{12}, actionRow},
                       .cross = view::CrossAxis::center};
    }
    // Too narrow for one line: the actions go below the text and may wrap. Their left padding of
    // 58 is the tile's 44 plus the gap of 14, so they start where the text starts; change one of
    // these and the others must follow.
    return view::Column{.children = {view::Row{.children = {tile, view::Gap{14}, view::Expanded{.child = textBlock}},
                                               .cross = view::CrossAxis::center},
                                     view::Gap{12},
                                     Box{.padding = {58, 0, 0, 0},
                                         .child = view::Wrap{.children = acts, .spacing = 6, .runSpacing = 6}}},
                        .cross = view::CrossAxis::stretch,
                        .shrink = true};
  }};
}

// The outer build just picks the notifier. The text is made in the Listen builder, so progress
// redraws this line without building the card again. Where there is no combined library, an empty
// line of the same height is given.
View ArtistsCount::build(view::Context& context) const {
  auto state = context.service<app::AppState>();
  if (!state || !state->combined()) return Box{.height = kArtistsLine};
  const auto combined = state->combined();
  // The aliasing constructor points at the pass, which is part of the combined library, but shares
  // ownership of the library itself. As long as the listener holds `pass`, what it points into
  // stays alive.
  std::shared_ptr<const base::ChangeNotifier> pass(combined, &combined->artistsPass());
  const auto t = tag;
  return view::Listen{
      .notifier = pass, .builder = [combined, t](view::Context& c) -> View {
        const auto progress = combined->artistsPass().of(t);
        if (!progress) return Box{.height = kArtistsLine};
        const bool files = combined->artistsPass().readsFiles(t);
        std::string line = files ? "Reading tags from the files" : "Finding every artist";
        // A total of 0 leaves just the phrase, so "0 of 0" is not shown. With 3 done of 40 the
        // line reads "Finding every artist · 3 of 40 songs"; when files are read the word "songs"
        // is left off.
        if (progress->total >= 1) {
          line += " \u00b7 " + fx::groupedNumber(progress->done) + " of " + fx::groupedNumber(progress->total) +
                  (files ? "" : " songs");
        }
        return Box{.height = kArtistsLine,
                   .child = view::Row{
                       .children = {fx::FxSpinner{.size = 12}, view::Gap{8},
                                    view::Flexible{.child = view::Text{line, kit::kitDesc(), view::kSingleLine}}},
                       .cross = view::CrossAxis::center}};
      }};
}

namespace {

View disclosure(bool open, const std::string& name, view::Action onToggle);

/// Where a server's row stands in the panel: whether sources are being added, whether its libraries show, the
/// toggle that shows or hides them, and this computer's addresses (for "on your computer").
struct RowPlace {
  bool busy = false;
  bool open = false;
  view::Action onToggle;
  std::shared_ptr<const kz::ThisComputer> computer;
};

/// What the panel gives a card of several servers: its saved sources, and what the place of each of its rows is
/// made from.
struct CardInputs {
  std::vector<std::shared_ptr<app::ServerSource>> sources;
  bool busy = false;
  std::set<std::string> open;
  std::function<void(std::string)> onToggle;
  std::shared_ptr<const kz::ThisComputer> computer;

  /// The place of the row of the source with `tag`; an empty tag, a row without a source, is never open.
  RowPlace placeOf(const std::string& tag) const {
    return {.busy = busy,
            .open = !tag.empty() && open.contains(tag),
            .onToggle = [toggle = onToggle, tag] { toggle(tag); },
            .computer = computer};
  }
};

/// One Jellyfin, Emby or Subsonic server: its card is its heading, with its libraries in a well when open.
struct ServerRow {
  std::shared_ptr<app::ServerSource> source;
  RowPlace place;

  // Shows one of three states: connected when there is a backend, connecting while `retrying` is
  // set without one, else offline with the source's error. The buttons follow: Retry and Edit
  // connection stand there without a backend, the libraries toggle with one, and Remove in all
  // three.
  View build(view::Context& context) const {
    auto state = context.service<app::AppState>();
    const auto* settings = context.service<state::AppSettings>().get();
    const auto& s = *source;
    const bool connected = static_cast<bool>(s.backend());
    // Locked means that sources are being added or this one is being retried. The buttons then
    // keep their place but get an empty action, so the card does not shift; the libraries toggle
    // still works.
    const bool locked = place.busy || s.retrying;
    const auto name = s.name();
    auto src = source;
    std::string subtitle;
    if (connected) {
      // The saved name is the fallback: the name the backend reports replaces it unless that is
      // empty. If both are empty, `joined` drops the part.
      std::string user = s.saved.user.value_or("");
      if (auto signedIn = s.backend()->userName(); !signedIn.empty()) user = std::move(signedIn);
      subtitle = joined({app::ServerSource::kindLabel(s.saved.kind).value_or("Server"), user,
                         serverWhere(*s.backend(), *place.computer), libraryCountOf(s, settings)});
    } else {
      subtitle = s.retrying ? "Connecting\u2026" : s.error().value_or("Not connected");
    }
    std::vector<View> actions;
    view::Context* here = &context;
    if (!connected) {
      actions.push_back(kit::KitButton{.label = "Retry",
                                       .onPress = locked ? view::Action() : view::Action([state, src] {
                                         base::spawn(state->reopening().retryServer(src));
                                       }),
                                       .icon = fx::namedIcon("refresh-cw")});
      actions.push_back(kit::KitButton{.label = "Edit connection",
                                       .onPress = locked ? view::Action() : view::Action([here, src] {
                                         base::spawn(showAddServerDialog(*here, {.editing = src}));
                                       }),
                                       .icon = fx::namedIcon("pencil")});
    }
    actions.push_back(kit::KitIconButton{
        .icon = fx::namedIcon("trash"),
        .onPress = locked ? view::Action() : view::Action([here, state, src] { confirmRemove(*here, state, src); }),
        .label = "Remove " + name,
        .tooltip = "Remove",
        .danger = true});
    if (connected) actions.push_back(disclosure(place.open, name, place.onToggle));
    std::function<void(std::string)> rename;
    if (!locked) rename = [state, src](std::string text) { base::spawn(state->connections().renameServer(src, text)); };
    View head = ServerHead{
        .title = name,
        .subtitle = subtitle,
        .mark = s.saved.kind,
        .status = connected
                      ? View(kit::KitStatus{.text = "Connected", .tone = kit::KitTone::ok, .dot = true})
                      : View(kit::KitStatus{
                            .text = s.retrying ? "Connecting" : "Offline", .tone = kit::KitTone::warn, .dot = true}),
        .artists = connected ? View(ArtistsCount{.tag = s.saved.tag}) : View(),
        .warning = !connected && !s.retrying,
        .actions = actions,
        .name =
            EditableName{.name = name, .hint = s.ownName(), .style = titleStyle(), .onRename = rename, .wrap = true}};
    std::vector<View> children = {Box{.padding = {16, 16, 16, 16}, .child = head}};
    // Losing the connection does not close the row: its tag stays in the panel's open set, so the
    // libraries vanish with the backend and show again when it is back.
    if (connected && place.open) children.push_back(Libraries{.source = source, .busy = locked, .well = true});
    return kit::KitGroup{
        .children = {view::Column{.children = children, .cross = view::CrossAxis::stretch, .shrink = true}}};
  }
};

/// A card of several servers: its heading, and a well holding a row per server.
View cardWithWell(View head, std::vector<View> rows) {
  return kit::KitGroup{
      .children = {view::Column{.children = {Box{.padding = {16, 16, 16, 12}, .child = std::move(head)},
                                             kit::KitWell{.children = std::move(rows)}},
                                .cross = view::CrossAxis::stretch,
                                .shrink = true}}};
}

/// The open/close toggle of a connected server's libraries; the chevron turns half a turn when open.
View disclosure(bool open, const std::string& name, view::Action onToggle) {
  return view::AnimatedValue{
      .value = open ? 0.5 : 0,
      .duration = base::Duration(120),
      .builder = [open, name, onToggle](view::Context&, double turn) -> View {
        // `turn` counts whole turns and runs between 0 and 0.5: 0.5 * 2 * pi is pi radians, which
        // points the chevron up. The label and tooltip change at once with `open`, not with the
        // animation.
        return view::Transform{
            .matrix = view::Matrix::rotation(turn * 2 * 3.14159265358979),
            .child = kit::KitIconButton{.icon = fx::namedIcon("chevron-down"),
                                        .onPress = onToggle,
                                        .label = (open ? "Hide the libraries of " : "Show the libraries of ") + name,
                                        .tooltip = open ? "Hide libraries" : "Show libraries"}};
      }};
}

/// A new Plex sign-in, whatever token is held: the window leaves the library for the sign-in screen until the
/// account's servers are chosen, so the settings window closes first rather than stand over that screen.
void signInToPlex(const std::function<void()>& leaveSettings, const std::shared_ptr<app::AppState>& state) {
  leaveSettings();
  base::spawn(state->plex().startSignIn());
}

base::Task<> signOutIfYes(base::Task<bool> asked, std::shared_ptr<app::AppState> state) {
  if (co_await std::move(asked)) co_await state->plex().signOut();
}

/// One server of the Plex account, or a saved Plex source the account no longer lists.
struct PlexServerRow {
  std::optional<backends::plex::PlexServer> server;
  std::shared_ptr<app::ServerSource> source;
  RowPlace place;

  // What the row shows depends on which of the two it holds: a server alone is not in the
  // collection, both together are one that is, and a source alone can be switched off but not on
  // again from here. With both, the account's name for the server is the title.
  View build(view::Context& context) const {
    auto state = context.service<app::AppState>();
    const auto* settings = context.service<state::AppSettings>().get();
    const std::string title = server ? server->name : source ? source->name() : std::string();
    const bool shared = server && !server->owned;
    const bool connected = source && source->backend();
    const bool retrying = source && source->retrying;
    // Compared as an optional: when no server is being opened there is no id and the test is
    // false. It marks the row during an add, when there may be no source for it yet.
    const bool adding = server && state->plex().openingPlexId() == server->clientId;
    const bool offline = source && !connected && !retrying;
    std::string subtitle;
    // `adding` is asked first, since a server being added may have no source and would otherwise
    // read "Your server". Past the `!source` branch the later ones can use the source without a
    // test.
    if (adding || retrying) {
      subtitle = "Connecting\u2026";
    } else if (!source) {
      subtitle = shared ? "Shared with you" : "Your server";
    } else if (!connected) {
      subtitle = source->error().value_or("Not connected");
    } else {
      auto where = serverWhere(*source->backend(), *place.computer);
      where = base::text::asciiCapitalised(std::move(where));
      subtitle = joined({where, libraryCountOf(*source, settings), shared ? "shared with you" : ""});
    }
    View status;
    if (source) {
      status = connected ? View(kit::KitStatus{.text = "Connected", .tone = kit::KitTone::ok, .dot = true})
                         : View(kit::KitStatus{
                               .text = retrying ? "Connecting" : "Offline", .tone = kit::KitTone::warn, .dot = true});
    }
    std::vector<View> trailing;
    if (adding) trailing.push_back(fx::FxSpinner{.size = 14});
    auto src = source;
    if (offline && state->plex().hasPlexToken()) {
      trailing.push_back(kit::KitIconButton{.icon = fx::namedIcon("refresh-cw"),
                                            .onPress = place.busy ? view::Action() : view::Action([state, src] {
                                              base::spawn(state->reopening().retryServer(src));
                                            }),
                                            .label = "Retry " + title,
                                            .tooltip = "Retry"});
    }
    if (connected) trailing.push_back(disclosure(place.open, title, place.onToggle));
    std::function<void(bool)> change;
    if (!place.busy && !retrying && (server || source)) {
      auto account = server;
      // On needs the account's entry for the server, off needs the saved source; whichever is
      // missing makes that direction do nothing. While sources are added or this one is retried,
      // `change` stays empty and the switch has no handler.
      change = [state, account, src](bool on) {
        if (on && account) base::spawn(state->plex().addPlexServer(*account));
        if (!on && src) base::spawn(state->connections().removeServer(src));
      };
    }
    // Shown as on already while the server is being added, so the switch does not fall back
    // between the press and the moment the source exists.
    trailing.push_back(
        kit::KitSwitch{.value = static_cast<bool>(source) || adding, .onChange = change, .label = title});
    std::vector<View> line = {
        kit::KitIconTile{.icon = fx::namedIcon(shared ? "cloud" : "server"), .size = 36, .radius = 8}, view::Gap{12},
        view::Expanded{
            .child =
                view::Column{.children = {view::Wrap{.children = {view::Text{title,
                                                                             kit::kitStyle(13.5, {.weight = 500})},
                                                                  status},
                                                     .spacing = 8,
                                                     .crossAlign = 0},
                                          view::Gap{2},
                                          view::Text{subtitle, offline ? kit::kitDesc().withColor(kit::kWarnInk)
                                                                       : kit::kitDesc()}},
                             .cross = view::CrossAxis::start,
                             .shrink = true}},
        view::Gap{12}, view::Row{.children = trailing, .gap = 6, .cross = view::CrossAxis::center, .shrink = true}};
    // The artists line stands under the row's text; the libraries under the row, indented as the text is.
    std::vector<View> column = {
        Box{.padding = {14, 12, 14, 0}, .child = view::Row{.children = line, .cross = view::CrossAxis::center}},
        Box{.padding = {kRowTextIndent, 2, 14, 6},
            .child = ArtistsCount{.tag = source ? source->saved.tag : std::string()}}};
    if (connected && place.open) {
      column.push_back(Box{.padding = {kRowTextIndent - 14, 0, 0, 4},
                           .child = Libraries{.source = source, .busy = place.busy || retrying, .well = false}});
    }
    return view::Column{.children = column, .cross = view::CrossAxis::stretch, .shrink = true};
  }
};

/// The Plex account: its sign-in, and its servers as rows that are switched in and out of the collection.
struct PlexAccount {
  CardInputs card;

  // Makes the rows in two passes: the account's servers, in the account's order and matched to
  // their saved sources, then the saved sources that no server matched. A signed-out account thus
  // still shows what it has in the collection.
  View build(view::Context& context) const {
    auto state = context.service<app::AppState>();
    const bool signedIn = state->plex().hasPlexToken();
    view::Context* here = &context;
    view::Action signIn;
    view::Action signOut;
    // While sources are being added both actions stay empty, so the buttons stand there without a
    // handler. settingsLeaver is asked here, while the context is at hand, and the closure carries
    // what it gave.
    if (!card.busy) {
      signIn = [leave = kit::settingsLeaver(context), state] { signInToPlex(leave, state); };
      auto saved = card.sources;
      signOut = [here, state, saved] {
        if (saved.empty()) {
          base::spawn(state->plex().signOut());
          return;
        }
        std::string names;
        for (const auto& s : saved) names += (names.empty() ? "" : ", ") + s->name();
        if (saved.size() > 1) names = "Your Plex servers (" + names + ")";
        const std::string text = names + " leave your collection; your other sources stay. Nothing on " +
                                 (saved.size() == 1 ? "the server" : "them") +
                                 " changes, and signing in again brings it all back.";
        base::spawn(signOutIfYes(confirm(*here, "Sign out", text, "Sign out of Plex?"), state));
      };
    }
    std::vector<View> actions;
    if (signedIn) {
      actions.push_back(kit::KitButton{.label = "Switch account", .onPress = signIn, .icon = fx::namedIcon("user")});
      actions.push_back(kit::KitIconButton{.icon = fx::namedIcon("log-out"),
                                           .onPress = signOut,
                                           .label = "Sign out of Plex",
                                           .tooltip = "Sign out",
                                           .danger = true});
    } else {
      actions.push_back(
          kit::KitButton{.label = "Sign in", .onPress = signIn, .leading = fx::SourceMark{.kind = "plex", .size = 14}});
    }
    const auto account = state->plex().plexAccount();
    std::vector<View> rows;
    std::set<const app::ServerSource*> listed;
    for (const auto& server : state->plex().plexServers()) {
      auto source = state->plex().plexSource(server);
      if (source) listed.insert(source.get());
      const auto tag = source ? source->saved.tag : std::string();
      rows.push_back(View(PlexServerRow{.server = server, .source = source, .place = card.placeOf(tag)})
                         .keyed(view::Key(server.clientId)));
    }
    // What is left are saved sources that no listed server claimed; the test keeps a claimed one
    // from getting a second row. They have no client id at hand, so they are keyed by the saved
    // id.
    for (const auto& source : card.sources) {
      if (listed.contains(source.get())) continue;
      const auto tag = source->saved.tag;
      rows.push_back(
          View(PlexServerRow{.source = source, .place = card.placeOf(tag)}).keyed(view::Key(source->saved.id)));
    }
    // Reached only when signed in: the panel shows this card with a token or with saved Plex
    // sources, and each such source has a row by now. So the text has just two cases to tell
    // apart, a list still being fetched and an account with no servers.
    if (rows.empty()) {
      const bool finding = state->plex().refreshing();
      rows.push_back(Box{
          .padding = {14, 12, 14, 12},
          .child = view::Row{
              .children = {finding ? View(fx::FxSpinner{.size = 14}) : View(), finding ? View(view::Gap{10}) : View(),
                           view::Text{
                               finding ? "Finding your servers\u2026" : "No servers are shared with this account.",
                               kit::kitDesc()}},
              .cross = view::CrossAxis::center}});
    }
    View head = ServerHead{
        .title = "Plex",
        .subtitle = signedIn ? account.value_or("Signed in") : "Not signed in. Sign in again to reach your servers.",
        .mark = "plex",
        .warning = !signedIn,
        .actions = actions};
    return cardWithWell(std::move(head), std::move(rows));
  }
};

// The sign-out can be turned down: what comes back then is the text to show, and an empty result
// leaves nothing to tell. Without a notices service the refusal is not shown here.
base::Task<> signOutKzIfYes(base::Task<bool> asked, std::shared_ptr<app::AppState> state,
                            std::shared_ptr<app::ServerSource> source, std::shared_ptr<state::Notices> notices) {
  if (!co_await std::move(asked)) co_return;
  const auto refused = co_await state->connections().signOutKzServer(source);
  if (refused && notices) notices->say(*refused);
}

base::Task<> scanQuietly(std::shared_ptr<backends::kzserver::KzServerBackend> backend) {
  try {
    co_await backend->scanNow();
  } catch (const base::Cancelled&) {
    // Cancelling has to reach whoever awaits this task, so it is passed on; other failures are
    // just logged. Handlers are tried in order, which is why this one stands ahead of the general
    // one.
    throw;
  } catch (const std::exception& failure) {
    base::log("kz server: the scan was not started: {}", failure.what());
  }
}

/// An address as the card shows it: without its user part and its scheme.
std::string withoutScheme(const std::string& address) {
  auto shown = shownAddress(address);
  const auto at = shown.find("://");
  if (at != std::string::npos && at > 0 && std::isalpha(static_cast<unsigned char>(shown[0])) &&
      std::all_of(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(at), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.' || c == '-';
      }))
    shown.erase(0, at + 3);
  return shown;
}

/// One saved KZ Server in the card's well.
struct KzServerRow {
  std::shared_ptr<app::ServerSource> source;
  RowPlace place;

  // The buttons hang on different facts, tested apart from each other: sign-in, retry and edit on
  // the connection, People and Scan on the user being the owner, Add a device on the backend's
  // `pairs`, and changing one's name and signing out on there being a user. The trash button is
  // there in every state.
  View build(view::Context& context) const {
    auto state = context.service<app::AppState>();
    auto notices = context.service<state::Notices>();
    const auto* settings = context.service<state::AppSettings>().get();
    const auto& s = *source;
    const auto& backend = s.kzServer();
    const bool connected = static_cast<bool>(s.backend());
    // Signed out is a state of its own, not a failure: the row offers Sign in in place of Retry
    // and Edit connection. A retry under way takes precedence, and the row then reads
    // "Connecting".
    const bool signedOut = !connected && s.signedOut && !s.retrying;
    const bool locked = place.busy || s.retrying;
    const auto name = s.name();
    auto src = source;
    std::string person = backend && backend->me() ? backend->me()->name : s.saved.user.value_or("");
    const bool owner = backend && backend->me() && backend->me()->owner;
    const bool hasUser = backend && backend->me();
    std::string subtitle;
    if (s.retrying) {
      subtitle = "Connecting\u2026";
    } else if (connected) {
      auto where = serverWhere(*s.backend(), *place.computer);
      if (!where.empty()) where[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(where[0])));
      subtitle = joined({person, where, libraryCountOf(s, settings)});
    } else if (signedOut) {
      subtitle = joined({person, s.saved.url ? withoutScheme(*s.saved.url) : ""});
    } else {
      subtitle = s.error().value_or("Not connected");
    }
    view::Context* here = &context;
    // Locks the handlers in one place: when locked the action is empty, so the button stays but
    // does nothing. It goes by `locked` as it is at this build; the next build makes new handlers.
    const auto enabled = [locked](view::Action action) { return locked ? view::Action() : std::move(action); };
    std::vector<View> actions;
    if (signedOut) {
      actions.push_back(
          kit::KitButton{.label = "Sign in",
                         .onPress = enabled([here, src] { base::spawn(showAddServerDialog(*here, {.editing = src})); }),
                         .leading = fx::SourceMark{.kind = "kzserver", .size = 14}});
    } else if (!connected) {
      actions.push_back(
          kit::KitIconButton{.icon = fx::namedIcon("refresh-cw"),
                             .onPress = enabled([state, src] { base::spawn(state->reopening().retryServer(src)); }),
                             .label = "Retry " + name,
                             .tooltip = "Retry"});
      actions.push_back(
          kit::KitButton{.label = "Edit connection",
                         .onPress = enabled([here, src] { base::spawn(showAddServerDialog(*here, {.editing = src})); }),
                         .icon = fx::namedIcon("pencil")});
    }
    // Offered while the server still needs an owner and is not set up. The token is read now and
    // goes along as the setup code, so the dialog gets the one held at this build, not at the
    // press.
    if (backend && backend->needsOwner() && !backend->setUp()) {
      actions.push_back(kit::KitButton{.label = "Make owner account",
                                       .onPress = enabled([here, src, code = backend->token()] {
                                         base::spawn(showAddServerDialog(*here, {.editing = src, .setupCode = code}));
                                       }),
                                       .icon = fx::namedIcon("user")});
    }
    const auto at = view::ContextRef(context);
    if (owner) {
      actions.push_back(kit::KitButton{.label = "People",
                                       .onPress = enabled([at, backend] {
                                         if (auto* c = at.get())
                                           base::spawn(ui::kzserver::showKzServerPeople(*c, backend));
                                       }),
                                       .icon = fx::namedIcon("users")});
    }
    if (backend && backend->pairs()) {
      actions.push_back(kit::KitButton{.label = "Add a device",
                                       .onPress = enabled([at, backend] {
                                         if (auto* c = at.get())
                                           base::spawn(ui::kzserver::showKzPairDevice(*c, backend));
                                       }),
                                       .icon = fx::namedIcon("plus")});
    }
    if (owner) {
      actions.push_back(kit::KitIconButton{.icon = fx::namedIcon("folder-sync"),
                                           .onPress = enabled([backend] { base::spawn(scanQuietly(backend)); }),
                                           .label = "Scan " + name + " now",
                                           .tooltip = "Scan now"});
    }
    if (hasUser) {
      actions.push_back(kit::KitIconButton{.icon = fx::namedIcon("pencil"),
                                           .onPress = enabled([at, backend, src] {
                                             auto* c = at.get();
                                             // Read again at the press and not taken from the
                                             // build: the backend may have no user by then, and
                                             // the dialog is to start from the current name.
                                             if (const auto& me = backend->me(); c && me)
                                               base::spawn(ui::kzserver::showKzChangeName(*c, src, me->name));
                                           }),
                                           .label = "Change your name on " + name,
                                           .tooltip = "Change name"});
      actions.push_back(kit::KitIconButton{
          .icon = fx::namedIcon("log-out"),
          .onPress = enabled([here, state, src, notices, name] {
            base::spawn(signOutKzIfYes(confirm(*here, "Sign out",
                                               "Its music leaves your library until you sign in again. It stays in "
                                               "your sources, as it is set up here.",
                                               "Sign out of " + name + "?"),
                                       state, src, notices));
          }),
          .label = "Sign out of " + name,
          .tooltip = "Sign out",
          .danger = true});
    }
    if (connected) actions.push_back(disclosure(place.open, name, place.onToggle));
    actions.push_back(kit::KitIconButton{
        .icon = fx::namedIcon("trash"),
        .onPress = enabled([here, state, src, name] {
          base::spawn(removeIfYes(confirm(*here, "Remove",
                                          "Its music leaves your collection; your other sources stay. This device is "
                                          "signed out of it, and adding it again brings it all back.",
                                          "Remove " + name + "?"),
                                  state, src));
        }),
        .label = "Remove " + name,
        .tooltip = "Remove",
        .danger = true});
    std::function<void(std::string)> rename;
    if (!locked) rename = [state, src](std::string text) { base::spawn(state->connections().renameServer(src, text)); };
    const auto status = connected ? kit::KitStatus{.text = "Connected", .tone = kit::KitTone::ok, .dot = true}
                                  : kit::KitStatus{.text = s.retrying  ? "Connecting"
                                                           : signedOut ? "Signed out"
                                                                       : "Offline",
                                                   .tone = kit::KitTone::warn,
                                                   .dot = true};
    // The card's heading carries the mark, so the rows take the plain server icon. The warning ink
    // is kept for a plain failure; connecting and signed out stay in the usual ink.
    View head =
        ServerHead{.title = name,
                   .subtitle = subtitle,
                   .icon = "server",
                   .status = status,
                   .artists = ArtistsCount{.tag = s.saved.tag},
                   .warning = !connected && !s.retrying && !signedOut,
                   .actions = actions,
                   .name = EditableName{
                       .name = name, .hint = s.ownName(), .style = titleStyle(), .onRename = rename, .wrap = true}};
    std::vector<View> children = {Box{.padding = {14, 12, 14, 12}, .child = head}};
    if (connected && place.open) children.push_back(Libraries{.source = source, .busy = locked, .well = false});
    return view::Column{.children = children, .cross = view::CrossAxis::stretch, .shrink = true};
  }
};

/// Every saved KZ Server, under one heading with the own-server mark.
struct KzServers {
  CardInputs card;

  // The panel makes this card only with at least one source, so the heading reads "1 server" or,
  // with three, "3 servers". Rows are keyed by the source's tag, the same value that opens and
  // closes them.
  View build(view::Context&) const {
    std::vector<View> rows;
    for (const auto& source : card.sources) {
      const auto tag = source->saved.tag;
      rows.push_back(View(KzServerRow{.source = source, .place = card.placeOf(tag)}).keyed(view::Key(tag)));
    }
    View head =
        ServerHead{.title = "KZ Server",
                   .subtitle = card.sources.size() == 1 ? "1 server" : std::to_string(card.sources.size()) + " servers",
                   .mark = "kzserver"};
    return cardWithWell(std::move(head), std::move(rows));
  }
};

// Holds what outlasts a build: which rows are open, and this computer's addresses. The rest is
// read from the app state at each build.
class ServerPanelState final : public view::State<ServerPanel> {
 protected:
  void init() override {
    // Runs after the frame, when the panel may be gone: hence the weak pointer, and the `mounted`
    // test for a state that is still held but no longer in the tree. The error of an earlier add
    // is cleared here, so a newly opened panel starts without it.
    context().afterFrame([self = base::weakFrom(this)] {
      if (auto s = self.lock(); s && s->mounted()) {
        if (auto state = s->context().service<app::AppState>()) {
          state->connections().clearAddError();
          // Signed in, the account's servers are listed afresh; "Finding your servers…" shows meanwhile.
          base::spawn(state->plex().refreshPlexServers());
        }
      }
    });
    base::spawn(loadComputer());
  }

  View build(view::Context& context) override {
    auto state = context.watchService<app::AppState>();
    // The result is dropped: the call is made for the watching alone. The rows look the settings
    // up without watching and rely on the panel to build them again when a library is marked as
    // audiobooks.
    context.watchService<state::AppSettings>();
    const auto& fx = theme::fxOf(context);
    if (!state) return View();
    // One flag for both ways in, a server added by address and a Plex server being opened. It
    // locks the buttons of the whole panel, so a second add or a removal is not started from here
    // meanwhile.
    const bool busy = state->connections().adding().has_value() || state->plex().openingPlexId().has_value();
    std::vector<View> cards;
    const auto servers = state->servers();
    std::vector<std::shared_ptr<app::ServerSource>> plexSources;
    for (const auto& source : servers) {
      if (source->saved.kind == "plex") plexSources.push_back(source);
    }
    // The Plex card stays after the token is gone as long as saved Plex sources remain, so they
    // can still be switched off and the account signed in to again.
    const bool plexShown = state->plex().hasPlexToken() || !plexSources.empty();
    // The sources are left empty here: a card of several servers takes a copy and puts in its own,
    // while a lone ServerRow needs just `placeOf`. The toggle holds a weak pointer, so a press
    // that comes after the panel is gone does nothing.
    const CardInputs inputs{.busy = busy,
                            .open = open_,
                            .onToggle =
                                [self = base::weakFrom(this)](const std::string& tag) {
                                  if (auto s = self.lock()) s->toggle(tag);
                                },
                            .computer = computer_};
    if (plexShown) {
      auto card = inputs;
      card.sources = plexSources;
      cards.push_back(PlexAccount{.card = std::move(card)});
    }
    if (servers.empty() && !plexShown) {
      cards.push_back(kit::KitGroup{
          .children = {Box{.padding = {16, 16, 16, 16},
                           .child = ServerHead{.title = "No server",
                                               .subtitle = "Plex, Navidrome, Jellyfin and Emby servers add "
                                                           "their libraries to your folders, as one "
                                                           "collection. Add as many as you like."}}}});
    }
    std::vector<std::shared_ptr<app::ServerSource>> kzSources;
    for (const auto& source : servers)
      if (source->saved.kind == "kzserver") kzSources.push_back(source);
    if (!kzSources.empty()) {
      auto card = inputs;
      card.sources = std::move(kzSources);
      cards.push_back(KzServers{.card = std::move(card)});
    }
    for (const auto& source : servers) {
      if (source->saved.kind == "plex" || source->saved.kind == "kzserver") continue;
      const auto tag = source->saved.tag;
      cards.push_back(View(ServerRow{.source = source, .place = inputs.placeOf(tag)}).keyed(view::Key(tag)));
    }
    // A running add hides the error of the one before it; the error shows when no add by address
    // is running. The address goes through shownAddress, so a user part in it is not displayed.
    if (state->connections().adding()) {
      cards.push_back(view::Row{
          .children = {fx::FxSpinner{.size = 14}, view::Gap{10},
                       view::Flexible{.child = view::Text{"Connecting to " +
                                                              shownAddress(*state->connections().adding()) + "\u2026",
                                                          kit::kitDesc(),
                                                          {.maxLines = 2, .ellipsis = true}}}},
          .cross = view::CrossAxis::center});
    } else if (state->addError()) {
      cards.push_back(view::Text{*state->addError(), fx.row.withColor(fx.colors.warn)});
    }
    view::Context* here = &context;
    AddServerOptions adding;
    // Plex is offered while the account has no card of its own; its sign-in takes the whole window.
    if (!plexShown) adding.onPlex = [leave = kit::settingsLeaver(context), state] { signInToPlex(leave, state); };
    cards.push_back(
        view::Row{.children = {kit::KitButton{.label = "Add server",
                                              .onPress = busy ? view::Action() : view::Action([here, adding] {
                                                base::spawn(showAddServerDialog(*here, adding));
                                              }),
                                              .icon = fx::namedIcon("plus")}},
                  .shrink = true});
    return view::Column{.children = cards, .gap = kCardGap, .cross = view::CrossAxis::stretch, .shrink = true};
  }

 private:
  base::Task<> loadComputer() {
    auto computer = co_await kz::ThisComputer::load();
    if (!mounted()) co_return;
    // A new object is put in place and the old one is left unaltered, as rows of the earlier build
    // may still hold the pointer to it.
    setState([&] { computer_ = std::make_shared<const kz::ThisComputer>(std::move(computer)); });
  }

  void toggle(const std::string& tag) {
    setState([&] {
      // erase gives the number of tags removed, 0 or 1. With 0 the row was closed, so its tag goes
      // in: from {"a"}, toggling "a" leaves {}, and toggling it again gives {"a"}.
      if (!open_.erase(tag)) open_.insert(tag);
    });
  }

  std::set<std::string> open_;
  // Must not be null, as the rows dereference it without a test. It begins as a default-made
  // object, which serves until the loaded one takes its place.
  std::shared_ptr<const kz::ThisComputer> computer_ = std::make_shared<const kz::ThisComputer>();
};

}  // namespace

std::shared_ptr<view::StateBase> ServerPanel::createState() const { return std::make_shared<ServerPanelState>(); }

}  // namespace sources
