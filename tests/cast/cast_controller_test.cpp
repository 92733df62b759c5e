// The controller over the tests' own families, speaker and files, with the real inhibitor against the login
// manager's stand-in.
#include "cast/cast_controller.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "support/logind_stand_in.hpp"
#include "test_speaker.hpp"

namespace cast::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

using Found = std::vector<std::shared_ptr<CastTarget>>;

// State the tests change between calls is read at the time of use, not when `make` runs: a test
// edits `results`, `failing` or `hostGate` and the same controller meets the new values at its
// next search or cast.
class ControllerTest : public ::testing::Test {
 protected:
  std::shared_ptr<CastController> make() {
    CastController::Families families;
    for (std::size_t i = 0; i < 3; ++i)
      families.finders[i] = [this, i]() -> base::Task<Found> {
        // The lambda is no coroutine, so this throws out of the call itself rather than through a
        // returned task.
        if (failing[i]) throw std::runtime_error("no network");
        return base::completed(results[i]);
      };
    // The one reader registered: a kept entry of any other type has nothing to read it.
    families.readers["test"] = readTest;
    return base::make<CastController>(
        playback, preferences,
        CastNotices{.say = [this](std::string text) { said.push_back(std::move(text)); },
                    .working = [this](std::optional<std::string> text) { working.push_back(text.value_or("-")); },
                    .castingTo = [this](std::optional<std::string> name) { castingTo = name; }},
        families,
        [this](std::shared_ptr<CastTarget>) -> base::Task<std::shared_ptr<CastFiles>> { return openFiles(); });
  }
  base::Task<std::shared_ptr<CastFiles>> openFiles() {
    // Counted at the call, before the gate, so a cast interrupted while the host opens counts too.
    ++opens;
    return openedAfter(hostGate ? hostGate->task() : base::completed(), files);
  }
  // A coroutine taking both by value, so its frame owns the gate and the files while it is
  // suspended, whatever the test does to the fixture's members meanwhile.
  static base::Task<std::shared_ptr<CastFiles>> openedAfter(base::Task<> gate, std::shared_ptr<CastFiles> files) {
    co_await gate;
    co_return files;
  }
  // Keeps the controller's order, so that the tests check the sorting as well.
  std::vector<std::string> names(const std::shared_ptr<CastController>& controller) const {
    std::vector<std::string> out;
    for (const auto& target : controller->speakers()) out.push_back(target->name());
    return out;
  }

  std::shared_ptr<TestPlayback> playback = std::make_shared<TestPlayback>();
  // Shared by every controller a test makes, which is how a second one finds what the first kept.
  std::shared_ptr<base::Preferences> preferences = base::Preferences::inMemory();
  std::shared_ptr<TestFiles> files = std::make_shared<TestFiles>();
  // Empty lets the host open at once; set, it holds each opening until completed.
  std::optional<base::Completer<>> hostGate;
  std::array<Found, 3> results;
  std::array<bool, 3> failing{};
  std::vector<std::string> said;
  // A withdrawn text is recorded as "-".
  std::vector<std::string> working;
  std::optional<std::string> castingTo;
  int opens = 0;
};

TEST_F(ControllerTest, MergesTheFamiliesByAddressSortedByNameAndKeepsThemForTheNextStart) {
  results[0] = {std::make_shared<TestTarget>("s1", "Kitchen + 2", "10.0.0.2")};
  results[1] = {std::make_shared<TestTarget>("c1", "beta", "10.0.0.3")};
  results[2] = {std::make_shared<TestTarget>("u1", "Renderer at the Sonos", "10.0.0.2"),
                std::make_shared<TestTarget>("u2", "Alpha", "10.0.0.4")};
  auto controller = make();
  int changes = 0;
  const auto watch = controller->listen([&] { ++changes; });
  base::runSync(controller->search());
  // "beta" comes before "Kitchen + 2", so the order ignores case; by bytes it would be last.
  EXPECT_THAT(names(controller), ElementsAre("Alpha", "beta", "Kitchen + 2"));
  EXPECT_FALSE(controller->searching());
  // The same results again: only the search's start and end are told.
  changes = 0;
  base::runSync(controller->search());
  EXPECT_EQ(changes, 2);

  // A family that fails keeps what it found before; all show at the next start before any search.
  failing[1] = true;
  // An empty answer is not a failure: "Alpha" goes, while "beta" of the failing family stays.
  results[2] = {};
  base::runSync(controller->search());
  EXPECT_THAT(names(controller), ElementsAre("beta", "Kitchen + 2"));
  auto kept = base::json::parse(*preferences->getText("cast.speakers"));
  // An entry of a type without a reader must not cost the next start the other speakers.
  kept[2].push_back(base::Json{{"type", "toaster"}});
  base::runSync(preferences->setText("cast.speakers", base::json::dump(kept)));
  EXPECT_THAT(names(make()), ElementsAre("beta", "Kitchen + 2"));
}

