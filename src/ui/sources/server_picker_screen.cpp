/*
 * Turns the Plex account's server list into a column of tickable blocks with one button beneath,
 * whose label and effect pickerButton works out from the current counts. The screen's own state is
 * just the ticked ids and a flag for an add in progress; the servers, which of them are already
 * added and the error text are read from the application state on each build. Owned servers not
 * yet added start ticked, a press on a block flips its id, and the button passes the chosen
 * servers to add. While an add runs, neither the blocks nor the button have an action.
 */
#include "ui/sources/server_picker_screen.hpp"

#include <set>

#include "app/app_state.hpp"
#include "app/plex_account.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/states.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/pressable.hpp"
#include "ui/settings_kit/style.hpp"
#include "ui/settings_pages/feedback.hpp"
#include "ui/shell/app_header.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace sources {

using view::Box;
using view::Color;
using view::Insets;
using view::View;

namespace {

constexpr double kColumnWidth = 560;
// Used for both the tick's fill and the border of a picked block, so the two match.
constexpr Color kAccent = 0xFF7C4DFF;

/// The tick box of a server block.
View tick(bool connected, bool picked) {
  // A connected server is shown ticked but grey: it is tested before picked in each colour below,
  // so one that is both, as after an add, turns from accent to grey.
  const bool checked = connected || picked;
  const Color fill = connected ? Color(0xFF3A3A44) : picked ? kAccent : Color::transparent;
  const Color border = connected ? Color(0xFF3A3A44) : picked ? kAccent : Color(0xFF4A4A56);
  return view::AnimatedBox{
      .box = Box{.width = 20,
                 .height = 20,
                 .align = view::Alignment::center(),
                 .fill = fill,
                 .radius = 6,
                 .border = {1.5, border},
                 .child = checked ? View(fx::FxIcon{.icon = fx::namedIcon("check"),
                                                    .size = 14,
                                                    .color = connected ? Color(0xFFA1A1AC) : Color::white,
                                                    .strokeWidth = 2.5})
                                  : View()},
      .duration = base::Duration(120)};
}

// One server drawn as a pressable card. An empty onTap is what disables it, and the caller leaves
// it empty for connected servers and during an add.
struct ServerBlock {
  backends::plex::PlexServer server;
  bool connected = false;
  bool picked = false;
  bool beingAdded = false;
  view::Action onTap;

  View build(view::Context&) const {
    // The builder is kept in the returned view and can run after this struct is gone, so it
    // captures a copy and not this.
    const auto b = *this;
    View surface =
        kit::KitPressable{.onTap = onTap,
                          .builder = [b](view::Context& c, bool hovered) -> View {
                            const auto& fx = theme::fxOf(c);
                            // Being connected comes before ownership: an owned server that is
                            // already added reads "In your collection", not "Your server".
                            const std::string line = b.connected      ? "In your collection"
                                                     : b.server.owned ? "Your server"
                                                                      : "Shared with you";
                            // The id of a server stays in the picked set after it is added, so
                            // connected has to be checked here to drop the accent border.
                            const bool accent = b.picked && !b.connected;
                            return view::AnimatedBox{
              .box = Box{.padding = Insets::symmetric(16, 14),
                         .fill = hovered ? Color(0xFF1B1B21) : Color(0xFF15151A),
                         .radius = 14,
                         .border = accent ? view::Border{1.5, kAccent}
                                          : view::Border{1, hovered ? Color(0xFF3A3A46) : Color(0xFF23232B)},
                         .child = view::Row{
                             .children = {kit::KitIconTile{.icon = fx::namedIcon(b.server.owned ? "server" : "cloud"),
                                                           .size = 40,
                                                           .radius = 10,
                                                           .bordered = true},
                                          view::Gap{14},
                                          view::Expanded{.child = view::Column{
                                                             .children = {view::Text{b.server.name,
                                                                                     kit::kitStyle(14.5, {.weight = 600}),
                                                                                     {.maxLines = 1, .ellipsis = true}},
                                                                          view::Gap{2}, view::Text{line, fx.small}},
                                                             .cross = view::CrossAxis::start,
                                                             .shrink = true}},
                                          view::Gap{12},
                                          b.beingAdded ? View(fx::FxSpinner{.size = 16}) : tick(b.connected, b.picked)},
                             .cross = view::CrossAxis::center}},
              .duration = base::Duration(120)};
                          },
                          .ringRadius = 14,
                          .label = server.name};
    // The whole block is announced as one check box. It takes the same action as the pointer
    // press, and a connected server counts as checked, in step with its grey tick.
    return view::Semantics{.role = view::Role::checkBox,
                           .label = server.name,
                           .enabled = static_cast<bool>(onTap),
                           .checked = connected || picked,
                           .onPress = onTap,
                           .child = surface};
  }
};

class ServerPickerState final : public view::State<ServerPickerScreen> {
 protected:
  // Ticks only servers that are in the list at this point; build itself ticks nothing. With an
  // owned server A, an owned B already added and a shared C, only A starts ticked.
  void init() override {
    auto state = context().service<app::AppState>();
    if (!state) return;
    for (const auto& server : state->plex().plexServers()) {
      if (server.owned && !state->plex().hasPlexServer(server)) picked_.insert(server.clientId);
    }
  }

