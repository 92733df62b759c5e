// The lyrics card over a real lyrics service: a body for each state, the actions each failure offers, the footer's
// attribution and menu, and copying.
#include "ui/lyrics/lyrics_card.hpp"

#include <gtest/gtest.h>

#include "ui/fx/toast_hosts.hpp"
#include "ui/lyrics/lyrics_fixture.hpp"
#include "ui/lyrics/lyrics_parts.hpp"
#include "ui/lyrics/synced_lyrics.hpp"
#include "ui/shell/screens.hpp"
#include "view/focus.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"
#include "view/toasts.hpp"

namespace ui::lyrics {
namespace {

using namespace std::chrono_literals;
using core::lyrics::LrclibException;
using core::lyrics::LrclibPaused;
using core::lyrics::LyricsFailed;
using view::By;
using view::Tester;
using view::View;

class LyricsCardTest : public ::testing::Test, public LyricsFixture {
 protected:
  View card(bool withSettings = false) {
    // The settings callback is set only on request. A test that leaves it out must not tap an
    // action that opens settings.
    auto screens = std::make_shared<shell::Screens>();
    if (withSettings)
      screens->openSettings = [this](view::Context&, std::optional<std::string> row) { settingsRow = row; };
    // The overlay gives the card's menu a place to open, and the host around it shows messages
    // such as the one after copying.
    return view::ProvideService<shell::Screens>{
        .service = screens,
        .child = fx::ToastsAtTop{.child = view::Overlay{.child = LyricsCard{.service = service, .onClose = [] {}}}}};
  }
  /// Runs the loop and moves the clock until the condition holds.
  bool until(Tester& t, const std::function<bool()>& done) {
    // Each round gives the real event loop up to 5 ms and then moves the test clock by 50 ms, so
    // it gives up after 400 rounds, about 2 seconds of waiting and 20 seconds on the test clock.
    // It does not draw before testing the condition.
    for (int step = 0; step < 400; ++step) {
      if (base::runUntil(done, 5ms)) return true;
      t.advance(50ms);
    }
    return false;
  }
  bool shows(Tester& t, const std::string& text) {
    // Draws before each look, because an answer from the service shows in the texts only once the
    // view has been built again.
    return until(t, [&] {
      t.pump();
      return t.exists(By::text(text));
    });
  }
  /// The name of the nearest labelled view around the keyboard focus.
  static std::string focusedLabel(Tester& t) {
    // Starts at the focused element itself and climbs through its parents, passing over those with
    // no label or an empty one. The result is empty when nothing has the focus or no label is
    // found.
    auto* node = t.stage().focused();
    for (auto* e = node ? node->element() : nullptr; e; e = e->parent())
      if (const auto* said = e->semantics(); said && !said->label.empty()) return said->label;
    return "";
  }
  // Stays empty until the card opens settings at a row, so a test can tell which row was asked
  // for.
  std::optional<std::string> settingsRow;
};

TEST_F(LyricsCardTest, EachStateHasItsBodyAndItsActions) {
  Tester t(card(true), {.size = {400, 640}});
  t.pump();
  // No track has been shown yet: the card has its title but no failure to retry.
  EXPECT_TRUE(t.exists(By::text("Lyrics")));
  EXPECT_FALSE(t.exists(By::text("Retry")));

  // Nothing found for a folder track while online search is off: the folder's text, and online search offered.
  const auto quiet = local("Quiet");
  service->show(quiet);
  ASSERT_TRUE(shows(t, "Synced lyrics show here, current line brightest."));
  EXPECT_TRUE(t.exists(By::text(
      "None found for this track in this folder. Kestrune reads a matching .lrc file next to the audio, or embedded "
      "lyrics tags.")));
  for (const char* action : {"Add .lrc file…", "Paste lyrics", "Search online", "Always search online…"})
    EXPECT_TRUE(t.exists(By::text(action))) << action;
  t.tap(By::text("Always search online…"));
  // The action leads to the row in settings and starts no search; the search is made by the
  // separate action below.
  EXPECT_EQ(settingsRow, std::optional<std::string>("lyrics.online"));

  // Asked online, the service has none either.
  t.tap(By::text("Search online"));
  ASSERT_TRUE(shows(t,
                    "None found for this track in this folder, and LRCLIB has none either. Kestrune reads a "
                    "matching .lrc file next to the audio, or embedded lyrics tags."));
  // Once the search has been made it is no longer offered for this track.
  EXPECT_FALSE(t.exists(By::text("Search online")));

  // A server that cannot be reached is named, and only Retry is offered.
  server->failing = "1";
  // The track's id is the one the server was just told to fail for, so this request fails.
  service->show(remote("1", "Far Away"));
  ASSERT_TRUE(shows(t, "Couldn't reach Den Server for lyrics."));
  EXPECT_TRUE(t.exists(By::text("Retry")));
  EXPECT_FALSE(t.exists(By::text("Paste lyrics")));
  // Both changes come before Retry, since Retry asks the server again: the failure is lifted and
  // there are lyrics to find.
  server->failing.clear();
  server->lyricsOf.emplace("1", lyricsOf("Now it answers\nSecond line", kz::LyricsSource::server));
  t.tap(By::text("Retry"));
  ASSERT_TRUE(shows(t, "Now it answers\nSecond line"));
  EXPECT_TRUE(t.exists(By::text("From Den Server")));
  EXPECT_TRUE(t.exists(By::text("Not synced")));
  // A press on plain lyrics gives them the keys, under the name a screen reader says.
  t.tap(By::text("Now it answers\nSecond line"));
  // The focus may sit on a view inside the text, so the label is looked up through its parents.
  EXPECT_EQ(focusedLabel(t), "Lyrics text");

  // Instrumental lyrics say so, and their footer does not call them unsynced.
  auto data = kz::LyricsData{.synced = true, .source = kz::LyricsSource::server, .instrumental = true};
  // Stored under a new id, because emplace leaves an entry that is already there unchanged, and
  // "1" is taken.
  server->lyricsOf.emplace("2", kz::Lyrics(data));
  service->show(remote("2", "Drift"));
  ASSERT_TRUE(shows(t, "Instrumental"));
  EXPECT_FALSE(t.exists(By::text("Not synced")));
}

TEST_F(LyricsCardTest, TheOnlineServiceFailingOffersLyricsOfTheUsersOwn) {
  onlineOn = true;
  // The prepared answer is found by the track's title, so it must match the name of the track
  // shown below. Online search is on, so the card gets as far as this failure without a tap.
  answers["Busy"] = net::ServerResponse::json(500, "{}");
  Tester t(card(), {.size = {400, 640}});
  t.pump();
  service->show(local("Busy"));
  ASSERT_TRUE(shows(t, "Couldn't reach LRCLIB for lyrics."));
  // Unlike a music server's failure, which offers Retry alone, this one also lets the user add
  // lyrics from a file or by pasting.
  for (const char* action : {"Retry", "Add .lrc file…", "Paste lyrics"}) EXPECT_TRUE(t.exists(By::text(action)));
}

TEST_F(LyricsCardTest, FooterSaysWhereLyricsCameFromAndCopiesThem) {
  Tester t(card(), {.size = {400, 640}});
  t.pump();
  server->lyricsOf.emplace("1", lyricsOf("First\nSecond", kz::LyricsSource::server));
  const auto track = remote("1", "Low Tide");
  service->show(track);
  ASSERT_TRUE(shows(t, "First\nSecond"));
  t.tap(By::label("More"));
  t.pump();
  // The lyrics come from the server and the user has added none, so the menu has nothing to take
  // away.
  EXPECT_FALSE(t.exists(By::text("Remove lyrics I added")));
  t.tap(By::text("Copy lyrics"));
  EXPECT_EQ(t.clipboard(), "First\nSecond");
  EXPECT_TRUE(shows(t, "Lyrics copied"));

  // Lyrics of the user's own can be taken away from the menu.
  const auto keep = [](std::string, std::vector<std::string>) -> base::Task<bool> { co_return true; };
  // Added through the service itself, without the paste dialog. The callback agrees to whatever it
  // is asked, so no question can hold up the call.
  ASSERT_TRUE(base::runSync(service->addLyrics(track, "Mine\n", core::lyrics::UserLyricsFrom::pasted, keep)));
  ASSERT_TRUE(shows(t, "Added by you"));
  ASSERT_TRUE(base::runSync(service->canRemove(track)));
  // Lets the change of lyrics finish on the screen before the menu is opened over it.
  t.settle();
  t.tap(By::label("More"));
  // Awaited, because whether lyrics can be removed is itself answered by a task, so the entry may
  // come after the menu has opened.
  ASSERT_TRUE(shows(t, "Remove lyrics I added"));
  t.tap(By::text("Remove lyrics I added"));
  EXPECT_TRUE(shows(t, "Lyrics removed"));
  // The server still has its own lyrics for the track, so they come back once the user's are gone.
  EXPECT_TRUE(shows(t, "From Den Server"));
}

TEST(LyricsTexts, FailureTitlesAndAttributions) {
  // Takes the error by its own type and wraps it as that type, so the title can be chosen by the
  // kind of error that is thrown again.
  const auto failed = [](auto error) { return LyricsFailed{std::make_exception_ptr(error)}; };
  // The kind of error decides first: both errors of the online service name LRCLIB even though a
  // server's name is passed. Another error without a server's name is put down to the folder.
  EXPECT_EQ(failureTitle(failed(LrclibPaused()), "Den"), "LRCLIB is busy. Try again in a minute.");
  EXPECT_EQ(failureTitle(failed(LrclibException("down")), "Den"), "Couldn't reach LRCLIB for lyrics.");
  EXPECT_EQ(failureTitle(failed(base::UserError("x")), std::nullopt), "Couldn't read lyrics from this folder.");

  struct Case {
    kz::LyricsSource source;
    std::optional<std::string> provider;
    std::optional<std::string> server;
    std::string text;
  };
  // For a server's lyrics the text uses what is known: provider and server together, the server
  // alone, or "the server" when neither has a name.
  const std::vector<Case> cases = {
      {kz::LyricsSource::user, {}, {}, "Added by you"},
      {kz::LyricsSource::sidecar, {}, {}, "From a .lrc file"},
      {kz::LyricsSource::embedded, {}, {}, "From the file's tags"},
      {kz::LyricsSource::server, "Verse Vault", "Den", "From Verse Vault on Den"},
      {kz::LyricsSource::server, {}, "Den", "From Den"},
      {kz::LyricsSource::server, {}, {}, "From the server"},
      {kz::LyricsSource::online, {}, {}, "From LRCLIB"},
  };
  // The provider travels inside the lyrics, while the server's name is passed beside them.
  for (const auto& c : cases)
    EXPECT_EQ(attribution(kz::Lyrics(kz::LyricsData{.source = c.source, .provider = c.provider}), c.server), c.text);
}

}  // namespace
}  // namespace ui::lyrics
