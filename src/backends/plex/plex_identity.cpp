/*
 * Reads or creates the kept client identifier and builds the request headers from it, asking the
 * system for its release and host name at each call.
 */
#include "backends/plex/plex_identity.hpp"

#include <sys/utsname.h>

#include <glib.h>

#include "base/uuid.hpp"

namespace backends::plex {
namespace {

std::string osVersion() {
  utsname names{};
  // A failed query leaves the header value empty instead of failing the request.
  if (uname(&names) != 0) return "";
  return names.release;
}

std::string hostName() {
  const char* host = g_get_host_name();
  return host != nullptr ? host : "";
}

}  // namespace

base::Task<PlexIdentity> PlexIdentity::load(std::shared_ptr<SecretStore> secrets) {
  auto kept = co_await secrets->read(kClientIdKey);
  if (kept && !kept->empty()) co_return PlexIdentity(*kept);
  auto made = base::randomUuid();
  // Written before the identity is returned, so an identifier in use is one that the next load
  // finds again.
  co_await secrets->write(kClientIdKey, made);
  co_return PlexIdentity(made);
}

net::Headers PlexIdentity::headers(const std::optional<std::string>& token) const {
  net::Headers out{
      {"Accept", "application/json"}, {"X-Plex-Client-Identifier", clientId_},
      {"X-Plex-Product", "Kestrune"}, {"X-Plex-Version", "0.1.0"},
      {"X-Plex-Platform", "Linux"},   {"X-Plex-Platform-Version", osVersion()},
      {"X-Plex-Device", "Linux"},     {"X-Plex-Device-Name", hostName()},
      {"X-Plex-Provides", "player"},
  };
  if (token) out.add("X-Plex-Token", *token);
  return out;
}

}  // namespace backends::plex
