// The checker: first what a kill may have damaged on disk, looked at before anything opens it again (the audio
// files, the databases, the exported equalizer file); then, through the library, the settings store and the
// equalizer, that every confirmed change is there.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "backends/local/held_files.hpp"
#include "backends/local/local_backend.hpp"
#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "base/sqlite.hpp"
#include "base/temporary_files.hpp"
#include "desktop/kills/kill_runs.hpp"
#include "desktop/kills/small_writers.hpp"
#include "eq/eq_import.hpp"
#include "eq/eq_store.hpp"
#include "kz_core/local/audio_files.hpp"
#include "scrobble/scrobble_queue.hpp"
#include "state/smart_playlists.hpp"

namespace kills {
namespace fs = std::filesystem;
using backends::local::LocalBackend;

namespace {

constexpr auto kLongWait = std::chrono::seconds(60);

class Checker {
 public:
  explicit Checker(const World& world)
      : world_(world), files_(readManifest(world)), allowed_(allowedValues(readJournal(world))) {}

  int run() {
    checkDatabase(base::dataDir() / "library.db");
    checkDatabase(base::Preferences::defaultPath());
    checkScrobbles();
    checkExport();
    checkAudio();
    checkHeldAreListed();
    checkNothingMovedAside();
    checkTemporariesAreOurs();
    // Opening runs what a start after the kill runs: the library's recovery and the settings' first read.
    auto source = base::runSync(
        LocalBackend::open((base::dataDir() / "art").string(), (base::dataDir() / "library.db").string()), kLongWait);
    auto preferences = base::runSync(base::Preferences::open(), kLongWait);
    checkSettings(*preferences);
    checkEqualizer(preferences);
    checkTracks(*source);
    checkPlaylists(*source);
    checkSmartPlaylists(source, preferences);
    source->dispose();
    checkSmallWriters(world_, allowed_, preferences, [this](const std::string& text) { fault(text); });
    checkNothingMovedAside();
    if (faults_ == 0) return 0;
    if (auto last = underWay()) std::printf("under way at the kill: %s\n", last->c_str());
    return 1;
  }

 private:
  void fault(const std::string& text) {
    ++faults_;
    std::printf("FAULT: %s\n", text.c_str());
  }

  const Allowed* allowedFor(const std::string& key) const {
    auto it = allowed_.find(key);
    return it == allowed_.end() ? nullptr : &it->second;
  }

  bool allows(const std::string& key, const std::optional<std::string>& value,
              const std::optional<std::string>& initial) const {
    const auto* allowed = allowedFor(key);
    return allowed ? allowed->allows(value, initial) : value == initial;
  }

  static std::string shown(const std::optional<std::string>& value) { return value ? "\"" + *value + "\"" : "none"; }

  void checkDatabase(const fs::path& path) {
    if (!fs::exists(path)) return fault(path.filename().string() + " is missing");
    try {
      auto db = base::Database::open(path);
      for (const auto& problem : db.integrityProblems()) fault(path.filename().string() + ": " + problem);
    } catch (const std::exception& e) {
      fault(path.filename().string() + " does not open: " + e.what());
    }
  }

  void checkNothingMovedAside() {
    for (const auto& folder : {base::dataDir(), base::configDir()}) {
      std::error_code ignored;
      for (const auto& entry : fs::recursive_directory_iterator(folder, ignored))
        if (entry.path().extension() == ".bad")
          fault(entry.path().filename().string() + " was moved aside as unreadable");
    }
  }

  /// A temporary that a kill left must bear the program's name, so that the next start can tell it and remove it.
  void checkTemporariesAreOurs() {
    for (const auto& file : temporaries(world_))
      if (!base::temporaryWriter(file.filename().string()))
        fault(file.filename().string() + " is a temporary that does not say it is the program's");
  }

