/*
 * Keeps one artist index per server, read from the store and built again when the server's library
 * or its files' tags have moved on. News arrives through serverChanged and sourcesChanged, which
 * set one timer; check then runs lookAt for each server with no build running, and lookAt builds
 * unless its tests find the index current. The coroutines for a server share its State, where
 * loading and building hold a task for others to join. That State can change during a co_await, so
 * rebuild tests dropped and store_ again after waiting.
 */
#include "core/artist_indexes.hpp"

#include "base/async.hpp"
#include "base/log.hpp"
#include "core/artists_index_builder.hpp"
#include "core/combined_ids.hpp"
#include "kz_core/backend_sides.hpp"

namespace core {
namespace {

base::Task<std::optional<std::string>> markOf(std::shared_ptr<kz::MusicBackend> server) {
  auto changes = kz::sideOf<kz::LibraryChangeSource>(server);
  if (!changes) co_return std::nullopt;
  try {
    co_return co_await changes->changeMark();
  } catch (...) {
    co_return std::nullopt;
  }
}

}  // namespace

// Keyed by source id, not by the backend object. The shared pointer lets a running coroutine keep
// its State after the map has let go of it.
std::shared_ptr<ArtistIndexes::State> ArtistIndexes::stateOf(const kz::MusicBackend& server) {
  auto& state = states_[server.sourceId()];
  if (!state) state = std::make_shared<State>();
  return state;
}

void ArtistIndexes::serverChanged(const std::shared_ptr<kz::MusicBackend>& server) {
  if (!store_) return;
  stateOf(*server)->changed = true;
  scheduleCheck(kSoon);
}

void ArtistIndexes::sourcesChanged() {
  std::set<std::string> present;
  for (const auto& entry : core_->router.serverEntries()) present.insert(entry.source->sourceId());
  for (auto at = states_.begin(); at != states_.end();) {
    // A State with a build running stays until a later call: were it erased, a server that came
    // back would get a new State and could start a second build beside the first.
    if (!present.contains(at->first) && !at->second->building) {
      at = states_.erase(at);
    } else {
      ++at;
    }
  }
  scheduleCheck(kAfterSources);
}

void ArtistIndexes::scheduleCheck(base::Duration delay) {
  if (!store_ || core_->router.serverEntries().empty()) return;
  const auto due = base::now() + delay;
  // The later time wins: a check due in 10 seconds is not brought forward by a call asking for 2,
  // while repeated calls with the same delay keep pushing it back.
  if (checkAt_ && *checkAt_ > due) return;
  checkAt_ = due;
  timer_ = base::after(delay, [this] {
    checkAt_.reset();
    check();
  });
}

void ArtistIndexes::check() {
  if (!store_) return;
  for (const auto& entry : core_->router.serverEntries()) {
    auto state = stateOf(*entry.source);
    if (state->building) {
      // rebuild reads this flag when it ends and schedules another check, since its listing may
      // have missed the news.
      state->recheck = true;
    } else {
      base::spawn(lookAt(entry.source, state));
    }
  }
}

base::Task<> ArtistIndexes::loaded(std::shared_ptr<kz::MusicBackend> server, std::shared_ptr<State> state) {
  // The task stays in the State after it has ended, so later callers get the finished one and the
  // store is not read again.
  if (!state->loading) state->loading = load(server, state);
  return *state->loading;
}

base::Task<> ArtistIndexes::load(std::shared_ptr<kz::MusicBackend> server, std::shared_ptr<State> state) {
  if (state->index || !store_) co_return;
  try {
    auto stored = co_await store_->load(server->sourceId());
    // A build may have set a newer index while the store was read; the stored one must not replace
    // it.
    if (stored && !state->index) state->index = std::move(stored);
  } catch (...) {
    base::log("the artists kept for {} could not be read: {}", server->displayName(),
              base::describe(std::current_exception()));
  }
}

bool ArtistIndexes::readsFilesOf(const std::shared_ptr<kz::MusicBackend>& server) const {
  if (!core_->fileTags->reading() || !kz::sideOf<kz::ReadsFileTags>(server)) return false;
  auto tag = core_->router.tagOfSource(server.get());
  return tag && core_->fileTags->reads(*tag);
}

base::Task<bool> ArtistIndexes::filesMovedOn(std::shared_ptr<kz::MusicBackend> server, ArtistsIndex index) {
  auto reading = core_->fileTags->reading();
  const auto sourceId = server->sourceId();
  if (!co_await reading->readAll(sourceId)) co_return !co_await reading->backedOff(sourceId);
  co_await reading->load(sourceId);
  auto layer = reading->layerOf(sourceId);
  // Reached only when all files are read. A missing count and a missing layer both stand for 0; an
  // index made from 1200 rows against a layer of 1250 gives true.
  co_return index.fileRows().value_or(0) != std::int64_t(layer ? layer->length() : 0);
}

base::Task<> ArtistIndexes::lookAt(std::shared_ptr<kz::MusicBackend> server, std::shared_ptr<State> state) {
  try {
    co_await loaded(server, state);
    // Taken and cleared before the waits below, so that news arriving during them is kept for the
    // next check.
    bool changed = std::exchange(state->changed, false);
    // Files read since the index was made, or files still to read, make the index out of date; a running reading
    // tells of its news by itself.
    if (state->index && !changed && readsFilesOf(server) && !core_->fileTags->reading()->isReading(server->sourceId()))
      changed = co_await filesMovedOn(server, *state->index);
    // A server with no change source has no mark to compare and goes on to a build at each check.
    if (state->index && !changed && kz::sideOf<kz::LibraryChangeSource>(server)) {
      auto mark = co_await markOf(server);
      if (mark && mark == state->index->mark()) co_return;
      // builtAt is set by rebuild, not by load, so an unmarked index from the store is built again
      // once before kUnmarkedEvery starts to hold builds back.
      if (!mark && !state->index->mark() && state->builtAt && base::now() - *state->builtAt < kUnmarkedEvery) co_return;
    }
    co_await build(server, state);
  } catch (...) {
    base::log("the artists of {} could not be looked at: {}", server->displayName(),
              base::describe(std::current_exception()));
  }
}

base::Task<std::optional<ArtistsIndex>> ArtistIndexes::build(std::shared_ptr<kz::MusicBackend> server,
                                                             std::shared_ptr<State> state) {
  if (state->building) return *state->building;
  auto task = rebuild(server, state);
  // A build that ended before answering here has already cleared its own record.
  if (!task.ready()) state->building = task;
  return task;
}

base::Task<std::optional<ArtistsIndex>> ArtistIndexes::rebuild(std::shared_ptr<kz::MusicBackend> server,
                                                               std::shared_ptr<State> state) {
  const auto passTag = state->index ? std::nullopt : core_->router.tagOfSource(server.get());
  try {
    // Asked before the tracks are listed: if the library changes during the listing, the index
    // carries the older mark and the next check can see the difference.
    auto mark = co_await markOf(server);
    if (passTag) pass_.update(*passTag, 0, 0);
    IndexProgress progress;
    if (passTag)
      progress = [this, tag = *passTag](std::int64_t done, std::int64_t total) {
        pass_.update(tag, int(done), int(total));
      };
    std::shared_ptr<const FileTagLayer> layer;
    std::shared_ptr<FileTagPass> look;
    if (readsFilesOf(server)) {
      auto reading = core_->fileTags->reading();
      co_await reading->load(server->sourceId());
      layer = reading->layerOf(server->sourceId());
      if (layer) look = reading->pass(server->sourceId(), kz::sideOf<kz::ReadsFileTags>(server));
    }
    kz::TrackPage page;
    if (look) page = [look](kz::TrackList tracks) { return look->see(tracks.toVector()); };
    auto built = co_await buildArtistsIndex(server, layer, mark, progress, page);
    if (!state->dropped) {
      const bool fresh = !state->index || !co_await state->index->sameContentAs(built);
      // With the same content the old index stays and takes the new mark and file row count. It is
      // still saved, so that the new mark is there after a restart.
      if (!fresh) built = state->index->withMark(mark, built.fileRows());
      state->index = built;
      state->failedAt.reset();
      state->builtAt = base::now();
      // A server forgotten while its index was compared must not get its deleted file written again.
      if (store_ && !state->dropped) {
        try {
          co_await store_->save(built);
        } catch (...) {
          base::log("the artists of {} could not be kept: {}", server->displayName(),
                    base::describe(std::current_exception()));
        }
      }
      // An index that only got a new mark is not announced. store_ is tested again because
      // stopIndexing may have emptied it during the save.
      if (fresh && store_ && !state->dropped) {
        ++revision_;
        if (onIndexChanged_) onIndexChanged_();
      }
      if (look && readsFilesOf(server)) co_await readFiles(server, look);
    }
  } catch (...) {
    base::log("the artists of {} could not be listed: {}", server->displayName(),
              base::describe(std::current_exception()));
    state->failedAt = base::now();
    // Makes the next lookAt build even if the mark still matches; failedAt holds back only indexOf
    // and firstBuild.
    state->changed = true;
  }
  if (passTag) pass_.finish(*passTag);
  state->building.reset();
  if (std::exchange(state->recheck, false)) scheduleCheck(kSoon);
  if (state->dropped) co_return std::nullopt;
  co_return state->index;
}

// Failures end here, so trouble with the files does not mark the finished index as failed.
base::Task<> ArtistIndexes::readFiles(std::shared_ptr<kz::MusicBackend> server, std::shared_ptr<FileTagPass> look) {
  try {
    const auto tag = core_->router.tagOfSource(server.get());
    std::optional<int> total;
    try {
      total = int(co_await server->trackTotal(std::nullopt));
    } catch (...) {
      total.reset();
    }
    // The reading run goes on in the background and may outlive this library.
    auto weak = base::weakFrom(this);
    std::optional<FileTagProgress> progress;
    if (tag)
      progress = FileTagProgress{
          [weak, tag = *tag](int done, int all) {
            if (auto self = weak.lock()) self->pass_.update(tag, done, all, true);
          },
          [weak, tag = *tag] {
            if (auto self = weak.lock()) self->pass_.finish(tag, true);
          },
      };
    co_await look->finish(total, std::move(progress), [weak, server] {
      // Gives false once this object is gone or the server's files are no longer to be read.
      auto self = weak.lock();
      return self && self->readsFilesOf(server);
    });
  } catch (...) {
    base::log("the files of {} could not be read: {}", server->displayName(), base::describe(std::current_exception()));
  }
}

bool ArtistIndexes::mayBuild(const State& state) const {
  return !state.failedAt || base::now() - *state.failedAt >= kAfterFailure;
}

// Waits for the stored index but not for a build. With none stored it answers nothing and starts a
// build, unless one is running or failed less than kAfterFailure ago; onIndexChanged_ tells of the
// result.
base::Task<std::optional<ArtistsIndex>> ArtistIndexes::indexOf(std::shared_ptr<kz::MusicBackend> server) {
  if (!store_) co_return std::nullopt;
  auto state = stateOf(*server);
  co_await loaded(server, state);
  if (state->index) co_return state->index;
  if (!state->building && mayBuild(*state)) base::spawn(build(server, state));
  co_return std::nullopt;
}

base::Task<> ArtistIndexes::firstBuild(std::shared_ptr<kz::MusicBackend> server, std::shared_ptr<State> state) {
  co_await loaded(server, state);
  if (state->index) co_return;
  // A build already running is joined even within the wait after a failure.
  if (!state->building && !mayBuild(*state)) co_return;
  co_await build(server, state);
}

base::Task<> ArtistIndexes::firstArtistsPass(LibraryIds libraryIds) {
  if (!store_) co_return;
  std::vector<base::Task<>> jobs;
  for (const auto& entry : core_->router.serverEntries()) {
    auto filter = filterFor(entry.tag, *entry.source, libraryIds, core_->librariesOff);
    if (filter && filter->empty()) continue;
    jobs.push_back(base::ignoringFailure(firstBuild(entry.source, stateOf(*entry.source))));
  }
  co_await base::allOf(std::move(jobs));
}

base::Task<> ArtistIndexes::refreshOne(std::shared_ptr<kz::MusicBackend> server, std::shared_ptr<State> state) {
  // A running build may have listed the tracks before the change the caller wants to see, so it is
  // waited for and another follows.
  if (state->building) co_await *state->building;
  co_await loaded(server, state);
  // Cleared before the build, so that a mark set by a failed build or a change meanwhile is kept.
  state->changed = false;
  co_await build(server, state);
}

base::Task<> ArtistIndexes::refreshArtists(std::vector<std::string> ids) {
  if (!store_) co_return;
  std::vector<std::shared_ptr<kz::MusicBackend>> servers;
  for (const auto& id : ids) {
    auto tag = ids::tagOf(id);
    if (!ids::isServerTag(tag)) continue;
    auto server = core_->router.byTag(*tag);
    // Ids of one server lead to one job: three ids tagged A, A and B give two.
    if (server && std::find(servers.begin(), servers.end(), server) == servers.end()) servers.push_back(server);
  }
  std::vector<base::Task<>> jobs;
  jobs.reserve(servers.size());
  for (const auto& server : servers) jobs.push_back(base::ignoringFailure(refreshOne(server, stateOf(*server))));
  try {
    co_await base::withTimeout(base::allOf(std::move(jobs)), kRefreshWait);
  } catch (const base::TimeoutError&) {
    // The builds go on; the caller has waited long enough.
  }
}

base::Task<> ArtistIndexes::forgetIndexOf(std::shared_ptr<kz::MusicBackend> server) {
  auto found = states_.find(server->sourceId());
  if (found != states_.end()) {
    // A running rebuild still holds this State and reads the flag after its waits. It is set
    // before the stored files are removed, so that a build ending later does not start to save its
    // result.
    found->second->dropped = true;
    states_.erase(found);
  }
  core_->fileTags->forgetLayers();
  std::vector<base::Task<>> forgetting;
  if (store_) forgetting.push_back(store_->remove(server->sourceId()));
  if (auto reading = core_->fileTags->reading()) forgetting.push_back(reading->forget(server->sourceId()));
  co_await base::allOf(std::move(forgetting));
}

void ArtistIndexes::stopIndexing() {
  timer_.cancel();
  checkAt_.reset();
  // An empty store_ is the off switch: checks, indexOf and the refreshes return at once, and a
  // build still listing neither keeps nor announces its result.
  store_.reset();
  onIndexChanged_ = nullptr;
}

}  // namespace core
