// The scrobbling account panels over real scrobblers talking to stand-ins of both services: the forms' checks and
// problem texts, the Last.fm step that waits in the browser, the connected row, and the refused form.
#include "ui/settings_pages/scrobble_panels.hpp"

#include <gtest/gtest.h>

#include "app/secret_store.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "scrobble/lastfm_scrobbler.hpp"
#include "scrobble/listenbrainz_scrobbler.hpp"
#include "scrobble/scrobble_fixture.hpp"
#include "support/scrobble_stand_ins.hpp"
#include "support/temp_folder.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"

namespace settings_pages {
namespace {

using namespace std::chrono_literals;
using view::By;

struct Accounts {
  support::TempFolder folder;
  base::TestClock clock;
  support::ListenBrainzStandIn listenBrainz{"lb-token", "rosa"};
  support::LastFmStandIn lastFm{"fm-key", "fm-secret", "fm-session", "ana"};
  std::shared_ptr<support::MemoryKeychain> keychain = base::make<support::MemoryKeychain>();
  std::shared_ptr<base::Preferences> preferences = base::Preferences::inMemory();
  std::shared_ptr<app::SecretStore> secrets = base::make<app::SecretStore>(keychain, folder.path() / "secrets.json");
  std::shared_ptr<scrobble::ScrobbleQueue> queue = base::make<scrobble::ScrobbleQueue>(folder.path() / "scrobbles.db");
  std::shared_ptr<scrobble::ListenBrainzScrobbler> lb = base::make<scrobble::ListenBrainzScrobbler>(
      preferences, secrets, queue, scrobble::ListenBrainzOptions{.address = listenBrainz.address()});
  std::shared_ptr<scrobble::LastFmScrobbler> fm = base::make<scrobble::LastFmScrobbler>(
      preferences, secrets, queue, scrobble::LastFmOptions{.address = lastFm.address()});

  Accounts() {
    base::runSync(lb->load());
    base::runSync(fm->load());
  }

