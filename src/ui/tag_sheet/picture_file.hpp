// A picture file the user chose or dropped, read and decoded before anything is staged, so that a file that is no
// picture is refused at once with a plain sentence. Blocking: run it on a worker.
#pragma once

#include <optional>
#include <string>

#include "kz_core/bytes.hpp"

namespace ui::tag_sheet {

/// A picture chosen or dropped, decoded before it is staged.
struct StagedPicture {
  /// None removes the picture.
  std::optional<kz::Bytes> bytes;
  std::string path;
  /// Its size and format ("600 × 600 · PNG").
  std::string detail;
};

/// The bytes of a picture file when they decode as one; else fails with "That image could not be read.".
StagedPicture readPicture(const std::string& path);

}  // namespace ui::tag_sheet
