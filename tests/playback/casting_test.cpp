// The service's side of casting, over a real local player and the cast tests' own speaker: what the speaker is
// given, its volume apart from the local one, and a book or the quit ending the cast.
#include <gtest/gtest.h>

#include "../cast/test_speaker.hpp"
#include "base/preferences.hpp"
#include "cast/cast_controller.hpp"
#include "cast/upnp_renderer.hpp"
#include "service_fixture.hpp"
#include "support/stand_in_server.hpp"

namespace playback {
namespace {

using namespace std::chrono_literals;

// The speaker and its files belong to the fixture, not to the session, so a test can still read
// the recorded commands after the cast has ended.
class CastingTest : public ServiceTest {
 protected:
  /// Casts the paused queue to the test's speaker: it loads there at once.
  void castPaused() {
    // The service passes its hooks to this factory, which builds the session around them. The
    // session's own end and item callbacks do nothing, so a test sees the cast only through the
    // service's state and the speaker's commands.
    await(service_->castTo([this](cast::CastSessionHooks hooks) {
      return base::make<cast::CastSession>(
          speaker, files, std::move(hooks), [](cast::CastEnd) {}, [](cast::CastItem) {});
    }));
    ASSERT_TRUE(service_->casting());
  }
  // Looks through the whole history, whatever the order. A command that may occur twice has to be
  // checked with commands.back() instead, or an earlier one would satisfy the check.
  bool sent(const std::string& command) const {
    return std::find(speaker->commands.begin(), speaker->commands.end(), command) != speaker->commands.end();
  }

