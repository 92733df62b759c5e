// The remote control: while its switch is on, a server on 127.0.0.1 at the chosen port lists the commands that a
// screen has bound and runs them for requests that carry the token. It follows the settings, applying one change
// after another in the order they were asked for; the token is made once and kept in the secret store until the user
// asks for a new one, which ends the old one at the next request. UI thread only; one for the run.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "remote/remote_api.hpp"

namespace app {
class SecretStore;
}
namespace commands {
class CommandRunner;
}
namespace state {
class AppSettings;
}

namespace remote {

class RemoteServer;

/// The secret that holds the token.
inline constexpr std::string_view kTokenSecret = "remote.token";

class RemoteControl : public base::Object, public base::ChangeNotifier {
 public:
  RemoteControl(std::shared_ptr<state::AppSettings> settings, std::shared_ptr<commands::CommandRunner> runner,
                std::shared_ptr<app::SecretStore> secrets);
  ~RemoteControl() override;

  /// Follows the settings from now on.
  void start();
  /// Stops following the settings and closes the server, cutting open connections.
  void dispose();

  const RemoteStatus& status() const { return status_; }
  /// The bound commands in table order, each enabled when it can run now.
  std::vector<RemoteCommand> commands() const;
  /// One line per command with its URL while listening and the token is known; else nothing.
  std::optional<std::string> urls() const;
  /// Replaces the token (in the secret store too); requests with the old one are refused from the next one on.
  base::Task<> renewToken();
  /// Ends once every change asked for so far has been applied.
  base::Task<> settled();

 private:
  void follow();
  base::Task<> apply(base::Task<> before, std::optional<int> port);
  base::Task<> applyNow(std::optional<int> port);
  base::Task<std::string> obtainToken();
  base::Task<> runRemote(std::string id);
  void setStatus(RemoteStatus status);

  std::shared_ptr<state::AppSettings> settings_;
  std::shared_ptr<commands::CommandRunner> runner_;
  std::shared_ptr<app::SecretStore> secrets_;
  base::Subscription listening_;
  std::unique_ptr<RemoteServer> server_;
  std::optional<std::string> token_;
  /// The port last asked to be applied; none for off.
  std::optional<int> applied_;
  /// The last application asked for; each waits for the one before.
  base::Task<> queue_;
  RemoteStatus status_ = RemoteOff{};
  bool disposed_ = false;
};

}  // namespace remote
