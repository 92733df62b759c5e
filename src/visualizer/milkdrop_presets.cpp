/*
 * Installs, lists and picks presets, and keeps the user's choices about them in the settings.
 * scan() runs in a fixed order: the folder is made, the program's own presets are written, the
 * shipped archive is unpacked, and the folder is listed; publish() then replaces presets_ and
 * releases those waiting on listed(). Picks are copied into history_, where historyIndex_ marks
 * the current one, so they outlive a new listing. next(), previous() and shuffle() move through
 * that history and notify listeners. Hidden presets, favorites and the folder tree live in
 * settings_, and without it those edits do nothing.
 */
#include "visualizer/milkdrop_presets.hpp"

#include <algorithm>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "base/loop.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "state/app_settings.hpp"

namespace visualizer {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderName = "MilkDrop presets";
// Both marker files hold the SHA-1 digest of what was last installed. While it matches, nothing is
// written again, so a preset the user deleted stays deleted until the content changes.
constexpr const char* kShippedMarker = ".shipped-presets";
constexpr const char* kOwnMarker = ".kestrune-presets";
constexpr const char* kArchiveAsset = "assets/milkdrop/presets.tar.xz";
constexpr std::string_view kTransitions = "! Transition/";

/// The program's own presets: their asset under the data folder and their key in the presets folder.
struct OwnAsset {
  const char* asset;
  const char* key;
};
constexpr OwnAsset kOwnAssets[] = {{"assets/milkdrop/Kestrune - Lock.milk", "Kestrune/Kestrune - Lock.milk"}};

std::string trimmed(std::string text) {
  const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && isSpace(text.back())) text.pop_back();
  std::size_t from = 0;
  while (from < text.size() && isSpace(text[from])) ++from;
  return text.substr(from);
}

std::vector<std::string> keysOf(const std::vector<MilkdropPreset>& presets) {
  std::vector<std::string> keys;
  keys.reserve(presets.size());
  for (const auto& p : presets) keys.push_back(p.key);
  return keys;
}

/// Every preset file under the folder, not following links, but for the transitions at the top.
std::vector<MilkdropPreset> listedIn(const fs::path& folder) {
  std::vector<MilkdropPreset> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    const auto path = it->path();
    if (!isPresetFile(path.filename().string())) continue;
    std::string key;
    // Joined by hand with '/', so that keys kept in the settings read the same whatever separator
    // the platform uses.
    for (const auto& part : path.lexically_relative(folder)) {
      if (!key.empty()) key += '/';
      key += part.string();
    }
    if (key.starts_with(kTransitions)) continue;
    out.push_back({path, std::move(key)});
  }
  if (ec) throw fs::filesystem_error("listing the presets", folder, ec);
  return out;
}

}  // namespace

bool isPresetFile(const std::string& path) {
  static constexpr std::string_view kExtension = ".milk";
  if (path.size() < kExtension.size()) return false;
  for (std::size_t i = 0; i < kExtension.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(path[path.size() - kExtension.size() + i])) != kExtension[i])
      return false;
  return true;
}

// Empty parts are dropped, so "/a//b.milk" lands at a/b.milk under the folder. Once "." and ".."
// are resolved on the text alone, a result that is the folder itself or lies outside it gives
// none: "a/../b.milk" passes, "../b.milk" and an empty key do not.
std::optional<fs::path> presetTarget(const fs::path& folder, const std::string& key) {
  fs::path target = folder;
  for (std::size_t from = 0; from <= key.size();) {
    const auto slash = std::min(key.find('/', from), key.size());
    if (slash > from) target /= key.substr(from, slash - from);
    from = slash + 1;
  }
  target = target.lexically_normal();
  const auto rel = target.lexically_relative(folder.lexically_normal());
  if (rel.empty() || rel == "." || *rel.begin() == "..") return std::nullopt;
  return target;
}

// Cuts at the last dot: "Rock/Wave 1.2.milk" gives "Wave 1.2". A dot in first place is kept, so
// ".milk" does not become an empty name.
std::string MilkdropPreset::name() const {
  const auto slash = key.rfind('/');
  auto last = slash == std::string::npos ? key : key.substr(slash + 1);
  const auto dot = last.rfind('.');
  return dot == std::string::npos || dot == 0 ? last : last.substr(0, dot);
}

std::string MilkdropPreset::group() const {
  const auto slash = key.rfind('/');
  if (slash == std::string::npos) return "";
  auto folder = key.substr(0, slash);
  return folder == "." ? "" : folder;
}

