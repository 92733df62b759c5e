// The artwork picker over the real finder and the artwork services' stand-ins: turned on from its notice, the wall
// of finds with Apple's first, choosing and downloading a find, the messages of a search that found nothing, and a
// failed download that keeps the dialog open.
#include "ui/editors/artwork_picker.hpp"

#include <gtest/gtest.h>

#include "artwork/artwork_finder.hpp"
#include "artwork/finder_over_stand_ins.hpp"
#include "artwork/pictures.hpp"
#include "probes.hpp"
#include "support/artwork_stand_ins.hpp"
#include "support/library_page.hpp"
#include "theme/fx_theme.hpp"
#include "view/navigator.hpp"
#include "view/text.hpp"

namespace ui::editors {
namespace {

using namespace std::chrono_literals;
using artwork::testing::decodedSize;
using artwork::testing::makePicture;
using support::ArtworkStandIns;
using view::By;

/// Keeps what the picker answered.
base::Task<> keep(std::shared_ptr<std::optional<std::optional<PickedArtwork>>> answer,
                  base::Task<std::optional<PickedArtwork>> shown) {
  *answer = co_await std::move(shown);
}

class ArtworkPickerTest : public support::LibraryPageTest {
 protected:
  // The finder is provided above the page, where the picker can look it up. It has to exist by
  // then, so SetUp creates it before a test builds its view.
  view::View around(view::View child) override {
    return view::ProvideService<artwork::ArtworkFinder>{.service = finder_, .child = std::move(child)};
  }

  void SetUp() override {
    music_.addFolder("empty", {});
    finder_ = artwork::testing::finderOver(services_, clock_);
  }

  // Builds a page whose "Open" button shows the picker and stores its result in answer_. The
  // lambdas copy the arguments because they run long after this function has returned.
  view::View opener(std::string artist, kz::ItemKind kind, std::optional<std::string> album, bool background = false) {
    return provided(view::Navigator{.initial = {.builder = [=, this](view::Context&) -> view::View {
                                      return Opener{.open = [=, this](view::Context& c) {
                                        base::spawn(
                                            keep(answer_, showArtworkPicker(c, artist, kind, album, background)));
                                      }};
                                    }},
                                    .root = true});
  }

  /// Frames until `done` holds, while the stand-ins answer; for at most 30 s.
  bool until(view::Tester& t, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      t.advance(50ms, 50ms);
      if (done()) return true;
      base::runUntil([] { return false; }, 5ms);
    }
    // One last look, for a condition that came true during the final round of the loop.
    return done();
  }

  // Turns the setting on directly, for tests that are not about the notice. It is called before
  // the picker opens, so that the notice does not stand in the way.
  void turnOn() { base::runSync(music_.settings->setFindArtworkOnline(true)); }

