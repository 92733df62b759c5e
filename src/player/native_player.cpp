#include "player/native_player.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <clocale>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/loop.hpp"
#include "base/worker.hpp"
#include "player/library.hpp"
#include "player/mpv_api.hpp"
#include "player/mpv_event.hpp"
#include "player/native_player_handle.hpp"
#include "player/playlist_edits.hpp"

namespace player {

namespace {

constexpr std::size_t kLoadBatch = 256;  // loadfile commands sent before their replies are awaited

struct Observed {
  const char* name;
  mpv_format format;
};

constexpr Observed kObserved[] = {
    {"pause", MPV_FORMAT_FLAG},
    {"time-pos", MPV_FORMAT_DOUBLE},
    {"duration", MPV_FORMAT_DOUBLE},
    {"playlist-playing-pos", MPV_FORMAT_INT64},
    {"volume", MPV_FORMAT_DOUBLE},
    {"speed", MPV_FORMAT_DOUBLE},
    {"core-idle", MPV_FORMAT_FLAG},
    {"paused-for-cache", MPV_FORMAT_FLAG},
    {"demuxer-cache-time", MPV_FORMAT_DOUBLE},
    {"cache-buffering-state", MPV_FORMAT_DOUBLE},
    {"audio-params", MPV_FORMAT_NODE},
    {"audio-bitrate", MPV_FORMAT_DOUBLE},
    {"audio-device", MPV_FORMAT_NODE},
    {"audio-device-list", MPV_FORMAT_NODE},
    {"eof-reached", MPV_FORMAT_FLAG},
    {"idle-active", MPV_FORMAT_FLAG},
    {"seekable", MPV_FORMAT_FLAG},
};

/// The disposes under way, of every player, and those waiting for them to end. UI thread only.
struct Disposals {
  int running = 0;
  std::vector<base::Completer<>> waiting;
};

Disposals& disposals() {
  static auto* const all = new Disposals;  // never destroyed: a dispose may end during the program's exit
  return *all;
}

/// Counts one dispose for as long as it runs, however it ends.
struct DisposalCount {
  DisposalCount() { ++disposals().running; }
  ~DisposalCount() {
    auto& all = disposals();
    if (--all.running > 0) return;
    for (auto& waiting : std::exchange(all.waiting, {})) waiting.complete();
  }
  DisposalCount(const DisposalCount&) = delete;
  DisposalCount& operator=(const DisposalCount&) = delete;
};

}  // namespace

std::shared_ptr<NativePlayer> NativePlayer::make(PlayerConfiguration configuration,
                                                 std::shared_ptr<PlayerShared> shared) {
  // Fails with NotInitialized before the library is resolved, unless its loading is still under way.
  if (shared->library.ready()) MpvApi::get();
  auto player = std::make_shared<NativePlayer>(std::move(configuration), std::move(shared));
  player->created_ = player->create();
  return player;
}

NativePlayer::NativePlayer(PlayerConfiguration configuration, std::shared_ptr<PlayerShared> shared)
    : configuration_(std::move(configuration)), shared_(std::move(shared)) {
  initialized_ = initializedCompleter_.task();
}

NativePlayer::~NativePlayer() {
  if (handle_ && wakeTarget_) MpvApi::get().set_wakeup_callback(handle_->mpv, nullptr, nullptr);
}

// Off the UI thread: libmpv's creation and initialisation read its configuration and start its threads, tens of
// milliseconds in all.
std::shared_ptr<NativePlayer::Handle> NativePlayer::makeHandle(
    const std::vector<std::pair<std::string, std::string>>& options) {
  const auto& api = MpvApi::get();
  mpv_handle* mpv = api.create();
  if (mpv == nullptr) throw std::runtime_error("libmpv could not create a player.");
  auto handle = std::make_shared<NativePlayer::Handle>();
  handle->mpv = mpv;
  api.set_option_string(mpv, "vid", "no");
  api.set_option_string(mpv, "terminal", "no");
  api.loadNoScripts(mpv);
  for (const auto& [name, value] : options) api.set_option_string(mpv, name.c_str(), value.c_str());
  // A failure destroys the handle here, on the worker.
  if (const int code = api.initialize(mpv); code < 0)
    throw std::runtime_error(fmt::format("libmpv could not start a player: {}", api.error_string(code)));
  return handle;
}

base::Task<> NativePlayer::create() {
  auto guard = co_await shared_->lock.lock();
  co_await shared_->library;
  const auto& api = MpvApi::get();
  // libmpv reads and writes numbers in the C locale; GTK sets the user's.
  std::setlocale(LC_NUMERIC, "C");
  auto handle = co_await base::runInWorker([options = configuration_.options] { return makeHandle(options); });
  mpv_handle* mpv = handle->mpv;
  handle_ = std::move(handle);
  wakeTarget_ = std::make_unique<WakeTarget>();
  wakeTarget_->player = std::static_pointer_cast<NativePlayer>(shared_from_this());
  api.set_wakeup_callback(
      mpv,
      [](void* data) {
        auto* target = static_cast<WakeTarget*>(data);
        if (target->posted.exchange(true)) return;
        base::post([player = target->player] {
          if (auto alive = player.lock()) alive->wake();
        });
      },
      wakeTarget_.get());

  const std::string whitelist = [&] {
    std::string out;
    for (const auto& name : configuration_.protocolWhitelist) out += (out.empty() ? "" : ",") + name;
    return out;
  }();
  const std::string buffer = fmt::format("{}", configuration_.bufferSize);
  const std::vector<std::pair<std::string, std::string>> properties = {
      {"idle", "yes"},
      {"pause", "yes"},
      {"keep-open", "yes"},
      {"audio-display", "no"},
      {"network-timeout", "5"},
      {"cache", "yes"},
      {"cache-on-disk", "yes"},
      {"hr-seek", "yes"},
      {"hr-seek-framedrop", "no"},
      {"scale", "bilinear"},
      {"dscale", "bilinear"},
      {"dither", "no"},
      {"correct-downscaling", "no"},
      {"linear-downscaling", "no"},
      {"sigmoid-upscaling", "no"},
      {"hdr-compute-peak", "no"},
      {"subs-with-matching-audio", "yes"},
      // Stream addresses carry tokens: verify the peer (and, with the downloader's script not loaded, never hand
      // them to an outside downloader).
      {"tls-verify", "yes"},
      {"osd-level", "0"},
      {"title", configuration_.title},
      {"demuxer-max-bytes", buffer},
      {"demuxer-max-back-bytes", buffer},
      {"vo", configuration_.vo},
      {"demuxer-lavf-o",
       "seg_max_retry=5,strict=experimental,allowed_extensions=ALL,protocol_whitelist=[" + whitelist + "]"},
      {"sub-ass", "no"},
      {"sub-visibility", "no"},
      {"secondary-sub-visibility", "no"},
      // Lyrics files beside the music are read by the lyrics service; libmpv would try them as subtitles and log
      // an error for every plain one.
      {"sub-auto", "no"},
  };
  std::vector<base::Task<int>> replies;
  replies.reserve(std::size(properties));
  for (const auto& [name, value] : properties) replies.push_back(sendProperty(name, value));
  for (auto& reply : replies) co_await reply;

  // Adding the hook waits for libmpv's core, busy starting the player: on a worker, as the handle was made.
  co_await base::runInWorker([handle = handle_, logLevel = configuration_.logLevel] {
    const auto& api = MpvApi::get();
    for (const auto& observed : kObserved)
      api.observe_property(handle->mpv, replyIdOf(observed.name), observed.name, observed.format);
    api.request_log_messages(handle->mpv, logLevel.c_str());
    api.hook_add(handle->mpv, 0, "on_load", 0);
    api.hook_add(handle->mpv, 0, "on_preloaded", 0);
  });
}

void NativePlayer::replaceCurrent(std::vector<Media> medias) { current_ = std::move(medias); }

void NativePlayer::setPlaylist(Playlist playlist) {
  state_.playlist = std::move(playlist);
  emitChanged(signals_.playlist, lastPlaylist_, state_.playlist);
}

void NativePlayer::setPlaying(bool playing) {
  state_.playing = playing;
  emitAlways(signals_.playing, playing);
}

void NativePlayer::setCompleted(bool completed) {
  state_.completed = completed;
  emitChanged(signals_.completed, lastCompleted_, completed);
}

void NativePlayer::setBuffering(bool buffering) {
  state_.buffering = buffering;
  emitChanged(signals_.buffering, lastBuffering_, buffering);
}

base::Task<> NativePlayer::stop(bool notify, bool opening) {
  // An open has just been through the prologue.
  if (!opening) co_await prologue();
  playRequested_ = false;
  parked_ = false;
  shuffle_ = false;
  bufferingChangeAllowed_ = false;
  startIndex_.reset();
  movedOnTo_.reset();
  openPlaces_.clear();
  // libmpv carries out one handle's requests in order: sent together, they cost one round trip. A player that
  // holds nothing has nothing to stop.
  if (!(opening && wasEmpty_)) {
    auto stopped = sendCommand({"stop"});
    auto cleared = sendCommand({"playlist-clear"});
    auto none = sendCommand({"playlist-play-index", "none"});
    co_await stopped;
    co_await cleared;
    co_await none;
  }
  PlayerState fresh;
  fresh.volume = state_.volume;
  fresh.rate = state_.rate;
  fresh.pitch = state_.pitch;
  fresh.playlistMode = state_.playlistMode;
  fresh.audioDevice = state_.audioDevice;
  fresh.audioDevices = state_.audioDevices;
  const Playlist kept = state_.playlist;
  state_ = fresh;
  if (opening) state_.playlist = kept;
  if (!notify) co_return;
  if (!opening) emitChanged(signals_.playlist, lastPlaylist_, Playlist{});
  emitAlways(signals_.playing, false);
  emitChanged(signals_.completed, lastCompleted_, false);
  emitChanged(signals_.position, lastPosition_, Micros{0});
  emitChanged(signals_.duration, lastDuration_, Micros{0});
  emitChanged(signals_.buffering, lastBuffering_, false);
  emitChanged(signals_.buffer, lastBuffer_, Micros{0});
  emitAlways(signals_.shuffle, false);
}

base::Task<> NativePlayer::stop() {
  auto guard = co_await shared_->lock.lock();
  co_await stop(true, false);
  replaceCurrent({});
}

base::Task<> NativePlayer::open(Playlist playlist, std::function<bool()> handOver) {
  auto guard = co_await shared_->lock.lock();
  co_await prologue();
  wasEmpty_ = current_.empty();
  replaceCurrent(playlist.medias);
  setPlaylist(Playlist{current_, playlist.index});
  co_await stop(true, true);
  const bool play = handOver();
  // Appended entries do not start by themselves; only a sequence that is not to play needs pausing first.
  if (!play) co_await sendProperty("pause", true);
  startIndex_ = playlist.index;
  if (play) playRequested_ = true;
  // Unpaused and started in one round trip: libmpv carries a handle's requests out in order, so both are asked as
  // soon as the first entry is appended, and that entry starts loading without waiting for the loadfile replies.
  std::optional<base::Task<int>> unpaused, started;
  auto start = [&] {
    if (play) unpaused = sendProperty("pause", false);
    started = sendProperty("playlist-pos", std::int64_t{playlist.index});
  };
  // One loadfile for each entry: nothing is written to disk and no character of a location can add entries.
  for (std::size_t first = 0; first < current_.size(); first += kLoadBatch) {
    std::vector<base::Task<int>> replies;
    const auto last = std::min(current_.size(), first + kLoadBatch);
    for (std::size_t i = first; i < last; ++i)
      replies.push_back(sendCommand({"loadfile", current_[i].uri(), "append"}));
    if (!started && playlist.index >= 0 && static_cast<std::size_t>(playlist.index) < last) start();
    for (auto& reply : replies) co_await reply;
  }
  if (!started) start();
  if (unpaused) {
    co_await *unpaused;
    setPlaying(true);
  }
  co_await *started;
}

base::Task<> NativePlayer::playUnlocked(std::optional<int> index) {
  co_await prologue();
  setPlaying(true);
  playRequested_ = true;
  const auto movedOn = std::exchange(movedOnTo_, std::nullopt);
  if (std::exchange(parked_, false)) {
    // Nothing is open: the entry parked on, or the one asked for, is opened now.
    setCompleted(false);
    co_await sendCommand({"playlist-play-index", std::to_string(index.value_or(state_.playlist.index))});
  } else if (index && movedOn == index && propertyNow("playlist-pos") == std::to_string(*index)) {
    // libmpv is opening it already: asked for again, it would break that open off and begin a second one.
    setCompleted(false);
  } else if (state_.completed) {
    // A finished sequence is started again at an entry, not sought back: the entry left at its end may be a
    // stream that cannot seek, or no longer open. Only the entry asked for is opened, so none is begun and
    // dropped first.
    setCompleted(false);
    co_await sendCommand({"playlist-play-index", std::to_string(index.value_or(0))});
  } else if (index) {
    co_await sendProperty("playlist-pos", std::int64_t{*index});
  }
  co_await sendProperty("pause", false);
}

base::Task<> NativePlayer::play() {
  auto guard = co_await shared_->lock.lock();
  co_await playUnlocked();
}

base::Task<> NativePlayer::pause() {
  auto guard = co_await shared_->lock.lock();
  co_await prologue();
  setPlaying(false);
  playRequested_ = false;
  bufferingChangeAllowed_ = false;
  co_await sendProperty("pause", true);
}

base::Task<> NativePlayer::seekUnlocked(Micros position) {
  co_await prologue();
  movedOnTo_.reset();
  // libmpv takes a negative absolute position as counted from the end.
  const auto milliseconds =
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(position).count());
  // Cleared before the request: a seek to the very end completes again, and that end may be reported before the
  // reply to this request arrives.
  setCompleted(false);
  co_await sendCommand({"seek", fmt::format("{:.4f}", static_cast<double>(milliseconds) / 1000.0), "absolute"});
}

