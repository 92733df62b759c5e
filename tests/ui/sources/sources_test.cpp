// The sources screens over a real application state: folders in SQLite, a real Subsonic server, the Jellyfin
// stand-in, settings in a real preferences store and secrets in a real gnome-keyring on a private bus.
#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/local_folders.hpp"
#include "app/plex_account.hpp"
#include "app/server_connections.hpp"
#include "app/server_reopening.hpp"
#include "backends/local/local_backend.hpp"
#include "base/loop.hpp"
#include "kz_core/ids.hpp"
#include "support/app_state_fixture.hpp"
#include "support/audio_fixtures.hpp"
#include "support/avahi_network.hpp"
#include "support/jellyfin_stand_in.hpp"
#include "support/keyring.hpp"
#include "support/kz_stand_in.hpp"
#include "support/plex_stand_in.hpp"
#include "support/session_bus.hpp"
#include "support/supysonic_server.hpp"
#include "theme/colors.hpp"
#include "ui/fx/source_mark.hpp"
#include "ui/settings/settings_window.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/input.hpp"
#include "ui/sources/add_server.hpp"
#include "ui/sources/editable_name.hpp"
#include "ui/sources/folders_panel.hpp"
#include "ui/sources/kz_steps.hpp"
#include "ui/sources/libraries.hpp"
#include "ui/sources/server_picker_screen.hpp"
#include "ui/sources/sign_in_screen.hpp"
#include "ui/sources/sources_page.hpp"
#include "view/focus.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace sources {
namespace {

using view::By;
using view::View;

static auto* const bus = ::testing::AddGlobalTestEnvironment(new support::PrivateSessionBus);

using support::await;

class SourcesTest : public support::AppStateFixture {
 protected:
  void SetUp() override {
    AppStateFixture::SetUp();
    // The keyring lives for the whole suite: each test starts signed out of Plex.
    await(secrets_->remove("plex.token"));
    await(secrets_->remove("plex.account"));
    plex_.addSection("Music");
    start();
  }
  void TearDown() override { state_->dispose(); }

  /// Makes and opens the application state over what the test keeps (settings, secrets, the Plex service).
  void start() {
    if (state_) state_->dispose();
    settings_ = base::make<state::AppSettings>();
    await(settings_->load(preferences_));
    state_ = base::make<app::AppState>(
        app::AppState::Services{.settings = settings_,
                                .secrets = secrets_,
                                .combined = core::CombinedBackend::make(),
                                .notices = base::make<state::Notices>(),
                                .dataFolder = (folder_ / "data").string(),
                                .openInBrowser = [this](std::string uri) { opened_.push_back(uri); },
                                .plexHosts = {.account = plex_.base(), .signInPage = plex_.url("/auth")}});
    await(state_->init());
  }

  /// A library to add servers to: one folder with one track.
  void addMusicFolder() {
    const auto music = folder_ / "music";
    std::filesystem::create_directories(music);
    fixtures::makeAudio(music, "one", {.metadata = {{"title", "One"}, {"album", "First"}}});
    await(state_->folders().addFolder(music.string()));
    ASSERT_EQ(state_->stage(), app::AppStage::ready);
  }

  View page(View child) {
    return view::ProvideService<app::AppState>{
        .service = state_,
        .child = view::ProvideService<state::AppSettings>{
            .service = settings_,
            .child =
                view::Overlay{.child = view::Navigator{
                                  .initial = {.builder = [child](view::Context&) { return child; }}, .root = true}}}};
  }

  /// Runs the loop and frames until `done`, for at most 30 s.
  /// Lets transitions end, drawing few frames: painting blurred dialog backdrops is slow under the sanitizers.
  static void settle(view::Tester& t) { t.advance(base::Duration(250), base::Duration(125)); }

  /// Runs the loop, and moves the test clock along with real time, until `done`; at most 30 s.
  [[nodiscard]] static bool waitFor(view::Tester& t, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      (void)base::runUntil(done, base::Duration(20));
      t.advance(base::Duration(100), base::Duration(100));
    }
    settle(t);
    return true;
  }

  std::shared_ptr<state::AppSettings> settings_;
  std::shared_ptr<app::AppState> state_;
  support::PlexStandIn plex_;
  std::vector<std::string> opened_;
};

/// The height of the open add-server dialog (its outer node, which its heading shares the name of).
double dialogHeight(view::Tester& t) { return t.all(By::label("Add a server")).front()->globalRect().height; }

// With a dialog open every frame repaints its blurred backdrop, by far the slowest thing these tests do, so the
// pointer and the keyboard are driven as `Tester` does but with fewer frames while nothing is expected to move.

/// A tap whose press is held in one frame instead of one every 16 ms.
void tap(view::Tester& t, const By& by) {
  const auto at = t.rectOf(by).center();
  t.moveTo(at);
  t.press(at);
  t.advance(base::Duration(50), base::Duration(50));
  t.release(at);
}

/// Types into a field as `enterText` does, waiting out the double-click time after the tap in a few long frames.
void fill(view::Tester& t, const By& field, const std::string& text) {
  tap(t, field);
  t.advance(base::Duration(500), base::Duration(125));
  t.type(text);
}

/// The text of the field named `label`, as assistive technology reads it.
std::string fieldText(view::Tester& t, const std::string& label) {
  for (auto* element : t.all(By::label(label)))
    if (const auto* said = element->semantics(); said && !said->value.empty()) return said->value;
  return {};
}

/// Fills the add-server dialog's fields and presses Connect.
void connectWith(view::Tester& t, const std::string& address, const std::string& user, const std::string& password) {
  fill(t, By::label("Server address"), address);
  fill(t, By::label("Username"), user);
  fill(t, By::label("Password"), password);
  tap(t, By::text("Connect").within(By::label("Add a server")));
}

