// The worker: every change goes through the library, the settings store, the equalizer and the scrobble queue the
// program uses, each noted as begun before it is asked for and as done once its task has returned.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <stdlib.h>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "backends/local/held_files.hpp"
#include "backends/local/local_backend.hpp"
#include "backends/local/local_sidecars.hpp"
#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "base/temporary_files.hpp"
#include "core/combined_backend.hpp"
#include "desktop/kills/kill_runs.hpp"
#include "desktop/kills/small_writers.hpp"
#include "eq/eq_files.hpp"
#include "eq/eq_import.hpp"
#include "eq/eq_output_watcher.hpp"
#include "kz_core/local/local_reads.hpp"
#include "kz_core/metadata_edit.hpp"
#include "scrobble/scrobble_queue.hpp"
#include "state/playlists_store.hpp"
#include "state/smart_playlists.hpp"

namespace kills {
namespace fs = std::filesystem;
using backends::local::LocalBackend;

namespace {

constexpr auto kLongWait = std::chrono::seconds(60);
/// A worker nobody killed stops after this long.
constexpr auto kWorkLimit = std::chrono::seconds(120);
/// The settings the worker changes; the last is as big as a long queue's saved state.
const std::vector<std::string> kSettingKeys = {"kills.volume", "kills.theme", "kills.sidebar", "kills.queue"};

/// The few names the user's presets and corrections take, so that saves, renames and deletes meet the same ones.
const std::vector<std::string> kPresetNames = {"Mine A", "Mine B", "Mine C", "Mine D", "Mine E"};
const std::vector<std::string> kCorrectionNames = {"Headset one", "Headset two"};
/// The service whose queue the worker fills and empties; nothing is sent anywhere.
constexpr const char* kService = "lastfm";

/// One output that never changes: the worker and the checker need no sound server.
class StillOutput : public eq::EqOutputWatcher {
 public:
  StillOutput() : EqOutputWatcher(eq::fallbackOutput()) {}
  void dispose() override { disposed_ = true; }
};

std::shared_ptr<LocalBackend> openLibrary() {
  const auto data = base::dataDir();
  fs::create_directories(data);
  return base::runSync(LocalBackend::open((data / "art").string(), (data / "library.db").string()), kLongWait);
}

/// Track ids by the file's path below the music folder.
std::map<std::string, std::string> trackIds(LocalBackend& source, const World& world) {
  std::map<std::string, std::string> ids;
  auto s = source.db().db().prepare("SELECT id, path FROM tracks");
  const auto prefix = world.music().string() + "/";
  while (s.step()) {
    auto path = s.columnText(1);
    if (path.starts_with(prefix)) ids[path.substr(prefix.size())] = "t" + std::to_string(s.columnInt(0));
  }
  return ids;
}

}  // namespace

std::shared_ptr<eq::EqController> openEqualizer(std::shared_ptr<base::Preferences> preferences) {
  return base::make<eq::EqController>(std::move(preferences), eq::EqCapabilities::permissive(),
                                      eq::EqChainTarget([](eq::EqChainPtr) {}), std::make_shared<StillOutput>());
}

std::shared_ptr<core::CombinedBackend> combinedLibrary(std::shared_ptr<LocalBackend> source) {
  auto library = core::CombinedBackend::make();
  library->setSources(std::move(source), {});
  return library;
}

std::string bandsText(const eq::EqBands& bands) {
  std::string text;
  for (const auto& band : bands)
    text += fmt::format("{}{:.0f}/{:.1f}/{:.2f}", text.empty() ? "" : " ", band.freq, band.gain, band.q);
  return text.empty() ? "flat" : text;
}

namespace {

class Worker {
 public:
  Worker(const World& world, std::uint64_t seed)
      : world_(world), seed_(seed), random_(seed), small_(world, random_, [this] { return fresh(); }) {}

