// The smaller writers: each change goes through the store or function the program uses, and each check reads the
// result as a fresh start of the program would.
#include "desktop/kills/small_writers.hpp"

#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "app/keychain.hpp"
#include "app/secret_store.hpp"
#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "base/sqlite.hpp"
#include "base/temporary_files.hpp"
#include "base/worker.hpp"
#include "commands/keymap.hpp"
#include "core/artist_photos.hpp"
#include "core/artists_index.hpp"
#include "core/artists_index_store.hpp"
#include "core/file_tags/file_tag_store.hpp"
#include "core/kept_tags/kept_tag_store.hpp"
#include "core/lyrics/online_lyrics_cache.hpp"
#include "core/lyrics/user_lyrics_store.hpp"
#include "entries/file_manager_entries.hpp"
#include "entries/launch_at_login.hpp"
#include "entries/mime_apps.hpp"
#include "entries/shell_env.hpp"
#include "playback/loudness_store.hpp"
#include "state/app_settings.hpp"
#include "state/source_moves.hpp"
#include "support/audio_fixtures.hpp"
#include "support/update_service.hpp"
#include "updates/updater.hpp"
#include "visualizer/feature_cache.hpp"
#include "visualizer/milkdrop_presets.hpp"
#include "visualizer/track_features.hpp"