  // Unlike init, this watches the application state, so that connections, errors and progress
  // reported there show up without any copy of them being kept here.
  View build(view::Context& context) override {
    auto state = context.watchService<app::AppState>();
    if (!state) return View();
    const auto& fx = theme::fxOf(context);
    const auto& servers = state->plex().plexServers();
    // Either one locks the screen. The flag spans the whole await in add, while openingPlexId
    // names the single server whose block shows a spinner in place of its tick.
    const bool adding = adding_ || state->plex().openingPlexId().has_value();
    const bool many = servers.size() > 1;
    // Recomputed from the live list on each build, so picked ids that are already connected or no
    // longer listed drop out. The order is that of the server list, not of the id set.
    std::vector<backends::plex::PlexServer> chosen;
    bool anyConnected = false;
    for (const auto& server : servers) {
      const bool connected = state->plex().hasPlexServer(server);
      anyConnected = anyConnected || connected;
      if (!connected && picked_.contains(server.clientId)) chosen.push_back(server);
    }
    std::vector<View> column = {
        view::Row{.children = {kit::KitIconButton{.icon = fx::namedIcon("chevron-left"),
                                                  .onPress = [state] { state->plex().leaveSetup(); },
                                                  .label = "Back",
                                                  .tooltip = "Back"}}},
        view::Gap{16},
        view::Semantics{.role = view::Role::heading,
                        .label = many ? "Choose your servers" : "Choose a server",
                        .child = view::Text{many ? "Choose your servers" : "Choose a server", fx.title}}};
    if (many) {
      column.push_back(view::Gap{8});
      column.push_back(view::Text{"Select the ones to add. Each adds its libraries to your collection.",
                                  fx.row.withSize(14.5).withColor(fx.colors.muted)});
    }
    // The error from adding wins over the general one, so at most one message is shown.
    const auto& failure = state->addError() ? state->addError() : state->error();
    if (failure) {
      column.push_back(view::Gap{16});
      column.push_back(view::Text{*failure, fx.row.withColor(fx.colors.warn)});
    }
    column.push_back(view::Gap{24});
    // An empty list during a refresh is not an answer yet, so it gets a spinner; the sentence
    // appears only when no refresh is running.
    if (servers.empty()) {
      column.push_back(state->plex().refreshing()
                           ? View(fx::FxSpinner{.size = 18})
                           : View(view::Text{"No servers are shared with this account.", fx.small}));
    }
    for (std::size_t i = 0; i < servers.size(); ++i) {
      const auto server = servers[i];
      const bool connected = state->plex().hasPlexServer(server);
      // Left empty for a connected server and while anything is being added, which disables the
      // block.
      view::Action onTap;
      if (!connected && !adding)
        onTap = [self = base::weakFrom(this), id = server.clientId] {
          if (auto s = self.lock()) s->flip(id);
        };
      if (i > 0) column.push_back(view::Gap{8});
      // Keyed by client id, so that a block keeps its identity when servers come, go or change
      // places in the list.
      column.push_back(View(ServerBlock{.server = server,
                                        .connected = connected,
                                        .picked = picked_.contains(server.clientId),
                                        .beingAdded = state->plex().openingPlexId() == server.clientId,
                                        .onTap = onTap})
                           .keyed(view::Key(server.clientId)));
    }
    // With three servers, one connected and the other two ticked, chosen holds 2 and the button
    // reads "Add 2 servers".
    const auto button = pickerButton(adding, chosen.size(), anyConnected, many);
    // Stays empty when the button does nothing, so the pill is then a label without an action.
    view::Action press;
    // The same call as the back arrow: with nothing left to add, going on just leaves the setup.
    if (button.does == PickerButton::Does::goOn) press = [state] { state->plex().leaveSetup(); };
    if (button.does == PickerButton::Does::add)
      press = [self = base::weakFrom(this), state, chosen] {
        if (auto s = self.lock()) base::spawn(s->add(state, chosen));
      };
    column.push_back(view::Gap{28});
    column.push_back(view::Row{.children = {view::Expanded{.child = view::Gap{}},
                                            fx::FxPill{.label = button.label, .onTap = press, .primary = true}}});
    return Box{.fill = fx.colors.window,
               .child = view::Column{
                   .children = {settings_pages::WithFeedback{.builder =
                                                                 [](view::Action feedback) {
                                                                   return View(ui::shell::AppHeader{
                                                                       .onFeedback = feedback, .showBrand = true});
                                                                 }},
                                view::Expanded{.child = view::Scroll{.segments = {view::Piece{
                                                                         .child = Box{.padding = {32, 32, 32, 48},
                                                                                      .align =
                                                                                          view::Alignment::topCenter(),
                                                                                      .child = Box{.maxWidth =
                                                                                                       kColumnWidth,
                                                                                                   .child = view::Column{.children =
                                                                                                                             column,
                                                                                                                         .cross = view::CrossAxis::stretch,
                                                                                                                         .shrink =
                                                                                                                             true}}}}}}}},
                   .cross = view::CrossAxis::stretch}};
  }

