// The events libmpv reports to the player, handled on the UI thread: start and end of files, the observed
// properties, the bit rate, the log and the load hook.
#include <cctype>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/task.hpp"
#include "base/text.hpp"
#include "player/mpv_api.hpp"
#include "player/mpv_event.hpp"
#include "player/native_player.hpp"
#include "player/native_player_handle.hpp"

namespace player {

namespace {

Micros microsOf(double seconds) { return Micros(static_cast<std::int64_t>(seconds * 1e6)); }

std::string lowerExtension(const std::string& path) {
  const auto name = std::filesystem::path(path).filename().string();
  const auto dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? name : name.substr(dot + 1);
  for (auto& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return extension;
}

// The local file whose size gives a better bit rate than libmpv's estimate, or empty.
std::string fallbackBitrateFile(const std::string& uri) {
  if (!uri.starts_with('/')) return {};
  const std::string extension = lowerExtension(uri);
  for (const char* known : {"AAC", "M4A", "OGG", "OPUS", "FLAC"})
    if (extension == known) return uri;
  return {};
}

double fallbackBitrate(const std::string& path, Micros duration) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  const auto seconds = duration.count() / 1'000'000;
  if (seconds <= 0) return 0.0;
  return static_cast<double>(error ? 0 : size) * 8.0 / static_cast<double>(seconds);
}

/// A place in a file as libmpv's "start" and "end" take it; none is the file's own.
std::string boundText(const std::optional<Micros>& at) {
  if (!at) return "none";
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*at).count();
  return fmt::format("{:.3f}", static_cast<double>(ms) / 1000.0);
}

}  // namespace

void NativePlayer::handleEvent(const MpvEvent& event) {
  if (event.id == MPV_EVENT_PROPERTY_CHANGE && event.value.format == MPV_FORMAT_FLAG && event.name == "idle-active") {
    if (!isInitialized_) {
      if (!created_.ready() || created_.failed()) return;
      isInitialized_ = true;
      initializedCompleter_.complete(true);
    } else if (event.value.integer != 0 && loadFailed_) {
      loadFailed_ = false;
      emitAlways(signals_.error, std::string(kNothingLeftText));
    }
  }
  if (event.id == MPV_EVENT_PROPERTY_CHANGE && event.name == "audio-device" &&
      event.value.format == MPV_FORMAT_STRING) {
    state_.audioDevice = AudioDevice{event.value.text, ""};
    emitAlways(signals_.audioDevice, state_.audioDevice);
  }
  if (event.id == MPV_EVENT_PROPERTY_CHANGE && event.name == "audio-device-list" &&
      event.value.format == MPV_FORMAT_NODE_ARRAY) {
    std::vector<AudioDevice> devices;
    for (const auto& item : event.value.items)
      if (item.format == MPV_FORMAT_NODE_MAP)
        devices.push_back(AudioDevice{item.string("name").value_or(""), item.string("description").value_or("")});
    state_.audioDevices = devices;
    emitAlways(signals_.audioDevices, devices);
  }
  if (event.id == MPV_EVENT_SET_PROPERTY_REPLY || event.id == MPV_EVENT_COMMAND_REPLY) {
    auto& replies = event.id == MPV_EVENT_SET_PROPERTY_REPLY ? propertyReplies_ : commandReplies_;
    auto found = replies.find(event.reply);
    if (found == replies.end()) {
      base::log("player: reply {} to no request", event.reply);
    } else {
      auto completer = std::move(found->second);
      replies.erase(found);
      completer.complete(event.error);
    }
    return;
  }
  if (!isInitialized_) return;
  if (event.error < 0 && event.id != MPV_EVENT_END_FILE)
    logCode(event.error, fmt::format("event: {}", static_cast<int>(event.id)));
  switch (event.id) {
    case MPV_EVENT_END_FILE:
      handleEndFile(event);
      break;
    case MPV_EVENT_START_FILE:
      loadFailed_ = false;
      endFailed_ = false;
      checkStart(event.entryId);
      if (playRequested_) {
        state_.playing = true;
        state_.completed = false;
        emitAlways(signals_.playing, true);
        emitChanged(signals_.completed, lastCompleted_, false);
      }
      setBuffering(true);
      break;
    case MPV_EVENT_PROPERTY_CHANGE:
      handleProperty(event);
      break;
    case MPV_EVENT_LOG_MESSAGE:
      handleLog(event);
      break;
    case MPV_EVENT_HOOK:
      handleHook(event);
      break;
    case MPV_EVENT_PLAYBACK_RESTART:
      if (!disposed_) signals_.restarted.emit();
      break;
    default:
      break;
  }
}

