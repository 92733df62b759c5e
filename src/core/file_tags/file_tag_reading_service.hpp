// The reading service: decides which audio files of each server source must be read for their own tags, reads them
// in a run of its own per source, lays what it learns over the source's records through the source's layer, keeps it
// in the file-tag store, and tells the combined library when new values are there. UI thread.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "core/file_tags/file_tag_runner.hpp"
#include "core/file_tags/file_tag_store.hpp"
#include "core/file_tags/source_file_tag_layer.hpp"
#include "kz_core/backend_sides.hpp"

namespace core {

class FileTagReadingService;

/// One look at a source's current tracks, page by page, ending in `finish`.
class SourceFileTagPass : public FileTagPass, public base::Object {
 public:
  SourceFileTagPass(std::shared_ptr<FileTagReadingService> reading, std::string sourceId,
                    std::shared_ptr<kz::ReadsFileTags> source, std::shared_ptr<SourceFileTagLayer> layer);

  base::Task<> see(std::vector<kz::Track> tracks) override;
  /// Drops rows of tracks that are gone (when enough were seen), stores rows whose album changed, and starts or
  /// extends a run when files need reading and `allowed()` says so. Answers the number of files handed to a run.
  base::Task<int> finish(std::optional<int> trackTotal, std::optional<FileTagProgress> progress,
                         std::function<bool()> allowed) override;

 private:
  friend class FileTagReadingService;
  struct Todo {
    std::string trackId, signature;
    std::optional<std::string> albumId;
    std::string uri;
  };

  std::shared_ptr<FileTagReadingService> reading_;
  std::string sourceId_;
  std::shared_ptr<kz::ReadsFileTags> source_;
  std::shared_ptr<SourceFileTagLayer> layer_;
  bool firstRead_;
  std::set<std::string> seen_;
  std::vector<Todo> toRead_;
  std::vector<FileTagRow> restore_;
};

class FileTagReadingService : public FileTagReading {
 public:
  static constexpr std::size_t kInFlight = 1000;
  static constexpr std::size_t kCommitRows = 500;
  static constexpr base::Duration kCommitDelay{2000};
  static constexpr int kShownFiles = 500;
  static constexpr std::size_t kGiveUpAfter = 20;
  static constexpr std::int64_t kDayMs = 86'400'000;
  static constexpr std::int64_t kWeekMs = 7 * kDayMs;
  static constexpr std::int64_t kTellEveryMs = 300'000;

  using StartRunner = std::function<base::Task<std::shared_ptr<FileTagRunner>>()>;

  /// `startRunner` makes the reader of a run; the default reads over HTTP.
  explicit FileTagReadingService(std::shared_ptr<FileTagStore> store, StartRunner startRunner = {});
  ~FileTagReadingService() override;

  /// Loads the source's stored rows into a new layer once; later calls share that load until `forget`.
  base::Task<> load(std::string sourceId) override;
  std::shared_ptr<const FileTagLayer> layerOf(const std::string& sourceId) const override {
    return sourceLayer(sourceId);
  }
  std::shared_ptr<SourceFileTagLayer> sourceLayer(const std::string& sourceId) const;
  std::shared_ptr<FileTagPass> pass(std::string sourceId, std::shared_ptr<kz::ReadsFileTags> source) override;

  /// The source's reading record; an incomplete one when the store cannot be read.
  base::Task<FileTagMeta> meta(std::string sourceId);
  base::Task<bool> readAll(std::string sourceId) override { co_return (co_await meta(std::move(sourceId))).complete; }
  bool isReading(const std::string& sourceId) const override { return runs_.contains(sourceId); }
  base::Task<bool> backedOff(std::string sourceId) override;
  /// Ends the source's run, if any, without finishing it.
  base::Task<> stop(std::string sourceId) override;
  /// Lifts the source's back-off for the rest of the run of the program.
  base::Task<> clearBackOff(std::string sourceId) override;
  /// Stops the source and drops everything of it, also in the store.
  base::Task<> forget(std::string sourceId) override;
  void setPaused(bool paused);
  /// Ends every run and starts nothing new.
  base::Task<> close();

  /// Told with (source id, finished) when new values of a source are in its layer.
  std::function<void(std::string, bool)> onFilesRead;

 private:
  friend class SourceFileTagPass;
  struct Run;
  using Todo = SourceFileTagPass::Todo;

  base::Task<> loadInto(std::string sourceId);
  base::Task<> begin(std::string sourceId, std::vector<Todo> toRead, std::optional<FileTagProgress> progress,
                     bool firstRead, std::function<bool()> allowed);
  static void addTo(Run& run, std::vector<Todo> toRead);
  void feed(std::shared_ptr<Run> run);
  void show(Run& run, bool firstRead);
  void got(std::shared_ptr<Run> run, std::vector<FileTagResult> batch);
  void commit(std::shared_ptr<Run> run);
  base::Task<> watchWrite(std::shared_ptr<Run> run, base::Task<> write);
  base::Task<> giveUp(std::shared_ptr<Run> run);
  base::Task<> noteBackOff(std::string sourceId);
  base::Task<> end(std::shared_ptr<Run> run, bool finished, bool tell);
  base::Task<> noteComplete(std::string sourceId, bool complete);
  bool answered(const Run& run, const std::optional<std::string>& failure) const;

  std::shared_ptr<FileTagStore> store_;
  StartRunner startRunner_;
  std::map<std::string, std::shared_ptr<SourceFileTagLayer>> layers_;
  std::map<std::string, base::Task<>> loads_;
  std::map<std::string, std::shared_ptr<Run>> runs_;
  std::map<std::string, FileTagMeta> metas_;
  std::set<std::string> cleared_;
  bool paused_ = false;
  bool closed_ = false;
};

}  // namespace core