TEST_F(SourcesTest, ASubsonicServerIsAddedShowsAWrongPasswordIsRenamedAndRemoved) {
  addMusicFolder();
  view::Tester t(page(SourcesPage{}), {.size = {1000, 800}});
  settle(t);
  EXPECT_TRUE(t.exists(By::text("No server")));
  EXPECT_TRUE(t.exists(By::text("1 track")));

  tap(t, By::text("Add server"));
  settle(t);
  // Without a Plex card on the page, its sign-in is offered among the kinds.
  EXPECT_TRUE(t.exists(By::text("Plex")));
  t.savePng("add_server_kinds.png");
  // Picking a kind brings the dialog to the height of its fields over a short glide, with the kind's description
  // kept.
  const double kinds = dialogHeight(t);
  tap(t, By::text("Navidrome"));
  t.advance(base::Duration(90), base::Duration(30));
  const double midway = dialogHeight(t);
  settle(t);
  const double fields = dialogHeight(t);
  EXPECT_NE(kinds, fields);
  EXPECT_LT(std::min(kinds, fields), midway);
  EXPECT_LT(midway, std::max(kinds, fields));
  EXPECT_TRUE(t.exists(By::text("Or Gonic, LMS or any other Subsonic-compatible server.")));
  t.savePng("add_server_subsonic.png");
  const std::string typed = "http://alice:" + std::string(kPassword) + "@" + subsonic_->url().substr(7);
  connectWith(t, typed, "alicia", kPassword);
  settle(t);
  // The dialog has gone at once; the application state reports the failure under the cards.
  EXPECT_FALSE(t.exists(By::label("Password")));
  ASSERT_TRUE(waitFor(t, [&] { return !state_->connections().adding(); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Wrong username or password."))) << ::testing::PrintToString(t.texts());

  // Opened again, the dialog starts afresh: the kinds to pick from, then empty fields and no failure of its own,
  // so that what is typed (the password above all) is all there is.
  tap(t, By::text("Add server"));
  settle(t);
  EXPECT_TRUE(t.exists(By::text("Plex").within(By::label("Add a server"))));
  tap(t, By::text("Navidrome"));
  settle(t);
  EXPECT_FALSE(t.exists(By::text("Wrong username or password.").within(By::label("Add a server"))));
  EXPECT_EQ(fieldText(t, "Server address"), "");
  EXPECT_EQ(fieldText(t, "Username"), "");
  connectWith(t, typed, kUser, kPassword);
  ASSERT_TRUE(waitFor(t, [&] { return !state_->connections().adding() && state_->servers().size() == 1; }))
      << ::testing::PrintToString(t.texts());
  ASSERT_TRUE(state_->servers()[0]->backend());
  const auto name = state_->servers()[0]->name();
  EXPECT_TRUE(t.exists(By::text("Connected")));
  EXPECT_TRUE(t.exists(By::textContaining("Navidrome \u00b7 alice \u00b7 on your computer")));
  EXPECT_FALSE(t.exists(By::text("No server")));
  t.savePng("sources_subsonic.png");

  // Renamed in place: a double click, a new name, Enter.
  t.doubleTap(By::label(name));
  settle(t);
  t.key("a", {.control = true});
  t.type("Home music");
  t.key("Return");
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::label("Home music")); }));
  EXPECT_TRUE(t.exists(By::label("Home music")));
  // And from the keyboard: F2 on the focused name.
  std::function<view::FocusNode*(view::Element&)> focusIn = [&](view::Element& e) -> view::FocusNode* {
    if (auto* f = e.focusNode()) return f;
    view::FocusNode* found = nullptr;
    e.forEachChild([&](view::Element& c) { found = found ? found : focusIn(c); });
    return found;
  };
  auto* nameFocus = focusIn(t.one(By::label("Home music")));
  ASSERT_NE(nameFocus, nullptr) << "the name takes no focus";
  nameFocus->request(true);
  settle(t);
  t.key("F2");
  settle(t);
  t.key("a", {.control = true});
  t.type("Den music");
  t.key("Return");
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::label("Den music")); }));
  t.doubleTap(By::label("Den music"));
  settle(t);
  t.key("a", {.control = true});
  t.type("Home music");
  t.key("Return");
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::label("Home music")); }));

  // Opened to its libraries.
  tap(t, By::label("Show the libraries of Home music"));
  settle(t);
  EXPECT_TRUE(t.exists(By::label("Hide the libraries of Home music")));
  EXPECT_FALSE(t.exists(By::text("Read tags from the files")));

  // Removing asks first; Cancel keeps it, Remove takes it out.
  tap(t, By::label("Remove Home music"));
  settle(t);
  ASSERT_TRUE(t.exists(By::text("Remove Home music?")));
  tap(t, By::text("Cancel"));
  settle(t);
  EXPECT_EQ(state_->servers().size(), 1u);
  tap(t, By::label("Remove Home music"));
  settle(t);
  tap(t, By::text("Remove"));
  ASSERT_TRUE(waitFor(t, [&] { return state_->servers().empty() && t.exists(By::text("No server")); }));
}

