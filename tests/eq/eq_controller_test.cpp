// The controller's state: the stored document, outputs, closing.
#include "eq/eq_controller.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/log_tap.hpp"
#include "base/loop.hpp"
#include "eq_controller_fixture.hpp"

namespace eq {
namespace {

using namespace std::chrono_literals;

// Every change goes through one delayed save and one round of notices, so the test counts both:
// eleven changes give eleven notices but a single write of the stored text.
TEST_F(EqControllerTest, StartsFlatAndWritesOnce400MsAfterABurst) {
  auto controller = make();
  EXPECT_FALSE(controller->on());
  EXPECT_EQ(controller->inUse(), kSpeakers);
  EXPECT_EQ(controller->profileFor(kSpeakers.id), EqProfile::flat());
  EXPECT_EQ(controller->view(), EqView::parametric);
  EXPECT_EQ(controller->graphicCount(), 10);
  EXPECT_EQ(controller->scale(), 12);
  EXPECT_TRUE(controller->spectrumBefore() && controller->spectrumAfter() && controller->playerBarButton());
  EXPECT_FALSE(controller->poppedOut() || controller->trayOpen());
  ASSERT_EQ(chains.size(), 1U);  // applied once, off
  EXPECT_TRUE(chains[0]->af().empty());

  int writes = 0;
  int told = 0;
  auto counting = preferences->listen([&](const std::string& key) { writes += key == "eq.v1"; });
  auto listening = controller->listen([&] { ++told; });
  // Ten toggles are an even number, so the switch ends off, as it began; with the scale change
  // they make the eleven notices counted below.
  for (int i = 0; i < 10; ++i) controller->toggle();
  controller->setScale(24);
  // The changes all fall at the same test time, so at 399 ms the save still waits and one more
  // millisecond brings it.
  clock.advance(399ms);
  EXPECT_EQ(writes, 0);
  clock.advance(1ms);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(told, 11);

  // The flat profile of the output in use is stored too. The preset list reads as empty, while the
  // key for corrections is left out altogether.
  const auto json = stored();
  ASSERT_EQ(json["outputs"].size(), 1U);
  EXPECT_EQ(json["outputs"][0]["output"]["id"], kSpeakers.id);
  EXPECT_EQ(json["outputs"][0]["profile"], EqProfile::flat()->toJson());
  EXPECT_TRUE(json["presets"].empty());
  EXPECT_FALSE(json.contains("corrections"));
  EXPECT_EQ(json["scale"], 24);

  // Refused or unchanged setters tell no one and write nothing.
  controller->setScale(18);
  // The scale already is 24, so this is the unchanged case; the 18 above is the refused one.
  controller->setScale(24);
  controller->setLayer(EqLayer::correction);  // no correction
  controller->updateBand(99, bell(1000, 3));  // a stale index
  // A second is well past the 400 ms delay, so a save started by one of these calls would show up
  // as a second write.
  clock.advance(1s);
  EXPECT_EQ(told, 11);
  EXPECT_EQ(writes, 1);
}

// Sets a value of its own for nearly everything the document holds, on two outputs, then reads it
// all back through a store opened again from its file.
TEST_F(EqControllerTest, ARestartKeepsProfilesPresetsCorrectionsAndTheWindow) {
  auto controller = make();
  controller->setOn(true);
  controller->applyPreset("Rock");
  // The spaces around the name are dropped, so the preset is found as "Mine" below, and saving
  // also puts it among the recent presets.
  controller->savePreset("  Mine ");
  controller->setCorrection(EqCorrection::make("HD 600", "AutoEq", manyBands(40)));
  controller->saveCorrectionAs("My HD 600");
  controller->setView(EqView::graphic);
  controller->setPlayerBarButton(false);
  controller->setPoppedOut(true);
  controller->setTrayOpen(true);
  controller->setWindowAt(120.5, -40);
  // A negative growth becomes 0, so (100, -5) is read back as (100, 0), whereas the negative
  // window position above is kept as it is.
  controller->setWindowGrow(100, -5);
  controller->setPinned("HD 600", true);
  // From here on the edits go to the headphones' profile; the speakers keep Mine and the
  // correction.
  watcher->move(kHeadphones);
  controller->applyPreset("Jazz");
  // The preamp moves in half-dB steps: -3.3 lies nearer to -3.5 than to -3, and -3.5 is what the
  // restart gives back.
  controller->setPreampDb(-3.3);
  const auto speakers = controller->profileFor(kSpeakers.id);
  const auto headphones = controller->profileFor(kHeadphones.id);

  controller = restart(controller);
  EXPECT_TRUE(controller->on());
  EXPECT_EQ(controller->inUse(), kHeadphones);
  ASSERT_EQ(controller->outputs().size(), 2U);
  // The output in use stands first in the list, so the speakers come second although they were
  // seen first.
  EXPECT_EQ(controller->outputs()[1], kSpeakers);
  // The profiles are compared as JSON because the restarted controller holds objects built anew
  // from the file.
  EXPECT_EQ(controller->profileFor(kSpeakers.id)->toJson(), speakers->toJson());
  EXPECT_EQ(controller->profileFor(kHeadphones.id)->toJson(), headphones->toJson());
  EXPECT_EQ(controller->profileFor(kSpeakers.id)->correction->bands.size(), 40U);
  EXPECT_EQ(controller->profileFor(kHeadphones.id)->preampDb, -3.5);
  EXPECT_TRUE(controller->isUserPreset("Mine"));
  // The latest comes first: Rock was applied, Mine saved, then Jazz applied on the other output.
  EXPECT_EQ(controller->recentPresets(), (std::vector<std::string>{"Jazz", "Mine", "Rock"}));
  ASSERT_EQ(controller->userCorrections().size(), 1U);
  EXPECT_TRUE(controller->isUserCorrection(controller->profileFor(kSpeakers.id)->correction));
  EXPECT_EQ(controller->view(), EqView::graphic);
  EXPECT_FALSE(controller->playerBarButton());
  EXPECT_TRUE(controller->poppedOut() && controller->trayOpen());
  EXPECT_EQ(controller->windowAt(), (EqPair{120.5, -40}));
  EXPECT_EQ(controller->windowGrow(), (EqPair{100, 0}));
  EXPECT_EQ(controller->pinnedHeadphones(), std::vector<std::string>{"HD 600"});
  EXPECT_FALSE(controller->canUndo());  // the history lasts for the run
}

TEST_F(EqControllerTest, ADamagedDocumentIsKeptAsideAndTheProgramStartsFlat) {
  // Declared before the tap that writes into it, so that it outlives the tap when the test ends.
  std::vector<std::string> lines;
  base::LogTap tap([&](std::string_view line) { lines.emplace_back(line); }, nullptr);
  // The text must be in the store before make(), since the controller reads it while it is being
  // built.
  base::runSync(preferences->setText("eq.v1", "{"));
  auto controller = make();
  EXPECT_EQ(preferences->getText("eq.v1.unread"), "{");
  EXPECT_FALSE(controller->on());
  EXPECT_EQ(controller->profileFor(kSpeakers.id), EqProfile::flat());
  const auto line = std::ranges::find_if(lines, [](const auto& l) { return l.find("equalizer") != l.npos; });
  ASSERT_NE(line, lines.end());
  EXPECT_TRUE(line->starts_with("the equalizer settings could not all be read (damaged JSON")) << *line;
  EXPECT_TRUE(line->ends_with("); kept as eq.v1.unread")) << *line;

  // The next save writes the fresh state over it; the kept text stays.
  controller->setOn(true);
  clock.advance(400ms);
  EXPECT_EQ(stored()["on"], true);
  EXPECT_EQ(preferences->getText("eq.v1.unread"), "{");
}

// Unlike text that is not JSON at all, a document with bad entries still gives what can be read,
// and the whole text is kept aside as well.
TEST_F(EqControllerTest, ADamagedEntryIsSkippedAndTheRestRead) {
  // The 7, the 5 and the band whose frequency is "x" cannot be read. The preset with a number for
  // a name is passed over, and so is "Rock", the name of a preset the program has itself. "recent"
  // should be a list; its failure ends the reading, so "pinned" after it is not reached.
  const std::string text = R"({"on": true, "outputs": [7, {"output": {"id": "a"}, "profile": {"bands": [{"f": "x"}]}}],
    "presets": [5, {"name": 5}, {"name": "Rock", "bands": []}, {"name": "Mine", "bands": [{"s": "bell", "g": 2}]}],
    "view": "graphic", "graphic": 31, "recent": "Mine", "pinned": ["A"]})";
  base::runSync(preferences->setText("eq.v1", text));
  auto controller = make();
  EXPECT_EQ(preferences->getText("eq.v1.unread"), text);
  EXPECT_TRUE(controller->on());
  EXPECT_EQ(controller->outputs().size(), 2U);  // "a" stays known though its profile failed
  EXPECT_EQ(controller->profileFor("a"), EqProfile::flat());
  EXPECT_TRUE(controller->isUserPreset("Mine"));
  EXPECT_FALSE(controller->isUserPreset("Rock"));
  EXPECT_EQ(controller->view(), EqView::graphic);
  EXPECT_EQ(controller->graphicCount(), 31);
  EXPECT_TRUE(controller->pinnedHeadphones().empty());  // after the failing "recent": values at first
}

