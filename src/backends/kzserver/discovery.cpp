/*
 * Keeps a live list of the services an Avahi browser announces. A browser signal adds or takes
 * away one sighting, a service name on one interface and protocol; each new one is resolved in its
 * own coroutine, and the answers for a name are merged into one entry, whose changes reach the
 * listeners. items_ holds what the browser announces now and sightings_ what resolving gave, both
 * under the service name, so that an answer arriving after the removal can be recognised and
 * dropped. Disposal sets a flag which is checked again after waits, before state is changed.
 */
#include "backends/kzserver/discovery.hpp"

#include <algorithm>

#include "backends/kzserver/pair_link.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "net/dbus.hpp"

namespace backends::kzserver {
namespace {

constexpr auto kAvahi = "org.freedesktop.Avahi";
constexpr auto kServer = "org.freedesktop.Avahi.Server";
// The daemon's interface whose browsers wait for `Start` (0.8 and later).
constexpr auto kServer2 = "org.freedesktop.Avahi.Server2";
constexpr auto kBrowser = "org.freedesktop.Avahi.ServiceBrowser";
constexpr auto kServiceType = "_kzserver._tcp";
// Any interface, any protocol.
constexpr int kUnspecified = -1;

using net::DBusValue;

void logFailure(const std::exception_ptr& failure) { base::log("KZ Server discovery: {}", base::describe(failure)); }

// The TXT record's "key=value" entries.
std::map<std::string, std::string> txtOf(const DBusValue& records) {
  std::map<std::string, std::string> txt;
  for (const auto& record : records.items()) {
    std::string entry;
    // A record arrives as an array of bytes rather than a string, so the entry is put together
    // byte by byte.
    for (const auto& byte : record.items()) entry.push_back(static_cast<char>(byte.asInt().value_or(0)));
    // Only the first '=' splits, so "name=a=b" gives "name" with "a=b". An entry without one is
    // skipped, and of a repeated key the first value stays.
    const auto equals = entry.find('=');
    if (equals != std::string::npos) txt.emplace(entry.substr(0, equals), entry.substr(equals + 1));
  }
  return txt;
}

}  // namespace

KzDiscovery::~KzDiscovery() = default;

std::optional<KzFound> KzDiscovery::fromService(const KzResolvedService& service) {
  // A colon occurs in IPv6 addresses but not in IPv4 ones, which is enough to tell them apart
  // here.
  const auto ipv4 = std::find_if(service.addresses.begin(), service.addresses.end(),
                                 [](const auto& address) { return address.find(':') == std::string::npos; });
  std::string host = ipv4 != service.addresses.end() ? *ipv4
                     : !service.addresses.empty()    ? service.addresses.front()
                                                     : service.host;
  // resolve stores 0 for a port it cannot read, so such an answer ends here as well.
  if (host.empty() || service.port <= 0) return std::nullopt;
  // Brackets keep the colons of an IPv6 address apart from the one before the port. A DNS name
  // loses its root dot instead: "box.local." with port 8080 becomes "box.local:8080".
  if (host.find(':') != std::string::npos)
    host = "[" + host + "]";
  else if (host.ends_with('.'))
    host.pop_back();
  std::optional<std::string> id;
  if (const auto announced = service.txt.find("id"); announced != service.txt.end()) {
    // Lower-casing comes before the check, so a key announced in capitals still counts. A value
    // that is no key leaves the id empty and the service listed.
    const auto lowered = base::text::asciiLower(announced->second);
    if (isKzServerKey(lowered)) id = lowered;
  }
  std::string name = service.name;
  if (const auto named = service.txt.find("name"); named != service.txt.end() && !base::text::isBlank(named->second))
    name = named->second;
  return KzFound{name, host + ":" + std::to_string(service.port), id};
}

std::vector<KzFound> KzDiscovery::found() const {
  std::vector<KzFound> out;
  out.reserve(found_.size());
  for (const auto& [name, found] : found_) out.push_back(found);
  // found_ is ordered by service name, but the name shown may come from the TXT record, hence the
  // sort. The address settles the order of equal names.
  std::sort(out.begin(), out.end(), [](const KzFound& a, const KzFound& b) {
    const auto left = base::text::toLower(a.name);
    const auto right = base::text::toLower(b.name);
    return left != right ? left < right : a.address < b.address;
  });
  return out;
}

void KzDiscovery::put(const std::string& serviceName, const KzFound& found) {
  if (disposed_) return;
  const auto known = found_.find(serviceName);
  // Resolving a service at a second place often gives an equal entry; listeners hear only of real
  // changes.
  if (known != found_.end() && known->second == found) return;
  found_[serviceName] = found;
  notifyListeners();
}

void KzDiscovery::lose(const std::string& serviceName) {
  if (disposed_) return;
  // Nothing is erased for a service that was announced but never resolved into an entry, and then
  // nobody is notified.
  if (found_.erase(serviceName) > 0) notifyListeners();
}

base::Task<> KzDiscovery::start() {
  // The caller does not wait for this task, so an exception has to end here.
  try {
    co_await browse();
  } catch (...) {
    logFailure(std::current_exception());
  }
}

// Returns once `Start` is answered; from then on the subscription in events_ drives the work.
base::Task<> KzDiscovery::browse() {
  bus_ = co_await net::DBusConnection::system();
  // Prepared first and started once its signals are heard, so that no early announcement is missed.
  const auto prepared = co_await bus_->call(
      {.destination = kAvahi,
       .path = "/",
       .interface = kServer2,
       .method = "ServiceBrowserPrepare",
       .args = DBusValue::tuple({DBusValue::int32(kUnspecified), DBusValue::int32(kUnspecified),
                                 DBusValue::string(kServiceType), DBusValue::string(""), DBusValue::uint32(0)}),
       .replySignature = "(o)"});
  browser_ = prepared.items().at(0).asString().value_or("");
  if (disposed_) co_return;
  // The subscription is a member, so a strong reference in its handler could keep the object alive
  // through itself.
  const auto weak = base::weakFrom(this);
  events_ = bus_->listenSignal(kAvahi, browser_, kBrowser, "", [weak](const net::DBusSignal& signal) {
    const auto self = weak.lock();
    if (self == nullptr || self->disposed_) return;
    const auto& args = signal.args.items();
    if ((signal.member == "ItemNew" || signal.member == "ItemRemove") && args.size() >= 5) {
      const int interface = static_cast<int>(args[0].asInt().value_or(kUnspecified));
      const int protocol = static_cast<int>(args[1].asInt().value_or(kUnspecified));
      const auto name = args[2].asString().value_or("");
      if (signal.member == "ItemNew") {
        // Recorded before resolving begins, because resolve looks for this pair when its answer
        // comes.
        self->items_[name].insert({interface, protocol});
        base::spawn(self->resolve(interface, protocol, name, args[3].asString().value_or(kServiceType),
                                  args[4].asString().value_or("")));
      } else
        self->removed(interface, protocol, name);
    } else if (signal.member == "Failure" && !args.empty()) {
      base::log("KZ Server discovery: {}", args[0].asString().value_or("the browser failed"));
    }
  });
  co_await bus_->call({.destination = kAvahi, .path = browser_, .interface = kBrowser, .method = "Start"});
}

// The strings are taken by value because the coroutine outlives the signal handler that spawned
// it.
base::Task<> KzDiscovery::resolve(int interface, int protocol, std::string name, std::string type, std::string domain) {
  try {
    const auto reply = co_await bus_->call(
        {.destination = kAvahi,
         .path = "/",
         .interface = kServer,
         .method = "ResolveService",
         .args = DBusValue::tuple({DBusValue::int32(interface), DBusValue::int32(protocol), DBusValue::string(name),
                                   DBusValue::string(type), DBusValue::string(domain), DBusValue::int32(kUnspecified),
                                   DBusValue::uint32(0)})});
    const auto& out = reply.items();
    // Avahi's reply has the host name at 5, the address at 7, the port at 8 and the TXT records at
    // 9, so ten values are needed.
    if (disposed_ || out.size() < 10) co_return;
    // A service that went while it was being resolved stays gone.
    const auto items = items_.find(name);
    if (items == items_.end() || !items->second.contains({interface, protocol})) co_return;
    sightings_[name][{interface, protocol}] = KzResolvedService{.name = name,
                                                                .host = out[5].asString().value_or(""),
                                                                .addresses = {out[7].asString().value_or("")},
                                                                .port = static_cast<int>(out[8].asInt().value_or(0)),
                                                                .txt = txtOf(out[9])};
    refresh(name);
  } catch (...) {
    // A service that cannot be resolved (it went, or does not answer) is left out; the browsing goes on.
    base::log("KZ Server discovery: {}", base::describe(std::current_exception()));
  }
}

void KzDiscovery::refresh(const std::string& name) {
  const auto sightings = sightings_.find(name);
  // A place can be announced before it is resolved; without an answer to merge, found_ is left
  // alone.
  if (sightings == sightings_.end() || sightings->second.empty()) return;
  // Every address of every sighting, in the order of the sightings.
  KzResolvedService merged = sightings->second.begin()->second;
  // Host, port and TXT entries come from the first sighting, the one with the lowest interface and
  // protocol; the addresses are gathered anew, without duplicates.
  merged.addresses.clear();
  for (const auto& [where, sighting] : sightings->second)
    for (const auto& address : sighting.addresses)
      if (!address.empty() &&
          std::find(merged.addresses.begin(), merged.addresses.end(), address) == merged.addresses.end())
        merged.addresses.push_back(address);
  if (const auto found = fromService(merged)) put(name, *found);
}

// With a service at (2, 0) and (3, 0), removing the first merges the entry again from what is
// left; removing the second empties the set, and the entry goes.
void KzDiscovery::removed(int interface, int protocol, const std::string& name) {
  if (const auto items = items_.find(name); items != items_.end()) {
    items->second.erase({interface, protocol});
    if (const auto sightings = sightings_.find(name); sightings != sightings_.end())
      sightings->second.erase({interface, protocol});
    if (!items->second.empty()) {
      refresh(name);
      return;
    }
    items_.erase(items);
  }
  sightings_.erase(name);
  lose(name);
}

void KzDiscovery::dispose() {
  if (disposed_) return;
  disposed_ = true;
  events_.reset();
  // The bus and path are parameters, not captures: a lambda's captures die with it, while this
  // coroutine may still be waiting.
  if (bus_ != nullptr && !browser_.empty())
    base::spawn([](std::shared_ptr<net::DBusConnection> bus, std::string path) -> base::Task<> {
      try {
        co_await bus->call({.destination = kAvahi, .path = path, .interface = kBrowser, .method = "Free"});
      } catch (...) {
      }
    }(bus_, browser_));
}

}  // namespace backends::kzserver