  // The order of these members matters: services_ is initialised from clock_, so the clock has to
  // be declared first.
  support::HandClock clock_;
  ArtworkStandIns services_{clock_.now()};
  std::shared_ptr<artwork::ArtworkFinder> finder_;
  // Three states are told apart. The outer optional is empty while the picker is still open, holds
  // an empty inner one when it was closed without a choice, and holds the artwork when one was
  // picked. The pointer is shared because the spawned task writes through its own copy.
  std::shared_ptr<std::optional<std::optional<PickedArtwork>>> answer_ =
      std::make_shared<std::optional<std::optional<PickedArtwork>>>();
};

TEST_F(ArtworkPickerTest, TurnedOnFromItsNoticeItSearchesAndHandsBackTheChosenPictureFitted) {
  services_.addAlbum("Nadia Reyes", "Harbour Lights", "1997", makePicture(5000, 4000), makePicture(500, 500));
  view::Tester t(opener("Nadia Reyes", kz::ItemKind::album, "Harbour Lights"), {.size = {1100, 800}});
  t.pump();
  t.tap(By::text("Open"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Online search is off")); }));
  EXPECT_TRUE(t.exists(By::text("Find artwork")));
  EXPECT_TRUE(t.exists(By::text("Album covers for Harbour Lights")));
  EXPECT_TRUE(t.exists(By::text(artwork::findArtworkOnlineHelp())));
  // Nothing may be sent while online search is off, not even when the dialog opens with artist and
  // album already filled in.
  EXPECT_EQ(services_.requests(ArtworkStandIns::Service::apple), 0);

  t.tap(By::text("Turn on and search"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Cover Art Archive")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(music_.settings->findArtworkOnline());
  // Apple's find comes first; its size is probed, the archive's too.
  const auto apple = t.rectOf(By::text("Apple Music"));
  const auto archive = t.rectOf(By::text("Cover Art Archive"));
  EXPECT_LT(apple.x, archive.x);
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("5000 \u00D7 4000")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Harbour Lights \u00B7 1997")));
  // A name too long to share the tile's line with its size is whole, with the size under it, as in every tile.
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("500 \u00D7 500")); })) << ::testing::PrintToString(t.texts());
  // The name must get at least the width its text measures in the tile's font, or it would be cut
  // short. The half unit allows for rounding.
  EXPECT_GE(archive.width + 0.5,
            view::measureText("Cover Art Archive", theme::builtInTheme().row.withSize(11.5).withWeight(600)).width);
  EXPECT_GE(t.rectOf(By::text("500 \u00D7 500")).y, archive.bottom());
  // Apple's shorter name does not pull its size up onto the line of the name: both sizes sit at
  // the same height, so the tiles stay aligned.
  EXPECT_EQ(t.rectOf(By::text("5000 \u00D7 4000")).y, t.rectOf(By::text("500 \u00D7 500")).y);
  t.savePng("picker-tiles.png");

  // Tapping a tile, found by its label of source, title and year, only selects it. The answer
  // arrives once the use button is pressed.
  t.tap(By::label("Apple Music, Harbour Lights \u00B7 1997"));
  t.pump();
  t.tap(By::key("picker.use"));
  ASSERT_TRUE(until(t, [&] { return answer_->has_value(); }));
  ASSERT_TRUE(answer_->value().has_value());
  const auto& picked = *answer_->value();
  EXPECT_EQ(picked.candidate.source, "Apple Music");
  // The picture is scaled to fit a longest side of 3000 with its proportions kept: 5000 to 3000 is
  // a factor of 0.6, and 4000 times 0.6 is 2400.
  EXPECT_EQ(decodedSize(std::string(picked.bytes.begin(), picked.bytes.end())), std::make_pair(3000, 2400));
}

TEST_F(ArtworkPickerTest, ASearchThatFindsNothingSaysWhyAndOffersAnotherTryOnlyWhenItMayHelp) {
  turnOn();
  // The album field starts empty: no search, and "Search" waits for a title.
  view::Tester t(opener("Nadia Reyes", kz::ItemKind::album, std::nullopt), {.size = {1100, 800}});
  t.pump();
  t.tap(By::text("Open"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::label("Album")); }));
  t.settle();
  EXPECT_EQ(services_.requests(ArtworkStandIns::Service::apple), 0);
  // Pressing the button without a title must do nothing, so the request count is still 0
  // afterwards.
  t.tap(By::text("Search"));
  t.pump();
  EXPECT_EQ(services_.requests(ArtworkStandIns::Service::apple), 0);

  t.tap(By::label("Album"));
  t.type("Nothing Here");
  t.key("Return");
  ASSERT_TRUE(until(t, [&] { return t.exists(By::textContaining("Nothing found for")); }));
  EXPECT_TRUE(t.exists(By::text(
      "Nothing found for \u201CNadia Reyes \u00B7 Nothing Here\u201D. Check the spelling, or try a shorter name.")));
  // Both services answered and simply had nothing, so the same search would end the same way. The
  // message suggests changing the name instead.
  EXPECT_FALSE(t.exists(By::text("Try again")));

  // With both services failing, the same words now lead to a message about the connection, and
  // trying again is offered because the fault may pass.
  services_.setMode(ArtworkStandIns::Service::apple, ArtworkStandIns::Mode::error500);
  services_.setMode(ArtworkStandIns::Service::musicBrainz, ArtworkStandIns::Mode::error500);
  t.tap(By::text("Search"));
  ASSERT_TRUE(until(t, [&] {
    return t.exists(By::text("Could not reach the artwork services. Check your connection."));
  })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Try again")));

  // Both hang: the place-holder tile names them, and "Stop" ends the search.
  services_.setMode(ArtworkStandIns::Service::apple, ArtworkStandIns::Mode::hang);
  // A service that hangs never ends the search by itself, which keeps the searching state on
  // screen long enough to check it and leaves "Stop" as the way out.
  services_.setMode(ArtworkStandIns::Service::musicBrainz, ArtworkStandIns::Mode::hang);
  t.tap(By::text("Try again"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Apple Music \u00B7 MusicBrainz")); }));
  EXPECT_TRUE(t.exists(By::text("Searching\u2026")));
  t.tap(By::text("Stop"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::textContaining("Stopped before anything")); }));
  // A stopped search has its own message, since it cannot claim that nothing exists. It offers
  // another try because the services were never heard out.
  EXPECT_TRUE(t.exists(By::text("Stopped before anything was found for \u201CNadia Reyes \u00B7 Nothing Here\u201D.")));
  EXPECT_TRUE(t.exists(By::text("Try again")));
}

