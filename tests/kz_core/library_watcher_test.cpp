/*
 * Drives kz::LibraryWatcher against a fake server on a clock the tests move by hand, so minutes of
 * waiting pass at once. The watcher learns of changes in two ways: it asks for the server's change
 * mark at intervals, and it listens for pushed notices. Either way a change is reported to the
 * owner after a quiet period of 3 s. Watched joins server, watcher and clock and records what the
 * owner is told; each test sets the server's state, advances the clock and then reads those
 * records.
 */
#include "kz_core/library_watcher.hpp"

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/loop.hpp"
#include "base/signal.hpp"

using namespace std::chrono_literals;

namespace {

/// A server whose change mark and pushed notices the test sets.
class Server : public kz::MusicBackend, public kz::LibraryChangeSource {
 public:
  std::optional<std::string> mark = "m1";
  bool failing = false;
  int asked = 0;
  base::Signal<> pushes;

  std::string sourceId() const override { return "subsonic:test"; }
  std::string displayName() const override { return "Test server"; }
  std::vector<kz::Library> libraries() const override { return {}; }
  base::Task<kz::AlbumList> albums(kz::LibraryFilter) override { co_return {}; }
  base::Task<kz::ArtistList> artists(kz::LibraryFilter) override { co_return {}; }
  base::Task<kz::TrackList> tracks(kz::LibraryFilter) override { co_return {}; }
  base::Task<kz::SearchResults> search(std::string, int, kz::LibraryFilter) override { co_return {}; }
  base::Task<std::optional<kz::Album>> album(std::string) override { co_return std::nullopt; }
  base::Task<kz::TrackList> tracksForAlbum(std::string) override { co_return {}; }
  base::Task<kz::TrackList> tracksById(std::vector<std::string>) override { co_return {}; }
  std::string streamUri(const kz::Track&, kz::StreamQuality, std::optional<kz::StreamCodec>) const override {
    return "";
  }

  base::Subscription pushedChanges(std::function<void()> onChange) override {
    return pushes.listen(std::move(onChange));
  }
  base::Task<std::optional<std::string>> changeMark() override {
    // Counted before the failure is thrown, so a failed request counts as asked too.
    ++asked;
    if (failing) throw base::UserError("Can't reach Test server");
    co_return mark;
  }
  // The tests advance by 120 s to reach the next regular check, so their steps have to change
  // along with this value.
  std::chrono::milliseconds changeCheckInterval() const override { return 120s; }
};

// The order of the members matters. The clock comes first, so it exists before the watcher is made
// and outlives it, and the watcher comes last because its initialiser uses server and its
// callbacks write to changes and errors. Those callbacks hold this, so a Watched must stay where
// it was made.
struct Watched {
  base::TestClock clock;
  std::shared_ptr<Server> server = base::make<Server>();
  int changes = 0;
  std::vector<std::string> errors;
  std::shared_ptr<kz::LibraryWatcher> watcher = base::make<kz::LibraryWatcher>(
      server, [this] { ++changes; }, [this](std::exception_ptr error) { errors.push_back(base::describe(error)); });

  Watched() {
    watcher->start();
    settle();
  }
  // The condition is never true, so the loop turns until the 1 ms limit and work that has become
  // due gets its chance to run.
  void settle() {
    base::runUntil([] { return false; }, 1ms);
  }
  void advance(base::Duration by) {
    clock.advance(by);
    settle();
  }
};

}  // namespace

TEST(LibraryWatcher, ReportsAChangedMarkAfterTheDebounce) {
  Watched w;
  EXPECT_EQ(w.server->asked, 1);  // at once
  w.advance(120s);
  EXPECT_EQ(w.server->asked, 2);
  EXPECT_EQ(w.changes, 0);  // the same mark

  w.server->mark = "m2";
  // This step reaches the check that finds m2, and the 3 s start there: 2999 ms later nothing is
  // reported, and 1 ms more brings the report.
  w.advance(120s);
  w.advance(2999ms);
  EXPECT_EQ(w.changes, 0);
  w.advance(1ms);
  EXPECT_EQ(w.changes, 1);

  // A mark that is not known for now changes nothing, and the next known one is compared with the last known.
  w.server->mark = std::nullopt;
  w.advance(120s + 3s);
  w.server->mark = "m2";
  w.advance(120s + 3s);
  EXPECT_EQ(w.changes, 1);
}

TEST(LibraryWatcher, PushedNoticesAreDebouncedButNotForever) {
  Watched w;
  // Notices 2 s apart keep restarting the 3 s wait. After the last one 2 s pass inside the loop,
  // so 1 s more completes it.
  for (int i = 0; i < 10; ++i) {
    w.server->pushes.emit();
    w.advance(2s);
  }
  EXPECT_EQ(w.changes, 0);
  w.advance(1s);
  EXPECT_EQ(w.changes, 1);

  // A steady stream is still reported 60 s after its first notice.
  for (int i = 0; i < 40; ++i) {
    w.server->pushes.emit();
    w.advance(2s);
  }
  // The 40 notices span 80 s. The report at 60 s is the only one among them, as the notices after
  // it begin a new wait.
  EXPECT_EQ(w.changes, 2);
}

TEST(LibraryWatcher, ChecksAreSpacedUnlessForced) {
  Watched w;
  // start() has just asked, so an unforced check is skipped now and at 29 s. The forced one asks
  // at 29 s, and at 59 s, 30 s later, an unforced check asks again.
  base::runSync(w.watcher->check());
  EXPECT_EQ(w.server->asked, 1);
  w.advance(29s);
  base::runSync(w.watcher->check());
  EXPECT_EQ(w.server->asked, 1);
  base::runSync(w.watcher->check(true));
  EXPECT_EQ(w.server->asked, 2);
  w.advance(30s);
  base::runSync(w.watcher->check());
  EXPECT_EQ(w.server->asked, 3);
}

TEST(LibraryWatcher, ErrorsGoToTheOwnerAndDisposeSilencesIt) {
  Watched w;
  w.server->failing = true;
  // The check has to be forced because start() has just made one. runSync returns normally, as the
  // error goes to the owner's callback and not to the caller.
  base::runSync(w.watcher->check(true));
  EXPECT_EQ(w.errors, std::vector<std::string>{"Can't reach Test server"});

  w.server->failing = false;
  // The notice leaves a report pending when dispose() is called. The 10 minutes that follow are
  // enough for that report and for several regular checks with a new mark, yet the count stays at
  // the two requests made before.
  w.server->pushes.emit();
  w.watcher->dispose();
  w.server->mark = "m9";
  w.advance(10min);
  EXPECT_EQ(w.changes, 0);
  EXPECT_FALSE(w.server->pushes.hasListeners());
  EXPECT_EQ(w.server->asked, 2);
}
