#include "state/ratings_store.hpp"

#include <deque>

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/loop.hpp"
#include "support/sources/fake_source.hpp"

namespace state {
namespace {

/// A source whose rating writes end when the test says so.
class HeldRatings : public support::FakeSource {
 public:
  HeldRatings() : support::FakeSource("local", "Folders") {}
  base::Task<double> setRating(std::string, double) override {
    writes.emplace_back();
    return writes.back().task();
  }
  std::deque<base::Completer<double>> writes;
};

base::Task<> quietly(base::Task<> task) {
  try {
    co_await task;
  } catch (const std::exception&) {
  }
}

TEST(RatingsStore, ShowsAtOnceTakesTheSourcesValueAndFallsBackToTheLastConfirmedOne) {
  auto source = base::make<HeldRatings>();
  auto store = base::make<RatingsStore>();
  EXPECT_EQ(store->ratingOf("f~t1", 3.0), 3.0);

  auto first = store->set(source, "f~t1", 4.0);
  EXPECT_EQ(store->ratingOf("f~t1"), 4.0);
  EXPECT_EQ(store->stored(), 0u);
  source->writes[0].complete(4.5);
  base::runSync(std::move(first));
  EXPECT_EQ(store->ratingOf("f~t1"), 4.5);
  EXPECT_EQ(store->stored(), 1u);

  // Two overlapping writes that both fail: the value shown goes back to the confirmed 4.5, not to the first
  // write's unsaved 2.
  auto second = quietly(store->set(source, "f~t1", 2.0));
  auto third = quietly(store->set(source, "f~t1", 1.0));
  source->writes[1].fail(std::make_exception_ptr(std::runtime_error("refused")));
  base::runSync(std::move(second));
  EXPECT_EQ(store->ratingOf("f~t1"), 1.0);
  source->writes[2].fail(std::make_exception_ptr(std::runtime_error("refused")));
  base::runSync(std::move(third));
  EXPECT_EQ(store->ratingOf("f~t1", 3.0), 4.5);

  // Never confirmed: a refusal shows the item's own rating again.
  auto other = store->set(source, "f~t2", 5.0);
  source->writes[3].fail(std::make_exception_ptr(std::runtime_error("refused")));
  EXPECT_THROW(base::runSync(std::move(other)), std::runtime_error);
  EXPECT_EQ(store->ratingOf("f~t2", 1.0), 1.0);
  EXPECT_EQ(store->stored(), 1u);  // refusals stored nothing
}

}  // namespace
}  // namespace state
