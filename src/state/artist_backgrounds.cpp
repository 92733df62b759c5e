/*
 * Keeps artist pictures as files whose names carry the identity: a stem derived from the artist
 * id, "~", then a hash of the picture. Each source folder is listed once in a worker and the
 * resulting map is shared afterwards, so code that writes, renames or deletes a file must change
 * that map as well. Lookups run from resolve through attempt to ownFile and end in resolved_. Set,
 * remove and move raise a counter per artist once their work is done, and resolve compares it
 * around its await so that a stale answer is not cached.
 */
#include "state/artist_backgrounds.hpp"

#include <system_error>

#include "base/digest.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "base/temporary_files.hpp"
#include "base/uri.hpp"
#include "base/worker.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_ids.hpp"
#include "state/source_moves.hpp"

namespace state {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kStemChars = 40;
constexpr std::size_t kHashDigits = 12;

std::string md5Prefix(std::string_view bytes) {
  return base::digestHex(base::DigestKind::md5, bytes).substr(0, kHashDigits);
}

// The view borrows the picture's bytes, so it must not outlive them. Empty input is handled apart
// because there is no first byte to take the address of.
std::string_view textOf(const kz::Bytes& bytes) {
  return bytes.empty() ? std::string_view() : std::string_view(reinterpret_cast<const char*>(&bytes[0]), bytes.size());
}

/// Lists a folder's own files, removing temporaries that ended writes left. Runs in a worker.
ArtistBackgrounds::Listing listFolder(const fs::path& folder) {
  ArtistBackgrounds::Listing listing;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  // A source that has no own files yet has no folder, so failing to open it means an empty
  // listing, not an error.
  if (error) return listing;
  for (const auto& entry : it) {
    std::error_code statError;
    // Links are tested first because is_regular_file follows them and would accept a link to a
    // picture elsewhere.
    if (entry.is_symlink(statError) || !entry.is_regular_file(statError)) continue;
    const auto name = entry.path().filename().string();
    if (name.ends_with(".tmp")) {
      base::removeLeftover(entry.path());
      continue;
    }
    // For "ab-0123456789ab~fedcba987654.png" the extension goes first, then everything from the
    // last "~", leaving "ab-0123456789ab" as the key. Names without a "~", or with nothing before
    // it, are not listed.
    const auto base = entry.path().stem().string();
    const auto tilde = base.rfind('~');
    if (tilde == std::string::npos || tilde == 0) continue;
    listing[base.substr(0, tilde)] = entry.path();
  }
  return listing;
}

void writePicture(const fs::path& target, const std::string& bytes) {
  fs::create_directories(target.parent_path());
  base::writeFileAtomic(target, bytes);
}

// The error is dropped so that a file that cannot be deleted does not make an otherwise finished
// change fail.
void removeQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

}  // namespace

// The hash covers the whole raw id, so ids that become equal through cleaning or cutting still get
// different stems. The result has at most 40 + 1 + 12 = 53 characters.
std::string backgroundStem(const std::string& rawArtistId) {
  auto safe = safeSourceName(rawArtistId);
  if (safe.size() > kStemChars) safe.resize(kStemChars);
  return safe + "-" + md5Prefix(rawArtistId);
}

std::string backgroundExtension(const kz::Bytes& image) {
  const auto bytes = textOf(image);
  if (bytes.size() > 4 && bytes.starts_with("\x89PNG")) return ".png";
  // A RIFF file has its size in bytes 4 to 7 and its format name in bytes 8 to 11, hence the
  // minimum of 12 bytes. Anything unrecognised, even an empty picture, is named ".jpg".
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") return ".webp";
  return ".jpg";
}

ArtistBackgrounds::ArtistBackgrounds(fs::path folder) : folder_(std::move(folder)) {}

// The tag serves only to find the source id and is left out of the key, so a source that gets
// another tag still leads to the same files. No key results when the id has no tag or its tag
// names no source.
std::optional<ArtistBackgrounds::Key> ArtistBackgrounds::keyOf(const std::string& artistId,
                                                               const core::CombinedBackend& library) const {
  const auto tag = core::ids::tagOf(artistId);
  if (!tag) return std::nullopt;
  const auto sourceId = library.state()->sourceIdOf(*tag);
  if (sourceId.empty()) return std::nullopt;
  return Key{safeSourceName(sourceId), backgroundStem(core::ids::untag(artistId))};
}

