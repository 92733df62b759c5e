// Rating library items from the track lists and menus: shown at once through the ratings store and stored by each
// item's source, one after another, with one message when a source refuses.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "ui/fx/item_entries.hpp"
#include "view/core.hpp"

namespace core {
class CombinedBackend;
}
namespace state {
class RatingsStore;
}
namespace view {
class ToastsState;
}

namespace ui::tracks {

/// Rates each id in turn; a refusal leaves that item as it was (the store puts it back), the others are still
/// rated, and the first error is said once as "Could not save the rating: …" when `toasts` is still there. Never
/// fails; nothing happens without a library or store.
base::Task<> rateAll(std::shared_ptr<core::CombinedBackend> library, std::shared_ptr<state::RatingsStore> store,
                     std::vector<std::string> ids, double rating, std::weak_ptr<view::ToastsState> toasts);

/// `rateAll` with the combined library, the ratings store and the toast host above `context`.
void rateItems(view::Context& context, std::vector<std::string> ids, double rating);
void rateItem(view::Context& context, const std::string& id, double rating);

/// A rater bound to the services above `context`, for menus that outlive it.
fx::Rater raterFor(view::Context& context);

/// The rating each track shows: the ratings store's, else the track's own.
double shownRating(view::Context& context, const kz::Track& track);

}  // namespace ui::tracks
