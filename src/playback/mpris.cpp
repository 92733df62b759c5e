/*
 * Puts the player on the D-Bus session bus as an MPRIS media player, so desktop panels and media
 * keys can show and steer it. MprisPlayer speaks the protocol and knows the application only
 * through the callbacks in its host; SystemMediaControls supplies these from the service and
 * pushes state back through update(). Commands travel from the bus through onCall to the service,
 * while service changes travel through onChange to the bus. A small clock predicts the position,
 * so that a report far from it can be announced as a seek. Callbacks that stay registered hold
 * weak references to their owners.
 */
#include "playback/mpris.hpp"

#include <algorithm>
#include <unistd.h>

#include "base/async.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "base/uri.hpp"

namespace playback {
namespace {

constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kTrackPathPrefix = "/audio/tolvaren/kestrune/track/";
constexpr auto kStartLimit = std::chrono::seconds(5);
/// A reported position this far from the clock's is a jump.
constexpr Micros kJump = std::chrono::milliseconds(1500);
constexpr int kArtworkSize = 600;

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

using net::DBusValue;

std::map<std::string, DBusValue> rootProperties() {
  return {{"CanQuit", DBusValue::boolean(false)},
          {"CanRaise", DBusValue::boolean(true)},
          {"HasTrackList", DBusValue::boolean(false)},
          {"Identity", DBusValue::string("Kestrune")},
          {"DesktopEntry", DBusValue::string("audio.tolvaren.kestrune")},
          {"SupportedUriSchemes", DBusValue::strings({})},
          {"SupportedMimeTypes", DBusValue::strings({})}};
}

[[noreturn]] void refuse(const std::string& name, const std::string& message) {
  throw net::DBusError("org.freedesktop.DBus.Error." + name, message);
}

}  // namespace

// The number is that of the queue entry, which SetPosition compares to tell a stale request: entry
// 42 gives a path ending in /track/42.
std::string MprisTrack::path() const { return kTrackPathPrefix + std::to_string(entryId); }

// Empty values are left out rather than sent blank, except the title. With no track, the track id
// alone is sent, holding the reserved no-track path. Lengths are in microseconds, so 3 min 20 s is
// 200000000, and artists are lists even with a single name.
net::DBusValue metadataOf(const std::optional<MprisTrack>& track) {
  if (!track) return DBusValue::dict({{"mpris:trackid", DBusValue::objectPath(kNoTrackPath)}});
  std::vector<std::pair<std::string, DBusValue>> entries{{"mpris:trackid", DBusValue::objectPath(track->path())}};
  if (track->length.count() > 0) entries.emplace_back("mpris:length", DBusValue::int64(track->length.count()));
  if (track->artUrl) entries.emplace_back("mpris:artUrl", DBusValue::string(*track->artUrl));
  entries.emplace_back("xesam:title", DBusValue::string(track->title));
  if (!track->artist.empty()) entries.emplace_back("xesam:artist", DBusValue::strings({track->artist}));
  if (!track->albumArtist.empty()) entries.emplace_back("xesam:albumArtist", DBusValue::strings({track->albumArtist}));
  if (!track->album.empty()) entries.emplace_back("xesam:album", DBusValue::string(track->album));
  return DBusValue::dict(std::move(entries));
}

// ---- the bus object ----

MprisPlayer::MprisPlayer(MprisHost host, std::shared_ptr<net::DBusConnection> bus)
    : host_(std::move(host)), bus_(std::move(bus)) {}

// A failure on the way, running out of time included, is logged and gives null, so the program
// runs on without media controls.
base::Task<std::shared_ptr<MprisPlayer>> MprisPlayer::start(MprisHost host) {
  try {
    auto bus = co_await base::withTimeout(net::DBusConnection::session(), kStartLimit);
    auto player = base::make<MprisPlayer>(std::move(host), bus);
    std::weak_ptr<MprisPlayer> weak = player;
    net::DBusObject object;
    object.introspectionXml = kIntrospection;
    object.onCall = [weak](net::DBusCall call) -> base::Task<DBusValue> {
      auto self = weak.lock();
      if (!self) refuse("Failed", "The player is gone.");
      return self->onCall(std::move(call));
    };
    object.getProperty = [weak](const std::string& interface, const std::string& name) -> std::optional<DBusValue> {
      auto self = weak.lock();
      return self ? self->property(interface, name) : std::nullopt;
    };
    object.setProperty = [weak](const std::string& interface, const std::string& name, const DBusValue& value) {
      auto self = weak.lock();
      return self && self->setProperty(interface, name, value);
    };
    // Exported before the name is asked for, so a client that sees the name appear finds the
    // object there. The handles are kept in exported_ with the player.
    player->exported_.push_back(bus->exportObject(kMprisPath, std::move(object)));

    // The well-known name, or, when another copy holds it, one of this process.
    base::Completer<bool> named;
    player->exported_.push_back(
        bus->ownName(kMprisName, [named] { named.complete(true); }, [named] { named.complete(false); }));
    if (co_await base::withTimeout(named.task(), kStartLimit)) {
      base::log("MPRIS: on the bus as {}", kMprisName);
    } else {
      // For process 4242 the name ends in .instance4242, the form MPRIS gives for further copies.
      // The answer to this request is not awaited.
      const auto fallback = std::string(kMprisName) + ".instance" + std::to_string(::getpid());
      player->exported_.push_back(bus->ownName(fallback, [] {}, [] {}));
      base::log("MPRIS: {} is taken, asking for {}", kMprisName, fallback);
    }
    co_return player;
  } catch (const std::exception& error) {
    base::log("MPRIS unavailable: {}", error.what());
    co_return nullptr;
  }
}

// The D-Bus reply does not wait for the action to finish, and an action that fails is logged here
// instead of reaching the caller. A host callback left unset does nothing.
void MprisPlayer::run(std::function<base::Task<>()> action) {
  if (!action) return;
  // The action is a parameter, not a capture, so that it lives in the coroutine's own frame; the
  // lambda object is gone once run() returns, while the task may still be suspended.
  auto guarded = [](std::function<base::Task<>()> action) -> base::Task<> {
    try {
      co_await action();
    } catch (const std::exception& error) {
      base::log("MPRIS call failed: {}", error.what());
    }
  };
  base::spawn(guarded(std::move(action)));
}

// Quit is accepted without effect, in line with CanQuit being false. Stop shares the host's pause,
// as the host has no stop of its own.
base::Task<DBusValue> MprisPlayer::onCall(net::DBusCall call) {
  const auto& args = call.args.items();
  if (call.interface == kRootInterface) {
    if (call.method == "Raise")
      run(host_.raise);
    else if (call.method != "Quit")
      refuse("UnknownMethod", "No method " + call.method + ".");
    co_return DBusValue();
  }
  if (call.interface != kPlayerInterface) refuse("UnknownInterface", "No interface " + call.interface + ".");
  const std::string& m = call.method;
  if (m == "Play") {
    run(host_.play);
  } else if (m == "Pause" || m == "Stop") {
    run(host_.pause);
  } else if (m == "PlayPause") {
    run(host_.toggle);
  } else if (m == "Next") {
    run(host_.next);
  } else if (m == "Previous") {
    run(host_.previous);
  } else if (m == "Seek") {
    if (args.size() != 1 || args[0].kind() != DBusValue::Kind::Int64) refuse("InvalidArgs", "Seek takes an offset.");
    const Micros offset(*args[0].asInt());
    auto self = base::sharedFrom(this);
    run([self, offset] { return self->seekBy(offset); });
  } else if (m == "SetPosition") {
    if (args.size() != 2 || args[0].kind() != DBusValue::Kind::ObjectPath || args[1].kind() != DBusValue::Kind::Int64)
      refuse("InvalidArgs", "SetPosition takes a track and a position.");
    const Micros position(*args[1].asInt());
    // A request for another track than the current one, or outside 0 to its length, is dropped
    // without an error, as MPRIS asks: the client may have sent it just before the track changed.
    if (track_ && *args[0].asString() == track_->path() && position.count() >= 0 && position <= track_->length) {
      auto self = base::sharedFrom(this);
      run([self, position] { return self->seekTo(position); });
    }
  } else if (m == "OpenUri") {
    refuse("NotSupported", "Opening addresses is not supported.");
  } else {
    refuse("UnknownMethod", "No method " + m + ".");
  }
  co_return DBusValue();
}

// With a length of 200 s, +10 s from 195 s reaches 205 s and moves on to the next track, while -10
// s from 4 s gives -6 s and is raised to 0. Without a known length nothing happens.
base::Task<> MprisPlayer::seekBy(Micros offset) {
  if (!track_ || track_->length.count() <= 0) co_return;
  const auto target = host_.position() + offset;
  if (target >= track_->length)
    co_await host_.next();
  else
    co_await seekTo(std::max(Micros(0), target));
}

base::Task<> MprisPlayer::seekTo(Micros position) {
  co_await host_.seek(position);
  seeked(position);
}

std::map<std::string, DBusValue> MprisPlayer::playerProperties() const {
  const bool hasTrack = track_.has_value();
  // canGoPrevious_ doubles as the sign that an entry is current, as onChange passes exactly that;
  // without one the status is Stopped whatever playing_ says.
  return {{"PlaybackStatus", DBusValue::string(!canGoPrevious_ ? "Stopped"
                                               : playing_      ? "Playing"
                                                               : "Paused")},
          {"Rate", DBusValue::number(1.0)},
          {"Metadata", metadataOf(track_)},
          {"Volume", DBusValue::number(volume_)},
          {"MinimumRate", DBusValue::number(1.0)},
          {"MaximumRate", DBusValue::number(1.0)},
          {"CanGoNext", DBusValue::boolean(canGoNext_)},
          {"CanGoPrevious", DBusValue::boolean(canGoPrevious_)},
          {"CanPlay", DBusValue::boolean(hasTrack)},
          {"CanPause", DBusValue::boolean(hasTrack)},
          {"CanSeek", DBusValue::boolean(hasTrack && track_->length.count() > 0)},
          {"CanControl", DBusValue::boolean(true)}};
}

std::optional<DBusValue> MprisPlayer::property(const std::string& interface, const std::string& name) const {
  // Position is asked of the host each time and is absent from playerProperties(), since it moves
  // constantly and would turn up in update after update.
  if (interface == kPlayerInterface && name == "Position") return DBusValue::int64(host_.position().count());
  static const auto root = rootProperties();
  // The Player properties are those `update` last sent, which every change passes through: a Get, which desktops
  // and their panels ask often, builds nothing anew.
  const std::map<std::string, DBusValue> none;
  const auto& properties = interface == kRootInterface ? root : interface == kPlayerInterface ? sent_ : none;
  if (interface == kPlayerInterface && sent_.empty()) {
    auto now = playerProperties();
    auto found = now.find(name);
    if (found == now.end()) return std::nullopt;
    return found->second;
  }
  auto found = properties.find(name);
  if (found == properties.end()) return std::nullopt;
  return found->second;
}

bool MprisPlayer::setProperty(const std::string& interface, const std::string& name, const DBusValue& value) {
  if (interface != kPlayerInterface) return false;
  if (name == "Rate") return true;
  if (name != "Volume") return false;
  // The value may come wrapped in a variant, hence unboxed(); a number that is not a double is
  // refused.
  const auto volume = value.unboxed().kind() == DBusValue::Kind::Double ? value.unboxed().asDouble() : std::nullopt;
  if (!volume) return false;
  if (host_.setVolume) host_.setVolume(std::clamp(*volume, 0.0, 1.0));
  return true;
}

// The first failure marks the bus as gone for good, so later signals are dropped without another
// log line.
void MprisPlayer::send(const std::function<void()>& emit) {
  if (busGone_) return;
  try {
    emit();
  } catch (const std::exception& error) {
    busGone_ = true;
    base::log("MPRIS bus gone: {}", error.what());
  }
}

// Compares the new properties with those last sent and signals only the differences, so repeated
// calls with the same state stay silent. The first call finds sent_ empty and sends everything.
void MprisPlayer::update(bool canGoNext, bool canGoPrevious, bool playing, std::optional<MprisTrack> track,
                         double volume) {
  canGoNext_ = canGoNext;
  canGoPrevious_ = canGoPrevious;
  playing_ = playing;
  track_ = std::move(track);
  volume_ = volume;
  auto now = playerProperties();
  std::vector<std::pair<std::string, DBusValue>> changed;
  for (const auto& [name, value] : now) {
    auto found = sent_.find(name);
    if (found == sent_.end() || !(found->second == value)) changed.emplace_back(name, value);
  }
  // Replaced before the signal goes out, so a client that reads a property in response gets the
  // new value, and kept current even when the bus is gone.
  sent_ = std::move(now);
  if (changed.empty()) return;
  send([&] { bus_->emitPropertiesChanged(kMprisPath, kPlayerInterface, std::move(changed)); });
}

void MprisPlayer::seeked(Micros position) {
  send([&] {
    bus_->emitSignal(kMprisPath, kPlayerInterface, "Seeked", DBusValue::tuple({DBusValue::int64(position.count())}));
  });
}

// ---- the binding ----

SystemMediaControls::SystemMediaControls(std::shared_ptr<PlayerService> service) : service_(std::move(service)) {}

// The locals keep both the controls and the service alive until the action ends, even if follow()
// swaps the service meanwhile. With either gone the command is dropped.
base::Task<> SystemMediaControls::onService(std::weak_ptr<SystemMediaControls> weak,
                                            std::function<base::Task<>(PlayerService&)> action) {
  auto self = weak.lock();
  auto service = self ? self->service_ : nullptr;
  if (!service) co_return;
  co_await action(*service);
}

base::Task<> SystemMediaControls::attach(std::function<base::Task<>()> raise) {
  std::weak_ptr<SystemMediaControls> weak = base::sharedFrom(this);
  // Turns a service method into a host callback that looks the service up at call time, so
  // commands reach the one follow() set last.
  auto control = [weak](base::Task<> (PlayerService::*method)()) {
    return [weak, method] { return onService(weak, [method](PlayerService& s) { return (s.*method)(); }); };
  };
  MprisHost host;
  host.play = control(&PlayerService::play);
  host.pause = control(&PlayerService::pause);
  host.toggle = control(&PlayerService::toggle);
  host.next = control(&PlayerService::next);
  host.previous = control(&PlayerService::previous);
  host.raise = std::move(raise);
  host.seek = [weak](Micros position) {
    return onService(weak, [weak, position](PlayerService& service) {
      // The clock moves to the target before the seek, so that the player's report of the new
      // position matches it and does not count as a second jump.
      if (auto self = weak.lock()) self->restartClock(position);
      return service.seek(position);
    });
  };
  host.setVolume = [weak](double volume) {
    if (auto self = weak.lock(); self && self->service_) self->service_->setVolume(volume);
  };
  host.position = [weak] {
    auto self = weak.lock();
    return self && self->service_ ? self->service_->positionNow() : Micros(0);
  };
  player_ = co_await MprisPlayer::start(std::move(host));
  // follow() may have supplied the service during the wait; whichever of the two comes last
  // completes the binding.
  bind();
}

void SystemMediaControls::follow(std::shared_ptr<PlayerService> service) {
  service_ = std::move(service);
  bind();
}

// Needs both the player and a service, and subscribes once. onChange and onPosition use player_
// unchecked, which holds because they are first reached from here.
void SystemMediaControls::bind() {
  if (!player_ || !service_ || bound_) return;
  bound_ = true;
  std::weak_ptr<SystemMediaControls> weak = base::sharedFrom(this);
  subscriptions_.push_back(service_->listen([weak] {
    if (auto self = weak.lock()) self->onChange();
  }));
  subscriptions_.push_back(
      service_->player().local().playbackEvents().listen([weak](const player::PlaybackEvent& event) {
        if (auto self = weak.lock()) self->onPosition(event.updatePosition);
      }));
  onChange();
}

// A remote picture gives none at first and starts a download; when that succeeds, onChange runs
// again and finds it in fetchedArt_. Only the picture of one entry is held.
std::optional<std::string> SystemMediaControls::artworkOf(const QueueEntry& entry) {
  const auto& backend = service_->backend();
  if (!backend || !entry.track->thumb) return std::nullopt;
  auto address = backend->imageUri(*entry.track->thumb, kArtworkSize);
  if (!address) return std::nullopt;
  // Local pictures are published as they are; pictures of servers as a downloaded copy, once it is there.
  if (address->starts_with("file://")) return address;
  if (address->starts_with("/")) return base::uri::fromPath(*address);
  if (fetchedArt_ && fetchedArt_->first == entry.id) return fetchedArt_->second;
  if (fetchingArt_ != entry.id) {
    fetchingArt_ = entry.id;
    base::spawn(fetchArtwork(entry.id, *address));
  }
  return std::nullopt;
}

base::Task<> SystemMediaControls::fetchArtwork(std::int64_t entryId, std::string address) {
  if (!pictures_) pictures_ = base::make<PictureFiles>(base::cacheDir() / "media-controls-art");
  std::optional<std::string> file;
  try {
    file = base::uri::fromPath(co_await pictures_->fileFor(std::move(address)));
  } catch (const std::exception& error) {
    base::log("MPRIS artwork failed: {}", error.what());
  }
  // Cleared only if still this entry's, as a later entry may have begun its own download. After a
  // failure this also lets the next change try again.
  if (fetchingArt_ == entryId) fetchingArt_.reset();
  const auto entry = service_->currentEntry();
  // A picture that arrives after the queue has moved on is dropped. A failed download returns
  // without calling onChange, which would start it again at once.
  if (!file || !entry || entry->id != entryId || !player_) co_return;
  fetchedArt_ = std::pair(entryId, *file);
  onChange();
}

// The clock is restarted only for a new entry or a switch between playing and paused. Other
// changes, such as volume, leave it running, so that onPosition can still notice a jump.
void SystemMediaControls::onChange() {
  const auto entry = service_->currentEntry();
  const std::optional<std::int64_t> id = entry ? std::optional(entry->id) : std::nullopt;
  if (id == lastEntry_) {
    if (service_->playing() != clockPlaying_) restartClock(service_->positionNow());
  } else {
    lastEntry_ = id;
    restartClock(service_->positionNow());
  }
  std::optional<MprisTrack> track;
  if (entry) {
    const auto& t = entry->track;
    track = MprisTrack{.entryId = entry->id,
                       .title = t->title,
                       .artist = t->artistName,
                       .albumArtist = t->albumArtist && !t->albumArtist->empty() ? *t->albumArtist : t->artistName,
                       .album = t->albumTitle,
                       .length = std::chrono::duration_cast<Micros>(t->duration),
                       .artUrl = artworkOf(*entry)};
    if (const auto& book = service_->book()) describeBook(*book, *track);
  }
  player_->update(service_->canGoNext(), entry.has_value(), service_->playing(), std::move(track), service_->volume());
}

void SystemMediaControls::describeBook(const books::Book& book, MprisTrack& track) const {
  // A book of one chapter shows its own title; the service tells of every chapter crossed, so the title follows.
  const auto chapters = service_->chapters();
  const auto index = service_->chapterIndex();
  // The bounds guard the lookup below: index 3 of 3 chapters, or -1, falls back to the book's
  // title.
  const bool inChapter = chapters.size() >= 2 && index && *index >= 0 && *index < static_cast<int>(chapters.size());
  track.title = inChapter ? chapters[*index].title : book.title;
  track.artist = book.author;
  track.albumArtist = book.author;
  track.album = book.title;
}

// A clock set to 30 s while playing expects 34 s four seconds later; a paused one stays at 30 s.
Micros SystemMediaControls::expectedPosition() const {
  if (!clockPlaying_) return clockPosition_;
  return clockPosition_ + std::chrono::duration_cast<Micros>(base::now() - clockStart_);
}

// If the clock expects 10 s, a report of 11 s passes unnoticed, while 12 s is 2 s off, more than
// the 1.5 s allowed, and is announced. The restart makes later reports measure from the new
// position.
void SystemMediaControls::onPosition(Micros reported) {
  if (!lastEntry_) return;
  const auto drift = reported - expectedPosition();
  if (drift > kJump || drift < -kJump) {
    restartClock(reported);
    player_->seeked(reported);
  }
}

void SystemMediaControls::restartClock(Micros position) {
  clockPlaying_ = service_->playing();
  clockPosition_ = position;
  clockStart_ = base::now();
}

}  // namespace playback
