/*
 * Turns an edit of titles, numbers, genres and the like into PUT requests to a Plex server.
 * updateMetadata is the entry: it sends a track's album and year changes to the parent albums
 * through editTrackAlbums, gathers the rest into one list of query parameters and hands that to
 * putEdit. Genres of albums take a longer way, because the albums' styles have a say in them:
 * genresOfAlbums reads each album first and groups those that need the same request. The caches
 * kept by the backend are dropped after the writes, even when one of them failed.
 */
#include <algorithm>
#include <exception>
#include <variant>

#include <fmt/format.h>

#include "backends/plex/mapping.hpp"
#include "backends/plex/plex_backend.hpp"
#include "backends/remote/edit_values.hpp"
#include "backends/remote/loose.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace backends::plex {
namespace {

using base::Json;
using kz::MetadataField;
using remote::member;

// These are the numbers Plex gives its item types; the same "9" and "10" select albums and tracks
// in the listing requests.
std::string typeOf(kz::ItemKind kind) {
  switch (kind) {
    case kz::ItemKind::artist:
      return "8";
    case kz::ItemKind::album:
      return "9";
    case kz::ItemKind::track:
      return "10";
  }
  // Reached only for a value outside the three enumerators, which is then treated as a track.
  return "10";
}

/// The value's text: a list of names joined by "; ", a number in decimal, empty for a cleared field.
std::string valueText(const kz::MetadataValue& value) {
  // The visitor has to return std::string from each branch, hence the explicit return type.
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          return "";
        } else if constexpr (std::is_same_v<V, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
          return std::to_string(v);
        } else if constexpr (std::is_same_v<V, double>) {
          // fmt writes the shortest form that reads back as the same number, so 4.5 gives "4.5"
          // where std::to_string would give "4.500000".
          return fmt::format("{}", v);
        } else if constexpr (std::is_same_v<V, bool>) {
          return v ? "1" : "0";
        } else {
          // Whatever is left is a list of strings; {"Rock", "Pop"} becomes "Rock; Pop".
          return base::text::join(v, "; ");
        }
      },
      value);
}

/// The Plex name of a field that is written as one locked value; none for the others.
std::optional<std::string> plainName(MetadataField field) {
  switch (field) {
    case MetadataField::title:
      return "title";
    case MetadataField::sortTitle:
      return "titleSort";
    // trackOf reads a track's own artist from originalTitle, so the edit has to go to the same
    // member.
    case MetadataField::artist:
      return "originalTitle";
    // A track's year does not get this far: updateMetadata moves it to the album beforehand.
    case MetadataField::year:
      return "year";
    case MetadataField::trackNumber:
      return "index";
    case MetadataField::discNumber:
      return "parentIndex";
    case MetadataField::summary:
      return "summary";
    // Genres have a query form of their own, and a track's album is written to the album item, so
    // neither has a plain name. updateMetadata passes over a field that has no name here and is
    // not the genres.
    default:
      return std::nullopt;
  }
}

// Adds two parameters for one field, such as title.value=Blue and title.locked=1. The lock keeps a
// later metadata refresh on the server from replacing the value.
void addLocked(base::QueryParams& params, const std::string& name, std::string value) {
  params.emplace_back(name + ".value", std::move(value));
  params.emplace_back(name + ".locked", "1");
}

void append(base::QueryParams& to, const base::QueryParams& more) { to.insert(to.end(), more.begin(), more.end()); }

}  // namespace

