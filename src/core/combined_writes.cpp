#include "core/combined_writes.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "base/text.hpp"
#include "core/combined_errors.hpp"
#include "core/combined_ids.hpp"

namespace core {
namespace {

using F = kz::MetadataField;

std::vector<std::string> untagged(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  out.reserve(list.size());
  for (const auto& id : list) out.push_back(ids::untag(id));
  return out;
}

bool isCredit(F field) {
  return field == F::artist || field == F::albumArtist || field == F::composer || field == F::conductor ||
         field == F::lyricist;
}

/// The names of tags for a sentence, each tag once.
std::string namesOf(const SourceRouter& router, const std::vector<std::string>& tags) {
  std::vector<std::string> names;
  for (const auto& tag : tags) names.push_back(router.nameOf(tag));
  return ids::andList(names);
}

}  // namespace

const std::vector<kz::MetadataField>& keepableFields(kz::ItemKind kind) {
  static const std::vector<F> artist = {F::title, F::sortTitle, F::summary};
  static const std::vector<F> album = {F::title,       F::sortTitle,    F::albumArtist, F::compilation, F::year,
                                       F::genres,      F::summary,      F::narrator,    F::series,      F::seriesPart,
                                       F::releaseType, F::originalYear, F::label};
  static const std::vector<F> track = {
      F::title,      F::sortTitle, F::artist,       F::album,        F::albumArtist, F::year,       F::trackNumber,
      F::discNumber, F::genres,    F::composer,     F::narrator,     F::series,      F::seriesPart, F::conductor,
      F::lyricist,   F::grouping,  F::discSubtitle, F::originalYear, F::moods,       F::comment,    F::bpm};
  switch (kind) {
    case kz::ItemKind::artist:
      return artist;
    case kz::ItemKind::album:
      return album;
    case kz::ItemKind::track:
      break;
  }
  return track;
}

std::vector<kz::MetadataField> CombinedWrites::editableFields(kz::ItemKind kind) const {
  std::vector<F> out;
  for (const auto& entry : core_->router.sources())
    for (auto field : entry.source->editableFields(kind))
      if (std::find(out.begin(), out.end(), field) == out.end()) out.push_back(field);
  return out;
}

std::set<kz::MetadataField> CombinedWrites::sourceTakes(const std::string& id, kz::ItemKind kind) const {
  auto owner = core_->router.ownerOf(id);
  if (kind == kz::ItemKind::artist && ids::isMadeUpArtist(id)) {
    if (owner && owner->editableFields(kz::ItemKind::track).contains(F::artist)) return {F::title};
    return {};
  }
  return owner ? owner->editableFields(kind) : std::set<F>{};
}

std::set<kz::MetadataField> CombinedWrites::editableFieldsFor(const std::string& id, kz::ItemKind kind) const {
  auto tag = ids::tagOf(id);
  if (core_->tagStore && tag && *tag != ids::kOpened && core_->router.byTag(*tag)) {
    const auto& all = keepableFields(kind);
    return {all.begin(), all.end()};
  }
  return sourceTakes(id, kind);
}

bool CombinedWrites::keepsPicture(const std::string& id, kz::ItemKind kind) const {
  if (kind != kz::ItemKind::artist || !core_->artistPhotos) return false;
  if (ids::isMadeUpArtist(id)) return true;
  auto owner = core_->router.ownerOf(id);
  return owner && !owner->canSetArtwork(kz::ItemKind::artist);
}

base::Task<> CombinedWrites::updateMetadata(kz::MetadataEdit edit) {
  if (edit.kind == kz::ItemKind::artist &&
      std::any_of(edit.ids.begin(), edit.ids.end(), [](const std::string& id) { return ids::isMadeUpArtist(id); })) {
    co_await keepOnMadeUp(std::move(edit));
    co_return;
  }
  if (edit.ids.empty()) co_return;
  auto route = core_->router.route(edit.ids.front());
  const auto raw = untagged(edit.ids);
  const auto rawLibrary = ids::untag(edit.libraryId);
  if (!core_->tagStore || route.tag == ids::kOpened) {
    co_await route.owner->updateMetadata(
        kz::MetadataEdit{edit.kind, raw, rawLibrary, std::move(edit.changes), std::move(edit.genresBefore)});
    co_return;
  }
  const auto stored = route.owner->editableFields(edit.kind);
  kz::MetadataChanges toSource, toKeep;
  for (const auto& [field, value] : edit.changes) {
    if (stored.contains(field)) {
      toSource.insert_or_assign(field, value);
    } else {
      toKeep.insert_or_assign(field, value);
    }
  }
  std::map<std::string, Identity> identities;
  if (!toKeep.empty() && edit.kind == kz::ItemKind::track) {
    try {
      for (const auto& track : co_await route.owner->tracksById(raw))
        identities[track->id] = Identity{track->file, ids::keyOf(track->title)};
    } catch (...) {
      base::log("what the kept tags would find the items by could not be read: {}",
                base::describe(std::current_exception()));
      identities.clear();
    }
  }
  std::set<F> sent;
  if (!toSource.empty()) {
    bool credits = false;
    for (const auto& [field, value] : toSource) {
      sent.insert(field);
      credits = credits || isCredit(field);
    }
    co_await route.owner->updateMetadata(kz::MetadataEdit{edit.kind, raw, rawLibrary, toSource, edit.genresBefore});
    core_->markDirty(route.tag, edit.kind, raw);
    if (ids::isServerTag(route.tag) && credits && onServerChanged) onServerChanged(route.owner);
  }
  if (!sent.empty() || !toKeep.empty())
    co_await core_->tagStore->updateInSlices(route.owner->sourceId(), edit.kind, sent, identities, raw, toKeep);
}

base::Task<> CombinedWrites::keepOnMadeUp(kz::MetadataEdit edit) {
  for (const auto& id : edit.ids) {
    auto tag = ids::tagOf(id);
    auto owner = tag ? core_->router.byTag(*tag) : nullptr;
    if (!core_->tagStore || !owner || *tag == ids::kOpened)
      throw NoSourceError("Nothing can keep what is typed for " + id);
    co_await core_->tagStore->updateInSlices(owner->sourceId(), kz::ItemKind::artist, {}, {}, {ids::untag(id)},
                                             edit.changes);
    const auto* title = edit.changes.get(F::title);
    const auto* text = title ? std::get_if<std::string>(title) : nullptr;
    if (text && !base::text::trim(*text).empty() && core_->onArtistMoved)
      core_->onArtistMoved(id, id, std::string(base::text::trim(*text)), false);
  }
}

base::Task<> CombinedWrites::updateArtwork(kz::ArtworkEdit edit) {
  const bool keep =
      std::any_of(edit.ids.begin(), edit.ids.end(), [&](const std::string& id) { return keepsPicture(id, edit.kind); });
  if (keep) {
    for (const auto& id : edit.ids) {
      auto owner = core_->router.ownerOf(id);
      if (!owner) continue;
      if (edit.image) {
        co_await core_->artistPhotos->set(owner->sourceId(), ids::untag(id), *edit.image);
      } else {
        co_await core_->artistPhotos->remove(owner->sourceId(), ids::untag(id));
      }
    }
    co_return;
  }
  if (edit.ids.empty()) co_return;
  auto route = core_->router.route(edit.ids.front());
  const auto raw = untagged(edit.ids);
  std::exception_ptr failure;
  try {
    co_await route.owner->updateArtwork(kz::ArtworkEdit{edit.kind, raw, ids::untag(edit.libraryId), edit.image});
  } catch (...) {
    failure = std::current_exception();
  }
  core_->markDirty(route.tag, edit.kind, raw);
  if (failure) std::rethrow_exception(failure);
}

base::Task<> CombinedWrites::updateBackground(kz::ArtworkEdit edit) {
  if (edit.ids.empty()) co_return;
  auto route = core_->router.route(edit.ids.front());
  co_await route.owner->updateBackground(
      kz::ArtworkEdit{edit.kind, untagged(edit.ids), ids::untag(edit.libraryId), edit.image});
}

base::Task<double> CombinedWrites::setRating(std::string id, double rating) {
  if (!ids::isMadeUpArtist(id)) {
    auto route = core_->router.route(id);
    co_return co_await route.owner->setRating(route.raw, rating);
  }
  auto owner = core_->router.ownerOf(id);
  const auto sourceId = owner ? owner->sourceId() : std::string();
  if (!core_->tagStore || sourceId.empty()) throw NoSourceError("Nothing can keep a rating for " + id);
  kz::MetadataChanges keep;
  std::set<F> drop;
  if (rating > 0) {
    keep.insert_or_assign(F::rating, rating);
  } else {
    drop.insert(F::rating);
  }
  co_await core_->tagStore->updateInSlices(sourceId, kz::ItemKind::artist, drop, {}, {ids::untag(id)}, keep);
  co_return rating;
}

base::Task<kz::AlbumMerge> CombinedWrites::mergeAlbums(std::string albumId, std::vector<std::string> otherIds) {
  auto route = core_->router.route(albumId);
  std::vector<std::string> otherTags;
  bool mixed = false;
  for (const auto& id : otherIds) {
    auto tag = ids::tagOf(id);
    if (tag != route.tag) mixed = true;
    if (tag && *tag != route.tag && std::find(otherTags.begin(), otherTags.end(), *tag) == otherTags.end())
      otherTags.push_back(*tag);
  }
  if (mixed) {
    std::vector<std::string> tags = {route.tag};
    tags.insert(tags.end(), otherTags.begin(), otherTags.end());
    throw MixedSourcesError("Albums merge in one place: these come from " + namesOf(core_->router, tags) + ".");
  }
  auto merge = co_await route.owner->mergeAlbums(route.raw, untagged(otherIds));
  merge.albumId = ids::tag(route.tag, merge.albumId);
  co_return merge;
}

base::Task<> CombinedWrites::useSource(kz::ItemKind kind, std::vector<std::string> ids,
                                       std::set<kz::MetadataField> fields) {
  if (!core_->tagStore) co_return;
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const auto& id : ids) {
    auto tag = ids::tagOf(id);
    if (!tag || *tag == ids::kOpened) continue;
    auto owner = core_->router.byTag(*tag);
    if (!owner) continue;
    const auto sourceId = owner->sourceId();
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == sourceId; });
    if (group == groups.end()) group = groups.insert(groups.end(), {sourceId, {}});
    group->second.push_back(ids::untag(id));
  }
  for (auto& [sourceId, raw] : groups) co_await core_->tagStore->updateInSlices(sourceId, kind, fields, {}, raw, {});
}

}  // namespace core
