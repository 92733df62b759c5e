/*
 * Plays short preview clips beside the music service and checks the hand-over between the two.
 * Both players share one bridge: a clip pauses the music, and the end or stop of the clip lets it
 * go on. Each test calls start() on the preview before it asks for a clip, and polls with waitFor
 * wherever playback changes on its own.
 */
#include "playback/preview_player.hpp"

#include <gtest/gtest.h>

#include "service_fixture.hpp"

namespace playback {
namespace {

using PreviewTest = ServiceTest;

TEST_F(PreviewTest, AClipPausesTheMusicAndTheMusicResumesAfterIt) {
  // The music is far longer than the one-second clip, so it cannot run out before the test sees it
  // resume.
  const auto t = tones(2, 30);
  const auto clip = dir_ / "clip.flac";
  support::makeTone(clip, 880, 1);
  auto preview = base::make<PreviewPlayer>(service_, bridge_);
  preview->start();
  await(service_->playContext(source_, t, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  service_->setVolume(0.5);

  await(preview->play("clip", {.previewUrl = clip.string()}));
  EXPECT_TRUE(preview->isFor("clip"));
  // Read without polling: the music has to be paused by the time play() completes, while the
  // clip's engine may start a little later.
  EXPECT_FALSE(service_->playing());
  EXPECT_TRUE(waitFor([&] { return preview->engine().playing(); }));
  // The clip ends by itself; the music goes on.
  ASSERT_TRUE(waitFor([&] { return !preview->isFor("clip") && service_->playing(); }));
}

TEST_F(PreviewTest, AStopWhileTheMusicFadesOutStartsNoClip) {
  const auto t = tones(1, 30);
  const auto clip = dir_ / "clip.flac";
  support::makeTone(clip, 880, 5);
  // The fade gives stop() a stretch of time to arrive in before the clip starts.
  service_->fadeTime = std::chrono::milliseconds(180);
  auto preview = base::make<PreviewPlayer>(service_, bridge_);
  preview->start();
  await(service_->playContext(source_, t, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));

  // The task is kept, not awaited, so that stop() overlaps it. It is awaited before the checks,
  // which would otherwise run while play() might still be under way.
  auto playing = preview->play("clip", {.previewUrl = clip.string()});
  await(preview->stop());
  await(std::move(playing));
  EXPECT_FALSE(preview->isFor("clip"));
  EXPECT_FALSE(preview->engine().playing());
  EXPECT_TRUE(waitFor([&] { return service_->playing(); }));  // the music's promise to resume is kept
}

TEST_F(PreviewTest, ClipsAskedTogetherShareOnePlayerWhichDisposeReleases) {
  const auto first = dir_ / "first.flac";
  const auto second = dir_ / "second.flac";
  support::makeTone(first, 660, 5);
  support::makeTone(second, 880, 5);
  auto preview = base::make<PreviewPlayer>(service_, bridge_);
  preview->start();
  // The second clip is asked while the first one's player is still being made.
  auto playing = preview->play("first", {.previewUrl = first.string()});
  await(preview->play("second", {.previewUrl = second.string()}));
  try {
    // Either outcome passes, a normal finish or Cancelled; another exception fails the test.
    await(std::move(playing));
  } catch (const base::Cancelled&) {
    // the first clip's load gave way to the second's
  }
  EXPECT_TRUE(preview->isFor("second"));
  EXPECT_TRUE(waitFor([&] { return preview->engine().playing(); }));
  await(preview->dispose());
  EXPECT_FALSE(preview->isFor("second"));
  EXPECT_EQ(bridge_->player("preview"), nullptr);
}

TEST_F(PreviewTest, PlayingTheMusicDuringAClipEndsTheClip) {
  const auto t = tones(1, 30);
  const auto clip = dir_ / "clip.flac";
  // A long clip, so that its end below comes from the music's play() and not from running out.
  support::makeTone(clip, 880, 10);
  auto preview = base::make<PreviewPlayer>(service_, bridge_);
  preview->start();
  await(service_->playContext(source_, t, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return service_->playing(); }));
  await(preview->play("clip", {.previewUrl = clip.string()}));
  await(service_->play());
  ASSERT_TRUE(waitFor([&] { return !preview->isFor("clip"); }));
  EXPECT_TRUE(waitFor([&] { return !preview->engine().playing(); }));
  // Ending the clip must not pause the music that has just taken over.
  EXPECT_TRUE(service_->playing());
}

}  // namespace
}  // namespace playback
