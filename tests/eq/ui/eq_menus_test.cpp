// The panel's frame, header, slots and menus on a real controller, driven as a user drives them: presets saved,
// refused and applied, the band menu, the outputs, the correction menu's files and saved corrections, the headphone
// search, undo and reset.
#include "eq/ui/eq_menus.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "eq/eq_controller.hpp"
#include "eq/eq_headphones.hpp"
#include "eq/ui/eq_headphone_search.hpp"
#include "eq/ui/eq_panel_parts.hpp"
#include "eq/ui/eq_panel_state.hpp"
#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/stage.hpp"
#include "view/testing/tester.hpp"
#include "view/text_field.hpp"

namespace eq::ui {
namespace {

using view::By;

// The output in use when each fixture starts, since the watcher below is built with it. Labels
// such as "Output in use, Speakers. Outputs" carry its name.
const EqOutput kSpeakers{.id = "alsa_output.pci.analog-stereo", .name = "Speakers", .kind = EqOutputKind::speakers};
// The name and the kind show in different places: the edit button says "Desk headphones", while
// the profile's row in the outputs menu reads "Wired headphones · Bass Booster".
const EqOutput kPhones{.id = "alsa_output.usb-phones", .name = "Desk headphones", .kind = EqOutputKind::headphones};

// An output watcher driven by hand: it starts on the speakers, and a test moves the controller to
// another output by calling use(), so no sound device is needed.
class SwitchingWatcher : public EqOutputWatcher {
 public:
  SwitchingWatcher() : EqOutputWatcher(kSpeakers) {}
  void dispose() override {}
  // Passes the output to the base's report, the path by which the controller learns of a switch.
  void use(const EqOutput& output) { report(output); }
};

// Holds a real controller with in-memory preferences and a chain target that drops what it is
// given. SetUp does not build the panel, so a test can first prepare presets, outputs or a
// correction on the controller and then call show(). panel(), until() and the helpers that look up
// views dereference the tester and need show() first.
class EqMenusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder. Tests
    // within one process use the same path in turn, which works because TearDown removes it.
    folder = std::filesystem::temp_directory_path() / ("eq-menus-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Created before the controller, which takes it as an argument, and kept as a field so that a
    // test can switch outputs later.
    watcher = std::make_shared<SwitchingWatcher>();
    eq = base::make<EqController>(base::Preferences::inMemory(), EqCapabilities::permissive(),
                                  EqChainTarget([](EqChainPtr) {}), watcher);
    eq->setOn(true);
  }
  void TearDown() override {
    // The panel goes first: its view tree shares the controller and its onClose refers to this
    // fixture, so it must not be up while the controller is disposed.
    tester.reset();
    eq->dispose();
    std::filesystem::remove_all(folder);
  }

  // Builds the panel over the prepared controller and settles it, so the first lookup already
  // finds the drawn views. The reference it returns holds until the tester is replaced or reset.
  view::Tester& show() {
    tester = std::make_unique<view::Tester>(
        view::Overlay{.child = view::Box{.align = view::Alignment::topLeft(),
                                         .fill = theme::builtInTheme().colors.window,
                                         .child =
                                             view::ProvideService<EqController>{
                                                 .service = eq, .child = EqPanel{.onClose = [this] { ++closed; }}}}},
        view::TesterOptions{.size = {960, 900}});
    tester->settle();
    return *tester;
  }

  // The panel's own state, for reading the open menu and the selected band, or for opening a band
  // menu without a press on the plot.
  EqPanelState& panel() { return tester->stateOf<EqPanelState>(By::type<EqPanel>()); }

  /// Runs the loop (workers answer through it) and the frames until `done`.
  bool until(const std::function<bool()>& done) {
    // At most 400 rounds with waits of up to 10 ms, so a condition that never comes true fails
    // after some 4 seconds of waiting instead of hanging the test.
    for (int i = 0; i < 400 && !done(); ++i) {
      (void)base::runUntil(done, std::chrono::milliseconds(10));
      // Many conditions look at what is drawn, and an answer from a worker reaches the views only
      // once frames have run.
      tester->settle();
    }
    // Asked once more so that a condition met in the last round still counts; false means the
    // rounds ran out.
    return done();
  }