namespace kills {
namespace fs = std::filesystem;

namespace {

constexpr auto kLongWait = std::chrono::seconds(60);
/// The saved server whose items the stores keep values for; no server runs. Its source id moves now and then, as a
/// Subsonic server's does when it first tells its own id.
constexpr const char* kServerId = "subsonic:kills.test:80/";
constexpr const char* kServerUser = "user";
std::string sourceIdFor(const std::string& serverId) { return "subsonic:" + serverId + ":" + kServerUser; }
const std::vector<std::string> kItems = {"item-1", "item-2", "item-3"};
const std::vector<std::string> kArtists = {"Ann", "Bo"};
const std::vector<std::string> kSecrets = {"server.kills.token", "lastfm.session"};
/// Tracks whose features and loudness are kept; enough that each file is more than a page.
constexpr int kTracks = 40;
/// The albums of each saved artists index, so that its file is large enough for a cut write to show.
constexpr int kIndexAlbums = 400;
/// The file the visualizer marks a finished install of the shipped presets with.
constexpr const char* kShippedMark = ".shipped-presets";
/// The user's own line in mimeapps.list, which every write must keep.
constexpr const char* kUserDefault = "image/png=viewer.desktop";

/// A session without a secret service, as under the kill runs: the private file holds every secret.
class NoKeychain : public app::Keychain {
 public:
  base::Task<std::optional<std::string>> read(std::string) override { throw app::KeychainMissing("none"); }
  base::Task<> write(std::string, std::string) override { throw app::KeychainMissing("none"); }
  base::Task<> remove(std::string) override { throw app::KeychainMissing("none"); }
};

fs::path photosFolder() { return base::dataDir() / "artwork" / "artist-photos"; }
fs::path indexFolder() { return base::dataDir() / "artists-index"; }
fs::path presetsFolder() { return visualizer::MilkdropSources::standard(std::nullopt).folder(); }
fs::path presetsArchive(const World& world) { return world.root / "presets.tar.xz"; }
fs::path presetsSource(const World& world) { return world.root / "presets-source"; }
fs::path shortcutsFile(const World& world) { return world.root / "Exports" / "shortcuts.json"; }
/// The packaged program as the updater's test of an installed copy sees it.
fs::path programFile(const World& world) { return world.root / "program" / "kestrune"; }
fs::path programList(const World& world) { return world.root / "program" / "kestrune.list"; }
/// Where the updater keeps its download: the program's cache, which each start sweeps.
fs::path updateFolder() { return updates::defaultDownloadDir(updates::environmentValue); }
/// The release offered, always under one name, with one of two bodies: a later download replaces an earlier one.
constexpr const char* kRunningVersion = "1.0.0";
constexpr const char* kOfferedVersion = "1.1.0";
constexpr const char* kOfferedFile = "kestrune_1.1.0_amd64.deb";
std::string updateBytes(std::size_t variant) {
  // Large enough that a kill often lands while it downloads.
  std::string bytes(400'000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919 + variant * 13) % 251);
  return bytes;
}

kz::Track trackNumbered(int n) {
  return kz::Track(
      {.id = "kills-track-" + std::to_string(n), .title = "Track", .duration = std::chrono::seconds(60 + n)});
}

std::string sha(std::string_view bytes) { return base::digestHex(base::DigestKind::sha256, bytes); }

/// A server track's key for the lyrics the user adds to it.
core::lyrics::UserKey ownLyricsKey(const std::string& source, const std::string& item) {
  return {.source = source, .raw = item, .mediaKey = "key of " + item};
}

core::lyrics::OnlineKey lyricsKey(int n) {
  return {.artist = "The Workers", .title = "Song " + std::to_string(n), .album = kEditedAlbum, .seconds = 60 + n};
}

/// The file managers the program writes entries for, as stand-in programs on the search path.
const std::vector<std::string> kFileManagers = {"thunar", "dolphin", "nemo", "caja", "nautilus"};
/// The user's own action in Thunar's list, which every write must keep.
constexpr const char* kUserAction = "<action><name>Mine</name><command>mine %f</command></action>";

std::string thunarSeed() {
  return std::string("<?xml version=\"1.0\"?>\n<actions>\n") + kUserAction + "\n</actions>\n";
}

/// The session as the program sees it, with the stand-in file managers.
entries::LinuxShellEnv shellEnv(const World& world) {
  auto env = entries::LinuxShellEnv::current();
  env.searchPath = (world.root / "bin").string();
  return env;
}

std::string autostartText() {
  const auto program = entries::LinuxShellEnv::current().programPath;
  return entries::linuxAutostartEntry(program.empty() ? "kestrune" : program);
}

/// The features of a track of `frames` frames, each frame's values made from the frame and `salt`.
visualizer::TrackFeatures featuresOf(std::size_t frames, std::uint8_t salt) {
  visualizer::FeatureChunk chunk;
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<std::uint8_t>(i + salt);
    chunk.bass.push_back(v);
    chunk.full.push_back(v);
    chunk.beats.push_back(0);
    for (int b = 0; b < 16; ++b) chunk.bands.push_back(v);
  }
  chunk.end = true;
  visualizer::TrackFeatures features;
  features.append(chunk);
  return features;
}

std::string featuresValue(const visualizer::TrackFeatures& features) {
  return std::to_string(features.frames()) + "/" + std::to_string(features.full().empty() ? 0 : features.full()[0]);
}

}  // namespace

void makeSmallWorld(const World& world) {
  // Presets of a few sizes, in a folder of their own too, packed as the program ships them.
  for (int i = 0; i < 12; ++i) {
    const auto file = presetsSource(world) / (i % 3 == 0 ? "Set A" : "") / fmt::format("preset {:02}.milk", i);
    fs::create_directories(file.parent_path());
    std::string text = "[preset00]\n";
    for (int line = 0; line < 200 * (1 + i); ++line) text += fmt::format("per_frame_{}=q{} = {};\n", line, i, line);
    base::writeFileAtomic(file, text);
  }
  std::string errors;
  if (fixtures::run({"tar", "-cJf", presetsArchive(world).string(), "-C", presetsSource(world).string(), "."}, nullptr,
                    &errors) != 0)
    throw std::runtime_error("tar could not pack the presets: " + errors);
  for (const auto& program : kFileManagers) base::writeFileAtomic(world.root / "bin" / program, "");
  base::writeFileAtomic(programFile(world), "", {.mode = 0755});
  base::writeFileAtomic(programList(world), "");
  base::writeFileAtomic(shellEnv(world).configDir() / "Thunar" / "uca.xml", thunarSeed());
  // The user's own list, whose lines every change of the program's must keep.
  base::writeFileAtomic(entries::XdgDirs::current().userList(),
                        std::string("[Default Applications]\n") + kUserDefault + "\n" + std::string(4000, '#') + "\n");
}

/// The saved server as the program's start leaves it: made on the first start, and its source id moved where a
/// move is owed (also one a killed run left half done). Answers the source id.
std::string settleServer(const std::shared_ptr<state::AppSettings>& settings) {
  auto servers = settings->servers();
  if (std::ranges::none_of(servers, [](const auto& server) { return server.id == kServerId; })) {
    servers.push_back({.id = kServerId,
                       .kind = "subsonic",
                       .tag = "s",
                       .name = "Kills",
                       .url = "http://kills.test",
                       .user = kServerUser,
                       .sourceId = sourceIdFor("kills-0"),
                       .serverId = "kills-0"});
    base::runSync(settings->setServers(std::move(servers)), kLongWait);
  }
  // As the start does before any store opens (see start/small_stores_stage.cpp).
  auto moves = base::runSync(state::settleSubsonicIds(settings), kLongWait);
  base::runSync(state::moveSources(std::move(moves), settings, base::dataDir()), kLongWait);
  for (const auto& server : settings->servers())
    if (server.id == kServerId && server.sourceId) return *server.sourceId;
  throw std::runtime_error("the saved server has no source id");
}

struct SmallWriters::Stores {
  std::string source;
  std::shared_ptr<core::KeptTagStore> keptTags;
  std::shared_ptr<core::FileTagStore> fileTags;
  std::shared_ptr<core::ArtistPhotos> photos;
  std::shared_ptr<core::ArtistsIndexStore> index;
  std::shared_ptr<core::lyrics::OnlineLyricsCache> lyrics;
  std::shared_ptr<core::lyrics::UserLyricsStore> ownLyrics;
  std::shared_ptr<playback::LoudnessStore> loudness;
  std::shared_ptr<app::SecretStore> secrets;
  /// Made at the first download, as they take a few runs of openssl.
  std::unique_ptr<support::SigningKey> updateKey;
  std::unique_ptr<support::UpdateService> updateService;
};

SmallWriters::SmallWriters(const World& world, std::mt19937_64& random, std::function<std::string()> fresh)
    : world_(world), random_(random), fresh_(std::move(fresh)) {}

SmallWriters::~SmallWriters() = default;

std::size_t SmallWriters::pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

void SmallWriters::open(std::shared_ptr<base::Preferences> preferences) {
  settings_ = base::make<state::AppSettings>();
  base::runSync(settings_->load(std::move(preferences)), kLongWait);
  openStores();
}

void SmallWriters::openStores() {
  // As the start opens them (see core/stores), in the data folder, once the source ids are settled.
  stores_ = std::make_unique<Stores>();
  stores_->source = settleServer(settings_);
  stores_->keptTags = base::runSync(core::openKeptTagFile(base::dataDir() / "tags.db"), kLongWait);
  stores_->fileTags = std::make_shared<core::FileTagStore>(base::dataDir() / "file_tags.db");
  base::runSync(stores_->fileTags->isComplete(), kLongWait);
  stores_->photos = base::make<core::ArtistPhotos>(photosFolder());
  base::runSync(stores_->photos->load(), kLongWait);
  stores_->index = base::make<core::ArtistsIndexStore>(indexFolder().string());
  stores_->lyrics = base::make<core::lyrics::OnlineLyricsCache>(base::dataDir());
  stores_->ownLyrics = base::make<core::lyrics::UserLyricsStore>(base::dataDir());
  stores_->loudness = base::make<playback::LoudnessStore>(playback::LoudnessStore::defaultFile());
  stores_->loudness->load();
  stores_->secrets = base::make<app::SecretStore>(std::make_shared<NoKeychain>());
}

void SmallWriters::close() {
  stores_.reset();
  settings_.reset();
}

void SmallWriters::step() {
  switch (pick(13)) {
    case 0:
      return keepTag();
    case 1:
      return readFileTags();
    case 2:
      return setPhoto();
    case 3:
      return saveIndex();
    case 4:
      return pick(2) ? cacheLyrics() : addOwnLyrics();
    case 5:
      return measureLoudness();
    case 6:
      return saveSecret();
    case 7:
      return cacheFeatures();
    case 8:
      return installPresets();
    case 9:
      return changeEntries();
    case 10:
      return moveSource();
    case 11:
      return downloadUpdate();
    default:
      return exportShortcuts();
  }
}

/// The server tells a new id of its own: the next start moves everything kept under its source id (the stores are
/// closed meanwhile, as the move runs before they open).
void SmallWriters::moveSource() {
  stores_.reset();
  auto servers = settings_->servers();
  const auto serverId = "kills-" + fresh_();
  for (auto& server : servers)
    if (server.id == kServerId) server.serverId = serverId;
  note(world_, {false, "source", sourceIdFor(serverId)});
  base::runSync(settings_->setServers(std::move(servers)), kLongWait);
  openStores();
  if (stores_->source != sourceIdFor(serverId)) throw std::runtime_error("the source id did not move");
  note(world_, {true, "source", sourceIdFor(serverId)});
}

/// An edit of a server's track the server cannot store: kept in tags.db, or dropped again.
void SmallWriters::keepTag() {
  const auto& item = kItems[pick(kItems.size())];
  const bool drop = pick(4) == 0;
  const auto title = drop ? kGone : "Kept " + fresh_();
  kz::MetadataChanges keep;
  if (!drop) keep.insert_or_assign(kz::MetadataField::title, kz::MetadataValue(title));
  std::set<kz::MetadataField> dropped;
  if (drop) dropped.insert(kz::MetadataField::title);
  note(world_, {false, "kept:" + item, title});
  base::runSync(stores_->keptTags->update(stores_->source, kz::ItemKind::track, {item}, dropped, keep, {}), kLongWait);
  note(world_, {true, "kept:" + item, title});
}

/// A reading of a server's files: the rows of what was read, or a track that left the server.
void SmallWriters::readFileTags() {
  const auto& item = kItems[pick(kItems.size())];
  if (pick(4) == 0) {
    note(world_, {false, "filetag:" + item, kGone});
    base::runSync(stores_->fileTags->remove(stores_->source, {item}), kLongWait);
    note(world_, {true, "filetag:" + item, kGone});
    return;
  }
  const auto signature = "sig " + fresh_();
  core::FileValues values;
  values.genres = {"Genre " + signature};
  note(world_, {false, "filetag:" + item, signature});
  base::runSync(stores_->fileTags->write(stores_->source, {{.trackId = item,
                                                            .signature = signature,
                                                            .readAtMs = 1,
                                                            .albumId = std::nullopt,
                                                            .values = values,
                                                            .failure = std::nullopt}}),
                kLongWait);
  note(world_, {true, "filetag:" + item, signature});
}

/// An artist's picture chosen (of either kind, so that the file's name changes) or removed.
void SmallWriters::setPhoto() {
  const auto& artist = kArtists[pick(kArtists.size())];
  if (pick(4) == 0) {
    note(world_, {false, "photo:" + artist, kGone});
    base::runSync(stores_->photos->remove(stores_->source, artist), kLongWait);
    note(world_, {true, "photo:" + artist, kGone});
    return;
  }
  const auto covers = world_.covers();
  auto bytes = base::readFile(covers[pick(covers.size())]);
  bytes += fresh_();  // each picture its own, as a new download would be
  const auto value = sha(bytes);
  note(world_, {false, "photo:" + artist, value});
  base::runSync(
      stores_->photos->set(stores_->source, artist, kz::Bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))),
      kLongWait);
  note(world_, {true, "photo:" + artist, value});
}