// Genres {"Rock", "Pop"} with "Jazz" removed give genre[0].tag.tag=Rock, genre[1].tag.tag=Pop,
// genre[].tag.tag-=Jazz and genre.locked=1. The lock is sent even when both lists are empty.
// Styles are mentioned only when at least one has to go; the ones to keep are then listed along
// with it.
base::QueryParams genreQuery(const std::vector<std::string>& genres, const std::vector<std::string>& removed,
                             const std::vector<std::string>& keepStyles, const std::vector<std::string>& removeStyles) {
  base::QueryParams out;
  for (std::size_t i = 0; i < genres.size(); ++i) out.emplace_back(fmt::format("genre[{}].tag.tag", i), genres[i]);
  if (!removed.empty()) out.emplace_back("genre[].tag.tag-", base::text::join(removed, ","));
  out.emplace_back("genre.locked", "1");
  if (!removeStyles.empty()) {
    for (std::size_t i = 0; i < keepStyles.size(); ++i)
      out.emplace_back(fmt::format("style[{}].tag.tag", i), keepStyles[i]);
    out.emplace_back("style[].tag.tag-", base::text::join(removeStyles, ","));
    out.emplace_back("style.locked", "1");
  }
  return out;
}

std::set<MetadataField> PlexBackend::editableFields(kz::ItemKind kind) const {
  switch (kind) {
    case kz::ItemKind::artist:
      return {MetadataField::title, MetadataField::sortTitle, MetadataField::summary};
    case kz::ItemKind::album:
      return {MetadataField::title, MetadataField::sortTitle, MetadataField::year, MetadataField::genres,
              MetadataField::summary};
    // Album and year are offered for a track although they belong to its album: changing them
    // changes the album, and so what its other tracks show.
    case kz::ItemKind::track:
      return {MetadataField::title, MetadataField::sortTitle, MetadataField::artist,      MetadataField::album,
              MetadataField::year,  MetadataField::genres,    MetadataField::trackNumber, MetadataField::discNumber};
  }
  return {};
}

// Merges the albums `ids` into `target`. The traits are dropped for all libraries, as no library
// is given here, and only after the request has succeeded; a throwing send leaves them as they
// were.
base::Task<> PlexBackend::merge(std::string target, std::vector<std::string> ids) {
  co_await send("PUT", "/library/metadata/" + base::uri::escape(target) + "/merge",
                {{"ids", base::text::join(ids, ",")}});
  dropTraits();
}

// One item is addressed by its own path. Several go through their section, where the "id" and
// "type" parameters say which items are meant, so callers must put both into `params`.
base::Task<> PlexBackend::putEdit(std::vector<std::string> ids, std::string libraryId, base::QueryParams params) {
  if (ids.size() == 1) {
    co_await send("PUT", "/library/metadata/" + base::uri::escape(ids.front()), std::move(params));
  } else {
    co_await send("PUT", "/library/sections/" + base::uri::escape(libraryId) + "/all", std::move(params));
  }
}

