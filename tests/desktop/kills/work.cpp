// The worker: every change goes through the library and the settings store the program uses, each noted as begun
// before it is asked for and as done once its task has returned.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "backends/local/held_files.hpp"
#include "backends/local/local_backend.hpp"
#include "base/files.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "base/temporary_files.hpp"
#include "desktop/kills/kill_runs.hpp"
#include "kz_core/metadata_edit.hpp"

namespace kills {
namespace fs = std::filesystem;
using backends::local::LocalBackend;

namespace {

constexpr auto kLongWait = std::chrono::seconds(60);
/// A worker nobody killed stops after this long.
constexpr auto kWorkLimit = std::chrono::seconds(120);
/// The settings the worker changes; the last is as big as a long queue's saved state.
const std::vector<std::string> kSettingKeys = {"kills.volume", "kills.theme", "kills.sidebar", "kills.queue"};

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

class Worker {
 public:
  Worker(const World& world, std::uint64_t seed) : world_(world), seed_(seed), random_(seed) {}

  void run() {
    // As at every start: the program's folders lose what ended writes left.
    base::removeProgramLeftovers();
    source_ = openLibrary();
    preferences_ = base::runSync(base::Preferences::open(), kLongWait);
    // As at every start: files left held by the last run go to the trash, and the scans the folder needs run.
    base::runSync(source_->resume(), kLongWait);
    const auto libraries = source_->libraries();
    if (libraries.empty()) throw std::runtime_error("the library has no folder");
    libraryId_ = libraries.front().id;
    files_ = readManifest(world_);
    ids_ = trackIds(*source_, world_);
    const auto end = std::chrono::steady_clock::now() + kWorkLimit;
    while (std::chrono::steady_clock::now() < end) step();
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
    switch (pick(7)) {
      case 0:
        return scan();
      case 1:
      case 2:
        return editTitle();
      case 3:
        return rate();
      case 4:
        return savePlaylist();
      case 5:
        return saveSetting();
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

  void rate() {
    auto names = named(pick(2) ? Pool::edited : Pool::untouched, true);
    if (names.empty()) return;
    const auto& name = names[pick(names.size())];
    const auto value = static_cast<int>(1 + pick(10));
    note(world_, {false, "rating:" + name, std::to_string(value)});
    base::runSync(source_->setRating(ids_.at(name), value), kLongWait);
    note(world_, {true, "rating:" + name, std::to_string(value)});
  }

  void savePlaylist() {
    auto names = named(Pool::edited, true);
    if (names.size() < 2) return;
    std::shuffle(names.begin(), names.end(), random_);
    names.resize(2);
    const auto title = "List " + fresh();
    const auto items = names[0] + "," + names[1];
    note(world_, {false, "playlist:" + title, items});
    base::runSync(source_->createPlaylist(title, {ids_.at(names[0]), ids_.at(names[1])}), kLongWait);
    note(world_, {true, "playlist:" + title, items});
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
    ids_.erase(name);
  }

  const World& world_;
  std::uint64_t seed_;
  std::mt19937_64 random_;
  std::uint64_t count_ = 0;
  std::shared_ptr<LocalBackend> source_;
  std::shared_ptr<base::Preferences> preferences_;
  std::string libraryId_;
  std::vector<MadeFile> files_;
  std::map<std::string, std::string> ids_;
};

}  // namespace

int make(const World& world) {
  fs::create_directories(world.root);
  makeWorld(world);
  auto source = openLibrary();
  auto library = base::runSync(source->addFolder(world.music().string()), kLongWait);
  base::runSync(source->rescanFolder(library.id), kLongWait);
  source->dispose();
  return 0;
}

int work(const World& world, std::uint64_t seed) {
  Worker(world, seed).run();
  return 0;
}

}  // namespace kills