/// A server's artists index written after a listing; its mark tells one version from another.
void SmallWriters::saveIndex() {
  const auto mark = "mark " + fresh_();
  std::vector<core::IndexedAlbum> albums;
  for (int i = 0; i < kIndexAlbums; ++i)
    albums.push_back({.id = "album-" + std::to_string(i), .title = "Album " + std::to_string(i) + " of " + mark});
  note(world_, {false, "index", mark});
  base::runSync(stores_->index->save(core::ArtistsIndex(stores_->source, mark, kIndexAlbums, {}, std::move(albums))),
                kLongWait);
  note(world_, {true, "index", mark});
}

/// The online lyrics service's answer for a track, kept in its cache.
void SmallWriters::cacheLyrics() {
  const int n = static_cast<int>(pick(kTracks));
  std::string text;
  for (int line = 0; line < 40; ++line) text += fmt::format("Line {} of {}\n", line, fresh_());
  note(world_, {false, "online:" + std::to_string(n), sha(text)});
  base::runSync(stores_->lyrics->write(lyricsKey(n), {.plainLyrics = text}), kLongWait);
  base::runSync(stores_->lyrics->saved(), kLongWait);
  note(world_, {true, "online:" + std::to_string(n), sha(text)});
}

/// Lyrics the user pastes for a server's track (kept on this computer), or removes.
void SmallWriters::addOwnLyrics() {
  const auto& item = kItems[pick(kItems.size())];
  const auto key = ownLyricsKey(stores_->source, item);
  if (pick(4) == 0) {
    note(world_, {false, "own-lyrics:" + item, kGone});
    base::runSync(stores_->ownLyrics->remove(key), kLongWait);
    note(world_, {true, "own-lyrics:" + item, kGone});
    return;
  }
  std::string text;
  for (int line = 0; line < 60; ++line) text += fmt::format("[00:{:02}.00]Mine {} of {}\n", line % 60, line, fresh_());
  note(world_, {false, "own-lyrics:" + item, sha(text)});
  base::runSync(stores_->ownLyrics->write(key, text, core::lyrics::UserLyricsFrom::pasted), kLongWait);
  note(world_, {true, "own-lyrics:" + item, sha(text)});
}

