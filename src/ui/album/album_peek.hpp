// A small card that opens beside a control the user clicked, floats over the whole window, points at the control
// with a small arrow and closes with a click anywhere outside it; and the album card shown that way: the artwork,
// title, artist and year, Play, Shuffle and Open album, and the album's tracks. Clicking the control again while
// its card is open closes the card. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "kz_core/album.hpp"
#include "ui/shell/screens.hpp"
#include "view/core.hpp"
#include "view/geometry.hpp"

namespace ui::album {

/// Where a card goes beside an anchor in a window (logical pixels).
struct PeekPlacement {
  double left = 0;
  double width = 0;
  /// The card opens above the anchor (its bottom edge at `edge`) or below it (its top edge at `edge`).
  bool above = false;
  double edge = 0;
  double maxHeight = 0;
  /// The arrow's centre from the card's left edge (from its top edge when the card is at a side).
  double arrowCentre = 0;
  /// Where neither above nor below leaves the card more than a cramped height, it opens at the anchor's left or
  /// right instead when that side has its width: `top` is then where its top edge is, given a height of `tall`.
  enum class Side { none, left, right } side = Side::none;
  double top = 0;
};
/// Above and below give the card at most this much height: less shows little more than its header.
inline constexpr double kCrampedPeek = 320;
/// `tall` is the card's height as far as it is known (a side placement centres a card of that height on the
/// anchor); the placement above or below does not depend on it.
PeekPlacement placePeekCard(const view::Rect& anchor, view::Size window, double width = 380, double tall = 0);

inline constexpr double kPeekWidth = 380;
inline constexpr base::Duration kPeekFade{120};
/// A click on the anchor that closed its card does not open it again within this time.
inline constexpr base::Duration kPeekGuard{600};

/// Where pages opened from a card go: the page area (or else the navigator) of the anchor, under the card.
class PeekPages {
 public:
  PeekPages() = default;
  explicit PeekPages(view::Context& anchor);
  /// Opens a page there; nothing once that place has gone.
  void open(std::function<view::View(view::Context&)> page, std::string name) const;
  /// A view in that place, from which pages open there; null once it has gone.
  view::Context* context() const;

 private:
  std::shared_ptr<shell::PageArea> area_;
  std::weak_ptr<view::StateBase> navigator_;
};

/// Opens a card beside the view of `context` (the anchor), on the window's root navigator; `builder` is given the
/// place under the card, where the card opens pages. `key` tells what is peeked: the anchor toggles the card of its
/// own key. Nothing opens when the anchor is not laid out.
void showPeek(view::Context& context, std::function<view::View(PeekPages)> builder, std::string key);

/// The album's card beside the view of `context`.
void showAlbumPeek(view::Context& context, kz::Album album);

/// The album card: loads the tracks once for its life.
struct AlbumPeek {
  kz::Album album;
  /// Where pages opened from the card go.
  PeekPages under;
  std::shared_ptr<view::StateBase> createState() const;

  static constexpr double kRow = 40;
};

/// The height of the card's track list for `count` tracks: rows of 40 and 8 of padding on every side, showing
/// half a row at the bottom from nine tracks on.
double peekListHeight(std::size_t count);

}  // namespace ui::album
