// A picture file the user chose or dropped, read and decoded before anything is staged, so that a file that is no
// picture is refused at once with a plain sentence.
#pragma once

#include <optional>
#include <string>

#include "base/task.hpp"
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

/// A picture file read, or why it could not be.
struct LoadedPicture {
  std::optional<StagedPicture> picture;
  /// The sentence to show when there is no picture; empty otherwise.
  std::string problem;
};

/// The bytes of a picture file when they decode as one; else fails with "That image could not be read.".
StagedPicture readPicture(const std::string& path);
/// The same on a worker, after refusing at once a file whose name is no picture's. Never fails: a failure is the
/// answer's problem.
base::Task<LoadedPicture> loadPicture(std::string path);

}  // namespace ui::tag_sheet
