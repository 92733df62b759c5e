// An item's rating: shown from the ratings store over the item's own, stored through the library when the user
// sets it, and put back with a toast when the source refuses.
#include "ui/fx/item_rating.hpp"

#include <deque>

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "state/ratings_store.hpp"
#include "support/fake_source.hpp"
#include "ui/fx/star_rating.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "view/box.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"

namespace fx {
namespace {

using view::By;

/// A library whose rating writes end when the test says so.
class HeldRatings : public support::FakeSource {
 public:
  base::Task<double> setRating(std::string id, double rating) override {
    asked.emplace_back(std::move(id), rating);
    writes.emplace_back();
    return writes.back().task();
  }
  std::vector<std::pair<std::string, double>> asked;
  std::deque<base::Completer<double>> writes;
};

view::View rated(std::shared_ptr<state::RatingsStore> store, std::shared_ptr<kz::MusicBackend> library) {
  view::View stars = UprightToasts{.child = view::Box{
                                       .padding = view::Insets::all(10),
                                       .align = view::Alignment::topLeft(),
                                       .child = ItemRating{.id = "f~t1", .fallback = 2, .size = 16, .gap = 2},
                                   }};
  stars = view::ProvideService<kz::MusicBackend>{.service = std::move(library), .child = std::move(stars)};
  return view::ProvideService<state::RatingsStore>{.service = std::move(store), .child = std::move(stars)};
}

double shown(view::Tester& t) { return t.one(By::type<StarRating>()).description<StarRating>().value; }

/// The third star's right half: three stars.
constexpr view::Point kThreeStars{10 + 2 * 18 + 12, 18};

TEST(ItemRating, ARatingSetInTheKitIsStoredAndARefusalPutsTheOldOneBack) {
  auto store = base::make<state::RatingsStore>();
  auto library = base::make<HeldRatings>();
  view::Tester t(rated(store, library), {.size = {480, 200}});
  EXPECT_EQ(shown(t), 2);  // the item's own rating until the store holds one

  t.tapAt(kThreeStars);
  ASSERT_EQ(library->asked, (std::vector<std::pair<std::string, double>>{{"f~t1", 6}}));
  t.pump();
  EXPECT_EQ(shown(t), 6);  // at once, while the source stores it
  library->writes[0].complete(6);
  t.pump();
  EXPECT_EQ(store->ratingOf("f~t1"), 6);

  // A refusal shows the confirmed rating again and says why.
  t.tapAt({10 + 4 * 18 + 12, 18});
  t.pump();
  EXPECT_EQ(shown(t), 10);
  library->writes[1].fail(std::make_exception_ptr(std::runtime_error("The server is read-only.")));
  t.pump();
  EXPECT_EQ(shown(t), 6);
  EXPECT_TRUE(t.exists(By::text("Could not save the rating: The server is read-only.")));
}

TEST(ItemRating, AKeyAboveThePagesRatesThroughTheLibraryItIsGivenAndHearsTheRefusal) {
  // As the shell's L does: no library service where it stands, the library handed in; the refusal is a toast,
  // not a failure nobody waits for.
  auto store = base::make<state::RatingsStore>();
  auto library = base::make<HeldRatings>();
  view::View root = UprightToasts{
      .child = view::LayoutBuilder{.builder = [library](view::Context& c, const view::Constraints&) -> view::View {
        return view::Tap{.onTap = [&c, library] { rateItem(c, library, "f~t1", 10); },
                         .child = view::Box{.width = 80, .height = 30}};
      }}};
  view::Tester t(view::ProvideService<state::RatingsStore>{.service = store, .child = std::move(root)},
                 {.size = {480, 200}});
  t.tapAt({20, 15});
  ASSERT_EQ(library->asked, (std::vector<std::pair<std::string, double>>{{"f~t1", 10}}));
  EXPECT_EQ(store->ratingOf("f~t1", 0), 10);
  library->writes[0].fail(std::make_exception_ptr(std::runtime_error("Can't reach the server.")));
  t.pump();
  EXPECT_EQ(store->ratingOf("f~t1", 0), 0);
  EXPECT_TRUE(t.exists(By::text("Could not save the rating: Can't reach the server.")));
}

TEST(ItemRating, WithoutALibraryTheRatingOnlyShows) {
  auto store = base::make<state::RatingsStore>();
  view::Tester t(rated(store, nullptr), {.size = {480, 200}});
  EXPECT_FALSE(t.one(By::type<StarRating>()).description<StarRating>().onChanged);
  t.tapAt(kThreeStars);
  EXPECT_EQ(store->ratingOf("f~t1", 2), 2);
}

}  // namespace
}  // namespace fx