  void checkAudio() {
    std::set<std::string> known;
    for (const auto& file : files_) {
      const auto path = world_.music() / file.name;
      known.insert(path.string());
      known.insert(path.string() + std::string(backends::local::kHeldSuffix));
      switch (file.pool) {
        case Pool::untouched:
          if (!fs::exists(path))
            fault(file.name + " is gone");
          else if (bytesSha(path) != file.bytesSha)
            fault(file.name + " changed, though nothing wrote it");
          break;
        case Pool::edited: {
          if (!fs::exists(path)) {
            fault(file.name + " is gone");
            break;
          }
          std::string problem;
          const auto sound = soundMd5(path, &problem);
          if (sound != file.soundMd5)
            fault(file.name + " no longer decodes to its sound" + (sound ? " (other sound)" : " (" + problem + ")"));
          // A confirmed value may still wait to be written while another program holds the file.
          const auto& tags = tagsFor(path);
          for (const auto& [tag, initial] : {std::pair{"title", file.title}, std::pair{"album", kEditedAlbum}}) {
            const auto value = tags.contains(tag) ? tags.at(tag) : "";
            if (!allows(tag + (":" + file.name), value, initial) && !waitingWrite(file.name))
              fault(file.name + " has the " + tag + " \"" + value +
                    "\" in its tags, which was never the confirmed one");
          }
          if (const auto cover = coverSha(path);
              !allows("cover:" + file.name, cover, kNoCover) && !waitingWrite(file.name))
            fault(file.name + " has the picture " + cover + ", which was never the confirmed one");
          checkLyrics(file.name);
          // With no write of it under way, the file is byte for byte what its last confirmed write (or ffmpeg) made.
          const auto* bytes = allowedFor("bytes:" + file.name);
          if (!writeUnderWay(file.name) && !waitingWrite(file.name) &&
              bytesSha(path) != (bytes && bytes->confirmed ? *bytes->confirmed : file.bytesSha))
            fault(file.name + " changed after its last confirmed write");
          break;
        }
        case Pool::deleted:
          checkDeleted(file);
          break;
      }
    }
    // Whatever else below the folder looks like audio must at least decode: a half-written copy would be scanned.
    for (const auto& entry : fs::recursive_directory_iterator(world_.music())) {
      if (!entry.is_regular_file() || known.contains(entry.path().string())) continue;
      std::string problem;
      if (kz::local::isAudioFile(entry.path().string()) && !soundMd5(entry.path(), &problem))
        fault(entry.path().filename().string() + " lies in the music folder and does not decode (" + problem + ")");
    }
  }

  /// A file under its held name that the list of deleted files does not name would never be trashed or put back.
  void checkHeldAreListed() {
    std::set<std::string> listed;
    const auto list = base::readFileIfExists(base::dataDir() / "library.db.deleting");
    if (list) {
      std::optional<std::vector<backends::local::HeldNames>> entries;
      try {
        entries = backends::local::heldListEntries(*list);
      } catch (const std::exception&) {
      }
      if (!entries) return fault("the list of deleted files is damaged");
      for (const auto& [path, held] : *entries) listed.insert(held);
    }
    for (const auto& entry : fs::recursive_directory_iterator(world_.music()))
      if (entry.path().string().ends_with(backends::local::kHeldSuffix) && !listed.contains(entry.path().string()))
        fault(entry.path().filename().string() + " is held, but the list of deleted files does not name it");
  }

  /// A deleted file is whole in at least one place: its own, its held name or the trash.
  void checkDeleted(const MadeFile& file) {
    const auto path = world_.music() / file.name;
    std::vector<fs::path> places = {path, fs::path(path.string() + std::string(backends::local::kHeldSuffix))};
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(base::dataDir().parent_path() / "Trash" / "files", ignored))
      if (entry.path().stem().string().starts_with(fs::path(file.name).stem().string())) places.push_back(entry);
    int whole = 0;
    for (const auto& place : places) {
      if (!fs::exists(place)) continue;
      if (bytesSha(place) == file.bytesSha)
        ++whole;
      else
        fault(place.filename().string() + " is a damaged copy of " + file.name);
    }
    if (whole == 0) fault(file.name + " was lost: not in its folder, held or in the trash");
    if (restoredNow(file.name) && (!fs::exists(path) || bytesSha(path) != file.bytesSha))
      fault(file.name + " was put back, but is not whole under its own name");
  }

  /// The undo of the file's deletion was confirmed and nothing was asked of the file since.
  bool restoredNow(const std::string& name) const {
    const auto* allowed = allowedFor("delete:" + name);
    return allowed && allowed->confirmed == kRestored && allowed->begun.empty();
  }

  /// The file's tags, read once for each version of it.
  const std::map<std::string, std::string>& tagsFor(const fs::path& path) {
    const auto key = path.string() + "\t" + bytesSha(path);
    auto it = tags_.find(key);
    if (it == tags_.end()) it = tags_.emplace(key, tagsOf(path)).first;
    return it->second;
  }

  /// The lyrics file beside the audio file is whole: the text of a write confirmed or under way, or none.
  void checkLyrics(const std::string& name) {
    const auto text = base::readFileIfExists(lyricsFileOf(world_, name));
    const auto value = text ? base::digestHex(base::DigestKind::sha256, *text) : kGone;
    if (!allows("lyrics:" + name, value, kGone))
      fault("the lyrics beside " + name + (text ? " are not a text that was written" : " are gone"));
  }

