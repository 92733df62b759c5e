// The records every part of casting passes around, and the contract each family of speakers implements: a
// target found by a search (or kept from one) opens a speaker, the live connection a cast session drives.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/json_fwd.hpp"
#include "base/task.hpp"

namespace cast {

/// A track as a speaker plays it. Two items are the same item exactly when their ids are equal.
struct CastItem {
  /// The queue entry's id, as decimal text.
  std::string id;
  /// A file: URI for local files, an http or https URI for server tracks.
  std::string uri;
  std::string title;
  std::string artist;
  std::string album;
  /// Zero when the track has none.
  base::Duration duration{0};
  /// The artwork image, or none.
  std::optional<std::string> art;
  std::optional<int> sampleRate;

  bool operator==(const CastItem& other) const { return id == other.id; }
};

/// What a speaker takes: the MIME type to announce for each format (none when it does not take it) and the highest
/// rate and depth.
struct CastAbility {
  std::optional<std::string> flac;
  std::optional<std::string> mp3;
  std::optional<std::string> wav;
  int maxRate = 48000;
  int maxBits = 24;

  base::Json toJson() const;
  /// Missing or null types give none, a missing rate 48000 and depth 24; a value of the wrong type throws
  /// base::JsonError.
  static CastAbility fromJson(const base::Json& value);
  bool operator==(const CastAbility&) const = default;
};

/// The DLNA features of everything the file host serves: its answers' contentFeatures header, and the protocol
/// field a speaker is told of with each track.
inline constexpr std::string_view kDlnaFeatures =
    "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000";

/// An item made ready for one speaker by the file host.
struct CastLoad {
  CastItem item;
  /// Where the speaker fetches the audio.
  std::string url;
  /// The MIME type announced to the speaker.
  std::string contentType;
  std::optional<std::string> artUrl;
};

/// The menu's icon for a speaker.
enum class SpeakerKind { speaker, soundbar, amp, receiver, tv };
std::string_view nameOf(SpeakerKind kind);
/// The kind of that name; none for another text.
std::optional<SpeakerKind> speakerKindNamed(std::string_view name);

enum class CastState { playing, paused, loading, stopped };

/// One reading of a speaker's state.
struct CastReading {
  CastState state = CastState::stopped;
  base::Duration position{0};
  base::Duration duration{0};
  /// What the speaker says it plays; empty when it says nothing.
  std::string uri;
};

/// A device refused a command; it changed nothing.
class CastRefused : public std::runtime_error {
 public:
  explicit CastRefused(const std::string& message) : std::runtime_error(message) {}
};

/// A device presented another key than the one trusted for it: nothing was sent to it.
class CastUntrusted : public std::runtime_error {
 public:
  explicit CastUntrusted(const std::string& name)
      : std::runtime_error(name + " presented another certificate than before") {}
};

/// The live connection to one speaker. Every operation but `close` is asynchronous; a session calls them one at a
/// time, in order. UI thread only.
class CastSpeaker {
 public:
  virtual ~CastSpeaker() = default;
  /// The load's URL becomes the current track, prepared but not started.
  virtual base::Task<> setTrack(CastLoad load) = 0;
  /// The speaker goes on to this track by itself when the current one ends; none clears it. Throws CastRefused
  /// when the speaker will not.
  virtual base::Task<> setNext(std::optional<CastLoad> load) = 0;
  virtual base::Task<> play() = 0;
  virtual base::Task<> pause() = 0;
  virtual base::Task<> stop() = 0;
  /// Throws CastRefused when the speaker cannot seek yet.
  virtual base::Task<> seek(base::Duration position) = 0;
  /// A failure means the reading failed.
  virtual base::Task<CastReading> read() = 0;
  /// 0 to 100.
  virtual base::Task<int> volume() = 0;
  virtual base::Task<> setVolume(int volume) = 0;
  /// Gives the speaker back at the end of a session, after `stop`.
  virtual base::Task<> release() = 0;
  /// Drops the connection and what it holds, at once.
  virtual void close() = 0;
};

/// A speaker a search found or that was kept. Two targets are the same speaker exactly when their ids are equal.
class CastTarget {
 public:
  virtual ~CastTarget() = default;
  virtual std::string id() const = 0;
  virtual std::string name() const = 0;
  /// The speaker's address; the list keeps one target per host.
  virtual std::string host() const = 0;
  /// Its control port.
  virtual int port() const = 0;
  /// Shown beside the name when there is no brand.
  virtual std::string maker() const = 0;
  virtual std::optional<std::string> brand() const = 0;
  virtual SpeakerKind kind() const = 0;
  virtual CastAbility ability() const = 0;
  /// A new connection, made without any network traffic.
  virtual std::shared_ptr<CastSpeaker> open() const = 0;
  /// The target with "type" naming its family.
  virtual base::Json toJson() const = 0;
};

/// What a session needs of the files it serves to the speaker (the file host).
class CastFiles {
 public:
  virtual ~CastFiles() = default;
  /// The item made ready for the speaker; may fail.
  virtual base::Task<CastLoad> prepare(CastItem item) = 0;
  /// True once the speaker has fetched anything here; false when `limit` passes first.
  virtual base::Task<bool> reached(base::Duration limit) = 0;
  /// The loads still needed; the others may be forgotten.
  virtual void keepOnly(const std::vector<CastLoad>& loads) = 0;
  virtual base::Task<> close() = 0;
};

/// The icon kind of a device from its maker, model and name: tv, receiver, or else speaker.
SpeakerKind upnpKindOf(std::string_view maker, std::string_view model, std::string_view name);
/// The icon kind of a Sonos model name: soundbar for the bars, amp for the amplifiers and ports, else speaker.
SpeakerKind speakerKindOf(std::string_view model);

/// The order of `names`, lower-cased and compared by UTF-16 code units; equal names keep their order.
std::vector<std::size_t> nameOrder(const std::vector<std::string>& names);

/// The targets sorted by name without regard to case; equal names keep their order.
template <class T>
std::vector<std::shared_ptr<T>> sortedByName(const std::vector<std::shared_ptr<T>>& targets) {
  std::vector<std::string> names;
  names.reserve(targets.size());
  for (const auto& target : targets) names.push_back(target->name());
  std::vector<std::shared_ptr<T>> out;
  out.reserve(targets.size());
  for (const auto i : nameOrder(names)) out.push_back(targets[i]);
  return out;
}

}  // namespace cast
