/*
 * Finds the release types and styles of a section's albums and lays them over albums read
 * elsewhere. Reads are cached by section, and callers that come while one runs share its task. A
 * read fetches the section's change stamp and its formats, subformats and styles, then either
 * lists the albums of each value or reads the albums' details in batches, whichever takes fewer
 * requests. A failed read is logged, leaves the cache and counts as no traits, so albums are still
 * shown without them.
 */
#include <algorithm>
#include <exception>

#include "backends/plex/mapping.hpp"
#include "backends/plex/plex_backend.hpp"
#include "backends/plex/run_at_most.hpp"
#include "backends/plex/section_listing.hpp"
#include "backends/remote/loose.hpp"
#include "backends/remote/stable_order.hpp"
#include "backends/remote/strict.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "kz_core/release_type.hpp"
#include "kz_core/slicer.hpp"

namespace backends::plex {
namespace {

using base::Json;
using remote::member;

constexpr remote::ItemContext kTag{.item = "tag", .server = kServerInMessages};
// Used for the cost estimate; the batches themselves are cut by `kIdsPerRequest`.
constexpr std::int64_t kAlbumsPerDetail = 40;

std::string idOf(const Json& item, const kz::Library&) {
  return remote::requiredText(item, "ratingKey", {.item = "album", .server = kServerInMessages});
}

std::optional<std::pair<std::string, AlbumTraits>> traitsOfAlbum(const Json& item, const kz::Library&) {
  AlbumTraits traits{.kinds = kindsOf(tagsOf(member(item, "Format")), tagsOf(member(item, "Subformat"))),
                     .styles = sortedIgnoringCase(tagsOf(member(item, "Style")))};
  // An album with neither gets no entry, and `traited` then returns it unchanged.
  if (traits.kinds.empty() && traits.styles.empty()) return std::nullopt;
  return std::pair(remote::requiredText(item, "ratingKey", {.item = "album", .server = kServerInMessages}),
                   std::move(traits));
}

/// What reading by album costs in requests, for a section of `albums` albums.
std::int64_t costByAlbum(std::int64_t albums) {
  // One page more for each started `kMaxPageSize` beyond the first page: a single album over
  // `kFirstPageSize` already makes it 2.
  const std::int64_t idPages =
      albums <= kFirstPageSize ? 1 : 1 + (albums - kFirstPageSize + kMaxPageSize - 1) / kMaxPageSize;
  // Rounds up as well: 81 albums take (81 + 39) / 40 = 3 detail requests.
  return idPages + (albums + kAlbumsPerDetail - 1) / kAlbumsPerDetail;
}

kz::Album traited(const kz::Album& album, const SectionTraits& traits) {
  const auto found = traits.find(album->id);
  if (found == traits.end()) return album;
  const auto& [kinds, styles] = found->second;
  return album.copyWith([&](kz::AlbumData& d) {
    // When the kinds give no release type, the album keeps the one it has.
    if (auto type = kz::releaseTypeOf(kinds)) d.releaseType = std::move(type);
    d.genres = withStyles(d.genres, styles);
  });
}

}  // namespace

// The first of the three members that is not null, as text: an "updatedAt" of 170 beside a
// "scannedAt" of 180 gives "170". A section with none of them gets "null", which is still a stamp,
// so its read stays cached.
std::string changeStampOf(const Json& section) {
  for (const auto* key : {"contentChangedAt", "updatedAt", "scannedAt"}) {
    const auto* value = base::json::find(section, key);
    if (value == nullptr || value->is_null()) continue;
    return value->is_string() ? value->get<std::string>() : base::json::dump(*value);
  }
  return "null";
}

base::Task<SectionTraits> PlexBackend::traitsOf(kz::Library library) {
  if (const auto found = traits_.find(library.id); found != traits_.end()) return *found->second->done;
  // A read that ends at once has already left the cache; its outcome still goes to this caller.
  return *startTraits(library)->done;
}

// None while the read is still running as well as when there is no read; it neither waits nor
// starts one.
std::optional<SectionTraits> PlexBackend::finishedTraits(const std::string& sectionId) const {
  const auto found = traits_.find(sectionId);
  if (found == traits_.end()) return std::nullopt;
  return found->second->values;
}

std::shared_ptr<PlexBackend::TraitsRead> PlexBackend::startTraits(const kz::Library& library) {
  auto read = std::make_shared<TraitsRead>();
  // Entered before the read begins: a read that ends at once removes its own entry, and entering
  // it afterwards would leave a finished failure in the cache.
  traits_[library.id] = read;
  read->done = finishTraits(library, read);
  return read;
}

base::Task<SectionTraits> PlexBackend::finishTraits(kz::Library library, std::shared_ptr<TraitsRead> read) {
  std::exception_ptr failure;
  try {
    auto result = co_await readTraits(library, read);
    read->values = result;
    const auto entry = traits_.find(library.id);
    // A result without a stamp goes to those waiting but is not kept, so the next call reads
    // again. The comparison with `read` spares a newer read that has taken the place of this one.
    if (!read->stamp && entry != traits_.end() && entry->second == read) traits_.erase(entry);
    co_return result;
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    base::log("plex: the release types and styles of section {} were not read: {}", library.id, error.what());
  } catch (...) {
    base::log("plex: the release types and styles of section {} were not read", library.id);
  }
  const auto entry = traits_.find(library.id);
  if (entry != traits_.end() && entry->second == read) traits_.erase(entry);
  co_return SectionTraits{};
}

// `kind` is both the last part of this path and, later, the name of the filter that lists a
// value's albums, so the two must stay the same word.
base::Task<std::vector<PlexBackend::TraitValue>> PlexBackend::traitValues(kz::Library library, std::string kind) {
  const auto answer = co_await sectionJson(
      library.id, "/library/sections/" + base::uri::escape(library.id) + "/" + kind, {{"type", "9"}});
  std::vector<TraitValue> out;
  const auto& directory = member(member(answer, "MediaContainer"), "Directory");
  if (directory.is_array())
    for (const auto& entry : directory)
      out.push_back({kind, remote::requiredText(entry, "title", kTag), remote::requiredText(entry, "key", kTag)});
  co_return out;
}

base::Task<SectionTraits> PlexBackend::readTraits(kz::Library library, std::shared_ptr<TraitsRead> read) {
  // All four requests are started before the first is awaited, so that they overlap.
  auto sections = sectionJson(library.id, "/library/sections");
  auto formats = traitValues(library, "format");
  auto subformats = traitValues(library, "subformat");
  auto styles = traitValues(library, "style");
  std::vector<TraitValue> formatList;
  std::vector<TraitValue> subformatList;
  std::vector<TraitValue> styleList;
  // Keeps the first failure of the section list or the formats until all four tasks have been
  // awaited.
  std::exception_ptr failure;
  try {
    const auto answer = co_await sections;
    const auto& directory = member(member(answer, "MediaContainer"), "Directory");
    if (directory.is_array())
      for (const auto& entry : directory)
        if (remote::idText(member(entry, "key")) == library.id) {
          read->stamp = changeStampOf(entry);
          break;
        }
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    formatList = co_await formats;
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  try {
    // A failure here, or with the styles below, leaves that list empty; the other traits are still
    // read.
    subformatList = co_await subformats;
  } catch (...) {
  }
  try {
    styleList = co_await styles;
  } catch (...) {
  }
  if (failure) std::rethrow_exception(failure);

  std::vector<TraitValue> values;
  // The order of `values` becomes the order of kinds and styles within each album: formats by
  // title, then subformats as ranked, then styles by title.
  formatList = remote::stableSorted(std::move(formatList), [](const auto& a, const auto& b) {
    return base::text::toLower(a.title) < base::text::toLower(b.title);
  });
  for (auto& format : formatList)
    if (base::text::toLower(base::text::trim(format.title)) != "album") values.push_back(std::move(format));
  std::vector<std::string> subformatTitles;
  // Subformats with the same title count once, with the key of the first; `emplace` does not
  // replace it.
  std::map<std::string, std::string> firstKey;
  for (const auto& subformat : subformatList) {
    if (!firstKey.contains(subformat.title)) subformatTitles.push_back(subformat.title);
    firstKey.emplace(subformat.title, subformat.key);
  }
  for (auto& title : ranked(subformatTitles)) values.push_back({"subformat", title, firstKey[title]});
  styleList = remote::stableSorted(std::move(styleList), [](const auto& a, const auto& b) {
    return base::text::toLower(a.title) < base::text::toLower(b.title);
  });
  for (auto& style : styleList) values.push_back(std::move(style));

  // Reading by album takes at least 2 requests, one page of ids and one of details, so with up to
  // 2 values it can't win and the count isn't worth asking for.
  if (values.size() > 2) {
    // A page of size 0 brings the total without any albums.
    const auto counted =
        co_await sectionJson(library.id, "/library/sections/" + base::uri::escape(library.id) + "/all", {{"type", "9"}},
                             {{"X-Plex-Container-Start", "0"}, {"X-Plex-Container-Size", "0"}});
    const auto albums = remote::integer(member(counted, "MediaContainer"), "totalSize", kTag).value_or(0);
    // 100 albums that fit on the first page cost 1 + 3 = 4 requests, so reading by album wins from
    // 5 values on. Without a total, the albums are listed by value.
    if (albums > 0 && costByAlbum(albums) < static_cast<std::int64_t>(values.size()))
      co_return co_await readTraitsByAlbum(library);
  }

  // One slot per value, made beforehand, so that jobs can end in any order and the result still
  // follows `values`.
  auto listed = std::make_shared<std::vector<std::vector<std::string>>>(values.size());
  co_await runAtMost(kSectionGatePlaces, values.size(), [this, library, values, listed](std::size_t index) {
    // Captures nothing and takes everything as parameters, because a coroutine keeps its
    // parameters in its frame but not the captures of its lambda. `self` keeps the backend alive
    // for the job.
    return [](std::shared_ptr<PlexBackend> self, kz::Library library, TraitValue value,
              std::shared_ptr<std::vector<std::vector<std::string>>> listed, std::size_t index) -> base::Task<> {
      (*listed)[index] = co_await self->sectionAll<std::string>(library, "9", {{value.kind, value.key}}, idOf, {}, 1);
    }(std::static_pointer_cast<PlexBackend>(shared_from_this()), library, values[index], listed, index);
  });

  SectionTraits out;
  for (std::size_t i = 0; i < values.size(); ++i)
    for (const auto& id : (*listed)[i]) {
      auto& traits = out[id];
      (values[i].kind == "style" ? traits.styles : traits.kinds).push_back(values[i].title);
    }
  co_return out;
}

base::Task<SectionTraits> PlexBackend::readTraitsByAlbum(kz::Library library) {
  const auto ids = co_await sectionAll<std::string>(library, "9", {}, idOf, {}, 1);
  auto batches = std::make_shared<std::vector<std::string>>();
  // The last batch may be shorter; a section without albums makes no batch and gives an empty map.
  for (std::size_t at = 0; at < ids.size(); at += kIdsPerRequest) {
    const auto end = std::min(ids.size(), at + kIdsPerRequest);
    batches->push_back(
        base::text::join(std::vector<std::string>(ids.begin() + long(at), ids.begin() + long(end)), ","));
  }
  auto found = std::make_shared<std::vector<std::vector<std::pair<std::string, AlbumTraits>>>>(batches->size());
  co_await runAtMost(kSectionGatePlaces, batches->size(), [this, library, batches, found](std::size_t index) {
    return [](std::shared_ptr<PlexBackend> self, kz::Library library, std::string batch,
              std::shared_ptr<std::vector<std::vector<std::pair<std::string, AlbumTraits>>>> found,
              std::size_t index) -> base::Task<> {
      (*found)[index] = co_await self->traitsOfBatch(library, batch);
    }(std::static_pointer_cast<PlexBackend>(shared_from_this()), library, (*batches)[index], found, index);
  });
  SectionTraits out;
  for (auto& batch : *found)
    for (auto& [id, traits] : batch) out[id] = std::move(traits);
  co_return out;
}

base::Task<std::vector<std::pair<std::string, AlbumTraits>>> PlexBackend::traitsOfBatch(kz::Library library,
                                                                                        std::string batch) {
  // The written-out type lets `mappedGet` deduce its item type, which it could not do from the
  // function's name.
  ItemMapper<std::optional<std::pair<std::string, AlbumTraits>>> mapper = traitsOfAlbum;
  auto page = co_await mappedGet(library, "/library/metadata/" + batch, {}, {}, "/library/metadata/…", mapper);
  std::vector<std::pair<std::string, AlbumTraits>> out;
  for (auto& value : page.values)
    if (value) out.push_back(std::move(*value));
  co_return out;
}

base::Task<kz::AlbumList> PlexBackend::withTraits(kz::Library library, kz::AlbumList albums,
                                                  std::optional<base::Task<SectionTraits>> traits) {
  // Checked first, so that an empty list does not start a read of the whole section.
  if (albums.empty()) co_return albums;
  // Uses the caller's own read when it passes one, otherwise the cached or a new one.
  const auto values = co_await (traits ? std::move(*traits) : traitsOf(library));
  if (values.empty()) co_return albums;
  // `values` can be captured by reference because it lives in this coroutine's frame until the
  // mapping has ended.
  co_return co_await kz::mapInSlices(albums, [&values](const kz::Album& album) { return traited(album, values); });
}

kz::Album PlexBackend::traitedIfRead(kz::Album album) const {
  const auto values = finishedTraits(album->library.id);
  // With no finished read the album comes back as it is.
  if (!values || values->empty()) return album;
  return traited(album, *values);
}

}  // namespace backends::plex