void NativePlayer::checkStart(std::int64_t entryId) {
  const auto wanted = std::exchange(startIndex_, std::nullopt);
  if (!wanted) return;
  // One entry's id, not the whole playlist: a long sequence is slow to read while libmpv opens a file.
  std::int64_t wantedId = -1;
  const auto name = fmt::format("playlist/{}/id", *wanted);
  if (!handle_ || MpvApi::get().get_property(handle_->mpv, name.c_str(), MPV_FORMAT_INT64, &wantedId) < 0 ||
      wantedId == entryId)
    return;
  const auto started = entryIndex(entryId);
  if (!started || *started == *wanted) return;
  // When a new sequence replaces one whose entry is still being opened, libmpv now and then starts the new
  // sequence at its first entry instead of the one asked for: it is asked once more.
  base::log("player: libmpv started entry {} instead of {}; asking again", *started, *wanted);
  base::spawn(sendProperty("playlist-pos", std::int64_t{*wanted}));
}

void NativePlayer::handleEndFile(const MpvEvent& event) {
  if (event.reason != MPV_END_FILE_REASON_ERROR) return;
  if (event.error == MPV_ERROR_AO_INIT_FAILED) {
    // The entry opened; the sound output did not, and every later entry would fail alike.
    endFailed_ = false;
    if (auto index = entryIndex(event.entryId))
      emitAlways(signals_.error, fmt::format("{}{}", kOutputFailedPrefix, *index));
    return;
  }
  loadFailed_ = true;
  state_.entryError = event.error;
  const auto index = entryIndex(event.entryId);
  // An entry that could not be opened keeps no place for a later open, nor passes it to the entry libmpv goes on to.
  if (index) takeOpenPlace(*index);
  // Told already when it reached its end having played nothing.
  if (std::exchange(endFailed_, false)) return;
  if (index) emitAlways(signals_.error, fmt::format("{}{}", kEntryFailedPrefix, *index));
}

void NativePlayer::handleProperty(const MpvEvent& event) {
  const Node& value = event.value;
  const std::string& name = event.name;
  const bool flag = value.format == MPV_FORMAT_FLAG;
  const bool real = value.format == MPV_FORMAT_DOUBLE;
  if (name == "pause" && flag) {
    pauseReported_ = value.integer != 0;
    if (playRequested_) setPlaying(!pauseReported_);
    // At the end of the last entry libmpv pauses by itself once its output has drained, which ends the play
    // asked for as a pause would: an entry it then moves on to by itself (a repeat turned on there) opens paused
    // and is not reported playing. Until that pause, a repeat turned on carries on playing, and is reported so.
    if (pauseReported_ && state_.completed) playRequested_ = false;
  } else if (name == "core-idle" && flag) {
    if (value.integer == 1) {
      // At the end of the last entry libmpv pauses and idles; that is the end, not a wait for data.
      if (bufferingChangeAllowed_ && !state_.completed) setBuffering(true);
    } else {
      setBuffering(false);
    }
    bufferingChangeAllowed_ = true;
  } else if (name == "seekable") {
    state_.seekable = flag && value.integer != 0;
  } else if (name == "paused-for-cache" && flag) {
    setBuffering(value.integer == 1);
  } else if (name == "demuxer-cache-time" && real) {
    state_.buffer = microsOf(value.real);
    emitChanged(signals_.buffer, lastBuffer_, state_.buffer);
  } else if (name == "cache-buffering-state" && real) {
    state_.bufferingPercentage = value.real;
  } else if (name == "time-pos" && real) {
    state_.position = microsOf(value.real);
    emitChanged(signals_.position, lastPosition_, state_.position);
  } else if (name == "duration" && real) {
    state_.duration = microsOf(value.real);
    emitChanged(signals_.duration, lastDuration_, state_.duration);
    handleBitrate(event);
  } else if (name == "duration" && value.format == MPV_FORMAT_NONE) {
    // Between two entries, and for an entry that does not open, libmpv knows no length; the last one it told of
    // belongs to the entry before and must not be taken for this one's. Not told on, as the next entry's length
    // follows at once, but that length is told even when it equals the last one.
    state_.duration = Micros{0};
    lastDuration_.value.reset();
  } else if (name == "playlist-playing-pos" && value.format == MPV_FORMAT_INT64) {
    if (editsInFlight_ > 0 && value.integer != state_.playlist.index) {
      positionHeldBack_ = true;
    } else if (playlistFollowed_ && !parked_ && value.integer >= 0 &&
               value.integer < static_cast<std::int64_t>(current_.size())) {
      // Not while parked: nothing plays then, and a report still on its way from before the park is stale.
      setPlaylist(Playlist{current_, static_cast<int>(value.integer)});
    }
  } else if (name == "volume" && real) {
    state_.volume = value.real;
    emitChanged(signals_.volume, lastVolume_, state_.volume);
  } else if (name == "audio-params" && value.format == MPV_FORMAT_NODE_MAP) {
    AudioParams params{value.string("format"), value.int64("samplerate"), value.string("channels"),
                       value.int64("channel-count"), value.string("hr-channels")};
    state_.audioParams = params;
    emitAlways(signals_.audioParams, params);
  } else if (name == "audio-bitrate" && real) {
    handleBitrate(event);
  } else if (name == "eof-reached" && flag && value.integer != 0 && confirmEnd()) {
    if (decodedNothing()) {
      // A file whose header reads but whose body decodes to nothing ends at once, and under a loop libmpv holds it
      // paused at its end: the entry failed, as one that does not open.
      setBuffering(false);
      if (!std::exchange(endFailed_, true))
        emitAlways(signals_.error, fmt::format("{}{}", kEntryFailedPrefix, state_.playlist.index));
      return;
    }
    if (playRequested_) {
      state_.playing = false;
      state_.completed = true;
      emitAlways(signals_.playing, false);
      emitChanged(signals_.completed, lastCompleted_, true);
      if (pauseReported_) playRequested_ = false;  // paused already, before this report of its end
    }
    setBuffering(false);
  }
  if (value.format == MPV_FORMAT_NONE) {
    auto observer = observers_.find(name);
    if (observer != observers_.end() && handle_) {
      const auto changed = observer->second;
      try {
        changed();
      } catch (const std::exception& error) {
        base::log("player: listener of {} failed: {}", name, error.what());
      }
    }
  }
}