// Reads texts without a store or controller. `unread` separates two outcomes: a value merely
// passed over leaves it empty, while one that fails to read fills it, even if the rest of the
// state is good.
TEST(EqStateTest, ReadsEachKeyByItsRule) {
  struct Case {
    std::string text;
    bool unread;
    // Looks only at the part of the state its case is about.
    std::function<bool(const EqState&)> holds;
  };
  const std::vector<Case> cases = {
      {R"({"presets": [{"name": 5}]})", false, [](const EqState& s) { return s.userPresets.empty(); }},
      {R"({"presets": [5]})", true, [](const EqState& s) { return s.userPresets.empty(); }},
      {R"({"graphic": 12, "scale": 18, "view": "Graphic"})", false,
       [](const EqState& s) { return s.graphicCount == 10 && s.scale == 12 && s.view == EqView::parametric; }},
      {R"({"graphic": 15.0, "scale": 24})", true, [](const EqState& s) { return s.graphicCount == 10; }},
      {R"({"grow": [0, -5], "window": [1, 2, 3]})", false,
       [](const EqState& s) { return !s.windowGrow && !s.windowAt; }},
      {R"({"recent": ["a", 1, "b", "c", "d", "e", "f", "g"], "pinned": ["A", "A", "B"]})", false,
       [](const EqState& s) {
         // The number is passed over and the list stops at five names, so "f" and "g" are cut; a
         // repeated pin counts once.
         return s.recentPresets == std::vector<std::string>{"a", "b", "c", "d", "e"} &&
                s.pinnedHeadphones == std::vector<std::string>{"A", "B"};
       }},
      {R"({"before": false, "after": 0, "button": false, "out": 1, "tray": true})", false,
       [](const EqState& s) {
         // Only real booleans are taken: 0 and 1 leave "after" at true and "out" at false, their
         // starting values.
         return !s.spectrumBefore && s.spectrumAfter && !s.playerBarButton && !s.poppedOut && s.trayOpen;
       }},
      {R"({"corrections": [{"source": "x"}, {"model": "M", "bands": [{"g": "loud"}]}, {"model": "N"}]})", true,
       [](const EqState& s) { return s.userCorrections.size() == 1 && s.userCorrections.contains("N"); }},
      {"[1, 2]", true, [](const EqState& s) { return !s.on && s.knownOutputs.empty(); }},
  };
  for (const auto& c : cases) {
    auto read = readEqState(c.text);
    EXPECT_EQ(read.unread.has_value(), c.unread) << c.text;
    EXPECT_TRUE(c.holds(read.state)) << c.text;
  }
}