base::Task<> NativePlayer::seek(Micros position) {
  auto guard = co_await shared_->lock.lock();
  co_await seekUnlocked(position);
}

base::Task<> NativePlayer::jump(int index) {
  auto guard = co_await shared_->lock.lock();
  co_await prologue();
  startIndex_.reset();
  co_await playUnlocked(index);
}

base::Task<> NativePlayer::park(int index) {
  auto guard = co_await shared_->lock.lock();
  co_await prologue();
  startIndex_.reset();
  movedOnTo_.reset();
  playRequested_ = false;
  bufferingChangeAllowed_ = false;
  setPlaying(false);
  // From here on libmpv's reports of what it plays are stale: it may be opening the next entry until it stops.
  parked_ = true;
  auto paused = sendProperty("pause", true);
  auto stopped = sendCommand({"playlist-play-index", "none"});
  co_await paused;
  co_await stopped;
  setCompleted(false);
  setBuffering(false);
  setPlaylist(Playlist{current_, index});
  // Nothing is open: the length of the entry left behind is no one's.
  state_.duration = Micros{0};
  emitChanged(signals_.position, lastPosition_, Micros{0});
  emitChanged(signals_.duration, lastDuration_, Micros{0});
}

void NativePlayer::openAt(int index, Micros place) {
  takeOpenPlace(index);
  openPlaces_.push_back(OpenPlace{.index = index, .place = place});
}