TEST_F(SourcesTest, AStoppedServerCantBeReachedAndRetryRecovers) {
  addMusicFolder();
  await(state_->connections().connectSubsonic(subsonic_->url(), kUser, kPassword));
  ASSERT_EQ(state_->servers().size(), 1u);
  auto source = state_->servers()[0];
  view::Tester t(page(SourcesPage{}), {.size = {1000, 800}});
  settle(t);
  EXPECT_TRUE(t.exists(By::text("Connected")));

  // The server goes down: reconnecting fails, and the card says so with Retry and Edit connection.
  subsonic_->stop();
  base::spawn(state_->reopening().retryServer(source));
  // The card shows it once the list is saved after the failed reconnect, a little after the source itself says so.
  ASSERT_TRUE(waitFor(t, [&] { return !source->retrying && !source->backend() && t.exists(By::text("Offline")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Can't reach 127.0.0.1"))) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Edit connection")));
  t.savePng("sources_offline.png");

  subsonic_->resume();
  tap(t, By::text("Retry"));
  ASSERT_TRUE(
      waitFor(t, [&] { return source->backend() != nullptr && !source->retrying && t.exists(By::text("Connected")); }));
  EXPECT_FALSE(t.exists(By::text("Retry")));

  // Down again, its connection is edited: the dialog comes filled in but for the password, with its kind fixed.
  subsonic_->stop();
  base::spawn(state_->reopening().retryServer(source));
  ASSERT_TRUE(
      waitFor(t, [&] { return !source->retrying && !source->backend() && t.exists(By::text("Edit connection")); }));
  subsonic_->resume();
  tap(t, By::text("Edit connection"));
  settle(t);
  ASSERT_TRUE(t.exists(By::label("Edit connection")));
  EXPECT_FALSE(t.exists(By::text("Change")));
  fill(t, By::label("Password"), kPassword);
  tap(t, By::text("Connect").within(By::label("Edit connection")));
  ASSERT_TRUE(waitFor(t, [&] {
    return state_->servers().size() == 1 && state_->servers()[0]->backend() && t.exists(By::text("Connected"));
  })) << ::testing::PrintToString(t.texts());
}

TEST_F(SourcesTest, APageThatFindsItsServerGoneHasItShownOfflineHere) {
  addMusicFolder();
  await(state_->connections().connectSubsonic(subsonic_->url(), kUser, kPassword));
  ASSERT_EQ(state_->servers().size(), 1u);
  const auto tag = state_->servers()[0]->saved.tag;
  view::Tester t(page(SourcesPage{}), {.size = {1000, 800}});
  settle(t);
  ASSERT_TRUE(t.exists(By::text("Connected")));

  // An album of the server is opened while it is down: the failure is the server's, and Sources says so.
  subsonic_->stop();
  EXPECT_THROW(await(state_->library()->tracksForAlbum(tag + "~1")), std::exception);
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Offline")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Can't reach 127.0.0.1")));
  EXPECT_TRUE(t.exists(By::text("Retry")));
  EXPECT_FALSE(t.exists(By::text("Connected")));
  subsonic_->resume();
}

TEST_F(SourcesTest, AnAddInProgressShowsItsAddressWithoutTheUserPart) {
  addMusicFolder();
  support::JellyfinStandIn server;
  server.fail("/", {.hang = true});
  view::Tester t(page(SourcesPage{}), {.size = {1000, 800}});
  settle(t);
  tap(t, By::text("Add server"));
  settle(t);
  tap(t, By::text("Jellyfin"));
  settle(t);
  EXPECT_TRUE(t.exists(By::textContaining("Quick Connect signs you in with a code instead")));
  const auto bare = server.url();
  connectWith(t, "http://bea:hunter2@" + bare.substr(7), "bea", "hunter2");
  ASSERT_TRUE(waitFor(t, [&] { return state_->connections().adding().has_value(); }));
  EXPECT_TRUE(t.exists(By::text("Connecting to " + bare + "\u2026"))) << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(t.exists(By::textContaining("hunter2")));
  // Nothing that changes sources can start meanwhile.
  tap(t, By::text("Add server"));
  settle(t);
  EXPECT_FALSE(t.exists(By::text("Add a server")));
  t.savePng("sources_adding.png");
}

TEST_F(SourcesTest, JellyfinQuickConnectShowsItsCodeAndAddsTheServerOnceApproved) {
  addMusicFolder();
  support::JellyfinStandIn server;
  const auto user = server.addUser("cai", "pw");
  server.addLibrary("Music");
  view::Tester t(page(SourcesPage{}), {.size = {1000, 800}});
  settle(t);
  tap(t, By::text("Add server"));
  settle(t);
  tap(t, By::text("Jellyfin"));
  settle(t);
  fill(t, By::label("Server address"), server.url());
  tap(t, By::text("Use Quick Connect"));
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Quick Connect")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Waiting for the code")));
  t.savePng("quick_connect.png");

  // Back leaves the code for the form; a new start shows a new code, and approving it adds the server.
  tap(t, By::text("Back"));
  settle(t);
  EXPECT_TRUE(t.exists(By::label("Password")));
  tap(t, By::text("Use Quick Connect"));
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Waiting for the code")); }));
  server.approveQuickConnect(user);
  ASSERT_TRUE(waitFor(t, [&] { return state_->servers().size() == 1 && t.exists(By::text("Connected")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(t.exists(By::text("Quick Connect")));
  EXPECT_TRUE(t.exists(By::textContaining("Jellyfin \u00b7 cai")));
  // An open card of a Jellyfin server offers reading the files' own tags.
  tap(t, By::label("Show the libraries of " + state_->servers()[0]->name()));
  settle(t);
  EXPECT_TRUE(t.exists(By::text("Read tags from the files")));
  t.savePng("sources_jellyfin.png");
}

TEST(SourcesTexts, PickerButtonFollowsTheChoice) {
  EXPECT_EQ(pickerButton(true, 2, false, true).label, "Adding\u2026");
  EXPECT_EQ(pickerButton(false, 0, true, true), (PickerButton{"Continue", PickerButton::Does::goOn}));
  EXPECT_EQ(pickerButton(false, 0, false, true), (PickerButton{"Add servers"}));
  EXPECT_EQ(pickerButton(false, 0, false, false), (PickerButton{"Add server"}));
  EXPECT_EQ(pickerButton(false, 1, false, true), (PickerButton{"Add server", PickerButton::Does::add}));
  EXPECT_EQ(pickerButton(false, 3, false, true), (PickerButton{"Add 3 servers", PickerButton::Does::add}));
}

/// The screens the root view routes to by stage, as the program does.
struct Stages {
  View build(view::Context& context) const {
    auto state = context.watchService<app::AppState>();
    switch (state->stage()) {
      case app::AppStage::chooseSource:
      case app::AppStage::awaitingPin:
        return SignInScreen{};
      case app::AppStage::pickServer:
        return ServerPickerScreen{};
      case app::AppStage::ready:
        return SourcesPage{};
      default:
        return view::Text{"Connecting"};
    }
  }
};

std::string plexResource(const support::PlexStandIn& server, const std::string& name, const std::string& machine) {
  return R"({"name":")" + name + R"(","clientIdentifier":")" + machine +
         R"(","accessToken":"account-token-1","owned":true,"provides":"server","connections":[{"uri":")" +
         server.mediaUrl() + R"(","local":true,"relay":false}]})";
}

/// What a press of this node does for assistive technology, when it has one.
bool pressable(const view::Semantics* said) {
  return said && !said->hidden && (said->onPress || said->role == view::Role::button || said->role == view::Role::link);
}

TEST_F(SourcesTest, EachFirstRunCardIsAGroupAroundOneButtonNamedForItsCard) {
  view::Tester t(page(Stages{}), {.size = {1440, 900}});
  settle(t);
  // No button sits inside another, and no two buttons have one name.
  std::set<std::string> names;
  for (auto* element :
       t.all(By::matching([](const view::Element& e) { return pressable(e.semantics()); }, "a button"))) {
    const std::string name = element->semantics()->label;
    EXPECT_TRUE(names.insert(name).second) << "two buttons named " << name;
    for (auto* above = element->parent(); above; above = above->parent())
      EXPECT_FALSE(pressable(above->semantics())) << name << " is inside " << above->semantics()->label;
  }
  for (const auto& [card, button] :
       std::vector<std::pair<std::string, std::string>>{{"Plex", "Sign in to Plex"},
                                                        {"A folder", "Choose folder"},
                                                        {"Navidrome", "Connect to Navidrome"},
                                                        {"Jellyfin or Emby", "Connect to Jellyfin or Emby"}}) {
    const auto* group = t.one(By::label(card)).semantics();
    EXPECT_EQ(group->role, view::Role::group) << card;
    EXPECT_FALSE(group->tooltip.empty()) << card;
    EXPECT_TRUE(t.exists(By::label(button).within(By::label(card)))) << button;
  }
  t.savePng("sign_in_1440.png");
  // The keyboard reaches the header's feedback and the window's own buttons too.
  const auto stops = t.tabCycle();
  for (const auto* name : {"Send feedback", "Minimize", "Maximize", "Close", "Choose folder"})
    EXPECT_NE(std::find(stops.begin(), stops.end(), name), stops.end()) << name;
  // The button is what a screen reader presses; the pointer may press anywhere on the card.
  t.activate(By::label("Connect to Jellyfin or Emby"));
  settle(t);
  EXPECT_TRUE(t.exists(By::label("Add a server")));
  t.key("Escape");
  settle(t);
  ASSERT_FALSE(t.exists(By::label("Add a server")));
  tap(t, By::text("Navidrome, Gonic, LMS or any other Subsonic-compatible server."));
  settle(t);
  EXPECT_TRUE(t.exists(By::label("Add a server")));
  t.key("Escape");
  t.resize({800, 600});
  settle(t);
  t.savePng("sign_in_800.png");
}

