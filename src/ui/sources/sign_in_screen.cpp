/*
 * Lets the user pick where their music comes from: Plex, a folder, or one of two kinds of server
 * connection. SignInScreen only supplies a navigator; SignInBody beneath it watches the
 * application state and, by its stage, shows either the source cards or the panel that waits for
 * the browser. Presses start tasks on that state or open a dialog through the body's context, and
 * their outcome returns as a change in the state, which rebuilds the body. Errors and a row for
 * retrying unreachable servers are added under the content when the state reports them.
 */
#include "ui/sources/sign_in_screen.hpp"

#include "app/app_state.hpp"
#include "app/plex_account.hpp"
#include "app/server_reopening.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/data_files.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/source_mark.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/rows.hpp"
#include "ui/settings_kit/style.hpp"
#include "ui/settings_pages/feedback.hpp"
#include "ui/shell/app_header.hpp"
#include "ui/sources/add_server.hpp"
#include "ui/sources/folders_panel.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/host.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/navigator.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/stage.hpp"
#include "view/svg.hpp"
#include "view/text.hpp"
#include "view/toasts.hpp"

namespace sources {

using view::Box;
using view::Color;
using view::Insets;
using view::View;

namespace {

constexpr double kColumnWidth = 920;
// Used both to work out the column count and as the grid's own gap; the two must agree or the
// computed card width is off.
constexpr double kCardGap = 16;
// The narrowest a card may get before cardRows goes to fewer columns.
constexpr double kLeastCard = 200;

// What one card shows and does. Empty strings leave parts out: no icon means no icon tile, and no
// link means no link line.
struct SourceCard {
  // Source kinds, each drawn as a logo tile of its own; the Jellyfin or Emby card has two.
  std::vector<std::string> marks;
  /// A plain icon in place of logos (the folder).
  std::string icon;
  std::string title;
  std::string body;
  std::string action;
  /// What assistive technology reads for the action where its shown word alone would not say which card it is
  /// on (two cards say "Connect"); else the shown word.
  std::string actionName;
  // Runs from the card's button and from a press anywhere else on the card.
  view::Action onAction;
  std::string link;
  // Used only when link has text.
  view::Action onLink;
  // Adds the "Connected" status at the top right and puts the same word at the front of the
  // tooltip.
  bool connected = false;

  View build(view::Context&) const {
    // The hover builder runs again whenever the pointer enters or leaves, possibly after this
    // struct is gone, so it works on its own copy.
    const auto card = *this;
    // For assistive technology the card is a group named by its title around its one button (and link), so that no
    // button holds another and the keyboard stops once per card; a press anywhere on it is the pointer's shortcut
    // to that button.
    return view::Semantics{.role = view::Role::group,
                           .label = title,
                           .tooltip = connected ? "Connected. " + body : body,
                           .child = view::Hover{.builder = [card](view::Context& c, bool hovered) -> View {
                                                  return view::Gestures{.onTap = card.onAction,
                                                                        .child = card.face(c, hovered)};
                                                },
                                                .cursor = view::Cursor::click}};
  }

