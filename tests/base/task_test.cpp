/*
 * Pins down how Task coroutines start, finish, fail and get cancelled, with Completer as the
 * hand-operated source of results. A coroutine runs at once up to its first unfinished await;
 * completing the source makes it ready to go on, and runSync or runUntil drives the loop that
 * resumes it. The Loader tests cover member coroutines, which share ownership of their object
 * while they wait. The static assertions at the end check at compile time which parameter types a
 * coroutine may take.
 */
#include "base/task.hpp"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/log.hpp"
#include "base/loop.hpp"

namespace {

using base::Completer;
using base::Task;

Task<int> answer() { co_return 42; }

// The source is taken by value so that the coroutine owns it for as long as it is suspended.
Task<std::string> exclaim(Task<std::string> source) { co_return co_await std::move(source) + "!"; }

TEST(Task, StartsAtOnceAndCarriesItsValue) {
  Task<int> task = answer();
  EXPECT_TRUE(task.ready());
  EXPECT_FALSE(task.failed());
  EXPECT_EQ(base::runSync(std::move(task)), 42);
}

TEST(Task, EveryAwaiterGetsItsOwnCopy) {
  Completer<std::string> source;
  auto first = exclaim(source.task());
  auto second = exclaim(source.task());
  auto direct = source.task();
  source.complete("hello");
  EXPECT_EQ(base::runSync(std::move(first)), "hello!");
  EXPECT_EQ(base::runSync(std::move(second)), "hello!");
  // Passed without a move, the task keeps its value and can be read a second time.
  EXPECT_EQ(base::runSync(direct), "hello");
  EXPECT_EQ(base::runSync(direct), "hello");
}

TEST(Task, AwaitersResumeThroughTheLoopNotInsideComplete) {
  Completer<int> source;
  // Captures nothing and takes its state as parameters, because parameters are moved into the
  // coroutine frame while captures would stay in the closure.
  auto task = [](Completer<int> source, std::shared_ptr<bool> flag) -> Task<> {
    co_await source.task();
    *flag = true;
  };
  auto flag = std::make_shared<bool>(false);
  auto running = task(source, flag);
  source.complete(1);
  EXPECT_FALSE(*flag) << "resumed inside complete()";
  base::runSync(std::move(running));
  EXPECT_TRUE(*flag);
}

TEST(Task, ExceptionsReachEveryAwaiter) {
  Completer<std::string> source;
  auto first = exclaim(source.task());
  auto second = exclaim(source.task());
  source.fail(std::make_exception_ptr(base::UserError("The server said no.")));
  for (auto* task : {&first, &second}) {
    try {
      base::runSync(std::move(*task));
      ADD_FAILURE() << "no exception";
    } catch (const base::UserError& error) {
      EXPECT_STREQ(error.what(), "The server said no.");
    }
  }
}

TEST(Task, DroppedCompleterEndsTheChainWithCancelled) {
  auto source = std::make_unique<Completer<std::string>>();
  // Two coroutines deep, so the cancellation must pass through the inner one to reach the outer.
  auto chained = exclaim(exclaim(source->task()));
  EXPECT_FALSE(chained.ready());
  source.reset();
  EXPECT_THROW(base::runSync(std::move(chained)), base::Cancelled);
  // An empty task has no result to wait for and ends in the same exception.
  EXPECT_THROW(base::runSync(Task<int>()), base::Cancelled);
}

TEST(Task, MoveOnlyValueIsAwaitedOnce) {
  Completer<std::unique_ptr<int>> source;
  Task<std::unique_ptr<int>> task = source.task();
  source.complete(std::make_unique<int>(7));
  auto take = [](Task<std::unique_ptr<int>> task) -> Task<int> { co_return *co_await std::move(task); };
  // This takes the single value out of the shared result, so the earlier task from the same
  // completer then finds it gone and throws logic_error.
  EXPECT_EQ(base::runSync(take(source.task())), 7);
  EXPECT_THROW(base::runSync(take(std::move(task))), std::logic_error);
}

// ---- objects and their member coroutines ----

class Loader : public base::Object {
 public:
  explicit Loader(std::shared_ptr<int> destroyed) : destroyed_(std::move(destroyed)) {}
  // Counts destructions, so a test can tell that the object died exactly once.
  ~Loader() override { ++*destroyed_; }

  // Touches its members after the wait, which is only safe because the task keeps the object alive.
  Task<std::string> load(Task<std::string> source) {
    auto text = co_await std::move(source);
    loads_.push_back(text);
    co_return prefix_ + text;
  }

  // Waits on a completer that the object itself holds: a cycle that close() ends.
  Task<> waitForClose() { co_await closed_.task(); }
  // Assigning a fresh completer drops the old one, which ends the wait in waitForClose() with
  // Cancelled.
  void close() { closed_ = Completer<>(); }

