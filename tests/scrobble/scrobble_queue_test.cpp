// The queue of unsent plays: batches marked before they go, marked rows first after a restart, one service's rows
// apart from the other's, and one running copy holding the right to send.
#include "scrobble/scrobble_queue.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "scrobble/scrobble_fixture.hpp"

namespace scrobble {
namespace {

std::vector<std::string> bodiesOf(const std::vector<QueuedPlay>& batch) {
  std::vector<std::string> bodies;
  for (const auto& play : batch) bodies.push_back(play.body);
  return bodies;
}

TEST(ScrobbleQueueTest, MarkedBatchGoesFirstAfterARestartAndAcceptedRowsGo) {
  support::TempFolder folder;
  const auto path = folder.path() / "scrobbles.db";
  {
    auto queue = base::make<ScrobbleQueue>(path);
    for (int n = 1; n <= 5; ++n) base::runSync(queue->add("listenbrainz", "play " + std::to_string(n)));
    base::runSync(queue->add("lastfm", "other service"));
    const auto first = base::runSync(queue->takeBatch("listenbrainz", 3));
    EXPECT_EQ(bodiesOf(first), (std::vector<std::string>{"play 1", "play 2", "play 3"}));
    // The program ends here, with the batch sent and not yet accepted.
  }
  auto queue = base::make<ScrobbleQueue>(path);
  // The marked batch goes again as it was, alone, even with room for more.
  const auto again = base::runSync(queue->takeBatch("listenbrainz", 10));
  EXPECT_EQ(bodiesOf(again), (std::vector<std::string>{"play 1", "play 2", "play 3"}));
  std::vector<std::int64_t> ids;
  for (const auto& play : again) ids.push_back(play.id);
  base::runSync(queue->remove(ids));
  EXPECT_EQ(bodiesOf(base::runSync(queue->takeBatch("listenbrainz", 10))),
            (std::vector<std::string>{"play 4", "play 5"}));
  EXPECT_EQ(base::runSync(queue->count("lastfm")), 1);

  base::runSync(queue->clear("listenbrainz"));
  EXPECT_EQ(base::runSync(queue->count("listenbrainz")), 0);
  EXPECT_EQ(base::runSync(queue->count("lastfm")), 1);
}

TEST(ScrobbleQueueTest, OneCopyOnAProfileHoldsTheRightToSend) {
  support::TempFolder folder;
  const auto path = folder.path() / "scrobbles.db";
  auto first = base::make<ScrobbleQueue>(path);
  auto second = base::make<ScrobbleQueue>(path);
  EXPECT_TRUE(base::runSync(first->holdSending()));
  EXPECT_TRUE(base::runSync(first->holdSending()));
  EXPECT_FALSE(base::runSync(second->holdSending()));
  first.reset();
  EXPECT_TRUE(base::runSync(second->holdSending()));
}

}  // namespace
}  // namespace scrobble