/// A track's loudness measured and the store saved, as the loudness scan does after each track.
void SmallWriters::measureLoudness() {
  const int n = static_cast<int>(pick(kTracks));
  const auto lufs = -30.0 + static_cast<double>(pick(200)) / 10;
  const auto value = fmt::format("{:.1f}", lufs);
  note(world_, {false, "loudness:" + std::to_string(n), value});
  stores_->loudness->put(trackNumbered(n), {.lufs = lufs, .peak = 0.5, .weight = 100});
  stores_->loudness->save();
  note(world_, {true, "loudness:" + std::to_string(n), value});
}

/// A server's token or an account's session saved, or removed at a sign-out.
void SmallWriters::saveSecret() {
  const auto& key = kSecrets[pick(kSecrets.size())];
  const auto value = pick(4) == 0 ? kGone : "secret " + fresh_();
  note(world_, {false, "secret:" + key, value});
  base::runSync(stores_->secrets->set(key, value == kGone ? std::nullopt : std::optional(value)), kLongWait);
  note(world_, {true, "secret:" + key, value});
}

/// A track's analysis kept in the visualizer's cache, as its end writes it (on a worker).
void SmallWriters::cacheFeatures() {
  const int n = static_cast<int>(pick(kTracks));
  const auto features = featuresOf(2000 + pick(4000), static_cast<std::uint8_t>(pick(200)));
  const auto value = featuresValue(features);
  const auto name = visualizer::featureFileName(trackNumbered(n));
  note(world_, {false, "features:" + std::to_string(n), value});
  base::runSync(base::runInWorker([name, bytes = features.encode()] {
                  visualizer::writeCachedFeatures(visualizer::featureCacheFolder(), name, bytes);
                }),
                kLongWait);
  note(world_, {true, "features:" + std::to_string(n), value});
}