  // Binary mode keeps the bytes exactly as given, which the test with invalid UTF-8 relies on. The
  // stream is a temporary, so the file is closed and complete before the path is returned.
  std::string write(const std::string& name, const std::string& text) {
    const auto path = folder / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  // Gives an empty string when the labelled view is not a Semantics, so a comparison fails with a
  // readable message instead of a null access.
  std::string tooltipOf(const std::string& label) {
    const auto* semantics = tester->one(By::label(label)).view().as<view::Semantics>();
    return semantics ? semantics->tooltip : "";
  }

  /// The hint of the headphone search's field.
  std::string searchHint() { return tester->one(By::type<view::TextField>()).view().as<view::TextField>()->hint; }

  /// The text in the focused field.
  std::string focusedText() {
    // Null while nothing has the focus, which reads as empty text.
    const auto* focused = tester->focusedSemantics();
    return focused ? focused->value : "";
  }

  std::filesystem::path folder;
  std::shared_ptr<SwitchingWatcher> watcher;
  std::shared_ptr<EqController> eq;
  std::unique_ptr<view::Tester> tester;
  // Counts the calls of the panel's onClose, to tell an Escape that closes a menu from one that
  // closes the equalizer.
  int closed = 0;
};

// ---- Presets.

TEST_F(EqMenusTest, SaveAsNewOffersTheFirstFreeNameAndRefusesABuiltInNameInTheSameField) {
  auto& t = show();
  t.tap(By::label("Preset, Flat"));
  EXPECT_TRUE(t.exists(By::text("Presets you save show here.")));
  t.tap(By::label("Save as new"));
  EXPECT_FALSE(t.exists(By::text("Presets you save show here.")));
  ASSERT_TRUE(t.exists(By::label("New preset name")));
  // No preset is saved yet, so the first number is free.
  EXPECT_EQ(focusedText(), "My preset 1");

  // A built-in name is refused without a word and the field stays open for the corrected one.
  t.type("Rock");
  t.key("Return");
  t.settle();
  EXPECT_EQ(eq->userPresets().size(), 0u);
  ASSERT_TRUE(t.exists(By::label("New preset name")));
  EXPECT_EQ(focusedText(), "Rock");

  // The refused "Rock" is still in the field and typing now adds to it: "Rock" and " 2 " make
  // "Rock 2 ", which is saved without the trailing space as "Rock 2".
  t.type(" 2 ");
  t.key("Return");
  t.settle();
  ASSERT_TRUE(eq->isUserPreset("Rock 2"));
  EXPECT_EQ(eq->editedProfile()->preset, "Rock 2");
  EXPECT_FALSE(t.exists(By::label("New preset name")));
  // The menu stays open and lists the new preset with its band count and the check mark of the one in use.
  EXPECT_TRUE(t.exists(By::label("Rename Rock 2")));
  // The unedited bands of Flat were saved, and there are ten of them.
  EXPECT_TRUE(t.exists(By::text("10 bands")));
}

TEST_F(EqMenusTest, NewPresetNameTakesTheSmallestFreeNumber) {
  eq->savePreset("My preset 1");
  eq->savePreset("My preset 3");
  // 1 and 3 are taken, so the gap at 2 is offered rather than 4.
  EXPECT_EQ(newPresetName(*eq), "My preset 2");
}

TEST_F(EqMenusTest, ApplyingAPresetClosesTheMenuAndResetBringsBackItsBands) {
  auto& t = show();
  t.tap(By::label("Preset, Flat"));
  t.tap(By::label("Classical"));
  t.settle();
  EXPECT_EQ(eq->editedProfile()->preset, "Classical");
  EXPECT_FALSE(panel().openMenu());
  EXPECT_EQ(panel().selected(), 0);

  eq->applyPreset("Rock");
  t.settle();
  EXPECT_FALSE(t.exists(By::label("Reset to Rock")));
  // A copy taken before the edit, as the reset is later compared with it band by band.
  const auto rock = eq->editedBands();
  // Selects a band other than the first, so that the selection's return to 0 after the reset can
  // be seen.
  panel().select(3);
  // Moving one gain by 4 dB is enough to make the preset count as modified, which brings up the
  // reset button and the changed label.
  eq->updateBand(3, rock[3].copyWith({.gain = rock[3].gain + 4}));
  t.settle();
  ASSERT_TRUE(t.exists(By::label("Reset to Rock")));
  EXPECT_EQ(tooltipOf("Reset to Rock"), "Back to Rock as saved");
  EXPECT_TRUE(t.exists(By::label("Preset, Rock, modified")));
  t.tap(By::label("Reset to Rock"));
  t.settle();
  EXPECT_EQ(eq->editedBands(), rock);
  EXPECT_EQ(panel().selected(), 0);
  EXPECT_FALSE(t.exists(By::label("Reset to Rock")));
}

TEST_F(EqMenusTest, RenameAndDeleteAUserPreset) {
  // Saving also puts the preset in use, which is why the slot reads "Preset, Evening" when the
  // panel opens.
  eq->savePreset("Evening");
  auto& t = show();
  t.tap(By::label("Preset, Evening"));
  t.tap(By::label("Rename Evening"));
  ASSERT_TRUE(t.exists(By::label("Rename Evening")));
  // Typing replaces the old name: the result is "Night", not "EveningNight".
  t.type("Night");
  t.key("Return");
  t.settle();
  EXPECT_TRUE(eq->isUserPreset("Night"));
  EXPECT_FALSE(eq->isUserPreset("Evening"));
  t.tap(By::label("Delete Night"));
  t.settle();
  EXPECT_EQ(eq->userPresets().size(), 0u);
  EXPECT_TRUE(t.exists(By::text("Presets you save show here.")));
}

// ---- Header and slots.

TEST_F(EqMenusTest, UndoClosesTheOpenMenuFirstAndIsDisabledWithNothingToUndo) {
  auto& t = show();
  EXPECT_FALSE(eq->canUndo());
  // With an empty history the press must do nothing, and in particular must not create a step of
  // its own.
  t.tap(By::label("Undo"));
  EXPECT_FALSE(eq->canUndo());

  eq->applyPreset("Jazz");
  t.settle();
  t.tap(By::label("Preset, Jazz"));
  ASSERT_EQ(panel().openMenu(), EqMenu::presets);
  // One press does both things: it closes the menu and takes back the preset, so the profile
  // returns to Flat and the step can be redone.
  t.tap(By::label("Undo"));
  t.settle();
  EXPECT_FALSE(panel().openMenu());
  EXPECT_EQ(eq->editedProfile()->preset, "Flat");
  EXPECT_TRUE(eq->canRedo());
}

TEST_F(EqMenusTest, SlotsOpenAndCloseTheirMenusAndTellTheProfile) {
  auto& t = show();
  EXPECT_TRUE(t.exists(By::label("Correction, Pick your headphones")));
  EXPECT_TRUE(t.exists(By::label("Output in use, Speakers. Outputs")));

  t.tap(By::label("Preset, Flat"));
  t.tap(By::label("Save as new"));
  // Precondition for the next step: a name must be pending for the switch of menus to drop it.
  ASSERT_TRUE(panel().menuTexts().newPresetName);
  // Another slot switches menus and drops the pending preset name.
  t.tap(By::label("Correction, Pick your headphones"));
  EXPECT_EQ(panel().openMenu(), EqMenu::correction);
  EXPECT_FALSE(panel().menuTexts().newPresetName);
  // The same slot again closes it; Escape closes a menu, a second Escape the equalizer.
  t.tap(By::label("Correction, Pick your headphones"));
  EXPECT_FALSE(panel().openMenu());
  t.tap(By::label("Output in use, Speakers. Outputs"));
  t.key("Escape");
  t.settle();
  EXPECT_FALSE(panel().openMenu());
  EXPECT_EQ(closed, 0);
  t.key("Escape");
  EXPECT_EQ(closed, 1);

  // The last argument makes the correction one that is switched off, which the slot tells by
  // adding "· off" to the model.
  eq->setCorrection(EqCorrection::make("HD 600", "Yours", {EqBand{.freq = 100, .gain = 2}}, false));
  t.settle();
  EXPECT_TRUE(t.exists(By::label("Correction, HD 600 · off")));
}

TEST_F(EqMenusTest, SlotWidthsAndMenuPlacesFollowTheGrowWidth) {
  EXPECT_DOUBLE_EQ(slotWidth(kPanelWidth, 0), kSlotWidth);
  // The 200 px the panel has grown by are given as the second argument and taken out again, so the
  // slots keep their width.
  EXPECT_DOUBLE_EQ(slotWidth(kPanelWidth + 200, 200), kSlotWidth);
  // The band menu keeps inside the plot: a band at 20 kHz puts it at the right, one at 20 Hz 22 px in.
  EXPECT_DOUBLE_EQ(shapeMenuAt(kPlotWidth, 130, kPlotWidth).x, kPlotWidth - 224);
  EXPECT_DOUBLE_EQ(shapeMenuAt(0, 130, kPlotWidth).x, 22);
  // A point at y 130 puts the menu at 30, which is 100 px higher. A point at the plot's top edge
  // has no such room, and the menu is held at 4.
  EXPECT_DOUBLE_EQ(shapeMenuAt(0, 130, kPlotWidth).y, 30);
  EXPECT_DOUBLE_EQ(shapeMenuAt(0, 0, kPlotWidth).y, 4);
  // The difference of the two figures is rounded down to a half dB: 3.0 − 1.3 = 1.7 gives 1.5, and
  // 0.0 − 0.2 = −0.2 gives −0.5. Rounding to the nearest half would give 0 for the second.
  EXPECT_DOUBLE_EQ(suggestedPreamp(3.0, 1.3), 1.5);
  EXPECT_DOUBLE_EQ(suggestedPreamp(0.0, 0.2), -0.5);
}

// ---- The band menu.

TEST_F(EqMenusTest, BandMenuChangesShapeAndSlopeInPlaceAndClosesAfterSoloAndDelete) {
  auto& t = show();
  // Bands are counted from 0 in code and from 1 in labels, so index 2 is the menu headed "Band 3".
  panel().open(EqMenu::shape, 2);
  t.settle();
  ASSERT_TRUE(t.exists(By::label("Band 3")));
  // A bell ignores the slope row.
  t.tap(By::label("48").within(By::label("Slope in dB per octave")));
  // The press on 48 left the default slope, so a later change to a cut does not bring in a slope
  // chosen unseen.
  EXPECT_EQ(eq->editedBands()[2].slope, EqBand::kDefaultSlope);

  t.tap(By::label("Low cut"));
  t.tap(By::label("48").within(By::label("Slope in dB per octave")));
  t.settle();
  EXPECT_EQ(eq->editedBands()[2].shape, EqShape::lowCut);
  EXPECT_EQ(eq->editedBands()[2].slope, 48);
  // Shape and slope changes keep the menu open, so several can be made in a row.
  EXPECT_EQ(panel().openMenu(), EqMenu::shape);

  t.tap(By::label("Solo this band"));
  t.settle();
  EXPECT_EQ(eq->solo(), 2);
  EXPECT_FALSE(panel().openMenu());
  // Solo closed the menu, so it has to be opened again to reach "Stop solo".
  panel().open(EqMenu::shape, 2);
  t.settle();
  t.tap(By::label("Stop solo"));
  EXPECT_FALSE(eq->solo());

  panel().open(EqMenu::shape, 2);
  t.settle();
  t.tap(By::label("Turn band off"));
  t.settle();
  EXPECT_FALSE(eq->editedBands()[2].on);

  panel().open(EqMenu::shape, 3);
  t.settle();
  const auto before = eq->editedBands().size();
  t.tap(By::label("Delete band"));
  t.settle();
  EXPECT_EQ(eq->editedBands().size(), before - 1);
  // Band 3 is gone, and the selection moves to the one before it.
  EXPECT_EQ(panel().selected(), 2);
  EXPECT_FALSE(panel().openMenu());

  // A band menu whose band an undo took away is not drawn.
  panel().open(EqMenu::shape, int(eq->editedBands().size()) - 1);
  while (!eq->editedBands().empty()) eq->removeBand(0);
  t.settle();
  EXPECT_FALSE(t.exists(By::label("Delete band")));
}

// ---- Outputs.

TEST_F(EqMenusTest, OutputsMenuListsEachProfileAndChoosesTheOneToEdit) {
  // The order matters: a preset goes to the profile being edited, which follows the output in use
  // here. Bass Booster therefore lands on the headphones, and the speakers are still Flat after
  // the switch back.
  watcher->use(kPhones);
  eq->applyPreset("Bass Booster");
  watcher->use(kSpeakers);
  auto& t = show();
  t.tap(By::label("Output in use, Speakers. Outputs"));
  EXPECT_TRUE(t.exists(By::text("Speakers · Flat")));
  EXPECT_TRUE(t.exists(By::text("Wired headphones · Bass Booster")));
  EXPECT_TRUE(t.exists(By::label("Editing Speakers profile")));

  t.tap(By::label("Edit Desk headphones profile"));
  t.settle();
  EXPECT_FALSE(panel().openMenu());
  // Choosing a profile to edit does not switch the sound: the headphones are edited while the
  // speakers stay in use, which the notice below tells.
  EXPECT_EQ(eq->editing().id, kPhones.id);
  EXPECT_TRUE(t.exists(By::label("Editing output, Desk headphones. Outputs")));
  EXPECT_TRUE(t.exists(By::textContaining("You’re hearing Speakers.")));

  t.tap(By::label("Back to the output in use"));
  t.settle();
  EXPECT_FALSE(eq->editingAnother());
  EXPECT_FALSE(t.exists(By::textContaining("You’re hearing")));
}

// ---- Correction.

TEST_F(EqMenusTest, WithoutACorrectionTheMenuOpensOnTheHeadphoneListWithNothingToSave) {
  auto& t = show();
  t.tap(By::label("Correction, Pick your headphones"));
  EXPECT_EQ(panel().menuTexts().corrTab, EqCorrTab::all);
  EXPECT_FALSE(t.exists(By::label("Headphone correction on")));
  // The shipped list holds no models: the search says so, and imports still work.
  ASSERT_TRUE(until([&] { return t.exists(By::text("No headphones match.")); }));
  EXPECT_EQ(searchHint(), "Search 0 headphones");
  t.tap(By::label("Revert"));
  t.tap(By::label("Save as new"));
  // With no correction there is nothing to name, so the press on "Save as new" must not open the
  // name field.
  EXPECT_FALSE(panel().menuTexts().newCorrectionName);
}

TEST_F(EqMenusTest, ImportReadsTheChosenFileAndTellsWhatItRead) {
  auto& t = show();
  t.tap(By::label("Correction, Pick your headphones"));
  t.tap(By::label("Import a file"));
  t.stage().host();
  // Covers the spellings a file may use: "1,000" is read as a thousand, "-3,5" as −3.5 with a
  // decimal comma, and the line that is no filter is skipped, leaving one band.
  const auto good = write("Desk Phones ParametricEQ.txt",
                          "Preamp: -4 dB\nFilter 1: ON PK Fc 1,000 Hz Gain -3,5 dB Q 1.41\nnot a filter\n");
  // The answer has to be queued before the tap, because the tap is what asks for the file.
  t.chooseNext({good});
  t.tap(By::label("Drop a file here, or choose one"));
  ASSERT_TRUE(until([&] { return eq->editedProfile()->correction != nullptr; }));
  // Kept as a pointer, so that the failed reads below can show that the very same correction is
  // still in use.
  const auto correction = eq->editedProfile()->correction;
  ASSERT_EQ(correction->bands.size(), 1u);
  EXPECT_DOUBLE_EQ(correction->bands[0].freq, 1000);
  EXPECT_DOUBLE_EQ(correction->bands[0].gain, -3.5);
  EXPECT_EQ(t.fileChoices().back().title, "Import a correction");
  // The menu stays on the import tab with the read's message, and the card shows the correction.
  EXPECT_EQ(panel().openMenu(), EqMenu::correction);
  ASSERT_TRUE(panel().menuTexts().importMessage);
  EXPECT_TRUE(t.exists(By::text(*panel().menuTexts().importMessage)));
  EXPECT_TRUE(t.exists(By::label("Headphone correction on")));

  // A file that is missing or not UTF-8 changes nothing and says so.
  for (const auto& bad : {(folder / "gone.txt").string(), write("bad.txt", std::string("Filter 1: ON PK \xff\xfe"))}) {
    t.chooseNext({bad});
    t.tap(By::label("Drop a file here, or choose one"));
    ASSERT_TRUE(until([&] { return t.exists(By::text("That file could not be read.")); })) << bad;
    EXPECT_EQ(eq->editedProfile()->correction, correction);
    // Clears the message before the next file; otherwise the wait would find the old text at once
    // and prove nothing about the second read.
    panel().editMenuTexts([](auto& texts) { texts.importMessage.reset(); });
    t.settle();
  }
  // A cancelled choice shows nothing.
  t.tap(By::label("Drop a file here, or choose one"));
  // No answer was queued for this choice, which makes it a cancelled one.
  t.settle();
  EXPECT_FALSE(panel().menuTexts().importMessage);
}

TEST_F(EqMenusTest, ExportWritesTheCorrectionWhereTheUserSaysAndCancelWritesNothing) {
  eq->setCorrection(
      EqCorrection::make("Desk Phones", "Yours", {EqBand{.shape = EqShape::lowCut, .freq = 40, .slope = 24}}));
  auto& t = show();
  t.tap(By::label("Correction, Desk Phones"));
  // With no answer queued this export is cancelled, yet the request is recorded, so its suggested
  // name and its save flag can be checked.
  t.tap(By::label("Export as ParametricEQ.txt"));
  t.settle();
  ASSERT_FALSE(t.fileChoices().empty());
  EXPECT_EQ(t.fileChoices().back().suggestedName, "Desk Phones ParametricEQ.txt");
  EXPECT_TRUE(t.fileChoices().back().save);

  const auto out = folder / "out.txt";
  t.chooseNext({out.string()});
  t.tap(By::label("Export as ParametricEQ.txt"));
  // The file can exist before its text is in it, so the wait also asks for a size above zero.
  ASSERT_TRUE(until([&] { return std::filesystem::exists(out) && std::filesystem::file_size(out) > 0; }));
  std::ifstream in(out);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // A cut of 24 dB per octave is of fourth order and is written as two second-order filters with
  // the Butterworth Qs: 1 / (2 cos 22.5°) ≈ 0.54 and 1 / (2 cos 67.5°) ≈ 1.31.
  EXPECT_NE(text.find("Q 0.54"), std::string::npos) << text;
  EXPECT_NE(text.find("Q 1.31"), std::string::npos) << text;
}

TEST_F(EqMenusTest, SaveAsNewKeepsAnEditedCorrectionAmongTheUsersOwn) {
  const auto imported = EqCorrection::make("HD 600", "AutoEq · Lab", {EqBand{.freq = 100, .gain = 2}});
  eq->setCorrection(imported);
  eq->saveCorrectionAs("HD 600 (edited)");
  // "HD 600 (edited)" was just saved, so the next free name adds a 2. A correction of the user's
  // own whose name is free is offered that name unchanged.
  EXPECT_EQ(newCorrectionName(*eq, *imported), "HD 600 (edited) 2");
  EXPECT_EQ(newCorrectionName(*eq, *EqCorrection::make("Mine", "Yours", {})), "Mine");

  // Set again so that the panel opens on the imported correction, whatever the save above left in
  // use.
  eq->setCorrection(imported);
  auto& t = show();
  t.tap(By::label("Correction, HD 600"));
  EXPECT_EQ(panel().menuTexts().corrTab, EqCorrTab::all);
  t.tap(By::label("Save as new"));
  EXPECT_EQ(panel().menuTexts().corrTab, EqCorrTab::yours);
  ASSERT_TRUE(t.exists(By::label("New correction name")));
  EXPECT_EQ(focusedText(), "HD 600 (edited) 2");
  t.key("Return");
  t.settle();
  EXPECT_TRUE(eq->userCorrections().contains("HD 600 (edited) 2"));
  EXPECT_TRUE(t.exists(By::label("Saved")));
  // Two rows, "HD 600 (edited)" and "HD 600 (edited) 2", with one band each.
  EXPECT_EQ(t.count(By::text("1 filter")), 2u);

  // Deleting the correction in use leaves it in use; its row goes.
  t.tap(By::label("Delete HD 600 (edited) 2"));
  t.settle();
  EXPECT_FALSE(eq->userCorrections().contains("HD 600 (edited) 2"));
  EXPECT_EQ(eq->editedProfile()->correction->model, "HD 600 (edited) 2");

  t.tap(By::label("No correction"));
  t.settle();
  EXPECT_FALSE(eq->editedProfile()->correction);
  EXPECT_FALSE(panel().openMenu());
}

// ---- The headphone search.

EqHeadphone model(std::string name, std::vector<std::string> forms) {
  // Turns each form into one measurement with the sources "Lab 1", "Lab 2" and so on in the order
  // given, so expected lines can name a measurement by its number.
  base::Json measurements = base::Json::array();
  int i = 0;
  for (const auto& form : forms) {
    measurements.push_back(
        base::Json::array({"Lab " + std::to_string(++i), nullptr, form, base::Json::array({"PK", 1000, -3, 1.41})}));
  }
  return EqHeadphone::of(std::move(name), measurements);
}

std::vector<std::string> shown(const std::vector<EqSearchLine>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    // A line without a model is the divider between pinned and other models. The measurement is
    // asked before the name because a measurement's line has its model set as well.
    out.push_back(!line.model ? "—" : line.measurement ? "  " + line.measurement->label : line.model->name());
  }
  return out;
}

TEST(EqHeadphoneSearchTest, PinnedModelsComeFirstInTheSearchOrderAndTheExpandedOneListsItsMeasurements) {
  const EqHeadphones list(
      {model("Alpha", {"over-ear"}), model("Beta", {"in-ear", "over-ear", "in-ear"}), model("Gamma", {"earbud"})});
  // An empty search gives all three models in list order, the order that the pinned and the
  // unpinned groups each keep.
  const auto all = list.search("");
  using Lines = std::vector<std::string>;
  struct Case {
    std::vector<std::string> pinned;
    std::optional<std::string> form;
    std::optional<std::string> expanded;
    Lines lines;
  };
  // The divider stands only between two groups that both have models: with all three pinned there
  // is none, and with Alpha pinned but "earbud" chosen, Alpha is filtered out and Gamma stands
  // alone. A pinned name missing from the list is ignored.
  const Case cases[] = {
      {{}, {}, {}, {"Alpha", "Beta", "Gamma"}},
      // Pinned in another order than the search's keep the search's order.
      {{"Gamma", "Beta"}, {}, {}, {"Beta", "Gamma", "—", "Alpha"}},
      {{"Alpha", "Beta", "Gamma"}, {}, {}, {"Alpha", "Beta", "Gamma"}},
      {{"Nobody"}, {}, "Beta", {"Alpha", "Beta", "  Lab 1", "  Lab 2", "  Lab 3", "Gamma"}},
      // A form narrows the models and the expanded one's measurements.
      {{}, "in-ear", "Beta", {"Beta", "  Lab 1", "  Lab 3"}},
      {{"Alpha"}, "earbud", {}, {"Gamma"}},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(searchLines(all, c.form, c.pinned, c.expanded)), c.lines);

  // Without a list there is no number to tell, so the hint leaves it out.
  EXPECT_EQ(searchHint(nullptr, std::nullopt), "Search headphones");
  EXPECT_EQ(searchHint(&list, std::nullopt), "Search 3 headphones");
  EXPECT_EQ(searchHint(&list, "earbud"), "Search 1 earbuds");
  // Models are counted, not measurements: Beta has two in-ear ones and counts once. It counts
  // again under over-ear, where Alpha makes it 2.
  EXPECT_EQ(searchHint(&list, "in-ear"), "Search 1 in-ear headphones");
  EXPECT_EQ(searchHint(&list, "over-ear"), "Search 2 over-ear headphones");
}

// Tests the search view by itself, with its list read from a file in a folder of the test's own,
// so neither a controller nor the panel is needed.
class SearchViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() / ("eq-search-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    tester.reset();
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
  std::unique_ptr<view::Tester> tester;
};

TEST_F(SearchViewTest, AListThatCannotBeReadSaysSoAndTypingFindsNothing) {
  const auto asset = folder / "broken.json.gz";
  // The name promises gzip but the content is plain text, so the read fails while unpacking.
  std::ofstream(asset) << "not gzip";
  tester =
      std::make_unique<view::Tester>(view::Box{.width = 380, .height = 300, .child = EqHeadphoneSearch{.asset = asset}},
                                     view::TesterOptions{.size = {400, 320}});
  for (int i = 0; i < 400 && !tester->exists(By::text("The headphone list could not be read.")); ++i) {
    (void)base::runUntil([] { return false; }, std::chrono::milliseconds(10));
    tester->settle();
  }
  EXPECT_TRUE(tester->exists(By::text("The headphone list could not be read.")));
  EXPECT_EQ(tester->one(By::type<view::TextField>()).view().as<view::TextField>()->hint, "Search headphones");
}

TEST_F(SearchViewTest, TypingNarrowsTheListEnterPicksTheFirstAndTheCurrentMeasurementIsShownExpanded) {
  const auto json = folder / "list.json";
  std::ofstream(json) << R"({"headphones":[["Alpha 100",[["Lab",null,"over-ear",["PK",1000,-3,1.41]],)"
                         R"(["Shop",null,"in-ear",["PK",2000,2,1]]]],["Beta",[["Lab",null,"earbud",["PK",60,2,2]]]]]})";
  // gzip replaces list.json with list.json.gz, the name used next; -n leaves the file name and
  // time out of the archive.
  ASSERT_EQ(std::system(("gzip -n " + json.string()).c_str()), 0);
  const auto asset = folder / "list.json.gz";
  // Parsed here only to derive the current correction; the view loads the same file itself through
  // its asset.
  const auto list = EqHeadphones::parse(base::readFile(asset));
  // The user's correction came from Alpha 100's second measurement.
  const auto current = list->models()[0].correction(list->models()[0].measurements()[1]);
  std::vector<EqCorrectionPtr> picked;
  std::vector<std::pair<std::string, bool>> pins;
  const auto view = [&] {
    return view::Box{
        .width = 380,
        .height = 300,
        .child = EqHeadphoneSearch{.current = current,
                                   .onPick = [&](EqCorrectionPtr c) { picked.push_back(c); },
                                   .onPin = [&](const std::string& m, bool on) { pins.emplace_back(m, on); },
                                   .asset = asset}};
  };
  tester = std::make_unique<view::Tester>(view(), view::TesterOptions{.size = {400, 320}});
  const auto hint = [&] { return tester->one(By::type<view::TextField>()).view().as<view::TextField>()->hint; };
  // The hint gets its number once the list is loaded, so it serves as the sign that the rows can
  // be looked up.
  for (int i = 0; i < 400 && hint() != "Search 2 headphones"; ++i) {
    (void)base::runUntil([] { return false; }, std::chrono::milliseconds(10));
    tester->settle();
  }
  ASSERT_EQ(hint(), "Search 2 headphones");
  // Opened on a measurement that is not the model's first: the model is expanded and shows it, selected.
  EXPECT_TRUE(tester->exists(By::label("Alpha 100, In-ear, measured by Shop")));
  EXPECT_TRUE(tester->exists(By::label("Hide the other measurements of Alpha 100")));
  EXPECT_TRUE(tester->exists(By::label("Alpha 100, Over-ear, measured by Lab")));

  tester->tap(By::label("Pin Beta"));
  ASSERT_EQ(pins.size(), 1u);
  EXPECT_EQ(pins[0], (std::pair<std::string, bool>{"Beta", true}));

  // Typing narrows the list and collapses the expanded model; Enter picks the first model's first measurement.
  tester->tap(By::label("Search headphones"));
  // "alp" finds "Alpha 100", so case does not matter and part of a name is enough.
  tester->type("alp");
  tester->settle();
  EXPECT_FALSE(tester->exists(By::label("Pin Beta")));
  EXPECT_TRUE(tester->exists(By::label("Show the other measurements of Alpha 100")));
  tester->key("Return");
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0]->model, "Alpha 100");
  // The pick is the first measurement, Lab's, although the correction in use came from Shop's.
  EXPECT_EQ(picked[0]->source, "AutoEq · Lab");

  tester->type("zzz");
  tester->settle();
  EXPECT_TRUE(tester->exists(By::text("No headphones match.")));
  // The text is cleared before the form is chosen, so that what remains is the work of the form
  // alone: Beta is the only earbud, and Alpha 100 has just over-ear and in-ear measurements.
  tester->tap(By::label("Clear the search"));
  tester->tap(By::label("Earbud"));
  tester->settle();
  EXPECT_EQ(hint(), "Search 1 earbuds");
  EXPECT_TRUE(tester->exists(By::label("Pin Beta")));
  EXPECT_FALSE(tester->exists(By::label("Pin Alpha 100")));
}

}  // namespace
}  // namespace eq::ui
