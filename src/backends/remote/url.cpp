/*
 * Builds request URLs and host labels from a parsed address, changing only copies of it.
 */
#include "backends/remote/url.hpp"

namespace backends::remote {

base::Uri withoutTrailingSlash(base::Uri address) {
  if (!address.path.empty() && address.path.back() == '/') address.path.pop_back();
  return address;
}

std::string urlFor(const base::Uri& address, std::string_view path, const base::QueryParams& params) {
  base::Uri out = address;
  // Joined as they stand, with no slash added between them.
  out.path += path;
  out.fragment.reset();
  out.query.reset();
  return out.withQuery(params).toString();
}

std::string hostAndPort(const base::Uri& address) {
  // A colon marks an IPv6 host, whose brackets set it apart from the port: `::1` with port 4533
  // gives `[::1]:4533`.
  const bool v6 = address.host.find(':') != std::string::npos;
  return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.effectivePort());
}

}  // namespace backends::remote
