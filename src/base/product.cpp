#include "base/product.hpp"

namespace base {

std::string_view productVersion() { return KESTRUNE_VERSION; }

}  // namespace base
