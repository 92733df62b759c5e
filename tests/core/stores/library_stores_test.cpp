/*
 * Checks that the stores of a library opened from one folder keep their contents from one run to
 * the next, and that a folder that cannot be used still gives working stores. Library puts a fake
 * server into a combined backend, opens the stores and attaches them, so an edit made through the
 * backend lands in the stores and later shows in its albums.
 */
#include "core/stores/library_stores.hpp"

#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/loop.hpp"
#include "support/sources/fake_source.hpp"

using F = kz::MetadataField;

namespace {

// The running test's name is part of the path, so tests in this file don't meet each other's
// stores.
std::filesystem::path folderFor(const std::string& name) {
  return base::dataDir() / "stores" / testing::UnitTest::GetInstance()->current_test_info()->name() / name;
}

/// A combined library over one server that stores no album artists, with the stores of `folder` attached.
struct Library {
  std::shared_ptr<support::FakeSource> server = base::make<support::FakeSource>("jellyfin:one", "Den");
  std::shared_ptr<core::CombinedBackend> combined = core::CombinedBackend::make();
  core::LibraryStores stores;

  explicit Library(const std::filesystem::path& folder) {
    server->albumList = {server->album("b1", "Duets", "Band")};
    combined->setSources(nullptr, {{"s", server}});
    stores = base::runSync(
        core::openLibraryStores(folder, [](core::LibraryStore, std::exception_ptr) { FAIL() << "nothing fails"; }));
    core::attachStores(combined, stores);
  }
};

}  // namespace

TEST(LibraryStores, WhatIsKeptOnThisComputerSurvivesARestart) {
  const auto folder = folderFor("data");
  {
    // This library lives in an inner scope, so it is gone before the folder is opened again and
    // the second one has to read from disk.
    Library library(folder);
    kz::MetadataChanges changes;
    changes.insert_or_assign(F::albumArtist, std::vector<std::string>{"Ann Other"});
    // The ids join the source's key "s" and the server's own id "b1" with a tilde.
    base::runSync(
        library.combined->updateMetadata(kz::MetadataEdit{kz::ItemKind::album, {"s~b1"}, "s~l1", changes, {}}));
    int told = 0;
    library.combined->setOnFileTagsChanged([&] { ++told; });
    library.stores.fileTags->onFilesRead("jellyfin:one", false);
    EXPECT_EQ(told, 1) << "the reading service tells the library of files read";
  }
  EXPECT_TRUE(std::filesystem::exists(folder / "tags.db"));
  EXPECT_TRUE(std::filesystem::exists(folder / "file_tags.db"));

  Library again(folder);
  auto albums = base::runSync(again.combined->albums(std::nullopt));
  ASSERT_EQ(albums.size(), 1u);
  // The new fake server again says "Band", so this name can only come from the stored edit.
  EXPECT_EQ(albums[0]->artistName, "Ann Other");
}

TEST(LibraryStores, AFolderThatCannotHoldThemGivesStoresForThisRunOnly) {
  const auto blocked = folderFor("blocked");
  std::filesystem::create_directories(blocked.parent_path());
  // Only the parent folder was made, so this file takes the very path the stores need as a folder.
  std::ofstream(blocked) << "a file where the folder should be";
  std::vector<core::LibraryStore> failed;
  auto stores = base::runSync(
      core::openLibraryStores(blocked, [&](core::LibraryStore store, std::exception_ptr) { failed.push_back(store); }));
  // The callback names these two in this order, yet all four stores are there to use.
  EXPECT_EQ(failed, (std::vector{core::LibraryStore::keptTags, core::LibraryStore::fileTags}));
  ASSERT_TRUE(stores.keptTags && stores.fileTags && stores.artistPhotos && stores.artistsIndex);
  kz::MetadataChanges changes;
  changes.insert_or_assign(F::title, std::string("Kept anyway"));
  // The edit is accepted and can be read back from the same store object, though its folder could
  // not be opened.
  EXPECT_TRUE(
      base::runSync(stores.keptTags->updateInSlices("jellyfin:one", kz::ItemKind::album, {}, {}, {"b1"}, changes)));
  EXPECT_EQ(stores.keptTags->kept("jellyfin:one", kz::ItemKind::album, "b1")->text(F::title), "Kept anyway");
}
