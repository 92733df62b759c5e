// The rating of one library item wherever it is shown: what the ratings store holds for it (else the item's own
// rating), and a rating the user sets stored through the item's source.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "view/core.hpp"

namespace kz {
class MusicBackend;
}

namespace fx {

/// Rates one item: shown at once through the ratings store (the state::RatingsStore service) and stored by the
/// library shown (the kz::MusicBackend service). When the source refuses, the store puts the old rating back and a
/// toast says "Could not save the rating: " and why. Does nothing without both services; never throws.
void rateItem(view::Context& context, const std::string& id, double rating);

/// The same through the library given, for callers above the one the pages are given (the shell's keys).
void rateItem(view::Context& context, std::shared_ptr<kz::MusicBackend> library, const std::string& id, double rating);

/// Star rating of the item `id`, following the ratings store; read-only while there is no store or library.
struct ItemRating {
  std::string id;
  /// The rating the item's own record carries.
  std::optional<double> fallback;
  double size = 14;
  double gap = 2;
  std::optional<double> pickerSize;
  bool single = false;
  std::function<void(bool focused)> onFocusChange;
  view::View build(view::Context& context) const;
};

}  // namespace fx