void NativePlayer::openAtStart(int index) { takeOpenPlace(index); }

std::optional<Micros> NativePlayer::takeOpenPlace(int index) {
  const auto found = std::find_if(openPlaces_.begin(), openPlaces_.end(),
                                  [index](const OpenPlace& open) { return open.index == index; });
  if (found == openPlaces_.end()) return std::nullopt;
  const auto place = found->place;
  openPlaces_.erase(found);
  return place;
}

base::Task<> NativePlayer::add(Media media, std::function<void()> applied) {
  auto guard = co_await shared_->lock.lock();
  co_await prologue();
  // libmpv holds the end of the last entry only while nothing follows it.
  if (state_.completed && state_.playlist.index == static_cast<int>(current_.size()) - 1)
    movedOnTo_ = static_cast<int>(current_.size());
  auto medias = current_;
  medias.push_back(media);
  replaceCurrent(std::move(medias));
  state_.playlist = Playlist{current_, state_.playlist.index};
  if (applied) applied();
  emitChanged(signals_.playlist, lastPlaylist_, state_.playlist);
  co_await sendCommand({"loadfile", media.uri(), "append"});
}

base::Task<> NativePlayer::move(int from, int to, std::function<void()> applied) {
  auto guard = co_await shared_->lock.lock();
  co_await prologue();
  startIndex_.reset();
  movedOnTo_.reset();
  const int n = static_cast<int>(current_.size());
  replaceCurrent(movedEntry(current_, from, to));
  // The playing entry, or the one parked on, of which libmpv reports nothing, stays current wherever the move leaves
  // it.
  state_.playlist = Playlist{current_, indexAfterMove(state_.playlist.index, n, from, to)};
  for (auto& open : openPlaces_) open.index = indexAfterMove(open.index, n, from, to);
  if (applied) applied();
  emitChanged(signals_.playlist, lastPlaylist_, state_.playlist);
  co_await sendEdit({"playlist-move", fmt::format("{}", from), fmt::format("{}", to)});
}

