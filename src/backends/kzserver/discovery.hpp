// Finding KZ Servers on the home network by DNS-SD ("_kzserver._tcp"), through the Avahi daemon on the system bus.
// What it finds is listed for the add-server dialog; a found server's announced id pins the door's key. It never
// shows an error: without a daemon it logs one line and lists nothing.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"

namespace net {
class DBusConnection;
}

namespace backends::kzserver {

/// One server seen on the network.
struct KzFound {
  /// The TXT "name" when it is not blank, else the service's name.
  std::string name;
  /// "host:port", an IPv6 host in brackets.
  std::string address;
  /// The announced key, when it is one.
  std::optional<std::string> id;
  friend bool operator==(const KzFound&, const KzFound&) = default;
};

/// A service as resolving it gave it: every address it was resolved to, in order.
struct KzResolvedService {
  std::string name;
  std::string host;
  std::vector<std::string> addresses;
  int port = 0;
  std::map<std::string, std::string> txt;
};

/// UI thread. The caller listens, then calls `start` without waiting for it, and disposes of it when done.
class KzDiscovery : public base::Object, public base::ChangeNotifier {
 public:
  KzDiscovery() = default;
  ~KzDiscovery() override;

  /// Browses until disposed; every failure is logged once and ends the browsing quietly.
  base::Task<> start();
  /// What is found, by name without regard to case.
  std::vector<KzFound> found() const;
  void put(const std::string& serviceName, const KzFound& found);
  void lose(const std::string& serviceName);
  /// The entry for a resolved service; none without a usable address or port. An IPv4 address comes first.
  static std::optional<KzFound> fromService(const KzResolvedService& service);
  void dispose();

 private:
  base::Task<> browse();
  base::Task<> resolve(int interface, int protocol, std::string name, std::string type, std::string domain);
  void removed(int interface, int protocol, const std::string& name);
  void refresh(const std::string& name);

  std::map<std::string, KzFound> found_;
  /// Where the browser sees each service (interface and protocol), and what resolving it there gave, so that the
  /// entry holds every address and goes with the last of them.
  std::map<std::string, std::set<std::pair<int, int>>> items_;
  std::map<std::string, std::map<std::pair<int, int>, KzResolvedService>> sightings_;
  std::shared_ptr<net::DBusConnection> bus_;
  std::string browser_;
  base::Subscription events_;
  bool disposed_ = false;
};

}  // namespace backends::kzserver
