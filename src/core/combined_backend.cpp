/*
 * Presents the local source and the servers as one backend. An id carries the tag of its source: a
 * call about one item routes by that tag, hands the source its own raw id or untagged track, and
 * lays the kept values and the tag over albums and tracks that come back. Questions about the
 * whole are put to the sources in turn and their answers joined. Playlists, snapshots, indexes,
 * writes, pages and listings are separate parts that share one core, and this code passes news of
 * changes between them.
 */
#include "core/combined_backend.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "core/combined_ids.hpp"
#include "core/combined_items.hpp"
#include "core/fan_out.hpp"

namespace core {
namespace {

/// Whether a stored photo's name is a plain file name, which cannot lead out of the photo folder.
bool isPlainFileName(std::string_view name) {
  // The length 3 is given so that the null character counts among the refused ones; a view made
  // from the literal alone would end before it.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

/// Where a track without a number sorts: after every numbered one.
constexpr int kUnnumbered = 1 << 30;

}  // namespace

// The way to a complete object: `writes_`, `pages_` and `listings_` need a shared pointer to the
// finished backend, which does not exist while its constructor runs. Until this returns,
// `listings_` is not set.
std::shared_ptr<CombinedBackend> CombinedBackend::make(std::shared_ptr<kz::MusicBackend> opened) {
  auto core = std::make_shared<CombinedCore>();
  core->router.setOpened(std::move(opened));
  auto combined = base::make<CombinedBackend>(core);
  combined->writes_->setCombined(combined);
  combined->pages_->setCombined(combined);
  // The backend owns the core, and the core owns the file tags that hold this callback, so a
  // strong pointer here would close a ring and keep all of them alive.
  core->fileTags->onChanged = [weak = std::weak_ptr(combined)] {
    auto alive = weak.lock();
    if (!alive) return;
    alive->snapshots_->forgetKept(true);
    if (alive->onFileTagsChanged_) alive->onFileTagsChanged_();
  };
  combined->listings_ = base::make<CombinedListings>(core, combined, combined->snapshots_, combined->indexes_);
  return combined;
}

// The parts are given `core_`, not the parameter, which is empty once moved from. `writes_` and
// `pages_` are made in the body because they take the snapshots and indexes made before them.
CombinedBackend::CombinedBackend(std::shared_ptr<CombinedCore> core)
    : core_(std::move(core)),
      playlists_(base::make<CombinedPlaylists>(core_)),
      snapshots_(base::make<KeptSnapshots>(core_)),
      indexes_(base::make<ArtistIndexes>(core_)) {
  writes_ = base::make<CombinedWrites>(core_, indexes_);
  pages_ = base::make<ArtistPages>(core_, snapshots_, indexes_);
  // Held weakly, so the callback does not itself keep the indexes alive and does nothing once they
  // are gone.
  writes_->onServerChanged = [indexes = std::weak_ptr(indexes_)](std::shared_ptr<kz::MusicBackend> server) {
    if (auto alive = indexes.lock()) alive->serverChanged(server);
  };
}

void CombinedBackend::setFileTagSources(std::set<std::string> tags, bool byPerson) {
  const auto changed = core_->fileTags->setFileTagSources(std::move(tags), byPerson);
  // The new choice is already stored at this point; a choice that did not come from the person, or
  // that changed nothing, leaves the indexes as they are.
  if (!byPerson || changed.empty()) return;
  // Only the servers whose files are now read, or no longer read, have indexes to build again.
  for (const auto& tag : changed)
    if (auto source = core_->router.byTag(tag); source && ids::isServerTag(tag)) indexes_->markChanged(*source);
  indexes_->scheduleCheck(ArtistIndexes::kSoon);
}

// While the reading goes on, only the kept snapshots are dropped, so screens can show the new
// tags. The index is told once, at the end, since building it anew for each step would repeat the
// work. The listener is told in both cases.
void CombinedBackend::filesRead(const std::string& sourceId, bool finished) {
  snapshots_->forgetKept(true);
  if (finished)
    for (const auto& server : servers())
      if (server->sourceId() == sourceId) indexes_->serverChanged(server);
  if (onFileTagsChanged_) onFileTagsChanged_();
}

// A partial forgetting leaves the indexes alone; only a full one asks for a check of them.
void CombinedBackend::forgetKept(bool all) {
  snapshots_->forgetKept(all);
  if (all) indexes_->scheduleCheck(ArtistIndexes::kSoon);
}

void CombinedBackend::setSources(std::shared_ptr<kz::MusicBackend> local, std::vector<SourceEntry> servers) {
  // The router comes first, so that the steps after it, which share the core, work against the new
  // sources and not the old ones.
  core_->router.setSources(std::move(local), std::move(servers));
  core_->fileTags->sourcesChanged();
  forgetKept(true);
  indexes_->sourcesChanged();
}

kz::Track CombinedBackend::plainTrack(const kz::Track& track, const std::string& tag) {
  // Made on first use and kept for the run; it never gains a source, split or store.
  static const CombinedCore plain;
  return layTrack(plain, track, taggerOf(tag), std::nullopt, std::nullopt);
}

std::vector<std::pair<std::string, std::string>> CombinedBackend::taggedSourceIds() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [tag, sourceId] : core_->router.sourceIds()) out.emplace_back(tag, sourceId);
  return out;
}

