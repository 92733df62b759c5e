/*
 * Brings saved servers back to a usable backend at start, on request and after an outage.
 * Reopening runs through reconnect or reconnectEach; Plex sources are handed to the Plex account,
 * and for the others settle passes the outcome to the host. A reported outage is probed first. If
 * the address is silent, the source loses its backend and lookFor and lookForNow schedule each
 * other until it has one again or is gone. Since coroutines suspend here, disposal, list
 * membership and the backend are checked again after waits.
 */
#include "app/server_reopening.hpp"

#include <algorithm>
#include <array>

#include "app/plex_account.hpp"
#include "app/server_connections.hpp"
#include "backends/remote/message.hpp"
#include "base/log.hpp"
#include "base/uri.hpp"
#include "playback/source_probe.hpp"

namespace app {

namespace {

/// How long to wait before each look for an offline server; the last one repeats.
constexpr std::array<base::Duration, 5> kRetryDelays = {std::chrono::seconds(3), std::chrono::seconds(5),
                                                        std::chrono::seconds(10), std::chrono::seconds(20),
                                                        std::chrono::seconds(30)};

/// The address a server is probed at when it stops answering.
std::optional<std::string> probeAddressOf(const kz::MusicBackend& backend) {
  if (auto address = backend.serverAddress()) return address->toString();
  return std::nullopt;
}

}  // namespace

// ---- reopening ----

base::Task<std::optional<std::string>> ServerReopening::connectAll() {
  auto group = state_.servers();
  auto reopening = reconnectEach(group);
  bool inTime = true;
  try {
    // The cap ends only the waiting, not the reopening: the same task goes to joinLate below,
    // which awaits its end.
    co_await base::withTimeout(reopening, kReopenCap);
  } catch (const base::TimeoutError&) {
    inTime = false;
  }
  if (!inTime) {
    base::spawn(joinLate(reopening));
  }
  co_await host_.saveServers();
  // The current list is read, not the group taken before the waits. A server still being opened
  // had its error cleared, so it is not reported as a failure here.
  for (const auto& source : state_.servers())
    if (source->error()) co_return source->error();
  co_return std::nullopt;
}

base::Task<> ServerReopening::reconnectEach(std::vector<std::shared_ptr<ServerSource>> group) {
  std::vector<base::Task<>> runs;
  std::vector<std::shared_ptr<ServerSource>> plex;
  // The whole group is marked before any run is awaited, so a retryServer call for a member still
  // waiting its turn returns at once.
  for (const auto& source : group) {
    source->retrying = true;
    source->setError(std::nullopt);
  }
  // Plex servers are found again through one listing of the account's servers.
  for (const auto& source : group) {
    if (source->saved.kind == "plex") {
      plex.push_back(source);
    } else {
      runs.push_back(reconnect(source));
    }
  }
  if (!plex.empty()) runs.push_back(state_.plex().reconnectPlex(std::move(plex)));
  for (auto& run : runs) {
    // Caught for each run, so that one failure does not keep the remaining ones from being
    // awaited.
    try {
      co_await run;
    } catch (const std::exception& failure) {
      base::log("a server could not be reopened: {}", failure.what());
    }
  }
}

base::Task<> ServerReopening::reconnect(std::shared_ptr<ServerSource> source) {
  if (source->saved.kind == "plex") {
    co_await state_.plex().reconnectPlex({source});
    co_return;
  }
  OpenedServer outcome;
  try {
    outcome = co_await state_.connections().reopen(source);
  } catch (const std::exception&) {
    // The failure becomes an outcome, so settle still runs and clears `retrying`; left set, it
    // would make each later retryServer return early.
    outcome.error = "Could not connect: " + backends::remote::userMessage(std::current_exception());
  }
  settle(source, std::move(outcome));
}

void ServerReopening::settle(const std::shared_ptr<ServerSource>& source, OpenedServer outcome) {
  // Cleared even for a source removed meanwhile; only the outcome is dropped then.
  source->retrying = false;
  if (!host_.disposed() && host_.inList(source)) host_.connected(source, std::move(outcome));
}

base::Task<> ServerReopening::joinLate(base::Task<> late) {
  co_await late;
  if (!host_.disposed()) co_await serversAnswered();
}

base::Task<> ServerReopening::serversAnswered() {
  co_await host_.saveServers();
  host_.compose();
  // With the library in use, its contents are announced as changed. On the source choice, a
  // library that now exists moves the app on to ready. Otherwise only the state change is
  // announced.
  if (state_.stage() == AppStage::ready) {
    state_.libraryChanged();
  } else if (state_.stage() == AppStage::chooseSource && state_.library()) {
    host_.setError(std::nullopt);
    host_.setStage(AppStage::ready);
  } else {
    host_.changed();
  }
}

base::Task<> ServerReopening::retryServer(std::shared_ptr<ServerSource> source) {
  if (source->retrying) co_return;
  source->retrying = true;
  source->setError(std::nullopt);
  host_.changed();
  co_await reconnect(source);
  if (!host_.inList(source)) co_return;
  // A server still gone is shown so at once, not only once the list is saved: it has already stopped trying.
  if (!source->backend()) host_.changed();
  co_await host_.saveServers();
  if (source->backend()) host_.sourcesChanged();
}

base::Task<> ServerReopening::retryOffline() {
  auto offline = state_.offlineServers();
  if (offline.empty()) co_return;
  host_.setError(std::nullopt);
  host_.changed();
  co_await reconnectEach(offline);
  co_await serversAnswered();
  // Without a library the first error in the order of `offline` is shown, even if a later server
  // failed sooner.
  if (!state_.library()) {
    for (const auto& source : offline) {
      if (source->error()) {
        host_.setError(source->error());
        break;
      }
    }
    host_.changed();
  }
}

// ---- servers that stop answering ----

void ServerReopening::unreachable(std::shared_ptr<kz::MusicBackend> backend) {
  auto source = host_.sourceOf(backend.get());
  if (!source) return;
  auto address = probeAddressOf(*backend);
  // One probe at a time for a source, however many failures are reported meanwhile. A backend
  // without an address cannot be probed and stays as it is.
  if (!address || probing_.contains(source.get())) return;
  probing_.insert(source.get());
  base::spawn(probeUnreachable(source, backend, *address));
}

base::Task<> ServerReopening::probeUnreachable(std::shared_ptr<ServerSource> source,
                                               std::shared_ptr<kz::MusicBackend> backend, std::string address) {
  bool answers = false;
  try {
    answers = co_await playback::sourceAnswers(address);
  } catch (...) {
    // Without this, a probe that threw would leave the source marked, and later reports about it
    // would be ignored.
    probing_.erase(source.get());
    throw;
  }
  probing_.erase(source.get());
  // The backend is compared because the source may have been reopened during the probe; a result
  // about the old one must not take the new one offline.
  if (answers || host_.disposed() || source->backend() != backend || !host_.inList(source)) co_return;
  source->setBackend(nullptr);
  auto uri = base::Uri::parse(address);
  source->setError("Can't reach " + (uri ? uri->host : address));
  lookFor(source, 0, address);
  host_.sourcesChanged();
  if (host_.services().notices) host_.services().notices->say("Can\u2019t reach " + source->name() + ".");
}

void ServerReopening::lookFor(std::shared_ptr<ServerSource> source, int attempt, std::string address) {
  // Attempt 0 waits 3 seconds and attempt 3 waits 20; attempt 7 is clamped to 4 and waits 30.
  const auto delay = kRetryDelays[static_cast<std::size_t>(std::clamp(attempt, 0, 4))];
  // Storing under the source's key replaces its earlier timer. The weak reference keeps a pending
  // timer from holding the state alive.
  retryTimers_[source.get()] = base::after(delay, [weak = host_.weakState(), source, attempt, address] {
    if (auto state = weak.lock()) base::spawn(state->reopening().lookForNow(source, attempt, address));
  });
}

base::Task<> ServerReopening::lookForNow(std::shared_ptr<ServerSource> source, int attempt, std::string address) {
  // The address is the one the source was reached at when it stopped answering: a Plex server has no saved one.
  if (!source->retrying) {
    bool answers = false;
    try {
      answers = co_await playback::sourceAnswers(address);
    } catch (const std::exception& failure) {
      base::log("the server could not be looked for: {}", failure.what());
    }
    // A probe that threw leaves `answers` false and so counts as silence.
    if (answers && !host_.disposed() && host_.inList(source) && !source->backend()) {
      co_await retryServer(source);
      if (source->backend() && host_.inList(source) && host_.services().notices)
        host_.services().notices->say(source->name() + " is back.");
    }
  }
  if (!host_.disposed() && host_.inList(source) && !source->backend()) {
    lookFor(source, attempt + 1, address);
  } else {
    retryTimers_.erase(source.get());
  }
}

}  // namespace app
