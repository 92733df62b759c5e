#include "player/audio_player.hpp"

#include <algorithm>
#include <cmath>

#include "base/async.hpp"
#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/log.hpp"
#include "player/native_player.hpp"
#include "player/playlist_edits.hpp"

namespace player {

namespace {

constexpr Micros kKnownDuration = std::chrono::seconds(1);  // below this libmpv does not know the length yet
constexpr double kLiveSeekMarginSeconds = 30;
constexpr base::Duration kLiveSeekPoll{50};
constexpr base::Duration kLiveSeekLimit = std::chrono::seconds(30);
/// More than libmpv's output holds ahead of what was heard: a report further short of a paused seek's place is a
/// move of its own.
constexpr Micros kOutputLead = std::chrono::seconds(1);
/// libmpv tells of the entry a jump went to a moment after it answered the jump; a jump whose news has not come by
/// then ends without it.
constexpr base::Duration kJumpNewsLimit = std::chrono::seconds(2);

PlaylistMode modeOf(LoopMode mode) {
  switch (mode) {
    case LoopMode::one:
      return PlaylistMode::single;
    case LoopMode::all:
      return PlaylistMode::loop;
    case LoopMode::off:
      break;
  }
  return PlaylistMode::none;
}

LoopMode loopOf(PlaylistMode mode) {
  switch (mode) {
    case PlaylistMode::single:
      return LoopMode::one;
    case PlaylistMode::loop:
      return LoopMode::all;
    case PlaylistMode::none:
      break;
  }
  return LoopMode::off;
}

Micros atLeastZero(Micros value) { return value < Micros{0} ? Micros{0} : value; }

}  // namespace

std::shared_ptr<AudioPlayer> AudioPlayer::make(std::string id, std::shared_ptr<BridgeSettings> settings,
                                               std::shared_ptr<PlayerShared> shared) {
  auto player = std::make_shared<AudioPlayer>(std::move(id), std::move(settings));
  player->created_ = player->start(std::move(shared));
  return player;
}

AudioPlayer::AudioPlayer(std::string id, std::shared_ptr<BridgeSettings> settings)
    : id_(std::move(id)), settings_(std::move(settings)) {}

AudioPlayer::~AudioPlayer() = default;

base::Task<> AudioPlayer::start(std::shared_ptr<PlayerShared> shared) {
  PlayerConfiguration configuration;
  configuration.vo = "null";
  configuration.title = settings_->title;
  configuration.pitch = settings_->pitch;
  configuration.logLevel = settings_->logLevel;
  configuration.bufferSize = settings_->bufferSize;
  configuration.protocolWhitelist = settings_->protocolWhitelist;
  configuration.options = settings_->options;
  native_ = NativePlayer::make(std::move(configuration), std::move(shared));
  subscribe();
  co_await native_->created();
  std::vector<base::Task<>> sets;
  if (settings_->prefetchPlaylist) sets.push_back(native_->setProperty("prefetch-playlist", "yes"));
  for (const auto& [name, value] : settings_->mpvProperties) sets.push_back(native_->setProperty(name, value));
  if (!settings_->audioFilters.empty()) sets.push_back(setFilters(settings_->audioFilters));
  base::spawn(watchOutput());
  for (auto& set : sets) co_await set;
}

void AudioPlayer::subscribe() {
  auto& s = native_->signals();
  subscriptions_.push_back(s.duration.listen([this](Micros d) {
    // A length still on its way from the entry left by a park is not the parked entry's.
    if (native_->parked()) return;
    // Open now: a stream that cannot seek, opened at its start, goes to its place once its cache holds it.
    if (auto* opening = openingOf(currentIndex_); opening && opening->live && d >= kKnownDuration) {
      base::spawn(liveSeek(opening->target));
      dropOpening(currentIndex_);
    }
    if (auto media = currentMedia(); media && media->overrideDuration()) return;
    if (pendingSeek_ && d >= kKnownDuration) {
      base::spawn(seekOpened(*pendingSeek_));
      pendingSeek_.reset();
    }
    updateDuration(d);
    emit();
  }));
  subscriptions_.push_back(s.position.listen([this](Micros p) {
    if (native_->parked()) return;  // the parked place stands until the entry opens
    const auto media = currentMedia();
    const auto reported = atLeastZero(media && media->start() ? p - *media->start() : p);
    if (const auto* opening = openingOf(currentIndex_); opening && !opening->live) {
      if (!opening->opened || reported < opening->place) {
        position_ = opening->place;
        emit();
        return;
      }
      dropOpening(currentIndex_);  // libmpv plays from the place
    }
    position_ = heldAfterPausedSeek(reported);
    emit();
  }));
  subscriptions_.push_back(s.buffering.listen([this](bool b) { onBuffering(b); }));
  subscriptions_.push_back(s.buffer.listen([this](Micros d) {
    bufferedPosition_ = d;
    const auto media = currentMedia();
    if (!native_->state().buffering && loaded_ && media && media->start() && *media->start() < d) {
      setProcessingState(ProcessingState::ready);
      completeLoad();
    }
    emit();
  }));
  subscriptions_.push_back(s.volume.listen([this](double v) {
    volume_ = v / 100;
    playerData_.emit(PlayerData{.volume = volume_});
  }));
  subscriptions_.push_back(s.completed.listen([this](bool c) {
    const auto& state = native_->state();
    if (c) {
      pausedSeek_.reset();
      position_ = Micros{0};
      bufferedPosition_ = Micros{0};
      const int last = static_cast<int>(state.playlist.medias.size()) - 1;
      if (last == currentIndex_ && state.playlistMode == PlaylistMode::none)
        setProcessingState(ProcessingState::completed);
    } else if (processingState_ == ProcessingState::completed) {
      // libmpv left the end, by a seek or by starting an entry again. A replay of a file at hand reports no
      // buffering that would take the state away from the end.
      leaveEnd(state.buffering ? ProcessingState::buffering : ProcessingState::ready);
    }
    errorCode_.reset();
    errorMessage_.reset();
    emit();
  }));
  subscriptions_.push_back(s.error.listen([this](const std::string& text) { onError(text); }));
  subscriptions_.push_back(s.audioParams.listen([this](const AudioParams&) { rebuilt(); }));
  // libmpv builds the filter graph again from its text after every seek, its own included: a repeated entry that
  // goes round again reports no other change.
  subscriptions_.push_back(s.restarted.listen([this] {
    // Once the entry opened at a place has restarted there, what libmpv tells of it is where it is.
    if (const auto* opening = openingOf(currentIndex_); opening && opening->opened) dropOpening(currentIndex_);
    if (pausedSeek_) pausedSeek_->landed = true;
    rebuilt();
  }));
  subscriptions_.push_back(s.openedAt.listen([this](int index, bool atPlace) {
    auto* opening = openingOf(index);
    if (!opening) return;
    if (atPlace) {
      opening->opened = true;
      return;
    }
    // A stream opened at its start shows where it is until it reaches the place, once its length is known.
    opening->live = true;
    if (index == currentIndex_ && native_->state().duration >= kKnownDuration) {
      base::spawn(liveSeek(opening->target));
      dropOpening(index);
    }
  }));
  subscriptions_.push_back(s.playlist.listen([this](const Playlist& playlist) {
    const bool moved = playlist.index != currentIndex_;
    if (moved) {
      if (pausedSeek_ && pausedSeek_->index != playlist.index) pausedSeek_.reset();
      // libmpv went on from the entry it was to open at a place: it could not be opened, or it has ended.
      dropOpening(currentIndex_);
      // An entry opened at a place shows the place from the moment it is current.
      const auto* opening = openingOf(playlist.index);
      position_ = opening && !opening->live ? opening->place : Micros{0};
      bufferedPosition_ = Micros{0};
      currentIndex_ = playlist.index;
      rebuilt();
      sequenceChanged_.emit();
      endJumpWaits();
    }
    // An edit elsewhere in the list leaves the entry that plays, and the length libmpv told of it, as they were:
    // libmpv tells that length only once.
    auto media = currentMedia();
    if (moved || media != durationOf_) duration_ = media ? media->overrideDuration() : std::nullopt;
    durationOf_ = std::move(media);
    emit();
  }));
  subscriptions_.push_back(s.playlistMode.listen([this](PlaylistMode m) {
    loopMode_ = loopOf(m);
    playerData_.emit(PlayerData{.loopMode = loopMode_});
  }));
  subscriptions_.push_back(s.pitch.listen([this](double x) { playerData_.emit(PlayerData{.pitch = x}); }));
  subscriptions_.push_back(s.rate.listen([this](double x) {
    speed_ = x;
    playerData_.emit(PlayerData{.speed = x});
  }));
  subscriptions_.push_back(s.log.listen([this](const PlayerLog& entry) {
    // base::log takes the secrets out of the stream addresses that libmpv quotes. The player is named: several
    // run at once (the main one, the loudness scan's decodes, a preview), and many lines are told to no other.
    base::log("MPV {}: [{}] {}: {}", id_, entry.level, entry.prefix, entry.text);
  }));
}

std::optional<Media> AudioPlayer::currentMedia() const {
  if (!native_) return std::nullopt;
  const auto& playlist = native_->state().playlist;
  if (playlist.index < 0 || playlist.index >= static_cast<int>(playlist.medias.size())) return std::nullopt;
  return playlist.medias[static_cast<std::size_t>(playlist.index)];
}

bool AudioPlayer::seekable() const { return native_ && native_->state().seekable; }

std::optional<int> AudioPlayer::entryError() const { return native_ ? native_->state().entryError : std::nullopt; }

std::string AudioPlayer::currentUri() const {
  const auto media = currentMedia();
  return media ? media->uri() : std::string();
}

Media AudioPlayer::mediaOf(const Source& source) const {
  return Media(source.uri, source.headers, std::nullopt, std::nullopt, source.overrideDuration);
}

void AudioPlayer::setProcessingState(ProcessingState state) {
  if (processingState_ == state) return;
  processingState_ = state;
  stateChanged_.emit();
}

void AudioPlayer::leaveEnd(ProcessingState state) {
  // The wish to play outlives the end, so that a jump asked there plays on. When libmpv moves on by itself instead
  // (a repeat turned on at the end), it holds the entry paused, and the player says so rather than show it playing.
  if (playing_ && !native_->state().playing) playing_ = false;
  setProcessingState(state);
}

void AudioPlayer::completeLoad() {
  if (!loadWait_) return;
  auto completer = std::move(*loadWait_);
  loadWait_.reset();
  completer.complete(duration_);
}

void AudioPlayer::updateDuration(Micros d) {
  const auto media = currentMedia();
  if (media && media->end()) d = *media->end();
  if (media && media->start()) d -= *media->start();
  duration_ = d;
}

void AudioPlayer::emit() {
  playbackEvents_.emit(PlaybackEvent{processingState_, base::wallMs(), position_, bufferedPosition_, duration_,
                                     currentIndex_, errorCode_, errorMessage_});
}

void AudioPlayer::onBuffering(bool b) {
  if (b) entryStarted_ = true;
  const auto media = currentMedia();
  if (!(b || !media || !media->start() || *media->start() < bufferedPosition_)) return;
  if (processingState_ == ProcessingState::loading) {
    if (!b && loaded_) {
      setProcessingState(ProcessingState::ready);
      completeLoad();
    }
  } else if (!(processingState_ == ProcessingState::completed && !b)) {
    if (processingState_ == ProcessingState::completed)
      leaveEnd(ProcessingState::buffering);
    else
      setProcessingState(b ? ProcessingState::buffering : ProcessingState::ready);
    if (!duration_) updateDuration(native_->state().duration);
  }
  errorCode_.reset();
  errorMessage_.reset();
  emit();
}

void AudioPlayer::onError(const std::string& text) {
  // An entry that could not be opened may leave libmpv where it was, or idle: no news of a move would come.
  endJumpWaits();
  if (auto index = loadFailedAt(text)) {
    base::log("player {}: entry {} could not be opened", id_, *index);
    errorCode_ = 2;
    errorMessage_ = fmt::format("{}", *index);
    emit();
    errorCode_.reset();
    errorMessage_.reset();
    emit();
  } else if (auto at = outputFailedAt(text)) {
    base::log("player {}: the audio output could not be opened for entry {}", id_, *at);
    errorCode_ = 3;
    errorMessage_ = fmt::format("{}", *at);
    emit();
    errorCode_.reset();
    errorMessage_.reset();
    emit();
  } else if (text == kNothingLeftText) {
    setProcessingState(ProcessingState::idle);
    errorCode_ = 1;
    errorMessage_ = text;
    if (loadWait_) {
      auto completer = std::move(*loadWait_);
      loadWait_.reset();
      completer.fail(std::make_exception_ptr(PlayerError("1", text)));
    }
    emit();
    base::log("player {}: ERROR OCCURRED: {}", id_, text);
  } else {
    base::log("player {}: mpv error, playing on: {}", id_, text);
  }
}

base::Task<std::optional<Micros>> AudioPlayer::load(std::vector<Source> sources, std::optional<Micros> initialPosition,
                                                    std::optional<int> initialIndex, std::function<void()> handedOver) {
  co_await created_;
  const int generation = ++loads_;
  loaded_ = false;
  endJumpWaits();
  loadWait_.emplace();  // a wait still pending is superseded: its load ends with a cancellation
  auto wait = loadWait_->task();
  currentIndex_ = initialIndex.value_or(0);
  position_ = Micros{0};
  bufferedPosition_ = Micros{0};
  duration_.reset();
  pendingSeek_.reset();  // a place meant for an earlier load never reaches this one
  pausedSeek_.reset();
  openAllAtStart();
  setProcessingState(ProcessingState::loading);
  errorCode_.reset();
  errorMessage_.reset();
  emit();
  co_await syncExclusive();
  std::vector<Media> medias;
  medias.reserve(sources.size());
  for (const auto& source : sources) medias.push_back(mediaOf(source));
  if (initialPosition) initialPosition = atLeastZero(*initialPosition);
  const auto place = initialPosition.value_or(Micros{0});
  bool play = false;
  // The new sequence is told of only once the open holds libmpv's lock, so that an edit a listener makes at
  // that news lands in libmpv's new playlist, behind the open, and not in the old one it is about to replace. A
  // play asked until then starts the new sequence at once. A place to start at is given to libmpv there too, before
  // it is told which entry to open: it opens the entry at the place, paused or playing, and nothing before the
  // place is heard.
  co_await native_->open(Playlist{std::move(medias), currentIndex_}, [this, &sources, &play, place] {
    sources_ = std::move(sources);
    entryStarted_ = false;
    if (place > Micros{0}) openAt(currentIndex_, place);
    sequenceChanged_.emit();
    play = playing_;
    return play;
  });
  // A newer load took over while this one waited for its turn: its wait has ended with a cancellation.
  if (generation != loads_) co_return co_await wait;
  loaded_ = true;
  // The first entry can start and be ready before the hand-over above has returned; its report found the load
  // not yet loaded and left it waiting.
  if (processingState_ == ProcessingState::loading && entryStarted_ && !native_->state().buffering) {
    setProcessingState(ProcessingState::ready);
    completeLoad();
  }
  // A play or pause asked while the sequence was being handed over is carried out now, not lost.
  if (playing_ != play) co_await (playing_ ? native_->play() : native_->pause());
  if (initialPosition) {
    position_ = *initialPosition;
    // libmpv opens the entry at the place itself, and until it has, its opening holds back what libmpv tells.
    if (!playing_) pausedSeek_ = PausedSeek{.index = currentIndex_, .target = *initialPosition, .landed = true};
  }
  emit();
  if (handedOver) handedOver();
  co_return co_await wait;
}

Micros AudioPlayer::heldAfterPausedSeek(Micros reported) {
  // A report of another entry is one from before a jump that the seek made.
  if (!pausedSeek_ || pausedSeek_->index != currentIndex_) return reported;
  const auto [index, target, resumed, landed] = *pausedSeek_;
  if (reported < target && (!landed || target - reported < kOutputLead)) return target;
  if (resumed || reported < target) pausedSeek_.reset();
  return reported;
}

base::Task<> AudioPlayer::play() {
  co_await created_;
  if (pausedSeek_) pausedSeek_->resumed = true;
  playing_ = true;
  stateChanged_.emit();
  co_await syncExclusive();
  if (loaded_) co_await native_->play();
  base::spawn(outputChanged());
}

base::Task<> AudioPlayer::pause() {
  co_await created_;
  playing_ = false;
  stateChanged_.emit();
  if (loaded_) co_await native_->pause();
  co_await syncExclusive();
  base::spawn(outputChanged());
}

base::Task<> AudioPlayer::seek(Micros position, std::optional<int> index) {
  co_await created_;
  position = atLeastZero(position);
  const int from = currentIndex_;
  // The news of the move may come while the jump is on its way, and an entry left behind may be removed next, which
  // gives the entry jumped to the index of the one left: what counts is whether news came since, not the index.
  const std::uint64_t newsBefore = jumpNews_;
  if (index) {
    // Another entry at a place in it: libmpv opens it there, whenever the jump reaches it. A seek asked after the
    // jump would go to the entry being left, or come once the entry's start has been heard.
    pendingSeek_.reset();
    if (position > Micros{0})
      openAt(*index, position);
    else
      openAtStart(*index);
    co_await native_->jump(*index);
    if (!playing_) co_await native_->pause();
  } else if (const auto asked = std::find_if(openings_.begin(), openings_.end(),
                                             [](const Opening& o) { return o.asked && !o.opened && !o.live; });
             asked != openings_.end() && !native_->parked()) {
    // The entry asked for has not opened yet: it opens at this place instead.
    const int at = asked->index;
    if (position > Micros{0})
      openAt(at, position);
    else
      openAtStart(at);
    position_ = position;
    if (!playing_) pausedSeek_ = PausedSeek{.index = at, .target = position};
    emit();
    co_return;
  } else {
    openAtStart(currentIndex_);
  }
  position_ = position;
  if (playing_)
    pausedSeek_.reset();
  else
    pausedSeek_ = PausedSeek{.index = index.value_or(currentIndex_), .target = position};
  const auto media = currentMedia();
  const Micros target = position + (media && media->start() ? *media->start() : Micros{0});
  if (!index && native_->parked()) {
    // Nothing is open to seek in: the entry opens at the place.
    if (position > Micros{0})
      openAt(currentIndex_, position);
    else
      openAtStart(currentIndex_);
    emit();
    co_return;
  }
  if (!index && co_await liveSeek(target)) {
    emit();
    co_return;
  }
  // An entry jumped to opens at its place, or at its start, by itself.
  if (index) {
    if (*index != from) co_await jumpedFrom(from, newsBefore);
    emit();
    co_return;
  }
  if (native_->state().duration < kKnownDuration) {
    pendingSeek_ = target;
  } else {
    co_await native_->seek(target);
    // libmpv builds the filter graph again from its text after a seek.
    rebuilt();
  }
  emit();
}

base::Task<> AudioPlayer::park(int index, Micros position) {
  co_await created_;
  playing_ = false;
  stateChanged_.emit();
  co_await native_->park(index);
  endJumpWaits();
  position_ = atLeastZero(position);
  bufferedPosition_ = Micros{0};
  pendingSeek_.reset();
  // The next play opens the entry there.
  if (position_ > Micros{0})
    openAt(index, position_);
  else
    openAtStart(index);
  co_await syncExclusive();
  emit();
}

void AudioPlayer::openAheadAt(int index, Micros position) {
  if (!native_ || index < 0 || index >= static_cast<int>(sources_.size()) || index == currentIndex_) return;
  if (const auto* opening = openingOf(index); opening && opening->asked) return;
  if (position > Micros{0}) openAt(index, position, false);
}

void AudioPlayer::openAt(int index, Micros place, bool asked) {
  native_->openAt(index, place);
  dropOpening(index);
  // One entry at a time is the one asked to open now.
  if (asked)
    for (auto& opening : openings_) opening.asked = false;
  openings_.push_back(Opening{.index = index, .place = place, .target = placeIn(index, place), .asked = asked});
}

void AudioPlayer::openAtStart(int index) {
  native_->openAtStart(index);
  dropOpening(index);
}

void AudioPlayer::openAllAtStart() {
  if (native_) native_->openAllAtStart();
  openings_.clear();
}

AudioPlayer::Opening* AudioPlayer::openingOf(int index) {
  const auto found =
      std::find_if(openings_.begin(), openings_.end(), [index](const Opening& o) { return o.index == index; });
  return found == openings_.end() ? nullptr : &*found;
}

void AudioPlayer::dropOpening(int index) {
  std::erase_if(openings_, [index](const Opening& o) { return o.index == index; });
}

Micros AudioPlayer::placeIn(int index, Micros position) const {
  const auto& medias = native_->state().playlist.medias;
  if (index < 0 || index >= static_cast<int>(medias.size())) return position;
  return position + medias[static_cast<std::size_t>(index)].start().value_or(Micros{0});
}

base::Task<> AudioPlayer::seekOpened(Micros target) {
  // A place kept for an entry just opened: a stream that cannot seek reaches it once its cache holds it, where
  // libmpv would refuse to go with an error in the log.
  if (!co_await liveSeek(target)) co_await native_->seek(target);
}

base::Task<bool> AudioPlayer::liveSeek(Micros target) {
  if (native_->propertyNow("seekable") != "no") co_return false;
  const int generation = ++liveSeekGeneration_;
  const int index = currentIndex_;
  const double x = std::chrono::duration<double>(target).count();
  struct Held {
    bool eof = false, holds = false;
    double start = 0;
  };
  auto held = [this, x] {
    Held out;
    const auto state = native_->cacheStateNow();
    if (!state) return out;
    out.eof = state->eofCached;
    for (const auto& [start, end] : state->ranges)
      if (start <= x && x <= end) out.holds = true;
    out.start = state->ranges.empty() ? 0 : state->ranges.front().first;
    return out;
  };
  auto first = held();
  if (first.holds) {
    co_await native_->seek(target);
    co_return true;
  }
  const std::string readahead = native_->propertyNow("demuxer-readahead-secs");
  const std::string cacheSecs = native_->propertyNow("cache-secs");
  const bool resume = playing_ && x < first.start;
  std::exception_ptr failure;
  try {
    if (x < first.start) {
      co_await native_->pause();
      co_await native_->command({"playlist-play-index", "current"});
    }
    const std::string seconds = fmt::format("{}", static_cast<std::int64_t>(std::ceil(x + kLiveSeekMarginSeconds)));
    co_await native_->setProperty("demuxer-readahead-secs", seconds);
    co_await native_->setProperty("cache-secs", seconds);
    const auto deadline = base::now() + kLiveSeekLimit;
    bool reached = false;
    while (liveSeekGeneration_ == generation && currentIndex_ == index) {
      const auto now = held();
      if (now.holds) {
        reached = true;
        break;
      }
      if (now.eof || base::now() >= deadline) break;
      co_await base::sleepFor(kLiveSeekPoll);
    }
    if (reached) co_await native_->seek(target);
  } catch (...) {
    failure = std::current_exception();
  }
  if (liveSeekGeneration_ == generation && !native_->disposed()) {
    co_await native_->setProperty("demuxer-readahead-secs", readahead);
    co_await native_->setProperty("cache-secs", cacheSecs);
  }
  if (resume && playing_ && !native_->disposed()) co_await native_->play();
  if (failure) std::rethrow_exception(failure);
  co_return true;
}

base::Task<> AudioPlayer::setVolume(double factor) {
  co_await created_;
  co_await native_->setVolume(factor * 100);
}

base::Task<> AudioPlayer::setSpeed(double factor) {
  co_await created_;
  co_await native_->setRate(factor);
}

base::Task<> AudioPlayer::setPitch(double factor) {
  co_await created_;
  co_await native_->setPitch(factor);
}

base::Task<> AudioPlayer::setLoopMode(LoopMode mode) {
  co_await created_;
  co_await native_->setPlaylistMode(modeOf(mode));
}

base::Task<> AudioPlayer::setShuffle(bool on) {
  co_await created_;
  openAllAtStart();  // the entries take another order
  co_await native_->setShuffle(on);
  // Follow libmpv's new order with the sources, each keeping its tag.
  std::vector<Source> remaining = std::move(sources_);
  std::vector<Source> reordered;
  for (const auto& media : native_->state().playlist.medias) {
    auto found = std::find_if(remaining.begin(), remaining.end(),
                              [&](const Source& source) { return normalizeUri(source.uri) == media.uri(); });
    if (found == remaining.end()) continue;
    reordered.push_back(std::move(*found));
    remaining.erase(found);
  }
  for (auto& rest : remaining) reordered.push_back(std::move(rest));
  sources_ = std::move(reordered);
  shuffle_ = on;
  currentIndex_ = native_->state().playlist.index;
  sequenceChanged_.emit();
  playerData_.emit(PlayerData{.shuffle = on});
}

base::Task<> AudioPlayer::insert(int index, std::vector<Source> sources) {
  co_await created_;
  for (std::size_t k = 0; k < sources.size(); ++k) {
    co_await native_->add(mediaOf(sources[k]), [&] { sources_.push_back(sources[k]); });
    const int n = static_cast<int>(native_->state().playlist.medias.size());
    const int at = index + static_cast<int>(k);
    if (n >= 2 && at >= 0 && at < n - 1) co_await native_->move(n - 1, at, [&] { moveSource(n - 1, at); });
    sequenceChanged_.emit();
  }
}

base::Task<> AudioPlayer::removeRange(int start, int end) {
  co_await created_;
  for (int k = start; k < end; ++k) {
    co_await native_->remove(start, [&] {
      if (start < static_cast<int>(sources_.size())) sources_.erase(sources_.begin() + start);
      // The current entry, when it goes, is followed by libmpv's report of the entry it plays instead.
      if (start < currentIndex_) --currentIndex_;
      dropOpening(start);
      for (auto& opening : openings_)
        if (start < opening.index) --opening.index;
    });
    sequenceChanged_.emit();
  }
}

base::Task<> AudioPlayer::move(int from, int to) {
  co_await created_;
  const int target = nativeMoveTarget(from, to);
  co_await native_->move(from, target, [&] { moveSource(from, target); });
  sequenceChanged_.emit();
}

void AudioPlayer::moveSource(int from, int to) {
  const int n = static_cast<int>(sources_.size());
  currentIndex_ = indexAfterMove(currentIndex_, n, from, to);
  for (auto& opening : openings_) opening.index = indexAfterMove(opening.index, n, from, to);
  sources_ = movedEntry(std::move(sources_), from, to);
}

base::Task<> AudioPlayer::clear() {
  co_await created_;
  ++loads_;
  loaded_ = false;
  endJumpWaits();
  loadWait_.reset();
  pendingSeek_.reset();
  pausedSeek_.reset();
  openAllAtStart();
  sources_.clear();
  co_await native_->stop();
  currentIndex_ = 0;
  position_ = Micros{0};
  bufferedPosition_ = Micros{0};
  duration_.reset();
  setProcessingState(ProcessingState::idle);
  sequenceChanged_.emit();
  emit();
}

std::optional<int> AudioPlayer::nextIndex() const {
  const int n = static_cast<int>(sources_.size());
  if (currentIndex_ < 0 || currentIndex_ >= n) return std::nullopt;
  if (loopMode_ == LoopMode::one) return currentIndex_;
  if (currentIndex_ + 1 < n) return currentIndex_ + 1;
  if (loopMode_ == LoopMode::all) return 0;
  return std::nullopt;
}

std::optional<int> AudioPlayer::previousIndex() const {
  const int n = static_cast<int>(sources_.size());
  if (currentIndex_ < 0 || currentIndex_ >= n) return std::nullopt;
  if (loopMode_ == LoopMode::one) return currentIndex_;
  if (currentIndex_ > 0) return currentIndex_ - 1;
  if (loopMode_ == LoopMode::all) return n - 1;
  return std::nullopt;
}

base::Task<std::string> AudioPlayer::property(std::string name) {
  co_await created_;
  co_return co_await native_->getProperty(std::move(name));
}

base::Task<> AudioPlayer::release() {
  base::log("player {}: releasing player resources", id_);
  ++loads_;
  loaded_ = false;
  released_ = true;
  reloadReport_.cancel();
  if (settings_->onOutputReport) settings_->onOutputReport(OutputReport{.player = id_});
  loadWait_.reset();
  bool made = true;
  try {
    co_await created_;
  } catch (...) {
    made = false;
  }
  if (made) co_await native_->dispose();
  subscriptions_.clear();
  endJumpWaits();
}

base::Task<> AudioPlayer::jumpedFrom(int from, std::uint64_t newsBefore) {
  if (jumpNews_ != newsBefore) co_return;
  base::Completer<> moved;
  jumpWaits_.push_back(moved);
  try {
    co_await base::withTimeout(moved.task(), kJumpNewsLimit);
  } catch (const base::TimeoutError&) {
    base::log("player {}: no news of the entry a jump from {} went to", id_, from);
  }
}

void AudioPlayer::endJumpWaits() {
  ++jumpNews_;
  for (const auto& moved : std::exchange(jumpWaits_, {})) moved.complete();
}

}  // namespace player
