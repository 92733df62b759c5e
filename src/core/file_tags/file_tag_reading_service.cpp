/*
 * Turns looks at a source's tracks into reading runs, at most one per source id. A pass compares
 * the tracks with the rows of the source's layer, and finish() hands the files to read to begin(),
 * which starts a run or joins the one under way. feed() gives files to the runner, got() takes the
 * results into the layer and in batches into the store, and end() settles the run. Other calls may
 * come in at each co_await, so the code looks at ending and allowed() again after waits.
 */
#include "core/file_tags/file_tag_reading_service.hpp"

#include "base/async.hpp"
#include "base/error.hpp"
#include "base/log.hpp"

namespace core {
namespace {

/// How long a loop over tracks or rows holds the UI thread before it yields.
constexpr base::Duration kSlice{2};

// The runner starter used when the constructor is given none.
base::Task<std::shared_ptr<FileTagRunner>> startHttpRunner() { co_return std::make_shared<FileTagRunner>(); }

/// A store write that nobody waits for; its failure is logged with `what`.
base::Task<> logged(base::Task<> write, std::string what) {
  try {
    co_await write;
  } catch (...) {
    base::log("{}{}", what, base::describe(std::current_exception()));
  }
}

}  // namespace

// One reading run of a source. A file goes from queue to inFlight, and its result then to pending
// when the server seems to answer, or to held when that is in doubt. Once ending is set, feed()
// and got() do nothing more with the run.
struct FileTagReadingService::Run {
  std::string sourceId;
  std::shared_ptr<SourceFileTagLayer> layer;
  std::deque<Todo> queue;
  // The ids in queue, so that begin() can tell cheaply whether a track is already waiting.
  std::set<std::string> queued;
  std::map<std::string, Todo> inFlight;
  std::vector<FileTagRow> pending;
  std::vector<FileTagRow> held;  // the rows of the current streak of unanswered files
  // Results that showed the server answering. Above 0, a failure of unclear kind no longer counts
  // against the server.
  int answered = 0;
  bool writeFailed = false;
  int total = 0;
  int done = 0;
  int kept = 0;
  std::shared_ptr<FileTagRunner> runner;
  std::optional<base::Subscription> subscription;
  std::optional<base::Timer> commitTimer;
  base::Task<> lastWrite = base::completed();
  std::int64_t toldAtMs = 0;
  // Whether file values arrived since onFilesRead was last told.
  bool news = false;
  bool shown = false;
  std::optional<FileTagProgress> progress;
  bool ending = false;
  base::Completer<> ended;
  // Initialised from ended, so it must be declared after it. Whoever waits for the end of the run
  // awaits this task.
  base::Task<> endedTask = ended.task();

