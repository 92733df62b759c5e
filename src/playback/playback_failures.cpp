#include "playback/playback_failures.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include "base/async.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "core/combined_ids.hpp"
#include "kz_core/backend_sides.hpp"
#include "playback/source_probe.hpp"

namespace playback {
namespace {

constexpr std::array kRetryDelays = {std::chrono::seconds(3), std::chrono::seconds(5), std::chrono::seconds(10),
                                     std::chrono::seconds(20), std::chrono::seconds(30)};
/// Progress older than this says nothing about where the failure happened.
constexpr auto kProgressFresh = std::chrono::seconds(300);
/// A previous track this close to its end had all but finished.
constexpr Micros kAllButFinished = std::chrono::seconds(10);
/// Progress reported this soon after a move was asked may still be the entry being left.
constexpr auto kAskedBefore = std::chrono::seconds(1);
/// A held entry that fails again is told about at most this often.
constexpr auto kTellAgain = std::chrono::seconds(5);
constexpr const char* kOutputFailed = "Could not open the audio output.";

}  // namespace

PlaybackFailures::PlaybackFailures(std::shared_ptr<PlayerService> service) : service_(std::move(service)) {}

std::string PlaybackFailures::messageFor(const std::optional<std::string>& title) {
  if (title) return "Could not open \u201C" + *title + "\u201D.";
  return "Could not open the rest of the queue.";
}

void PlaybackFailures::attach() {
  auto weak = base::weakFrom(this);
  subscriptions_.push_back(
      service_->player().local().playbackEvents().listen([weak](const player::PlaybackEvent& event) {
        if (auto self = weak.lock()) self->onEvent(event);
      }));
  subscriptions_.push_back(service_->listen([weak] {
    if (auto self = weak.lock()) self->onPlayer();
  }));
}

void PlaybackFailures::onEvent(const player::PlaybackEvent& event) {
  if (event.errorCode) {
    // "Nothing left" stays on every report until the player opens something again: it is acted on once.
    if (*event.errorCode == 1 && std::exchange(nothingLeft_, true)) return;
    base::spawn(onError(*event.errorCode, event.errorMessage, event.currentIndex));
    return;
  }
  nothingLeft_ = false;
  retryAfterGivingUp();
  const auto current = service_->currentEntry();
  // The player may stop for a failure before telling of it; whether it was playing is read from before.
  wasPlaying_ = service_->player().local().playing();
  if (!current || !service_->playing()) return;
  const auto position = event.updatePosition;
  if (progress_ && progress_->entryId == current->id && position > progress_->position) {
    failedSince_.clear();
    if (hold_ && !handling_) release();
  }
  if (position.count() > 0) progress_ = Progress{position, current->id, base::now()};
}

base::Task<> PlaybackFailures::onError(int code, std::optional<std::string> message, int index) {
  const auto entries = service_->loaded();
  if (code == 2 || code == 3) {
    const auto text = message.value_or("");
    int failed = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), failed);
    if (error != std::errc() || end != text.data() + text.size() || failed < 0 ||
        failed >= static_cast<int>(entries.size()))
      co_return;
    const auto failedId = entries[static_cast<std::size_t>(failed)].id;
    // While an earlier failure is handled, the player is paused by that handling, not by the user: libmpv may have
    // gone on by itself to the next entry and failed it too, and that failure plays on as the earlier one does.
    // Taken for a pause, it would park the player on the entry after it and leave it there, silent.
    const bool wasPlaying = wasPlaying_ || service_->player().local().playing() || (handling_ && handlingPlays_);
    const bool waited = handling_;
    while (handling_) co_await base::yieldToLoop();
    // The queue may have changed while an earlier failure was handled: the entry is found again by its id, and a
    // failure of an entry that has left the queue is over.
    const auto now = service_->loaded();
    const auto at = std::find_if(now.begin(), now.end(), [&](const QueueEntry& e) { return e.id == failedId; });
    if (at == now.end()) co_return;
    // So is one the earlier handling did not leave the player on: the user picked another entry meanwhile, or the
    // player was held or stopped elsewhere. When libmpv had gone on by itself, the earlier handling has just parked
    // on this entry and played it; a second report of an entry already skipped finds the one after it current.
    // libmpv running off the end of its list while a handling waits leaves the current entry on the last one it
    // tried (the player keeps its index when libmpv reports none), so that entry's report is still handled here.
    if (waited) {
      const auto current = service_->currentEntry();
      if (!current || current->id != failedId) co_return;
    }
    handling_ = true;
    handlingPlays_ = code == 2 && wasPlaying;
    try {
      if (code == 2)
        co_await onLoadFailed(now, static_cast<int>(at - now.begin()), wasPlaying);
      else
        co_await onOutputFailed(*at);
    } catch (...) {
      handling_ = false;
      throw;
    }
    handling_ = false;
    co_return;
  }
  if (hold_ || handling_ || gaveUp_) co_return;
  std::optional<std::string> title;
  if (index >= 0 && index < static_cast<int>(entries.size())) title = entries[index].track->title;
  co_await service_->pause();
  send(messageFor(title));
}

