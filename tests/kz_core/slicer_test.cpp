#include "kz_core/slicer.hpp"

#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/loop.hpp"
#include "base/text.hpp"

using namespace std::chrono_literals;

namespace {

kz::List<int> numbers(int count) {
  std::vector<int> out(static_cast<std::size_t>(count));
  std::iota(out.begin(), out.end(), 0);
  return out;
}

}  // namespace

TEST(Slicer, LongJobsYieldToTheLoopBetweenSlices) {
  // A slicer with no budget pauses after every item: work posted while one item was mapped has run before the
  // next one is.
  int posted = 0, ran = 0;
  std::vector<int> behind;
  auto task = kz::mapInSlices(
      numbers(300),
      [&](int n) {
        behind.push_back(posted - ran);
        ++posted;
        base::post([&ran] { ++ran; });
        return n * 2;
      },
      kz::Slicer(0us));
  EXPECT_FALSE(task.ready());
  const auto doubled = base::runSync(std::move(task));
  ASSERT_EQ(doubled.size(), 300u);
  EXPECT_EQ(doubled[299], 598);
  EXPECT_EQ(std::count(behind.begin(), behind.end(), 0), 300);

  // Short lists are done at once, without yielding.
  auto quick = kz::mapInSlices(numbers(199), [](int n) { return n; }, kz::Slicer(0us));
  EXPECT_TRUE(quick.ready());
  auto kept = kz::whereInSlices(numbers(199), [](int n) { return n % 2 == 0; }, kz::Slicer(0us));
  EXPECT_TRUE(kept.ready());
  EXPECT_EQ(base::runSync(std::move(kept)).size(), 100u);

  // With the real budget, cheap work runs in few slices.
  auto fast = kz::whereInSlices(numbers(5000), [](int n) { return n % 7 == 0; });
  EXPECT_EQ(base::runSync(std::move(fast)).size(), 715u);
}

TEST(Slicer, SortsAreStableAndInUtf16Order) {
  struct Item {
    std::string key;
    int position;
  };
  // Many equal keys across several sorted runs, and keys that UTF-8 and UTF-16 order differently.
  const std::vector<std::string> keys = {"b", "a", "\xEF\xBD\x9E" /* U+FF5E */, "\xF0\x9F\x98\x80" /* U+1F600 */,
                                         "c", "a"};
  std::vector<Item> items;
  for (int i = 0; i < 3000; ++i) items.push_back({keys[std::size_t(i * 7 % 6)], i});

  auto expected = items;
  std::sort(expected.begin(), expected.end(), [](const Item& a, const Item& b) {
    const int order = base::text::compareUtf16(a.key, b.key);
    return order != 0 ? order < 0 : a.position < b.position;
  });
  auto positions = [](const kz::List<Item>& list) {
    std::vector<int> out;
    for (const auto& item : list) out.push_back(item.position);
    return out;
  };

  const kz::List<Item> list(items);
  const auto byKey = base::runSync(kz::sortedInSlices(list, [](const Item& i) { return i.key; }, kz::Slicer(0us)));
  EXPECT_EQ(positions(byKey), positions(expected));
  EXPECT_EQ(byKey[0].key, "a");
  EXPECT_EQ(byKey[2999].key, "\xEF\xBD\x9E");  // after U+1F600 in UTF-16 order

  auto compare = [](const Item& a, const Item& b) { return base::text::compareUtf16(a.key, b.key); };
  EXPECT_EQ(positions(base::runSync(kz::sortedByInSlices(list, compare))), positions(expected));
  EXPECT_TRUE(base::runSync(kz::isSortedInSlices(byKey, compare)));
  EXPECT_FALSE(base::runSync(kz::isSortedInSlices(list, compare)));
  EXPECT_TRUE(base::runSync(kz::sortedInSlices(kz::List<Item>(), [](const Item& i) { return i.key; })).empty());
}

namespace {

struct Flight {
  int running = 0;
  int most = 0;
  std::vector<int> started;
};

base::Task<> fly(std::shared_ptr<Flight> flight, int n, int failAt) {
  flight->started.push_back(n);
  flight->most = std::max(flight->most, ++flight->running);
  co_await base::yieldToLoop();
  co_await base::yieldToLoop();
  --flight->running;
  if (n == failAt) throw base::UserError("item failed");
}

}  // namespace

TEST(Slicer, EachAtOnceKeepsAtMostTwoGroupsInFlight) {
  auto flight = std::make_shared<Flight>();
  base::runSync(kz::eachAtOnce(numbers(400), [flight](int n) { return fly(flight, n, -1); }));
  EXPECT_EQ(flight->started.size(), 400u);
  EXPECT_EQ(flight->running, 0);
  EXPECT_GT(flight->most, 150);
  EXPECT_LE(flight->most, 300);

  // A failure in the first group ends it once the second group, already started, is done; the third never starts.
  auto failing = std::make_shared<Flight>();
  EXPECT_THROW(base::runSync(kz::eachAtOnce(numbers(600), [failing](int n) { return fly(failing, n, 10); })),
               base::UserError);
  EXPECT_EQ(failing->started.size(), 300u);
  base::runUntil([&] { return failing->running == 0; });
  EXPECT_EQ(failing->running, 0);
  EXPECT_NO_THROW(base::runSync(kz::eachAtOnce(kz::List<int>(), [failing](int n) { return fly(failing, n, 0); })));
}
