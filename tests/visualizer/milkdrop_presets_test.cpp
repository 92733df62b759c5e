// The MilkDrop preset library over real folders and XZ-compressed TAR archives made by tar: installing what ships,
// listing, and walking the presets.
#include "visualizer/milkdrop_presets.hpp"

#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "state/app_settings.hpp"
#include "support/audio_fixtures.hpp"

namespace visualizer {
namespace {

namespace fs = std::filesystem;

// Drives a task to its result from a plain test body, giving runSync thirty seconds as its limit.
template <class T>
T await(base::Task<T> task) {
  return base::runSync(std::move(task), std::chrono::seconds(30));
}

// Creates the parent folders first, since an ofstream makes none. Writing to an existing path
// replaces its content, which the tests use to edit a preset in place. The temporary stream closes
// at the end of its statement, so the file is complete when the next step reads it.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

/// An archive of the files under `tree` (names relative to it), made by tar.
std::string archiveOf(const fs::path& tree, const std::vector<std::string>& names) {
  // The archive lies beside the tree, not in it, so tar never meets its own output. A second call
  // for the same tree writes over that file, but callers hold the bytes, so an archive read
  // earlier stays as it was.
  const auto out = tree.parent_path() / (tree.filename().string() + ".tar.xz");
  std::vector<std::string> args = {"tar", "-cJf", out.string(), "-C", tree.string()};
  args.insert(args.end(), names.begin(), names.end());
  std::string errors;
  EXPECT_EQ(fixtures::run(args, nullptr, &errors), 0) << errors;
  return base::readFile(out);
}

// Libraries made in one test share the folder and the settings. Making a second one therefore acts
// as a later start of the program: it finds the files and favourites that the first one left.
class MilkdropPresetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fixtures::testFolder();
    // Only the path is set here. The folder comes into being with the first write, the library's
    // own work or an explicit create_directories.
    folder_ = dir_ / "MilkDrop presets";
    settings_ = base::make<state::AppSettings>();
    await(settings_->load(preferences_));
  }

  // Each source is a callback with its own copy of the value, so a library keeps the archive and
  // presets it was made with, whatever the test builds later. Without arguments there is no
  // archive and no own preset, and the list comes from the folder alone.
  std::shared_ptr<MilkdropPresets> library(std::optional<std::string> archive = std::nullopt,
                                           std::vector<OwnPreset> own = {}) {
    MilkdropSources sources{.folder = [folder = folder_] { return folder; },
                            .archive = [archive] { return archive; },
                            .own = [own] { return own; }};
    return base::make<MilkdropPresets>(settings_, sources);
  }

  /// A library over `count` presets "p000.milk" … at the top of the folder, loaded.
  std::shared_ptr<MilkdropPresets> loadedWith(int count) {
    // Three padded digits make the order by name the order by number, so presets()[1] is
    // "p001.milk".
    for (int i = 0; i < count; ++i) write(folder_ / fmt::format("p{:03}.milk", i), "[preset00]\n");
    auto presets = library();
    await(presets->load());
    return presets;
  }

  fs::path dir_;
  fs::path folder_;
  std::shared_ptr<base::Preferences> preferences_ = base::Preferences::inMemory();
  std::shared_ptr<state::AppSettings> settings_;
};