base::Task<> NativePlayer::remove(int index, std::function<void()> applied) {
  auto guard = co_await shared_->lock.lock();
  co_await prologue();
  startIndex_.reset();
  movedOnTo_.reset();
  const int n = static_cast<int>(current_.size());
  if (index < 0 || index >= n) throw std::out_of_range(fmt::format("No playlist entry {} to remove", index));
  const int i = state_.playlist.index;
  takeOpenPlace(index);
  for (auto& open : openPlaces_)
    if (index < open.index) --open.index;
  auto medias = current_;
  medias.erase(medias.begin() + index);
  replaceCurrent(std::move(medias));
  const bool lastPlayingGoes = index == i && index == n - 1;
  const bool loops = state_.playlistMode == PlaylistMode::loop;
  if (lastPlayingGoes && !loops) {
    state_.playlist = Playlist{current_, std::max(0, n - 2)};
    state_.completed = true;
    state_.playing = false;
  } else if (lastPlayingGoes) {
    state_.playlist = Playlist{current_, 0};
    state_.completed = true;
  } else {
    state_.playlist = Playlist{current_, index < i ? i - 1 : i};
  }
  if (applied) applied();
  if (lastPlayingGoes && !loops) emitAlways(signals_.playing, false);
  if (lastPlayingGoes) emitChanged(signals_.completed, lastCompleted_, true);
  emitChanged(signals_.playlist, lastPlaylist_, state_.playlist);
  co_await sendEdit({"playlist-remove", fmt::format("{}", index)});
}

