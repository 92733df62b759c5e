/*
 * Drives one cast device over a single channel: it opens the connection, checks the device's key,
 * matches answers to requests and controls the media player app. Requests go out through ask,
 * which parks a completer in pending_ under a request id; heard takes in what arrives, updates the
 * cached status first and then finishes the request waiting for it. Playback calls first get the
 * app's transport id, either from player, which joins or launches the app, or as already stored.
 * What read and stateOf report comes from that cached status, so a status message nobody asked for
 * counts as well.
 */
#include "cast/google_cast_speaker.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "base/async.hpp"
#include "base/error.hpp"
#include "base/log.hpp"

namespace cast {
namespace {

using namespace std::chrono_literals;

constexpr auto kHeartbeat = 5s;
constexpr auto kAnswerLimit = 10s;
constexpr auto kLaunchLimit = 15s;

// An answer of one of these types makes heard fail the waiting request with CastRefused; any other
// type completes it.
constexpr std::array<std::string_view, 5> kErrorAnswers = {"LOAD_FAILED", "LOAD_CANCELLED", "INVALID_REQUEST",
                                                           "INVALID_PLAYER_STATE", "LAUNCH_ERROR"};

base::Json typed(std::string_view type) {
  base::Json out = base::Json::object();
  out["type"] = type;
  return out;
}

std::string typeOf(const base::Json& payload) { return base::json::str(payload, "type").value_or(""); }

double seconds(base::Duration duration) { return static_cast<double>(duration.count()) / 1000.0; }

/// Seconds as whole milliseconds; 0 for anything that is not a finite number.
base::Duration millisecondsOf(const base::Json* value) {
  if (value == nullptr || !value->is_number()) return base::Duration(0);
  const double number = value->get<double>() * 1000.0;
  // The bound keeps std::llround within range. 12.3456 s becomes 12346 ms.
  if (!std::isfinite(number) || std::abs(number) > 1e15) return base::Duration(0);
  return base::Duration(static_cast<std::int64_t>(std::llround(number)));
}

/// The error every request waiting when the channel ends fails with.
class DeviceGone : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

GoogleCastSpeaker::GoogleCastSpeaker(std::string host, int port, std::string name, std::string id,
                                     std::shared_ptr<CastKeys> keys)
    : GoogleCastSpeaker([host = std::move(host), port] { return connectCastWire(host, port); }, std::move(name),
                        std::move(id), std::move(keys)) {}

GoogleCastSpeaker::GoogleCastSpeaker(Connect connect, std::string name, std::string id, std::shared_ptr<CastKeys> keys)
    : name_(std::move(name)), id_(std::move(id)), keys_(std::move(keys)), connect_(std::move(connect)) {}

GoogleCastSpeaker::~GoogleCastSpeaker() {
  if (wire_) wire_->close();
}

// ---- the channel ----

base::Task<> GoogleCastSpeaker::open() {
  // The task is stored, so concurrent and later callers share one connection attempt and its
  // outcome.
  if (!opening_) opening_ = opened();
  return *opening_;
}

base::Task<> GoogleCastSpeaker::opened() {
  auto wire = co_await connect_();
  // close() may have run during the connect, when wire_ was still empty and it had nothing to
  // shut, so the new connection has to be dropped here.
  if (closed_) {
    wire->close();
    throw std::runtime_error(fmt::format("The connection to {} was closed", name_));
  }
  // Trusted on first use: the key the device showed the first time is the only one taken from it later.
  if (keys_) {
    const auto key = wire->peerKey();
    const auto trusted = keys_->of(id_);
    // Checked before wire_ is set, so nothing can be sent to a device with another key. An empty
    // key also fails against a trusted one; with none trusted yet, it is accepted but not
    // remembered.
    if (trusted && *trusted != key) {
      base::log("cast: {} presented the key {} where {} was trusted; nothing is sent", name_, key, *trusted);
      wire->close();
      throw CastUntrusted(name_);
    }
    if (!trusted && !key.empty()) keys_->remember(id_, key);
  }
  wire_ = wire;
  // The speaker owns the wire and the wire holds these callbacks, so a strong reference in them
  // would keep both alive forever.
  const auto weak = base::weakFrom(this);
  wire_->listen(
      [weak](std::string_view bytes) {
        if (auto self = weak.lock()) self->heard(bytes);
      },
      [weak] {
        if (auto self = weak.lock()) self->gone("The device went away");
      });
  // The virtual connection to the platform has to be open before any request is made to it.
  send(kCastPlatform, kCastConnection, typed("CONNECT"));
  heartbeat_ = base::every(kHeartbeat, [weak] {
    auto self = weak.lock();
    if (self && self->wire_) self->send(kCastPlatform, kCastHeartbeat, typed("PING"));
  });
}

void GoogleCastSpeaker::send(const std::string& destination, const std::string& nameSpace, const base::Json& payload) {
  // Holds before opened() has finished and after gone() or close(), so a request on a dead channel
  // fails at once instead of waiting for its time limit.
  if (!wire_) throw std::runtime_error(fmt::format("{} is not connected", name_));
  wire_->send(castFrame(destination, nameSpace, payload));
}

base::Task<base::Json> GoogleCastSpeaker::ask(std::string destination, std::string nameSpace, base::Json payload) {
  const auto id = ++lastRequestId_;
  const auto type = typeOf(payload);
  base::Completer<base::Json> answer;
  // The task is taken before the completer moves into pending_. The entry is added only after
  // send, so a send that throws leaves none behind.
  auto answered = answer.task();
  payload["requestId"] = id;
  send(destination, nameSpace, payload);
  pending_.emplace(id, std::move(answer));
  try {
    co_return co_await base::withTimeout(std::move(answered), kAnswerLimit);
  } catch (const base::TimeoutError&) {
    // With the entry gone, a late answer finds no request to finish, though heard still takes in
    // any status it carries. Refusals and a lost channel are not caught here and reach the caller
    // as they are.
    pending_.erase(id);
  }
  throw base::UserError(type + ": no answer");
}

void GoogleCastSpeaker::heard(std::string_view bytes) {
  std::vector<CastMessage> messages;
  try {
    messages = reader_.add(bytes);
  } catch (const CastFrameTooLong& error) {
    base::log("cast: {} sent a message over {} bytes; the channel ends", name_, kCastFrameLimit);
    // Closing the wire silences its callbacks, so gone() must be called by hand to fail the
    // waiting requests.
    if (wire_) wire_->close();
    gone(error.what());
    return;
  }
  // Keeps the speaker alive to the end of the loop, even if finishing an answer lets go of the
  // last other reference.
  const auto self = base::sharedFrom(this);
  for (const auto& message : messages) {
    const auto type = typeOf(message.payload);
    if (message.nameSpace == kCastHeartbeat) {
      if (type == "PING" && wire_) send(message.source, kCastHeartbeat, typed("PONG"));
      continue;
    }
    if (message.nameSpace == kCastConnection) {
      // Only a CLOSE from the media app's own transport means that playback was taken away; one
      // from another source is ignored.
      if (type == "CLOSE" && transportId_ && message.source == *transportId_) takenOver_ = true;
      continue;
    }
    // Status goes into the members before the request completes, since player(), read() and
    // volume() look at those members, not at the answer, once ask returns.
    if (type == "RECEIVER_STATUS") receiverStatus(message.payload);
    if (type == "MEDIA_STATUS") mediaStatus(message.payload);
    const auto id = base::json::integer(message.payload, "requestId");
    if (!id) continue;
    const auto waiting = pending_.find(*id);
    if (waiting == pending_.end()) continue;
    // Copied out and erased first, so the request can be finished only once and the map is settled
    // before its waiter goes on.
    const auto answer = waiting->second;
    pending_.erase(waiting);
    if (std::ranges::find(kErrorAnswers, type) != kErrorAnswers.end()) {
      const auto reason = base::json::str(message.payload, "reason").value_or("");
      answer.fail(std::make_exception_ptr(CastRefused(fmt::format("{}: {}", type, reason))));
    } else {
      answer.complete(message.payload);
    }
  }
}

void GoogleCastSpeaker::gone(const std::string& reason) {
  base::log("cast: the channel to {} ended: {}", name_, reason);
  heartbeat_.cancel();
  wire_.reset();
  // The wire is already reset and the map emptied before any waiter hears of the failure, so a
  // request made in reaction throws in send and cannot change the map being walked.
  auto waiting = std::move(pending_);
  pending_.clear();
  for (auto& [id, answer] : waiting) answer.fail(std::make_exception_ptr(DeviceGone(reason)));
  // A player() waiting for the app to start has no entry in pending_, so it needs its own failure.
  if (launched_) launched_->fail(std::make_exception_ptr(DeviceGone(reason)));
}

void GoogleCastSpeaker::close() {
  // Lets an opened() that is still connecting see that its connection is no longer wanted.
  closed_ = true;
  heartbeat_.cancel();
  if (wire_) wire_->close();
  wire_.reset();
}

// ---- the media receiver ----

void GoogleCastSpeaker::receiverStatus(const base::Json& payload) {
  const auto* status = base::json::object(payload, "status");
  if (status == nullptr) return;
  if (const auto* volume = base::json::object(*status, "volume"))
    if (const auto level = base::json::number(*volume, "level"); level && std::isfinite(*level)) volumeLevel_ = *level;
  const base::Json* first = nullptr;
  if (const auto* applications = base::json::array(*status, "applications");
      applications != nullptr && !applications->empty() && applications->front().is_object())
    first = &applications->front();
  const auto transport = first != nullptr ? base::json::str(*first, "transportId") : std::nullopt;
  if (first != nullptr && base::json::str(*first, "appId") == kCastMediaApp && transport) {
    // A new transport needs its own CONNECT before media requests can go to it. A repeated status
    // with the same transport sends nothing.
    if (transport != transportId_) {
      transportId_ = transport;
      sessionId_ = base::json::str(*first, "sessionId");
      if (wire_) send(*transport, kCastConnection, typed("CONNECT"));
    }
    if (launched_) launched_->complete();
    return;
  }
  // Another app, or none, stands first now. That counts as a takeover only if this speaker had the
  // media app before; whatever ran before the launch does not.
  if (transportId_) {
    takenOver_ = true;
    transportId_.reset();
  }
}

void GoogleCastSpeaker::mediaStatus(const base::Json& payload) {
  const auto* statuses = base::json::array(payload, "status");
  if (statuses == nullptr) return;
  if (statuses->empty()) {
    mediaStatus_.reset();
    return;
  }
  const auto& entry = statuses->front();
  if (!entry.is_object()) return;
  // Keys that an update leaves out keep their last value: after one that brings only
  // "playerState": "PAUSED", the title and duration under "media" are still known. Each key it
  // does bring is replaced whole, not merged deeper.
  base::Json merged = mediaStatus_.value_or(base::Json::object());
  for (const auto& [key, value] : entry.items()) merged[key] = value;
  // An idle player has no current track, so the kept one must not be reported as still playing.
  if (base::json::str(entry, "playerState") == "IDLE") merged.erase("media");
  mediaStatus_ = std::move(merged);
  if (const auto session = base::json::integer(entry, "mediaSessionId")) mediaSessionId_ = session;
}

base::Task<std::string> GoogleCastSpeaker::player() {
  co_await open();
  if (transportId_) co_return *transportId_;
  base::Completer<> launched;
  // Set before the status request, because its answer may show the app already running;
  // receiverStatus then completes this and no LAUNCH is sent.
  launched_ = launched;
  co_await ask(kCastPlatform, kCastReceiver, typed("GET_STATUS"));
  // launchSent_ keeps overlapping or later calls from launching a second time; they wait for the
  // same app to appear.
  if (!transportId_ && !launchSent_) {
    launchSent_ = true;
    auto launch = typed("LAUNCH");
    launch["appId"] = kCastMediaApp;
    // Not sent through ask: success is the app's appearance in a receiver status, which completes
    // `launched`, and it gets 15 s instead of the 10 s of an ordinary request.
    launch["requestId"] = ++lastRequestId_;
    send(kCastPlatform, kCastReceiver, launch);
  }
  bool started = true;
  try {
    co_await base::withTimeout(launched.task(), kLaunchLimit);
  } catch (const base::TimeoutError&) {
    started = false;
  }
  // The transport is tested again because a further status may have cleared it while this was
  // waiting.
  if (!started || !transportId_) throw base::UserError(fmt::format("{} did not start its media player", name_));
  takenOver_ = false;
  co_return *transportId_;
}

base::Json GoogleCastSpeaker::mediaOf(const CastLoad& load) {
  base::Json metadata = base::Json::object();
  metadata["metadataType"] = 3;
  metadata["title"] = load.item.title;
  metadata["artist"] = load.item.artist;
  metadata["albumName"] = load.item.album;
  if (load.artUrl) {
    base::Json image = base::Json::object();
    image["url"] = *load.artUrl;
    metadata["images"] = base::Json::array({image});
  }
  base::Json media = base::Json::object();
  // The URL doubles as the track's identity: setNext and read recognise a track by comparing
  // contentId with it.
  media["contentId"] = load.url;
  media["contentType"] = load.contentType;
  media["streamType"] = "BUFFERED";
  media["duration"] = seconds(load.item.duration);
  media["metadata"] = std::move(metadata);
  return media;
}

base::Task<> GoogleCastSpeaker::setTrack(CastLoad load) {
  const auto transport = co_await player();
  // The load replaces whatever was queued, so the remembered follower no longer applies.
  // contentId_ is set before the request so that read() can name the track while the device
  // reports no media.
  nextItemId_.reset();
  nextContentId_.reset();
  contentId_ = load.url;
  auto message = typed("LOAD");
  message["autoplay"] = false;
  message["currentTime"] = 0;
  message["media"] = mediaOf(load);
  co_await ask(transport, kCastMedia, std::move(message));
}

base::Task<> GoogleCastSpeaker::setNext(std::optional<CastLoad> load) {
  const auto transport = co_await player();
  if (!mediaSessionId_) throw CastRefused("Nothing loaded to follow");
  // Removes the earlier follower first, so that a call replaces it instead of adding another;
  // without a new load the call ends after the removal.
  if (nextItemId_) {
    auto remove = typed("QUEUE_REMOVE");
    remove["mediaSessionId"] = *mediaSessionId_;
    remove["itemIds"] = base::Json::array({*nextItemId_});
    co_await ask(transport, kCastMedia, std::move(remove));
    nextItemId_.reset();
    nextContentId_.reset();
  }
  if (!load) co_return;
  base::Json item = base::Json::object();
  item["media"] = mediaOf(*load);
  item["autoplay"] = true;
  item["preloadTime"] = 10;
  auto insert = typed("QUEUE_INSERT");
  insert["mediaSessionId"] = *mediaSessionId_;
  insert["items"] = base::Json::array({item});
  co_await ask(transport, kCastMedia, std::move(insert));
  nextContentId_ = load->url;
  // The device numbers the queue items itself, so the status is fetched to find the new item's id
  // by its URL. That id is what a later removal needs.
  const auto answer = co_await ask(transport, kCastMedia, typed("GET_STATUS"));
  nextItemId_.reset();
  const auto* statuses = base::json::array(answer, "status");
  if (statuses == nullptr || statuses->empty() || !statuses->front().is_object()) co_return;
  const auto* items = base::json::array(statuses->front(), "items");
  if (items == nullptr) co_return;
  for (const auto& entry : *items) {
    if (!entry.is_object()) continue;
    const auto* media = base::json::object(entry, "media");
    if (media == nullptr || base::json::str(*media, "contentId") != load->url) continue;
    nextItemId_ = base::json::integer(entry, "itemId");
    co_return;
  }
}

base::Task<> GoogleCastSpeaker::command(base::Json payload) {
  // Uses the stored transport and never calls player(), so a command cannot launch the app; it is
  // refused until something has been loaded.
  if (!mediaSessionId_ || !transportId_) throw CastRefused(typeOf(payload) + ": nothing loaded");
  payload["mediaSessionId"] = *mediaSessionId_;
  co_await ask(*transportId_, kCastMedia, std::move(payload));
}

base::Task<> GoogleCastSpeaker::play() { return command(typed("PLAY")); }

base::Task<> GoogleCastSpeaker::pause() { return command(typed("PAUSE")); }

base::Task<> GoogleCastSpeaker::seek(base::Duration position) {
  auto message = typed("SEEK");
  message["currentTime"] = seconds(position);
  return command(std::move(message));
}

base::Task<> GoogleCastSpeaker::stop() {
  // Having nothing to stop is no error here, unlike in command. Afterwards the app still runs, and
  // play is refused until a status brings a media session again.
  if (!mediaSessionId_ || !transportId_) co_return;
  co_await command(typed("STOP"));
  mediaSessionId_.reset();
  mediaStatus_.reset();
}

CastState GoogleCastSpeaker::stateOf() const {
  if (!mediaStatus_) return CastState::stopped;
  const auto state = base::json::str(*mediaStatus_, "playerState").value_or("");
  if (state == "PLAYING") return CastState::playing;
  if (state == "PAUSED") return CastState::paused;
  if (state == "BUFFERING" || state == "LOADING") return CastState::loading;
  // The gap between two queued tracks: the last one has finished and the next has not begun. It
  // reads as loading, so that it is not mistaken for the end of playback.
  if (state == "IDLE" && base::json::str(*mediaStatus_, "idleReason") == "FINISHED" && nextContentId_)
    return CastState::loading;
  return CastState::stopped;
}

base::Task<CastReading> GoogleCastSpeaker::read() {
  // Answered without asking the device, because player() would try to get the media app back from
  // whoever uses the device now.
  if (takenOver_) co_return CastReading{.state = CastState::playing, .uri = kCastOther};
  const auto transport = co_await player();
  co_await ask(transport, kCastMedia, typed("GET_STATUS"));
  // Points into mediaStatus_, which stays valid because nothing below suspends and lets another
  // status replace it.
  const base::Json* media = nullptr;
  std::optional<std::string> playing;
  if (mediaStatus_) {
    media = base::json::object(*mediaStatus_, "media");
    if (media != nullptr) playing = base::json::str(*media, "contentId");
  }
  // The queued track has become the current one, so it stops being the next. Clearing it before
  // stateOf lets the end of this track read as stopped. `playing` is tested first because two
  // empty optionals would compare equal.
  if (playing && playing == nextContentId_) {
    contentId_ = playing;
    nextItemId_.reset();
    nextContentId_.reset();
  }
  CastReading reading{.state = stateOf()};
  if (mediaStatus_) reading.position = millisecondsOf(base::json::find(*mediaStatus_, "currentTime"));
  if (media != nullptr) reading.duration = millisecondsOf(base::json::find(*media, "duration"));
  reading.uri = playing ? *playing : contentId_.value_or("");
  co_return reading;
}

base::Task<int> GoogleCastSpeaker::volume() {
  co_await open();
  co_await ask(kCastPlatform, kCastReceiver, typed("GET_STATUS"));
  // Rounded, not cut: a level of 0.29 times 100 is 28.999... in floating point and must give 29. A
  // status without a usable level leaves the last known one.
  co_return static_cast<int>(std::lround(volumeLevel_ * 100));
}

base::Task<> GoogleCastSpeaker::setVolume(int volume) {
  co_await open();
  base::Json level = base::Json::object();
  level["level"] = static_cast<double>(std::clamp(volume, 0, 100)) / 100.0;
  auto message = typed("SET_VOLUME");
  message["volume"] = std::move(level);
  co_await ask(kCastPlatform, kCastReceiver, std::move(message));
}

base::Task<> GoogleCastSpeaker::release() {
  if (!sessionId_ || !wire_) co_return;
  // Cleared before the app is stopped, so that the status showing it gone is not taken by
  // receiverStatus for a takeover.
  transportId_.reset();
  auto message = typed("STOP");
  message["sessionId"] = *sessionId_;
  co_await ask(kCastPlatform, kCastReceiver, std::move(message));
}

}  // namespace cast