  view::View panels() {
    view::View root = view::Box{
        .width = 720,
        .child = view::Column{.children = {ListenBrainzAccountPanel{}, LastFmAccountPanel{}}, .shrink = true}};
    root = view::ProvideService<scrobble::ListenBrainzScrobbler>{.service = lb, .child = std::move(root)};
    return view::ProvideService<scrobble::LastFmScrobbler>{.service = fm, .child = std::move(root)};
  }
};

/// Moves the test clock on in small steps until `done` holds, for answers that come over the loopback network
/// (Last.fm's requests keep a least gap between them on that clock).
bool waitFor(view::Tester& t, const std::function<bool()>& done) {
  for (int step = 0; step < 1000; ++step) {
    if (done()) return true;
    t.advance(20ms, 20ms);
    // Real time for the loopback answers; the loop waits at most this long when nothing arrives.
    base::runUntil([] { return false; }, 5ms);
  }
  return done();
}

void fill(view::Tester& t, const By& field, const std::string& text) {
  t.tap(field);
  t.advance(300ms, 100ms);
  t.type(text);
}

TEST(ScrobblePanelsTest, PlaysWaitingCountsInWords) {
  for (const auto& [count, words] : {std::pair{0, "0 plays"}, {1, "1 play"}, {12, "12 plays"}})
    EXPECT_EQ(playsWaiting(count), words);
}

TEST(ScrobblePanelsTest, ListenBrainzFormConnectsAndAConnectedAccountShowsItsName) {
  Accounts accounts;
  view::Tester t(accounts.panels(), {.size = {760, 700}, .clock = &accounts.clock});

  // Only blanks: a problem and no request.
  fill(t, By::label("ListenBrainz user token"), "   ");
  t.tap(By::key("listenbrainz.connect"));
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Paste the user token from your ListenBrainz settings.")));
  EXPECT_TRUE(accounts.listenBrainz.requests().empty());

  fill(t, By::label("ListenBrainz user token"), "not-it");
  t.key("Return");
  ASSERT_TRUE(waitFor(t, [&] {
    return t.exists(By::text("ListenBrainz doesn’t know that token. Copy it again from your settings there."));
  }));

  t.tap(By::label("ListenBrainz user token"));
  for (int i = 0; i < 12; ++i) t.key("BackSpace");
  t.type("lb-token");
  t.tap(By::key("listenbrainz.connect"));
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Connected as rosa")); }));
  EXPECT_FALSE(t.exists(By::label("ListenBrainz user token")));

  // The service turns the saved token down while sending: the form comes back although a token is saved.
  accounts.listenBrainz.setToken("another");
  accounts.lb->played(scrobble::Play{.artist = "A", .title = "B", .startedAtMs = 1767225600000});
  ASSERT_TRUE(waitFor(t, [&] {
    return t.exists(By::textContaining("ListenBrainz no longer takes the token you saved, so nothing is being sent."));
  }));
  EXPECT_TRUE(accounts.lb->token());
}

TEST(ScrobblePanelsTest, LastFmGoesFromTheFormToAllowingAccessToConnected) {
  Accounts accounts;
  view::Tester t(accounts.panels(), {.size = {760, 900}, .clock = &accounts.clock});

  fill(t, By::label("Last.fm API key"), "fm-key");
  t.tap(By::key("lastfm.connect"));
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Paste both the API key and the shared secret of your Last.fm API account.")));
  EXPECT_TRUE(accounts.lastFm.requests().empty());

  // How far under its text the form's first field stands: the allow step's buttons stand as far under theirs.
  const auto gapUnder = [&](const By& text, const By& below) {
    const auto above = t.rectOf(text);
    return t.rectOf(below).y - (above.y + above.height);
  };
  const double formGap = gapUnder(By::textContaining("Last.fm asks for an API account"), By::key("lastfm.apiKey"));

  fill(t, By::label("Last.fm shared secret"), "fm-secret");
  t.key("Return");
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Allow Kestrune")); }));
  EXPECT_TRUE(t.exists(By::text("Open again")));
  EXPECT_NEAR(gapUnder(By::textContaining("Last.fm is open in your browser."), By::key("lastfm.reopen")), formGap, 0.5);

  accounts.lastFm.allow();
  t.advance(scrobble::LastFmScrobbler::kPollEvery, 1s);
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Connected as ana")); }));

  // Disconnected, the saved key comes back into the form.
  t.tap(By::key("lastfm.disconnect"));
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::label("Last.fm API key")); }));
  EXPECT_EQ(accounts.fm->key()->apiKey, "fm-key");
}

TEST(ScrobblePanelsTest, LastFmSaysWhyASignInFailed) {
  Accounts accounts;
  view::Tester t(accounts.panels(), {.size = {760, 900}, .clock = &accounts.clock});
  auto connect = [&] {
    fill(t, By::label("Last.fm API key"), "fm-key");
    fill(t, By::label("Last.fm shared secret"), "fm-secret");
    t.key("Return");
  };

  accounts.lastFm.failWith(10);
  connect();
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::textContaining("Last.fm doesn’t take that API key")); }));

  accounts.lastFm.failWith(0);
  t.tap(By::key("lastfm.connect"));
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Allow Kestrune")); }));
  accounts.lastFm.failWith(26);
  t.advance(scrobble::LastFmScrobbler::kPollEvery, 1s);
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::textContaining("Last.fm turned down that API key")); }));

  // A new form after the sign-in ended: the key was never saved, so it is pasted again.
  accounts.lastFm.failWith(0);
  connect();
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Allow Kestrune")); }));
  for (auto waited = 0s; waited < 600s; waited += 3s) {
    t.advance(3s, 3s);
    base::runUntil([] { return false; }, 1ms);
  }
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Last.fm wasn’t allowed in time. Connect again.")); }));

  // Cancel goes back to the form without a problem.
  connect();
  ASSERT_TRUE(waitFor(t, [&] { return t.exists(By::text("Allow Kestrune")); }));
  t.tap(By::key("lastfm.cancel"));
  t.pump();
  EXPECT_TRUE(t.exists(By::label("Last.fm API key")));
  EXPECT_FALSE(t.exists(By::key("lastfm.problem")));
}

}  // namespace
}  // namespace settings_pages