// Tab forward from the top reaches every card's button in reading order, and Shift+Tab walks them back.
TEST_F(SourcesTest, TabReachesEveryFirstRunCardForwardAndBack) {
  const std::vector<std::string> buttons = {"Sign in to Plex", "Choose folder", "Connect to Navidrome",
                                            "Connect to Jellyfin or Emby"};
  // The buttons in the order a fresh screen's Tab (or Shift+Tab) first reaches them, over a whole round.
  const auto walk = [&](bool back) {
    view::Tester t(page(Stages{}), {.size = {1440, 900}});
    settle(t);
    std::vector<std::string> reached;
    for (int i = 0; i < 30; ++i) {
      t.key("Tab", {.shift = back});
      std::string now;
      auto* node = t.stage().focused();
      for (auto* e = node ? node->element() : nullptr; e && now.empty(); e = e->parent())
        if (const auto* said = e->semantics()) now = said->label;
      EXPECT_FALSE(now.empty()) << "a Tab stop that says nothing after " << ::testing::PrintToString(reached);
      if (std::find(buttons.begin(), buttons.end(), now) != buttons.end() &&
          std::find(reached.begin(), reached.end(), now) == reached.end())
        reached.push_back(now);
    }
    return reached;
  };
  EXPECT_EQ(walk(false), buttons);
  EXPECT_EQ(walk(true), std::vector<std::string>(buttons.rbegin(), buttons.rend()));
}

TEST_F(SourcesTest, APlexPinSignInLeadsToThePickerWhichAddsTheChosenServers) {
  support::PlexStandIn attic;
  attic.state().machineId = "machine-2";
  attic.addSection("Records");
  plex_.state().resourcesJson =
      "[" + plexResource(plex_, "Den", "machine-1") + "," + plexResource(attic, "Attic", "machine-2") + "]";
  view::Tester t(page(Stages{}), {.size = {1200, 800}});
  settle(t);
  EXPECT_TRUE(t.exists(By::text("Where is your music?")));
  EXPECT_TRUE(t.exists(By::text("Choose folder")));
  t.savePng("sign_in.png");
  tap(t, By::text("Sign in"));
  ASSERT_TRUE(waitFor(t, [&] { return !opened_.empty(); }));
  EXPECT_TRUE(t.exists(By::text("Finish signing in in your browser")));
  EXPECT_TRUE(t.exists(By::text("If the browser did not open, use the link.")));
  t.savePng("sign_in_pin.png");
  tap(t, By::text("Open link"));
  EXPECT_EQ(opened_.size(), 2u);
  plex_.approve(state_->plex().pin()->id);
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Choose your servers")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Add 2 servers")));
  t.savePng("server_picker.png");
  // Unticking one leaves one to add.
  tap(t, By::text("Attic"));
  settle(t);
  ASSERT_TRUE(t.exists(By::text("Add server")));
  tap(t, By::text("Add server"));
  ASSERT_TRUE(waitFor(t, [&] { return state_->servers().size() == 1 && !state_->plex().openingPlexId(); }));
  EXPECT_EQ(state_->servers()[0]->saved.id, "plex:machine-1");

  // The library is open: the sources page shows the account with both servers, one in the collection.
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Sources")) && t.exists(By::text("Connected")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Den")));
  EXPECT_TRUE(t.exists(By::text("Attic")));
  EXPECT_TRUE(t.exists(By::text("Switch account")));
  t.savePng("sources_plex.png");
  // Signing out asks first, naming the one server.
  tap(t, By::label("Sign out of Plex"));
  settle(t);
  EXPECT_TRUE(t.exists(By::textContaining("Den leave your collection")));
  EXPECT_TRUE(t.exists(By::textContaining("Nothing on the server changes")));
  tap(t, By::text("Sign out").within(By::label("Sign out of Plex?")));
  ASSERT_TRUE(waitFor(t, [&] { return state_->servers().empty() && !state_->plex().hasPlexToken(); }));
}

/// The window routed by stage as the program does, with a library that is one button opening the settings window.
struct WindowWithSettings {
  View build(view::Context& context) const {
    auto state = context.watchService<app::AppState>();
    if (state->stage() != app::AppStage::ready) return Stages{};
    view::Context* here = &context;
    return kit::KitButton{.label = "Settings", .onPress = [here] {
                            base::spawn(settings::showSettingsDialog(*here, {.page = settings::SettingsPage::sources}));
                          }};
  }
};

TEST_F(SourcesTest, APlexSignInStartedInTheSettingsWindowClosesItForTheSignInScreen) {
  struct Case {
    const char* name;
    bool signedIn;
    /// Starts the sign-in on the open Sources page.
    std::function<void(view::Tester&)> signIn;
  };
  const std::vector<Case> cases = {
      {"Add server, then Plex", false,
       [](view::Tester& t) {
         tap(t, By::text("Add server"));
         settle(t);
         tap(t, By::text("Plex").within(By::label("Add a server")));
       }},
      {"Switch account", true, [](view::Tester& t) { tap(t, By::text("Switch account")); }},
  };
  addMusicFolder();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.signedIn) {
      await(secrets_->set("plex.token", plex_.state().accountToken));
      start();
    }
    opened_.clear();
    view::Tester t(page(WindowWithSettings{}), {.size = {1200, 800}});
    settle(t);
    tap(t, By::text("Settings"));
    ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Add server")); })) << ::testing::PrintToString(t.texts());
    ASSERT_TRUE(t.exists(By::label("Search settings")));
    c.signIn(t);
    ASSERT_TRUE(waitFor(t, [&] { return !opened_.empty(); })) << ::testing::PrintToString(t.texts());
    EXPECT_EQ(state_->stage(), app::AppStage::awaitingPin);
    // The settings window has gone, and nothing stands over the sign-in screen: its Cancel takes a real tap.
    EXPECT_FALSE(t.exists(By::label("Search settings")));
    EXPECT_TRUE(t.exists(By::text("Finish signing in in your browser")));
    tap(t, By::text("Cancel"));
    ASSERT_TRUE(waitFor(t, [&] { return state_->stage() == app::AppStage::ready; }));
    EXPECT_TRUE(t.exists(By::text("Settings")));
    EXPECT_EQ(state_->plex().hasPlexToken(), c.signedIn);
  }
}