 private:
  std::shared_ptr<int> destroyed_;
  std::string prefix_ = "loaded ";
  std::vector<std::string> loads_;
  Completer<> closed_;
};

TEST(Task, ObjectDroppedWhileItsCoroutineWaitsLivesUntilTheCoroutineEnds) {
  auto destroyed = std::make_shared<int>(0);
  Completer<std::string> source;
  auto loader = base::make<Loader>(destroyed);
  std::weak_ptr<Loader> weak = loader;
  auto task = loader->load(source.task());
  loader.reset();
  EXPECT_FALSE(weak.expired()) << "the waiting coroutine must hold its object";
  source.complete("album");
  EXPECT_EQ(base::runSync(std::move(task)), "loaded album");
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(*destroyed, 1);
}

TEST(Task, CycleThroughTheObjectsOwnCompleterEndsWhenItIsDropped) {
  auto destroyed = std::make_shared<int>(0);
  auto loader = base::make<Loader>(destroyed);
  std::weak_ptr<Loader> weak = loader;
  auto task = loader->waitForClose();
  // The waiting coroutine holds the object and the object holds the completer, so releasing the
  // last outside pointer would free neither. The cycle has to be broken first, while the loader
  // can still be reached.
  loader->close();
  loader.reset();
  EXPECT_THROW(base::runSync(std::move(task)), base::Cancelled);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(*destroyed, 1);
}

TEST(Task, MemberCoroutineOfAnUnsharedObjectIsRefused) {
  Loader loader(std::make_shared<int>(0));
  // This loader lives on the stack with no shared_ptr owning it, so the coroutine cannot obtain
  // shared ownership of its object.
  EXPECT_THROW(spawn(loader.load(Task<std::string>())), std::bad_weak_ptr);
}

// ---- failures nobody awaits ----

Task<> failLater(Task<> trigger) {
  co_await std::move(trigger);
  throw std::runtime_error("disk on fire");
}

TEST(Task, OnlyFailuresNobodyAwaitsAreLogged) {
  // The flag logged is the expected outcome; await and cancel choose how the task ends and whether
  // anyone collects its result.
  struct Case {
    const char* name;
    bool await;
    bool cancel;
    bool logged;
  };
  for (const Case& c : {Case{"unobserved failure", false, false, true}, Case{"awaited failure", true, false, false},
                        Case{"unobserved cancellation", false, true, false}}) {
    // Declared outside the inner block, so the task and its trigger are already destroyed when the
    // log is checked.
    base::LogCapture log;
    {
      Completer<> trigger;
      auto task = failLater(trigger.task());
      if (c.cancel) {
        // Dropping the original completer makes the await itself throw Cancelled, so failLater
        // does not reach its own exception.
        trigger = Completer<>();
      } else {
        trigger.complete();
      }
      // Completing the trigger does not resume the coroutine directly; the loop must run before
      // the failure exists.
      base::runUntil([&] { return task.ready(); });
      if (c.await) {
        EXPECT_ANY_THROW(base::runSync(std::move(task)));
      } else {
        base::spawn(std::move(task));
      }
    }
    EXPECT_EQ(log.contains("unobserved task failure: disk on fire"), c.logged) << c.name;
  }
}

// ---- parameters that could dangle do not compile ----

struct Empty {};
// Has a data member and is not a base::Object, so a reference to it is neither an empty closure
// nor an object that can be kept alive.
struct NotAnObject {
  int value;
};

using base::detail::acceptsParameters;
static_assert(acceptsParameters<>);
static_assert(acceptsParameters<int, std::string, std::vector<int>, std::shared_ptr<int>, Task<int>>);
// References, pointers and views are refused because what they refer to may be gone when the
// coroutine resumes.
static_assert(!acceptsParameters<const std::string&>);
static_assert(!acceptsParameters<int, std::string&&>);
static_assert(!acceptsParameters<const char*>);
static_assert(!acceptsParameters<int, std::string_view>);
static_assert(!acceptsParameters<std::span<const int>>);
static_assert(!acceptsParameters<std::reference_wrapper<int>>);
// The object of a member coroutine comes first.
static_assert(acceptsParameters<Loader&, std::string>);
static_assert(acceptsParameters<const Loader&>);
static_assert(!acceptsParameters<NotAnObject&>);
// An object reference is accepted just in first place, where a member coroutine's own object
// stands; anywhere else it is an ordinary reference.
static_assert(!acceptsParameters<int, Loader&>);
// Lambdas: the closure comes first; one that captures is not empty.
using Captureless = decltype([](int) {});
using Capturing = decltype([count = 0](int) { (void)count; });
// An empty closure holds no data that could be read after its destruction, whereas the capturing
// one does.
static_assert(acceptsParameters<const Captureless&, int>);
static_assert(!acceptsParameters<const Capturing&, int>);
static_assert(acceptsParameters<const Empty&>);

}  // namespace
