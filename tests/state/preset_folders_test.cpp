/*
 * Exercises a folder tree for presets that is read from JSON and treated as a value. An operation
 * such as `add`, `remove` or `movePresets` returns a changed copy, so the tests chain results and
 * compare them with the tree they began from. A request that would change nothing, or that cannot
 * be carried out, must give back an equal tree. The tree holds `folders`, keyed by id, and
 * `placed`, which maps a preset's file name to its folder.
 */
#include "state/preset_folders.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"

namespace state {
namespace {

PresetFolders parsed(const std::string& text) { return PresetFolders::fromJson(base::json::parse(text)); }

// Reads names in the order `foldersIn` gives, so comparisons check sorting as well as membership.
// A `parent` of `std::nullopt` asks for the top level.
std::vector<std::string> namesIn(const PresetFolders& folders, const FolderSlot& parent) {
  std::vector<std::string> out;
  for (const auto& folder : folders.foldersIn(parent)) out.push_back(folder.name);
  return out;
}

TEST(PresetFolders, NewFoldersTakeTheFirstFreeIdAndAFreeName) {
  auto folders = parsed(R"({"folders":[{"id":"f1","name":"new FOLDER"},{"id":"f3","name":"Calm"}]})");
  auto [once, first] = folders.add();
  // Two folders plus one is taken, so the count goes on; the plain name is held by one that differs only in case.
  EXPECT_EQ(first, "f4");
  // Now three folders exist, so counting starts at f4, which the first call took, and ends at f5.
  auto [twice, second] = once.add();
  EXPECT_EQ(second, "f5");
  // Sorting ignores case: compared byte by byte, "New folder (2)" would come before "new FOLDER".
  EXPECT_EQ(namesIn(twice, std::nullopt),
            (std::vector<std::string>{"Calm", "new FOLDER", "New folder (2)", "New folder (3)"}));
  // Inside a folder the names beside it count, and a parent that is gone puts the folder at the top level.
  auto [inner, innerId] = twice.add("f3");
  EXPECT_EQ(inner.folders.at(innerId).name, "New folder");
  EXPECT_EQ(inner.folders.at(innerId).parent, "f3");
  auto [lost, lostId] = twice.add("f9");
  EXPECT_EQ(lost.folders.at(lostId).parent, std::nullopt);
}

TEST(PresetFolders, DamagedParentsShowAtTheTopAndCannotTrapAFolder) {
  // f1 sits in its own child f2: each lies inside the other, so both show at the top level.
  auto folders = parsed(R"({"folders":[{"id":"f1","name":"Loop","parent":"f2"},{"id":"f2","name":"Child","parent":"f1"},
                                       {"id":"f3","name":"Orphan","parent":"gone"}],
                            "placed":{"a.milk":"f2","b.milk":"gone"}})");
  EXPECT_EQ(namesIn(folders, std::nullopt), (std::vector<std::string>{"Child", "Loop", "Orphan"}));
  EXPECT_TRUE(namesIn(folders, "f1").empty());
  // The stored parent link still counts here although both folders show at the top level, which is
  // why moving f1 into f2 is refused below.
  EXPECT_TRUE(folders.isWithin("f2", "f1"));
  EXPECT_FALSE(folders.isWithin("f3", "f1"));
  EXPECT_FALSE(folders.isWithin(std::nullopt, "f1"));
  EXPECT_FALSE(folders.canMoveFolder("f1", "f2"));
  EXPECT_EQ(folders.moveFolder("f1", "f2"), folders);
  EXPECT_TRUE(folders.canMoveFolder("f3", "f1"));
  EXPECT_EQ(folders.folderOf("b.milk"), std::nullopt);
  // The count reaches into nested folders: a.milk lies in f2, whose parent is f1, while b.milk
  // names an unknown folder and counts as unfiled.
  EXPECT_EQ(folders.countIn("f1", {"a.milk", "b.milk"}), 1);
}