base::Task<> NativePlayer::sendEdit(std::vector<std::string> arguments) {
  ++editsInFlight_;
  std::exception_ptr failure;
  try {
    co_await sendCommand(std::move(arguments));
  } catch (...) {
    failure = std::current_exception();
  }
  if (--editsInFlight_ == 0 && std::exchange(positionHeldBack_, false) && handle_ && !disposed_) {
    // A fresh observation reports the place as libmpv has it now, after the edits.
    const auto& api = MpvApi::get();
    api.unobserve_property(handle_->mpv, replyIdOf("playlist-playing-pos"));
    api.observe_property(handle_->mpv, replyIdOf("playlist-playing-pos"), "playlist-playing-pos", MPV_FORMAT_INT64);
  }
  if (failure) std::rethrow_exception(failure);
}

namespace {

struct PlaylistRead {
  int playing = -1;
  std::vector<std::string> names;
};

}  // namespace

base::Task<> NativePlayer::setShuffle(bool shuffle) {
  auto guard = co_await shared_->lock.lock();
  co_await prologue();
  startIndex_.reset();
  movedOnTo_.reset();
  if (shuffle == shuffle_) co_return;
  shuffle_ = shuffle;
  playlistFollowed_ = false;
  openPlaces_.clear();  // the entries are in another order
  co_await sendCommand({shuffle ? "playlist-shuffle" : "playlist-unshuffle"});
  auto handle = handle_;
  PlaylistRead read = co_await base::runInWorker([handle] {
    const auto& api = MpvApi::get();
    PlaylistRead out;
    mpv_node node{};
    if (api.get_property(handle->mpv, "playlist", MPV_FORMAT_NODE, &node) < 0) return out;
    const Node list = Node::of(node);
    api.free_node_contents(&node);
    for (std::size_t i = 0; i < list.items.size(); ++i) {
      const Node& entry = list.items[i];
      if (entry.format != MPV_FORMAT_NODE_MAP) continue;
      if (const Node* playing = entry.find("playing");
          playing && playing->format == MPV_FORMAT_FLAG && playing->integer)
        out.playing = static_cast<int>(i);
      if (auto name = entry.string("filename")) out.names.push_back(*name);
    }
    return out;
  });
  // Rebuild the list from libmpv's order, keeping each entry's headers and bounds.
  auto remaining = current_;
  std::vector<Media> medias;
  for (const auto& name : read.names) {
    const Media bare(name);
    auto found = std::find(remaining.begin(), remaining.end(), bare);
    if (found != remaining.end()) {
      medias.push_back(*found);
      remaining.erase(found);
    } else {
      medias.push_back(bare);
    }
  }
  replaceCurrent(medias);
  state_.shuffle = shuffle_;
  setPlaylist(Playlist{current_, read.playing});
  emitAlways(signals_.shuffle, shuffle_);
  playlistFollowed_ = true;
}