  void run() {
    // As at every start: the program's folders lose what ended writes left.
    base::removeProgramLeftovers();
    source_ = openLibrary();
    preferences_ = base::runSync(base::Preferences::open(), kLongWait);
    equalizer_ = openEqualizer(preferences_);
    equalizer_->setLayer(eq::EqLayer::preset);
    scrobbles_ = base::make<scrobble::ScrobbleQueue>();
    library_ = combinedLibrary(source_);
    playlists_ = base::make<state::PlaylistsStore>(preferences_);
    smart_ = base::make<state::SmartPlaylists>(preferences_);
    sidecars_ = base::make<backends::local::DiskSidecarFiles>(source_->lyricsReads());
    small_.open(preferences_);
    // As at every start: files left held by the last run go to the trash, and the scans the folder needs run.
    base::runSync(source_->resume(), kLongWait);
    // As once the playlists are read: a smart playlist's create cut short is finished or forgotten.
    base::runSync(smart_->finishCreates(library_, playlists_), kLongWait);
    const auto libraries = source_->libraries();
    if (libraries.empty()) throw std::runtime_error("the library has no folder");
    libraryId_ = libraries.front().id;
    files_ = readManifest(world_);
    ids_ = trackIds(*source_, world_);
    const auto end = std::chrono::steady_clock::now() + kWorkLimit;
    while (std::chrono::steady_clock::now() < end) step();
    small_.close();
    equalizer_->dispose();
    source_->dispose();
  }

 private:
  std::string fresh() { return std::to_string(seed_ % 1000000) + "-" + std::to_string(++count_); }
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  std::vector<std::string> named(Pool pool, bool present) const {
    std::vector<std::string> names;
    for (const auto& file : files_)
      if (file.pool == pool && (!present || ids_.contains(file.name))) names.push_back(file.name);
    return names;
  }

  void step() {
    switch (pick(18)) {
      case 0:
        return scan();
      case 1:
      case 2:
        return editTitle();
      case 3:
      case 4:
        return editAlbum();
      case 5:
        return pick(2) ? rate() : play();
      case 6:
        return pick(3) ? (pick(2) ? savePlaylist() : saveSmartPlaylist())
                       : (pick(2) ? editPlaylist() : deletePlaylist());
      case 7:
        return saveSetting();
      case 8:
        return editPresets();
      case 9:
        return importCorrection();
      case 10:
        return pick(2) ? queuePlay() : sendPlays();
      case 11:
        return pick(2) ? setCover() : writeLyrics();
      case 12:
        return setPlaylistCover();
      case 13:
      case 14:
      case 15:
      case 16:
        return small_.step();
      default:
        return deleteFile();
    }
  }

  void scan() {
    // A deleted file comes back now and then, as a copy arriving under a partial name and then renamed, so that
    // scans have rows to add.
    for (const auto& name : named(Pool::deleted, false)) {
      const auto path = world_.music() / name;
      if (fs::exists(path) || fs::exists(path.string() + std::string(backends::local::kHeldSuffix)) || pick(2) == 0)
        continue;
      auto partial = world_.music() / (name + ".part");
      fs::copy_file(world_.spare() / name, partial, fs::copy_options::overwrite_existing);
      fs::rename(partial, world_.music() / name);
    }
    note(world_, {false, "scan", libraryId_});
    base::runSync(source_->rescanFolder(libraryId_), kLongWait);
    note(world_, {true, "scan", libraryId_});
    ids_ = trackIds(*source_, world_);
  }

  void editTitle() {
    auto names = named(Pool::edited, true);
    if (names.empty()) return;
    const auto& name = names[pick(names.size())];
    const auto title = "Title " + fresh();
    kz::MetadataChanges changes;
    changes.insert_or_assign(kz::MetadataField::title, kz::MetadataValue(title));
    note(world_, {false, "title:" + name, title});
    base::runSync(
        source_->updateMetadata(
            {.kind = kz::ItemKind::track, .ids = {ids_.at(name)}, .libraryId = libraryId_, .changes = changes}),
        kLongWait);
    // The bytes the confirmed write left, noted first: until the next write of the file begins, they must stay.
    note(world_, {true, "bytes:" + name, bytesSha(world_.music() / name)});
    note(world_, {true, "title:" + name, title});
  }

