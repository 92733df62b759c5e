// The program's smaller stores and files under the kill runs, and moves of a server's source id over them: the values
// kept for server items (tags.db) and the tags read from servers' files (file_tags.db), artist photos, the artists
// indexes, the online lyrics cache and the user's own lyrics of server tracks, the loudness store, the secret store's
// private file, the visualizer's features cache and its shipped presets, the desktop entries, the shortcuts export,
// and the updater's download from a loopback update service.
// Each is changed as the program changes it and checked as the next start reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "base/preferences.hpp"
#include "desktop/kills/world.hpp"

namespace state {
class AppSettings;
}

namespace kills {

/// Adds what these writers start from to the world: the presets archive and a mimeapps.list of the user's.
void makeSmallWorld(const World& world);

/// The worker's side: opens the stores as the program does and makes one change at a time. UI thread.
class SmallWriters {
 public:
  SmallWriters(const World& world, std::mt19937_64& random, std::function<std::string()> fresh);
  ~SmallWriters();
  SmallWriters(const SmallWriters&) = delete;
  SmallWriters& operator=(const SmallWriters&) = delete;

  /// Opens the settings over the worker's preferences, settles the saved server's source id and opens the stores.
  void open(std::shared_ptr<base::Preferences> preferences);
  /// One change, picked at random, noted as begun before it is asked for and as done once it is.
  void step();
  void close();

 private:
  struct Stores;

  void openStores();
  void moveSource();
  void keepTag();
  void readFileTags();
  void setPhoto();
  void saveIndex();
  void cacheLyrics();
  void addOwnLyrics();
  void measureLoudness();
  void saveSecret();
  void cacheFeatures();
  void installPresets();
  void changeEntries();
  void exportShortcuts();
  void downloadUpdate();

  std::size_t pick(std::size_t n);

  const World& world_;
  std::mt19937_64& random_;
  std::function<std::string()> fresh_;
  std::shared_ptr<state::AppSettings> settings_;
  std::unique_ptr<Stores> stores_;
};

/// The checker's side, after a kill: every file whole (or the old whole file), every database sound, and every
/// confirmed change there, read as the next start reads it. Calls `fault` for each fault.
void checkSmallWriters(const World& world, const std::map<std::string, Allowed>& allowed,
                       const std::shared_ptr<base::Preferences>& preferences,
                       const std::function<void(const std::string&)>& fault);

}  // namespace kills
