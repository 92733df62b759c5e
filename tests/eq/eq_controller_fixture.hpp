// The equalizer controller as its tests make it: over the real preferences store in a folder of the test's own,
// with a watcher the test moves from output to output, a test clock, and a record of every chain it applies.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "eq/eq_controller.hpp"
#include "support/temp_folder.hpp"

namespace eq {

/// A watcher the test moves from output to output.
class StubWatcher : public EqOutputWatcher {
 public:
  explicit StubWatcher(EqOutput first) : EqOutputWatcher(std::move(first)) {}
  void dispose() override { disposed_ = true; }
  void move(const EqOutput& output) {
    current_ = output;
    changes_.add(output);
  }
};

inline const EqOutput kSpeakers{
    .id = "alsa_output.pci.analog-stereo", .name = "Speakers", .kind = EqOutputKind::speakers};
inline const EqOutput kHeadphones{.id = "alsa_output.usb-headset", .name = "Headset", .kind = EqOutputKind::headphones};

inline EqBand bell(double freq, double gain, double q = 1) {
  return EqBand{.shape = EqShape::bell, .freq = freq, .gain = gain, .q = q};
}

inline EqBands manyBands(int count) {
  EqBands bands;
  for (int i = 0; i < count; ++i) bands.push_back(bell(30 + 500.0 * i, -1));
  return bands;
}

class EqControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { preferences = open(); }

  std::shared_ptr<base::Preferences> open() {
    return base::runSync(base::Preferences::open(folder.path() / "preferences.db"));
  }

  /// A controller on `output`, handing its chains to `engine`, or else to `chains`.
  std::shared_ptr<EqController> make(const EqOutput& output = kSpeakers,
                                     std::optional<EqChainTarget> engine = std::nullopt) {
    watcher = std::make_shared<StubWatcher>(output);
    chains.clear();
    if (!engine) engine = EqChainTarget([this](EqChainPtr chain) { chains.push_back(std::move(chain)); });
    return base::make<EqController>(preferences, EqCapabilities::permissive(), std::move(*engine), watcher);
  }

  /// Closes the controller and opens the store again from its file, as a restart does.
  std::shared_ptr<EqController> restart(std::shared_ptr<EqController>& controller) {
    base::runSync(controller->close());
    controller.reset();
    base::runSync(preferences->flush());
    preferences.reset();
    preferences = open();
    return make(watcher->current());
  }

  /// Makes the edited layer hold exactly these bands.
  static void setBands(EqController& controller, const EqBands& bands) {
    while (!controller.editedBands().empty()) controller.removeBand(0);
    for (const auto& band : bands) ASSERT_TRUE(controller.addBand(band));
  }

  /// How many steps the edited output can undo; redoes them all again.
  static int undoSteps(EqController& controller) {
    int count = 0;
    for (; controller.canUndo(); ++count) controller.undo();
    while (controller.canRedo()) controller.redo();
    return count;
  }

  base::Json stored() const { return base::json::parse(preferences->getText("eq.v1").value_or("null")); }

  base::TestClock clock;
  support::TempFolder folder;
  std::shared_ptr<base::Preferences> preferences;
  std::shared_ptr<StubWatcher> watcher;
  std::vector<EqChainPtr> chains;
};

}  // namespace eq
