// Which audio output the sound server plays to, and each change of it: the default sink read through the sound
// server's client `pactl`, followed through its event stream (read again 250 ms after the last event of a burst),
// polled every 5 s while that stream is down. Where `pactl` cannot be used at start the output is "This computer"
// and a poll every 5 s looks again. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "eq/eq_profile.hpp"

namespace eq {

class EqOutputWatcher : public base::Object {
 public:
  /// Reads the output in use once: a watcher following the sound server's events when there is one, otherwise
  /// one that polls, starting at "This computer".
  static base::Task<std::shared_ptr<EqOutputWatcher>> platform();

  /// The output in use.
  const EqOutput& current() const { return current_; }
  /// Each change after a listener subscribed; nothing is replayed.
  const base::Broadcast<EqOutput>& changes() const { return changes_; }
  /// Stops watching (timers, the event child process); no change is reported afterwards. Idempotent.
  virtual void dispose() = 0;
  bool disposed() const { return disposed_; }

 protected:
  explicit EqOutputWatcher(EqOutput first) : current_(std::move(first)) {}
  /// Makes `output` current and reports it, when it differs and the watcher is still on.
  void report(const EqOutput& output);

  EqOutput current_;
  base::Broadcast<EqOutput> changes_;
  bool disposed_ = false;
};

/// The output the polling watcher starts with: id "default", "This computer", kind `other`.
EqOutput fallbackOutput();

/// The output in use read through `pactl` ("get-default-sink", then "list sinks"), or none when the server names
/// no default sink. Throws when `pactl` cannot be started.
base::Task<std::optional<EqOutput>> linuxOutput();

/// The output made of the default sink's name and the text of `pactl list sinks`; none for an empty name.
std::optional<EqOutput> linuxOutputFrom(std::string_view defaultSink, std::string_view sinks);

/// The kind an output's words tell ("… Headphones" → headphones, "HDMI …" → hdmi); `other` when none do.
EqOutputKind kindFromName(std::string_view text);

}  // namespace eq
