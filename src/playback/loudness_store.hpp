// The measured loudness of tracks and albums, kept in a JSON file, and the gains they give tracks whose tags
// have none. UI thread only.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "kz_core/track.hpp"
#include "playback/loudness.hpp"

namespace playback {

class LoudnessStore : public base::Object {
 public:
  /// Without a file the store keeps its values for the run only.
  explicit LoudnessStore(std::optional<std::filesystem::path> file = std::nullopt);
  /// The store's file in the application's data folder.
  static std::filesystem::path defaultFile();

  /// Reads the file; members of a wrong form are skipped, and values already in memory are kept.
  void load();
  /// The track's id and its length in whole milliseconds: a re-encoded file is measured again.
  static std::string keyOf(const kz::Track& track);
  bool has(const kz::Track& track) const;
  bool hasAlbum(const std::string& albumId) const;
  void put(const kz::Track& track, MeasuredLoudness measured);
  void putAlbum(const std::string& albumId, MeasuredLoudness measured);
  /// The track with measured gains where its tags have none; tag gains are never replaced.
  kz::Track fill(const kz::Track& track) const;
  /// The track's share in its album's loudness: tag gains first, then measurements; none without either.
  std::optional<LoudnessPart> partOf(const kz::Track& track) const;
  /// Writes the file now.
  void save();

 private:
  void scheduleSave();

  std::optional<std::filesystem::path> file_;
  std::map<std::string, MeasuredLoudness> tracks_;
  std::map<std::string, MeasuredLoudness> albums_;
  base::Timer saveTimer_;
};

}  // namespace playback
