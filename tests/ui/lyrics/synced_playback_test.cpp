// The synced lyrics and the lyrics card against a real player that plays in real time into no device: the lit
// line follows the sound, a click seeks there, and lyrics pasted beside a file are left alone by the player.
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "playback/player_service.hpp"
#include "player/bridge.hpp"
#include "player/library.hpp"
#include "ui/lyrics/lyrics_card.hpp"
#include "ui/lyrics/lyrics_fixture.hpp"
#include "ui/lyrics/synced_lyrics.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"

namespace ui::lyrics {
namespace {

using namespace std::chrono_literals;
using view::By;
using view::Tester;

class SyncedPlaybackTest : public ::testing::Test, public LyricsFixture {
 protected:
  void SetUp() override {
    player::ensureInitialized();
    player::BridgeSettings settings;
    settings.title = "test";
    settings.options = {{"ao", "null"}};
    bridge_ = std::make_shared<player::PlayerBridge>(settings);
    auto made = await(bridge_->createPlayer("main"));
    service_ = base::make<playback::PlayerService>(base::make<cast::CastablePlayer>(made));
    service_->start();
  }
  void TearDown() override {
    service_.reset();
    await(bridge_->disposeAllPlayers());
  }
  template <class T>
  static T await(base::Task<T> task) {
    return base::runSync(std::move(task), std::chrono::seconds(20));
  }

  /// Lines every two seconds: "Line 0" at 0:00, "Line 2" at 0:02 ...
  static kz::Lyrics everyTwoSeconds(int count) {
    kz::LyricsData data{.synced = true, .source = kz::LyricsSource::sidecar};
    for (int i = 0; i < count; ++i)
      data.lines.push_back({"Line " + std::to_string(2 * i), std::chrono::seconds(2 * i)});
    return kz::Lyrics(std::move(data));
  }
  /// Runs the real loop while the test clock keeps pace in frames, until the condition holds.
  bool until(Tester& t, const std::function<bool()>& done) {
    for (int step = 0; step < 1500; ++step) {
      t.advance(16ms);
      if (done()) return true;
      base::runUntil([] { return false; }, 8ms);
    }
    return false;
  }
  static bool lit(Tester& t, const std::string& line) {
    if (!t.exists(By::label(line))) return false;
    const auto* said = t.one(By::label(line)).semantics();
    return said && said->selected == std::optional<bool>(true);
  }
  Micros position() const { return service_->player().position(); }

  std::shared_ptr<player::PlayerBridge> bridge_;
  std::shared_ptr<playback::PlayerService> service_;
};

TEST_F(SyncedPlaybackTest, TheLitLineFollowsTheSoundAndAClickSeeks) {
  const auto tracks = std::vector<kz::Track>{local("Tone", 20)};
  Tester t(view::ProvideService<playback::PlayerService>{.service = service_,
                                                         .child = SyncedLyrics{.lyrics = everyTwoSeconds(10),
                                                                               .duration = std::chrono::seconds(20)}},
           {.size = {400, 600}});
  await(service_->playContext(combined, tracks, "Tones", {}, {}));
  ASSERT_TRUE(until(t, [&] { return position() > 2200ms; }));
  ASSERT_TRUE(until(t, [&] { return lit(t, "Line 2"); }));
  EXPECT_FALSE(lit(t, "Line 0"));

  t.tap(By::label("Line 12"));
  ASSERT_TRUE(until(t, [&] { return position() >= 12s; }));
  EXPECT_LT(position(), 15s);
  ASSERT_TRUE(until(t, [&] { return lit(t, "Line 12"); }));
  // The lit line is placed 40% down the view.
  ASSERT_TRUE(until(t, [&] {
    const auto r = t.rectOf(By::label("Line 12"));
    return std::abs(r.y + r.height / 2 - 0.4 * 600) < 2;
  }));

  // Paused, nothing wakes the view until playback goes on.
  await(service_->pause());
  ASSERT_TRUE(t.settle());
  const auto frames = t.framesDrawn();
  t.advance(3s);
  EXPECT_EQ(t.framesDrawn(), frames);
}

TEST_F(SyncedPlaybackTest, PastedLyricsBesideAFileAreLeftAloneByThePlayer) {
  const auto track = local("Tone", 20);
  const std::vector<kz::Track> tracks = {track};
  const auto keep = [](std::string, std::vector<std::string>) -> base::Task<bool> { co_return true; };
  const auto added =
      await(service->addLyrics(track, "[00:01.00]Sung\n[00:03.00]Again\n", core::lyrics::UserLyricsFrom::pasted, keep));
  ASSERT_TRUE(added);
  EXPECT_EQ(added->to, core::lyrics::AddedTo::folder);
  const auto lrc = std::filesystem::path(*track->file).replace_extension(".lrc");
  EXPECT_EQ(base::readFile(lrc), "[00:01.00]Sung\n[00:03.00]Again\n");

  // The player opens the audio only: a lyrics file taken for subtitles logged an error for every plain one.
  await(service_->playContext(combined, tracks, "Tones", {}, {}));
  ASSERT_TRUE(base::runUntil([&] { return service_->playing(); }, 15s));
  std::string list;
  ASSERT_TRUE(base::runUntil(
      [&] {
        list = await(service_->player().local().property("track-list"));
        return list.find("\"audio\"") != std::string::npos;
      },
      15s))
      << list;
  EXPECT_EQ(list.find("\"sub\""), std::string::npos) << list;
}

}  // namespace
}  // namespace ui::lyrics
