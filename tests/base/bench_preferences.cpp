// How the preferences store copes with many keys: the UI thread's share of a change, the time until 10,000
// changes are on the disk, and opening a store that holds them.
#include <fmt/format.h>

#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "support/bench.hpp"
#include "support/private_home.hpp"

namespace {

constexpr int kKeys = 10'000;

}  // namespace

int main() {
  const support::PrivateHome home;
  const auto path = home.path() / "bench" / "preferences.db";

  double uiMs = 0;
  const double flushMs = support::millisecondsOf([&] {
    auto prefs = base::runSync(base::Preferences::open(path));
    uiMs = support::millisecondsOf([&] {
      for (int i = 0; i < kKeys; ++i)
        base::spawn(prefs->setText(fmt::format("bench.key{}", i), fmt::format("value {}", i)));
    });
    base::runSync(prefs->flush());
  });

  std::size_t found = 0;
  const double openMs =
      support::millisecondsOf([&] { found = base::runSync(base::Preferences::open(path))->keys().size(); });

  support::reportFigure("prefs.set.uiThread", uiMs * 1000 / kKeys, "us", support::Better::lower, 5);
  support::reportFigure("prefs.set10k.untilOnDisk", flushMs, "ms", support::Better::lower, 250);
  support::reportFigure("prefs.open10k", openMs, "ms", support::Better::lower, 100);
  return found == kKeys ? 0 : 1;
}
