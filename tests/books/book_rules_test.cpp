/*
 * Checks what separates audiobooks from music: the rules for genres, tracks and albums, the choice
 * of libraries to ask for music, and whether a book is shown under the current selection. A
 * library filter is an optional set, where no value means every library and an empty set means
 * none. Music albums are filtered twice, first by the libraries asked and then by the albums that
 * come back.
 */
#include "books/book_rules.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "books/book.hpp"
#include "core/combined_backend.hpp"

namespace books {
namespace {

// The `load` lambda below captures by reference, so it is no coroutine itself and returns this
// one's task, whose frame owns the list.
base::Task<kz::AlbumList> answer(kz::AlbumList albums) { co_return albums; }

kz::Track trackIn(std::string library, std::vector<std::string> genres = {}, std::string key = "k",
                  std::optional<std::string> file = {}) {
  return kz::Track({.id = "f~t",
                    .title = "T",
                    .mediaKey = std::move(key),
                    .file = std::move(file),
                    .library = {library, library},
                    .genres = std::move(genres)});
}

TEST(BookRules, WhatCountsAsABook) {
  // Spaces around the genre and its case do not matter, not even for Ö, but the whole name must
  // match: "audiobookz" is no book.
  for (const auto* genre : {"Audiobook", "  audio books ", "HÖRBUCH", "livres audio", "lydbok"})
    EXPECT_TRUE(isBookGenre(genre)) << genre;
  for (const auto* genre : {"audio", "book", "audiobookz", ""}) EXPECT_FALSE(isBookGenre(genre)) << genre;

  const LibraryIds books = {"f~l2"};
  // Any one sign is enough: the library, one genre among several, or an .m4b ending in either the
  // media key or the file. An .m4a ending says nothing.
  EXPECT_TRUE(isBookTrack(trackIn("f~l2"), books));
  EXPECT_TRUE(isBookTrack(trackIn("f~l1", {"Rock", "Hörbücher"}), books));
  EXPECT_TRUE(isBookTrack(trackIn("f~l1", {}, "/a/Book.M4B"), books));
  EXPECT_TRUE(isBookTrack(trackIn("f~l1", {}, "item-9", "/a/book.m4b"), books));
  EXPECT_FALSE(isBookTrack(trackIn("f~l1", {"Rock"}, "/a/song.m4a"), books));

  const kz::Album music({.id = "a1", .title = "A", .library = {"f~l1", "Music"}, .genres = {"Jazz"}});
  const kz::Album shelved({.id = "a2", .title = "B", .library = {"f~l2", "Books"}});
  const kz::Album tagged({.id = "a3", .title = "C", .library = {"f~l1", "Music"}, .genres = {"Audiolibro"}});
  EXPECT_FALSE(isBookAlbum(music, books));
  EXPECT_TRUE(isBookAlbum(shelved, books));
  const auto kept = musicAlbums({music, shelved, tagged}, books);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]->id, "a1");
}

TEST(BookRules, MusicLibrariesLeaveTheBookLibrariesOut) {
  const std::vector<kz::Library> all = {{"l1", "Music"}, {"l2", "Books"}, {"l3", "More"}};
  // With no book libraries the selection passes through unchanged; once there are some, "every
  // library" has to be spelled out as the remaining ones.
  EXPECT_EQ(musicLibraries(std::nullopt, all, {}), std::nullopt);
  EXPECT_EQ(musicLibraries(std::set<std::string>{"l2"}, all, {}), (std::set<std::string>{"l2"}));
  EXPECT_EQ(musicLibraries(std::nullopt, all, {"l2"}), (std::set<std::string>{"l1", "l3"}));
  EXPECT_EQ(musicLibraries(std::set<std::string>{"l2", "l3"}, all, {"l2"}), (std::set<std::string>{"l3"}));

  int asked = 0;
  kz::LibraryFilter askedFor;
  const kz::Album music({.id = "a1", .title = "A", .library = {"l1", "Music"}});
  const kz::Album book({.id = "a2", .title = "B", .library = {"l1", "Music"}, .genres = {"audiobook"}});
  AlbumLoader load = [&](kz::LibraryFilter filter) -> base::Task<kz::AlbumList> {
    ++asked;
    askedFor = filter;
    return answer(kz::AlbumList({music, book}));
  };
  // Taking l2 from the selection {l2} leaves an empty set, which must not reach the loader as if
  // it meant every library.
  auto albums = base::runSync(musicAlbumsOf(load, std::set<std::string>{"l2"}, all, {"l2"}));
  EXPECT_TRUE(albums.empty());
  EXPECT_EQ(asked, 0);  // nothing left to ask
  // The filter leaves out l2, but a2 lies in the music library l1 and is dropped only afterwards,
  // by its genre.
  albums = base::runSync(musicAlbumsOf(load, std::nullopt, all, {"l2"}));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(askedFor, (std::set<std::string>{"l1", "l3"}));
  ASSERT_EQ(albums.size(), 1u);
  EXPECT_EQ(albums[0]->id, "a1");
}

TEST(BookRules, BookOnShowFollowsTheSelectionAndTurnedOffLibraries) {
  auto combined = core::CombinedBackend::make();
  combined->setLibrariesOff({"s~l9"});
  const auto bookIn = [](std::string id, std::string library) {
    return Book{.id = "b", .files = {kz::Track({.id = id, .title = "T", .library = {library, library}})}};
  };
  // A book without files, or whose file names no library, cannot be matched against the selection
  // and is shown.
  EXPECT_TRUE(bookOnShow(Book{.id = "empty"}, std::set<std::string>{"x"}, *combined));
  EXPECT_TRUE(bookOnShow(bookIn("f~t1", ""), std::set<std::string>{"x"}, *combined));
  // The selection holds no library with the prefix o, so it does not hide this book; below, {s~l2}
  // does hide one in s~l1.
  EXPECT_TRUE(bookOnShow(bookIn("o~t1", "o~l1"), std::set<std::string>{"x"}, *combined));
  // A library turned off hides its books even when nothing is selected.
  EXPECT_FALSE(bookOnShow(bookIn("s~t1", "s~l9"), std::nullopt, *combined));
  EXPECT_TRUE(bookOnShow(bookIn("s~t1", "s~l1"), std::nullopt, *combined));
  EXPECT_TRUE(bookOnShow(bookIn("s~t1", "s~l1"), std::set<std::string>{"s~l1"}, *combined));
  EXPECT_FALSE(bookOnShow(bookIn("s~t1", "s~l1"), std::set<std::string>{"s~l2"}, *combined));
}

}  // namespace
}  // namespace books