TEST_F(SourcesTest, APlexServerKeptWithoutItsSignInOffersASignInWithThePlexMark) {
  addMusicFolder();
  await(secrets_->set("plex.token", plex_.state().accountToken));
  start();
  plex_.state().resourcesJson = "[" + plexResource(plex_, "Den", "machine-1") + "]";
  await(state_->plex().refreshPlexServers());
  ASSERT_EQ(state_->plex().plexServers().size(), 1u);
  await(state_->plex().addPlexServer(state_->plex().plexServers()[0]));
  ASSERT_EQ(state_->servers().size(), 1u);
  // The next start finds no sign-in: the card keeps the server and asks to sign in again.
  await(secrets_->remove("plex.token"));
  start();
  view::Tester t(page(SourcesPage{}), {.size = {1000, 800}});
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Not signed in. Sign in again to reach your servers.")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::type<fx::SourceMark>().within(By::label("Sign in"))));
  t.savePng("sources_plex_signed_out.png");
}

/// A button that opens the add-server dialog editing a saved server, as the main window's notice does.
struct EditOpener {
  std::shared_ptr<app::ServerSource> source;
  View build(view::Context& context) const {
    view::Context* here = &context;
    auto src = source;
    return kit::KitButton{.label = "Open",
                          .onPress = [here, src] { base::spawn(showAddServerDialog(*here, {.editing = src})); }};
  }
};

TEST_F(SourcesTest, ThePlexCardListsTheAccountsServersToSwitchInAndOutAndEditingOneSignsInAgain) {
  addMusicFolder();
  // Signed in at an earlier run, with no Plex server kept; the account had none then.
  await(secrets_->set("plex.token", plex_.state().accountToken));
  start();
  ASSERT_TRUE(state_->plex().hasPlexToken());
  ASSERT_TRUE(state_->plex().plexServers().empty());
  plex_.state().resourcesJson = "[" + plexResource(plex_, "Den", "machine-1") + "]";
  std::shared_ptr<app::ServerSource> den;
  {
    // The page asks for the account's servers afresh once it is up.
    view::Tester t(page(SourcesPage{}), {.size = {1000, 800}});
    ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Den")); })) << ::testing::PrintToString(t.texts());
    EXPECT_TRUE(t.exists(By::text("Your server")));
    EXPECT_TRUE(t.exists(By::text("Switch account")));
    EXPECT_FALSE(t.exists(By::text("No server")));
    EXPECT_EQ(t.one(By::label("Den")).semantics()->checked, std::optional<bool>(false));
    // The account has its card: the add-server dialog offers no second Plex sign-in.
    tap(t, By::text("Add server"));
    settle(t);
    EXPECT_FALSE(t.exists(By::text("Plex").within(By::label("Add a server"))));
    tap(t, By::text("Cancel"));
    settle(t);

    // Switched on, the server joins the collection; switched off, it leaves at once and stays listed. While it
    // is being added the row says so, and nothing else that changes sources can start.
    plex_.state().holdIdentity = true;
    tap(t, By::label("Den"));
    ASSERT_TRUE(waitFor(t, [&] { return !plex_.state().heldIdentity.empty(); }));
    EXPECT_TRUE(state_->plex().openingPlexId().has_value());
    EXPECT_TRUE(t.exists(By::text("Connecting\u2026")));
    tap(t, By::text("Add server"));
    tap(t, By::text("Switch account"));
    settle(t);
    EXPECT_FALSE(t.exists(By::text("Add a server")));
    EXPECT_EQ(state_->stage(), app::AppStage::ready);
    plex_.state().holdIdentity = false;
    plex_.releaseIdentity();
    ASSERT_TRUE(waitFor(t, [&] { return state_->servers().size() == 1 && t.exists(By::text("Connected")); }))
        << ::testing::PrintToString(t.texts());
    den = state_->servers()[0];
    EXPECT_TRUE(t.exists(By::textContaining("On your computer")));
    t.savePng("sources_plex_account.png");
  }

  // Its connection comes from the account: editing it offers the Plex sign-in, never an address to type.
  {
    view::Tester t(page(EditOpener{den}), {.size = {1000, 800}});
    tap(t, By::text("Open"));
    settle(t);
    ASSERT_TRUE(t.exists(By::label("Edit connection")));
    EXPECT_TRUE(t.exists(By::text("Sign in with your Plex account, in your browser.")));
    EXPECT_FALSE(t.exists(By::label("Server address")));
    tap(t, By::text("Sign in").within(By::label("Edit connection")));
    ASSERT_TRUE(waitFor(t, [&] { return state_->stage() == app::AppStage::awaitingPin && !opened_.empty(); }));
    EXPECT_EQ(state_->servers().size(), 1u);
    state_->plex().cancelSignIn();
  }

  view::Tester t(page(SourcesPage{}), {.size = {1000, 800}});
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Connected")); }));
  tap(t, By::label("Den"));
  ASSERT_TRUE(waitFor(t, [&] { return state_->servers().empty() && t.exists(By::text("Your server")); }));
}