const kz::CombinesSources* PlaybackFailures::combined() const {
  const auto& library = service_->backend();
  return library ? library->combinedSources() : nullptr;
}

std::optional<std::string> PlaybackFailures::probeAddressOf(const QueueEntry& entry) const {
  auto stream = service_->streamUriOf(entry);
  if (!stream) return std::nullopt;
  // A stream through a relay on this computer always connects; the server's own address tells the truth.
  const auto* combined = this->combined();
  const auto owner = combined ? combined->ownerOf(entry.track->id) : nullptr;
  if (auto probe = (owner ? *owner : *service_->backend()).probeAddress()) return probe;
  return stream;
}

std::optional<kz::AwaySource> PlaybackFailures::awayOf(const QueueEntry& entry) const {
  const auto* combined = this->combined();
  const auto tag = core::ids::tagOf(entry.track->id);
  if (!combined || !tag || combined->ownerOf(entry.track->id)) return std::nullopt;
  return combined->awaySource(*tag);
}

std::optional<std::string> PlaybackFailures::serverTagOf(const QueueEntry& entry) const {
  if (!combined()) return std::nullopt;
  auto tag = core::ids::tagOf(entry.track->id);
  if (!core::ids::isServerTag(tag)) return std::nullopt;
  return tag;
}

std::string PlaybackFailures::whereOf(const QueueEntry& entry, const std::string& address) const {
  if (address.starts_with("/") || address.starts_with("file:")) {
    const auto path =
        address.starts_with("/") ? std::optional<std::filesystem::path>(address) : base::uri::toPath(address);
    return volumeName(volumeOf(path ? path->string() : "/"));
  }
  if (const auto tag = serverTagOf(entry)) return combined()->nameOf(*tag);
  if (const auto parsed = base::Uri::parse(address)) return parsed->host;
  return address;
}