  /// The albums that the edited files are on now (one, but two while an album edit cut short is not mended).
  std::vector<std::string> albumsOf(const std::vector<std::string>& names) {
    std::vector<std::string> albums;
    for (const auto& name : names) {
      auto s = source_->db().db().prepare("SELECT album_id FROM tracks WHERE id = ?");
      s.bind(1, kz::local::rowNumberOf(ids_.at(name)));
      if (s.step() && !s.isNull(0)) albums.push_back("a" + std::to_string(s.columnInt(0)));
    }
    std::ranges::sort(albums);
    albums.erase(std::unique(albums.begin(), albums.end()), albums.end());
    return albums;
  }

  /// The album editor's save: the album of every edited file renamed in one edit, which the tag-write queue writes as
  /// one batch, several files at once.
  void editAlbum() {
    const auto names = named(Pool::edited, true);
    const auto albums = albumsOf(names);
    if (albums.empty()) return;
    const auto album = "Album " + fresh();
    kz::MetadataChanges changes;
    changes.insert_or_assign(kz::MetadataField::title, kz::MetadataValue(album));
    for (const auto& name : names) note(world_, {false, "album:" + name, album});
    base::runSync(source_->updateMetadata(
                      {.kind = kz::ItemKind::album, .ids = albums, .libraryId = libraryId_, .changes = changes}),
                  kLongWait);
    for (const auto& name : names) note(world_, {true, "bytes:" + name, bytesSha(world_.music() / name)});
    for (const auto& name : names) note(world_, {true, "album:" + name, album});
  }

  /// The album's picture chosen or removed: written into every file of the album through the tag-write queue.
  void setCover() {
    const auto names = named(Pool::edited, true);
    const auto albums = albumsOf(names);
    if (albums.empty()) return;
    const auto covers = world_.covers();
    const auto choice = pick(covers.size() + 1);
    std::optional<kz::Bytes> image;
    std::string value = kNoCover;
    if (choice < covers.size()) {
      const auto bytes = base::readFile(covers[choice]);
      image = kz::Bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
      value = bytesSha(covers[choice]);
    }
    for (const auto& name : names) note(world_, {false, "cover:" + name, value});
    base::runSync(
        source_->updateArtwork({.kind = kz::ItemKind::album, .ids = albums, .libraryId = libraryId_, .image = image}),
        kLongWait);
    for (const auto& name : names) note(world_, {true, "bytes:" + name, bytesSha(world_.music() / name)});
    for (const auto& name : names) note(world_, {true, "cover:" + name, value});
  }

  /// The lyrics editor's save beside an audio file, or its removal.
  void writeLyrics() {
    const auto names = named(Pool::edited, true);
    if (names.empty()) return;
    const auto& name = names[pick(names.size())];
    const auto file = lyricsFileOf(world_, name);
    if (fs::exists(file) && pick(4) == 0) {
      note(world_, {false, "lyrics:" + name, kGone});
      base::runSync(sidecars_->remove(file.string()), kLongWait);
      note(world_, {true, "lyrics:" + name, kGone});
      return;
    }
    // Long enough that a cut write could show.
    std::string text;
    for (int line = 0; line < 200; ++line)
      text += fmt::format("[00:{:02}.00]Line {} of {}\n", line % 60, line, fresh());
    const auto value = base::digestHex(base::DigestKind::sha256, text);
    note(world_, {false, "lyrics:" + name, value});
    base::runSync(sidecars_->write(file.string(), kz::Bytes(std::vector<std::uint8_t>(text.begin(), text.end()))),
                  kLongWait);
    note(world_, {true, "lyrics:" + name, value});
  }

