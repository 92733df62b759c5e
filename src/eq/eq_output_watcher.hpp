// Which audio output the sound server plays to, and each change of it: the default sink read through the sound
// server's client library on the UI thread's loop, followed through the server's events (read again 250 ms after
// the last event of a burst), polled every 5 s while the connection is down. Where the server cannot be read at
// start the output is "This computer" and a poll every 5 s looks again. Nothing here waits for the server: every
// question is asked without blocking and answered through the loop, and one unanswered for 3 s counts as failed.
// UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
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
  /// Stops watching (timers, the connection to the server); no change is reported afterwards. Idempotent.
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

/// The output in use, read through a connection of its own to the sound server (its default sink, then that
/// sink's facts), or none when the server names no default sink. Throws when the server cannot be reached or
/// does not answer in time.
base::Task<std::optional<EqOutput>> linuxOutput();

/// What the sound server tells of a sink.
struct SinkFacts {
  std::string description;
  /// The active port's name; empty when the sink has none.
  std::string port;
  /// The `device.form_factor` property; empty when unset.
  std::string formFactor;
};

/// The output made of the default sink's name and its facts (none when the server did not describe it); none for
/// an empty name.
std::optional<EqOutput> linuxOutputFrom(std::string_view defaultSink, const std::optional<SinkFacts>& sink);

/// The kind an output's words tell ("… Headphones" → headphones, "HDMI …" → hdmi); `other` when none do.
EqOutputKind kindFromName(std::string_view text);

}  // namespace eq
