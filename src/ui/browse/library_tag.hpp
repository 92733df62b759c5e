// A library's name in a pill led by its dot, beside items when the library shows more than one library.
#pragma once

#include "kz_core/library.hpp"
#include "view/core.hpp"

namespace ui::browse {

struct LibraryTag {
  kz::Library library;
  view::View build(view::Context& context) const;
};

}  // namespace ui::browse