  void rate() {
    auto names = named(pick(2) ? Pool::edited : Pool::untouched, true);
    if (names.empty()) return;
    const auto& name = names[pick(names.size())];
    const auto value = static_cast<int>(1 + pick(10));
    note(world_, {false, "rating:" + name, std::to_string(value)});
    base::runSync(source_->setRating(ids_.at(name), value), kLongWait);
    note(world_, {true, "rating:" + name, std::to_string(value)});
  }

  /// A track played to its end: the player's reports while it plays and when it stops count it once.
  void play() {
    const auto names = named(pick(2) ? Pool::edited : Pool::untouched, true);
    if (names.empty()) return;
    const auto& name = names[pick(names.size())];
    const auto tracks = base::runSync(source_->tracksById({ids_.at(name)}), kLongWait);
    if (tracks.empty()) return;
    const auto& track = *tracks.begin();
    // A track whose length the library does not know is never counted as played to its end.
    if (track->duration <= std::chrono::milliseconds(0)) return;
    auto s = source_->db().db().prepare("SELECT play_count FROM tracks WHERE id = ?");
    s.bind(1, kz::local::rowNumberOf(ids_.at(name)));
    if (!s.step()) return;
    const auto plays = std::to_string(s.columnInt(0) + 1);
    const auto end = std::chrono::duration_cast<std::chrono::milliseconds>(track->duration);
    note(world_, {false, "plays:" + name, plays});
    base::runSync(source_->reportPlayback(track, kz::PlaybackState::playing, end), kLongWait);
    base::runSync(source_->reportPlayback(track, kz::PlaybackState::stopped, end), kLongWait);
    note(world_, {true, "plays:" + name, plays});
  }

  void savePlaylist() {
    auto names = named(Pool::edited, true);
    if (names.size() < 2) return;
    std::shuffle(names.begin(), names.end(), random_);
    names.resize(2);
    const auto title = "List " + fresh();
    const auto items = names[0] + "," + names[1];
    note(world_, {false, "playlist:" + title, items});
    base::runSync(source_->createPlaylist(title, {ids_.at(names[0]), ids_.at(names[1])}, std::nullopt), kLongWait);
    note(world_, {true, "playlist:" + title, items});
  }

  /// The playlist screen's edits of a playlist of the folders' library: a track added, one removed, the last moved
  /// to the top, or the playlist renamed, each noted with the items it leaves.
  void editPlaylist() {
    std::vector<kz::Playlist> lists;
    for (const auto& list : base::runSync(source_->playlists(), kLongWait))
      if (list->title.starts_with("List ")) lists.push_back(list);
    if (lists.empty()) return;
    const auto& list = lists[pick(lists.size())];
    const auto items = base::runSync(source_->playlistItems(list->id), kLongWait);
    std::vector<std::string> names;
    const auto prefix = world_.music().string() + "/";
    for (const auto& item : items) {
      const auto file = item.track->file.value_or(item.track->mediaKey);
      names.push_back(file.starts_with(prefix) ? file.substr(prefix.size()) : file);
    }
    const auto joined = [](const std::vector<std::string>& all) {
      std::string text;
      for (const auto& name : all) text += (text.empty() ? "" : ",") + name;
      return text;
    };
    const auto key = "playlist:" + list->title;
    switch (pick(4)) {
      case 0: {
        const auto present = named(Pool::edited, true);
        if (present.empty()) return;
        const auto& name = present[pick(present.size())];
        names.push_back(name);
        note(world_, {false, key, joined(names)});
        base::runSync(source_->addToPlaylist(list->id, {ids_.at(name)}), kLongWait);
        break;
      }
      case 1: {
        // One item stays, so that the list never holds nothing.
        if (items.size() < 2) return;
        const auto at = pick(items.size());
        names.erase(names.begin() + static_cast<std::ptrdiff_t>(at));
        note(world_, {false, key, joined(names)});
        base::runSync(source_->removeFromPlaylist(list->id, items[at].playlistItemID), kLongWait);
        break;
      }
      case 2: {
        if (items.size() < 2) return;
        std::rotate(names.rbegin(), names.rbegin() + 1, names.rend());
        note(world_, {false, key, joined(names)});
        base::runSync(source_->movePlaylistItem(list->id, items.back().playlistItemID, std::nullopt), kLongWait);
        break;
      }
      default: {
        const auto title = "List " + fresh();
        note(world_, {false, key, kGone});
        note(world_, {false, "playlist:" + title, joined(names)});
        base::runSync(source_->renamePlaylist(list->id, title, std::nullopt), kLongWait);
        note(world_, {true, key, kGone});
        note(world_, {true, "playlist:" + title, joined(names)});
        return;
      }
    }
    note(world_, {true, key, joined(names)});
  }