// Three starts over one folder: a first install, a start with the same archive, and one with a
// changed archive and a changed own preset.
TEST_F(MilkdropPresetsTest, FirstStartInstallsWhatShipsAndStartsOnTheOwnPreset) {
  const auto tree = dir_ / "shipped";
  write(tree / "Stock" / "Alpha.milk", "alpha");
  write(tree / "Stock" / "beta.MILK", "beta");
  write(tree / "! Transition" / "Fade.milk", "fade");
  write(tree / "Deep" / "! Transition" / "Kept.milk", "kept");
  write(tree / "textures" / "cloud.jpg", "jpeg");
  write(tree / "notes.milk.txt", "not a preset");
  const auto archive = archiveOf(tree, {"Stock", "! Transition", "Deep", "textures", "notes.milk.txt"});
  const OwnPreset own{"Kestrune/Kestrune - Lock.milk", "own v1"};

  auto presets = library(archive, {own});
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  bool sawUnpacking = false;
  std::vector<std::string> listedWhileUnpacking;
  // The state is sampled inside the notifications, because unpacking is over again once load()
  // returns. The handle is declared after the variables the lambda writes to, so it is destroyed
  // before them.
  auto listening = presets->listen([&] {
    sawUnpacking = sawUnpacking || presets->unpacking();
    // Only the first list seen during the unpacking is kept; later notifications find the vector
    // filled and leave it alone.
    if (presets->unpacking() && presets->scanned() && listedWhileUnpacking.empty())
      for (const auto& p : presets->presets()) listedWhileUnpacking.push_back(p.key);
    if (presets->unpacking()) progress.emplace_back(presets->unpackDone(), presets->unpackTotal());
  });
  await(presets->load());

  EXPECT_TRUE(sawUnpacking);
  EXPECT_EQ(listedWhileUnpacking, std::vector<std::string>{own.key}) << "our own preset shows while the rest unpacks";
  ASSERT_FALSE(progress.empty());
  // Six matches the files written into the tree, from Alpha.milk to notes.milk.txt. The archive
  // holds folder entries as well, which would have made the number higher.
  EXPECT_EQ(progress.back(), (std::pair<std::int64_t, std::int64_t>{6, 6}));
  EXPECT_TRUE(presets->scanned());
  EXPECT_FALSE(presets->unpacking());
  EXPECT_EQ(base::readFile(folder_ / "textures" / "cloud.jpg"), "jpeg");
  EXPECT_EQ(presets->textures(), (folder_ / "textures").string());
  EXPECT_EQ(base::readFile(folder_ / ".shipped-presets").size(), 40u);
  EXPECT_EQ(base::readFile(folder_ / ".kestrune-presets").size(), 40u);
  // Sorted by name without regard to case; the top-level transitions stay out, a deeper folder of that name not.
  std::vector<std::string> keys;
  for (const auto& p : presets->presets()) keys.push_back(p.key);
  // By path, "Deep" would come before "Stock"; by file name the order is Alpha, beta, Kept,
  // Kestrune, where "p" before "s" decides the last two. Keys keep the spelling on disk, as in
  // ".MILK".
  EXPECT_EQ(keys, (std::vector<std::string>{"Stock/Alpha.milk", "Stock/beta.MILK", "Deep/! Transition/Kept.milk",
                                            "Kestrune/Kestrune - Lock.milk"}));
  EXPECT_EQ(presets->presets()[1].name(), "beta");
  EXPECT_EQ(presets->presets()[1].group(), "Stock");
  EXPECT_TRUE(settings_->milkdropFavorites().contains(own.key));
  // Four presets could be picked, yet the first shuffle after the install has to give the own one.
  EXPECT_EQ(presets->shuffle()->key, own.key);

  // A second start unpacks nothing and does not make the own preset a favourite again, though it was removed.
  await(settings_->setMilkdropFavorites({own.key}, false));
  // This edit must come before the next two starts: the third one checks that it outlives an
  // archive with another Alpha.milk.
  write(folder_ / "Stock" / "Alpha.milk", "edited by the user");
  auto again = library(archive, {own});
  bool unpackedAgain = false;
  auto listeningAgain = again->listen([&] { unpackedAgain = unpackedAgain || again->unpacking(); });
  await(again->load());
  EXPECT_FALSE(unpackedAgain);
  EXPECT_FALSE(settings_->milkdropFavorites().contains(own.key));
  EXPECT_EQ(again->presets().size(), 4u);

  // A new archive keeps what the user changed; changed own presets replace theirs.
  write(tree / "Stock" / "Gamma.milk", "gamma");
  write(tree / "Stock" / "Alpha.milk", "alpha v2");
  // This archive holds only "Stock", with a new file and a changed one. Gamma.milk has to arrive
  // while the edited Alpha.milk stays; the own preset's text differs as well, and there the new
  // text wins.
  auto newer = library(archiveOf(tree, {"Stock"}), {{own.key, "own v2"}});
  await(newer->load());
  EXPECT_EQ(base::readFile(folder_ / "Stock" / "Alpha.milk"), "edited by the user");
  EXPECT_EQ(base::readFile(folder_ / "Stock" / "Gamma.milk"), "gamma");
  EXPECT_EQ(base::readFile(folder_ / "Kestrune" / "Kestrune - Lock.milk"), "own v2");
}

