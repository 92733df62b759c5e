/*
 * Lets an environment variable replace the hosts of the lookup services. Its whitespace-separated
 * name=address entries become a map, from which takeHost overwrites a field with the address plus
 * a path. A rejected entry is logged and skipped, and the rest still count.
 */
#include "start/lookup_hosts.hpp"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "base/log.hpp"
#include "base/uri.hpp"

namespace start {

std::map<std::string, std::string> lookupHostsIn(std::string_view setting) {
  static const std::vector<std::string> kServices = {"apple",   "clips",        "musicbrainz", "coverart",
                                                     "commons", "listenbrainz", "lastfm"};
  std::map<std::string, std::string> hosts;
  std::istringstream entries{std::string(setting)};
  for (std::string entry; entries >> entry;) {
    const auto equals = entry.find('=');
    // Without "=", the whole entry becomes the name and the address stays empty, which the checks
    // below reject.
    const auto name = entry.substr(0, equals);
    const auto address = equals == std::string::npos ? std::string() : entry.substr(equals + 1);
    const auto uri = base::Uri::parse(address);
    const bool known = std::find(kServices.begin(), kServices.end(), name) != kServices.end();
    if (!known || !uri || (uri->scheme != "http" && uri->scheme != "https") || uri->host.empty() ||
        !(uri->path.empty() || uri->path == "/") || uri->query || !uri->userInfo.empty()) {
      base::log("KESTRUNE_LOOKUP_HOSTS: left out \"{}\"", entry);
      continue;
    }
    // One trailing slash is dropped, so "host/" with the path "/x" joins as "host/x", not
    // "host//x". A name given twice keeps its last valid address.
    hosts[name] = address.back() == '/' ? address.substr(0, address.size() - 1) : address;
  }
  return hosts;
}

std::map<std::string, std::string> lookupHosts() {
  const char* setting = std::getenv("KESTRUNE_LOOKUP_HOSTS");
  return setting == nullptr ? std::map<std::string, std::string>() : lookupHostsIn(setting);
}

void takeHost(const std::map<std::string, std::string>& hosts, const std::string& name, std::string& field,
              std::string_view path) {
  // A service missing from the map leaves the field as it was.
  if (const auto found = hosts.find(name); found != hosts.end()) field = found->second + std::string(path);
}

}  // namespace start
