// The Radios page over a real folder library: the cards and rows of saved radios with their art, the empty page, and
// the order that follows the playlists'.
#include <gtest/gtest.h>

#include "state/saved_radios.hpp"
#include "ui/album/album_fixture.hpp"
#include "ui/radios/radios_screen.hpp"

namespace ui::radios {
namespace {

using namespace std::chrono_literals;
using view::By;

class RadiosPageTest : public ::testing::Test, public album::AlbumMusic {
 protected:
  view::View page() {
    if (!radios_) radios_ = base::make<state::SavedRadios>(music_.preferences());
    return view::ProvideService<state::SavedRadios>{.service = radios_, .child = provided(RadiosScreen{})};
  }

  state::SavedRadio radioOf(const kz::Album& album, std::vector<std::string> covers = {}) {
    auto [radio, made] = radios_->keep(
        *music_.appState->library(),
        kz::RadioSeed{.kind = kz::RadioKind::album, .id = album->id, .title = album->title, .thumb = album->thumb});
    EXPECT_TRUE(made);
    if (!covers.empty()) {
      radios_->remove(radio.id);
      radio.covers = std::move(covers);
      radios_->restore(radio);
    }
    return radio;
  }

  std::shared_ptr<state::SavedRadios> radios_;
};

TEST_F(RadiosPageTest, WithoutRadiosThePageSaysHowToMakeOne) {
  addAlbum("one", {{{"title", "Only"}, {"album", "Any"}, {"artist", "Ada"}}});
  view::Tester t(page(), {.size = {800, 600}});
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("No radios yet")); })) << ::testing::PrintToString(t.texts());
}

TEST_F(RadiosPageTest, SavedRadiosShowAsCardsAndRowsByName) {
  const auto blue = addAlbum("blue", {{{"title", "B1"}, {"album", "Blue Hour"}, {"artist", "Ada"}}}, "blue");
  const auto red = addAlbum("red", {{{"title", "R1"}, {"album", "Red Sky"}, {"artist", "Ada"}}}, "red");
  const auto green = addAlbum("green", {{{"title", "G1"}, {"album", "緑の丘"}, {"artist", "Ada"}}}, "green");
  view::Tester t(page(), {.size = {1440, 900}});
  radioOf(red, {*red->thumb, *blue->thumb, *green->thumb});
  radioOf(blue);
  auto long_ = radioOf(green);
  radios_->rename(long_.id, "緑の丘 and everything that sounds a little like it, on and on");
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Red Sky radio")); })) << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("3")));
  EXPECT_EQ(t.all(By::text("Album radio")).size(), 3u);
  // By name ignoring case while the playlists keep no order of their own.
  EXPECT_LT(t.rectOf(By::text("Blue Hour radio")).x, t.rectOf(By::text("Red Sky radio")).x);
  t.settle();
  t.savePng("radios-grid-1440.png");
  t.resize({800, 600});
  t.settle();
  t.savePng("radios-grid-800.png");

  // The list remembers itself and shows the same radios as rows.
  t.tap(By::label("List"));
  ASSERT_TRUE(
      shows(t, [&] { return t.rectOf(By::text("Blue Hour radio")).y < t.rectOf(By::text("Red Sky radio")).y; }));
  EXPECT_FALSE(music_.settings->gridFor("radios", true));
  t.settle();
  t.savePng("radios-list-800.png");

  // A click selects; deleting from the menu takes the radio out.
  t.tap(By::text("Red Sky radio"));
  t.secondaryTap(By::text("Red Sky radio"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Delete")); }));
  t.tap(By::text("Delete"));
  ASSERT_TRUE(shows(t, [&] { return !t.exists(By::text("Red Sky radio")); }));
  EXPECT_EQ(radios_->all().size(), 2u);
}

}  // namespace
}  // namespace ui::radios