TEST_F(MilkdropPresetsTest, ListsNoLinksAndNothingOutsideTheFolder) {
  write(dir_ / "elsewhere.milk", "outside");
  write(folder_ / "Real.milk", "real");
  fs::create_symlink(dir_ / "elsewhere.milk", folder_ / "Linked.milk");
  // An archive entry that climbs out of the folder is skipped.
  const auto tree = dir_ / "climb";
  write(tree / "inner" / "x.milk", "x");
  const auto out = dir_ / "climb.tar.xz";
  std::string errors;
  // The transform turns the entry's name into "../../x.milk", and -P keeps tar from stripping the
  // leading "../" parts.
  ASSERT_EQ(fixtures::run({"tar", "-cJf", out.string(), "-C", (tree / "inner").string(), "--transform=s|^|../../|",
                           "-P", "x.milk"},
                          nullptr, &errors),
            0)
      << errors;
  auto presets = library(base::readFile(out));
  await(presets->load());
  // One entry means that the link was left out although its target is a readable preset. It is an
  // ASSERT because the next line reads index 0.
  ASSERT_EQ(presets->presets().size(), 1u);
  EXPECT_EQ(presets->presets()[0].key, "Real.milk");
  // Two steps up from "MilkDrop presets" is the parent of the test's folder, which is where the
  // entry would have landed.
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "x.milk"));
}

TEST_F(MilkdropPresetsTest, ABrokenArchiveIsTriedAgainAtTheNextStart) {
  write(folder_ / "Mine.milk", "mine");
  auto presets = library(std::string("not an archive"));
  await(presets->load());
  EXPECT_TRUE(presets->scanned());
  // No second start is run here. The test checks that the failed unpack left no marker, where the
  // successful install above leaves one of 40 bytes.
  EXPECT_FALSE(fs::exists(folder_ / ".shipped-presets"));
  ASSERT_EQ(presets->presets().size(), 1u);
}

TEST_F(MilkdropPresetsTest, AnUnpackStoppedMidwayLeavesNoTornPresetAndFinishesLater) {
  const auto tree = dir_ / "many";
  std::vector<std::string> names;
  for (int i = 0; i < 450; ++i) {
    names.push_back(fmt::format("p{:03}.milk", i));
    // All files are 4000 bytes long, so a cut one shows by its size alone. The letter runs from
    // "a" to "z" and starts over at the 27th file.
    write(tree / names.back(), std::string(4000, 'a' + i % 26));
  }
  const auto archive = archiveOf(tree, names);
  fs::create_directories(folder_);
  struct Stop {};
  // Throwing from the progress callback is what stops the unpack. Stop is a type of this test, so
  // no other error can pass for it; a report of 0 done lets the work go on.
  EXPECT_THROW(unpackPresets(archive, folder_,
                             [](std::int64_t done, std::int64_t) {
                               if (done >= 1) throw Stop{};
                             }),
               Stop);
  int whole = 0;
  // Looks at whatever lies in the folder, not just at presets, so a leftover temporary file fails
  // the extension check.
  for (const auto& entry : fs::directory_iterator(folder_)) {
    EXPECT_EQ(entry.path().extension(), ".milk") << entry.path();
    EXPECT_EQ(fs::file_size(entry.path()), 4000u);
    ++whole;
  }
  EXPECT_GT(whole, 0);
  EXPECT_LT(whole, 450) << "stopped after its first batch";
  // The library starts over the partly filled folder and has to end with each of the 450 presets
  // listed once.
  auto presets = library(archive);
  await(presets->load());
  EXPECT_EQ(presets->presets().size(), 450u);
}

