// The user's turned-off artists, albums and tracks kept in step across devices through a home KZ Server: the first
// of the user's KZ Servers that keeps turned-off state and sends events (one the user owns first) becomes the home,
// and one sync runs with it. Local changes are queued in the preferences and sent in batches; the server's changes
// since the last revision seen are pulled after each send, when another device says it changed something, and every
// five minutes. Items of local folders and opened files stay on this computer. No failure reaches the user: each is
// logged and retried later. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/object.hpp"
#include "base/preferences.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "kz_core/music_backend.hpp"
#include "state/turned_off.hpp"

namespace backends::kzserver {
class KzServerBackend;
}

namespace app {

class AppState;

/// How many queued operations go in one batch, and how often the home server is asked for changes anyway.
inline constexpr std::size_t kKzStateBatch = 500;
inline constexpr base::Duration kKzStatePullEvery = std::chrono::seconds(300);
/// A turned-off item whose stored form is longer than this, as JSON, stays on this computer.
inline constexpr std::size_t kKzStateValueBytes = 4000;

/// One sync with one home server, for as long as that server's backend is the home.
class KzTurnedOffSync : public base::Object {
 public:
  KzTurnedOffSync(std::shared_ptr<backends::kzserver::KzServerBackend> home, std::shared_ptr<state::TurnedOff> store,
                  std::shared_ptr<base::Preferences> preferences);
  ~KzTurnedOffSync() override;

  /// Takes the stored queue, queues every existing item once per server, runs a pass, then follows the server's
  /// events and the periodic pull.
  base::Task<> start();
  /// Ends the sync: the events and the timer stop, and a pass under way ends at its next step.
  void stop();
  /// One pass: send what is queued, then, when all of it went, pull what changed. A pass asked for while one runs
  /// makes that one go once more.
  base::Task<> sync();
  /// Local changes: queued and saved, then a pass is started.
  void changed(const std::vector<state::OffChange>& changes);

  /// Appends the changes to the stored queue of the server with that source id.
  static void queue(base::Preferences& preferences, const std::string& sourceId,
                    const std::vector<state::OffChange>& changes);
  /// Whether a source's items are shared: all but the local folders' and the opened files'.
  static bool kept(const std::string& sourceId);
  /// A server item as a change, or none when it cannot be read or belongs to this computer only.
  static std::optional<state::OffChange> changeOf(const base::Json& item);
  /// The preference holding the queue of the server with that source id.
  static std::string queueKeyOf(const std::string& sourceId);
  /// The item key of a change: source, kind and id, each escaped, joined by "~".
  static std::string itemKey(const state::OffChange& change);
  /// The operations of the changes, all made at `at` (ms since 1970), or now.
  static std::vector<base::Json> operationsOf(const std::vector<state::OffChange>& changes,
                                              std::optional<std::int64_t> at = std::nullopt);

  const std::shared_ptr<backends::kzserver::KzServerBackend>& home() const { return home_; }
  /// The operations not yet taken by the server.
  std::size_t queued() const { return queue_.size(); }
  /// Whether a send or a pull is under way.
  bool busy() const { return sending_ || pulling_; }

 private:
  base::Task<bool> send();
  base::Task<> pull();
  void saveQueue();
  /// An event that another device changed turned-off items, or that the server's state was reset.
  bool isOthers(const base::Json* event) const;

  std::shared_ptr<backends::kzserver::KzServerBackend> home_;
  std::shared_ptr<state::TurnedOff> store_;
  std::shared_ptr<base::Preferences> preferences_;
  std::string sourceId_;
  std::vector<base::Json> queue_;
  base::Subscription events_;
  base::Timer timer_;
  bool stopped_ = false;
  bool sending_ = false;
  bool pulling_ = false;
  bool again_ = false;
};

/// Chooses the home server as the sources change and runs its sync; lives for the whole run.
class KzHome : public base::Object {
 public:
  /// Follows the application state and the turned-off store's changes from now on.
  static std::shared_ptr<KzHome> start(std::shared_ptr<AppState> state, std::shared_ptr<state::TurnedOff> store,
                                       std::shared_ptr<base::Preferences> preferences);
  KzHome(std::shared_ptr<AppState> state, std::shared_ptr<state::TurnedOff> store,
         std::shared_ptr<base::Preferences> preferences);
  ~KzHome() override;

  /// The home among the connected KZ Servers (null stands for an offline one): the first with turned-off state
  /// and events whose person is known and its owner, else the first such server, else none.
  static std::shared_ptr<backends::kzserver::KzServerBackend> of(
      const std::vector<std::shared_ptr<backends::kzserver::KzServerBackend>>& servers);

  const std::shared_ptr<KzTurnedOffSync>& running() const { return sync_; }
  /// Stops the sync and hears nothing more.
  void dispose();

 private:
  void update();
  void changed(const std::vector<state::OffChange>& changes);

  std::weak_ptr<AppState> state_;
  std::shared_ptr<state::TurnedOff> store_;
  std::shared_ptr<base::Preferences> preferences_;
  std::shared_ptr<backends::kzserver::KzServerBackend> home_;
  std::shared_ptr<KzTurnedOffSync> sync_;
  base::Subscription listening_;
};

}  // namespace app
