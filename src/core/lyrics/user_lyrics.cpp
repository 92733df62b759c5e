/*
 * Decides whether added lyrics go into a .lrc file beside the audio or into the store, and undoes
 * that choice later. Adding checks the file's tags, plans the target and its other readers, asks
 * before replacing, and only then writes; the store takes the text when an earlier step rules the
 * file out. For a file it writes, the program records the path and a fingerprint of the text.
 * Removal deletes a .lrc file only while that fingerprint still matches and no other audio file is
 * known to read it.
 */
#include "core/lyrics/user_lyrics.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/error.hpp"
#include "core/combined_ids.hpp"

namespace core::lyrics {
namespace {

namespace fs = std::filesystem;

std::string nameIn(const std::string& path) { return fs::path(path).filename().string(); }

std::vector<std::string> namesOf(const std::vector<std::string>& paths) {
  std::vector<std::string> names;
  names.reserve(paths.size());
  for (const auto& path : paths) names.push_back(nameIn(path));
  return names;
}

kz::Bytes bytesOf(const std::string& text) { return kz::Bytes(std::vector<std::uint8_t>(text.begin(), text.end())); }

}  // namespace

std::optional<std::string> UserLyrics::audioOf(const kz::Track& track) {
  if (!ids::isFolderItem(track->id) || track->mediaKey.empty()) return std::nullopt;
  return track->mediaKey;
}

std::optional<std::string> UserLyrics::sidecarNameOf(const kz::Track& track) {
  const auto audio = audioOf(track);
  if (!audio) return std::nullopt;
  // Only the last extension is replaced: "a.b.flac" gives "a.b.lrc". The disk is not consulted,
  // whereas plan prefers a .lrc file that already exists.
  return fs::path(*audio).stem().string() + ".lrc";
}

base::Task<std::optional<kz::Lyrics>> UserLyrics::lyrics(UserKey key) {
  const auto stored = co_await store_->read(std::move(key));
  if (!stored) co_return std::nullopt;
  co_return kz::parseLyrics(stored->text, kz::LyricsSource::user);
}

base::Task<std::optional<AddedLyrics>> UserLyrics::add(UserKey key, kz::Track track, std::string text,
                                                       UserLyricsFrom from, ReplaceQuestion replace) {
  co_await store_->loaded();
  AddedTo to = AddedTo::device;
  if (const auto audio = audioOf(track)) {
    // Each case that leaves the switch sets the reason reported and goes on to the store write at
    // the end.
    switch (co_await tags(*audio, text)) {
      case Tags::outranked:
        to = AddedTo::outranked;
        break;
      case Tags::unreadable:
        to = AddedTo::tagsUnreadable;
        break;
      case Tags::fine: {
        const auto planned = co_await plan(*audio, std::move(replace));
        // The user declined, so nothing is written, to the store either.
        if (!planned) co_return std::nullopt;
        // A plan without a target means that the folder could not be examined. The key and the
        // text are copied here because the store write below still needs them if this fails.
        if (planned->target && co_await writeBeside(key, *audio, *planned, text, from))
          co_return AddedLyrics{AddedTo::folder, nameIn(*planned->target), planned->readers};
        to = AddedTo::unwritable;
        break;
      }
    }
  }
  co_await store_->write(std::move(key), std::move(text), from);
  co_return AddedLyrics{to, std::nullopt, {}};
}

base::Task<UserLyrics::Tags> UserLyrics::tags(std::string audio, std::string text) {
  const auto parsed = kz::parseLyrics(text, kz::LyricsSource::user);
  // Only plain lyrics can be outranked by synced tags, so for synced text, or text that does not
  // parse, the audio file is not read.
  if (!parsed || (*parsed)->synced) co_return Tags::fine;
  try {
    co_return co_await sidecars_->syncedTags(audio) ? Tags::outranked : Tags::fine;
  } catch (const base::Cancelled&) {
    // Cancelling must get past the handler below, which would otherwise report unreadable tags and
    // let add carry on to the store.
    throw;
  } catch (...) {
    co_return Tags::unreadable;
  }
}

// Collects who else is affected by the target. If the folder shows song.mp3 as a sibling of
// song.flac and the store links song.ogg to the same .lrc file, then recorded holds song.ogg and
// readers holds both.
base::Task<std::optional<UserLyrics::Plan>> UserLyrics::plan(std::string audio, ReplaceQuestion replace) {
  Plan planned;
  std::optional<std::string> existing;
  try {
    existing = co_await sidecars_->find(audio);
    const std::string target = existing.value_or(fs::path(audio).replace_extension(".lrc").string());
    auto readers = co_await sidecars_->siblings(audio);
    for (const auto& other : co_await store_->audioFor(target)) {
      if (other == audio) continue;
      planned.recorded.push_back(other);
      if (std::find(readers.begin(), readers.end(), other) == readers.end()) readers.push_back(other);
    }
    planned.target = target;
    planned.readers = std::move(readers);
  } catch (const std::system_error&) {
    co_return Plan{};  // the folder cannot be examined: the lyrics go to the store
  }
  // Asked outside the try block, so that an error from the question is not taken for a folder that
  // cannot be examined.
  if (existing && !co_await replace(nameIn(*existing), namesOf(planned.readers))) co_return std::nullopt;
  co_return planned;
}

base::Task<bool> UserLyrics::writeBeside(UserKey key, std::string audio, Plan plan, std::string text,
                                         UserLyricsFrom from) {
  // The present records are noted before anything changes, to be put back if the file cannot be
  // written.
  UserLyricsStore::SidecarChanges undo{{audio, co_await store_->sidecar(audio)}};
  for (const auto& other : plan.recorded) undo.emplace_back(other, co_await store_->sidecar(other));
  // The fingerprint is taken from the same text that is written below, as written() later compares
  // it with the file. The other files' records of this path are cleared, since they describe the
  // content being replaced.
  UserLyricsStore::SidecarChanges moved{{audio, SidecarRecord{*plan.target, fingerprintOf(text)}}};
  for (const auto& other : plan.recorded) moved.emplace_back(other, std::nullopt);
  // The store is updated before the file. Were the program to stop between the two, the record
  // would not match an older file, which removal then leaves alone; in the other order a new file
  // could be left that no record claims.
  co_await store_->update({{key, std::nullopt}}, std::move(moved));
  try {
    co_await sidecars_->write(*plan.target, bytesOf(text));
    co_return true;
  } catch (const std::system_error&) {
  }
  // Restores the records, but stores the new text under the key and not what was there before, so
  // the added lyrics are not lost.
  co_await store_->update({{key, StoredLyrics{from, text}}}, std::move(undo));
  co_return false;
}

base::Task<RemovedLyrics> UserLyrics::remove(UserKey key, kz::Track track) {
  RemovedLyrics result;
  result.removed = co_await store_->remove(std::move(key));
  const auto audio = audioOf(track);
  if (!audio) co_return result;
  // A .lrc file that cannot be read to compare fails the removal and keeps its record: treating it as changed
  // would forget for good that the program wrote it.
  const auto record = co_await written(*audio);
  // There is no record, or the file has changed since: it is now someone else's, so the record
  // goes and the file stays.
  if (!record) {
    co_await store_->setSidecar(*audio);
    co_return result;
  }
  const auto others = co_await siblings(*audio);
  // Who reads the file is unknown, so both file and record stay and a later removal can try again.
  if (!others) {
    result.uncheckedName = nameIn(record->path);
    co_return result;
  }
  if (others->empty()) {
    co_await sidecars_->remove(record->path);
    result.removed = true;
  } else {
    result.keptName = nameIn(record->path);
    result.keptFor = namesOf(*others);
    result.keptForPaths = *others;
  }
  // Comes after the deletion, so that a deletion that throws leaves the record in place. A file
  // kept for others loses its record too, and a later removal no longer considers it.
  co_await store_->setSidecar(*audio);
  co_return result;
}

// Goes through the checks of remove without changing anything. A .lrc file that cannot be read
// gives false here, where remove would fail.
base::Task<bool> UserLyrics::canRemove(UserKey key, kz::Track track) {
  if (co_await store_->read(std::move(key))) co_return true;
  const auto audio = audioOf(track);
  if (!audio) co_return false;
  try {
    if (!co_await written(*audio)) co_return false;
  } catch (const std::system_error&) {
    co_return false;
  }
  const auto others = co_await siblings(*audio);
  co_return others && others->empty();
}

// The record of the .lrc file, given only while the file still has the recorded fingerprint.
// Errors from reading the file are passed on, so that callers can tell "changed" from "cannot
// tell".
base::Task<std::optional<SidecarRecord>> UserLyrics::written(std::string audio) {
  const auto record = co_await store_->sidecar(audio);
  if (!record) co_return std::nullopt;
  const auto print = co_await sidecars_->fingerprint(record->path);
  if (print != record->print) co_return std::nullopt;
  co_return record;
}

// None means that the folder could not be listed, while an empty list means that no other file
// reads the .lrc; only the latter permits deleting it.
base::Task<std::optional<std::vector<std::string>>> UserLyrics::siblings(std::string audio) {
  try {
    co_return co_await sidecars_->siblings(audio);
  } catch (const std::system_error&) {
    co_return std::nullopt;
  }
}

}  // namespace core::lyrics
