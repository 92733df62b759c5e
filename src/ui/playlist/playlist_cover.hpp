// A playlist's cover in its page's header: the artwork, with a "Change cover" pill over its corner while the
// pointer is over it (always when there is no artwork), and the steps that choose and read a new picture.
// UI thread only.
#pragma once

#include <optional>
#include <string>

#include "base/task.hpp"
#include "kz_core/bytes.hpp"
#include "view/core.hpp"

namespace ui::playlist {

struct PlaylistCover {
  std::optional<std::string> art;
  /// Without it only the artwork shows.
  view::Action onChange;
  view::View build(view::Context& context) const;
};

/// The image the user picks (jpg, jpeg, png or webp); none when cancelled.
base::Task<std::optional<std::string>> chooseCoverFile(view::Context& context);
/// The file's bytes, read off the UI thread.
base::Task<kz::Bytes> readCoverFile(std::string path);

}  // namespace ui::playlist
