#include "base/product.hpp"

#include "base/text.hpp"

namespace base {

std::string_view productVersion() { return KESTRUNE_VERSION; }

std::string userAgent(std::string_view version) {
  std::string v(version.empty() ? productVersion() : version);
  // The build number after a "+" says nothing to a service.
  v = std::string(text::trim(v.substr(0, v.find('+'))));
  if (v.empty()) v = "dev";
  return std::string(kProductName) + "/" + v + " (" + std::string(kHomePage) + ")";
}

}  // namespace base