  void report() const {
    if (shown && progress && progress->onProgress) progress->onProgress(done, total);
  }
};

SourceFileTagPass::SourceFileTagPass(std::shared_ptr<FileTagReadingService> reading, std::string sourceId,
                                     std::shared_ptr<kz::ReadsFileTags> source,
                                     std::shared_ptr<SourceFileTagLayer> layer)
    : reading_(std::move(reading)),
      sourceId_(std::move(sourceId)),
      source_(std::move(source)),
      layer_(std::move(layer)),
      firstRead_(layer_->rowCount() == 0) {}

base::Task<> SourceFileTagPass::see(std::vector<kz::Track> tracks) {
  const auto now = base::wallMs();
  auto sliceStart = base::now();
  for (const auto& track : tracks) {
    // A track without a signature has no file to read and does not count as seen. A track listed
    // twice is looked at once.
    if (auto signature = source_->fileSignature(track); signature && seen_.insert(track->id).second) {
      const auto* row = layer_->rowOf(track->id);
      // A failed read is tried again after a day when the server was the trouble, otherwise after
      // a week. A row without a failure does not age; a changed signature is what replaces it.
      const bool stale = row && row->failure &&
                         now - row->readAtMs >= (isServerTrouble(*row->failure) ? FileTagReadingService::kDayMs
                                                                                : FileTagReadingService::kWeekMs);
      if (!row || row->signature != *signature || stale) {
        toRead_.push_back({track->id, *signature, track->albumId, source_->fileTagUri(track)});
      } else if (row->albumId != track->albumId) {
        // The file is the same and just its album differs, so the row is corrected without reading
        // the file again.
        auto moved = *row;
        moved.albumId = track->albumId;
        restore_.push_back(std::move(moved));
      }
    }
    if (base::now() - sliceStart >= kSlice) {
      co_await base::yieldToLoop();
      sliceStart = base::now();
    }
  }
}

base::Task<int> SourceFileTagPass::finish(std::optional<int> trackTotal, std::optional<FileTagProgress> progress,
                                          std::function<bool()> allowed) {
  auto& reading = *reading_;
  if (reading.closed_) co_return 0;
  const auto seen = seen_.size();
  const auto held = layer_->rowCount();
  // Rows of unseen tracks are dropped only when the look seems complete, as a listing cut short
  // would otherwise throw away good rows. With 100 rows held, seeing 50 tracks is enough (2 * 50
  // >= 100); seeing 49 is enough only if trackTotal is 49 or less. Seeing none drops nothing.
  if (seen != 0 && (2 * seen >= held || (trackTotal && static_cast<int>(seen) >= *trackTotal))) {
    std::vector<std::string> gone;
    for (const auto& [id, row] : layer_->rows())
      if (!seen_.contains(id)) gone.push_back(id);
    if (!gone.empty()) {
      layer_->remove(gone);
      base::spawn(
          logged(reading.store_->remove(sourceId_, gone), "rows of tracks that are gone could not be let go: "));
    }
  }
  if (!restore_.empty()) {
    layer_->put(restore_);
    base::spawn(logged(reading.store_->write(sourceId_, restore_), "the albums of tracks could not be kept: "));
  }
  // With a run still under way the source is not yet read, and it is left to end() to mark it.
  if (toRead_.empty() && !reading.isReading(sourceId_)) {
    co_await reading.noteComplete(sourceId_, true);
    co_return 0;
  }
  if (co_await reading.backedOff(sourceId_)) co_return 0;
  if (allowed && !allowed()) co_return 0;
  const int count = static_cast<int>(toRead_.size());
  co_await reading.begin(sourceId_, toRead_, std::move(progress), firstRead_, allowed ? allowed : [] { return true; });
  co_return count;
}

FileTagReadingService::FileTagReadingService(std::shared_ptr<FileTagStore> store, StartRunner startRunner)
    : store_(std::move(store)), startRunner_(startRunner ? std::move(startRunner) : StartRunner(startHttpRunner)) {}

FileTagReadingService::~FileTagReadingService() = default;

// The task stays in loads_ after it completes, so the store is read once per source until forget()
// removes the entry. loadInto() catches a failed read, so waiting callers do not see it.
base::Task<> FileTagReadingService::load(std::string sourceId) {
  if (auto found = loads_.find(sourceId); found != loads_.end()) return found->second;
  auto task = loadInto(sourceId);
  loads_.insert_or_assign(sourceId, task);
  return task;
}

base::Task<> FileTagReadingService::loadInto(std::string sourceId) {
  auto layer = std::make_shared<SourceFileTagLayer>();
  std::exception_ptr failure;
  try {
    auto rows = co_await store_->load(sourceId);
    co_await layer->replace(std::move(rows));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    base::log("the tags read from the files of {} could not be loaded: {}", sourceId, base::describe(failure));
    // A fresh layer replaces the one that replace() may have left half filled. It is registered
    // even though empty, so the source counts as loaded.
    layer = std::make_shared<SourceFileTagLayer>();
  }
  layers_[sourceId] = layer;
}

std::shared_ptr<SourceFileTagLayer> FileTagReadingService::sourceLayer(const std::string& sourceId) const {
  auto found = layers_.find(sourceId);
  return found == layers_.end() ? nullptr : found->second;
}

std::shared_ptr<FileTagPass> FileTagReadingService::pass(std::string sourceId,
                                                         std::shared_ptr<kz::ReadsFileTags> source) {
  auto& layer = layers_[sourceId];
  if (!layer) layer = std::make_shared<SourceFileTagLayer>();
  return base::make<SourceFileTagPass>(std::static_pointer_cast<FileTagReadingService>(shared_from_this()), sourceId,
                                       std::move(source), layer);
}

void FileTagReadingService::addTo(Run& run, std::vector<Todo> toRead) {
  // Moving the entries out leaves the length of toRead as it was, so it can still be counted
  // below. The total grows when files join a run: at 10 of 40 done, 5 more make it 10 of 45.
  for (auto& todo : toRead) {
    run.queued.insert(todo.trackId);
    run.queue.push_back(std::move(todo));
  }
  run.total += static_cast<int>(toRead.size());
}

base::Task<> FileTagReadingService::begin(std::string sourceId, std::vector<Todo> toRead,
                                          std::optional<FileTagProgress> progress, bool firstRead,
                                          std::function<bool()> allowed) {
  // A run that is ending takes no more files, so its end is awaited and a new run made. The lookup
  // is repeated afterwards, since another call may have started a run during the wait.
  if (auto found = runs_.find(sourceId); found != runs_.end() && found->second->ending) {
    auto ending = found->second->endedTask;
    co_await ending;
  }
  if (!allowed()) co_return;
  auto found = runs_.find(sourceId);
  if (found != runs_.end()) {
    auto run = found->second;
    std::vector<Todo> fresh;
    // Files already waiting or being read are left out, or they would be read and counted twice.
    for (auto& todo : toRead)
      if (!run->inFlight.contains(todo.trackId) && !run->queued.contains(todo.trackId)) fresh.push_back(todo);
    addTo(*run, std::move(fresh));
    if (progress) run->progress = std::move(progress);
    show(*run, firstRead);
    feed(run);
    co_return;
  }
  auto run = std::make_shared<Run>();
  run->sourceId = sourceId;
  auto& layer = layers_[sourceId];
  if (!layer) layer = std::make_shared<SourceFileTagLayer>();
  run->layer = layer;
  run->toldAtMs = base::wallMs();
  run->progress = std::move(progress);
  // Registered before the first wait, so that a begin() arriving while the runner starts joins
  // this run. Its files then wait in the queue until feed() has a runner.
  runs_[sourceId] = run;
  addTo(*run, std::move(toRead));
  if (!allowed()) {
    co_await end(run, false, false);
    co_return;
  }
  show(*run, firstRead);
  std::exception_ptr failure;
  try {
    // The source stops counting as completely read before any file is asked for; end() sets the
    // mark again if the run finishes.
    co_await noteComplete(sourceId, false);
    auto runner = co_await startRunner_();
    // stop() may have ended the run while the runner was starting. end() then had no runner to
    // close, so the new one is closed here.
    if (!run->ending && allowed()) {
      run->runner = runner;
      // setPaused() reaches only runs that have a runner, so a pause from before this moment is
      // passed on here.
      runner->setPaused(paused_);
      std::weak_ptr<Run> weakRun = run;
      auto self = std::static_pointer_cast<FileTagReadingService>(shared_from_this());
      std::weak_ptr<FileTagReadingService> weakSelf = self;
      // The run owns this subscription and the runner, so the handler holds it weakly; a strong
      // pointer would keep the run alive through itself.
      run->subscription = runner->results.listen([weakSelf, weakRun](const std::vector<FileTagResult>& batch) {
        auto reading = weakSelf.lock();
        auto run = weakRun.lock();
        if (reading && run) reading->got(run, batch);
      });
      feed(run);
    } else {
      co_await runner->close();
      if (!run->ending) co_await end(run, false, false);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Handled after the try block because C++ does not allow co_await inside a catch handler.
  if (failure) {
    base::log("the files of {} could not be read: {}", sourceId, base::describe(failure));
    co_await end(run, false, false);
  }
}

void FileTagReadingService::feed(std::shared_ptr<Run> run) {
  if (!run->runner || run->ending) return;
  std::vector<FileTagJob> jobs;
  while (!run->queue.empty() && run->inFlight.size() < kInFlight) {
    auto todo = std::move(run->queue.front());
    run->queue.pop_front();
    run->queued.erase(todo.trackId);
    jobs.push_back({todo.trackId, todo.uri});
    // The id is copied because the entry that holds it is moved in the same call.
    auto id = todo.trackId;
    run->inFlight.insert_or_assign(id, std::move(todo));
  }
  if (!jobs.empty()) run->runner->add(std::move(jobs));
  // Nothing waits and nothing is out, so the run is finished. This also ends a run that was begun
  // with no files.
  if (run->inFlight.empty() && run->queue.empty()) base::spawn(end(run, true, true));
}

void FileTagReadingService::show(Run& run, bool firstRead) {
  // Once shown, a run stays shown, even if files that join it later come from a look that is not a
  // first read.
  if (run.total > kShownFiles || firstRead) run.shown = true;
  run.report();
}

bool FileTagReadingService::answered(const Run& run, const std::optional<std::string>& failure) const {
  // Tells whether a result shows the server answering. Success and a fault of the file itself do;
  // server trouble does not. Any other failure does only after an earlier answer: as the first
  // result of a run it is held, after one good read it is kept.
  return !failure || isFileFault(*failure) || (!isServerTrouble(*failure) && run.answered > 0);
}

void FileTagReadingService::got(std::shared_ptr<Run> run, std::vector<FileTagResult> batch) {
  if (run->ending) return;
  const auto now = base::wallMs();
  std::vector<FileTagRow> keep;
  int taken = 0;
  for (auto& result : batch) {
    auto found = run->inFlight.find(result.trackId);
    // A result for a track that is not in flight is ignored and does not count towards done.
    if (found == run->inFlight.end()) continue;
    auto todo = std::move(found->second);
    run->inFlight.erase(found);
    FileTagRow row{todo.trackId,
                   todo.signature,
                   now,
                   todo.albumId,
                   result.read.tags ? FileValues::of(*result.read.tags) : std::nullopt,
                   result.read.failure};
    if (answered(*run, row.failure)) {
      ++run->answered;
      // One answer proves that the streak before it was not the server being gone, so the held
      // rows are kept as failures of their files and the streak starts from zero.
      for (auto& each : run->held) keep.push_back(std::move(each));
      run->held.clear();
      keep.push_back(std::move(row));
    } else {
      run->held.push_back(std::move(row));
    }
    ++taken;
  }
  run->done += taken;
  // The streak may span several batches, since held is emptied only by an answer.
  if (run->held.size() >= kGiveUpAfter) {
    base::log("the files of {} are not answered: the run is given up on", run->sourceId);
    base::spawn(giveUp(run));
    return;
  }
  if (!keep.empty()) {
    run->layer->put(keep);
    run->kept += static_cast<int>(keep.size());
    for (auto& row : keep) {
      // Rows without values change nothing on screen, so they give no reason to tell onFilesRead.
      if (row.values) run->news = true;
      run->pending.push_back(std::move(row));
    }
    run->report();
    if (run->pending.size() >= kCommitRows) {
      commit(run);
    } else if (!run->commitTimer) {
      // Fewer than kCommitRows rows are written after kCommitDelay at the latest. A timer already
      // running is left alone, so steady small batches cannot keep putting the write off.
      std::weak_ptr<Run> weakRun = run;
      std::weak_ptr<FileTagReadingService> weakSelf =
          std::static_pointer_cast<FileTagReadingService>(shared_from_this());
      run->commitTimer = base::after(kCommitDelay, [weakSelf, weakRun] {
        auto reading = weakSelf.lock();
        auto run = weakRun.lock();
        if (reading && run) reading->commit(run);
      });
    }
    // toldAtMs starts at the beginning of the run, so the first report too comes no sooner than
    // kTellEveryMs after it.
    if (run->news && now - run->toldAtMs >= kTellEveryMs) {
      run->toldAtMs = now;
      run->news = false;
      if (onFilesRead) onFilesRead(run->sourceId, false);
    }
  } else if (taken > 0) {
    run->report();
  }
  feed(run);
}

void FileTagReadingService::commit(std::shared_ptr<Run> run) {
  run->commitTimer.reset();
  if (run->pending.empty()) return;
  auto rows = std::move(run->pending);
  run->pending.clear();
  run->lastWrite = watchWrite(run, store_->write(run->sourceId, std::move(rows)));
}

base::Task<> FileTagReadingService::watchWrite(std::shared_ptr<Run> run, base::Task<> write) {
  try {
    co_await write;
  } catch (...) {
    // The rows stay usable in the layer, but end() will not mark the source as read. The failure
    // is not passed on, so awaiting lastWrite does not throw.
    run->writeFailed = true;
    base::log("the tags read from the files of {} could not be kept: {}", run->sourceId,
              base::describe(std::current_exception()));
  }
}

base::Task<> FileTagReadingService::giveUp(std::shared_ptr<Run> run) {
  // The back-off is noted before end(), whose noteComplete(false) keeps the retry time it finds.
  co_await noteBackOff(run->sourceId);
  std::vector<FileTagRow> keep;
  for (auto& row : run->held)
    if (!row.failure || !isServerTrouble(*row.failure)) keep.push_back(std::move(row));
  run->held.clear();
  if (!keep.empty()) {
    run->layer->put(keep);
    run->kept += static_cast<int>(keep.size());
    for (auto& row : keep) run->pending.push_back(std::move(row));
  }
  co_await end(run, false, run->kept > 0);
}

base::Task<> FileTagReadingService::noteBackOff(std::string sourceId) {
  // backedOff() looks at the cleared mark first, so leaving it would make the new back-off
  // ineffective.
  cleared_.erase(sourceId);
  const auto retryAt = base::wallMs() + kDayMs;
  // Set in memory before the store is asked, so the back-off holds even when the write fails.
  metas_[sourceId] = FileTagMeta{false, retryAt};
  try {
    co_await store_->setRetryAt(sourceId, retryAt);
  } catch (...) {
    base::log("the back-off of the files of {} could not be noted: {}", sourceId,
              base::describe(std::current_exception()));
  }
}

base::Task<> FileTagReadingService::end(std::shared_ptr<Run> run, bool finished, bool tell) {
  // A second caller waits until the first has settled the run, so that stop() does not return
  // while rows are still being written.
  if (run->ending) {
    auto ending = run->endedTask;
    co_await ending;
    co_return;
  }
  run->ending = true;
  run->commitTimer.reset();
  if (run->runner) run->runner->clear();
  // A finished run keeps its last held rows as failures, so these files are not read again at
  // once. A run that was stopped drops them, and the next look reads those files again.
  if (finished) {
    run->layer->put(run->held);
    run->kept += static_cast<int>(run->held.size());
    for (auto& row : run->held) run->pending.push_back(std::move(row));
  }
  run->held.clear();
  // Rows already taken are written even when the run was stopped.
  commit(run);
  auto lastWrite = run->lastWrite;
  co_await lastWrite;
  // Decided after the wait for the last write, because that write can still set writeFailed.
  co_await noteComplete(run->sourceId, finished && !run->writeFailed);
  run->subscription.reset();
  if (run->runner) {
    std::exception_ptr failure;
    try {
      co_await run->runner->close();
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure)
      base::log("the reading of the files of {} did not stop cleanly: {}", run->sourceId, base::describe(failure));
  }
  // The run leaves the map before ended completes, so a begin() waiting for it finds the place
  // free.
  if (auto found = runs_.find(run->sourceId); found != runs_.end() && found->second == run) runs_.erase(found);
  if (run->shown && run->progress && run->progress->onDone) run->progress->onDone();
  if (tell && run->kept > 0 && !closed_ && onFilesRead) onFilesRead(run->sourceId, true);
  run->ended.complete();
}

base::Task<> FileTagReadingService::noteComplete(std::string sourceId, bool complete) {
  const auto before = co_await meta(sourceId);
  // Completing a source lifts its back-off, while an incomplete one keeps its retry time.
  metas_[sourceId] = FileTagMeta{complete, complete ? std::nullopt : before.retryAtMs};
  try {
    co_await store_->setComplete(sourceId, complete);
    if (complete && before.retryAtMs) co_await store_->setRetryAt(sourceId, std::nullopt);
  } catch (...) {
    base::log("the run over the files of {} could not be noted: {}", sourceId,
              base::describe(std::current_exception()));
  }
}

base::Task<FileTagMeta> FileTagReadingService::meta(std::string sourceId) {
  if (auto found = metas_.find(sourceId); found != metas_.end()) co_return found->second;
  FileTagMeta meta;
  try {
    meta = co_await store_->meta(sourceId);
  } catch (...) {
    meta = {};
  }
  // A value set during the wait, such as by noteBackOff(), is newer than what was read, and
  // try_emplace leaves it in place. A failed read is remembered as an empty meta.
  co_return metas_.try_emplace(sourceId, meta).first->second;
}

base::Task<bool> FileTagReadingService::backedOff(std::string sourceId) {
  if (cleared_.contains(sourceId)) co_return false;
  const auto meta = co_await this->meta(sourceId);
  co_return meta.retryAtMs&& base::wallMs() < *meta.retryAtMs;
}

base::Task<> FileTagReadingService::clearBackOff(std::string sourceId) {
  // Marked before the first wait, so backedOff() answers false from now on, until a run is given
  // up on again.
  cleared_.insert(sourceId);
  const auto meta = co_await this->meta(sourceId);
  if (!meta.retryAtMs) co_return;
  metas_[sourceId] = FileTagMeta{meta.complete, std::nullopt};
  try {
    co_await store_->setRetryAt(sourceId, std::nullopt);
  } catch (...) {
    // The cleared mark holds for this run of the program all the same.
  }
}

base::Task<> FileTagReadingService::stop(std::string sourceId) {
  if (auto found = runs_.find(sourceId); found != runs_.end()) co_await end(found->second, false, false);
}

base::Task<> FileTagReadingService::forget(std::string sourceId) {
  // The run is stopped first because its end still writes rows and sets the meta; those would
  // otherwise outlive the erasing below.
  co_await stop(sourceId);
  layers_.erase(sourceId);
  loads_.erase(sourceId);
  metas_.erase(sourceId);
  co_await store_->forget(sourceId);
}

void FileTagReadingService::setPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  for (const auto& [id, run] : runs_)
    if (run->runner) run->runner->setPaused(paused);
}

base::Task<> FileTagReadingService::close() {
  // From here finish() returns 0 on entry, and the runs ended below tell nobody about their files.
  closed_ = true;
  onFilesRead = nullptr;
  std::vector<base::Task<>> ends;
  ends.reserve(runs_.size());
  for (const auto& [id, run] : runs_) ends.push_back(end(run, false, false));
  co_await base::allOf(std::move(ends));
}

}  // namespace core