std::optional<kz::AwaySource> CombinedBackend::awaySource(const std::string& tag) const {
  const auto name = core_->offlineNames.find(tag);
  // The offline name decides: a tag without one gives none, even if it stands among the signed-out
  // tags.
  if (name == core_->offlineNames.end()) return std::nullopt;
  return kz::AwaySource{name->second, core_->signedOutTags.contains(tag)};
}

void CombinedBackend::unreachable(const std::string& tag) const {
  // The local source has no server tag and is therefore never reported.
  if (!ids::isServerTag(tag) || !core_->onUnreachable) return;
  for (const auto& entry : core_->router.serverEntries())
    if (entry.tag == tag) core_->onUnreachable(entry.source);
}

std::vector<kz::Library> CombinedBackend::libraries() const {
  std::vector<kz::Library> out;
  for (const auto& entry : core_->router.sources()) {
    for (const auto& library : entry.source->libraries()) {
      // Tested with the library's id as the source gives it, before `libraryOf` makes the combined
      // form.
      if (core_->isOff(entry.tag, library.id)) continue;
      out.push_back(libraryOf(*core_, library, taggerOf(entry.tag)));
    }
  }
  return out;
}

// True when at least one source, the local one included, passes the test, and false with no
// sources. It says that an ability exists somewhere, not that the owner of a given item has it;
// for artwork, `canSetArtworkOf` and `canRemoveArtworkOf` ask the owner.
template <class Test>
bool CombinedBackend::anySource(Test test) const {
  const auto sources = core_->router.sources();
  return std::any_of(sources.begin(), sources.end(), [&](const SourceEntry& entry) { return test(*entry.source); });
}

bool CombinedBackend::isLocalConnection() const {
  // With no servers this is true, as nothing is reached over a remote connection; one server that
  // is not local makes it false. The local source is not asked.
  const auto& servers = core_->router.serverEntries();
  return std::all_of(servers.begin(), servers.end(),
                     [](const SourceEntry& entry) { return entry.source->isLocalConnection(); });
}

bool CombinedBackend::writesTags() const {
  const auto& servers = core_->router.serverEntries();
  // The first server answers for all of them, and the local source is asked only when there are no
  // servers.
  if (!servers.empty()) return servers.front().source->writesTags();
  return local() && local()->writesTags();
}

std::vector<kz::StreamCodec> CombinedBackend::transcodeCodecs() const {
  std::vector<kz::StreamCodec> out;
  // Keeps the order of first appearance: servers offering A, B and then B, C give A, B, C.
  for (const auto& entry : core_->router.serverEntries())
    for (auto codec : entry.source->transcodeCodecs())
      if (std::find(out.begin(), out.end(), codec) == out.end()) out.push_back(codec);
  return out;
}

