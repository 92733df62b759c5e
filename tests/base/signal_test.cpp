/*
 * Checks the order and lifetime rules of Signal, ChangeNotifier and Broadcast by recording what
 * each listener hears and comparing it with the exact expected sequence. A listener stays
 * registered while the Subscription that listen() returned is alive, so the tests steer those
 * handles: they end by scope, by reset(), from inside a notification, or after the signal is gone.
 * Several cases change the set of listeners while emit() is still calling them.
 */
#include "base/signal.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using base::Signal;
using base::Subscription;

TEST(Signal, ListenersHearInOrderUntilTheirSubscriptionEnds) {
  Signal<std::string, int> signal;
  std::vector<std::string> heard;
  auto first = signal.listen([&](const std::string& text, int n) { heard.push_back("1:" + text + std::to_string(n)); });
  {
    auto second = signal.listen([&](const std::string& text, int) { heard.push_back("2:" + text); });
    signal.emit("a", 1);
  }
  signal.emit("b", 2);
  first.reset();
  signal.emit("c", 3);
  EXPECT_EQ(heard, (std::vector<std::string>{"1:a1", "2:a", "1:b2"}));
  EXPECT_FALSE(signal.hasListeners());
}

TEST(Signal, ListenerRemovedDuringANotificationIsNotCalledAndIsFreed) {
  Signal<> signal;
  std::vector<std::string> heard;
  Subscription later;
  auto state = std::make_shared<std::string>("later's state");
  std::weak_ptr<std::string> watch = state;
  // Registered before the other listener, so it runs first and ends that subscription before its
  // turn comes in the same emit().
  auto remover = signal.listen([&] {
    heard.push_back("remover");
    later.reset();
  });
  // Moving state in leaves this function as the sole owner, so watch expires exactly when the
  // function is destroyed.
  later = signal.listen([&heard, state = std::move(state)] { heard.push_back(*state); });
  signal.emit();
  signal.emit();
  EXPECT_EQ(heard, (std::vector<std::string>{"remover", "remover"}));
  EXPECT_TRUE(watch.expired()) << "a removed listener's captures must be released";
}

TEST(Signal, ListenerThatEndsItselfKeepsItsCapturesUntilItReturns) {
  Signal<int> signal;
  auto self = std::make_shared<Subscription>();
  auto text = std::make_shared<std::string>("still here");
  std::string seen;
  *self = signal.listen([self, text, &seen](int) {
    self->reset();  // destroys this very listener's function
    seen = *text;   // its captures must still be alive
  });
  std::weak_ptr<Subscription> watch = self;
  // From here the captures are the sole owners. The listener holds its own subscription through
  // self, a cycle that its reset() call breaks.
  self.reset();
  text.reset();
  signal.emit(1);
  signal.emit(2);
  EXPECT_EQ(seen, "still here");
  EXPECT_TRUE(watch.expired());
}

TEST(Signal, AddedDuringANotificationHearsFromTheNextAndReentryIsSafe) {
  Signal<int> signal;
  std::vector<int> heard;
  std::vector<Subscription> added;
  auto adder = signal.listen([&](int n) {
    heard.push_back(n);
    // The new listener is not called for the 1 in progress, which is why 101 is absent from the
    // expected values.
    if (n == 1) added.push_back(signal.listen([&](int m) { heard.push_back(100 + m); }));
    if (n == 2) signal.emit(3);
  });
  signal.emit(1);
  signal.emit(2);
  // 2 reaches the adder, which emits 3 to both before 2 reaches the added listener.
  EXPECT_EQ(heard, (std::vector<int>{1, 2, 3, 103, 102}));
}

TEST(Signal, ListenerMayDestroyTheSignal) {
  auto signal = std::make_unique<Signal<>>();
  int calls = 0;
  auto first = signal->listen([&] {
    ++calls;
    signal.reset();
  });
  auto second = signal->listen([&] { ++calls; });
  signal->emit();
  // The second listener still gets its call although the first one destroyed the signal in
  // mid-notification.
  EXPECT_EQ(calls, 2);
  first.reset();  // after the signal is gone
  second.reset();
}

class Counter : public base::ChangeNotifier {
 public:
  void increment() {
    ++value_;
    // Must follow the change, because listeners read value() during this call.
    notifyListeners();
  }
  int value() const { return value_; }

 private:
  int value_ = 0;
};

TEST(ChangeNotifier, ListenersReadTheNewState) {
  Counter counter;
  std::vector<int> seen;
  auto subscription = counter.listen([&] { seen.push_back(counter.value()); });
  counter.increment();
  counter.increment();
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(Broadcast, ValueAddedByAListenerWaitsSoEveryoneSeesTheSameOrder) {
  base::Broadcast<std::string> stream;
  std::vector<std::string> first, second;
  auto a = stream.listen([&](const std::string& value) {
    first.push_back(value);
    // Delivered at once, "saved" would reach the second listener before "saving" did.
    if (value == "saving") stream.add("saved");
  });
  auto b = stream.listen([&](const std::string& value) { second.push_back(value); });
  stream.add("saving");
  EXPECT_EQ(first, (std::vector<std::string>{"saving", "saved"}));
  EXPECT_EQ(second, first);
}

}  // namespace
