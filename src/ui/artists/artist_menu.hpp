// The placeholder an artist without a photo shows wherever it is listed.
#pragma once

#include "ui/fx/icon.hpp"

namespace ui::artists {

/// A person, or a page with a note for composers.
const fx::FxIconData& artistIcon(bool composer);

}  // namespace ui::artists