TEST_F(ControllerTest, CastsHoldingTheInhibitorAndReleasesItAtEveryEnd) {
  auto target = std::make_shared<TestTarget>("t1", "Den", "10.0.0.5");
  auto controller = make();
  base::runSync(controller->castTo(target));
  EXPECT_EQ(controller->castingTo(), target);
  EXPECT_EQ(castingTo, "Den");
  EXPECT_THAT(working, ElementsAre("Connecting to Den", "-"));
  EXPECT_TRUE(support::LogindStandIn::heldBecomes(1));
  // The same speaker again does nothing.
  base::runSync(controller->castTo(target));
  // Still one, so the repeated cast returned before opening a host.
  EXPECT_EQ(opens, 1);

  // The speaker stops answering.
  target->speaker->failReads = 3;
  for (int i = 0; i < 3; ++i) base::runSync(playback->session->read());
  ASSERT_TRUE(base::runUntil([&] { return !said.empty(); }));
  EXPECT_THAT(said, ElementsAre("Can't reach Den."));
  // A lost speaker ends the cast without resuming; going back by hand, below, resumes.
  EXPECT_THAT(playback->stops, ElementsAre("resume false ended true"));
  EXPECT_EQ(controller->castingTo(), nullptr);
  EXPECT_EQ(castingTo, std::nullopt);
  EXPECT_TRUE(support::LogindStandIn::heldBecomes(0));

  // Back to the computer by hand.
  base::runSync(controller->castTo(target));
  EXPECT_TRUE(support::LogindStandIn::heldBecomes(1));
  base::runSync(controller->backToComputer());
  EXPECT_TRUE(support::LogindStandIn::heldBecomes(0));
  EXPECT_EQ(playback->stops.back(), "resume true ended false");
}

TEST_F(ControllerTest, WhatTheUserDoesWhileTheHostOpensWins) {
  auto target = std::make_shared<TestTarget>("t1", "Den", "10.0.0.5");
  auto controller = make();
  // Both rounds use one controller, so the second also shows that the first left nothing behind.
  for (const auto& interrupt : {std::string("computer"), std::string("book")}) {
    SCOPED_TRACE(interrupt);
    // A new gate each round, as the completed one would no longer hold the opening back.
    hostGate.emplace();
    files->closed = false;
    auto casting = controller->castTo(target);
    // Already set when `castTo` returns, though the host is still held at the gate.
    ASSERT_EQ(controller->connectingTo(), target);
    if (interrupt == "computer")
      base::runSync(controller->backToComputer());
    else
      playback->bookPlays();
    // The host opens only after the interruption, so the controller receives files it no longer
    // wants and has to close them.
    hostGate->complete();
    base::runSync(std::move(casting));
    EXPECT_FALSE(playback->session);
    EXPECT_EQ(controller->castingTo(), nullptr);
    EXPECT_TRUE(files->closed);
    EXPECT_FALSE(controller->keepAwake().held());
    EXPECT_TRUE(support::LogindStandIn::heldBecomes(0));
  }
  // While a book plays, only the notice.
  playback->book = true;
  hostGate.reset();
  base::runSync(controller->castTo(target));
  // The only notice of the whole test: the two interrupted casts said nothing.
  EXPECT_THAT(said, ElementsAre("Books play on this computer."));
  // One opening from each round above; the refused cast added none.
  EXPECT_EQ(opens, 2);
}

}  // namespace
}  // namespace cast::testing
