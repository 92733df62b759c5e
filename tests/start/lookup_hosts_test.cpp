#include "start/lookup_hosts.hpp"

#include <gtest/gtest.h>

namespace start {
namespace {

using Hosts = std::map<std::string, std::string>;

TEST(LookupHosts, OnlyAServicesNameWithAWebOriginIsTaken) {
  const struct {
    const char* setting;
    Hosts hosts;
  } cases[] = {
      {"", {}},
      {"musicbrainz=http://127.0.0.1:8080 lastfm=https://127.0.0.1:9/",
       {{"musicbrainz", "http://127.0.0.1:8080"}, {"lastfm", "https://127.0.0.1:9"}}},
      {"  listenbrainz=http://[::1]:7000\tclips=http://localhost:1  ",
       {{"listenbrainz", "http://[::1]:7000"}, {"clips", "http://localhost:1"}}},
      // A path, a query, a password, another scheme, no host or an unknown service: left out.
      {"apple=http://127.0.0.1:1/search coverart=http://127.0.0.1:1/?a=b", {}},
      {"commons=http://user:secret@127.0.0.1:1 apple=file:///etc/passwd apple=http:// apple", {}},
      {"spotify=http://127.0.0.1:1 apple=http://127.0.0.1:2", {{"apple", "http://127.0.0.1:2"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(lookupHostsIn(c.setting), c.hosts) << c.setting;
}

TEST(LookupHosts, AHostNamedReplacesTheFieldWithItsPathAfterIt) {
  const Hosts hosts = {{"lastfm", "http://127.0.0.1:9"}};
  std::string api = "https://ws.audioscrobbler.com/2.0/";
  std::string other = "https://api.listenbrainz.org";
  takeHost(hosts, "lastfm", api, "/2.0/");
  takeHost(hosts, "listenbrainz", other);
  EXPECT_EQ(api, "http://127.0.0.1:9/2.0/");
  EXPECT_EQ(other, "https://api.listenbrainz.org");
}

}  // namespace
}  // namespace start
