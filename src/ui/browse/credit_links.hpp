// Who made a track or an album, printed as the source gave it, with every credited name a link to that artist's
// page; a plain list of names with notes; and the heading of a run of albums by one artist. A name without an id
// is looked up in the library when it is tapped. Assistive technology opens each name by an action of the line;
// the keyboard does where the line is a Tab stop of its own. UI thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/artist_ref.hpp"
#include "kz_core/list.hpp"
#include "kz_core/track.hpp"
#include "view/color.hpp"
#include "view/core.hpp"
#include "view/text.hpp"

namespace ui::browse {

using ArtistAction = std::function<void(const kz::Artist&)>;

/// The artist the album is filed under, named as its first credited artist when that one carries the album's
/// artist id; none without an artist id.
std::optional<kz::Artist> filedUnderArtist(const kz::Album& album);

/// Whether the view that asked for something is still shown.
using Shown = std::function<bool()>;
/// True while the state's view is in the tree.
Shown shownWhile(std::weak_ptr<view::StateBase> owner);

/// Opens the artist a credit names within `library`: at once when the credit carries an id, else after looking the
/// name up in the combined library (a failure counts as not found). Not found: `instead` when given, else the toast
/// "<name> isn’t in your library". Nothing happens once the view that asked is no longer `shown`.
void openArtistRef(view::Context& context, Shown shown, kz::Library library, kz::ArtistRef ref, ArtistAction onArtist,
                   std::optional<kz::Artist> instead = std::nullopt);
/// The same within the track's library.
void openArtistCredit(view::Context& context, Shown shown, const kz::Track& track, kz::ArtistRef ref,
                      ArtistAction onArtist);

/// The track's artist line on one line, with an optional extra text after " · ". Files opened from the desktop
/// show their line without links.
struct ArtistCredits {
  kz::Track track;
  view::TextStyle style;
  ArtistAction onArtist;
  std::optional<std::string> extra;
  view::Action onExtra;
  /// Also a Tab stop, for a line that stands on its own; a row or a card that is the stop itself leaves it off.
  bool tabStop = false;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The album's artist line between `prefix` and `suffix`. An album without credited artists is plain text, as a
/// whole a link to its artist with `linkWhenEmpty`; a credited name the library does not know opens the artist the
/// album is filed under.
struct AlbumArtistCredits {
  kz::Album album;
  view::TextStyle style;
  /// Opens the artist's page when not given.
  ArtistAction onArtist;
  bool linkWhenEmpty = false;
  std::string prefix;
  std::string suffix;
  int maxLines = 1;
  /// Also a Tab stop, for a line that stands on its own (a page's facts, a heading).
  bool tabStop = false;
  std::shared_ptr<view::StateBase> createState() const;
};

/// One name of a CreditLinks list, with its note (an instrument, a role).
struct CreditName {
  std::string name;
  std::string note;
};

/// Names separated by ", ", each followed by its note in parentheses; the names are links only with `onTap`.
struct CreditLinks {
  std::vector<CreditName> names;
  std::function<void(std::size_t)> onTap;
  view::TextStyle style;
  /// Cut with an ellipsis after this many lines; else wrapped and clipped.
  std::optional<int> maxLines;
  std::optional<view::Color> noteColor;
  /// Also a Tab stop, for a list that stands on its own.
  bool tabStop = false;
  view::View build(view::Context& context) const;
};

/// The heading over a run of albums by one artist: the artist credits (or "Unknown artist") and the run's count,
/// at the bottom left of its space.
struct ArtistHeading {
  kz::AlbumList albums;
  view::View build(view::Context& context) const;
};

}  // namespace ui::browse
