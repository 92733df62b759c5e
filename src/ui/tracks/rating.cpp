/*
 * Turns a rating choice into a background task: `raterFor` gathers the services once, and each
 * call of the rater spawns `rateAll`, which awaits the store id by id.
 */
#include "ui/tracks/rating.hpp"

#include "app/app_state.hpp"
#include "base/error.hpp"
#include "core/combined_backend.hpp"
#include "state/ratings_store.hpp"
#include "ui/fx/toast_hosts.hpp"

namespace ui::tracks {

// Everything is taken by value, since the coroutine's frame must own what it uses after a
// suspension.
base::Task<> rateAll(std::shared_ptr<core::CombinedBackend> library, std::shared_ptr<state::RatingsStore> store,
                     std::vector<std::string> ids, double rating, std::weak_ptr<view::ToastsState> toasts) {
  if (!library || !store) co_return;
  std::exception_ptr first;
  for (const auto& id : ids) {
    try {
      co_await store->set(library, id, rating);
    } catch (...) {
      // Cancelling ends the whole run silently: later ids stay unrated and an earlier error is not
      // shown.
      if (base::isCancelled(std::current_exception())) co_return;
      if (!first) first = std::current_exception();
    }
  }
  if (first) fx::showToast(toasts, "Could not save the rating: " + base::describe(first));
}

fx::Rater raterFor(view::Context& context) {
  auto appState = context.service<app::AppState>();
  // Held weakly, so a kept rater does not keep the library alive; once it is gone, `lock()` gives
  // null and `rateAll` returns at once.
  std::weak_ptr<core::CombinedBackend> library = appState ? appState->library() : nullptr;
  auto store = context.service<state::RatingsStore>();
  auto toasts = fx::toastHostOf(context);
  return [library, store, toasts](std::vector<std::string> ids, double rating) {
    base::spawn(rateAll(library.lock(), store, std::move(ids), rating, toasts));
  };
}

void rateItems(view::Context& context, std::vector<std::string> ids, double rating) {
  raterFor(context)(std::move(ids), rating);
}

void rateItem(view::Context& context, const std::string& id, double rating) { rateItems(context, {id}, rating); }

double shownRating(view::Context& context, const kz::Track& track) {
  auto store = context.service<state::RatingsStore>();
  // Without a store, an unrated track counts as 0.
  return store ? store->ratingOf(track->id, track->rating) : track->rating.value_or(0);
}

}  // namespace ui::tracks