  /// A title, album or picture edit of the file was begun and not confirmed.
  bool writeUnderWay(const std::string& name) const {
    for (const auto* key : {"title:", "album:", "cover:"})
      if (const auto* allowed = allowedFor(key + name); allowed && !allowed->begun.empty()) return true;
    return false;
  }

  bool waitingWrite(const std::string& name) {
    auto db = base::Database::open(base::dataDir() / "library.db");
    auto s = db.prepare("SELECT 1 FROM waiting_tags JOIN tracks ON tracks.id = waiting_tags.track_id WHERE path = ?");
    s.bind(1, (world_.music() / name).string());
    return s.step();
  }

  void checkSettings(const base::Preferences& preferences) {
    for (const auto& [key, allowed] : allowed_) {
      if (!key.starts_with("setting:")) continue;
      auto value = preferences.getText(key.substr(8));
      if (value && value->ends_with(kQueuePadding)) value->resize(value->size() - kQueuePadding.size());
      if (!allowed.allows(value, std::nullopt))
        fault("the setting " + key.substr(8) + " holds " + shown(value) + " instead of the confirmed " +
              shown(allowed.confirmed));
    }
  }

  void checkTracks(LocalBackend& source) {
    for (const auto& file : files_) {
      const auto path = world_.music() / file.name;
      auto s =
          source.db().db().prepare("SELECT title, rating, mtime, size, album, play_count FROM tracks WHERE path = ?");
      s.bind(1, path.string());
      if (file.pool == Pool::deleted) {
        if (restoredNow(file.name) && !s.step()) fault(file.name + " was put back without its row in the library");
        continue;
      }
      if (!s.step()) {
        fault(file.name + " has no row in the library");
        continue;
      }
      const auto title = s.columnText(0);
      const auto album = s.columnText(4);
      std::optional<std::string> rating;
      if (!s.isNull(1)) rating = std::to_string(static_cast<int>(s.columnReal(1)));
      // A row that has the file's size and time is not read again by a scan: it must hold what the file holds. An
      // edit killed between the file and its row leaves the row's old stamp, so that the next scan reads the file.
      struct stat st{};
      if (file.pool == Pool::edited && ::stat(path.c_str(), &st) == 0 && !waitingWrite(file.name) &&
          s.columnInt(2) == kz::local::mtimeMsOf(st.st_mtim.tv_sec, st.st_mtim.tv_nsec) &&
          s.columnInt(3) == st.st_size) {
        const auto& tags = tagsFor(path);
        for (const auto& [tag, stored] : {std::pair{"title", title}, std::pair{"album", album}})
          if (const auto tagged = tags.contains(tag) ? tags.at(tag) : ""; tagged != stored)
            fault(file.name + " has the " + tag + " \"" + stored +
                  "\" in the library beside the file's size and time, but \"" + tagged +
                  "\" in the file: no scan will read it again");
      }
      if (!allows("title:" + file.name, title, file.title))
        fault(file.name + " has the title \"" + title + "\" in the library, not the confirmed one");
      if (file.pool == Pool::edited && !allows("album:" + file.name, album, kEditedAlbum))
        fault(file.name + " has the album \"" + album + "\" in the library, not the confirmed one");
      if (const auto plays = std::to_string(s.columnInt(5)); !allows("plays:" + file.name, plays, "0"))
        fault(file.name + " was played " + plays + " times by the library's count, not as often as confirmed");
      if (!allows("rating:" + file.name, rating, std::nullopt))
        fault(file.name + " has the rating " + shown(rating) + " instead of the confirmed " +
              shown(allowedFor("rating:" + file.name) ? allowedFor("rating:" + file.name)->confirmed : std::nullopt));
    }
  }

  void checkPlaylists(LocalBackend& source) {
    std::map<std::string, std::vector<std::string>> lists;
    const auto prefix = world_.music().string() + "/";
    for (const auto& playlist : base::runSync(source.playlists(), kLongWait)) {
      std::vector<std::string> names;
      for (const auto& item : base::runSync(source.playlistItems(playlist->id), kLongWait)) {
        auto file = item.track->file.value_or(item.track->mediaKey);
        names.push_back(file.starts_with(prefix) ? file.substr(prefix.size()) : file);
      }
      if (lists.contains(playlist->title)) fault("the playlist " + playlist->title + " is there twice");
      lists[playlist->title] = names;
    }
    for (const auto& [key, allowed] : allowed_) {
      if (!key.starts_with("playlist:")) continue;
      const auto title = key.substr(9);
      std::optional<std::string> items;
      if (auto it = lists.find(title); it != lists.end()) {
        items.emplace();
        for (const auto& name : it->second) *items += (items->empty() ? "" : ",") + name;
      }
      if (!allowed.allows(items.value_or(kGone), kGone))
        fault("the playlist " + title + (items ? " holds " + *items : " is gone") + ", not " +
              shown(allowed.confirmed.value_or(kGone)));
    }
    checkPlaylistCovers(source);
  }