  // Draws the card for one hover state. It is apart from build so that the hover builder can call
  // it again on the copied card.
  View face(view::Context& context, bool hovered) const {
    const auto& fx = theme::fxOf(context);
    std::vector<View> tiles;
    for (const auto& mark : marks) {
      // A gap goes in only before the second and later tiles: two marks give tile, gap, tile, and
      // one mark gives a lone tile.
      if (!tiles.empty()) tiles.push_back(view::Gap{8});
      tiles.push_back(kit::KitIconTile{
          .content = fx::SourceMark{.kind = mark, .size = 22}, .size = 40, .radius = 10, .bordered = true});
    }
    // No gap is put before this tile, as no card sets both marks and an icon.
    if (!icon.empty()) {
      tiles.push_back(kit::KitIconTile{.icon = fx::namedIcon(icon), .size = 40, .radius = 10, .bordered = true});
    }
    // The expanding gap takes up the free width, which pushes the status to the right edge.
    std::vector<View> top = {view::Row{.children = tiles, .shrink = true}, view::Expanded{.child = view::Gap{}}};
    if (connected) top.push_back(kit::KitStatus{.text = "Connected", .tone = kit::KitTone::ok, .dot = true});
    // The expanding gap before the button takes up spare height, so in a row of equally tall cards
    // the buttons sit at the bottom even where the body texts differ in length.
    std::vector<View> column = {
        view::Row{.children = top, .cross = view::CrossAxis::start},
        view::Gap{18},
        view::Text{title, kit::kitStyle(16, {.weight = 600})},
        view::Gap{6},
        view::Text{body, kit::kitDesc()},
        view::Gap{18},
        view::Expanded{.child = view::Gap{}},
        fx::FxPill{.label = action, .readAs = actionName, .onTap = onAction, .primary = true, .height = 34},
    };
    if (!link.empty()) {
      column.push_back(view::Gap{10});
      column.push_back(kit::KitLink{.text = link, .onTap = onLink});
    }
    // Hovering changes colours only; the border stays 1 wide, so the content does not shift.
    return view::AnimatedBox{.box = Box{.padding = Insets::all(20),
                                        .fill = hovered ? Color(0xFF1B1B21) : Color(0xFF15151A),
                                        .radius = 16,
                                        .border = {1, hovered ? Color(0xFF3A3A46) : Color(0xFF23232B)},
                                        .child = view::Column{.children = column, .cross = view::CrossAxis::start}},
                             .duration = fx.motion.hover};
  }
};

// Each image file is optional, and one that is not found is simply left out of the row. Only the
// word image carries a label, so the name is read once and not for both images.
View brand() {
  const auto mark = fx::dataFile("assets/brand/mark-dark.svg");
  const auto word = fx::dataFile("assets/brand/wordmark-dark.svg");
  std::vector<View> line;
  if (mark) line.push_back(view::Svg{.file = mark->string(), .height = 20});
  if (word) {
    line.push_back(view::Gap{10});
    line.push_back(view::Semantics{
        .role = view::Role::image, .label = "Kestrune", .child = view::Svg{.file = word->string(), .height = 13}});
  }
  return view::Row{.children = line, .cross = view::CrossAxis::center, .shrink = true};
}

// Builds the cards in the order they are shown. Only the Plex card depends on the state; the other
// three are fixed.
std::vector<View> cards(view::Context& context, const std::shared_ptr<app::AppState>& state) {
  // The actions run after this function has returned, so they capture this pointer by value. The
  // context has to be alive when a card is pressed.
  view::Context* here = &context;
  const bool token = state->plex().hasPlexToken();
  SourceCard plex{.marks = {"plex"},
                  .title = "Plex",
                  .body = "Sign in with your Plex account. Libraries, playlists and play counts come along.",
                  .action = "Sign in",
                  .actionName = "Sign in to Plex",
                  .onAction = [state] { base::spawn(state->plex().continueWithPlex()); }};
  // With a saved token the wording changes but the main action stays continueWithPlex. The link
  // adds the other way, a fresh sign-in through startSignIn.
  if (token) {
    const auto account = state->plex().plexAccount();
    plex.title = "Continue with Plex";
    // The parentheses keep the ending on both branches. An account named user1 gives "Signed in as
    // user1. Pick a server and go."; with no name, or an empty one, it is "Signed in. Pick a
    // server and go."
    plex.body = (account && !account->empty() ? "Signed in as " + *account : std::string("Signed in")) +
                ". Pick a server and go.";
    plex.action = "Continue";
    plex.actionName = "Continue with Plex";
    plex.link = "Switch account";
    plex.onLink = [state] { base::spawn(state->plex().startSignIn()); };
    plex.connected = true;
  }
  // The last two cards open the same dialog and differ only in the kinds they pass, so supporting
  // another kind on a card means extending its set as well as its marks.
  return {
      plex,
      SourceCard{.icon = "folder",
                 .title = "A folder",
                 .body = "A folder on this computer or on your network. Indexed here, nothing is moved.",
                 .action = "Choose folder",
                 .onAction = [here] { base::spawn(pickAndAddFolder(*here)); }},
      SourceCard{.marks = {"subsonic"},
                 .title = "Navidrome",
                 .body = "Navidrome, Gonic, LMS or any other Subsonic-compatible server.",
                 .action = "Connect",
                 .actionName = "Connect to Navidrome",
                 .onAction =
                     [here] { base::spawn(showAddServerDialog(*here, {.kinds = std::set<std::string>{"subsonic"}})); }},
      SourceCard{.marks = {"jellyfin", "emby"},
                 .title = "Jellyfin or Emby",
                 .body = "Sign in to your Jellyfin or Emby server. Playlists, ratings and play counts come along.",
                 .action = "Connect",
                 .actionName = "Connect to Jellyfin or Emby",
                 .onAction =
                     [here] {
                       base::spawn(showAddServerDialog(*here, {.kinds = std::set<std::string>{"jellyfin", "emby"}}));
                     }},
  };
}

/// The four cards in one row, equally wide and tall; where four would be too narrow, two rows of two, then one
/// column (never three beside one).
View cardRows(std::vector<View> cards) {
  // The column count depends on the width actually given, which is known only at layout, hence the
  // builder.
  return view::LayoutBuilder{.builder = [cards](view::Context&, const view::Constraints& c) -> View {
    const double w = c.maxWidth;
    // Takes the gaps off the width and shares out the rest. At 920, four columns give (920 - 48) /
    // 4 = 218, which fits; at 840 they give 198, which does not, while two give 412.
    const auto fits = [&](int columns) { return (w - kCardGap * (columns - 1)) / columns >= kLeastCard; };
    // Three is never tried. Four columns need a width of at least 848 and two need 416; anything
    // narrower gets one column.
    const int columns = fits(4) ? 4 : fits(2) ? 2 : 1;
    // The grid takes as many columns as cards of this width fit (a little under it, against rounding).
    const double least = (w - kCardGap * (columns - 1)) / columns - 0.5;
    // At 920 the minimum passed is 217.5: four cards with three gaps need 918 and fit, while a
    // fifth would need 1151.5 and cannot.
    return kit::KitCardGrid{.children = cards, .minCardWidth = least, .gap = kCardGap};
  }};
}

/// While a Plex sign-in waits for the browser.
View browserPanel(view::Context& context, const std::shared_ptr<app::AppState>& state) {
  // The address may not be there yet when the panel first shows. Until it is, the open and copy
  // actions stay empty and the text says that the browser is being opened; Cancel works from the
  // start.
  const auto& fx = theme::fxOf(context);
  const auto address = state->plex().authUrl();
  view::Context* here = &context;
  view::Action open;
  view::Action copy;
  if (address) {
    // The lambdas below capture uri by copy, so each keeps its own address after the local
    // optional is gone.
    const auto& uri = *address;
    open = [state, uri] { state->openInBrowser(uri); };
    // The clipboard gives no visible sign of a copy, so a toast confirms it.
    copy = [here, uri] {
      here->stage().host().setClipboardText(uri);
      view::toastsOf(*here).show(view::Text{"Link copied", theme::fxOf(*here).row});
    };
  }
  return Box{
      .padding = Insets::all(24),
      .fill = 0xFF15151A,
      .radius = 16,
      .border = {1, 0xFF23232B},
      .child = view::Row{
          .children = {fx::ProgressRing{.size = 22, .stroke = 2, .color = fx.colors.accentSoft}, view::Gap{18},
                       view::Expanded{.child =
                                          view::Column{.children = {view::Text{"Finish signing in in your browser",
                                                                               kit::kitStyle(15, {.weight = 600})},
                                                                    view::Gap{4}, view::Text{address ? "If the browser did not open, use the link." : "Opening Plex in your browser\u2026", kit::kitDesc()}},
                                                       .cross = view::CrossAxis::start,
                                                       .shrink = true}},
                       view::Gap{16},
                       kit::
                           KitButton{.label = "Open link", .onPress = open, .icon = fx::namedIcon("external-link")},
                       view::Gap{8},
                       kit::
                           KitButton{.label = "Copy link", .onPress = copy, .icon = fx::namedIcon("copy")},
                       view::Gap{8},
                       kit::
                           KitButton{.label = "Cancel", .onPress = [state] { state->plex().cancelSignIn(); }, .kind = kit::KitButtonKind::quiet}},
          .cross = view::CrossAxis::center}};
}

/// The saved servers when some cannot be reached, with the way to try them again.
View offlineRow(const std::shared_ptr<app::AppState>& state) {
  // Used for both the retry state and the names, so the button and the text describe the same
  // list.
  const auto servers = state->servers();
  // One server being retried is enough to change the label and take away the action, so a second
  // retry cannot be started from here meanwhile.
  const bool retrying = std::any_of(servers.begin(), servers.end(), [](const auto& s) { return s->retrying; });
  std::string names;
  // The separator goes before each name but the first: two servers A and B give "A, B".
  for (const auto& s : servers) names += (names.empty() ? "" : ", ") + s->name();
  return view::Row{
      .children = {kit::KitButton{.label = retrying ? "Connecting\u2026" : "Try again",
                                  .onPress = retrying ? view::Action() : view::Action([state] {
                                    base::spawn(state->reopening().retryOffline());
                                  }),
                                  .icon = fx::namedIcon("refresh-cw")},
                   view::Gap{12}, view::Flexible{.child = view::Text{names, kit::kitDesc(), view::kSingleLine}}},
      .cross = view::CrossAxis::center};
}

}  // namespace

/// The screen's content, on the navigator its dialogs open on.
struct SignInBody {
  View build(view::Context& context) const;
};

// Both stages share one layout: the label, heading, explanation and content are swapped, while the
// brand, error line and header stay the same.
View SignInBody::build(view::Context& context) const {
  auto state = context.watchService<app::AppState>();
  const auto& fx = theme::fxOf(context);
  if (!state) return View();
  // Decides between the waiting panel and the cards, and further down also hides the offline row.
  const bool pin = state->stage() == app::AppStage::awaitingPin;
  std::vector<View> column = {
      brand(),
      view::Gap{40},
      fx::FxLabel{pin ? "Plex" : "Source"},
      view::Gap{10},
      view::Semantics{.role = view::Role::heading,
                      .label = pin ? "Sign in to Plex" : "Where is your music?",
                      .child = view::Text{pin ? "Sign in to Plex" : "Where is your music?", fx.title}},
      view::Gap{10},
      view::Text{pin ? "Plex opened in your browser. Once you approve Kestrune there, this moves on by itself."
                     : "Pick one to start. You can add more servers and folders later, in Settings.",
                 fx.row.withSize(14.5).withColor(fx.colors.muted)},
      view::Gap{32},
      pin ? browserPanel(context, state) : cardRows(cards(context, state)),
  };
  // Shown in either stage, so a failure is visible both while waiting for the browser and back at
  // the cards.
  if (state->error()) {
    column.push_back(view::Gap{20});
    column.push_back(view::Text{*state->error(), fx.row.withColor(fx.colors.warn)});
  }
  const auto servers = state->servers();
  const bool anyRetrying = std::any_of(servers.begin(), servers.end(), [](const auto& s) { return s->retrying; });
  // A retry counts as well as an offline server, so the row with its "Connecting…" button stays up
  // even if the offline list is empty during the retry.
  if (!pin && (!state->offlineServers().empty() || anyRetrying)) {
    column.push_back(view::Gap{24});
    column.push_back(offlineRow(state));
  }
  return fx::UprightToasts{
      .child = Box{
          .fill = fx.colors.window,
          .child = view::Column{
              .children = {settings_pages::WithFeedback{.builder =
                                                            [](view::Action feedback) {
                                                              // The header is not asked to show the brand here, as
                                                              // brand() already heads the column.
                                                              return View(ui::shell::AppHeader{.onFeedback = feedback});
                                                            }},
                           view::Expanded{
                               .child = view::Scroll{.segments = {view::Piece{.child = Box{.padding = {40, 48, 40, 48},
                                                                                           .align = view::Alignment::topCenter(),
                                                                                           .child = Box{.maxWidth =
                                                                                                            kColumnWidth,
                                                                                                        .child = view::Column{.children =
                                                                                                                                  column,
                                                                                                                              .cross = view::CrossAxis::start,
                                                                                                                              .shrink =
                                                                                                                                  true}}}}}}}},
              .cross = view::CrossAxis::stretch}}};
}

// The content is a view of its own, so that its context lies below this navigator; the dialogs
// opened with that context can then find it. The zero duration makes the first page appear without
// a transition.
View SignInScreen::build(view::Context&) const {
  // The root view shows this screen outside the library shell, where no navigator is: its dialogs need one.
  return view::Navigator{
      .initial = {.builder = [](view::Context&) { return View(SignInBody{}); }, .duration = base::Duration(0)},
      .root = true};
}

}  // namespace sources