bool NativePlayer::confirmEnd() {
  // Reports of different properties may arrive in another order than their changes: an end reported after the
  // next entry started is stale, and the entry that ended must be known before its end is.
  const auto& api = MpvApi::get();
  int ended = 0;
  if (!handle_) return false;
  if (api.get_property(handle_->mpv, "eof-reached", MPV_FORMAT_FLAG, &ended) < 0 || ended == 0) {
    // libmpv reports a property only when it differs from the value it reported last, which is this stale end:
    // the real end of the entry now playing would go unreported. A fresh observation reports what it finds.
    api.unobserve_property(handle_->mpv, replyIdOf("eof-reached"));
    api.observe_property(handle_->mpv, replyIdOf("eof-reached"), "eof-reached", MPV_FORMAT_FLAG);
    return false;
  }
  std::int64_t playing = -1;
  if (playlistFollowed_ && api.get_property(handle_->mpv, "playlist-playing-pos", MPV_FORMAT_INT64, &playing) >= 0 &&
      playing >= 0 && playing < static_cast<std::int64_t>(current_.size()) && playing != state_.playlist.index) {
    // A read at once may come before libmpv has carried out an edit on its way, as a report may.
    if (editsInFlight_ > 0)
      positionHeldBack_ = true;
    else
      setPlaylist(Playlist{current_, static_cast<int>(playing)});
  }
  return true;
}

bool NativePlayer::decodedNothing() {
  // An entry that played ends where its last sample was; one that decoded nothing ends where it began. A place
  // libmpv cannot tell, or an end that is over once the place is read, is the moment between two entries.
  const auto& api = MpvApi::get();
  double position = 0;
  int ended = 0;
  return handle_ && api.get_property(handle_->mpv, "time-pos", MPV_FORMAT_DOUBLE, &position) >= 0 && position <= 0 &&
         api.get_property(handle_->mpv, "eof-reached", MPV_FORMAT_FLAG, &ended) >= 0 && ended != 0;
}