MilkdropSources MilkdropSources::standard(std::optional<fs::path> assets) {
  MilkdropSources sources;
  sources.folder = [] { return base::dataDir() / kFolderName; };
  sources.archive = [assets]() -> std::optional<std::string> {
    if (!assets) return std::nullopt;
    std::error_code ec;
    const auto file = *assets / kArchiveAsset;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    return base::readFileIfExists(file);
  };
  sources.own = [assets] {
    std::vector<OwnPreset> own;
    if (!assets) return own;
    for (const auto& [asset, key] : kOwnAssets) {
      try {
        if (auto bytes = base::readFileIfExists(*assets / asset)) own.push_back({key, std::move(*bytes)});
      } catch (const std::exception& error) {
        base::log("milkdrop own presets: {}", error.what());
      }
    }
    return own;
  };
  return sources;
}

MilkdropPresets::MilkdropPresets(std::shared_ptr<state::AppSettings> settings, MilkdropSources sources)
    : settings_(std::move(settings)), sources_(std::move(sources)) {}

// The first call starts the scan and later calls get the same task, so callers share one run.
// import() clears scan_ to have the folder listed again.
base::Task<> MilkdropPresets::load() {
  if (!scan_) scan_.emplace(scan());
  return *scan_;
}

std::optional<std::string> MilkdropPresets::textures() const {
  if (!folder_) return std::nullopt;
  return (*folder_ / "textures").string();
}

std::optional<MilkdropPreset> MilkdropPresets::current() const {
  if (historyIndex_ < 0 || historyIndex_ >= static_cast<std::int64_t>(history_.size())) return std::nullopt;
  return history_[historyIndex_];
}

void MilkdropPresets::tell() {
  if (!disposed_) notifyListeners();
}

// Done at the first publish(), which comes before the unpacking when there is a new archive;
// load() waits for the end.
base::Task<> MilkdropPresets::listed() {
  if (!scan_) scan_.emplace(scan());
  return firstListing_.task();
}

void MilkdropPresets::publish(std::vector<MilkdropPreset> found) {
  std::vector<std::pair<std::string, MilkdropPreset>> named;
  named.reserve(found.size());
  // The lower-cased name is worked out once per preset, not at each comparison. std::move(p) is
  // only a cast here, so p.name() still reads the whole preset; the move happens inside
  // emplace_back().
  for (auto& p : found) named.emplace_back(base::text::toLower(p.name()), std::move(p));
  // The sort is not stable, so presets of the same name have no set order among themselves.
  std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  presets_.clear();
  for (auto& [_, p] : named) presets_.push_back(std::move(p));
  scanned_ = true;
  tell();
  firstListing_.complete();
}

base::Task<> MilkdropPresets::scan() {
  std::vector<MilkdropPreset> found;
  try {
    const fs::path folder = sources_.folder();
    folder_ = folder;
    fs::create_directories(folder / "textures");
    try {
      co_await installOwn(folder);
    } catch (const fs::filesystem_error& error) {
      base::log("milkdrop own presets: {}", error.what());
    }
    try {
      co_await unpackShipped(folder);
    } catch (const std::runtime_error& error) {
      // The presets already in the folder still count; the marker stays unwritten, so the next start tries again.
      base::log("milkdrop presets: {}", error.what());
    }
    found = co_await base::runInWorker([folder] { return listedIn(folder); });
  } catch (const std::exception& error) {
    base::log("milkdrop presets: {}", error.what());
  }
  // Reached after a failure as well: publishing, even an empty list, is what completes
  // firstListing_ for those who wait.
  unpacking_ = false;
  publish(std::move(found));
}

base::Task<> MilkdropPresets::unpackShipped(fs::path folder) {
  auto archive = sources_.archive ? sources_.archive() : std::nullopt;
  if (!archive) co_return;
  const auto digest = base::digestHex(base::DigestKind::sha1, *archive);
  const auto marker = folder / kShippedMarker;
  if (auto seen = base::readFileIfExists(marker); seen && trimmed(*seen) == digest) co_return;
  unpacking_ = true;
  unpackDone_ = unpackTotal_ = 0;
  // What is there already (our own presets on a first start) shows while the rest unpacks.
  publish(co_await base::runInWorker([folder] { return listedIn(folder); }));
  std::weak_ptr<MilkdropPresets> weak = base::sharedFrom(this);
  // The worker answers its failure as text, so that no exception object is shared between the threads.
  const auto failure =
      co_await base::runInWorker([bytes = std::move(*archive), folder, weak]() -> std::optional<std::string> {
        try {
          unpackPresets(bytes, folder, [weak](std::int64_t done, std::int64_t total) {
            base::post([weak, done, total] {
              auto held = weak.lock();
              // Reports are posted and can arrive after the unpacking has ended; those are
              // dropped.
              if (!held || !held->unpacking_) return;
              held->unpackDone_ = done;
              held->unpackTotal_ = total;
              held->tell();
            });
          });
        } catch (const std::exception& error) {
          return std::string(error.what());
        }
        return std::nullopt;
      });
  if (failure) {
    unpacking_ = false;
    throw std::runtime_error("unpacking presets: " + *failure);
  }
  base::writeFileAtomic(marker, digest);
  unpacking_ = false;
}