// Outputs.

TEST_F(EqControllerTest, OutputChangesSwitchProfiles) {
  auto controller = make();
  controller->setOn(true);
  controller->applyPreset("Rock");
  // The solo and the held bypass are set here so that the move below can be seen to clear them.
  controller->setSolo(2);
  controller->holdBypass(true);
  const auto rock = controller->profileFor(kSpeakers.id);

  watcher->move(kHeadphones);
  EXPECT_EQ(controller->inUse(), kHeadphones);
  EXPECT_EQ(controller->profileFor(kHeadphones.id), EqProfile::flat());
  EXPECT_FALSE(controller->solo());
  EXPECT_FALSE(controller->bypassHold());
  EXPECT_EQ(controller->chain()->af(), buildEqChain(*controller->chainRequest())->af());
  EXPECT_EQ(chains.back()->af(), controller->chain()->af());
  clock.advance(400ms);
  EXPECT_EQ(stored()["outputs"].size(), 2U);

  watcher->move(kSpeakers);
  EXPECT_EQ(controller->profileFor(kSpeakers.id), rock);
  EXPECT_EQ(chains.back()->af(), controller->chain()->af());
  // The two latest chains differ because the move went from a flat profile back to Rock.
  EXPECT_NE(chains.back()->af(), chains[chains.size() - 2]->af());

  // A renamed sink replaces the output in place and is told.
  int told = 0;
  auto listening = controller->listen([&] { ++told; });
  // Only the name differs. Profiles are looked up by id, so the list stays at two outputs.
  auto renamed = kSpeakers;
  renamed.name = "Desk speakers";
  watcher->move(renamed);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(controller->outputs()[0].name, "Desk speakers");
  EXPECT_EQ(controller->outputs().size(), 2U);
}

