#include "eq/eq_controller.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/log_tap.hpp"
#include "base/loop.hpp"
#include "eq/eq_curve.hpp"
#include "support/temp_folder.hpp"

namespace eq {
namespace {

using namespace std::chrono_literals;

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

const EqOutput kSpeakers{.id = "alsa_output.pci.analog-stereo", .name = "Speakers", .kind = EqOutputKind::speakers};
const EqOutput kHeadphones{.id = "alsa_output.usb-headset", .name = "Headset", .kind = EqOutputKind::headphones};

EqBand bell(double freq, double gain, double q = 1) {
  return EqBand{.shape = EqShape::bell, .freq = freq, .gain = gain, .q = q};
}

EqBands manyBands(int count) {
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

  std::shared_ptr<EqController> make(const EqOutput& output = kSpeakers) {
    watcher = std::make_shared<StubWatcher>(output);
    chains.clear();
    return base::make<EqController>(preferences, EqCapabilities::permissive(),
                                    EqChainTarget([this](EqChainPtr chain) { chains.push_back(std::move(chain)); }),
                                    watcher);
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

// State and the stored document.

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
  for (int i = 0; i < 10; ++i) controller->toggle();
  controller->setScale(24);
  clock.advance(399ms);
  EXPECT_EQ(writes, 0);
  clock.advance(1ms);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(told, 11);

  const auto json = stored();
  ASSERT_EQ(json["outputs"].size(), 1U);
  EXPECT_EQ(json["outputs"][0]["output"]["id"], kSpeakers.id);
  EXPECT_EQ(json["outputs"][0]["profile"], EqProfile::flat()->toJson());
  EXPECT_TRUE(json["presets"].empty());
  EXPECT_FALSE(json.contains("corrections"));
  EXPECT_EQ(json["scale"], 24);

  // Refused or unchanged setters tell no one and write nothing.
  controller->setScale(18);
  controller->setScale(24);
  controller->setLayer(EqLayer::correction);  // no correction
  controller->updateBand(99, bell(1000, 3));  // a stale index
  clock.advance(1s);
  EXPECT_EQ(told, 11);
  EXPECT_EQ(writes, 1);
}

TEST_F(EqControllerTest, ARestartKeepsProfilesPresetsCorrectionsAndTheWindow) {
  auto controller = make();
  controller->setOn(true);
  controller->applyPreset("Rock");
  controller->savePreset("  Mine ");
  controller->setCorrection(EqCorrection::make("HD 600", "AutoEq", manyBands(40)));
  controller->saveCorrectionAs("My HD 600");
  controller->setView(EqView::graphic);
  controller->setPlayerBarButton(false);
  controller->setPoppedOut(true);
  controller->setTrayOpen(true);
  controller->setWindowAt(120.5, -40);
  controller->setWindowGrow(100, -5);
  controller->setPinned("HD 600", true);
  watcher->move(kHeadphones);
  controller->applyPreset("Jazz");
  controller->setPreampDb(-3.3);
  const auto speakers = controller->profileFor(kSpeakers.id);
  const auto headphones = controller->profileFor(kHeadphones.id);

  controller = restart(controller);
  EXPECT_TRUE(controller->on());
  EXPECT_EQ(controller->inUse(), kHeadphones);
  ASSERT_EQ(controller->outputs().size(), 2U);
  EXPECT_EQ(controller->outputs()[1], kSpeakers);
  EXPECT_EQ(controller->profileFor(kSpeakers.id)->toJson(), speakers->toJson());
  EXPECT_EQ(controller->profileFor(kHeadphones.id)->toJson(), headphones->toJson());
  EXPECT_EQ(controller->profileFor(kSpeakers.id)->correction->bands.size(), 40U);
  EXPECT_EQ(controller->profileFor(kHeadphones.id)->preampDb, -3.5);
  EXPECT_TRUE(controller->isUserPreset("Mine"));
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
  std::vector<std::string> lines;
  base::LogTap tap([&](std::string_view line) { lines.emplace_back(line); }, nullptr);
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

TEST_F(EqControllerTest, ADamagedEntryIsSkippedAndTheRestRead) {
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

TEST(EqStateTest, ReadsEachKeyByItsRule) {
  struct Case {
    std::string text;
    bool unread;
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
         return s.recentPresets == std::vector<std::string>{"a", "b", "c", "d", "e"} &&
                s.pinnedHeadphones == std::vector<std::string>{"A", "B"};
       }},
      {R"({"before": false, "after": 0, "button": false, "out": 1, "tray": true})", false,
       [](const EqState& s) {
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
  EXPECT_NE(chains.back()->af(), chains[chains.size() - 2]->af());

  // A renamed sink replaces the output in place and is told.
  int told = 0;
  auto listening = controller->listen([&] { ++told; });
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
  const auto heard = controller->chain()->af();

  controller->editOutput(kSpeakers.id);
  EXPECT_TRUE(controller->editingAnother());
  controller->applyPreset("Pop");
  EXPECT_EQ(controller->profileFor(kSpeakers.id)->preset, "Pop");
  EXPECT_EQ(controller->chain()->af(), heard);
  controller->holdBypass(true);
  EXPECT_FALSE(controller->bypassHold());
  controller->setSolo(1);
  EXPECT_FALSE(controller->solo());
  controller->editOutput("no such sink");
  EXPECT_EQ(controller->editing(), kSpeakers);

  // History is the edited output's own.
  EXPECT_TRUE(controller->canUndo());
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
  base::runSync(controller->close());
  EXPECT_TRUE(watcher->disposed());
  EXPECT_EQ(stored()["outputs"][0]["output"]["id"], kSpeakers.id);
  watcher->move(kHeadphones);
  EXPECT_EQ(controller->inUse(), kSpeakers);
}

TEST_F(EqControllerTest, ADroppedControllerStartsItsWaitingSave) {
  auto controller = make();
  controller->setOn(true);
  controller.reset();
  base::runSync(preferences->flush());
  EXPECT_EQ(stored()["on"], true);
  EXPECT_EQ(clock.pendingTimers(), 0U);
}

// Edits and history.

TEST_F(EqControllerTest, ATwoSecondDragIsOneStep) {
  auto controller = make();
  const auto before = controller->editedBands()[5];
  for (int ms = 0; ms <= 2000; ms += 16) {
    controller->updateBand(5, before.copyWith({.gain = ms / 200.0}));
    clock.advance(16ms);
  }
  EXPECT_DOUBLE_EQ(controller->editedBands()[5].gain, 10);
  controller->undo();
  EXPECT_EQ(controller->editedBands()[5], before);
  EXPECT_FALSE(controller->canUndo());
  controller->redo();
  EXPECT_DOUBLE_EQ(controller->editedBands()[5].gain, 10);

  const auto gain = [&](int index) { return controller->editedBands()[index].gain; };

  // A pause of a second within a drag makes a second step; another band's drag is a step of its own.
  controller->updateBand(5, before.copyWith({.gain = 2}));
  clock.advance(1s);
  controller->updateBand(5, before.copyWith({.gain = 3}));
  clock.advance(100ms);
  controller->updateBand(6, before.copyWith({.gain = 3}));
  controller->undo();
  EXPECT_EQ(gain(6), 0);
  EXPECT_EQ(gain(5), 3);
  controller->undo();
  EXPECT_EQ(gain(5), 2);
  controller->undo();
  EXPECT_EQ(gain(5), 10);

  // A drag back to where it started leaves no step.
  clock.advance(1s);
  controller->updateBand(5, before.copyWith({.gain = -4}));
  clock.advance(100ms);
  controller->updateBand(5, before.copyWith({.gain = 10}));
  controller->undo();
  EXPECT_EQ(gain(5), 0);
}

TEST_F(EqControllerTest, KeepsTwoHundredSteps) {
  auto controller = make();
  const auto band = controller->editedBands()[0];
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
  EXPECT_EQ(controller->addBand(bell(100, 1)), 23);
  EXPECT_EQ(controller->addBand(bell(100, 1)), std::nullopt);

  // Solo on a band that an undo takes away ends.
  controller->setSolo(23);
  EXPECT_EQ(controller->chainRequest(), std::nullopt);  // off: nothing plays
  controller->undo();
  EXPECT_FALSE(controller->solo());
  controller->redo();

  controller->setSolo(3);
  controller->removeBand(1);
  EXPECT_EQ(controller->solo(), 2);
  controller->removeBand(2);
  EXPECT_FALSE(controller->solo());

  // Indexes past the end, as a view may still hold, change nothing.
  ASSERT_EQ(controller->editedBands().size(), 22U);
  int told = 0;
  auto listening = controller->listen([&] { ++told; });
  controller->removeBand(-1);
  controller->removeBand(22);
  controller->updateBand(22, bell(100, 1));
  controller->setSolo(22);
  controller->updateBand(0, controller->editedBands()[0]);
  EXPECT_EQ(told, 0);
}

TEST_F(EqControllerTest, PresetsApplySaveRenameAndDelete) {
  auto controller = make();
  controller->setCorrection(EqCorrection::make("HD 600", "AutoEq", {bell(3000, -2)}));
  controller->setLayer(EqLayer::correction);
  controller->applyPreset("Rock");
  EXPECT_EQ(controller->editedProfile()->bands, *controller->presetBands("Rock"));
  EXPECT_TRUE(controller->editedProfile()->correction);
  EXPECT_FALSE(controller->isModified());

  controller->setLayer(EqLayer::preset);
  controller->updateBand(0, bell(31.5, 9, 1.41));
  EXPECT_TRUE(controller->isModified());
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
  EXPECT_EQ(controller->recentPresets(), (std::vector<std::string>{"Yours", "Earlier", "Rock"}));
  controller->undo();  // the step made while the preset was "Mine" names it by its new name
  EXPECT_EQ(controller->editedProfile()->preset, "Yours");
  EXPECT_FALSE(controller->isModified());

  controller->deletePreset("Yours");
  EXPECT_TRUE(controller->isModified());
  const auto profile = controller->editedProfile();
  controller->revert();
  EXPECT_EQ(controller->editedProfile(), profile);
  EXPECT_EQ(controller->recentPresets(), (std::vector<std::string>{"Earlier", "Rock"}));

  for (const auto* name : {"Pop", "Jazz", "Deep", "Latin", "Piano", "Dance"}) controller->applyPreset(name);
  EXPECT_EQ(controller->recentPresets(), (std::vector<std::string>{"Dance", "Piano", "Latin", "Deep", "Jazz"}));
}

TEST_F(EqControllerTest, GraphicCountResamplesAGraphicSetInOneStep) {
  auto controller = make();
  controller->applyPreset("Rock");
  controller->setGraphicCount(31);
  EXPECT_EQ(controller->editedBands().size(), 31U);
  EXPECT_EQ(controller->graphicCount(), 31);
  controller->undo();
  EXPECT_EQ(controller->editedBands().size(), 10U);
  EXPECT_EQ(controller->graphicCount(), 10);
  controller->redo();
  EXPECT_EQ(controller->graphicCount(), 31);

  setBands(*controller, {bell(1000, 3)});
  const int before = undoSteps(*controller);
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
  controller->undo();
  EXPECT_TRUE(controller->editedProfile()->correction);
  EXPECT_EQ(controller->layer(), EqLayer::preset);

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
  controller->setCorrectionOn(false);
  controller->saveCorrection();
  EXPECT_FALSE(controller->correctionModified());
  EXPECT_FALSE(controller->editedProfile()->correction->on);
  const auto& saved = *controller->userCorrections().get("Mine");
  EXPECT_TRUE(saved->on);
  EXPECT_EQ(saved->bands, EqBands{bell(3000, -5)});

  controller->setCorrection(nullptr);
  const auto without = controller->editedProfile();
  controller->pickCorrection("Not saved");
  EXPECT_EQ(controller->editedProfile(), without);
  controller->pickCorrection("Mine");
  EXPECT_EQ(controller->editedProfile()->correction->bands, EqBands{bell(3000, -5)});
  controller->deleteCorrection("Mine");
  EXPECT_TRUE(controller->userCorrections().empty());
  EXPECT_TRUE(controller->editedProfile()->correction);  // the profile keeps its copy
}

// Preamp, headroom and glide.

class EqPreampTest : public EqControllerTest {
 protected:
  void SetUp() override {
    EqControllerTest::SetUp();
    controller = make();
    controller->setOn(true);
  }

  double heardPreamp() const { return controller->chainRequest()->preampDb; }
  double heardLevelDb() const { return 20 * std::log10(*controller->chainRequest()->limiterGain); }

  /// Moves the clock 20 ms; whether a glide step applied a chain.
  bool stepped() {
    const auto applied = chains.size();
    clock.advance(20ms);
    EXPECT_LE(chains.size(), applied + 1);
    return chains.size() > applied;
  }

  /// Runs the glide to its end; gives the number of 20 ms steps it took.
  int glide() {
    int steps = 0;
    while (steps < 1000 && stepped()) ++steps;
    return steps;
  }

  std::shared_ptr<EqController> controller;
};

TEST_F(EqPreampTest, ABoostWithLittleHeadroomIsCutThenGlidesToTheScannedValue) {
  controller->setHeadroom("t1", 2, 0);
  setBands(*controller, {bell(1000, 6)});
  glide();
  EXPECT_NEAR(controller->preampDb(), -4.5, 0.01);  // −6 + 2 − 0.5
  EXPECT_EQ(heardPreamp(), controller->preampDb());

  // The scan finds the track peaks at +1.5 dBFS with this curve: the preamp glides to −2 in 18 % steps.
  const auto profile = controller->profileFor(kSpeakers.id);
  controller->setScanned("someone else", profile, 1.5, 1.0, -6);
  EXPECT_FALSE(stepped());
  controller->setScanned("t1", profile, 1.5, 1.0, -6);
  EXPECT_TRUE(controller->hasScanned(profile));
  double expected = heardPreamp();
  const double target = -2.0;
  int steps = 0;
  for (; steps < 100 && stepped(); ++steps) {
    const double next = expected + (target - expected) * 0.18;
    expected = std::abs(target - next) >= 0.05 ? next : target;
    EXPECT_DOUBLE_EQ(heardPreamp(), expected) << "step " << steps;
  }
  EXPECT_EQ(steps, 20);  // 2.5 dB × 0.82^20 is within 0.05 dB
  EXPECT_EQ(heardPreamp(), target);

  // A quick estimate for a curve already scanned changes nothing; one for another curve uses the bias.
  controller->setEstimated("t1", profile, -10);
  EXPECT_EQ(heardPreamp(), target);
  controller->updateBand(0, bell(1000, 9));
  controller->setEstimated("t1", controller->profileFor(kSpeakers.id), 3.0);  // + 0.5 bias
  glide();
  EXPECT_NEAR(heardPreamp(), -4.0, 0.01);
}

TEST_F(EqPreampTest, AutomaticValuesFollowHeadroomAndScans) {
  struct Case {
    const char* what;
    EqBands bands;
    double headroom;
    double level;
    std::optional<double> scannedPeak;
    double flatPeak;  // the track's own peak
    double expected;
  };
  const EqBand shelf{.shape = EqShape::highShelf, .freq = 2000, .gain = -6, .q = 0.7};
  const std::vector<Case> cases = {
      {"flat curve, whatever the scan", {bell(1000, 0)}, 0, 0, 2.0, -6, 0},
      {"boost with room", {bell(1000, 6)}, 10, 0, std::nullopt, 0, 0},
      {"shelf cut, 3 dB room", {shelf}, 3, 0, std::nullopt, 0, 2.0},
      {"shelf cut, 1 dB room", {shelf}, 1, 0, std::nullopt, 0, 0.5},
      {"+20 dB without room", {bell(1000, 20)}, 0, 0, std::nullopt, 0, -12},
      {"scanned peak under levelling", {shelf}, 0, -3, 1.0, -6, 1.5},  // −(−3 + 1) − 0.5, below the lift
      {"lowered peak of a loud track", {bell(1000, -6)}, 0, 0, -0.2, -0.1, 0},
  };
  int track = 0;
  for (const auto& c : cases) {
    const auto id = "t" + std::to_string(++track);
    setBands(*controller, c.bands);
    controller->setHeadroom(id, c.headroom, c.level);
    if (c.scannedPeak) controller->setScanned(id, controller->profileFor(kSpeakers.id), *c.scannedPeak, -9, c.flatPeak);
    glide();
    EXPECT_NEAR(heardPreamp(), c.expected, 0.1) << c.what;
  }
}

TEST_F(EqPreampTest, TheLimiterLevelGlidesHalfADecibelAStep) {
  glide();
  controller->setHeadroom("t1", 0, -9);
  EXPECT_EQ(glide(), 18);
  EXPECT_NEAR(heardLevelDb(), -9, 1e-9);
  const auto applied = chains.size();
  controller->setHeadroom("t1", 0.04, -9);  // the same tenth: nothing happens
  EXPECT_EQ(chains.size(), applied);
}

TEST_F(EqPreampTest, ManualPreampRoundsAndOneDragIsOneStep) {
  for (const auto& [given, kept] : std::vector<std::pair<double, double>>{{3.3, 3.5}, {3.25, 3.5}, {-20, -12}}) {
    controller->setPreampDb(given);
    EXPECT_EQ(controller->editedProfile()->preampDb, kept) << given;
    clock.advance(1s);
  }
  controller->setPreampAuto(true);
  clock.advance(1s);
  const int before = undoSteps(*controller);
  for (double db = 0; db <= 6; db += 0.5) {
    controller->setPreampDb(db);
    clock.advance(50ms);
  }
  EXPECT_EQ(undoSteps(*controller), before + 1);

  // Switching to manual keeps what was heard; back to automatic, the heard preamp glides from the manual value.
  controller->setPreampAuto(true);
  glide();
  setBands(*controller, {bell(1000, 4.37)});
  controller->setHeadroom("t1", 0, 0);
  glide();
  const double automatic = controller->preampDb();
  EXPECT_NEAR(automatic, -4.87, 0.05);
  controller->setPreampAuto(false);
  EXPECT_EQ(controller->editedProfile()->preampDb, -5);
  controller->setPreampAuto(true);
  EXPECT_EQ(controller->editedProfile()->preampDb, -5);
  EXPECT_EQ(heardPreamp(), -5);
  EXPECT_GT(glide(), 1);
  EXPECT_NEAR(heardPreamp(), automatic, 0.05);
}

}  // namespace
}  // namespace eq