  /// The picture of a playlist still there is whole: one that was chosen for it, or none while none was confirmed.
  void checkPlaylistCovers(LocalBackend& source) {
    for (const auto& [key, allowed] : allowed_) {
      if (!key.starts_with("playlist-cover:")) continue;
      const auto title = key.substr(15);
      auto s = source.db().db().prepare("SELECT cover_path FROM playlists WHERE title = ?");
      s.bind(1, title);
      if (!s.step()) continue;  // deleted since
      const auto file = s.isNull(0) ? std::string() : s.columnText(0);
      const auto bytes = file.empty() ? std::nullopt : base::readFileIfExists(file);
      const auto value = bytes ? base::digestHex(base::DigestKind::sha256, *bytes) : kGone;
      if (!allowed.allows(value, kGone))
        fault("the picture of the playlist " + title + " is " + (bytes ? "not one chosen for it" : "gone"));
    }
  }

  /// A confirmed smart playlist is there with its confirmed rules, read as the playlists screen reads them (from
  /// this computer's settings or the playlist's description).
  void checkSmartPlaylists(std::shared_ptr<LocalBackend> source,
                           const std::shared_ptr<base::Preferences>& preferences) {
    auto library = combinedLibrary(std::move(source));
    auto smart = base::make<state::SmartPlaylists>(preferences);
    std::map<std::string, std::string> found;
    for (const auto& playlist : base::runSync(library->playlists(), kLongWait))
      if (playlist->title.starts_with("Smart ")) {
        auto rules = smart->rulesOf(*library, playlist);
        found[playlist->title] = rules ? rules->jsonText() : kPlain;
      }
    for (const auto& [key, allowed] : allowed_) {
      if (!key.starts_with("smart:")) continue;
      const auto title = key.substr(6);
      const auto value = found.contains(title) ? found.at(title) : kGone;
      if (!allowed.allows(value, kGone))
        fault("the smart playlist " + title + " holds " + value + ", not " + shown(allowed.confirmed));
    }
  }

  /// Every play waits once at most (a play kept twice would be sent twice), and a play confirmed as queued is still
  /// there until it is confirmed as sent.
  void checkScrobbles() {
    const auto path = scrobble::ScrobbleQueue::defaultPath();
    if (!fs::exists(path)) {
      for (const auto& [key, allowed] : allowed_)
        if (key.starts_with("scrobble:") && allowed.confirmed == kQueued) return fault("scrobbles.db is missing");
      return;
    }
    checkDatabase(path);
    std::map<std::string, std::int64_t> queued;
    try {
      auto db = base::Database::open(path);
      // A kill right after the file was made leaves it without its table, which the next open makes: no plays.
      if (db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'plays'").step()) {
        auto s = db.prepare("SELECT body, COUNT(*) FROM plays GROUP BY body");
        while (s.step()) queued[s.columnText(0)] = s.columnInt(1);
      }
    } catch (const std::exception& e) {
      return fault(std::string("the scrobble queue cannot be read: ") + e.what());
    }
    for (const auto& [body, count] : queued)
      if (count > 1) fault("the play \"" + body + "\" waits " + std::to_string(count) + " times");
    for (const auto& [key, allowed] : allowed_) {
      if (!key.starts_with("scrobble:")) continue;
      const auto body = key.substr(9);
      const auto value = queued.contains(body) ? kQueued : kGone;
      if (!allowed.allows(value, kGone))
        fault("the play \"" + body + "\" is " + value + ", not " + allowed.confirmed.value_or(kGone));
    }
  }

  /// The exported equalizer file reads whole, with the bands of an export that was confirmed or under way.
  void checkExport() {
    const auto text = base::readFileIfExists(world_.root / "Imports" / "exported.txt");
    if (!text) {
      if (allowedFor("export") && allowedFor("export")->confirmed) fault("the exported equalizer file is gone");
      return;
    }
    const eq::EqFileRead read{"exported.txt", eq::parseEqFile(*text)};
    const auto correction = read.correction();
    const auto bands = correction ? std::optional(bandsText(correction->bands)) : std::nullopt;
    if (read.parsed.unread > 0 || !allows("export", bands, std::nullopt))
      fault("the exported equalizer file holds " + shown(bands) + " with " + std::to_string(read.parsed.unread) +
            " lines it cannot read, not " +
            shown(allowedFor("export") ? allowedFor("export")->confirmed : std::nullopt));
  }