base::Task<> PlexBackend::updateMetadata(kz::MetadataEdit edit) {
  if (edit.kind == kz::ItemKind::track &&
      (edit.changes.contains(MetadataField::album) || edit.changes.contains(MetadataField::year))) {
    // Runs before the other changes, and a failure here ends the edit before any of them is sent.
    // The two fields are erased afterwards so that they are not written to the track as well.
    co_await editTrackAlbums(edit);
    edit.changes.erase(MetadataField::album);
    edit.changes.erase(MetadataField::year);
    if (edit.changes.empty()) co_return;
  }
  // The failure is held back because the caches below must be dropped first: some requests may
  // have reached the server before one failed.
  std::exception_ptr failure;
  bool grouped = false;
  try {
    // The lambda captures nothing and takes all it needs as parameters. Those are copied into the
    // coroutine's frame and outlive each suspension, and the shared pointer keeps the backend
    // alive until the last request is done.
    grouped = co_await [](std::shared_ptr<PlexBackend> self, kz::MetadataEdit edit) -> base::Task<bool> {
      base::QueryParams params{
          {"type", typeOf(edit.kind)}, {"id", base::text::join(edit.ids, ",")}, {"includeExternalMedia", "1"}};
      for (const auto& [field, value] : edit.changes) {
        if (const auto name = plainName(field)) {
          addLocked(params, *name, valueText(value));
        } else if (field == MetadataField::genres && edit.kind != kz::ItemKind::album) {
          const auto genres = remote::namesOf(value);
          std::vector<std::string> removed;
          // Names are compared exactly, so going from "rock" to "Rock" both sets the new spelling
          // and removes the old one.
          for (const auto& before : edit.genresBefore)
            if (std::find(genres.begin(), genres.end(), before) == genres.end()) removed.push_back(before);
          append(params, genreQuery(genres, removed, {}, {}));
        }
      }
      std::vector<std::pair<std::vector<std::string>, base::QueryParams>> groups;
      const auto genres = edit.changes.find(MetadataField::genres);
      // Stays empty unless an album's genres change. Each entry holds album ids and the genre
      // query that suits all of them.
      if (edit.kind == kz::ItemKind::album && genres != edit.changes.end())
        groups = co_await self->genresOfAlbums(edit.ids, remote::namesOf(genres->second));
      if (groups.size() == 1) append(params, groups.front().second);
      // With no group or a single one, everything fits into this one request. With two or more,
      // the genres follow group by group, and this request is needed only for the other fields: a
      // title and genres over two groups take three requests, genres alone take two.
      if (groups.size() < 2 || edit.changes.size() > 1) co_await self->putEdit(edit.ids, edit.libraryId, params);
      if (groups.size() >= 2) {
        for (const auto& [ids, query] : groups) {
          base::QueryParams own{{"type", "9"}, {"id", base::text::join(ids, ",")}};
          append(own, query);
          co_await self->putEdit(ids, edit.libraryId, std::move(own));
        }
      }
      co_return !groups.empty();
    }(std::static_pointer_cast<PlexBackend>(shared_from_this()), edit);
  } catch (...) {
    failure = std::current_exception();
  }
  // Set from the edit itself, since `grouped` is still false when the lambda threw.
  if (edit.kind == kz::ItemKind::album && edit.changes.contains(MetadataField::genres)) grouped = true;
  if (edit.kind == kz::ItemKind::album && grouped) dropTraits(edit.libraryId);
  // With the library's entry gone, genreAlbumsIn finds no key for a track genre and reads that
  // list anew.
  if (edit.kind == kz::ItemKind::track && edit.changes.contains(MetadataField::genres))
    trackGenreKeys_.erase(edit.libraryId);
  if (failure) std::rethrow_exception(failure);
}