base::Task<> MilkdropPresets::installOwn(fs::path folder) {
  auto own = sources_.own ? sources_.own() : std::vector<OwnPreset>{};
  if (own.empty()) co_return;
  auto sorted = own;
  // Sorted so that the digest does not depend on the order the source gives. The NUL after each
  // key and each content keeps the pieces apart: "ab" with "c" and "a" with "bc" would otherwise
  // add up to the same text.
  std::sort(sorted.begin(), sorted.end(), [](const OwnPreset& a, const OwnPreset& b) { return a.key < b.key; });
  std::string all;
  for (const auto& p : sorted) {
    all += p.key;
    all += '\0';
    all += p.bytes;
    all += '\0';
  }
  const auto digest = base::digestHex(base::DigestKind::sha1, all);
  const auto marker = folder / kOwnMarker;
  const auto seen = base::readFileIfExists(marker);
  if (seen && trimmed(*seen) == digest) co_return;
  std::vector<std::string> written;
  for (const auto& p : own) {
    const auto target = presetTarget(folder, p.key);
    if (!target) continue;
    fs::create_directories(target->parent_path());
    // The program's own presets replace what is there: a new version brings its changes.
    base::writeFileAtomic(*target, p.bytes);
    written.push_back(p.key);
  }
  // Written after the files: a write that throws leaves the old digest, and the next scan installs
  // them again.
  base::writeFileAtomic(marker, digest);
  // Favorites are set only on a first install, when no marker was there. After an update the
  // user's own choice stands, even if they removed one.
  if (seen || written.empty()) co_return;
  for (const auto& key : written)
    if (settings_) co_await settings_->setMilkdropFavorites({key}, true);
  firstOwn_ = written.front();
}

// Leaves out hidden and failed presets, then those in the last k history entries. k is at most
// half the candidates: of 5, no more than 2 are held back and at least 3 remain; a single one
// gives k = 0 and may repeat. The answer is none when no candidate is left.
std::optional<MilkdropPreset> MilkdropPresets::pick() {
  std::vector<const MilkdropPreset*> candidates;
  for (const auto& p : presets_)
    if (!isHidden(p) && !failedKeys_.contains(p.key)) candidates.push_back(&p);
  if (candidates.empty()) return std::nullopt;
  const std::size_t k = std::min(candidates.size() / 2, kRecent);
  std::set<std::string> recent;
  for (std::size_t i = 0; i < k && i < history_.size(); ++i) recent.insert(history_[history_.size() - 1 - i].key);
  std::vector<const MilkdropPreset*> fresh;
  for (const auto* p : candidates)
    if (!recent.contains(p->key)) fresh.push_back(p);
  const auto& from = fresh.empty() ? candidates : fresh;
  std::uniform_int_distribution<std::size_t> any(0, from.size() - 1);
  return *from[any(random_)];
}

// A new pick replaces whatever lay ahead: with A, B, C in the history and B current, going to D
// leaves A, B, D. Beyond kHistory entries the oldest goes, and the index is taken from the size
// afterwards, so it stays on the new entry. With no preset, neither history nor listeners are
// touched.
std::optional<MilkdropPreset> MilkdropPresets::go(std::optional<MilkdropPreset> preset) {
  if (!preset) return std::nullopt;
  history_.resize(static_cast<std::size_t>(historyIndex_ + 1));
  history_.push_back(*preset);
  if (history_.size() > kHistory) history_.erase(history_.begin());
  historyIndex_ = static_cast<std::int64_t>(history_.size()) - 1;
  tell();
  return preset;
}

// Steps through entries that previous() left ahead; a fresh pick is made only at the end. After A,
// B, C and two steps back, next() gives B, then C, then a new pick.
std::optional<MilkdropPreset> MilkdropPresets::next() {
  if (historyIndex_ >= static_cast<std::int64_t>(history_.size()) - 1) return go(pick());
  ++historyIndex_;
  tell();
  return history_[historyIndex_];
}