TEST_F(MilkdropPresetsTest, WalksTheHistoryAndPicksAwayFromWhatShowedLately) {
  {
    // With a single preset a repeat is allowed, and each showing gets its own history entry.
    auto one = loadedWith(1);
    EXPECT_EQ(one->next()->key, "p000.milk");
    EXPECT_EQ(one->next()->key, "p000.milk");
    EXPECT_EQ(one->history().size(), 2u);
  }
  fs::remove_all(folder_);
  {
    auto two = loadedWith(2);
    const auto first = two->next()->key;
    for (int i = 0; i < 6; ++i) EXPECT_NE(two->next()->key, two->history()[two->history().size() - 2].key);
    EXPECT_NE(first, "");
  }
  fs::remove_all(folder_);
  auto many = loadedWith(64);
  std::vector<std::string> shown;
  for (int i = 0; i < 250; ++i) shown.push_back(many->next()->key);
  // Starts at 30 so that thirty earlier picks exist to compare with. Of 64 presets, that leaves 34
  // to choose from.
  for (std::size_t i = 30; i < shown.size(); ++i)
    for (std::size_t back = 1; back <= 30; ++back) ASSERT_NE(shown[i], shown[i - back]) << i;
  EXPECT_EQ(many->history().size(), MilkdropPresets::kHistory);
  // After 250 picks the index stands at the last of 200 entries, the oldest 50 having been
  // dropped.
  EXPECT_EQ(many->historyIndex(), 199);

  // Back twice, then forward through the same two before a new pick; a shuffle there drops the forward part.
  const auto newest = many->current()->key;
  // Entry 197 lies two steps before the newest at 199, which is where two calls of previous() must
  // arrive.
  const auto before = many->history()[197].key;
  many->previous();
  many->previous();
  EXPECT_EQ(many->current()->key, before);
  many->next();
  // The first next() goes from 197 to 198 and this one to 199, both out of the history, so no new
  // preset is picked.
  EXPECT_EQ(many->next()->key, newest);
  many->previous();
  // From 198 the shuffle drops entry 199 and puts its own pick there, so the index is 199 again.
  many->shuffle();
  EXPECT_EQ(many->historyIndex(), 199);
  EXPECT_NE(many->history()[198].key, "");
}

TEST_F(MilkdropPresetsTest, HiddenAndFailedPresetsAreNeverPicked) {
  auto presets = loadedWith(3);
  await(presets->setHiddenAll({presets->presets()[0]}, true));
  presets->failed(presets->presets()[1]);
  // p000 is hidden and p001 has failed, so p002 comes up each time, repeats included.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(presets->next()->key, "p002.milk");
  // Hiding the current preset moves on; with nothing left the walk stays where it is.
  const auto index = presets->historyIndex();
  await(presets->setHidden(presets->presets()[2]));
  EXPECT_EQ(presets->historyIndex(), index);
  EXPECT_FALSE(presets->next());
  EXPECT_EQ(presets->history().size(), static_cast<std::size_t>(index + 1));
  // Hiding bars new picks only: stepping back and forward through the history still shows the
  // hidden p002.
  presets->previous();
  EXPECT_EQ(presets->next()->key, "p002.milk");
}

TEST_F(MilkdropPresetsTest, FavouritesAndTheirFolders) {
  auto presets = loadedWith(2);
  const auto a = presets->presets()[0];
  await(presets->setFavorite(a, true));
  EXPECT_TRUE(presets->isFavorite(a));
  const auto id = presets->newFolder({a}, std::nullopt);
  // newFolder() hands back the id at once while the setting changes later, so the loop has to run
  // until the preset is in the folder.
  EXPECT_TRUE(
      base::runUntil([&] { return settings_->milkdropFolders().folderOf(a.key) == id; }, std::chrono::seconds(10)));
  EXPECT_EQ(settings_->milkdropFolders().folders.get(id)->name, "New folder");
  await(presets->renameFolder(id, "Calm"));
  EXPECT_EQ(settings_->milkdropFolders().folders.get(id)->name, "Calm");
  // Leaving the favourites takes the preset out of its folder too.
  await(presets->setFavorite(a, false));
  EXPECT_FALSE(presets->isFavorite(a));
  EXPECT_FALSE(settings_->milkdropFolders().folderOf(a.key));
}

