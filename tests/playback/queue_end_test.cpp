// What the transport does once the queue has played to its end with repeat off, a repeat perhaps turned on there:
// every way back into playback leaves the end behind, so that the player then pauses and resumes as anywhere else.
#include <gtest/gtest.h>

#include "playback/player_service.hpp"
#include "service_fixture.hpp"

namespace playback {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

enum class Action { play, toggle, previous, next, seek };

struct EndCase {
  const char* name;
  RepeatMode repeat;  // chosen after the end
  Action action;
  const char* entry;  // the entry current afterwards
  bool plays;         // whether the action itself starts playback
};

class QueueEndTest : public ServiceTest, public ::testing::WithParamInterface<EndCase> {
 protected:
  /// Plays the last of two entries to its end.
  void playToTheEnd() {
    const auto t = tones(2, 8);
    await(service_->playContext(source_, t, "Album", {}, {.shuffled = false, .startAt = 1, .thumb = {}}));
    ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
    await(service_->skipBy(seconds(30)));
    ASSERT_TRUE(waitFor([&] { return completed(); }));
    EXPECT_FALSE(service_->playing());
    // libmpv holds the end paused once what it had sent to the output has played.
    ASSERT_TRUE(waitFor([&] { return paused() == "yes"; }));
  }

  bool completed() const { return service_->player().processingState() == player::ProcessingState::completed; }

  /// Playing, not at the end, and libmpv's position moves on from `from`.
  bool soundsFrom(Micros from) {
    return waitFor(
        [&] { return service_->playing() && !completed() && service_->positionNow() > from + milliseconds(300); });
  }

  std::string paused() { return await(service_->player().local().property("pause")); }
};

TEST_P(QueueEndTest, PlaysPausesAndResumesAfterTheEnd) {
  const auto& c = GetParam();
  playToTheEnd();
  await(service_->setRepeat(c.repeat));
  // Repeat all turned on at the end moves libmpv on to the first entry by itself, which it holds paused: the
  // transport shows it paused, not playing in silence.
  if (c.repeat == RepeatMode::all) ASSERT_TRUE(waitFor([&] { return currentId() == "f~t1"; }));
  EXPECT_FALSE(service_->playing());
  EXPECT_EQ(paused(), "yes");
  switch (c.action) {
    case Action::play:
      await(service_->play());
      break;
    case Action::toggle:
      await(service_->toggle());
      break;
    case Action::previous:
      await(service_->previous());
      break;
    case Action::next:
      await(service_->next());
      break;
    case Action::seek:
      await(service_->seek(seconds(2)));
      break;
  }
  // A seek at the end keeps the place it went to: the play after it starts there.
  const Micros from = c.action == Action::seek ? seconds(2) : Micros(0);
  if (!c.plays) {
    ASSERT_FALSE(service_->playing());
    await(service_->toggle());
  }
  ASSERT_TRUE(soundsFrom(from)) << "playing " << service_->playing() << " at " << service_->positionNow().count();
  EXPECT_EQ(currentId(), c.entry);

  // From here on the transport is an ordinary one: a toggle pauses, the next one resumes where it paused.
  await(service_->toggle());
  EXPECT_FALSE(service_->playing());
  EXPECT_EQ(paused(), "yes");
  const auto at = service_->positionNow();
  await(service_->toggle());
  EXPECT_EQ(paused(), "no");
  ASSERT_TRUE(soundsFrom(at)) << "playing " << service_->playing() << " at " << service_->positionNow().count();
  EXPECT_EQ(currentId(), c.entry);
}

INSTANTIATE_TEST_SUITE_P(Cases, QueueEndTest,
                         ::testing::Values(EndCase{"Play", RepeatMode::off, Action::play, "f~t2", true},
                                           EndCase{"Toggle", RepeatMode::off, Action::toggle, "f~t2", true},
                                           EndCase{"Previous", RepeatMode::off, Action::previous, "f~t1", true},
                                           EndCase{"NextGoesNowhere", RepeatMode::off, Action::next, "f~t2", false},
                                           EndCase{"Seek", RepeatMode::off, Action::seek, "f~t2", false},
                                           EndCase{"PlayUnderRepeatAll", RepeatMode::all, Action::play, "f~t1", true},
                                           EndCase{"NextUnderRepeatAll", RepeatMode::all, Action::next, "f~t2", false},
                                           EndCase{"PreviousUnderRepeatOne", RepeatMode::one, Action::previous, "f~t2",
                                                   true},
                                           EndCase{"NextUnderRepeatOne", RepeatMode::one, Action::next, "f~t2", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace playback