/// The shipped presets unpacked into the presets folder, as a first start does, or the folder emptied.
void SmallWriters::installPresets() {
  if (pick(3) == 0) {
    note(world_, {false, "presets", kGone});
    // The mark first, as a fresh home lacks it: a removal cut short leaves presets that the next start completes.
    fs::remove(presetsFolder() / kShippedMark);
    fs::remove_all(presetsFolder());
    note(world_, {true, "presets", kGone});
    return;
  }
  note(world_, {false, "presets", "installed"});
  // The visualizer's first look at its presets installs the shipped ones, as at every start until one finished.
  auto sources = visualizer::MilkdropSources::standard(std::nullopt);
  sources.archive = [archive = presetsArchive(world_)] { return base::readFileIfExists(archive); };
  auto presets = base::make<visualizer::MilkdropPresets>(base::make<state::AppSettings>(), std::move(sources));
  base::runSync(presets->load(), kLongWait);
  if (presets->presets().empty()) throw std::runtime_error("no preset was installed");
  note(world_, {true, "presets", "installed"});
}

/// The settings' switches for starting at login and for the audio types' Open With lists.
void SmallWriters::changeEntries() {
  if (pick(3) == 0) {
    const bool on = pick(2) == 0;
    note(world_, {false, "file-managers", on ? "on" : "off"});
    entries::applyLinuxEntries(shellEnv(world_), on);
    note(world_, {true, "file-managers", on ? "on" : "off"});
    return;
  }
  if (pick(2) == 0) {
    const bool on = pick(2) == 0;
    note(world_, {false, "autostart", on ? "on" : "off"});
    if (!entries::applyLaunchAtLogin(entries::LinuxShellEnv::current(), true, on, false) && on)
      throw std::runtime_error("the autostart entry was not written");
    note(world_, {true, "autostart", on ? "on" : "off"});
    return;
  }
  const bool listed = pick(2) == 0;
  note(world_, {false, "openwith", listed ? "listed" : "unlisted"});
  entries::applyLinuxOpenWith(entries::XdgDirs::current(), listed);
  note(world_, {true, "openwith", listed ? "listed" : "unlisted"});
}

/// The shortcuts exported to a file of the user's, as the settings page writes it (on a worker).
void SmallWriters::exportShortcuts() {
  auto text = commands::encodeCommandsFile(commands::cleanKeymap(base::Json::object()), "Kestrune " + fresh_());
  // Long enough that a cut write could show.
  text.insert(text.size() - 1, std::string(8000, ' '));
  note(world_, {false, "shortcuts", sha(text)});
  base::runSync(base::runInWorker([text, path = shortcutsFile(world_)] {
                  fs::create_directories(path.parent_path());
                  base::writeFileAtomic(path, text, {.createFolders = false});
                }),
                kLongWait);
  note(world_, {true, "shortcuts", sha(text)});
}

