// Editing metadata: the refusal when no owning source can edit, the edit dialog of one track, one album or one
// artist (its pages, the review of what will change and where it lands, the save); two or more tracks go to the
// tag sheet. The result is the saved changes, or none when nothing was saved.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/metadata_edit.hpp"
#include "kz_core/track.hpp"
#include "ui/tag_sheet/edit_target.hpp"
#include "view/core.hpp"

namespace core {
class CombinedBackend;
}
namespace core::lyrics {
class LyricsService;
}

namespace ui::tag_sheet {

/// Carries the lyrics service to the views below (the dialog of one track shows its lyrics page with it).
struct LyricsScope {
  std::function<std::shared_ptr<core::lyrics::LyricsService>()> service;
  view::View child;
  view::View build(view::Context& context) const;
  /// The service of the nearest scope; null without one.
  static std::shared_ptr<core::lyrics::LyricsService> of(view::Context& context);
};

/// Whether editing `count` tracks at once can be offered here: one in the dialog, several in the tag sheet.
bool canEditTracks(view::Context& context, std::size_t count);

/// Opens editing of `targets` (all of `kind`). Refuses, in a dialog naming them, when no owning source can edit;
/// two or more tracks go to the tag sheet; else the edit dialog. `tracks` are an album's tracks, for its files page.
base::Task<std::optional<kz::MetadataChanges>> showEditMetadata(view::Context& context, std::string title,
                                                                kz::ItemKind kind, std::vector<EditTarget> targets,
                                                                std::vector<EditTarget> tracks = {});

/// Edits tracks: the edit dialog for one, the tag sheet for several. True when something was saved.
base::Task<bool> editTracks(view::Context& context, std::string title, std::vector<kz::Track> tracks);
/// Edits an album, with its tracks read first for its files page ("<artist> · <title>").
base::Task<bool> editAlbum(view::Context& context, kz::Album album);
/// Edits an artist on its one page.
base::Task<bool> editArtist(view::Context& context, kz::Artist artist);

/// The refusal's text for the sources that cannot edit, by name.
std::string refusalText(const std::vector<std::string>& sources);

/// Where a changed field of the items lands: "the files" for the local folders, a server's name for a server
/// that stores it, "this device" for what is kept here.
std::vector<std::string> landingsOf(const std::shared_ptr<core::CombinedBackend>& library, kz::ItemKind kind,
                                    const std::vector<EditTarget>& targets, kz::MetadataField field);

/// The edit dialog itself (shown by `showEditMetadata`); exposed for the tests, which open it over their fixtures.
struct EditDialog {
  std::string title;
  kz::ItemKind kind = kz::ItemKind::track;
  std::vector<EditTarget> targets;
  std::vector<EditTarget> tracks;
  /// Called with the saved changes; none closes without saving.
  std::function<void(std::optional<kz::MetadataChanges>)> onClose;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::tag_sheet
