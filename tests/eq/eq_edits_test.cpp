// Band, preset and correction edits through the controller, and their history.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eq/eq_controller.hpp"
#include "eq_controller_fixture.hpp"

namespace eq {
namespace {

using namespace std::chrono_literals;

TEST_F(EqControllerTest, ATwoSecondDragIsOneStep) {
  auto controller = make();
  const auto before = controller->editedBands()[5];
  // The calls come 16 ms apart, too close to split the drag. The last pass is at exactly 2000 ms
  // (125 × 16), so the gain ends on 2000 / 200 = 10.
  for (int ms = 0; ms <= 2000; ms += 16) {
    controller->updateBand(5, before.copyWith({.gain = ms / 200.0}));
    clock.advance(16ms);
  }
  EXPECT_DOUBLE_EQ(controller->editedBands()[5].gain, 10);
  controller->undo();
  EXPECT_EQ(controller->editedBands()[5], before);
  // With nothing left to undo after a single undo, all the updates of the loop must have joined
  // into one step.
  EXPECT_FALSE(controller->canUndo());
  controller->redo();
  EXPECT_DOUBLE_EQ(controller->editedBands()[5].gain, 10);

  const auto gain = [&](int index) { return controller->editedBands()[index].gain; };

  // A pause of a second within a drag makes a second step; another band's drag is a step of its own.
  controller->updateBand(5, before.copyWith({.gain = 2}));
  clock.advance(1s);
  controller->updateBand(5, before.copyWith({.gain = 3}));
  clock.advance(100ms);
  // Only 100 ms have passed, less than the pause that splits a drag, so the change of index alone
  // starts this step.
  controller->updateBand(6, before.copyWith({.gain = 3}));
  controller->undo();
  EXPECT_EQ(gain(6), 0);
  EXPECT_EQ(gain(5), 3);
  controller->undo();
  EXPECT_EQ(gain(5), 2);
  // The edit to 2 came just 16 ms after the long drag's last update, yet this undo stops at 10: an
  // undo and a redo in between keep a later edit from joining the earlier step.
  controller->undo();
  EXPECT_EQ(gain(5), 10);

  // A drag back to where it started leaves no step.
  clock.advance(1s);
  controller->updateBand(5, before.copyWith({.gain = -4}));
  clock.advance(100ms);
  controller->updateBand(5, before.copyWith({.gain = 10}));
  // If the trip from 10 to -4 and back had left a step, this undo would give 10. It takes back the
  // long drag instead, from 10 to 0.
  controller->undo();
  EXPECT_EQ(gain(5), 0);
}

TEST_F(EqControllerTest, KeepsTwoHundredSteps) {
  auto controller = make();
  const auto band = controller->editedBands()[0];
  // Edits a second apart don't join, so this makes 201 steps, one more than is kept. The oldest,
  // from the starting gain to 0.1, is dropped, and undoing the other 200 ends at 0.1.
  for (int i = 1; i <= 201; ++i) {
    controller->updateBand(0, band.copyWith({.gain = i / 10.0}));
    clock.advance(1s);
  }
  EXPECT_EQ(undoSteps(*controller), 200);
  while (controller->canUndo()) controller->undo();
  EXPECT_DOUBLE_EQ(controller->editedBands()[0].gain, 0.1);  // the first edit stays
}

TEST_F(EqControllerTest, AnEditOfALongCorrectionKeepsEveryFilter) {
  auto controller = make();
  controller->setCorrection(EqCorrection::make("IEM", "File", manyBands(40)));
  controller->setLayer(EqLayer::correction);
  ASSERT_EQ(controller->editedBands().size(), 40U);
  // Index 39 is far above the 24 bands that adding allows. That limit must not refuse an edit here
  // or cut the imported set down.
  controller->updateBand(39, bell(15000, -2));
  EXPECT_EQ(controller->editedBands().size(), 40U);
  EXPECT_EQ(controller->editedBands()[39], bell(15000, -2));
  controller->removeBand(0);
  EXPECT_EQ(controller->editedBands().size(), 39U);
  EXPECT_EQ(controller->addBand(bell(100, 1)), std::nullopt);  // above 24 no band is added
  controller->undo();
  controller->undo();
  EXPECT_EQ(controller->editedBands().size(), 40U);
}

TEST_F(EqControllerTest, BandIndexesAreCheckedAndSoloFollowsRemovals) {
  auto controller = make();
  setBands(*controller, manyBands(23));
  // With 23 bands there is room for one more: it gets index 23 and makes 24, so the next add
  // returns no index.
  EXPECT_EQ(controller->addBand(bell(100, 1)), 23);
  EXPECT_EQ(controller->addBand(bell(100, 1)), std::nullopt);

  // Solo on a band that an undo takes away ends.
  controller->setSolo(23);
  EXPECT_EQ(controller->chainRequest(), std::nullopt);  // off: nothing plays
  // The newest step is the add that succeeded, not the refused one or the solo, so this undo
  // removes band 23 and the solo goes with it.
  controller->undo();
  EXPECT_FALSE(controller->solo());
  controller->redo();

  controller->setSolo(3);
  // Removing a band below the soloed one moves it from index 3 to 2. The solo follows the band,
  // not the number; removing the band itself then ends it.
  controller->removeBand(1);
  EXPECT_EQ(controller->solo(), 2);
  controller->removeBand(2);
  EXPECT_FALSE(controller->solo());

  // Indexes past the end, as a view may still hold, change nothing.
  ASSERT_EQ(controller->editedBands().size(), 22U);
  int told = 0;
  auto listening = controller->listen([&] { ++told; });
  controller->removeBand(-1);
  // The 24 bands less two removals leave 22, so 22 is the first index past the end.
  controller->removeBand(22);
  controller->updateBand(22, bell(100, 1));
  controller->setSolo(22);
  // This index is valid but the band is given its own value, which must not notify listeners
  // either.
  controller->updateBand(0, controller->editedBands()[0]);
  EXPECT_EQ(told, 0);
}

TEST_F(EqControllerTest, PresetsApplySaveRenameAndDelete) {
  auto controller = make();
  controller->setCorrection(EqCorrection::make("HD 600", "AutoEq", {bell(3000, -2)}));
  controller->setLayer(EqLayer::correction);
  // Applied while the correction layer is being edited, the preset still replaces the profile's
  // own bands and leaves the correction on.
  controller->applyPreset("Rock");
  EXPECT_EQ(controller->editedProfile()->bands, *controller->presetBands("Rock"));
  EXPECT_TRUE(controller->editedProfile()->correction);
  EXPECT_FALSE(controller->isModified());

  controller->setLayer(EqLayer::preset);
  controller->updateBand(0, bell(31.5, 9, 1.41));
  EXPECT_TRUE(controller->isModified());
  // Trimmed, this is the name of a built-in preset, so nothing is saved. The rename to it below is
  // refused in the same way.
  controller->savePreset(" Jazz ");
  EXPECT_FALSE(controller->isUserPreset("Jazz"));
  controller->savePreset("Earlier");
  controller->savePreset("  Mine ");
  EXPECT_TRUE(controller->isUserPreset("Mine"));
  EXPECT_EQ(controller->editedProfile()->preset, "Mine");
  EXPECT_FALSE(controller->isModified());
  controller->updateBand(1, bell(63, 9, 1.41));

  controller->renamePreset("Mine", "Jazz");
  EXPECT_TRUE(controller->isUserPreset("Mine"));
  controller->renamePreset("Mine", " Yours ");
  EXPECT_FALSE(controller->isUserPreset("Mine"));
  EXPECT_EQ(std::next(controller->userPresets().begin())->first, "Yours");  // in its place
  EXPECT_EQ(controller->editedProfile()->preset, "Yours");
  // The newest comes first, and saving counts as use. The rename changes the entry where it
  // stands, and the refused "Jazz" is absent.
  EXPECT_EQ(controller->recentPresets(), (std::vector<std::string>{"Yours", "Earlier", "Rock"}));
  controller->undo();  // the step made while the preset was "Mine" names it by its new name
  EXPECT_EQ(controller->editedProfile()->preset, "Yours");
  EXPECT_FALSE(controller->isModified());

  controller->deletePreset("Yours");
  // The bands haven't changed, but without the preset there is nothing for them to match, so the
  // profile counts as modified and a revert has nothing to go back to.
  EXPECT_TRUE(controller->isModified());
  const auto profile = controller->editedProfile();
  controller->revert();
  EXPECT_EQ(controller->editedProfile(), profile);
  EXPECT_EQ(controller->recentPresets(), (std::vector<std::string>{"Earlier", "Rock"}));

  // Six presets are applied but five names are kept, so "Pop" drops out along with "Earlier" and
  // "Rock".
  for (const auto* name : {"Pop", "Jazz", "Deep", "Latin", "Piano", "Dance"}) controller->applyPreset(name);
  EXPECT_EQ(controller->recentPresets(), (std::vector<std::string>{"Dance", "Piano", "Latin", "Deep", "Jazz"}));
}

TEST_F(EqControllerTest, GraphicCountResamplesAGraphicSetInOneStep) {
  auto controller = make();
  controller->applyPreset("Rock");
  controller->setGraphicCount(31);
  EXPECT_EQ(controller->editedBands().size(), 31U);
  EXPECT_EQ(controller->graphicCount(), 31);
  // One undo must restore the bands and the count together, or the two would disagree.
  controller->undo();
  EXPECT_EQ(controller->editedBands().size(), 10U);
  EXPECT_EQ(controller->graphicCount(), 10);
  controller->redo();
  EXPECT_EQ(controller->graphicCount(), 31);

  setBands(*controller, {bell(1000, 3)});
  const int before = undoSteps(*controller);
  // A single bell is not a graphic set, so there is nothing to resample: the count changes while
  // the band and the history stay as they were.
  controller->setGraphicCount(15);
  EXPECT_EQ(controller->graphicCount(), 15);
  EXPECT_EQ(controller->editedBands().size(), 1U);
  EXPECT_EQ(undoSteps(*controller), before);
}

TEST_F(EqControllerTest, CorrectionsArePutOnSavedAndReverted) {
  auto controller = make();
  controller->setCorrection(EqCorrection::make("HD 600", "AutoEq", {bell(3000, -2)}));
  controller->setLayer(EqLayer::correction);
  controller->setCorrection(nullptr);
  EXPECT_EQ(controller->layer(), EqLayer::preset);
  // The undo brings the correction back but not the layer, which is why the correction layer is
  // chosen again before the edits below.
  controller->undo();
  EXPECT_TRUE(controller->editedProfile()->correction);
  EXPECT_EQ(controller->layer(), EqLayer::preset);

  // Saving also puts the saved correction on the profile, with the trimmed name as its model.
  controller->saveCorrectionAs("  Mine ");
  const auto mine = controller->editedProfile()->correction;
  EXPECT_EQ(mine->model, "Mine");
  EXPECT_EQ(mine->source, "Yours");
  EXPECT_TRUE(controller->isUserCorrection(mine));
  controller->setLayer(EqLayer::correction);
  controller->updateBand(0, bell(3000, -5));
  EXPECT_TRUE(controller->correctionModified());
  controller->revertCorrection();
  EXPECT_FALSE(controller->correctionModified());
  controller->updateBand(0, bell(3000, -5));
  // The switch belongs to the profile, not to the saved correction: saving while it is off stores
  // the new bands with the correction on, and the differing switch doesn't count as a
  // modification.
  controller->setCorrectionOn(false);
  controller->saveCorrection();
  EXPECT_FALSE(controller->correctionModified());
  EXPECT_FALSE(controller->editedProfile()->correction->on);
  const auto& saved = *controller->userCorrections().get("Mine");
  EXPECT_TRUE(saved->on);
  EXPECT_EQ(saved->bands, EqBands{bell(3000, -5)});

  controller->setCorrection(nullptr);
  const auto without = controller->editedProfile();
  // A name that was never saved must leave the profile equal to the one taken just before.
  controller->pickCorrection("Not saved");
  EXPECT_EQ(controller->editedProfile(), without);
  controller->pickCorrection("Mine");
  EXPECT_EQ(controller->editedProfile()->correction->bands, EqBands{bell(3000, -5)});
  controller->deleteCorrection("Mine");
  EXPECT_TRUE(controller->userCorrections().empty());
  EXPECT_TRUE(controller->editedProfile()->correction);  // the profile keeps its copy
}

}  // namespace
}  // namespace eq
