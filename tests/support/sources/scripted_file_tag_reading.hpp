// A stand-in for the service that reads servers' audio files for their tags: each source's stored file values are
// what the test puts in `stored`, its reading state is plain flags, and every call is recorded.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/file_tag_layers.hpp"

namespace support {

/// File values that give tracks without genres the genres their files hold, and split an album's artist line
/// into the names its files give.
class FileGenreLayer : public core::FileTagLayer {
 public:
  std::map<std::string, std::vector<std::string>> genres;        ///< track id → genres of its file
  std::map<std::string, std::vector<std::string>> albumArtists;  ///< album id → album artists of its files
  kz::Track track(const kz::Track& track) const override;
  kz::Album album(const kz::Album& album) const override;
  std::size_t length() const override { return genres.size(); }
};

class ScriptedFileTagReading : public core::FileTagReading {
 public:
  /// What `load` lays into each source's layer, by source id.
  std::map<std::string, FileGenreLayer> stored;
  std::set<std::string> reading, readAllOf, heldBack;
  /// One line per call: "load s1", "pass s1", "see s1 3", "finish s1 10", "stop s1", "clearBackOff s1", "forget s1".
  std::vector<std::string> calls;
  /// Whether the last `finish` was still allowed to start reading, asked when it was called.
  std::optional<bool> allowed;

  std::shared_ptr<const core::FileTagLayer> layerOf(const std::string& sourceId) const override;
  base::Task<> load(std::string sourceId) override;
  bool isReading(const std::string& sourceId) const override { return reading.contains(sourceId); }
  base::Task<bool> readAll(std::string sourceId) override;
  base::Task<bool> backedOff(std::string sourceId) override;
  std::shared_ptr<core::FileTagPass> pass(std::string sourceId, std::shared_ptr<kz::ReadsFileTags> source) override;
  base::Task<> stop(std::string sourceId) override;
  base::Task<> clearBackOff(std::string sourceId) override;
  base::Task<> forget(std::string sourceId) override;

  int count(const std::string& call) const;

 private:
  std::map<std::string, std::shared_ptr<FileGenreLayer>> layers_;
};

}  // namespace support
