// A text drawn as a QR code: black square modules on white, sized to the box it is given.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "view/core.hpp"

namespace ui::kzserver {

/// The modules of a QR code, row by row; dark is true. Without a quiet zone (the view draws its own margin).
struct QrModules {
  int size = 0;
  std::vector<bool> dark;
  bool at(int x, int y) const {
    return dark[(static_cast<std::size_t>(y) * static_cast<std::size_t>(size)) + static_cast<std::size_t>(x)];
  }
};

/// The code of `text` at error correction level M; none when the text is too long for any version.
std::shared_ptr<const QrModules> qrModulesOf(const std::string& text);

/// The code drawn into a square `size` wide, every module on whole pixels; nothing when it cannot be made.
struct QrCodeView {
  std::shared_ptr<const QrModules> modules;
  double size = 200;
  std::string label;
  view::View build(view::Context& context) const;
};

}  // namespace ui::kzserver
