// Server addresses and request URLs: the base address as the user gave it, method paths joined below it, and
// query parameters in a fixed order (a key may repeat, one occurrence per value).
#pragma once

#include <string>
#include <string_view>

#include "base/uri.hpp"

namespace backends::remote {

/// The address with one trailing "/" of its path removed ("/music/" gives "/music", "/" gives "").
base::Uri withoutTrailingSlash(base::Uri address);

/// The address's path followed by `path`, with `params` as the whole query (the address's own query is dropped;
/// no query when `params` is empty).
std::string urlFor(const base::Uri& address, std::string_view path, const base::QueryParams& params);

/// "host:port" of the address, the scheme's usual port when it names none.
std::string hostAndPort(const base::Uri& address);

}  // namespace backends::remote