  /// A smart playlist made from rules, or one made before given new rules, as the rules editor saves them.
  void saveSmartPlaylist() {
    const auto tracks = base::runSync(library_->tracks(std::nullopt), kLongWait);
    const auto albums = base::runSync(library_->albums(std::nullopt), kLongWait);
    const smart::SmartRules rules{
        .rules = {{smart::SmartField::title, smart::SmartOp::contains, std::to_string(pick(10))}},
        .limit = static_cast<int>(1 + pick(6))};
    std::vector<kz::Playlist> made;
    for (const auto& playlist : base::runSync(playlists_->load(library_, true), kLongWait))
      if (smart_->isSmart(*library_, playlist)) made.push_back(playlist);
    if (!made.empty() && pick(2)) {
      const auto& playlist = made[pick(made.size())];
      note(world_, {false, "smart:" + playlist->title, rules.jsonText()});
      base::runSync(smart_->update(library_, playlists_, playlist, playlist->title, rules, albums, tracks), kLongWait);
      note(world_, {true, "smart:" + playlist->title, rules.jsonText()});
      return;
    }
    const auto name = "Smart " + fresh();
    // The playlist and its rules are one write: a create cut short leaves both or neither, never a plain playlist.
    note(world_, {false, "smart:" + name, rules.jsonText()});
    auto picked = smart_->pick(*library_, rules, albums, std::nullopt, tracks);
    base::runSync(smart_->create(library_, playlists_, name, rules, std::move(picked)), kLongWait);
    note(world_, {true, "smart:" + name, rules.jsonText()});
  }

  /// A picture chosen for a playlist of the folders' library.
  void setPlaylistCover() {
    const auto lists = base::runSync(source_->playlists(), kLongWait);
    if (lists.empty()) return;
    const auto& list = lists[pick(lists.size())];
    const auto covers = world_.covers();
    auto bytes = base::readFile(covers[pick(covers.size())]);
    bytes += fresh();
    const auto value = base::digestHex(base::DigestKind::sha256, bytes);
    note(world_, {false, "playlist-cover:" + list->title, value});
    base::runSync(source_->setPlaylistCover(list->id, kz::Bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))),
                  kLongWait);
    note(world_, {true, "playlist-cover:" + list->title, value});
  }

  /// The playlists screen's delete, sent at once instead of after the time to undo it.
  void deletePlaylist() {
    auto lists = base::runSync(playlists_->load(library_, true), kLongWait);
    if (lists.empty()) return;
    const auto& list = lists[pick(lists.size())];
    const bool isSmart = smart_->isSmart(*library_, list);
    const auto key = (isSmart ? "smart:" : "playlist:") + list->title;
    note(world_, {false, key, kGone});
    playlists_->deleteLater(library_, list);
    const auto deleted = base::runSync(playlists_->flushDeletes(), kLongWait);
    if (deleted.size() != 1 || !deleted.front()) throw std::runtime_error("the playlist " + list->title + " stayed");
    if (isSmart) smart_->forget(*library_, list->id);
    note(world_, {true, key, kGone});
  }

