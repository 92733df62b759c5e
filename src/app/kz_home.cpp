/*
 * Keeps the items a user turned off in step between this device and one chosen server. KzHome
 * picks that server from the app state's list and passes local changes to its KzTurnedOffSync, or
 * to a queue in the preferences while there is no sync. The sync turns changes into JSON
 * operations, holds them in memory and in the preferences, sends them in batches, and once the
 * queue is empty pulls pages from the last saved revision into the store. Local changes, socket
 * events and a timer set off a round, and rounds of one sync never overlap.
 */
#include "app/kz_home.hpp"

#include <regex>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "backends/kzserver/kz_error.hpp"
#include "backends/kzserver/kz_server_backend.hpp"
#include "base/async.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "base/uuid.hpp"
#include "core/server_socket_changes.hpp"
#include "kz_core/enum_names.hpp"

namespace app {

namespace {

using backends::kzserver::KzServerBackend;
using backends::kzserver::KzServerException;
using base::Json;

constexpr const char* kFamily = "turned-off";

/// URI component escaping, with "~" escaped too so that it only ever separates an item key's parts.
std::string encodePart(std::string_view text) {
  const auto escaped = base::uri::escape(text, "!*'()");
  std::string out;
  for (const char ch : escaped) out += ch == '~' ? std::string("%7E") : std::string(1, ch);
  return out;
}

// Negative values count as 0. The result is padded to nine digits so that text order equals number
// order: 36 gives "10", then "000000010".
std::string base36(std::int64_t value) {
  constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  auto rest = static_cast<std::uint64_t>(std::max<std::int64_t>(value, 0));
  do {
    out.insert(out.begin(), kDigits[rest % 36]);
    rest /= 36;
  } while (rest > 0);
  if (out.size() < 9) out.insert(0, 9 - out.size(), '0');
  return out;
}

/// An operation id: the time in base 36, a counter for this run, and a random UUID, so ids sort by time and never
/// meet another device's.
std::string operationId(std::int64_t at) {
  // Starts from the clock, not from 0, and wraps after 999999. Operations built with the same time
  // differ by this counter, and by the UUID even after a wrap.
  static std::uint32_t counter = static_cast<std::uint32_t>(base::wallMs() % 1000000);
  counter = (counter + 1) % 1000000;
  return fmt::format("{}.{:06}.{}", base36(at), counter, base::randomUuid());
}

// The revision up to which this server's pages were applied. It is kept per source, so changing
// the home server does not mix positions.
std::string revisionKey(const std::string& sourceId) {
  return std::string("kzserver.state.rev.") + kFamily + "." + sourceId;
}
// Flag saying that the items already turned off were once queued for this server.
std::string givenKey(const std::string& sourceId) {
  return std::string("kzserver.state.given.") + kFamily + "." + sourceId;
}

// All or nothing: one entry that is not an object discards the whole list, and the caller gets an
// empty queue as if none were stored.
std::vector<Json> readQueue(const base::Preferences& preferences, const std::string& key) {
  const auto text = preferences.getText(key);
  if (!text) return {};
  try {
    const auto list = base::json::parse(*text);
    if (!list.is_array()) throw std::runtime_error("not a list");
    std::vector<Json> out;
    for (const auto& operation : list) {
      if (!operation.is_object()) throw std::runtime_error("an operation that is not an object");
      out.push_back(operation);
    }
    return out;
  } catch (const std::exception& failure) {
    base::log("turned off, queue unreadable: {}", failure.what());
  }
  return {};
}

// Takes its arguments by value because it is spawned and may outlive the caller's variables. No
// text means the key is removed. A failed write is only logged, so the queue in memory goes on
// working.
base::Task<> writeQueue(std::shared_ptr<base::Preferences> preferences, std::string key,
                        std::optional<std::string> text) {
  try {
    if (text) {
      co_await preferences->setText(std::move(key), std::move(*text));
    } else {
      co_await preferences->remove(std::move(key));
    }
  } catch (const std::exception& failure) {
    base::log("turned off, queue not kept: {}", failure.what());
  }
}

/// The number an "Operation n ..." refusal names, when it names one.
std::optional<std::size_t> refusedOperation(const std::string& message) {
  static const std::regex kOperation("Operation (\\d+)");
  std::smatch match;
  if (!std::regex_search(message, match, kOperation)) return std::nullopt;
  try {
    // stoull throws when the digits exceed its range; that counts as no number named.
    return static_cast<std::size_t>(std::stoull(match[1].str()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// ---- one sync ----

KzTurnedOffSync::KzTurnedOffSync(std::shared_ptr<KzServerBackend> home, std::shared_ptr<state::TurnedOff> store,
                                 std::shared_ptr<base::Preferences> preferences)
    : home_(std::move(home)),
      store_(std::move(store)),
      preferences_(std::move(preferences)),
      sourceId_(home_->sourceId()) {}

KzTurnedOffSync::~KzTurnedOffSync() = default;

// Items of these two sources stay on this device: operationsOf() does not send them and changeOf()
// does not accept them.
bool KzTurnedOffSync::kept(const std::string& sourceId) { return sourceId != "local" && sourceId != "opened"; }

std::string KzTurnedOffSync::queueKeyOf(const std::string& sourceId) { return "kzserver.state.queue." + sourceId; }

// Three parts joined by "~". Since encodePart() turns a "~" inside a part into "%7E", source "a~b"
// becomes "a%7Eb" and changeOf() can split the key again into exactly three.
std::string KzTurnedOffSync::itemKey(const state::OffChange& change) {
  return encodePart(change.source) + "~" + std::string(kz::nameOf(change.kind)) + "~" + encodePart(change.id);
}

std::vector<Json> KzTurnedOffSync::operationsOf(const std::vector<state::OffChange>& changes,
                                                std::optional<std::int64_t> at) {
  // Read once, so all operations of one call carry the same time; a given time, such as the 0 from
  // start(), replaces the clock.
  const auto when = at ? *at : base::wallMs();
  std::vector<Json> out;
  for (const auto& change : changes) {
    if (!kept(change.source)) continue;
    // A change whose value is over the byte limit, or further down is not a JSON object, yields no
    // operation, so the result can be shorter than the input.
    if (change.value && change.value->size() > kKzStateValueBytes) continue;
    // Keys in the order the server documents them.
    Json operation = Json::object();
    operation["id"] = operationId(when);
    operation["at"] = when;
    operation["family"] = kFamily;
    operation["key"] = itemKey(change);
    if (change.value) {
      auto value = base::json::tryParse(*change.value);
      if (!value || !value->is_object()) continue;
      operation["op"] = "put";
      operation["value"] = std::move(*value);
    } else {
      operation["op"] = "delete";
    }
    out.push_back(std::move(operation));
  }
  return out;
}

// For use without a running sync: adds to the stored queue, which the next start() for that source
// loads.
void KzTurnedOffSync::queue(base::Preferences& preferences, const std::string& sourceId,
                            const std::vector<state::OffChange>& changes) {
  const auto key = queueKeyOf(sourceId);
  auto stored = readQueue(preferences, key);
  for (auto& operation : operationsOf(changes)) stored.push_back(std::move(operation));
  if (stored.empty()) return;
  // The spawned write needs shared ownership, as the reference alone would not keep the
  // preferences alive until it ends.
  auto shared = std::static_pointer_cast<base::Preferences>(preferences.shared_from_this());
  base::spawn(writeQueue(shared, key, base::json::dump(Json(stored))));
}

// The reverse of operationsOf() for an item from the server. Nothing is returned for a key without
// three parts, an unknown kind, a broken escape or a source that is not shared; pull() skips such
// items. A change without a value stands for a removal, given either by "removed": true or by a
// missing or null value.
std::optional<state::OffChange> KzTurnedOffSync::changeOf(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  const auto key = base::json::str(item, "key").value_or("");
  const auto parts = base::text::split(key, "~");
  if (parts.size() != 3) return std::nullopt;
  const auto kind = kz::enumNamed<kz::ItemKind>(parts[1]);
  if (!kind) return std::nullopt;
  const auto source = base::uri::unescape(parts[0]);
  const auto id = base::uri::unescape(parts[2]);
  if (!source || !id || !kept(*source)) return std::nullopt;
  const auto removed = item.find("removed");
  if (removed != item.end() && removed->is_boolean() && removed->get<bool>())
    return state::OffChange{.id = *id, .kind = *kind, .source = *source, .value = std::nullopt};
  const auto value = item.find("value");
  if (value == item.end() || value->is_null())
    return state::OffChange{.id = *id, .kind = *kind, .source = *source, .value = std::nullopt};
  if (!value->is_object()) return std::nullopt;
  return state::OffChange{.id = *id, .kind = *kind, .source = *source, .value = base::json::dump(*value)};
}

void KzTurnedOffSync::saveQueue() {
  // The queue is dumped here, before the write runs, so later changes to queue_ do not alter the
  // text being written. An empty queue removes the key.
  base::spawn(writeQueue(preferences_, queueKeyOf(sourceId_),
                         queue_.empty() ? std::nullopt : std::optional(base::json::dump(Json(queue_)))));
}

void KzTurnedOffSync::changed(const std::vector<state::OffChange>& changes) {
  for (auto& operation : operationsOf(changes)) queue_.push_back(std::move(operation));
  // Stored before the sync is spawned, so the operations are on their way to the preferences even
  // if the server cannot be reached.
  saveQueue();
  base::spawn(sync());
}

// Loads the stored queue, adds the one-time hand-over, runs a first round and only then listens
// for events. The object must already be owned by a shared pointer, since a weak one is taken from
// it.
base::Task<> KzTurnedOffSync::start() {
  for (auto& operation : readQueue(*preferences_, queueKeyOf(sourceId_))) queue_.push_back(std::move(operation));
  if (preferences_->getBool(givenKey(sourceId_)) != true) {
    // The items turned off before this server was home go once, dated 0 so that any later change wins.
    for (auto& operation : operationsOf(state::TurnedOff::storedIn(*preferences_), 0))
      queue_.push_back(std::move(operation));
    saveQueue();
    try {
      // Set after the operations were queued and their save was spawned. If setting it fails, the
      // hand-over is repeated at the next start, still dated 0.
      co_await preferences_->setBool(givenKey(sourceId_), true);
    } catch (const std::exception& failure) {
      base::log("turned off, queue not kept: {}", failure.what());
    }
  }
  co_await sync();
  // stop() may have been called during the first round. Without this check the subscription and
  // the timer would be set up after stop() had cleared them.
  if (stopped_) co_return;
  const std::weak_ptr<KzTurnedOffSync> weak = base::sharedFrom(this);
  auto stream = core::serverSocketChanges(
      [weak](const Json* event) {
        const auto self = weak.lock();
        return self && self->isOthers(event);
      },
      home_->eventsConnect(), home_->socketHeaders(), home_->eventsUri(),
      core::SocketChangeOptions{.reopenIsChange = true});
  auto listening = stream->listen([weak] {
    if (const auto self = weak.lock()) base::spawn(self->sync());
  });
  // The closure keeps the stream and its listening together for as long as events_ holds it;
  // running it drops the listening.
  events_ = base::Subscription([stream, held = std::make_shared<base::Subscription>(std::move(listening))]() mutable {
    *held = base::Subscription();
  });
  // Runs a round even when no socket event arrives, which also retries operations left in the
  // queue by a failed send.
  timer_ = base::every(kKzStatePullEvery, [this] { base::spawn(sync()); });
}

void KzTurnedOffSync::stop() {
  stopped_ = true;
  events_ = base::Subscription();
  timer_.cancel();
}

// Decides which socket events are worth a round. "reset" always is; "state.changed" only for this
// family and not from this device, whose own changes came from here. While me() is unknown, the
// device cannot be compared and the event counts.
bool KzTurnedOffSync::isOthers(const Json* event) const {
  if (event == nullptr || !event->is_object()) return false;
  const auto kind = base::json::str(*event, "kind");
  if (kind == "reset") return true;
  if (kind != "state.changed" || base::json::str(*event, "family") != kFamily) return false;
  const auto device = base::json::str(*event, "device");
  return !home_->me() || device != home_->me()->deviceId;
}

base::Task<> KzTurnedOffSync::sync() {
  if (stopped_) co_return;
  // One round at a time. Calls made meanwhile only set again_, so three calls during a round lead
  // to one more round, not three.
  if (sending_ || pulling_) {
    again_ = true;
    co_return;
  }
  do {
    again_ = false;
    // Pulling waits until send() reports an empty queue; after a failure the operations stay
    // queued and nothing is pulled in this pass.
    if (co_await send()) co_await pull();
  } while (again_ && !stopped_);
}

base::Task<bool> KzTurnedOffSync::send() {
  if (queue_.empty()) co_return true;
  sending_ = true;
  while (!queue_.empty() && !stopped_) {
    // New operations are only appended while the request is awaited, so the first count entries
    // are still this batch when it returns.
    const auto count = std::min(queue_.size(), kKzStateBatch);
    std::vector<Json> batch(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
    try {
      co_await home_->stateBatch(batch);
      // A stop during the request leaves the stored queue as it was, so the next sync for this
      // source sends the batch again with the same ids.
      if (stopped_) {
        sending_ = false;
        co_return false;
      }
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
      saveQueue();
    } catch (const KzServerException& failure) {
      // Only a 400 with a "state." code is a refusal of the content. With other server errors the
      // queue is kept for a later round.
      if (failure.status() != 400 || !failure.code() || !failure.code()->starts_with("state.")) {
        base::log("turned off, to the home server: {}", failure.what());
        sending_ = false;
        co_return false;
      }
      if (stopped_) {
        sending_ = false;
        co_return false;
      }
      // One refused operation must not hold up the rest: it alone goes when the server names it.
      const std::string message = failure.what();
      base::log("turned off, an operation the home server refuses, dropped: {}", message);
      const auto refused = refusedOperation(message);
      // The number is used as a zero-based index into the batch: "Operation 2" removes the third
      // entry, and the loop sends the others again. With no number, or one outside the batch, the
      // whole batch goes, since repeating it unchanged could loop forever.
      if (refused && *refused < count) {
        queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(*refused));
      } else {
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
      }
      saveQueue();
    } catch (const base::Cancelled&) {
      // The flag must be cleared before passing the cancellation on, or each later sync() would
      // only set again_ and return.
      sending_ = false;
      throw;
    } catch (const std::exception& failure) {
      base::log("turned off, to the home server: {}", failure.what());
      sending_ = false;
      co_return false;
    }
  }
  sending_ = false;
  const bool allSent = queue_.empty();
  co_return allSent;
}

base::Task<> KzTurnedOffSync::pull() {
  pulling_ = true;
  // With no saved revision the pull begins at 0.
  auto revision = preferences_->getInt(revisionKey(sourceId_)).value_or(0);
  try {
    while (!stopped_) {
      const auto page = co_await home_->stateSince(kFamily, revision);
      std::vector<state::OffChange> changes;
      for (const auto& item : page.items)
        if (auto change = changeOf(item)) changes.push_back(std::move(*change));
      // Applied before the revision is saved: an interruption in between makes the page come again
      // instead of being skipped.
      if (!changes.empty()) store_->applyRemote(changes);
      revision = page.rev;
      co_await preferences_->setInt(revisionKey(sourceId_), revision);
      if (!page.more) break;
    }
  } catch (const base::Cancelled&) {
    pulling_ = false;
    throw;
  } catch (const std::exception& failure) {
    // Pages already finished keep their saved revision, so the next pull goes on from there.
    base::log("turned off, from the home server: {}", failure.what());
  }
  pulling_ = false;
}

// ---- the home ----

std::shared_ptr<KzHome> KzHome::start(std::shared_ptr<AppState> state, std::shared_ptr<state::TurnedOff> store,
                                      std::shared_ptr<base::Preferences> preferences) {
  auto home = base::make<KzHome>(state, store, std::move(preferences));
  // The store and the app state get weak references only. The home owns the store, so a strong one
  // in onChanged would form a cycle and keep both alive.
  const std::weak_ptr<KzHome> weak = home;
  store->onChanged = [weak](std::vector<state::OffChange> changes) {
    if (const auto self = weak.lock()) self->changed(changes);
  };
  home->listening_ = state->listen([weak] {
    if (const auto self = weak.lock()) self->update();
  });
  home->update();
  return home;
}

KzHome::KzHome(std::shared_ptr<AppState> state, std::shared_ptr<state::TurnedOff> store,
               std::shared_ptr<base::Preferences> preferences)
    : state_(state), store_(std::move(store)), preferences_(std::move(preferences)) {}

KzHome::~KzHome() {
  if (sync_) sync_->stop();
}

// Candidates have a known me() and both features. The first one owned by the user wins, else the
// first candidate: a guest server followed by an owned one gives the owned one. None gives null.
std::shared_ptr<KzServerBackend> KzHome::of(const std::vector<std::shared_ptr<KzServerBackend>>& servers) {
  std::shared_ptr<KzServerBackend> first;
  for (const auto& server : servers) {
    if (!server || !server->me() || !server->features().contains("state-turned-off") ||
        !server->features().contains("events"))
      continue;
    if (server->me()->owner) return server;
    if (!first) first = server;
  }
  return first;
}

void KzHome::update() {
  const auto state = state_.lock();
  if (!state) return;
  std::vector<std::shared_ptr<KzServerBackend>> servers;
  for (const auto& source : state->servers()) servers.push_back(source->kzServer());
  auto home = of(servers);
  // Compares backend objects, not source ids, so app state notices that leave the chosen backend
  // in place do not restart the sync.
  if (home == home_) return;
  if (sync_) sync_->stop();
  sync_.reset();
  home_ = home;
  // The stored "kzserver.home" stays when no server qualifies, so changed() still knows for which
  // source to queue.
  if (!home_) return;
  // A reconnected server is a new backend, and gets a fresh sync.
  base::spawn(preferences_->setText("kzserver.home", home_->sourceId()));
  sync_ = base::make<KzTurnedOffSync>(home_, store_, preferences_);
  base::spawn(sync_->start());
}

void KzHome::changed(const std::vector<state::OffChange>& changes) {
  if (sync_) {
    // If no home was ever stored, nothing is queued; the first start() for a server hands over the
    // stored items instead.
    sync_->changed(changes);
  } else if (auto home = preferences_->getText("kzserver.home")) {
    // Sent once that server is home again.
    KzTurnedOffSync::queue(*preferences_, *home, changes);
  }
}

void KzHome::dispose() {
  // Dropped first, so that no app state notice reaches update() and starts a new sync while this
  // one is taken down.
  listening_ = base::Subscription();
  if (sync_) sync_->stop();
  sync_.reset();
  home_.reset();
}

}  // namespace app
