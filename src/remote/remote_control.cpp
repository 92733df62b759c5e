/*
 * Keeps the server in step with the settings. Each change that matters goes through follow, which
 * chains an application onto `queue_`; applyNow then closes the old server, gets the token and
 * opens a new one, and the outcome lands in `status_` for the listeners. The server's callbacks
 * lead back here for the token, the commands and the runs. Since the coroutines can be overtaken
 * by dispose while they wait, they look at `disposed_` before they open anything.
 */
#include "remote/remote_control.hpp"

#include "app/secret_store.hpp"
#include "base/error.hpp"
#include "base/log.hpp"
#include "commands/command_runner.hpp"
#include "commands/command_table.hpp"
#include "remote/remote_server.hpp"
#include "state/app_settings.hpp"

namespace remote {

RemoteControl::RemoteControl(std::shared_ptr<state::AppSettings> settings,
                             std::shared_ptr<commands::CommandRunner> runner, std::shared_ptr<app::SecretStore> secrets)
    : settings_(std::move(settings)), runner_(std::move(runner)), secrets_(std::move(secrets)) {}

RemoteControl::~RemoteControl() = default;

void RemoteControl::start() {
  listening_ = settings_->listen([this] { follow(); });
  // Applies the settings as they stand now. A repeated call does no harm, as follow ignores a port
  // it has already asked for.
  follow();
}

void RemoteControl::dispose() {
  // Set first, so that applications still waiting in the queue end without opening a server.
  disposed_ = true;
  listening_.reset();
  if (server_) server_->close();
  server_.reset();
}

std::vector<RemoteCommand> RemoteControl::commands() const {
  std::vector<RemoteCommand> out;
  for (const auto& command : commands::allCommands()) {
    const std::string id(command.id);
    if (!runner_->bound(id)) continue;
    out.push_back(RemoteCommand{.id = id,
                                .label = std::string(command.label),
                                .group = std::string(command.group),
                                .enabled = runner_->canRun(id)});
  }
  return out;
}

std::optional<std::string> RemoteControl::urls() const {
  const auto* listening = std::get_if<RemoteListening>(&status_);
  if (listening == nullptr || !token_) return std::nullopt;
  return commandUrls(commands(), listening->port, *token_);
}

base::Task<> RemoteControl::renewToken() {
  auto token = makeToken();
  // Kept first, so that the old token is refused from the next request on, even while the store still writes.
  token_ = token;
  notifyListeners();
  co_await secrets_->set(std::string(kTokenSecret), std::move(token));
}

base::Task<> RemoteControl::settled() {
  // Takes the end of the queue as it is now; changes asked for during the wait are not waited for.
  auto last = queue_;
  try {
    co_await last;
  } catch (const std::exception&) {
    // Each application reports its own failure in the status.
  }
}

void RemoteControl::follow() {
  if (disposed_) return;
  std::optional<int> wanted;
  if (settings_->remoteOn()) wanted = static_cast<int>(settings_->remotePort());
  // `applied_` holds what was asked for, not what succeeded. A port that failed to open is
  // therefore not tried again when some other setting changes, only after the switch or the port
  // has changed.
  if (wanted == applied_) return;
  applied_ = wanted;
  // The old tail moves into the new application, which awaits it first: on, off, on is carried out
  // in just that order.
  queue_ = apply(std::move(queue_), wanted);
}

base::Task<> RemoteControl::apply(base::Task<> before, std::optional<int> port) {
  try {
    co_await before;
  } catch (const std::exception&) {
    // The one before has ended either way.
  }
  if (disposed_) co_return;
  co_await applyNow(port);
}

base::Task<> RemoteControl::applyNow(std::optional<int> port) {
  // The old server must go before the new one is made, or its port would still be taken when the
  // same one is asked for again.
  if (server_) {
    server_->close();
    server_.reset();
  }
  if (!port) {
    setStatus(RemoteOff{});
    co_return;
  }
  std::string token;
  try {
    token = co_await obtainToken();
  } catch (const std::exception& error) {
    base::log("remote control: {}", error.what());
    setStatus(RemoteFailed{.port = *port, .noToken = true});
    co_return;
  }
  // dispose may have run while the secret store was answering; a server made now would outlive it.
  if (disposed_) co_return;
  try {
    // The token is asked for on every request, so a renewed one holds from the next request on.
    server_ = std::make_unique<RemoteServer>(
        *port, RemoteServerCalls{.token = [this, token] { return token_.value_or(token); },
                                 .commands = [this] { return commands(); },
                                 .run = [this](std::string id) { base::spawn(runRemote(std::move(id))); }});
    setStatus(RemoteListening{*port});
  } catch (const std::exception& error) {
    base::log("remote control: {}", error.what());
    server_.reset();
    setStatus(RemoteFailed{*port});
  }
}

base::Task<std::string> RemoteControl::obtainToken() {
  // A token already in memory spares the store when only the port changes.
  if (token_) co_return *token_;
  const auto found = co_await secrets_->lookup(std::string(kTokenSecret));
  if (found.value && !found.value->empty()) {
    token_ = *found.value;
    co_return *token_;
  }
  // A locked secret service may well hold the token the user's devices know; a new one would end it.
  if (found.unavailable) throw base::UserError("the secret service cannot give the token now");
  auto made = makeToken();
  // `token_` is set only once the store has written. If that fails, the exception reaches
  // applyNow, which reports it as noToken.
  co_await secrets_->set(std::string(kTokenSecret), made);
  token_ = made;
  co_return made;
}

base::Task<> RemoteControl::runRemote(std::string id) {
  // Awaited, so the window comes forward before the command runs; when that fails, the command
  // runs all the same.
  if (commands::isCommandId(id) && commands::commandById(id).raises && runner_->raise) {
    try {
      co_await runner_->raise();
    } catch (const std::exception& error) {
      base::log("remote control: the window could not come forward: {}", error.what());
    }
  }
  runner_->run(id);
}

void RemoteControl::setStatus(RemoteStatus status) {
  status_ = status;
  notifyListeners();
}

}  // namespace remote
