// Who took part in one track: its rows of credits (the artists, then each role), the dialog that shows them with
// every name a link to its artist, and the "Credits…" entry of the track menus that opens it. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "kz_core/artist_ref.hpp"
#include "kz_core/track.hpp"
#include "ui/browse/credit_links.hpp"
#include "ui/fx/menu.hpp"
#include "view/core.hpp"

namespace ui::credits {

using browse::ArtistAction;

/// One entry of a credits row: who, and on what instrument.
struct CreditEntry {
  kz::ArtistRef who;
  std::optional<std::string> instrument;
  friend bool operator==(const CreditEntry&, const CreditEntry&) = default;
};

/// A caption ("Artists", "Composer") and its entries.
struct CreditRow {
  std::string caption;
  std::vector<CreditEntry> entries;
  friend bool operator==(const CreditRow&, const CreditRow&) = default;
};

/// The artists (named ones only), then one row per role in display order, each credit once.
std::vector<CreditRow> creditRows(const kz::Track& track);

/// Its contributors, plus one for a work.
std::size_t creditCount(const kz::Track& track);
/// True for the shape of a track restored from a saved queue or history, which keeps only composer credits.
bool mayLackCredits(const kz::Track& track);

/// The dialog of the track's credits. A track whose credits may have been cut down is read again while it shows,
/// and the fuller one replaces it when the library has it (a failure keeps the one given). A tapped name closes the
/// dialog and opens that artist through `onArtist`; without it the names are plain text, as for files opened from
/// the desktop.
struct TrackCreditsDialog {
  kz::Track track;
  ArtistAction onArtist;
  std::shared_ptr<view::StateBase> createState() const;
};

/// Shows the dialog over the window of `context`; ends when it has closed.
base::Task<> showTrackCredits(view::Context& context, kz::Track track, ArtistAction onArtist);

/// "Credits…" for a track with contributors or a work that is no audiobook; none otherwise. Like the other entries
/// of a track's menu it acts from the view the menu was opened from.
std::optional<fx::FxMenuEntry> creditsEntry(view::Context& context, kz::Track track, ArtistAction onArtist);

}  // namespace ui::credits