  /// The equalizer panel's presets: saved from the bands being edited, renamed and deleted, each written at once.
  void editPresets() {
    const auto& saved = equalizer_->userPresets();
    std::vector<std::string> present;
    for (const auto& [name, bands] : saved) present.push_back(name);
    const auto choice = present.empty() ? 0 : pick(4);
    if (choice <= 1) {
      eq::EqBands bands;
      for (std::size_t i = 0, n = 1 + pick(4); i < n; ++i)
        bands.push_back({.shape = eq::EqShape::bell,
                         .freq = 60.0 * static_cast<double>(1 + pick(200)),
                         .gain = static_cast<double>(pick(41)) / 2 - 10,
                         .q = 0.5 + static_cast<double>(pick(8)) / 4});
      while (!equalizer_->editedBands().empty()) equalizer_->removeBand(0);
      for (const auto& band : bands) equalizer_->addBand(band);
      const auto& name = kPresetNames[pick(kPresetNames.size())];
      note(world_, {false, "preset:" + name, bandsText(bands)});
      equalizer_->savePreset(name);
      base::runSync(equalizer_->save(), kLongWait);
      note(world_, {true, "preset:" + name, bandsText(bands)});
    } else if (choice == 2) {
      const auto& from = present[pick(present.size())];
      std::vector<std::string> free;
      for (const auto& name : kPresetNames)
        if (!saved.contains(name)) free.push_back(name);
      if (free.empty()) return;
      const auto to = free[pick(free.size())];
      const auto bands = bandsText(*saved.get(from));
      note(world_, {false, "preset:" + from, kGone});
      note(world_, {false, "preset:" + to, bands});
      equalizer_->renamePreset(from, to);
      base::runSync(equalizer_->save(), kLongWait);
      note(world_, {true, "preset:" + from, kGone});
      note(world_, {true, "preset:" + to, bands});
    } else {
      const auto& name = present[pick(present.size())];
      note(world_, {false, "preset:" + name, kGone});
      equalizer_->deletePreset(name);
      base::runSync(equalizer_->save(), kLongWait);
      note(world_, {true, "preset:" + name, kGone});
    }
  }

  /// The panel's import: a parametric filter file the user has (written here, as a download would leave it) read
  /// into a correction, which is then kept under a name of the user's, or exported to a file of the user's.
  void importCorrection() {
    const auto file = world_.root / "Imports" / "headset.txt";
    fs::create_directories(file.parent_path());
    std::string text = "Preamp: -4.0 dB\n";
    for (std::size_t i = 0, n = 2 + pick(8); i < n; ++i)
      text += fmt::format("Filter {}: ON PK Fc {} Hz Gain {:.1f} dB Q {:.2f}\n", i + 1, 100 * (1 + pick(150)),
                          static_cast<double>(pick(31)) / 2 - 8, 0.5 + static_cast<double>(pick(12)) / 4);
    std::ofstream(file) << text;
    const auto read = base::runSync(eq::readCorrectionFile(file), kLongWait);
    auto correction = read.correction();
    if (!correction) throw std::runtime_error("the import read no filter from " + text);
    const auto bands = bandsText(correction->bands);
    if (pick(3) == 0) {
      // The correction written out again, over the file an earlier export left.
      note(world_, {false, "export", bands});
      base::runSync(eq::writeCorrectionFile(correction, world_.root / "Imports" / "exported.txt"), kLongWait);
      note(world_, {true, "export", bands});
      return;
    }
    const auto& name = kCorrectionNames[pick(kCorrectionNames.size())];
    equalizer_->setCorrection(std::move(correction));
    note(world_, {false, "correction:" + name, bands});
    equalizer_->saveCorrectionAs(name);
    base::runSync(equalizer_->save(), kLongWait);
    note(world_, {true, "correction:" + name, bands});
  }