// Works out, album by album, what has to be sent so that genres and styles together show the
// wanted names. For wanted {"Rock", "Ambient"} and an album with styles {"ambient", "Drone"} and
// genre "Pop", it sets the genre "Rock", keeps the style "ambient", drops "Drone" and removes
// "Pop". "Ambient" is not set as a genre because the style already supplies it. Names are matched
// ignoring case.
base::Task<std::vector<std::pair<std::vector<std::string>, base::QueryParams>>> PlexBackend::genresOfAlbums(
    std::vector<std::string> ids, std::vector<std::string> genres) {
  std::set<std::string> wanted;
  for (const auto& genre : genres) wanted.insert(base::text::toLower(genre));
  // Albums share a group when `set`, `keep` and `drop` are equal. `removeGenres` takes no part in
  // that and collects the unwanted genres of all its albums.
  struct Group {
    std::vector<std::string> set;
    std::vector<std::string> keep;
    std::vector<std::string> drop;
    std::vector<std::string> ids;
    std::vector<std::string> removeGenres;
  };
  std::vector<Group> groups;
  // Ids are read in runs of at most kIdsPerRequest, which bounds the length of the request path;
  // groups carry on across runs.
  for (std::size_t at = 0; at < ids.size(); at += kIdsPerRequest) {
    std::vector<std::string> run;
    for (std::size_t i = at; i < std::min(ids.size(), at + kIdsPerRequest); ++i)
      run.push_back(base::uri::escape(ids[i]));
    const auto answer = co_await getJson("/library/metadata/" + base::text::join(run, ","));
    for (const auto& item : metadataOf(answer)) {
      const auto styles = tagsOf(member(item, "Style"));
      const auto own = tagsOf(member(item, "Genre"));
      std::set<std::string> styleKeys;
      for (const auto& style : styles) styleKeys.insert(base::text::toLower(style));
      Group outcome;
      for (const auto& genre : genres)
        if (!styleKeys.contains(base::text::toLower(genre))) outcome.set.push_back(genre);
      for (const auto& style : styles)
        (wanted.contains(base::text::toLower(style)) ? outcome.keep : outcome.drop).push_back(style);
      // Sorted so that two albums listing the same styles in a different order still land in one
      // group.
      outcome.keep = sortedIgnoringCase(std::move(outcome.keep));
      outcome.drop = sortedIgnoringCase(std::move(outcome.drop));
      auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
        return g.set == outcome.set && g.keep == outcome.keep && g.drop == outcome.drop;
      });
      if (group == groups.end()) group = groups.insert(groups.end(), std::move(outcome));
      group->ids.push_back(remote::idText(member(item, "ratingKey")).value_or(""));
      // Adds each unwanted genre once per spelling. An album with "Pop" and one with "Jazz" can
      // thus share one request that removes both.
      for (const auto& genre : own)
        if (!wanted.contains(base::text::toLower(genre)) &&
            std::find(group->removeGenres.begin(), group->removeGenres.end(), genre) == group->removeGenres.end())
          group->removeGenres.push_back(genre);
    }
  }
  std::vector<std::pair<std::vector<std::string>, base::QueryParams>> out;
  out.reserve(groups.size());
  for (auto& group : groups)
    out.emplace_back(group.ids, genreQuery(group.set, sortedIgnoringCase(group.removeGenres), group.keep, group.drop));
  co_return out;
}

// Applies a track edit's album title and year to the albums the tracks are on. Tracks from several
// albums that get one album title have those albums merged into the first, which is then renamed.
base::Task<> PlexBackend::editTrackAlbums(kz::MetadataEdit edit) {
  std::vector<std::string> escaped;
  escaped.reserve(edit.ids.size());
  for (const auto& id : edit.ids) escaped.push_back(base::uri::escape(id));
  const auto answer = co_await getJson("/library/metadata/" + base::text::join(escaped, ","));
  std::vector<std::string> albums;
  for (const auto& item : metadataOf(answer)) {
    const auto album = base::json::str(item, "parentRatingKey");
    // Several tracks of one album name the same parent, which must be edited once; the order of
    // the answer decides which album comes first and so becomes the merge target.
    if (album && std::find(albums.begin(), albums.end(), *album) == albums.end()) albums.push_back(*album);
  }
  if (albums.empty()) co_return;
  const auto title = edit.changes.find(MetadataField::album);
  // Only a text renames the album; a cleared value leaves both title and albums alone.
  if (title != edit.changes.end() && std::holds_alternative<std::string>(title->second)) {
    if (albums.size() > 1) {
      co_await merge(albums.front(), std::vector<std::string>(albums.begin() + 1, albums.end()));
      // The merged albums are gone, so the year below must go to the remaining one only.
      albums.resize(1);
    }
    co_await send("PUT", "/library/metadata/" + base::uri::escape(albums.front()),
                  {{"type", "9"},
                   {"id", albums.front()},
                   {"title.value", std::get<std::string>(title->second)},
                   {"title.locked", "1"}});
  }
  const auto year = edit.changes.find(MetadataField::year);
  if (year == edit.changes.end()) co_return;
  for (const auto& album : albums) {
    kz::MetadataEdit albumEdit{.kind = kz::ItemKind::album, .ids = {album}, .libraryId = edit.libraryId};
    albumEdit.changes[MetadataField::year] = year->second;
    // Goes back through updateMetadata as an album edit, which does not enter the track branch
    // again, so the recursion ends after one step.
    co_await updateMetadata(std::move(albumEdit));
  }
}

}  // namespace backends::plex
