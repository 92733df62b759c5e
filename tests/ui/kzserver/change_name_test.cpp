// The change-name dialog over the real application state and the stand-in: the same name, or one with blanks
// around it, closes without a request; a new one is sent trimmed and kept in the saved server; the server's refusal
// stays under the field with the typed name.
#include "ui/kzserver/change_name.hpp"

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/secret_store.hpp"
#include "app/server_connections.hpp"
#include "base/preferences.hpp"
#include "core/combined_backend.hpp"
#include "people_fixture.hpp"
#include "state/app_settings.hpp"
#include "state/notices.hpp"
#include "support/app_state_fixture.hpp"
#include "support/audio_fixtures.hpp"
#include "support/memory_keychain.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"

namespace ui::kzserver::fixture {
namespace {

using view::By;

class KzChangeNameTest : public KzPeopleUiTest {
 protected:
  void SetUp() override {
    KzPeopleUiTest::SetUp();
    auto settings = base::make<state::AppSettings>();
    support::await(settings->load(base::Preferences::inMemory()));
    const auto folder = fixtures::testFolder();
    state = base::make<app::AppState>(app::AppState::Services{
        .settings = settings,
        .secrets = base::make<app::SecretStore>(std::make_shared<support::MemoryKeychain>(), folder / "secrets.json"),
        .combined = core::CombinedBackend::make(),
        .notices = base::make<state::Notices>(),
        .dataFolder = (folder / "data").string()});
    support::await(state->init());
    // This comes after init() and signs in with the fixture's token, so no password is typed. It
    // gives the state the one saved server the tests rename on.
    support::await(state->connections().connectKzServer(server.base(), token, nullptr, server.key()));
    // opening() takes servers()[0] without a check, and a fatal failure in SetUp keeps the test
    // body from running.
    ASSERT_EQ(state->servers().size(), 1U);
  }
  void TearDown() override { state->dispose(); }

  view::View opening() {
    auto source = state->servers()[0];
    // The provider stands above the window, so the dialog's context, which is the button's, lies
    // below the state. The lambda holds its own copy of the source.
    return view::ProvideService<app::AppState>{.service = state, .child = window([source](view::Context& c) {
                                                                   base::spawn(showKzChangeName(c, source, "ann"));
                                                                 })};
  }

  std::size_t renames() const {
    std::size_t count = 0;
    for (const auto& request : server.requests())
      if (request.method == "PATCH" && request.path == "/v1/me") ++count;
    return count;
  }

  std::shared_ptr<app::AppState> state;
};

TEST_F(KzChangeNameTest, SendsOnlyAChangedNameTrimmedAndKeepsItInTheSavedServer) {
  view::Tester t(opening(), {.size = {900, 600}});
  t.tap(By::text("Open"));
  EXPECT_TRUE(t.exists(By::text("Your name on Home Music")));
  EXPECT_TRUE(t.exists(By::text("You sign in with it.")));
  // The field has the keyboard and holds the current name.
  t.type("  ");
  // The blanks follow "ann", so the trimmed name is the old one: the dialog closes and the count
  // stays at 0.
  t.key("Return");
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Your name on Home Music")));
  EXPECT_EQ(renames(), 0U);

  t.tap(By::text("Open"));
  t.key("a", {.control = true});
  t.key("BackSpace");
  const auto* save = t.one(By::label("Save")).semantics();
  ASSERT_NE(save, nullptr);
  EXPECT_FALSE(save->enabled) << "an empty name cannot be saved";
  t.type("  Ann  ");
  t.key("Return");
  ASSERT_TRUE(until(t, [&] { return !t.exists(By::text("Your name on Home Music")); }));
  // The count runs from the start of the test, so 1 also covers the first closing, which sent
  // nothing.
  EXPECT_EQ(renames(), 1U);
  EXPECT_TRUE(server.state().accounts.contains("Ann")) << "letter case alone is a change";
  // The saved server must follow the rename, or it would go on naming a user the server no longer
  // has.
  EXPECT_EQ(state->servers()[0]->saved.user, "Ann");
}

TEST_F(KzChangeNameTest, ARefusalStaysUnderTheFieldWithTheTypedName) {
  server.addAccount("bo", "another password");
  view::Tester t(opening(), {.size = {900, 600}});
  t.tap(By::text("Open"));
  t.key("a", {.control = true});
  // Control+A has selected the old name, so typing replaces it with one that another account
  // holds.
  t.type("bo");
  t.tap(By::label("Save"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Someone has that name already.")); }));
  EXPECT_TRUE(t.exists(By::text("Your name on Home Music")));
  EXPECT_TRUE(t.exists(By::label("Save")));
  // The request did go out and was refused by the server; the name was not turned down by the
  // dialog itself.
  EXPECT_EQ(renames(), 1U);
  EXPECT_TRUE(server.state().accounts.contains("ann"));
  t.savePng("kz_change_name_refused.png");
}

}  // namespace
}  // namespace ui::kzserver::fixture