base::Task<> PlaybackFailures::onLoadFailed(Entries entries, int index, bool wasPlaying) {
  const auto& failed = entries[index];
  if (hold_) {
    if (failed.id != hold_->failed.id && failed.id != hold_->held.id) co_return;
    hold_->resume = hold_->resume || wasPlaying;
    co_await service_->holdAt(hold_->held, hold_->position);
    if (base::now() - hold_->toldAt > kTellAgain) {
      hold_->toldAt = base::now();
      send((hold_->signedOut ? "Still signed out of " : "Still can\u2019t reach ") + hold_->where + ".");
    }
    scheduleRetry(true);
    co_return;
  }

  QueueEntry park = failed;
  Micros at{0};
  if (progress_ && base::now() - progress_->at < kProgressFresh) {
    if (progress_->entryId == failed.id) {
      at = progress_->position;
    } else if (index > 0 && entries[index - 1].id == progress_->entryId &&
               service_->askedMoveAt() + kAskedBefore < progress_->at) {
      // The entry before broke off and the player went on by itself; one the user left stays where it was left.
      const auto length = std::chrono::duration_cast<Micros>(entries[index - 1].track->duration);
      if (length - progress_->position > kAllButFinished) {
        park = entries[index - 1];
        at = progress_->position;
      }
    }
  }
  // Parked before anything else, so that the player does not go on past the failed entry by itself.
  if (!co_await service_->holdAt(park, at)) co_return;

  const auto address = probeAddressOf(failed);
  const auto away = address ? std::nullopt : awayOf(failed);
  const bool answers = !away && (!address || co_await sourceAnswers(*address));
  // The user moved on while the source was asked: that choice stands.
  if (const auto current = service_->currentEntry(); !current || current->id != park.id) co_return;
  if (answers) {
    // Once every entry has failed since anything last played, going on would only open them again and again,
    // whichever way the queue repeats. A queue that tops itself up gains an entry for each one skipped and is never
    // all failed: its run ends after as many failures as it held entries when the run began.
    if (failedSince_.empty()) runLength_ = entries.size();
    failedSince_.insert(failed.id);
    const bool allFailed = failedSince_.size() >= runLength_ ||
                           std::all_of(entries.begin(), entries.end(),
                                       [&](const QueueEntry& entry) { return failedSince_.contains(entry.id); });
    const int n = static_cast<int>(entries.size());
    if (!allFailed && index + 1 < n && co_await service_->holdAt(entries[index + 1], Micros(0))) {
      if (wasPlaying) co_await service_->play();
      co_return;
    }
    co_await service_->pause();
    // Failures still on their way from the same round are not told again; a play asked for later tries them all
    // once more.
    if (!std::exchange(gaveUp_, true)) send(messageFor(failed.track->title));
    co_return;
  }
  // A source that does not answer holds the player where it was parked.
  hold_ = Hold{.held = park,
               .position = at,
               .failed = failed,
               .resume = wasPlaying,
               .signedOut = away && away->signedOut,
               .address = address,
               .where = away ? away->name : whereOf(failed, *address),
               .toldAt = base::now()};
  send((hold_->signedOut ? "Signed out of " : "Can\u2019t reach ") + hold_->where + ".");
  if (const auto tag = serverTagOf(failed)) combined()->unreachable(*tag);
  retries_ = 0;
  scheduleRetry();
}

base::Task<> PlaybackFailures::onOutputFailed(QueueEntry failed) {
  // Reports still on their way from the same round, of entries libmpv went on to by itself, are not told again.
  if (gaveUp_) co_return;
  release();
  // The entry itself may be sound: it keeps the place it was opened at.
  const auto current = service_->currentEntry();
  const Micros at = current && current->id == failed.id ? service_->positionNow() : Micros(0);
  // Parked, not opened, so that libmpv stops trying the output with one entry after another; a play asked for
  // later tries it again.
  if (!co_await service_->holdAt(failed, at)) co_return;
  gaveUp_ = true;
  send(kOutputFailed);
}

void PlaybackFailures::scheduleRetry(bool now) {
  if (now) retries_ = 0;
  const auto delay =
      now ? base::Duration(0) : base::Duration(kRetryDelays[std::min(retries_, kRetryDelays.size() - 1)]);
  if (!now) ++retries_;
  auto weak = base::weakFrom(this);
  retry_ = base::after(delay, [weak] {
    if (auto self = weak.lock()) base::spawn(self->look());
  });
}

base::Task<> PlaybackFailures::look() {
  if (!hold_) co_return;
  const auto held = hold_->held.id;
  auto address = hold_->address ? hold_->address : probeAddressOf(hold_->failed);
  const bool answers = address && co_await sourceAnswers(*address);
  if (!hold_ || hold_->held.id != held) co_return;
  if (!answers) {
    scheduleRetry();
    co_return;
  }
  const auto back = *hold_;
  release();
  send(base::text::asciiCapitalised(back.where) + " is back.");
  const auto current = service_->currentEntry();
  if (back.resume && current && current->id == back.held.id) {
    // The player gave the entry up when it failed: open it again at the held place.
    if (co_await service_->reopenAt(back.held, back.position)) co_await service_->play();
  }
}

void PlaybackFailures::release() {
  hold_.reset();
  retry_.cancel();
}

void PlaybackFailures::retryAfterGivingUp() {
  if (!gaveUp_ || handling_ || !service_->playing()) return;
  gaveUp_ = false;
  failedSince_.clear();
}

void PlaybackFailures::onPlayer() {
  retryAfterGivingUp();
  if (!hold_ || handling_) return;
  const auto current = service_->currentEntry();
  if (!current || current->id != hold_->held.id) release();
}

}  // namespace playback