void NativePlayer::handleBitrate(const MpvEvent& event) {
  const int i = state_.playlist.index;
  const auto& medias = state_.playlist.medias;
  const bool inRange = i >= 0 && i < static_cast<int>(medias.size());
  auto& cache = shared_->bitrates;
  const std::string uri = inRange ? medias[i].uri() : std::string();
  const std::string file = inRange ? fallbackBitrateFile(uri) : std::string();
  if (event.name == "duration") {
    if (file.empty()) return;
    if (!cache.contains(uri)) cache.emplace(uri, fallbackBitrate(file, state_.duration));
    state_.audioBitrate = cache.at(uri);
    emitAlways(signals_.audioBitrate, state_.audioBitrate);
    return;
  }
  if (!inRange) {
    state_.audioBitrate.reset();
    emitAlways(signals_.audioBitrate, state_.audioBitrate);
    return;
  }
  if (!file.empty()) return;
  if (!cache.contains(uri)) cache.emplace(uri, event.value.real);
  if (state_.audioBitrate != cache.at(uri)) {
    state_.audioBitrate = cache.at(uri);
    emitAlways(signals_.audioBitrate, state_.audioBitrate);
  }
}

void NativePlayer::handleLog(const MpvEvent& event) {
  if (disposed_) return;
  PlayerLog entry{base::text::trimmed(event.prefix), base::text::trimmed(event.level), base::text::trimmed(event.text)};
  emitAlways(signals_.log, entry);
  if (entry.level != "error") return;
  const auto& p = entry.prefix;
  if (p == "file" || p == "vd" || p == "ad" || p == "cplayer" || p == "stream" ||
      (p == "ffmpeg" && entry.text.starts_with("tcp:")))
    emitAlways(signals_.error, entry.text);
}

void NativePlayer::handleHook(const MpvEvent& event) {
  const auto& api = MpvApi::get();
  mpv_handle* mpv = handle_->mpv;
  if (event.name == "on_load") {
    // Every entry sets its headers and bounds here, none or its own, so that nothing of the entry before carries
    // over. They are not cleared on unload: while a client holds that hook libmpv still runs commands, and a seek
    // then, as an entry ends, makes it take the entry for one still playing, and it aborts.
    std::int64_t position = -1;
    if (api.get_property(mpv, "playlist-pos", MPV_FORMAT_INT64, &position) < 0) position = -1;
    const Media* media = position >= 0 && position < static_cast<std::int64_t>(current_.size())
                             ? &current_[static_cast<std::size_t>(position)]
                             : nullptr;
    std::vector<std::string> lines;
    if (media != nullptr)
      for (const auto& [key, value] : media->httpHeaders()) lines.push_back(fmt::format("{}: {}", key, value));
    std::vector<mpv_node> items(lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
      items[k].format = MPV_FORMAT_STRING;
      items[k].u.string = lines[k].data();
    }
    mpv_node_list list{static_cast<int>(items.size()), items.data(), nullptr};
    mpv_node array{};
    array.format = MPV_FORMAT_NODE_ARRAY;
    array.u.list = &list;
    api.set_property(mpv, "http-header-fields", MPV_FORMAT_NODE, &array);
    api.set_property_string(mpv, "start", boundText(media != nullptr ? media->start() : std::nullopt).c_str());
    api.set_property_string(mpv, "end", boundText(media != nullptr ? media->end() : std::nullopt).c_str());
  } else if (event.name == "on_preloaded") {
    // The file is open and nothing of it is decoded yet. An entry to open at a place starts there: libmpv seeks
    // before it decodes, so nothing before the place is heard, however late a request of the player's would
    // reach libmpv. A stream that cannot seek is left at its start, where libmpv would refuse the seek with an
    // error; the player takes it to the place once its cache holds it.
    std::int64_t position = -1;
    if (api.get_property(mpv, "playlist-pos", MPV_FORMAT_INT64, &position) < 0) position = -1;
    const auto place = position >= 0 && position < static_cast<std::int64_t>(current_.size())
                           ? takeOpenPlace(static_cast<int>(position))
                           : std::nullopt;
    if (place) {
      int seekable = 0;
      const bool placed = api.get_property(mpv, "seekable", MPV_FORMAT_FLAG, &seekable) >= 0 && seekable != 0;
      if (placed) {
        const auto start = current_[static_cast<std::size_t>(position)].start().value_or(Micros{0}) + *place;
        api.set_property_string(mpv, "start", boundText(start).c_str());
      }
      api.hook_continue(mpv, event.hookId);
      if (!disposed_) signals_.openedAt.emit(static_cast<int>(position), placed);
      return;
    }
  }
  api.hook_continue(mpv, event.hookId);
}

}  // namespace player