/// The updater's check finds a new release and downloads it, as it does by itself; a download of the same body that
/// is there already finds it verified and downloads nothing.
void SmallWriters::downloadUpdate() {
  if (!stores_->updateService) {
    stores_->updateKey = std::make_unique<support::SigningKey>();
    stores_->updateService = std::make_unique<support::UpdateService>();
  }
  const auto bytes = updateBytes(pick(2));
  stores_->updateService->offerPackage(*stores_->updateKey, kRunningVersion, kOfferedVersion, bytes);
  updates::TargetInputs inputs;
  inputs.executable = programFile(world_);
  inputs.packagedExecutable = programFile(world_);
  inputs.dpkgList = programList(world_);
  inputs.environment = [](const std::string&) { return std::nullopt; };
  updates::UpdaterConfig config;
  config.origins = {stores_->updateService->origin()};
  config.publicKey = stores_->updateKey->publicKey();
  config.target = updates::UpdateTarget::linux(inputs);
  config.client = stores_->updateService->clientOptions();
  config.launch = [](const updates::InstallCommand&) {};
  auto updater = base::make<updates::Updater>(kRunningVersion, settings_, std::move(config));
  note(world_, {false, "update", sha(bytes)});
  base::runSync(updater->checkNow(), kLongWait);
  if (updater->state() != updates::UpdateState::downloaded)
    throw std::runtime_error("the update was not downloaded: " + updater->error().value_or("no error"));
  note(world_, {true, "update", sha(bytes)});
  updater->dispose();
}

namespace {

class SmallChecker {
 public:
  SmallChecker(const World& world, const std::map<std::string, Allowed>& allowed,
               const std::function<void(const std::string&)>& fault)
      : world_(world), allowed_(allowed), fault_(fault) {}

  void run(const std::shared_ptr<base::Preferences>& preferences) {
    for (const auto* name : {"tags.db", "file_tags.db"}) checkDatabase(base::dataDir() / name);
    // What a start does first: a move of the source id that the kill cut short is finished.
    auto settings = base::make<state::AppSettings>();
    base::runSync(settings->load(preferences), kLongWait);
    source_ = settleServer(settings);
    expect("source", source_, sourceIdFor("kills-0"), "the saved server's source id");
    checkPresets();
    checkEntries();
    checkFileManagers();
    checkShortcuts();
    checkUpdate();
    checkFeatures();
    checkKeptTags();
    checkFileTags();
    checkPhotos();
    checkIndex();
    checkLyrics();
    checkOwnLyrics();
    checkLoudness();
    checkSecrets();
  }

 private:
  void expect(const std::string& key, const std::optional<std::string>& value, const std::string& initial,
              const std::string& what) {
    const auto found = allowed_.find(key);
    const bool fine = found == allowed_.end() ? value.value_or(kGone) == initial
                                              : found->second.allows(value.value_or(kGone), initial);
    if (!fine)
      fault_(what + " holds " + value.value_or(kGone) + ", not " +
             (found == allowed_.end() ? initial : found->second.confirmed.value_or(initial)));
  }

  void checkDatabase(const fs::path& path) {
    if (!fs::exists(path)) return;
    try {
      auto db = base::Database::open(path);
      for (const auto& problem : db.integrityProblems()) fault_(path.filename().string() + ": " + problem);
    } catch (const std::exception& e) {
      fault_(path.filename().string() + " does not open: " + e.what());
    }
  }

  void checkKeptTags() {
    auto store = base::runSync(core::openKeptTagFile(base::dataDir() / "tags.db"), kLongWait);
    for (const auto& item : kItems) {
      const auto kept = store->kept(source_, kz::ItemKind::track, item);
      const auto title = kept ? kept->text(kz::MetadataField::title) : std::nullopt;
      expect("kept:" + item, title, kGone, "tags.db's title of " + item);
    }
  }

  void checkFileTags() {
    auto store = std::make_shared<core::FileTagStore>(base::dataDir() / "file_tags.db");
    const auto rows = base::runSync(store->load(source_), kLongWait);
    for (const auto& item : kItems) {
      const auto row = rows.find(item);
      std::optional<std::string> signature;
      if (row != rows.end()) {
        signature = row->second.signature;
        if (!row->second.values || row->second.values->genres != std::vector<std::string>{"Genre " + *signature})
          fault_("file_tags.db holds values of " + item + " that its signature's read did not write");
      }
      expect("filetag:" + item, signature, kGone, "file_tags.db's row of " + item);
    }
  }

  void checkPhotos() {
    auto photos = base::make<core::ArtistPhotos>(photosFolder());
    base::runSync(photos->load(), kLongWait);
    for (const auto& artist : kArtists) {
      std::optional<std::string> value;
      if (const auto name = photos->nameOf(source_, artist))
        value = sha(base::readFile(photosFolder() / core::ArtistPhotos::safe(source_) / *name));
      expect("photo:" + artist, value, kGone, "the photo of " + artist);
    }
  }