std::optional<MilkdropPreset> MilkdropPresets::previous() {
  if (historyIndex_ <= 0) return std::nullopt;
  --historyIndex_;
  tell();
  return history_[historyIndex_];
}

// firstOwn_ is taken out here, so only the first shuffle() after a first install opens on the
// program's own preset; if that is hidden or not listed, an ordinary pick follows.
std::optional<MilkdropPreset> MilkdropPresets::shuffle() {
  const auto own = std::exchange(firstOwn_, std::nullopt);
  if (own) {
    for (const auto& p : presets_)
      if (p.key == *own && !isHidden(p)) return go(p);
  }
  return go(pick());
}

// Kept apart from the settings. It only bars the preset from pick(); the caller moves on with
// next().
void MilkdropPresets::failed(const MilkdropPreset& preset) { failedKeys_.insert(preset.key); }

bool MilkdropPresets::isHidden(const MilkdropPreset& preset) const {
  return settings_ && settings_->milkdropHidden().contains(preset.key);
}

bool MilkdropPresets::isFavorite(const MilkdropPreset& preset) const {
  return settings_ && settings_->milkdropFavorites().contains(preset.key);
}

base::Task<> MilkdropPresets::setHidden(MilkdropPreset preset) { return setHiddenAll({std::move(preset)}, true); }

base::Task<> MilkdropPresets::setHiddenAll(std::vector<MilkdropPreset> presets, bool hidden) {
  if (!settings_) co_return;
  co_await settings_->setMilkdropHiddenAll(keysOf(presets), hidden);
  // Read after the save, as the current preset may have changed during the wait. Only hiding moves
  // on, not unhiding.
  const auto now = current();
  if (hidden && now && std::find(presets.begin(), presets.end(), *now) != presets.end()) next();
}

base::Task<> MilkdropPresets::setFavorite(MilkdropPreset preset, bool favorite) {
  return setFavorites({std::move(preset)}, favorite);
}

base::Task<> MilkdropPresets::setFavorites(std::vector<MilkdropPreset> presets, bool favorite) {
  if (!settings_) co_return;
  const auto keys = keysOf(presets);
  // Presets leave their folders before they lose the favorite mark, so that no folder goes on
  // holding one that is no longer a favorite.
  if (!favorite) co_await settings_->setMilkdropFolders(settings_->milkdropFolders().forget(keys));
  co_await settings_->setMilkdropFavorites(keys, favorite);
}

// The folder edits from here on work alike: the settings' present value yields a changed copy, and
// that is stored whole.
base::Task<> MilkdropPresets::moveToFolder(std::vector<MilkdropPreset> presets, state::FolderSlot folder) {
  if (!settings_) co_return;
  co_await settings_->setMilkdropFolders(settings_->milkdropFolders().movePresets(keysOf(presets), folder));
}

base::Task<> MilkdropPresets::moveFolder(std::string id, state::FolderSlot parent) {
  if (!settings_) co_return;
  co_await settings_->setMilkdropFolders(settings_->milkdropFolders().moveFolder(id, parent));
}

base::Task<> MilkdropPresets::setFolderOpen(std::string id, bool open) {
  if (!settings_) co_return;
  co_await settings_->setMilkdropFolders(settings_->milkdropFolders().setOpen(id, open));
}

base::Task<> MilkdropPresets::deleteFolder(std::string id) {
  if (!settings_) co_return;
  co_await settings_->setMilkdropFolders(settings_->milkdropFolders().remove(id));
}

base::Task<> MilkdropPresets::renameFolder(std::string id, std::string name) {
  if (!settings_) co_return;
  co_await settings_->setMilkdropFolders(settings_->milkdropFolders().rename(id, name));
}

// The new id is returned at once while the save runs as its own task. Without settings the answer
// is an empty string.
std::string MilkdropPresets::newFolder(const std::vector<MilkdropPreset>& presets, state::FolderSlot parent) {
  if (!settings_) return "";
  auto folders = settings_->milkdropFolders();
  // Open the parent and its ancestors; a hand-edited chain that loops stops at the first folder seen twice.
  std::set<std::string> seen;
  for (auto at = parent; at && folders.folders.contains(*at) && seen.insert(*at).second;) {
    folders = folders.setOpen(*at, true);
    at = folders.folders.get(*at)->parent;
  }
  // The opened ancestors, the new folder and the moved presets all build on the same copy, so one
  // save stores them together.
  auto [added, id] = folders.add(parent);
  base::spawn(settings_->setMilkdropFolders(added.movePresets(keysOf(presets), id)));
  return id;
}

}  // namespace visualizer