TEST_F(SourcesTest, TheLastLibraryStaysInTheCollectionAndWhileAnAddRunsOnlyWhatLibrariesHoldChanges) {
  await(state_->connections().connectSubsonic(subsonic_->url(), kUser, kPassword));
  ASSERT_EQ(state_->stage(), app::AppStage::ready);
  auto source = state_->servers()[0];
  const auto library = source->backend()->libraries().at(0);
  const auto combined = combinedLibraryId(source->saved.tag, library.id);
  view::Tester t(page(SourcesPage{}), {.size = {1000, 800}});
  settle(t);
  tap(t, By::label("Show the libraries of " + source->name()));
  settle(t);
  const auto onOff = By::label(library.name + " in your collection");

  // The collection's one library cannot be left out: its switch is off and its menu has no such entry.
  EXPECT_FALSE(t.one(onOff).semantics()->enabled);
  t.secondaryTap(By::type<EditableName>().within(By::type<LibraryRow>()));
  settle(t);
  EXPECT_TRUE(t.exists(By::text("Rename")));
  EXPECT_FALSE(t.exists(By::text("Leave out of your collection")));
  tap(t, By::text("Holds audiobooks"));
  ASSERT_TRUE(waitFor(t, [&] { return settings_->bookLibraries().contains(combined); }));
  EXPECT_TRUE(t.exists(By::textContaining("audiobooks")));

  // With a folder beside it, it can.
  addMusicFolder();
  settle(t);
  EXPECT_TRUE(t.one(onOff).semantics()->enabled);
  t.secondaryTap(By::type<EditableName>().within(By::type<LibraryRow>()));
  settle(t);
  EXPECT_TRUE(t.exists(By::text("Leave out of your collection")));
  t.key("Escape");
  settle(t);

  // While a server is being added, names and switches are fixed; what a library holds still changes.
  support::JellyfinStandIn hanging;
  hanging.fail("/", {.hang = true});
  base::spawn(state_->connections().connectJellyfin(hanging.url(), "bea", "pw"));
  ASSERT_TRUE(waitFor(t, [&] { return state_->connections().adding().has_value(); }));
  EXPECT_FALSE(t.one(onOff).semantics()->enabled);
  t.secondaryTap(By::type<EditableName>().within(By::type<LibraryRow>()));
  settle(t);
  EXPECT_FALSE(t.exists(By::text("Rename")));
  EXPECT_FALSE(t.exists(By::text("Leave out of your collection")));
  tap(t, By::text("Holds audiobooks"));
  ASSERT_TRUE(waitFor(t, [&] { return !settings_->bookLibraries().contains(combined); }));
}

TEST_F(SourcesTest, AFolderRowKeepsItsKindPickerWhenNarrowAndThePickerSetsTheKind) {
  addMusicFolder();
  const auto library = state_->folders().localFolders()->libraries().at(0);
  const auto combined = kz::tags::tagged("f", library.id);
  const auto picker = By::label("What " + library.name + " holds: Music");
  // Wide, the picker sits in the row beside the track count; narrow, on a line of its own under the path.
  for (const double width : {1000.0, 560.0}) {
    view::Tester t(page(SourcesPage{}), {.size = {width, 800}});
    const auto tracks = By::text("1 track").within(By::type<FolderRow>());
    // The folder's watch may scan it again at first.
    ASSERT_TRUE(waitFor(t, [&] { return t.exists(tracks); })) << width;
    const auto count = t.rectOf(tracks);
    const auto at = t.rectOf(picker);
    if (width > 900)
      EXPECT_NEAR(at.center().y, count.center().y, 2) << width;
    else
      EXPECT_GT(at.top(), count.bottom()) << width;
    EXPECT_LE(at.right(), width) << width;
  }
  view::Tester t(page(SourcesPage{}), {.size = {560, 800}});
  settle(t);
  tap(t, picker);
  settle(t);
  tap(t, By::text("Audiobooks"));
  ASSERT_TRUE(waitFor(t, [&] { return settings_->bookLibraries().contains(combined); }));
  EXPECT_TRUE(t.exists(By::label("What " + library.name + " holds: Audiobooks")));
}

TEST_F(SourcesTest, AFolderThatIsGoneSaysSoInItsRowAndKeepsItsTracksUntilItIsBack) {
  addMusicFolder();
  const auto music = folder_ / "music";
  view::Tester t(page(SourcesPage{}), {.size = {1000, 800}});
  const auto counted = By::text("1 track").within(By::type<FolderRow>());
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(counted); }));

  // Unmounted or moved away: the rescan finds nothing to list, and the row says so in place of its count.
  std::filesystem::rename(music, folder_ / "away");
  tap(t, By::label("Rescan music"));
  const auto away = By::text("Can't reach " + music.string()).within(By::type<FolderRow>());
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(away) && !state_->folders().localFolders()->scanning(); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_EQ(t.one(away).view().as<view::Text>()->style.color, theme::FxColors{}.warn);
  EXPECT_FALSE(t.exists(counted));
  // Its tracks stay in the collection meanwhile, with whatever the user gave them.
  const auto library = state_->folders().localFolders()->libraries().at(0);
  EXPECT_EQ(state_->folders().localFolders()->trackCountFor(library.id), 1);

  std::filesystem::rename(folder_ / "away", music);
  tap(t, By::label("Rescan music"));
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(counted); })) << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(t.exists(away));
}

TEST_F(SourcesTest, AWrongPasswordOnTheFirstRunShowsItsTextUnderTheCards) {
  view::Tester t(page(Stages{}), {.size = {1200, 800}});
  settle(t);
  tap(t, By::text("Connect").within(By::label("Navidrome")));
  settle(t);
  // Opened for one kind, the dialog shows that kind without a way to change it.
  EXPECT_FALSE(t.exists(By::text("Change")));
  connectWith(t, subsonic_->url(), kUser, "wrong");
  ASSERT_TRUE(waitFor(t, [&] { return state_->stage() == app::AppStage::chooseSource && state_->error(); }));
  EXPECT_TRUE(t.exists(By::text("Wrong username or password."))) << ::testing::PrintToString(t.texts());
}