  void checkIndex() {
    const auto file = indexFolder() / core::ArtistsIndexStore::fileName(source_);
    auto store = base::make<core::ArtistsIndexStore>(indexFolder().string());
    const auto index = base::runSync(store->load(source_), kLongWait);
    if (!index && fs::exists(file)) return fault_("the artists index is there but does not read whole");
    expect("index", index ? index->mark() : std::nullopt, kGone, "the artists index");
  }

  void checkLyrics() {
    const auto file = base::dataDir() / "lyrics" / "online.json";
    if (const auto text = base::readFileIfExists(file); text && !base::json::tryParse(*text))
      return fault_("the online lyrics cache is not whole");
    auto cache = base::make<core::lyrics::OnlineLyricsCache>(base::dataDir());
    for (int n = 0; n < kTracks; ++n) {
      const auto kept = base::runSync(cache->read(lyricsKey(n)), kLongWait);
      const auto value = kept && kept->plainLyrics ? std::optional(sha(*kept->plainLyrics)) : std::nullopt;
      expect("online:" + std::to_string(n), value, kGone, "the cached lyrics of song " + std::to_string(n));
    }
  }

  void checkOwnLyrics() {
    auto store = base::make<core::lyrics::UserLyricsStore>(base::dataDir());
    for (const auto& item : kItems) {
      std::optional<std::string> value;
      try {
        if (const auto kept = base::runSync(store->read(ownLyricsKey(source_, item)), kLongWait))
          value = sha(kept->text);
      } catch (const std::exception& error) {
        fault_(std::string("the user's lyrics do not read: ") + error.what());
        return;
      }
      expect("own-lyrics:" + item, value, kGone, "the user's lyrics of " + item);
    }
  }

  void checkLoudness() {
    const auto file = playback::LoudnessStore::defaultFile();
    if (const auto text = base::readFileIfExists(file); text && !base::json::tryParse(*text))
      return fault_("loudness.json is not whole");
    auto store = base::make<playback::LoudnessStore>(file);
    store->load();
    for (int n = 0; n < kTracks; ++n) {
      const auto part = store->partOf(trackNumbered(n));
      const auto value = part ? std::optional(fmt::format("{:.1f}", part->lufs)) : std::nullopt;
      expect("loudness:" + std::to_string(n), value, kGone, "the loudness of track " + std::to_string(n));
    }
  }

  void checkSecrets() {
    const auto file = app::SecretStore::defaultFallbackFile();
    if (const auto text = base::readFileIfExists(file); text && !base::json::tryParse(*text))
      return fault_("secrets.json is not whole");
    auto secrets = base::make<app::SecretStore>(std::make_shared<NoKeychain>());
    for (const auto& key : kSecrets)
      expect("secret:" + key, base::runSync(secrets->read(key), kLongWait), kGone, "the secret " + key);
  }

  void checkFeatures() {
    for (int n = 0; n < kTracks; ++n) {
      const auto file = visualizer::featureCacheFolder() / visualizer::featureFileName(trackNumbered(n));
      if (!fs::exists(file)) {
        expect("features:" + std::to_string(n), std::nullopt, kGone, "the features of track " + std::to_string(n));
        continue;
      }
      const auto features = visualizer::readCachedFeatures(file);
      if (!features) {
        fault_("the features file of track " + std::to_string(n) + " is not whole");
        continue;
      }
      expect("features:" + std::to_string(n), featuresValue(*features), kGone,
             "the features of track " + std::to_string(n));
    }
  }

  /// Every preset file is whole, and all are there after a confirmed install that nothing undid.
  void checkPresets() {
    std::error_code ignored;
    std::size_t present = 0;
    std::size_t shipped = 0;
    for (const auto& entry : fs::recursive_directory_iterator(presetsSource(world_), ignored)) {
      if (!entry.is_regular_file()) continue;
      ++shipped;
      const auto installed = presetsFolder() / fs::relative(entry.path(), presetsSource(world_));
      if (!fs::exists(installed)) continue;
      ++present;
      if (base::readFile(installed) != base::readFile(entry.path()))
        fault_("the preset " + installed.filename().string() + " is not whole");
    }
    const auto found = allowed_.find("presets");
    if (found != allowed_.end() && found->second.confirmed == "installed" && found->second.begun.empty() &&
        present != shipped)
      fault_("a confirmed install of the presets left " + std::to_string(present) + " of " + std::to_string(shipped));
    // The mark of a finished install is written last: with it, every shipped preset is there.
    if (fs::exists(presetsFolder() / kShippedMark) && present != shipped)
      fault_("the presets are marked as installed with " + std::to_string(present) + " of " + std::to_string(shipped));
  }

