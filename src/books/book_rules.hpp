// What counts as an audiobook, decided in this one place for the player, the screens, search and the editors.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/task.hpp"
#include "kz_core/album.hpp"
#include "kz_core/library.hpp"
#include "kz_core/music_backend.hpp"
#include "kz_core/track.hpp"

namespace books {

struct Book;

using LibraryIds = std::set<std::string>;

/// Whether a genre names audiobooks: its trimmed, lower-cased form is one of the audiobook genre names (in
/// English, Spanish, German, French, Dutch, Swedish, Danish and Norwegian).
bool isBookGenre(std::string_view genre);

/// The track is in one of the book libraries, has an audiobook genre, or its file or media key ends in ".m4b".
bool isBookTrack(const kz::Track& track, const LibraryIds& bookLibraries);

/// The album is in one of the book libraries or has an audiobook genre.
bool isBookAlbum(const kz::Album& album, const LibraryIds& bookLibraries);

/// The albums that are no audiobooks, in their order.
std::vector<kz::Album> musicAlbums(const std::vector<kz::Album>& albums, const LibraryIds& bookLibraries);

/// The libraries to ask for music: without book libraries the selection unchanged; else the selection (or every
/// library of the source when there is none) less the book libraries.
kz::LibraryFilter musicLibraries(const kz::LibraryFilter& selection, const std::vector<kz::Library>& libraries,
                                 const LibraryIds& bookLibraries);

/// Loads albums for a library selection.
using AlbumLoader = std::function<base::Task<kz::AlbumList>(kz::LibraryFilter)>;

/// The albums of the music libraries only: the loader is asked for `musicLibraries`, an empty list answers at once
/// when no library is left, and audiobook albums are dropped from what it answers.
base::Task<std::vector<kz::Album>> musicAlbumsOf(AlbumLoader load, kz::LibraryFilter selection,
                                                 std::vector<kz::Library> libraries, LibraryIds bookLibraries);

/// Whether a book shows under the selection: true when its first file has no library or comes from opened files;
/// false when its library is turned off in the combined library; else whether the selection holds the library
/// (true without a selection).
bool bookOnShow(const Book& book, const kz::LibraryFilter& selection, const kz::MusicBackend& combined);

}  // namespace books
