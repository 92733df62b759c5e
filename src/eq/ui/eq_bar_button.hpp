// The equalizer's button on the now-playing bar: lit while the equalizer is on, it opens the equalizer (in its
// window or over the main window) and is the place from which the equalizer's hosts find the controller.
#pragma once

#include <string>

#include "view/core.hpp"

namespace eq {
class EqController;
}

namespace eq::ui {

/// "Equalizer, on. Rock" or "Equalizer, off": what a reader hears of the button.
std::string eqBarButtonLabel(const EqController& eq);

struct EqBarButton {
  view::View build(view::Context& context) const;
};

}  // namespace eq::ui