bool CombinedBackend::canMergeAlbums() const {
  return anySource([](const kz::MusicBackend& s) { return s.canMergeAlbums(); });
}
bool CombinedBackend::canFixMatch() const {
  return anySource([](const kz::MusicBackend& s) { return s.canFixMatch(); });
}
bool CombinedBackend::canSetBackground() const {
  return anySource([](const kz::MusicBackend& s) { return s.canSetBackground(); });
}
bool CombinedBackend::canRemoveBackground() const {
  return anySource([](const kz::MusicBackend& s) { return s.canRemoveBackground(); });
}
bool CombinedBackend::supportsPlaylistCovers() const {
  return anySource([](const kz::MusicBackend& s) { return s.supportsPlaylistCovers(); });
}
bool CombinedBackend::listsComposers() const {
  return anySource([](const kz::MusicBackend& s) { return s.listsComposers(); });
}
bool CombinedBackend::canSetArtwork(kz::ItemKind kind) const {
  return anySource([kind](const kz::MusicBackend& s) { return s.canSetArtwork(kind); });
}
bool CombinedBackend::canRemoveArtwork(kz::ItemKind kind) const {
  return anySource([kind](const kz::MusicBackend& s) { return s.canRemoveArtwork(kind); });
}

std::set<kz::MetadataField> CombinedBackend::editableFields(kz::ItemKind kind) const {
  auto fields = writes_->editableFields(kind);
  return {fields.begin(), fields.end()};
}

bool CombinedBackend::canSetArtworkOf(const std::string& id, kz::ItemKind kind) const {
  auto owner = ownerOf(id);
  // An id without an owner falls back to what the sources can do in general. A refusal is not
  // final, because a picture may be kept here instead of on the source.
  if ((owner ? owner->canSetArtwork(kind) : canSetArtwork(kind))) return true;
  return keepsPicture(id, kind);
}

bool CombinedBackend::canRemoveArtworkOf(const std::string& id, kz::ItemKind kind) const {
  auto owner = ownerOf(id);
  if ((owner ? owner->canRemoveArtwork(kind) : canRemoveArtwork(kind))) return true;
  return keepsPicture(id, kind);
}

std::set<kz::MetadataField> CombinedBackend::keptFields(const std::string& id, kz::ItemKind kind,
                                                        const std::optional<std::string>& albumId) const {
  std::set<kz::MetadataField> out;
  auto tag = ids::tagOf(id);
  // Items of the opened source, and ids without a tag, have no kept values to report.
  if (!core_->keeping() || !tag || *tag == ids::kOpened) return out;
  if (auto kept = core_->kept(*tag, kind, ids::untag(id)))
    for (const auto& [field, value] : kept->values) out.insert(field);
  // A track also shows values kept for its album, under the track's own field names: a title kept
  // for the album counts as the track's `album` field. Without this, a track whose album was
  // renamed here would seem to have only the source's values.
  if (kind == kz::ItemKind::track && albumId) {
    if (auto album = core_->kept(*tag, kz::ItemKind::album, ids::untag(*albumId))) {
      if (album->has(kz::MetadataField::albumArtist)) out.insert(kz::MetadataField::albumArtist);
      if (album->has(kz::MetadataField::title)) out.insert(kz::MetadataField::album);
      if (album->has(kz::MetadataField::originalYear)) out.insert(kz::MetadataField::originalYear);
    }
  }
  return out;
}

std::vector<std::string> CombinedBackend::keptMoods() const {
  std::vector<std::string> out;
  if (!core_->tagStore) return out;
  std::set<std::string> seen;
  for (const auto& entry : core_->router.sources())
    for (const auto& [id, kept] : core_->tagStore->itemsOf(entry.source->sourceId(), kz::ItemKind::track))
      for (const auto& mood : kept.names(kz::MetadataField::moods))
        if (seen.insert(base::text::toLower(mood)).second) out.push_back(mood);
  return out;
}

kz::Track CombinedBackend::keptOver(const kz::Track& track) const {
  auto tag = ids::tagOf(track->id);
  if (!core_->keeping() || !tag || *tag == ids::kOpened || !core_->router.byTag(*tag)) return track;
  // `trackOf` expects a track in the source's own form, as in `tracksForAlbum`, so the tag is
  // taken off first and put on again with the kept values.
  return trackOf(*core_, untagTrack(*core_, track), *tag);
}