 private:
  // Erase returns how many ids it removed: 0 means the id was not ticked, so it is inserted; 1
  // means it has just been unticked.
  void flip(const std::string& id) {
    setState([&] {
      if (!picked_.erase(id)) picked_.insert(id);
    });
  }

  // The parameters are taken by value because a coroutine goes on after its caller has returned;
  // references to the caller's objects could dangle across the await.
  base::Task<> add(std::shared_ptr<app::AppState> state, std::vector<backends::plex::PlexServer> chosen) {
    // Raised before the await, so the next build takes the actions off the blocks and the button,
    // and a second press cannot start another add.
    setState([this] { adding_ = true; });
    co_await state->plex().addPlexServers(std::move(chosen));
    if (!mounted()) co_return;
    // The picked ids are not cleared. Servers now connected are filtered out by build, and any
    // that were not added stay ticked, ready for another try.
    setState([this] { adding_ = false; });
  }

  // Client ids ticked by init or by a press. It may include servers that are connected by now, so
  // check the connection as well before using it.
  std::set<std::string> picked_;
  bool adding_ = false;
};

}  // namespace

std::shared_ptr<view::StateBase> ServerPickerScreen::createState() const {
  return std::make_shared<ServerPickerState>();
}

// The order of the tests matters: adding overrides all counts, and the two cases for zero chosen
// must come before the labels that add. It depends on its arguments alone, and a result without a
// Does value means the button does nothing.
PickerButton pickerButton(bool adding, std::size_t chosen, bool anyConnected, bool moreThanOne) {
  if (adding) return {"Adding\u2026"};
  if (chosen == 0 && anyConnected) return {"Continue", PickerButton::Does::goOn};
  // Nothing is ticked and nothing is connected, so the label only says what the button is for.
  // This is the one case that uses moreThanOne.
  if (chosen == 0) return {moreThanOne ? "Add servers" : "Add server"};
  if (chosen == 1) return {"Add server", PickerButton::Does::add};
  return {"Add " + std::to_string(chosen) + " servers", PickerButton::Does::add};
}

}  // namespace sources
