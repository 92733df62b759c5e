/*
 * Saves ratings in spawned tasks and builds the stars that show them. Both rateItem and the stars'
 * callback end in storeRating, which shares ownership of the store and the library until the save
 * is over but holds the toast host only weakly.
 */
#include "ui/fx/item_rating.hpp"

#include <memory>

#include "base/error.hpp"
#include "base/task.hpp"
#include "kz_core/music_backend.hpp"
#include "state/ratings_store.hpp"
#include "ui/fx/star_rating.hpp"
#include "ui/fx/toast_hosts.hpp"

namespace fx {

namespace {

/// Runs on after the view that asked is gone; the toast goes to the host only while it is still there.
base::Task<> storeRating(std::shared_ptr<state::RatingsStore> store, std::shared_ptr<kz::MusicBackend> library,
                         std::string id, double rating, std::weak_ptr<view::ToastsState> toasts) {
  try {
    co_await store->set(std::move(library), std::move(id), rating);
  } catch (...) {
    // A cancelled save ends quietly; any other failure is told in a toast.
    const auto error = std::current_exception();
    if (base::isCancelled(error)) co_return;
    showToast(toasts, "Could not save the rating: " + base::describe(error));
  }
}

}  // namespace

void rateItem(view::Context& context, const std::string& id, double rating) {
  rateItem(context, context.service<kz::MusicBackend>(), id, rating);
}

void rateItem(view::Context& context, std::shared_ptr<kz::MusicBackend> library, const std::string& id, double rating) {
  auto store = context.service<state::RatingsStore>();
  if (!store || !library) return;
  // The task takes the id by value, since the caller's string may be gone before the save ends.
  base::spawn(storeRating(std::move(store), std::move(library), id, rating, toastHostOf(context)));
}

view::View ItemRating::build(view::Context& context) const {
  auto store = context.service<state::RatingsStore>();
  auto library = context.service<kz::MusicBackend>();
  const double value =
      store ? context.selectService<state::RatingsStore>(
                  [id = id, fallback = fallback](state::RatingsStore& s) { return s.ratingOf(id, fallback); })
            : fallback.value_or(0);
  // Stays empty unless both services are there, which is what makes the stars read-only.
  std::function<void(double)> onChanged;
  if (store && library) {
    // Captures the services and the toast host rather than the context, as a click comes after
    // this build has returned. They are copied, not moved, because the callback can run many
    // times.
    onChanged = [store, library, id = id, toasts = toastHostOf(context)](double rating) {
      base::spawn(storeRating(store, library, id, rating, toasts));
    };
  }
  return StarRating{.value = value,
                    .onChanged = std::move(onChanged),
                    .size = size,
                    .gap = gap,
                    .showUnrated = true,
                    .pickerSize = pickerSize,
                    .single = single,
                    .onFocusChange = onFocusChange};
}

}  // namespace fx
