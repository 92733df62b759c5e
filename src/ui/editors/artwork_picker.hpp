// The artwork picker: the dialog behind "Find online…" that searches the online artwork services for an album's
// cover, an artist's photo or an artist's wide background, shows the finds as a wall of tiles, downloads the one
// the user picks and hands its bytes back. The only thing it changes itself is the online-search setting, when the
// user turns it on from here. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "artwork/artwork_search.hpp"
#include "base/task.hpp"
#include "kz_core/bytes.hpp"
#include "kz_core/item_kind.hpp"
#include "view/core.hpp"

namespace ui::editors {

/// The picture chosen: its bytes, already reduced by the finder, and the find it came from (for its credit).
struct PickedArtwork {
  kz::Bytes bytes;
  artwork::ArtworkCandidate candidate;
};

/// Opens the picker for an album's cover (`kind` album, with `album`), else a photo of the artist, or with
/// `background` a wide picture of the artist. None when closed without a picture.
base::Task<std::optional<PickedArtwork>> showArtworkPicker(view::Context& context, std::string artist,
                                                           kz::ItemKind kind, std::optional<std::string> album = {},
                                                           bool background = false);

/// The list of names as a sentence: "A", "A and B", "A, B and C".
std::string listOfNames(const std::vector<std::string>& names);

struct ArtworkPicker {
  kz::ItemKind kind = kz::ItemKind::album;
  std::string artist;
  std::optional<std::string> album;
  bool background = false;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::editors
