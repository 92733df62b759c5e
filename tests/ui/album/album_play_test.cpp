// Playing from the album page into a real player that plays into no device: a heading plays only its own tracks,
// and a second quick press on a row plays that track.
#include "album_fixture.hpp"
#include "playback/service_fixture.hpp"
#include "ui/album/album_screen.hpp"

namespace ui::album {
namespace {

using view::By;

class AlbumPlayTest : public playback::ServiceTest {
 protected:
  std::vector<std::string> queued() {
    std::vector<std::string> titles;
    for (const auto& entry : service_->entries()) titles.push_back(entry.track->title);
    return titles;
  }

  AlbumMusic music_;
};

TEST_F(AlbumPlayTest, AHeadingPlaysItsOwnTracksAndARowTheAlbumFromThere) {
  const auto album = music_.classical();
  view::Tester t(view::ProvideService<playback::PlayerService>{.service = service_,
                                                               .child = music_.provided(AlbumScreen{.album = album})},
                 {.size = {1440, 900}});
  ASSERT_TRUE(music_.shows(t, [&] { return t.exists(By::label("Play String Quartet")); }));
  t.tap(By::label("Play String Quartet"));
  ASSERT_TRUE(music_.shows(t, [&] { return queued().size() == 2; })) << ::testing::PrintToString(queued());
  EXPECT_EQ(queued(), (std::vector<std::string>{"String Quartet: I. Lento", "String Quartet: II. Presto"}));
  EXPECT_EQ(service_->contextLabel(), "String Quartet");

  // The files last a second. Repeating one keeps the row's track current however long a loaded machine takes to
  // look; otherwise it could play out unseen and, as a played explicit entry, leave the queue.
  playback::await(service_->setRepeat(playback::RepeatMode::one));

  // A second quick press on a row plays it (after what plays, as the queue is kept).
  const auto row = t.rectOf(By::text("III. Allegro")).center();
  for (int press = 0; press < 2; ++press) {
    t.press(row);
    t.release(row);
  }
  const auto current = [&] {
    const auto at = service_->currentIndex();
    const auto entries = service_->entries();
    return at && *at < static_cast<int>(entries.size()) ? entries[static_cast<std::size_t>(*at)].track->title
                                                        : std::string();
  };
  ASSERT_TRUE(music_.shows(t, [&] { return current() == "Symphony No. 5: III. Allegro"; }))
      << ::testing::PrintToString(queued());
}

}  // namespace
}  // namespace ui::album