TEST_F(EqControllerTest, EditingAnotherOutputChangesWhatIsStoredNotWhatIsHeard) {
  auto controller = make();
  controller->setOn(true);
  watcher->move(kHeadphones);
  // What the headphones play with their flat profile; it must stay the same while the speakers are
  // edited.
  const auto heard = controller->chain()->af();

  controller->editOutput(kSpeakers.id);
  EXPECT_TRUE(controller->editingAnother());
  controller->applyPreset("Pop");
  EXPECT_EQ(controller->profileFor(kSpeakers.id)->preset, "Pop");
  EXPECT_EQ(controller->chain()->af(), heard);
  // While another output is edited, both the held bypass and the solo are refused.
  controller->holdBypass(true);
  EXPECT_FALSE(controller->bypassHold());
  controller->setSolo(1);
  EXPECT_FALSE(controller->solo());
  controller->editOutput("no such sink");
  EXPECT_EQ(controller->editing(), kSpeakers);

  // History is the edited output's own.
  EXPECT_TRUE(controller->canUndo());
  // With no id, editing returns to the output in use; the headphones were never edited, so they
  // have nothing to undo.
  controller->editOutput(std::nullopt);
  EXPECT_FALSE(controller->canUndo());

  // When the output edited from elsewhere comes into use, editing returns to the output in use.
  controller->editOutput(kSpeakers.id);
  watcher->move(kSpeakers);
  EXPECT_FALSE(controller->editingAnother());
  EXPECT_EQ(controller->editing(), kSpeakers);
}

TEST_F(EqControllerTest, CloseWritesAtOnceAndStopsFollowingOutputs) {
  auto controller = make();
  // Nothing was changed and the clock never moves, so the document found below was written by the
  // close itself.
  base::runSync(controller->close());
  EXPECT_TRUE(watcher->disposed());
  EXPECT_EQ(stored()["outputs"][0]["output"]["id"], kSpeakers.id);
  // The stub still announces moves after it is disposed, so this checks that the controller itself
  // has stopped listening.
  watcher->move(kHeadphones);
  EXPECT_EQ(controller->inUse(), kSpeakers);
}

TEST_F(EqControllerTest, ADroppedControllerStartsItsWaitingSave) {
  auto controller = make();
  controller->setOn(true);
  // The save is still waiting out its 400 ms here and close() was not called, so letting go of the
  // controller has to start the write that the flush then waits for.
  controller.reset();
  base::runSync(preferences->flush());
  EXPECT_EQ(stored()["on"], true);
  // The waiting timer must be gone too, or it would fire for a controller that no longer exists.
  EXPECT_EQ(clock.pendingTimers(), 0U);
}

}  // namespace
}  // namespace eq