  /// The equalizer's state read in full at its start, and the user's presets and corrections as confirmed.
  void checkEqualizer(const std::shared_ptr<base::Preferences>& preferences) {
    if (preferences->getText(std::string(eq::EqStore::kUnreadKey)))
      fault("the equalizer's state could not be read in full and was kept aside");
    auto equalizer = openEqualizer(preferences);
    for (const auto& [key, allowed] : allowed_) {
      std::optional<std::string> value;
      if (key.starts_with("preset:")) {
        const auto* bands = equalizer->userPresets().get(key.substr(7));
        value = bands ? bandsText(*bands) : kGone;
      } else if (key.starts_with("correction:")) {
        const auto* correction = equalizer->userCorrections().get(key.substr(11));
        value = correction ? bandsText((*correction)->bands) : kGone;
      } else {
        continue;
      }
      if (!allowed.allows(value, kGone))
        fault("the equalizer's " + key + " holds " + shown(value) + " instead of the confirmed " +
              shown(allowed.confirmed));
    }
    equalizer->dispose();
  }

  /// The change begun last, when no confirmation followed it.
  std::optional<std::string> underWay() const {
    const auto journal = readJournal(world_);
    if (journal.empty() || journal.back().done) return std::nullopt;
    return journal.back().key + " " + journal.back().value.substr(0, 40);
  }

  const World& world_;
  std::vector<MadeFile> files_;
  std::map<std::string, Allowed> allowed_;
  std::map<std::string, std::map<std::string, std::string>> tags_;
  int faults_ = 0;
};

}  // namespace

std::vector<fs::path> temporaries(const World& world) {
  std::vector<fs::path> found;
  for (const auto& folder : {world.music(), base::dataDir(), base::configDir(), base::cacheDir()}) {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ignored))
      if (entry.path().extension() == ".tmp") found.push_back(entry.path());
  }
  return found;
}

int check(const World& world) { return Checker(world).run(); }

int cleanStart(const World& world) {
  // What the program does as it starts: its folders are swept, and the library resumes, which scans the music
  // folder or sets up its watch; both walks remove what ended writes left there.
  base::removeProgramLeftovers();
  auto source = base::runSync(
      LocalBackend::open((base::dataDir() / "art").string(), (base::dataDir() / "library.db").string()), kLongWait);
  base::runSync(source->resume(), kLongWait);
  // The pictures of playlists that were deleted, by the playlist's row in their names, and the chosen pictures of
  // albums and artists that no row names (an edit cut between the picture and its rows).
  const auto orphans = [&] {
    std::vector<fs::path> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(base::dataDir() / "art", ignored)) {
      const auto name = entry.path().filename().string();
      if (name.starts_with("user_")) {
        auto s = source->db().db().prepare(
            "SELECT 1 FROM albums WHERE art_path = ?1 UNION ALL SELECT 1 FROM tracks WHERE art_path = ?1 UNION ALL "
            "SELECT 1 FROM artists WHERE art_path = ?1 OR background_path = ?1");
        s.bind(1, entry.path().string());
        if (!s.step()) found.push_back(entry.path());
        continue;
      }
      const auto digits = name.size() > 13 ? name.substr(9, name.size() - 13) : "";
      if (!name.starts_with("playlist_") || !name.ends_with(".jpg") || digits.empty() ||
          digits.find_first_not_of("0123456789") != std::string::npos)
        continue;
      auto s = source->db().db().prepare("SELECT 1 FROM playlists WHERE id = ?");
      s.bind(1, static_cast<std::int64_t>(std::stoll(digits)));
      if (!s.step()) found.push_back(entry.path());
    }
    return found;
  };
  const bool clean = base::runUntil(
      [&] {
        for (const auto& file : temporaries(world))
          if (base::temporaryWriter(file.filename().string())) return false;
        return orphans().empty();
      },
      kLongWait);
  if (clean) {
    source->dispose();
    return 0;
  }
  for (const auto& file : temporaries(world))
    if (base::temporaryWriter(file.filename().string()))
      std::printf("FAULT: %s is still there after a clean start\n", base::displayPath(file).c_str());
  for (const auto& file : orphans())
    std::printf("FAULT: %s, a picture that no playlist, album or artist has, is still there after a clean start\n",
                file.filename().string().c_str());
  source->dispose();
  return 1;
}

}  // namespace kills