TEST_F(ArtworkPickerTest, AFailedDownloadKeepsTheDialogAndTheChoiceAndAPhotoShowsItsCredit) {
  turnOn();
  // The preview is 400 by 300, but the original is announced as 4000 by 3000. The tile shows the
  // size after fitting to 3000: a factor of 0.75 gives 3000 by 2250. The author comes as an HTML
  // link and must be shown as the plain name.
  services_.addArtist("Nadia Reyes", makePicture(400, 300), 4000, 3000, "<a href=\"x\">Jane Doe</a>", "CC BY 4.0");
  view::Tester t(opener("Nadia Reyes", kz::ItemKind::artist, std::nullopt), {.size = {1100, 800}});
  t.pump();
  t.tap(By::text("Open"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Wikimedia Commons")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Photos of Nadia Reyes")));
  EXPECT_FALSE(t.exists(By::label("Album")));
  // The find gave its size: no probe.
  EXPECT_TRUE(t.exists(By::text("3000 \u00D7 2250")));
  t.tap(By::text("Wikimedia Commons"));
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Jane Doe \u00B7 CC BY 4.0. Credit the author if you share it.")));

  // The picture is gone from its host by the time it is asked for.
  services_.setPictureStatus(404);
  t.tap(By::key("picker.use"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("The image could not be downloaded (404).")); }))
      << ::testing::PrintToString(t.texts());
  // A failed download is not an answer: the picker is still open, and the use button is still
  // there for another attempt.
  EXPECT_FALSE(answer_->has_value());
  EXPECT_TRUE(t.exists(By::text("Use this image")));

  t.tap(By::text("Cancel"));
  ASSERT_TRUE(until(t, [&] { return answer_->has_value(); }));
  // Cancelling does answer, but with an empty inner optional, which tells "closed without a
  // choice" from "still open".
  EXPECT_FALSE(answer_->value().has_value());
}

TEST_F(ArtworkPickerTest, BackgroundsNeedABrowserThatIsNotHere) {
  // Online search is on, so what is shown below is about the missing browser and not the notice
  // that search is off.
  turnOn();
  view::Tester t(opener("Nadia Reyes", kz::ItemKind::artist, std::nullopt, true), {.size = {1100, 800}});
  t.pump();
  t.tap(By::text("Open"));
  ASSERT_TRUE(until(t, [&] { return t.exists(By::text("Find a background")); }));
  EXPECT_TRUE(t.exists(
      By::text("Backgrounds are searched for on Spotify, which needs Chrome, Edge, Brave or Chromium installed.")));
  // Without a browser there is nothing to search with, so the button is left out altogether, while
  // the heading still says what the dialog is for.
  EXPECT_FALSE(t.exists(By::text("Search")));
  EXPECT_TRUE(t.exists(By::text("Wide photos of Nadia Reyes")));
}

// The last two names are joined by "and" with no comma before it, a single name stands alone, and
// an empty list gives an empty string.
TEST(ArtworkPickerText, ListsNamesAsASentence) {
  EXPECT_EQ(listOfNames({}), "");
  EXPECT_EQ(listOfNames({"Apple Music"}), "Apple Music");
  EXPECT_EQ(listOfNames({"Apple Music", "MusicBrainz"}), "Apple Music and MusicBrainz");
  EXPECT_EQ(listOfNames({"A", "B", "C"}), "A, B and C");
}

}  // namespace
}  // namespace ui::editors