  void checkEntries() {
    const auto autostart = base::readFileIfExists(entries::autostartEntryPath(entries::LinuxShellEnv::current()));
    if (autostart && *autostart != autostartText()) fault_("the autostart entry is not whole");
    expect("autostart", autostart ? "on" : "off", "off", "the autostart entry");

    const auto text = base::readFileIfExists(entries::XdgDirs::current().userList()).value_or("");
    if (text.find(kUserDefault) == std::string::npos) fault_("mimeapps.list lost the user's own line");
    std::optional<std::string> state;
    if (entries::withOpenWith(text, true) == text) state = "listed";
    if (entries::withOpenWith(text, false) == text) state = state ? "either" : "unlisted";
    if (!state) return fault_("mimeapps.list lists the program for some audio types only");
    if (*state != "either") expect("openwith", state, "listed", "mimeapps.list");
  }

  /// Each file manager's entry is whole and as the switch was confirmed (or begun), and Thunar's list keeps the
  /// user's action. What whole means is what the same switch writes into an empty home.
  void checkFileManagers() {
    const auto real = shellEnv(world_);
    auto scratch = real;
    const auto home = world_.root / "scratch-home";
    fs::remove_all(home);
    scratch.dataHome = (home / "data").string();
    scratch.configHome = (home / "config").string();
    base::writeFileAtomic(scratch.configDir() / "Thunar" / "uca.xml", thunarSeed());
    entries::applyLinuxEntries(scratch, true);
    std::map<fs::path, std::string> on;
    for (const auto& entry : fs::recursive_directory_iterator(home / "data"))
      if (entry.is_regular_file()) on[fs::relative(entry.path(), home / "data")] = base::readFile(entry.path());
    const auto thunarOn = base::readFile(scratch.configDir() / "Thunar" / "uca.xml");
    entries::applyLinuxEntries(scratch, false);
    const auto thunarOff = base::readFile(scratch.configDir() / "Thunar" / "uca.xml");
    fs::remove_all(home);
    if (on.size() != kFileManagers.size() - 1) return fault_("the file managers' entries were not all written");

    for (const auto& [relative, content] : on) {
      const auto text = base::readFileIfExists(real.dataFolder() / relative);
      if (text && *text != content) fault_("the file manager entry " + relative.filename().string() + " is not whole");
      expect("file-managers", text ? "on" : "off", "off", "the file manager entry " + relative.filename().string());
    }
    const auto thunar = base::readFileIfExists(real.configDir() / "Thunar" / "uca.xml").value_or("");
    if (thunar.find(kUserAction) == std::string::npos) fault_("Thunar's list lost the user's action");
    if (thunar == thunarOn)
      expect("file-managers", "on", "off", "Thunar's list");
    else if (thunar == thunarOff || thunar == thunarSeed())
      expect("file-managers", "off", "off", "Thunar's list");
    else
      fault_("Thunar's list is not whole");
  }

  void checkShortcuts() {
    const auto text = base::readFileIfExists(shortcutsFile(world_));
    if (text && !commands::decodeCommandsFile(*text)) fault_("the exported shortcuts file is not whole");
    expect("shortcuts", text ? std::optional(sha(*text)) : std::nullopt, kGone, "the exported shortcuts file");
  }

  /// The update folder holds the offered release whole, as a download confirmed or under way left it, and nothing
  /// else but the program's temporaries, which the next start removes: a part under another name would stay.
  void checkUpdate() {
    std::optional<std::string> value;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(updateFolder(), ignored)) {
      const auto name = entry.path().filename().string();
      if (name == kOfferedFile)
        value = sha(base::readFile(entry.path()));
      else if (!base::temporaryWriter(name))
        fault_(name + " lies in the update folder, neither the download nor a temporary that a start removes");
    }
    expect("update", value, kGone, "the downloaded update");
  }

  const World& world_;
  const std::map<std::string, Allowed>& allowed_;
  const std::function<void(const std::string&)>& fault_;
  std::string source_;
};

}  // namespace

void checkSmallWriters(const World& world, const std::map<std::string, Allowed>& allowed,
                       const std::shared_ptr<base::Preferences>& preferences,
                       const std::function<void(const std::string&)>& fault) {
  SmallChecker(world, allowed, fault).run(preferences);
}

}  // namespace kills