TEST_F(MilkdropPresetsTest, ImportKeepsTheDroppedFoldersAndNeverReplacesAFile) {
  write(folder_ / "Mine.milk", "mine");
  auto presets = library();
  await(presets->load());
  const auto drop = dir_ / "drop";
  write(drop / "Pack" / "Top.milk", "top");
  write(drop / "Pack" / "sub" / "Inner.MILK", "inner");
  write(drop / "Pack" / "sub" / "cloud.PNG", "png");
  write(drop / "Pack" / "readme.txt", "words");
  write(drop / "Loose.milk", "loose");
  write(folder_ / "textures" / "stone.jpg", "kept");
  write(drop / "stone.jpg", "other");
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  const auto report = [&](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); };
  const std::vector<std::string> dropped = {(drop / "Pack").string(), (drop / "Loose.milk").string(),
                                            (drop / "stone.jpg").string(), (drop / "missing.milk").string()};

  // The three saved are Top.milk, Inner.MILK and Loose.milk. Textures, the text file and the
  // missing path appear neither in the result nor in the progress total.
  EXPECT_EQ(await(presets->import(dropped, report)), (MilkdropImport{.saved = 3}));
  EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 3}, {3, 3}}));
  EXPECT_EQ(base::readFile(folder_ / "Pack" / "sub" / "Inner.MILK"), "inner");
  EXPECT_EQ(base::readFile(folder_ / "Pack" / "Top.milk"), "top");
  EXPECT_EQ(base::readFile(folder_ / "Loose.milk"), "loose");
  EXPECT_EQ(base::readFile(folder_ / "textures" / "cloud.PNG"), "png") << "textures are flattened";
  EXPECT_EQ(base::readFile(folder_ / "textures" / "stone.jpg"), "kept");
  EXPECT_FALSE(fs::exists(folder_ / "Pack" / "readme.txt"));
  EXPECT_EQ(presets->presets().size(), 4u) << "the folder was scanned again";

  // The same drop again, and a drop of the presets folder itself or a preset in it, copy nothing.
  write(drop / "Pack" / "Top.milk", "changed");
  // Top.milk now has other content and still counts as already there: the place decides, not the
  // bytes.
  EXPECT_EQ(await(presets->import(dropped, {})), (MilkdropImport{.already = 3}));
  EXPECT_EQ(base::readFile(folder_ / "Pack" / "Top.milk"), "top");
  // The folder yields its four presets, and Mine.milk, named once more by itself, makes five.
  EXPECT_EQ(await(presets->import({folder_.string(), (folder_ / "Mine.milk").string()}, {})),
            (MilkdropImport{.already = 5}));
  EXPECT_EQ(await(presets->import({(drop / "Pack" / "readme.txt").string()}, {})), MilkdropImport{});
}

TEST_F(MilkdropPresetsTest, AFailedImportCopyIsCountedAndLeavesNothing) {
  auto presets = library();
  await(presets->load());
  const auto drop = dir_ / "drop";
  write(drop / "Pack" / "One.milk", "one");
  write(drop / "Two.milk", "two");
  write(drop / "tex" / "a.png", "png");
  // A file where the folder "Pack" would go, and one where "textures" is: the copies below them cannot be made.
  write(folder_ / "Pack", "in the way");
  // Removed first, because a file cannot be written where a folder of that name stands.
  fs::remove_all(folder_ / "textures");
  write(folder_ / "textures", "in the way");
  // One.milk and a.png fail, each in its own count, and Two.milk is still saved: a failed copy
  // does not end the import.
  EXPECT_EQ(
      await(presets->import({(drop / "Pack").string(), (drop / "Two.milk").string(), (drop / "tex").string()}, {})),
      (MilkdropImport{.saved = 1, .failed = 1, .failedTextures = 1}));
  for (const auto& entry : fs::recursive_directory_iterator(folder_))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  EXPECT_EQ(base::readFile(folder_ / "Two.milk"), "two");
}

}  // namespace
}  // namespace visualizer