TEST(SetupCodeForm, KeepsTwelveLettersAndDigitsInGroupsWithTheCursorInPlace) {
  struct Case {
    const char* what;
    CodeEdit old, typed, kept;
  };
  const std::vector<Case> cases = {
      {"a paste of 14 with spaces, dashes and lower case",
       {"", 0},
       {" ab-cd efgh ijkl mn", 19},
       {"ABCD-EFGH-IJKL", 14}},
      {"typing the fifth character adds the dash before it", {"ABCD", 4}, {"ABCDE", 5}, {"ABCD-E", 6}},
      {"Backspace after a dash takes the character before it", {"ABCD-EF", 5}, {"ABCDEF", 4}, {"ABCE-F", 3}},
      {"a character typed in the middle keeps the cursor after it",
       {"ABCD-EFGH", 2},
       {"ABxCD-EFGH", 3},
       {"ABXC-DEFG-H", 3}},
      {"what is not a letter or digit is dropped", {"AB", 2}, {"AB!", 3}, {"AB", 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(SetupCodeFormatter::apply(c.old, c.typed), c.kept) << c.what;
}

/// The stand-in's address as typed: "127.0.0.1:PORT".
std::string kzAddress(const support::KzStandIn& server) { return fmt::format("127.0.0.1:{}", server.port()); }

class KzStepsTest : public SourcesTest {
 protected:
  /// Opens the add-server dialog from the sources page and picks KZ Server.
  void openKz(view::Tester& t) {
    // A dialog that has just saved a server may still be on its way out, and the add that saved it still under
    // way (its "Add server" takes no tap meanwhile); the page takes the tap once both have ended.
    ASSERT_TRUE(waitFor(t, [&] { return !t.exists(By::type<AddServerDialog>()) && !state_->connections().adding(); }))
        << ::testing::PrintToString(t.texts());
    tap(t, By::text("Add server"));
    settle(t);
    tap(t, By::label("KZ Server"));
    settle(t);
  }
  /// Whether the last server saved is this stand-in, signed in as `user`.
  bool savedAs(const support::KzStandIn& server, const std::string& user) {
    for (const auto& source : state_->servers())
      if (source->saved.id == "kzserver:" + kzAddress(server) && source->saved.user == user && source->backend())
        return true;
    return false;
  }
  bool reached(const support::KzStandIn& server, const std::string& path) {
    return std::any_of(server.requests().begin(), server.requests().end(),
                       [&](const auto& request) { return request.path == "/v1/" + path; });
  }
};

TEST_F(KzStepsTest, EveryRouteOntoAKzServerSignsInAndSavesIt) {
  addMusicFolder();
  view::Tester t(page(SourcesPage{}), {.size = {1000, 900}});
  settle(t);
  const auto dialog = By::type<AddServerDialog>();

  // A new server's setup code makes the owner account.
  support::KzStandIn fresh;
  fresh.state().setUp = false;
  tap(t, By::text("Add server"));
  settle(t);
  EXPECT_TRUE(t.exists(By::text("With a code, your name and password, or a pairing link.")));
  EXPECT_TRUE(t.exists(By::type<fx::SourceMark>().within(By::label("KZ Server"))));
  tap(t, By::label("KZ Server"));
  settle(t);
  fill(t, By::label("Server address"), kzAddress(fresh));
  fill(t, By::label("Code"), "abcd efgh jklm");
  EXPECT_EQ(fieldText(t, "Code"), "ABCD-EFGH-JKLM");
  tap(t, By::text("Next"));
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Make the owner account")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Home Music has no owner yet. This is your account on it, as its owner.")));
  fill(t, By::label("Your name"), "ann");
  fill(t, By::label("Password"), "a long password");
  t.savePng("kz_owner.png");
  tap(t, By::text("Make account"));
  ASSERT_TRUE(waitFor(t, [&] { return savedAs(fresh, "ann"); })) << ::testing::PrintToString(t.texts());

  // An invite: the rights statement must be agreed to, and the history is hidden as asked.
  support::KzStandIn invited;
  invited.addAccount("ann", "a long password", true);
  invited.state().invites["JOIN1234ABCD"] = {};
  openKz(t);
  fill(t, By::label("Server address"), kzAddress(invited));
  fill(t, By::label("Code"), "join1234abcd");
  tap(t, By::text("Next"));
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Join Home Music")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::matching(
      [](const view::Element& e) { return e.semantics() && e.semantics()->value == "Your music stays yours."; },
      "the rights statement")));
  fill(t, By::label("Your name"), "bea");
  fill(t, By::label("Password"), "another long one");
  tap(t, By::text("Join"));
  settle(t);
  EXPECT_FALSE(reached(invited, "invites/accept")) << "nothing is sent before the statement is agreed";
  tap(t, By::label("I agree to the rights statement"));
  tap(t, By::label("Hide my history on Home Music").within(By::type<kit::KitSwitch>()));
  settle(t);
  t.savePng("kz_join.png");
  tap(t, By::text("Join"));
  ASSERT_TRUE(waitFor(t, [&] { return savedAs(invited, "bea"); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(invited.state().accounts.at("bea").historyHidden);

  // A name and password.
  support::KzStandIn known;
  known.addAccount("cy", "cy's long password", true);
  openKz(t);
  tap(t, By::text("Sign in with your name and password"));
  settle(t);
  fill(t, By::label("Server address"), kzAddress(known));
  fill(t, By::label("Your name"), "cy");
  fill(t, By::label("Password"), "cy's long password");
  tap(t, By::text("Sign in").within(dialog));
  ASSERT_TRUE(waitFor(t, [&] { return savedAs(known, "cy"); })) << ::testing::PrintToString(t.texts());

  // A reset code and the owner's recovery code each set a new password and sign in as their person.
  struct Reset {
    std::string user, intro;
    bool owner;
  };
  for (const auto& c :
       {Reset{"dee", "That code sets a new password for dee.", false},
        Reset{"eve", "That\u2019s Home Music\u2019s recovery code. Choose a new password for eve, its owner.", true}}) {
    support::KzStandIn server;
    server.addAccount(c.user, "the forgotten password", c.owner);
    server.state().resetCodes["RSET1234ABCD"] = c.user;
    openKz(t);
    fill(t, By::label("Server address"), kzAddress(server));
    fill(t, By::label("Code"), "RSET-1234-ABCD");
    tap(t, By::text("Next"));
    ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("New password")); })) << c.user;
    EXPECT_TRUE(t.exists(By::text(c.intro))) << ::testing::PrintToString(t.texts());
    fill(t, By::label("New password").within(By::type<kit::KitInput>()), "a new long password");
    tap(t, By::text("Set password"));
    ASSERT_TRUE(waitFor(t, [&] { return savedAs(server, c.user); })) << ::testing::PrintToString(t.texts());
    EXPECT_EQ(server.state().accounts.at(c.user).password, "a new long password");
  }
  EXPECT_EQ(state_->servers().size(), 5U);
}