// The source is asked with its raw id, and its answer gets the same route's tag, so that later
// calls about the album come back to that source.
base::Task<std::optional<kz::Album>> CombinedBackend::album(std::string albumId) {
  auto route = core_->router.route(albumId);
  auto found = co_await reportingUnreachable(route.owner, route.owner->album(route.raw), core_->onUnreachable);
  if (!found) co_return std::nullopt;
  co_return albumOf(*core_, *found, route.tag);
}

base::Task<kz::TrackList> CombinedBackend::tracksForAlbum(std::string albumId) {
  auto route = core_->router.route(albumId);
  auto answer =
      co_await reportingUnreachable(route.owner, route.owner->tracksForAlbum(route.raw), core_->onUnreachable);
  // The position in the source's answer goes along with each track, to settle ties in the sort
  // below.
  std::vector<std::pair<kz::Track, std::size_t>> made;
  bool moved = false;
  for (std::size_t i = 0; i < answer.size(); ++i) {
    auto track = trackOf(*core_, answer[i], route.tag);
    // Compared before the track is moved into the list on the next line, and only for the two
    // numbers the sort uses. Where no kept value changed them, the source's own order stands, even
    // if it does not follow the numbers.
    moved = moved || track->index != answer[i]->index || track->discNumber != answer[i]->discNumber;
    made.emplace_back(std::move(track), i);
  }
  if (moved) {
    std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) {
      auto key = [](const auto& each) {
        // A missing disc counts as disc 1, and a missing number goes to the end of its disc. The
        // last member makes equal keys keep the source's order, which `std::sort` alone would not
        // promise. If 1, 2, 3 arrive and the first is kept as number 4, the result is 2, 3, 4.
        return std::tuple(each.first->discNumber.value_or(1), each.first->index.value_or(kUnnumbered), each.second);
      };
      return key(a) < key(b);
    });
  }
  std::vector<kz::Track> out;
  out.reserve(made.size());
  for (auto& [track, at] : made) out.push_back(std::move(track));
  co_return out;
}

base::Task<std::optional<kz::Lyrics>> CombinedBackend::lyrics(kz::Track track) {
  auto route = core_->router.route(track->id);
  // The source knows only its own ids, so the tagged track is turned back into the source's form
  // before it is handed over. The calls below that take a track do the same.
  co_return co_await route.owner->lyrics(untagTrack(*core_, track));
}

std::string CombinedBackend::streamUri(const kz::Track& track, kz::StreamQuality quality,
                                       std::optional<kz::StreamCodec> codec) const {
  auto route = core_->router.route(track->id);
  return route.owner->streamUri(untagTrack(*core_, track), quality, codec);
}

std::optional<kz::StreamCodec> CombinedBackend::transcodeFor(const kz::Track& track,
                                                             std::optional<kz::StreamCodec> codec,
                                                             kz::StreamQuality quality) const {
  auto route = core_->router.route(track->id);
  return route.owner->transcodeFor(untagTrack(*core_, track), codec, quality);
}

std::optional<std::string> CombinedBackend::imageUri(const std::string& imageId, int size) const {
  if (imageId.empty()) return std::nullopt;
  auto owner = ownerOf(imageId);
  const auto raw = ids::untag(imageId);
  // An artist photo kept by the application has the owner's tag but is not known to the owner, so
  // it must be caught before the call to the source. "a.jpg" after the prefix is looked up in the
  // photo store, while "../a.jpg" gives none and is not passed on.
  if (raw.starts_with(ids::kPhoto)) {
    const auto name = std::string_view(raw).substr(ids::kPhoto.size());
    if (!owner || !core_->artistPhotos || !isPlainFileName(name)) return std::nullopt;
    return core_->artistPhotos->uriOf(owner->sourceId(), std::string(name));
  }
  if (!owner) return std::nullopt;
  return owner->imageUri(raw, size);
}

std::optional<std::string> CombinedBackend::backgroundUri(const std::string& imageId, int width) const {
  auto owner = imageId.empty() ? nullptr : ownerOf(imageId);
  if (!owner) return std::nullopt;
  return owner->backgroundUri(ids::untag(imageId), width);
}