  std::shared_ptr<cast::testing::TestSpeaker> speaker = std::make_shared<cast::testing::TestSpeaker>();
  std::shared_ptr<cast::testing::TestFiles> files = std::make_shared<cast::testing::TestFiles>();
};

TEST_F(CastingTest, TheSpeakerGetsTheFullStreamAndAVolumeOfItsOwn) {
  auto music = tones(2);
  music[0] = music[0].copyWith([&](kz::TrackData& d) {
    d.albumTitle = "Album";
    d.thumb = "/art/1.jpg";
    d.sampleRate = 96000;
  });
  source_->setTracks(music);
  await(service_->playContext(source_, music, "Album", {}, {}));
  await(service_->pause());
  const auto entry = *service_->currentEntry();
  // The item is made from what the local player holds in its sequence, so the queue has to be
  // loaded before this call.
  const auto item = service_->castItem(service_->player().local().sequence()[0]);
  ASSERT_TRUE(item);
  // The id is that of the queue entry, not of the track; the address the speaker gets below is
  // built from the same id.
  EXPECT_EQ(item->id, std::to_string(entry.id));
  EXPECT_EQ(item->uri, *music[0]->file);
  EXPECT_EQ(item->title, "Tone 1");
  EXPECT_EQ(item->album, "Album");
  EXPECT_EQ(item->art, "/art/1.jpg");
  EXPECT_EQ(item->sampleRate, 96000);
  EXPECT_EQ(item->duration, 20s);

  service_->setVolume(0.8);
  castPaused();
  // Read from the player rather than taken as 0.8, because the player's own volume also depends on
  // the loudness level.
  const double localVolume = service_->player().local().volume();
  EXPECT_EQ(speaker->commands.front(), fmt::format("setTrack http://files/{}/1", entry.id));
  // The speaker's volume is read, and changes and muting go to it alone.
  speaker->level = 40;
  // The speaker counts from 0 to 100 and the service from 0 to 1, so a level of 40 is shown as
  // 0.4, and 0.7 is sent as "volume 70".
  await(service_->refreshCastVolume());
  EXPECT_DOUBLE_EQ(service_->volume(), 0.4);
  service_->setVolume(0.7);
  ASSERT_TRUE(waitFor([&] { return sent("volume 70"); }));
  service_->toggleMute();
  EXPECT_DOUBLE_EQ(service_->volume(), 0.0);
  // Muting sends a volume of 0. The last command is compared here and after unmuting, since
  // "volume 70" is already in the history and sent() would pass at once.
  ASSERT_TRUE(waitFor([&] { return speaker->commands.back() == "volume 0"; }));
  service_->toggleMute();
  ASSERT_TRUE(waitFor([&] { return speaker->commands.back() == "volume 70"; }));
  EXPECT_DOUBLE_EQ(service_->player().local().volume(), localVolume);

  // Back here, the local volume is the one shown and played.
  await(service_->stopCasting(true, false));
  EXPECT_FALSE(service_->casting());
  // 0.8 was set before the cast; neither the 0.4 read from the speaker nor the 0.7 sent to it may
  // remain.
  EXPECT_DOUBLE_EQ(service_->volume(), 0.8);
  EXPECT_EQ(speaker->commands.back(), "close");
}

TEST_F(CastingTest, ABookEndsTheCastAndPlaysHere) {
  await(service_->playContext(source_, tones(2), "Album", {}, {}));
  await(service_->pause());
  // A counter rather than a flag, so that a second call for the same book would fail the test.
  int told = 0;
  service_->setOnBookPlays([&] { ++told; });
  castPaused();
  EXPECT_FALSE(service_->holdsBook());
  const auto book = makeBook("b1", {{}}, 10);
  ASSERT_TRUE(await(service_->playBook(source_, book, books::BookPlace{}, {})));
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(service_->casting());
  EXPECT_TRUE(sent("stop"));
  EXPECT_TRUE(service_->holdsBook());
  // Playback may start after playBook has finished, so this waits for it; 0 is the book's first
  // file.
  ASSERT_TRUE(waitFor([&] { return service_->playing() && service_->bookFile() == 0; }));
}

TEST_F(CastingTest, TheQuitEndsTheCastWithoutPlayingHere) {
  await(service_->playContext(source_, tones(2), "Album", {}, {}));
  await(service_->pause());
  castPaused();
  await(service_->fadeOutAndStop());
  EXPECT_FALSE(service_->casting());
  EXPECT_TRUE(sent("stop"));
  // The end of a cast can hand the music back to the local player, which at the quit must stay
  // silent.
  EXPECT_FALSE(service_->player().local().playing());
}

// The co_return is never reached, but it makes this a coroutine: the exception goes to the task's
// promise instead of being thrown at the call.
base::Task<std::shared_ptr<net::DBusConnection>> noSystemBus() {
  throw std::runtime_error("no system bus here");
  co_return nullptr;
}

TEST_F(CastingTest, ARendererRefusingTheTrackGivesItsNoticeAndTheMusicGoesOnHere) {
  // A renderer that answers SetAVTransportURI with a SOAP fault.
  support::StandInServer renderer;
  renderer.answer("/control", [](const net::ServerRequest& request) {
    // Only the loading of the track is refused. Other actions succeed, so the notice can come from
    // nothing else.
    if (request.body.find("SetAVTransportURI") == std::string::npos) return net::ServerResponse::text(200, "<r/>");
    return net::ServerResponse::text(500,
                                     "<s:Envelope><s:Body><s:Fault><detail><UPnPError><errorCode>714"
                                     "</errorCode></UPnPError></detail></s:Fault></s:Body></s:Envelope>");
  });
  const auto target = std::make_shared<cast::UpnpTarget>(
      cast::UpnpDescription{.id = "uuid:fault",
                            .name = "Fault",
                            .transport = renderer.url("/control"),
                            .transportType = "urn:schemas-upnp-org:service:AVTransport:1"},
      renderer.url("/d.xml"), cast::CastAbility{.flac = "audio/flac"});
  // Declared before the controller, whose say callback writes to it by reference, so it is
  // destroyed after it.
  std::vector<std::string> notices;
  auto controller = base::make<cast::CastController>(
      service_, base::Preferences::inMemory(),
      cast::CastNotices{.say = [&](std::string text) { notices.push_back(std::move(text)); },
                        .working = [](std::optional<std::string>) {},
                        .castingTo = [](std::optional<std::string>) {}},
      cast::CastController::Families{}, cast::CastHostOpener{}, base::make<cast::KeepAwake>(noSystemBus));

  await(service_->playContext(source_, tones(2), "Album", {}, {}));
  // The music has to be really under way before the cast, as the test is about it going on
  // afterwards.
  ASSERT_TRUE(waitFor([&] { return service_->playing() && service_->positionNow() > 300ms; }));
  await(controller->castTo(target));
  ASSERT_TRUE(waitFor([&] { return !notices.empty(); }));
  // Comparing the whole list also proves that the notice is given once, with the track's title and
  // the renderer's name.
  EXPECT_EQ(notices, (std::vector<std::string>{"Can't play Tone 1 on Fault."}));
  // The notice may come before the cast is fully taken down, so both the connected and the
  // connecting state are waited out.
  ASSERT_TRUE(waitFor([&] { return !service_->casting() && !service_->castConnecting(); }));
  EXPECT_EQ(controller->castingTo(), nullptr);
  EXPECT_FALSE(controller->keepAwake().held());
  EXPECT_TRUE(service_->playing());
  const auto at = service_->positionNow();
  // A playing flag alone could hide a stalled player; from 400 ms, say, the position has to pass
  // 900 ms.
  ASSERT_TRUE(waitFor([&] { return service_->positionNow() > at + 500ms; }));
  controller->dispose();
}

}  // namespace
}  // namespace playback