base::Task<std::shared_ptr<ArtistBackgrounds::Listing>> ArtistBackgrounds::listing(std::string folder) {
  auto found = listings_.find(folder);
  if (found == listings_.end()) {
    // The path is a parameter because a coroutine copies its parameters into its own frame,
    // whereas captures would die with this temporary lambda while the task is still running.
    auto task = [](fs::path path) -> base::Task<std::shared_ptr<Listing>> {
      co_return std::make_shared<Listing>(co_await base::runInWorker([path] { return listFolder(path); }));
    }(folder_ / folder);
    // The task is stored before it is awaited, so callers that arrive during the read wait for the
    // same one and receive the same map.
    found = listings_.emplace(folder, std::move(task)).first;
  }
  co_return co_await found->second;
}

base::Task<std::optional<fs::path>> ArtistBackgrounds::ownFile(std::string artistId,
                                                               std::shared_ptr<core::CombinedBackend> library) {
  const auto key = keyOf(artistId, *library);
  if (!key) co_return std::nullopt;
  auto files = co_await listing(key->folder);
  const auto found = files->find(key->stem);
  if (found == files->end()) co_return std::nullopt;
  std::error_code error;
  // The listing is not read again, so a file deleted by other means in the meantime is noticed
  // only here.
  if (!fs::exists(found->second, error)) co_return std::nullopt;
  co_return found->second;
}

bool ArtistBackgrounds::writesThrough(const std::string& artistId,
                                      const std::shared_ptr<core::CombinedBackend>& library) const {
  if (core::ids::isMadeUpArtist(artistId)) return false;
  return core::ownerFor(library, artistId)->canSetBackground();
}

int ArtistBackgrounds::changesOf(const std::string& artistId) const {
  const auto found = changes_.find(artistId);
  return found == changes_.end() ? 0 : found->second;
}

// The counter tells lookups already running that their answer is old; erasing the result makes the
// next lookup start afresh. Both must happen before listeners are told, as they may ask at once.
void ArtistBackgrounds::recordChange(const std::string& artistId) {
  ++changes_[artistId];
  resolved_.erase(artistId);
  notifyListeners();
}

// None can mean "not looked up yet" or "looked up, no picture"; isKnown tells the two apart.
std::optional<std::string> ArtistBackgrounds::known(const kz::Artist& artist) const {
  const auto found = resolved_.find(artist->id);
  return found == resolved_.end() ? std::nullopt : found->second;
}

base::Task<std::optional<std::string>> ArtistBackgrounds::attempt(kz::Artist artist,
                                                                  std::shared_ptr<core::CombinedBackend> library) {
  if (auto own = co_await ownFile(artist->id, library)) co_return base::uri::fromPath(*own);
  if (artist->background)
    if (auto uri = library->backgroundUri(*artist->background, kBackgroundWidth)) co_return uri;
  if (core::ids::isMadeUpArtist(artist->id)) co_return std::nullopt;
  try {
    if (auto found = co_await library->findBackground(artist->id))
      co_return library->backgroundUri(*found, kBackgroundWidth);
  } catch (const base::Cancelled&) {
    // Cancellation is passed on, since returning none here would let resolve cache "no picture"
    // for a lookup that never finished.
    throw;
  } catch (const std::exception& error) {
    base::log("artist background not found: {}", error.what());
  }
  co_return std::nullopt;
}

base::Task<std::optional<std::string>> ArtistBackgrounds::resolve(kz::Artist artist,
                                                                  std::shared_ptr<core::CombinedBackend> library) {
  constexpr int kAttempts = 3;
  std::optional<std::string> result;
  for (int i = 0; i < kAttempts; ++i) {
    // If the count is 2 here and a set raises it to 3 during the await, the answer may describe
    // the old picture and is not cached.
    const int before = changesOf(artist->id);
    result = co_await attempt(artist, library);
    if (changesOf(artist->id) == before) {
      const auto cached = resolved_.find(artist->id);
      // An unchanged result is not announced, so a listener that calls resolve again does not set
      // off an endless round of notifications.
      if (cached != resolved_.end() && cached->second == result) co_return result;
      resolved_.insert_or_assign(artist->id, result);
      notifyListeners();
      co_return result;
    }
    // A set, remove or move happened meanwhile; a source that holds the picture may not show it yet.
    if (!core::ids::isMadeUpArtist(artist->id) && core::ownerFor(library, artist->id)->canSetBackground())
      co_return std::nullopt;
  }
  // After three disturbed attempts the last answer is returned but not cached, so the next call
  // looks again.
  co_return result;
}

