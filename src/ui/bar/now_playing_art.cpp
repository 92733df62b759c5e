/*
 * Decodes the covers of the current and next track ahead of use and lets callers wait for the
 * current one. Each notice of the player service renews both holds, and a hold on a new URI spawns
 * a decode that reports to a shared slot. The slot's generation tells a current result from an
 * outdated one, and its waiters are completed once it settles.
 */
#include "ui/bar/now_playing_art.hpp"

#include "base/async.hpp"
#include "base/log.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "ui/bar/now_playing_bar.hpp"
#include "ui/fx/art.hpp"
#include "view/picture.hpp"

namespace ui::bar {

// The waiters are moved out first, so one that registers again while being completed does not
// disturb the loop.
void HeldArt::Slot::settle() {
  settled = true;
  auto done = std::move(waiters);
  waiters.clear();
  for (auto& waiter : done) waiter.complete();
}

HeldArt::HeldArt(std::shared_ptr<view::PictureCache> pictures) : pictures_(std::move(pictures)) {}

HeldArt::~HeldArt() { release(); }

void HeldArt::hold(std::optional<std::string> uri, std::optional<int> width) {
  // This also covers a URI whose decode failed: it stays held without an image and is not tried
  // again until a different hold or a release comes between.
  if (uri == slot_->uri) return;
  // The slot moves on to the new cover: a decode still running for the old one reports to nobody, and waiters
  // follow the new hold.
  ++slot_->generation;
  slot_->uri.reset();
  slot_->image.reset();
  if (!uri || !pictures_) {
    slot_->settle();
    return;
  }
  slot_->uri = uri;
  slot_->settled = false;
  base::spawn(decode(pictures_, slot_, *uri, width.value_or(kNowPlayingArtSize), slot_->generation));
}

void HeldArt::release() {
  ++slot_->generation;
  slot_->uri.reset();
  slot_->image.reset();
  slot_->settle();
}

base::Task<> HeldArt::ready() const {
  base::Completer<> waiter;
  if (slot_->settled) {
    waiter.complete();
  } else {
    slot_->waiters.push_back(waiter);
  }
  return waiter.task();
}

// Owns its arguments, the slot included, because the task may outlive the HeldArt that spawned it.
base::Task<> HeldArt::decode(std::shared_ptr<view::PictureCache> pictures, std::shared_ptr<Slot> slot, std::string uri,
                             int width, std::uint64_t generation) {
  std::optional<view::Image> image;
  try {
    image = co_await pictures->get(uri, fx::artKey(uri), width, width, view::Fit::cover, 1);
  } catch (const std::exception& error) {
    base::log("now playing art: a cover could not be read: {}", error.what());
  }
  // If A was held at generation 1 and B at 2, A's late result finds 2 and leaves without settling;
  // B's decode completes the waiters.
  if (slot->generation != generation) co_return;
  slot->image = std::move(image);
  slot->settle();
}

NowPlayingArt::NowPlayingArt(std::function<std::shared_ptr<core::CombinedBackend>()> backendOf,
                             std::shared_ptr<playback::PlayerService> service,
                             std::shared_ptr<view::PictureCache> pictures)
    : backendOf_(std::move(backendOf)), service_(std::move(service)), current_(pictures), next_(pictures) {}

void NowPlayingArt::start() {
  if (!service_) return;
  auto weak = base::weakFrom(this);
  listening_ = service_->listen([weak] {
    if (auto self = weak.lock()) self->follow();
  });
  // Takes up the track that is already playing, without waiting for the first notice.
  follow();
}

void NowPlayingArt::follow() {
  if (!service_) return;
  const auto backend = backendOf_ ? backendOf_() : nullptr;
  const auto coverOf = [&](const std::optional<playback::QueueEntry>& entry) {
    return artFor(backend.get(), entry ? &entry->track : nullptr);
  };
  const auto current = coverOf(service_->currentEntry());
  const auto next = coverOf(service_->nextEntry());
  current_.hold(current, artDecodeWidth(current));
  next_.hold(next, artDecodeWidth(next));
}

base::Task<> NowPlayingArt::ready(base::Duration limit) {
  follow();
  try {
    co_await base::withTimeout(current_.ready(), limit);
  } catch (const base::TimeoutError&) {
  } catch (const base::Cancelled&) {
  }
}

}  // namespace ui::bar