TEST_F(KzStepsTest, APairingLinkTriesItsAddressesInOrderAndStopsAtARefusal) {
  addMusicFolder();
  view::Tester t(page(SourcesPage{}), {.size = {1000, 900}});
  settle(t);
  support::KzStandIn server, other;
  server.addAccount("ann", "a long password", true);
  server.state().pairingSecrets = {"secret-0123456789"};
  // Nothing listens on the first address: the next one pairs.
  const auto link = [&](const std::string& secret, const std::string& second) {
    return "kestrune:pair?id=" + server.key() + "&s=" + secret + "&a=127.0.0.1:1&a=" + kzAddress(server) +
           "&a=" + second;
  };
  openKz(t);
  fill(t, By::label("Server address"), link("secret-0123456789", kzAddress(other)));
  tap(t, By::text("Next"));
  ASSERT_TRUE(waitFor(t, [&] { return savedAs(server, "ann"); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(other.requests().empty());

  // A used secret is refused by the first server that answers; the address after it is never tried.
  openKz(t);
  fill(t, By::label("Server address"), link("secret-0123456789", kzAddress(other)));
  tap(t, By::text("Next"));
  ASSERT_TRUE(waitFor(t, [&] {
    return t.exists(By::text("That link has been used, or has run out. Make another on your other device."));
  })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(other.requests().empty());
  EXPECT_EQ(state_->servers().size(), 1U);
}

TEST_F(KzStepsTest, EditingASavedServerRefusesAnotherKeyBeforeThePasswordGoes) {
  addMusicFolder();
  support::KzStandIn server;
  const auto token = server.addAccount("ann", "a long password", true);
  await(state_->connections().connectKzServer(kzAddress(server), token, nullptr, server.key(), "ann"));
  ASSERT_TRUE(savedAs(server, "ann"));
  auto source = state_->servers().front();
  // The secret remembers another machine's key, as when someone else now answers at the saved address.
  await(secrets_->set(source->saved.secretKey(), base::Json{{"key", std::string(64, 'a')}, {"token", token}}.dump()));
  view::Tester t(page(EditOpener{source}), {.size = {1000, 900}});
  settle(t);
  tap(t, By::text("Open"));
  settle(t);
  EXPECT_TRUE(t.exists(By::text("Sign in to Home Music"))) << ::testing::PrintToString(t.texts());
  fill(t, By::label("Password"), "a long password");
  tap(t, By::text("Sign in").within(By::type<AddServerDialog>()));
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::textContaining("its key has changed")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(reached(server, "sign-in"));
  t.savePng("kz_key_changed.png");
}

TEST_F(KzStepsTest, TheKzCardSignsOutAndItsSignInBringsTheServerBack) {
  addMusicFolder();
  support::KzStandIn server;
  server.addLibrary("Music");
  const auto token = server.addAccount("ann", "a long password", true);
  await(state_->connections().connectKzServer(kzAddress(server), token, nullptr, server.key(), "ann"));
  ASSERT_TRUE(savedAs(server, "ann"));
  view::Tester t(page(SourcesPage{}), {.size = {1000, 900}});
  settle(t);
  EXPECT_TRUE(t.exists(By::text("1 server")));
  EXPECT_TRUE(t.exists(By::text("KZ Server")));
  EXPECT_TRUE(t.exists(By::type<fx::SourceMark>()));
  tap(t, By::label("Scan Home Music now"));
  ASSERT_TRUE(waitFor(t, [&] { return !server.state().scans.empty(); }));
  t.savePng("kz_card.png");

  tap(t, By::label("Sign out of Home Music"));
  settle(t);
  EXPECT_TRUE(t.exists(By::text("Sign out of Home Music?")));
  tap(t, By::text("Sign out").within(By::label("Sign out of Home Music?")));
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Signed out")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(server.state().tokens.empty()) << "the device's token was ended on the server";
  EXPECT_FALSE(t.exists(By::label("Scan Home Music now")));

  tap(t, By::text("Sign in"));
  settle(t);
  EXPECT_TRUE(t.exists(By::text("Sign in to Home Music"))) << ::testing::PrintToString(t.texts());
  EXPECT_EQ(fieldText(t, "Your name"), "ann");
  fill(t, By::label("Password"), "a long password");
  tap(t, By::text("Sign in").within(By::type<AddServerDialog>()));
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Connected")); })) << ::testing::PrintToString(t.texts());
  EXPECT_EQ(state_->servers().size(), 1U);
}

TEST_F(KzStepsTest, AServerAnnouncedOnTheNetworkIsListedAndPickingItFillsTheAddress) {
  auto& network = support::AvahiNetwork::shared();
  addMusicFolder();
  view::Tester t(page(SourcesPage{}), {.size = {1000, 900}});
  settle(t);
  const int announced = network.publish("kz-attic", 3650, {{"id", std::string(64, 'e')}, {"name", "Attic music"}});
  openKz(t);
  ASSERT_TRUE(waitFor(t, [&] {
    return t.exists(By::text("Found on your network")) && t.exists(By::text("Attic music"));
  })) << ::testing::PrintToString(t.texts());
  // The IPv4 address, preferred once resolved, is the one offered.
  std::string address;
  ASSERT_TRUE(waitFor(t, [&] {
    for (const auto& text : t.texts())
      if (text.ends_with(":3650") && text.find('[') == std::string::npos) address = text;
    return !address.empty();
  })) << ::testing::PrintToString(t.texts());
  ASSERT_FALSE(address.empty()) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::type<fx::SourceMark>().within(By::label("Use Attic music at " + address))));
  tap(t, By::label("Use Attic music at " + address));
  settle(t);
  EXPECT_EQ(fieldText(t, "Server address"), address);
  EXPECT_FALSE(t.exists(By::text("Use").within(By::label("Use Attic music at " + address))))
      << "a check mark replaces Use once picked";
  t.savePng("kz_found.png");
  network.withdraw(announced);
}

TEST_F(SourcesTest, AKzServersCardOffersItsOwnerPeopleInsideTheSettingsWindowAndAnyoneTheirDevicesAndName) {
  support::KzStandIn server;
  const auto owner = server.addAccount("ann", "a long password", true);
  const auto member = server.addAccount("bo", "another password");
  server.addLibrary("Music");
  await(state_->connections().connectKzServer(server.base(), owner, nullptr, server.key()));
  ASSERT_EQ(state_->servers().size(), 1u);
  view::Tester t(page(WindowWithSettings{}), {.size = {1200, 900}});
  tap(t, By::label("Settings"));
  settle(t);
  ASSERT_TRUE(t.exists(By::text("Home Music"))) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::label("Add a device")));
  EXPECT_TRUE(t.exists(By::label("Change your name on Home Music")));
  tap(t, By::label("People"));
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("2 people")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("People on Home Music")));
  EXPECT_TRUE(t.exists(By::text("Everyone with an account, and the codes you made for people to join.")));
  // The sub-page's back button, after the navigation's own "Sources".
  const auto sources = t.all(By::label("Sources"));
  ASSERT_EQ(sources.size(), 2u);
  const auto back = sources.back()->globalRect().center();
  t.moveTo(back);
  t.press(back);
  t.release(back);
  settle(t);
  EXPECT_FALSE(t.exists(By::text("People on Home Music")));
  EXPECT_TRUE(t.exists(By::label("People")));

  // Someone other than the owner has no People.
  await(state_->connections().removeServer(state_->servers()[0]));
  await(state_->connections().connectKzServer(server.base(), member, nullptr, server.key()));
  settle(t);
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::label("Change your name on Home Music")); }));
  EXPECT_FALSE(t.exists(By::label("People")));
  EXPECT_TRUE(t.exists(By::label("Add a device")));
}

}  // namespace
}  // namespace sources
