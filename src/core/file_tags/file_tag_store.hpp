// The file-tag store, `file_tags.db`: what was learnt by reading the audio files of server sources, per source and
// track, and each source's reading record. Writes run one after another, in the order asked, on the store's one
// writer thread; reads open read-only connections on the pool and are not queued behind writes. A store whose file
// cannot be opened keeps its data in memory for the run.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "base/object.hpp"
#include "base/task.hpp"
#include "base/worker.hpp"
#include "core/file_tags/file_tag_row.hpp"

namespace core {

/// UI thread.
class FileTagStore : public base::Object {
 public:
  /// A store over the file at `path`, which its first query creates. Use `openFileTagStore` at start-up.
  explicit FileTagStore(std::filesystem::path path);
  /// A store that keeps everything in memory.
  FileTagStore();
  ~FileTagStore() override;

  static std::shared_ptr<FileTagStore> inMemory() { return std::make_shared<FileTagStore>(); }
  bool isMemoryOnly() const { return !path_; }

  /// Every stored row of the source, by track id. A row whose values cannot be decoded is left out.
  base::Task<std::map<std::string, FileTagRow>> load(std::string sourceId);
  base::Task<FileTagMeta> meta(std::string sourceId);
  /// The completion flag of the empty source id; opening it creates the file.
  base::Task<bool> isComplete();

  /// Each completes when applied, or fails with its error; later writes run all the same.
  base::Task<> setRetryAt(std::string sourceId, std::optional<std::int64_t> retryAtMs);
  base::Task<> setComplete(std::string sourceId, bool complete);
  /// Stores the rows in one transaction, replacing stored rows of the same tracks whole.
  base::Task<> write(std::string sourceId, std::vector<FileTagRow> rows);
  base::Task<> remove(std::string sourceId, std::vector<std::string> trackIds);
  /// Drops the source's rows and its reading record.
  base::Task<> forget(std::string sourceId);

 private:
  struct MemorySource {
    std::map<std::string, FileTagRow> rows;
    FileTagMeta meta;
  };
  struct Connection;
  /// Queues a write behind the earlier ones.
  template <class F>
  base::Task<> later(F job);

  std::optional<std::filesystem::path> path_;
  std::unique_ptr<base::Worker> writer_;
  std::shared_ptr<Connection> connection_;  // touched only on `writer_`
  std::map<std::string, MemorySource> memory_;
};

/// Opens `file_tags.db` in the folder `folder()` gives (made when missing). When it cannot be opened: logs it,
/// calls `onError` once, and gives a memory-only store. Never fails.
base::Task<std::shared_ptr<FileTagStore>> openFileTagStore(std::function<base::Task<std::filesystem::path>()> folder,
                                                           std::function<void(std::exception_ptr)> onError);

}  // namespace core