  /// A play ended: the scrobbler queues it for the service.
  void queuePlay() {
    const auto body = "play " + fresh();
    note(world_, {false, "scrobble:" + body, kQueued});
    base::runSync(scrobbles_->add(kService, body), kLongWait);
    note(world_, {true, "scrobble:" + body, kQueued});
  }

  /// The service took a batch: it is marked, then removed once taken, as the scrobbler does.
  void sendPlays() {
    const auto batch = base::runSync(scrobbles_->takeBatch(kService, 1 + pick(5)), kLongWait);
    std::vector<std::int64_t> ids;
    for (const auto& play : batch) {
      ids.push_back(play.id);
      note(world_, {false, "scrobble:" + play.body, kGone});
    }
    if (ids.empty()) return;
    base::runSync(scrobbles_->remove(ids), kLongWait);
    for (const auto& play : batch) note(world_, {true, "scrobble:" + play.body, kGone});
  }

  void saveSetting() {
    const auto& key = kSettingKeys[pick(kSettingKeys.size())];
    const auto value = fresh();
    note(world_, {false, "setting:" + key, value});
    base::runSync(preferences_->setText(key, key == kSettingKeys.back() ? value + kQueuePadding : value), kLongWait);
    note(world_, {true, "setting:" + key, value});
  }

  void deleteFile() {
    auto names = named(Pool::deleted, true);
    if (names.empty()) return scan();
    const auto& name = names[pick(names.size())];
    note(world_, {false, "delete:" + name, "held"});
    auto result = base::runSync(source_->deleteFiles({ids_.at(name)}, std::chrono::milliseconds(0)), kLongWait);
    note(world_, {true, "delete:" + name, result.held.empty() ? "refused" : "held"});
    const auto id = ids_.at(name);
    ids_.erase(name);
    if (result.held.empty() || pick(2)) return;
    // The undo of the deletion's notice, while the file is still held: back under its name, with its row.
    note(world_, {false, "delete:" + name, kRestored});
    const auto restored = base::runSync(source_->restoreFiles({id}), kLongWait);
    if (restored.notRestored > 0)
      throw std::runtime_error("the deleted " + name + " was not put back: " + restored.firstFailure.value_or(""));
    note(world_, {true, "delete:" + name, kRestored});
    ids_ = trackIds(*source_, world_);
  }

  const World& world_;
  std::uint64_t seed_;
  std::mt19937_64 random_;
  std::uint64_t count_ = 0;
  std::shared_ptr<LocalBackend> source_;
  std::shared_ptr<base::Preferences> preferences_;
  std::shared_ptr<eq::EqController> equalizer_;
  std::shared_ptr<scrobble::ScrobbleQueue> scrobbles_;
  std::shared_ptr<core::CombinedBackend> library_;
  std::shared_ptr<state::PlaylistsStore> playlists_;
  std::shared_ptr<state::SmartPlaylists> smart_;
  std::shared_ptr<backends::local::DiskSidecarFiles> sidecars_;
  SmallWriters small_;
  std::string libraryId_;
  std::vector<MadeFile> files_;
  std::map<std::string, std::string> ids_;
};

}  // namespace

int make(const World& world) {
  fs::create_directories(world.root);
  makeWorld(world);
  makeSmallWorld(world);
  auto source = openLibrary();
  auto library = base::runSync(source->addFolder(world.music().string()), kLongWait);
  base::runSync(source->rescanFolder(library.id), kLongWait);
  source->dispose();
  // The settings store as the program's first start leaves it, so that a kill before the worker opens it finds it.
  base::runSync(base::runSync(base::Preferences::open(), kLongWait)->flush(), kLongWait);
  return 0;
}

int work(const World& world, std::uint64_t seed) {
  // The update service's key and certificate go to folders that a killed worker cannot remove: below the run's own.
  fs::create_directories(world.root / "tmp");
  ::setenv("TMPDIR", (world.root / "tmp").c_str(), 1);
  Worker(world, seed).run();
  return 0;
}

}  // namespace kills
