// The states of pages and controls that have nothing to show yet or cannot be used: errors, loading rings,
// controls dimmed while unavailable, and the badge of a turned-off item.
#pragma once

#include <exception>
#include <memory>

#include "view/color.hpp"
#include "view/core.hpp"

namespace fx {

/// A page's failure: an unreachable source names itself; any other error shows "Something went wrong" over its
/// own text. With `onRetry`, a Retry asks again.
struct FxError {
  std::exception_ptr error;
  view::Action onRetry;
  view::View build(view::Context& context) const;
};

/// A spinning ring of `size` (stroke `stroke`) that never ends.
struct ProgressRing {
  double size = 22;
  double stroke = 2;
  view::Color color;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The page's loading ring, centred.
struct FxLoading {
  view::View build(view::Context& context) const;
};

/// A small soft-violet ring beside what it waits for.
struct FxSpinner {
  double size = 14;
  view::View build(view::Context& context) const;
};

/// The child faded (and with `grey` drained of colour) while `off`, and then deaf to the pointer and hidden from
/// assistive technology. The change glides over 220 ms; the first showing starts where it belongs.
struct Unavailable {
  bool off = false;
  bool grey = false;
  view::View child;
  view::View build(view::Context& context) const;
};

/// What a collection that holds nothing yet says, on a page and on Home.
inline constexpr const char* kEmptyCollectionTitle = "Nothing here yet";
inline constexpr const char* kEmptyCollectionMessage =
    "Add a folder or a server in Settings \u203A Sources. Music still being scanned shows up as it is found.";
inline constexpr const char* kAddMusic = "Add music";

/// "Add music": opens the settings where music is added. `prominent` for the one thing to do on a card.
struct AddMusicButton {
  view::Action onTap;
  bool prominent = false;
  double height = 36;
  view::View build(view::Context& context) const;
};

/// The empty state of a page over a collection that holds nothing yet, or whose first scan has not found anything
/// so far, with where music is added and, with `onAddMusic`, a button that goes there.
struct FxEmptyCollection {
  view::Action onAddMusic;
  view::View build(view::Context& context) const;
};

/// "OFF" with a power icon, on a page or over artwork.
struct OffBadge {
  bool onArt = false;
  view::View build(view::Context& context) const;
};

}  // namespace fx