base::Task<> ArtistBackgrounds::set(kz::Artist artist, std::shared_ptr<core::CombinedBackend> library,
                                    kz::Bytes image) {
  const auto& id = artist->id;
  if (writesThrough(id, library)) {
    co_await library->updateBackground({kz::ItemKind::artist, {id}, artist->library.id, image});
    // An own file takes precedence in attempt and would hide the picture just sent, so it goes,
    // but only after the source's update has succeeded.
    if (auto own = co_await ownFile(id, library)) {
      const auto key = keyOf(id, *library);
      (co_await listing(key->folder))->erase(key->stem);
      removeQuietly(*own);
    }
  } else {
    const auto key = keyOf(id, *library);
    if (!key) throw base::UserError("No connected source for " + id);
    const auto bytes = std::string(textOf(image));
    // Another picture gets another hash and so another path, which changes its URI too; the same
    // picture gives the same path.
    const auto target = folder_ / key->folder / (key->stem + "~" + md5Prefix(bytes) + backgroundExtension(image));
    co_await base::runInWorker([target, bytes] {
      writePicture(target, bytes);
      return true;
    });
    auto files = co_await listing(key->folder);
    const auto previous = files->find(key->stem);
    // The old file is deleted only after the new one is written, so a failed write keeps the old
    // picture. When both paths are equal, deleting would remove the file just written.
    if (previous != files->end() && previous->second != target) removeQuietly(previous->second);
    (*files)[key->stem] = target;
  }
  recordChange(id);
}

base::Task<> ArtistBackgrounds::remove(kz::Artist artist, std::shared_ptr<core::CombinedBackend> library) {
  const auto& id = artist->id;
  // Only one picture is removed per call: with an own file present, the source's background stays
  // and is what the next lookup can show.
  if (auto own = co_await ownFile(id, library)) {
    const auto key = keyOf(id, *library);
    (co_await listing(key->folder))->erase(key->stem);
    removeQuietly(*own);
  } else if (writesThrough(id, library) && core::ownerFor(library, id)->canRemoveBackground()) {
    co_await library->updateBackground({kz::ItemKind::artist, {id}, artist->library.id, std::nullopt});
  }
  recordChange(id);
}

base::Task<bool> ArtistBackgrounds::hasOwn(kz::Artist artist, std::shared_ptr<core::CombinedBackend> library) {
  co_return (co_await ownFile(artist->id, library)).has_value();
}

base::Task<bool> ArtistBackgrounds::canRemove(kz::Artist artist, std::shared_ptr<core::CombinedBackend> library) {
  if (co_await ownFile(artist->id, library)) co_return true;
  const auto owner = core::ownerFor(library, artist->id);
  co_return owner->canSetBackground() && owner->canRemoveBackground();
}

base::Task<> ArtistBackgrounds::move(std::string oldId, std::string newId,
                                     std::shared_ptr<core::CombinedBackend> library) {
  const auto from = keyOf(oldId, *library);
  const auto to = keyOf(newId, *library);
  if (oldId == newId || !from || !to) co_return;
  // Both files are looked up before the listing changes, since ownFile reads that same listing.
  const auto oldFile = co_await ownFile(oldId, library);
  const auto newFile = co_await ownFile(newId, library);
  if (oldFile) {
    auto files = co_await listing(from->folder);
    files->erase(from->stem);
    // A picture the new id already has wins, and the old id's file is deleted.
    if (newFile) {
      removeQuietly(*oldFile);
    } else {
      const auto name = oldFile->filename().string();
      // Only the stem is exchanged: "a-111111111111~222222222222.png" becomes
      // "b-333333333333~222222222222.png", keeping the picture's hash and extension.
      const auto target = oldFile->parent_path() / (to->stem + name.substr(name.find('~')));
      std::error_code error;
      fs::rename(*oldFile, target, error);
      if (!error) (*files)[to->stem] = target;
    }
  }
  // Both ids are counted and cleared, so running lookups of either one notice the move; listeners
  // are told once, after both.
  for (const auto& id : {oldId, newId}) {
    ++changes_[id];
    resolved_.erase(id);
  }
  notifyListeners();
}

}  // namespace state