base::Task<> NativePlayer::setPlaylistMode(PlaylistMode mode) {
  auto guard = co_await shared_->lock.lock();
  co_await prologue();
  co_await sendProperty("loop-file", std::string(mode == PlaylistMode::single ? "yes" : "no"));
  co_await sendProperty("loop-playlist", std::string(mode == PlaylistMode::loop ? "yes" : "no"));
  state_.playlistMode = mode;
  emitChanged(signals_.playlistMode, lastMode_, mode);
}

base::Task<> NativePlayer::setRate(double rate) {
  auto guard = co_await shared_->lock.lock();
  co_await prologue();
  if (!(rate > 0)) throw std::invalid_argument("rate: Must be greater than 0.0");
  state_.rate = rate;
  emitChanged(signals_.rate, lastRate_, rate);
  if (!configuration_.pitch) {
    co_await sendProperty("speed", rate);
  } else {
    co_await sendProperty("audio-pitch-correction", false);
    co_await sendProperty("af", fmt::format("scaletempo:scale={:.8f}", state_.rate / state_.pitch));
  }
}

base::Task<> NativePlayer::setPitch(double pitch) {
  auto guard = co_await shared_->lock.lock();
  co_await prologue();
  if (!configuration_.pitch) throw std::invalid_argument("[PlayerConfiguration.pitch] is false");
  if (!(pitch > 0)) throw std::invalid_argument("pitch: Must be greater than 0.0");
  state_.pitch = pitch;
  emitChanged(signals_.pitch, lastPitch_, pitch);
  co_await sendProperty("audio-pitch-correction", false);
  co_await sendProperty("speed", pitch);
  co_await sendProperty("af", fmt::format("scaletempo:scale={:.8f}", state_.rate / state_.pitch));
}

base::Task<> NativePlayer::setVolume(double volume) {
  auto guard = co_await shared_->lock.lock();
  co_await prologue();
  co_await sendProperty("volume", volume);
}

base::Task<> NativePlayer::disposalsEnded() {
  auto& all = disposals();
  if (all.running == 0) co_return;
  base::Completer<> ended;
  all.waiting.push_back(ended);
  co_await ended.task();
}

base::Task<> NativePlayer::dispose() {
  const DisposalCount counted;
  auto guard = co_await shared_->lock.lock();
  co_await prologue();
  co_await stop(false, false);
  disposed_ = true;
  const auto& api = MpvApi::get();
  api.set_wakeup_callback(handle_->mpv, nullptr, nullptr);
  wakeTarget_.reset();
  // Pending requests end with a cancellation; the handle goes when its last holder lets it go.
  propertyReplies_.clear();
  commandReplies_.clear();
  observers_.clear();
  auto handle = std::move(handle_);
  co_await base::runInWorker([handle = std::move(handle)]() mutable {
    handle.reset();  // mpv_terminate_destroy waits for libmpv's threads: off the UI thread
    return true;
  });
}

}  // namespace player