TEST(PresetFolders, RemovingAFolderMovesWhatItHeldUpOneLevel) {
  auto folders = parsed(R"({"folders":[{"id":"f1","name":"Top"},{"id":"f2","name":"Mid","parent":"f1"},
                                       {"id":"f3","name":"Low","parent":"f2"}],
                            "placed":{"a.milk":"f2","b.milk":"f1","c.milk":"f3"}})");
  auto mid = folders.remove("f2");
  EXPECT_EQ(mid.folders.at("f3").parent, "f1");
  EXPECT_EQ(mid.placed.at("a.milk"), "f1");
  // Only direct contents move up. c.milk stays in f3, which itself moved from f2 to f1.
  EXPECT_EQ(mid.placed.at("c.milk"), "f3");
  auto top = mid.remove("f1");
  EXPECT_EQ(top.folders.at("f3").parent, std::nullopt);
  // A preset at the top level has no entry in `placed` at all, so moving up from f1 erases the
  // entry.
  EXPECT_FALSE(top.placed.contains("a.milk"));
  EXPECT_FALSE(top.placed.contains("b.milk"));
  EXPECT_EQ(top.remove("f9"), top);
}

TEST(PresetFolders, MovingPresetsKeepsTheOthersFirstAndChangesNothingWhenAllAreThere) {
  auto folders = parsed(R"({"folders":[{"id":"f1","name":"A"},{"id":"f2","name":"B"}],
                            "placed":{"a.milk":"f1","b.milk":"f2","c.milk":"f1"}})");
  EXPECT_EQ(folders.movePresets({"a.milk", "c.milk"}, "f1"), folders);
  EXPECT_FALSE(folders.canMovePreset("a.milk", "f1"));
  EXPECT_EQ(folders.movePresets({"x.milk"}, "f9"), folders);

  auto moved = folders.movePresets({"d.milk", "a.milk", "d.milk"}, "f2");
  // The pairs are copied in iteration order because `placed` keeps an order of its own. Moved
  // presets leave their old position and go to the end in the order requested, and the second
  // d.milk adds nothing.
  std::vector<std::pair<std::string, std::string>> order(moved.placed.begin(), moved.placed.end());
  EXPECT_EQ(order, (std::vector<std::pair<std::string, std::string>>{
                       {"b.milk", "f2"}, {"c.milk", "f1"}, {"d.milk", "f2"}, {"a.milk", "f2"}}));
  auto unfiled = moved.movePresets({"a.milk"}, std::nullopt);
  EXPECT_FALSE(unfiled.placed.contains("a.milk"));
  // Neither name has an entry: a.milk was just unfiled and z.milk was never placed.
  EXPECT_EQ(unfiled.forget({"a.milk", "z.milk"}), unfiled);
  EXPECT_FALSE(unfiled.forget({"b.milk"}).placed.contains("b.milk"));
}

TEST(PresetFolders, RenamingAndOpeningChangeOnlyWhatDiffers) {
  auto folders = parsed(R"({"folders":[{"id":"f1","name":"Calm","open":false}]})");
  // Names are trimmed before comparing, so this equals the present name; one that trims to nothing
  // is ignored.
  EXPECT_EQ(folders.rename("f1", "  Calm "), folders);
  EXPECT_EQ(folders.rename("f1", "   "), folders);
  EXPECT_EQ(folders.rename("f1", " Loud ").folders.at("f1").name, "Loud");
  EXPECT_EQ(folders.setOpen("f1", false), folders);
  EXPECT_TRUE(folders.setOpen("f1", true).folders.at("f1").open);
  EXPECT_EQ(folders.setOpen("f9", true), folders);
}

TEST(PresetFolders, StoredFormsThatAreNotOnesReadAsEmptyAndBadEntriesAreSkipped) {
  for (const auto* text : {"[1, 2]", "3", R"("folders")"}) EXPECT_EQ(parsed(text), PresetFolders{}) << text;
  // f1 has no name and is dropped, while f2 loses only its unusable parent and stays. The
  // placement of b.milk is dropped because 4 is not a folder id.
  auto folders = parsed(R"({"folders":[{"id":"f1"},{"id":"f2","name":"Kept","open":false,"parent":7}],
                            "placed":{"a.milk":"f2","b.milk":4}})");
  ASSERT_EQ(folders.folders.size(), 1u);
  EXPECT_FALSE(folders.folders.at("f2").open);
  EXPECT_EQ(folders.folders.at("f2").parent, std::nullopt);
  EXPECT_EQ(PresetFolders::fromJson(folders.toJson()), folders);
  EXPECT_EQ(folders.placed.size(), 1u);
}

}  // namespace
}  // namespace state
