// The tags read from the audio files of servers, laid over what those servers answer: where a server left a field
// empty, the file's own value fills it. The reading itself is the file-tag service's; the combined library asks it
// for one layer per source whose files are read, and loads the layers when they are first needed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/object.hpp"
#include "base/task.hpp"
#include "core/source_router.hpp"
#include "kz_core/album.hpp"
#include "kz_core/backend_sides.hpp"
#include "kz_core/track.hpp"

namespace core {

/// One source's file values, held in memory.
class FileTagLayer {
 public:
  virtual ~FileTagLayer() = default;
  /// The track with file values filling its gaps (the same track when nothing fills).
  virtual kz::Track track(const kz::Track& track) const = 0;
  virtual kz::Album album(const kz::Album& album) const = 0;
  /// How many tracks have file values: rows of failed reads, which lay nothing over, do not count.
  virtual std::size_t length() const = 0;
};

/// Where a reading run reports how far it got: files taken of files in the run, and its end.
struct FileTagProgress {
  std::function<void(int done, int total)> onProgress;
  std::function<void()> onDone;
};

/// One look at a source's current tracks, page by page, ending in `finish`.
class FileTagPass {
 public:
  virtual ~FileTagPass() = default;
  /// Looks at one page of tracks; pages come in order, each after the previous one was looked at.
  virtual base::Task<> see(std::vector<kz::Track> tracks) = 0;
  /// Ends the look: forgets files of tracks that are gone, marks the source read when nothing is left to read, else
  /// starts a reading run in the background unless the source is backed off or `allowed()` says no. Answers the
  /// number of files to read.
  virtual base::Task<int> finish(std::optional<int> trackTotal, std::optional<FileTagProgress> progress,
                                 std::function<bool()> allowed) = 0;
};

/// What the combined library needs of the service that reads servers' audio files for their tags.
class FileTagReading : public base::Object {
 public:
  /// The source's layer once one is registered; memory only.
  virtual std::shared_ptr<const FileTagLayer> layerOf(const std::string& sourceId) const = 0;
  /// Loads the source's stored file tags into a layer and registers it; calls for one source share one load.
  virtual base::Task<> load(std::string sourceId) = 0;
  /// Whether a reading run of the source is under way.
  virtual bool isReading(const std::string& sourceId) const = 0;
  /// Whether every file of the source has been read; false when the store cannot say.
  virtual base::Task<bool> readAll(std::string sourceId) = 0;
  /// Whether reading the source is held back now.
  virtual base::Task<bool> backedOff(std::string sourceId) = 0;
  /// A new look over the source's current tracks with its layer.
  virtual std::shared_ptr<FileTagPass> pass(std::string sourceId, std::shared_ptr<kz::ReadsFileTags> source) = 0;
  /// Ends the source's reading run, if any.
  virtual base::Task<> stop(std::string sourceId) = 0;
  /// Lets a reading of the source start at once.
  virtual base::Task<> clearBackOff(std::string sourceId) = 0;
  /// Stops reading the source and forgets everything read of it.
  virtual base::Task<> forget(std::string sourceId) = 0;
};

/// The layers of the sources whose files are read. UI thread.
class FileTagLayers : public base::Object {
 public:
  explicit FileTagLayers(const SourceRouter& router) : router_(router) {}

  void setReading(std::shared_ptr<FileTagReading> reading) { reading_ = std::move(reading); }
  const std::shared_ptr<FileTagReading>& reading() const { return reading_; }
  /// Told when file values arrived for answers already made without them, or a source stopped taking them.
  std::function<void()> onChanged;

  /// The layer for the source with that tag; none when its files are not read or no layer is loaded yet (a load
  /// then starts, and this answer goes out without file values).
  std::shared_ptr<const FileTagLayer> layerOf(const std::string& tag);
  /// Completes when the layers of every source whose files are read are loaded; one load per composition.
  base::Task<> ready();
  /// Whether listings wait for `ready` before asking.
  bool wanted() const { return reading_ && !tags_.empty(); }
  /// Whether the files of the source with that tag are read.
  bool reads(const std::string& tag) const { return tags_.contains(tag); }

  /// The sources changed: loaded layers and loads are dropped.
  void sourcesChanged();
  /// Drops the layers found so far; the next answers ask the reading service again.
  void forgetLayers() { layers_.clear(); }
  /// Which sources' files are read. Removing a source stops its reading; `byPerson` also lets an added source
  /// start reading at once. Answers the tags of connected sources that were added or removed.
  std::vector<std::string> setFileTagSources(std::set<std::string> tags, bool byPerson);

 private:
  base::Task<> load(std::uint64_t generation, std::vector<std::string> tags);

  const SourceRouter& router_;
  std::shared_ptr<FileTagReading> reading_;
  std::set<std::string> tags_;
  std::map<std::string, std::shared_ptr<const FileTagLayer>> layers_;
  std::optional<base::Task<>> loading_;
  std::uint64_t generation_ = 0;
  bool missing_ = false;
};

}  // namespace core
