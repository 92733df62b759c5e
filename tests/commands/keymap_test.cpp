/*
 * Checks how key presses become combinations and how combinations find their commands. A key map
 * holds only what differs from the default keys: a command without an entry uses its defaults, and
 * an empty entry means no keys at all. Assigning, clearing and resetting each give a new map,
 * which trimming then reduces to the real differences. The same form is cleaned when read from
 * JSON and written to the shortcuts file.
 */
#include "commands/keymap.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "commands/command_table.hpp"
#include "commands/key_combo.hpp"

namespace commands {
namespace {

using Keys = std::vector<std::string>;

TEST(CommandTable, DefaultsAnswerHintsAndCommands) {
  const Keymap none;
  EXPECT_EQ(allCommands().size(), 23u);
  EXPECT_EQ(hintKey(commandById("playback.volumeUp"), none), std::nullopt);
  EXPECT_EQ(hintKey(commandById("playback.playPause"), none), "Space");
  ASSERT_NE(commandFor("Ctrl+F", none), nullptr);
  EXPECT_EQ(commandFor("Ctrl+F", none)->id, "library.search");
  EXPECT_EQ(commandFor("Ctrl+Q", none), nullptr);
  ASSERT_NE(commandFor("V", none), nullptr);
  EXPECT_EQ(commandFor("V", none)->id, "view.visualizer");
  ASSERT_NE(commandFor("E", none), nullptr);
  EXPECT_EQ(commandFor("E", none)->id, "library.edit");
  ASSERT_NE(commandFor("Ctrl+Shift+E", none), nullptr);
  EXPECT_EQ(commandFor("Ctrl+Shift+E", none)->id, "playback.equalizer");
  Keymap own;
  // V belongs to the visualizer by default, and a user's own entry wins over a default.
  own.insert_or_assign("view.queue", Keys{"V"});
  EXPECT_EQ(commandFor("V", own)->id, "view.queue");
  EXPECT_THROW(commandById("no.such"), std::out_of_range);
}

TEST(Keymap, AssigningMovesACombinationAndKeepsMediaKeys) {
  // A combination belongs to one command at a time, so Search loses Ctrl+F and keeps its other
  // two.
  auto keymap = assignCombo({}, "view.queue", "Ctrl+F");
  EXPECT_EQ(keysOf(commandById("library.search"), keymap), (Keys{"Ctrl+K", "Ctrl+L"}));
  EXPECT_EQ(commandFor("Ctrl+F", keymap)->id, "view.queue");

  // A media key is added to the keys already there, while an ordinary key replaces the ordinary
  // ones and leaves the media keys.
  EXPECT_EQ(keysOf(commandById("playback.playPause"), assignCombo({}, "playback.playPause", "MediaStop")),
            (Keys{"Space", "MediaPlayPause", "MediaStop"}));
  EXPECT_EQ(keysOf(commandById("playback.playPause"), assignCombo({}, "playback.playPause", "P")),
            (Keys{"P", "MediaPlayPause"}));
}

TEST(Keymap, ResettingACommandTakesItsDefaultsBackFromOthers) {
  // The queue took Ctrl+K from Search; resetting Search must not leave Ctrl+K on both.
  auto keymap = trimKeymap(assignCombo({}, "view.queue", "Ctrl+K"));
  keymap = trimKeymap(assignCombo(keymap, "view.history", "Ctrl+F"));
  keymap = trimKeymap(resetCombos(keymap, "library.search"));
  // Back at its defaults, Search needs no entry. The two commands that lose their keys to it keep
  // empty ones, because without an entry their own defaults would return.
  EXPECT_EQ(keymap.get("library.search"), nullptr);
  EXPECT_EQ(*keymap.get("view.queue"), Keys{});
  EXPECT_EQ(*keymap.get("view.history"), Keys{});
  EXPECT_EQ(commandFor("Ctrl+K", keymap)->id, "library.search");
  // Media keys come back too, and a command that held none of them is left alone.
  keymap = trimKeymap(assignCombo(assignCombo({}, "playback.repeat", "MediaTrackNext"), "playback.shuffle", "X"));
  keymap = trimKeymap(resetCombos(keymap, "playback.next"));
  EXPECT_EQ(keysOf(commandById("playback.repeat"), keymap), Keys{"R"});
  EXPECT_EQ(*keymap.get("playback.shuffle"), Keys{"X"});
  EXPECT_EQ(keysOf(commandById("playback.next"), keymap), (Keys{"Ctrl+ArrowRight", "MediaTrackNext"}));
}

TEST(Keymap, ClearingAndTrimming) {
  // Clearing takes the ordinary keys only, so the next track keeps its media key while shuffle,
  // which has none, ends up empty.
  auto keymap = clearCombos(clearCombos({}, "playback.next"), "playback.shuffle");
  auto trimmed = trimKeymap(keymap);
  EXPECT_EQ(*trimmed.get("playback.next"), (Keys{"MediaTrackNext"}));
  EXPECT_EQ(*trimmed.get("playback.shuffle"), Keys{});
  // Back to exactly the defaults: the entry goes; in another order it stays.
  keymap.insert_or_assign("playback.next", Keys{"Ctrl+ArrowRight", "MediaTrackNext"});
  keymap.insert_or_assign("playback.previous", Keys{"MediaTrackPrevious", "Ctrl+ArrowLeft"});
  trimmed = trimKeymap(keymap);
  EXPECT_EQ(trimmed.get("playback.next"), nullptr);
  EXPECT_NE(trimmed.get("playback.previous"), nullptr);
}

TEST(Keymap, CleaningDropsWhatIsNotACombination) {
  // Dropped are modifiers in the wrong order, a combination without a key, a number, an overlong
  // name, an unknown command and a value that is not a list. The repeated combination is kept
  // once.
  const auto value = base::json::parse(R"({"playback.shuffle": ["Shift+Ctrl+S", "Ctrl+", 7, "Ctrl+Alt+Shift+Plus",
      "Ctrl+Alt+Shift+Plus", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"], "no.such": ["S"], "view.queue": "Q"})");
  const auto keymap = cleanKeymap(value);
  ASSERT_EQ(keymap.size(), 1u);
  EXPECT_EQ(*keymap.get("playback.shuffle"), (Keys{"Ctrl+Alt+Shift+Plus"}));
  EXPECT_TRUE(cleanKeymap(base::json::parse("[1]")).empty());
}

TEST(Keymap, ImportedCombinationsLeaveEveryOtherCommand) {
  Keymap imported;
  // Each of the two commands takes X from the other, so neither keeps it and X does not depend on
  // their order.
  imported.insert_or_assign("view.queue", Keys{"X"});
  imported.insert_or_assign("view.history", Keys{"X"});
  const auto merged = mergeKeymap({}, imported);
  EXPECT_EQ(*merged.get("view.queue"), Keys{});
  EXPECT_EQ(*merged.get("view.history"), Keys{});
}

TEST(CommandsFile, RoundTripsAndRefusesOtherFiles) {
  auto keymap = assignCombo({}, "view.queue", "Ctrl+F");
  auto decoded = decodeCommandsFile(encodeCommandsFile(keymap, "Kestrune 0.1.0"));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, keymap);
  // A file of the right format without keys reads as an empty map, whereas another format or
  // broken JSON gives no map at all.
  EXPECT_EQ(decodeCommandsFile(R"({"format": "kestrune-commands"})"), Keymap{});
  EXPECT_EQ(decodeCommandsFile(R"({"format": "other", "keys": {}})"), std::nullopt);
  EXPECT_EQ(decodeCommandsFile("not json"), std::nullopt);
}

TEST(KeyCombo, PressesMakeCombinations) {
  struct Case {
    std::string key;
    view::Modifiers modifiers;
    std::optional<std::string> combo;
  };
  // Super counts as Ctrl, and modifiers come out in a fixed order whichever were pressed first.
  // The plus key is spelled Plus because + separates the parts, and a modifier pressed alone makes
  // no combination.
  const std::vector<Case> cases = {
      {"space", {}, "Space"},
      {"s", {.shift = true, .control = true}, "Ctrl+Shift+S"},
      {"Left", {.super = true}, "Ctrl+ArrowLeft"},
      {"KP_1", {}, "Numpad1"},
      {"Page_Up", {.alt = true}, "Alt+PageUp"},
      {"XF86AudioNext", {}, "MediaTrackNext"},
      {"Control_L", {.control = true}, std::nullopt},
      {",", {.control = true}, "Ctrl+,"},
      {"+", {.control = true}, "Ctrl+Plus"},
      {"KP_Left", {}, "ArrowLeft"},
      {"F12", {.shift = true}, "Shift+F12"},
      {"ISO_Left_Tab", {.shift = true}, "Shift+Tab"},
      {"Return", {}, "Enter"},
      {"BackSpace", {}, "Backspace"},
      // What the desktop alone names never reaches a stored key map.
      {"XF86Launch1", {}, std::nullopt},
      {"dead_acute", {}, std::nullopt},
      {"ISO_Level3_Shift", {}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(comboOf({.action = view::KeyAction::down, .key = c.key, .modifiers = c.modifiers}), c.combo) << c.key;
  EXPECT_EQ(comboOf({.action = view::KeyAction::up, .key = "s"}), std::nullopt);
  EXPECT_EQ(comboText("Ctrl+ArrowRight"), "Ctrl+→");
  EXPECT_EQ(comboText("Numpad1"), "Num 1");
  // The combination decides, not the command: shuffle must not run on S, which is a letter being
  // typed, but may run on a media key.
  EXPECT_TRUE(runsWhileTyping(commandById("library.search"), "Ctrl+K"));
  EXPECT_FALSE(runsWhileTyping(commandById("playback.shuffle"), "S"));
  EXPECT_TRUE(runsWhileTyping(commandById("playback.shuffle"), "MediaStop"));
}

}  // namespace
}  // namespace commands
