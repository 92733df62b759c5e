#include "state/library_filter.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"

namespace state {
namespace {

kz::Library lib(const std::string& id) { return {.id = id, .name = id}; }

class LibraryFilterTest : public ::testing::Test {
 protected:
  std::shared_ptr<base::Preferences> store_ = base::Preferences::inMemory();
  std::shared_ptr<LibraryFilter> filter_ = base::make<LibraryFilter>(store_);
  void SetUp() override { filter_->useSource("k"); }
  std::optional<std::vector<std::string>> stored() {
    base::runUntil([] { return false; }, std::chrono::milliseconds(20));
    return store_->getTextList("libraries.selected.k");
  }
};

TEST_F(LibraryFilterTest, ToggleKeepsTheLastLibraryAndStoresEveryLibraryAsAll) {
  const std::vector all = {lib("s~1"), lib("s~2")};
  filter_->toggle(lib("s~1"), all);
  EXPECT_EQ(stored(), std::vector<std::string>{"s~2"});
  filter_->toggle(lib("s~2"), all);
  EXPECT_FALSE(filter_->isSelected(lib("s~1")));
  EXPECT_TRUE(filter_->isSelected(lib("s~2")));
  filter_->toggle(lib("s~1"), all);
  EXPECT_EQ(filter_->selection(), std::nullopt);
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(LibraryFilterTest, AllMeansEveryCurrentLibraryNotAnEqualCount) {
  // The choice keeps a library of a server that is down. Choosing one more library gives as many ids as there
  // are current libraries, yet the third library was never chosen and must stay out.
  filter_->only({lib("s2~9")}, {lib("s~1"), lib("s2~9"), lib("f~3")});
  filter_->toggle(lib("f~3"), {lib("s~1"), lib("f~3")});
  EXPECT_FALSE(filter_->isSelected(lib("s~1")));
  EXPECT_TRUE(filter_->isSelected(lib("f~3")));
  EXPECT_EQ(stored(), (std::vector<std::string>{"f~3", "s2~9"}));
}

TEST_F(LibraryFilterTest, ReconcileSelectsNewLibrariesKeepsReturningOnesAndFallsBackToAll) {
  filter_->only({lib("s~1")}, {lib("s~1"), lib("s2~5"), lib("f~3")});
  filter_->reconcile({lib("s~1"), lib("f~3")}, {"s2"});
  // The down server comes back: its library keeps its state (not selected); a new folder is selected.
  filter_->reconcile({lib("s~1"), lib("s2~5"), lib("f~3"), lib("f~4")}, {});
  EXPECT_FALSE(filter_->isSelected(lib("s2~5")));
  EXPECT_TRUE(filter_->isSelected(lib("f~4")));
  EXPECT_FALSE(filter_->isSelected(lib("f~3")));

  // Nothing chosen is left: with its server down it may come back, else the filter falls back to all.
  filter_->only({lib("s2~5")}, {lib("s~1"), lib("s2~5")});
  filter_->reconcile({lib("s~1")}, {"s2"});
  EXPECT_TRUE(filter_->selection().has_value());
  filter_->reconcile({lib("s~1")}, {});
  EXPECT_EQ(filter_->selection(), std::nullopt);
  EXPECT_EQ(stored(), std::nullopt);
}

}  // namespace
}  // namespace state