base::Task<std::optional<std::string>> CombinedBackend::findBackground(std::string artistId) {
  // A made-up artist exists only in the combined view, so no source could be asked about it.
  if (ids::isMadeUpArtist(artistId)) co_return std::nullopt;
  auto route = core_->router.route(artistId);
  auto found = co_await route.owner->findBackground(route.raw);
  if (!found) co_return std::nullopt;
  // Tagged so that `backgroundUri` can later find the same owner from the image id alone.
  co_return ids::tag(route.tag, *found);
}

base::Task<std::vector<kz::AlbumMatch>> CombinedBackend::albumMatches(std::string albumId,
                                                                      std::optional<std::string> title,
                                                                      std::optional<std::string> artist) {
  auto route = core_->router.route(albumId);
  co_return co_await route.owner->albumMatches(route.raw, std::move(title), std::move(artist));
}

base::Task<bool> CombinedBackend::fixAlbumMatch(std::string albumId, kz::AlbumMatch match) {
  auto route = core_->router.route(albumId);
  co_return co_await route.owner->fixAlbumMatch(route.raw, std::move(match));
}

base::Task<> CombinedBackend::reportPlayback(kz::Track track, kz::PlaybackState state,
                                             std::chrono::milliseconds position) {
  auto route = core_->router.route(track->id);
  co_await route.owner->reportPlayback(untagTrack(*core_, track), state, position);
}

base::Task<std::optional<kz::RemotePlace>> CombinedBackend::bookPlace(std::vector<kz::Track> tracks) {
  if (tracks.empty()) co_return std::nullopt;
  // Taken before the loop, which removes the tag that the route is read from. The first track
  // decides for the whole list, so the tracks must all belong to one source.
  auto route = core_->router.route(tracks.front()->id);
  for (auto& track : tracks) track = untagTrack(*core_, track);
  co_return co_await route.owner->bookPlace(std::move(tracks));
}

base::Task<> CombinedBackend::keepBookPlace(std::vector<kz::Track> tracks, int index,
                                            std::chrono::milliseconds position) {
  if (tracks.empty()) co_return;
  auto route = core_->router.route(tracks.front()->id);
  // Tracks are replaced in place and none is dropped, so `index` still points at the same track in
  // the list the source receives.
  for (auto& track : tracks) track = untagTrack(*core_, track);
  co_await route.owner->keepBookPlace(std::move(tracks), index, position);
}

// Falls back to the combined backend itself, so the caller gets something to call even for an id
// that no source owns.
std::shared_ptr<kz::MusicBackend> ownerFor(const std::shared_ptr<CombinedBackend>& combined, const std::string& id) {
  if (auto owner = combined->ownerOf(id)) return owner;
  return combined;
}

std::vector<std::shared_ptr<kz::MusicBackend>> ownersFor(const std::shared_ptr<CombinedBackend>& combined,
                                                         const std::vector<std::string>& ids) {
  std::vector<std::shared_ptr<kz::MusicBackend>> out;
  for (const auto& id : ids) {
    auto owner = ownerFor(combined, id);
    // Each owner appears once, in the order first met: ids from A, B and A give A, B. Ids without
    // an owner share a single entry, the combined backend.
    if (std::find(out.begin(), out.end(), owner) == out.end()) out.push_back(owner);
  }
  return out;
}

std::vector<std::string> savedOnSource(const std::shared_ptr<CombinedBackend>& combined, kz::ItemKind kind,
                                       const std::vector<std::string>& ids, const std::set<kz::MetadataField>& fields) {
  std::vector<std::string> out;
  for (const auto& id : ids) {
    const auto takes = combined->sourceTakes(id, kind);
    // One matching field is enough for the id to be listed, and an empty set of fields lists
    // nothing. The result keeps the order of `ids`, repeats included.
    if (std::any_of(fields.begin(), fields.end(), [&](kz::MetadataField f) { return takes.contains(f); }))
      out.push_back(id);
  }
  return out;
}

}  // namespace core
