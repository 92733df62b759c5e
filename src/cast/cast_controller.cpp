/*
 * Keeps the list of speakers and moves playback between this computer and one of them. Finder
 * results land in one slot per family, are merged into the visible list and are stored for the
 * next start. A cast opens a file host, takes the keep-awake hold and hands the playback engine an
 * opener that builds the session. The speaker being connected to doubles as the mark of the
 * running attempt: other methods clear it to call the attempt off, and `castTo` checks it after
 * its waits. Session callbacks come back here to tidy the state and tell the user.
 */
#include "cast/cast_controller.hpp"

#include <algorithm>

#include "base/async.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/preferences.hpp"
#include "base/text.hpp"
#include "cast/cast_file_host.hpp"

namespace cast {
namespace {

constexpr const char* kKeptKey = "cast.speakers";

base::Task<std::shared_ptr<CastFiles>> openFileHost(std::shared_ptr<CastTarget> target) {
  co_return co_await CastFileHost::open(target->ability(), CastController::workingFolder(), target->host(),
                                        target->port());
}

}  // namespace

std::filesystem::path CastController::workingFolder() { return base::privateTempDir() / "cast"; }

CastController::CastController(std::shared_ptr<CastPlayback> playback, std::shared_ptr<base::Preferences> preferences,
                               CastNotices notices, Families families, CastHostOpener openHost,
                               std::shared_ptr<KeepAwake> keepAwake)
    : playback_(std::move(playback)),
      preferences_(std::move(preferences)),
      notices_(std::move(notices)),
      families_(std::move(families)),
      openHost_(openHost ? std::move(openHost) : CastHostOpener(openFileHost)),
      keepAwake_(keepAwake ? std::move(keepAwake) : base::make<KeepAwake>()) {
  // The hook holds a bare `this`, which is why the destructor replaces it with an empty one.
  playback_->setOnBookPlays([this] { bookPlays(); });
  // The kept speakers must be read before the list is merged, or the first list would be empty
  // until a search ends.
  readKept();
  speakers_ = listed();
}

CastController::~CastController() { playback_->setOnBookPlays({}); }

void CastController::dispose() { keepAwake_->release(); }

// ---- the list ----

std::vector<std::shared_ptr<CastTarget>> CastController::listed() const {
  // Families are walked in index order and the first target at a host wins. A device found by both
  // the first and the third finder appears once, as the first finder's target.
  std::vector<std::shared_ptr<CastTarget>> out;
  std::set<std::string> hosts;
  for (const auto& family : found_)
    for (const auto& target : family)
      if (hosts.insert(target->host()).second) out.push_back(target);
  return sortedByName(out);
}

// Compares by position the fields that identify and describe a speaker, not the objects. A search
// that finds the same speakers again therefore leaves the old list standing and wakes no listener.
bool CastController::sameList(const std::vector<std::shared_ptr<CastTarget>>& a,
                              const std::vector<std::shared_ptr<CastTarget>>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i]->id() != b[i]->id() || a[i]->name() != b[i]->name() || a[i]->host() != b[i]->host() ||
        a[i]->kind() != b[i]->kind())
      return false;
  return true;
}

// Stores the raw finds of each family, including those `listed` hides as duplicates. The position
// in the outer list is the family's index, so empty families are written too.
void CastController::keep() {
  base::Json all = base::Json::array();
  for (const auto& family : found_) {
    base::Json list = base::Json::array();
    for (const auto& target : family) list.push_back(target->toJson());
    all.push_back(std::move(list));
  }
  base::spawn(preferences_->setText(kKeptKey, base::json::dump(all)));
}

void CastController::readKept() {
  const auto text = preferences_->getText(kKeptKey);
  if (!text) return;
  try {
    const auto all = base::json::parse(*text);
    if (!all.is_array()) throw base::JsonError("not a list");
    // The bound is the number of family slots, so a longer stored list can't write past `found_`.
    for (std::size_t i = 0; i < std::min<std::size_t>(3, all.size()); ++i) {
      if (!all[i].is_array()) throw base::JsonError("a family's speakers are not a list");
      std::vector<std::shared_ptr<CastTarget>> targets;
      for (const auto& object : all[i]) {
        const auto type = object.is_object() ? base::json::str(object, "type") : std::nullopt;
        const auto reader = type ? families_.readers.find(*type) : families_.readers.end();
        // A target without a known type is skipped and the rest of its family is still read.
        if (reader == families_.readers.end()) continue;
        if (auto target = reader->second(object)) targets.push_back(std::move(target));
      }
      // A family is put in place only once it is read in full. If the third one is damaged, the
      // first two stay loaded and the third stays empty.
      found_[i] = std::move(targets);
    }
  } catch (const std::exception& error) {
    base::log("cast: kept list unreadable: {}", error.what());
  }
}

base::Task<> CastController::search() {
  const auto self = base::sharedFrom(this);
  if (searching_) co_return;
  searching_ = true;
  notifyListeners();
  std::vector<base::Task<>> running;
  running.reserve(found_.size());
  for (std::size_t i = 0; i < found_.size(); ++i) running.push_back(runFinder(i));
  // One failed finder must not end this loop, or `searching_` would stay true and block every
  // later search.
  for (auto& task : running) co_await base::ignoringFailure(std::move(task));
  searching_ = false;
  notifyListeners();
  keep();
}

base::Task<> CastController::runFinder(std::size_t index) {
  const auto self = base::sharedFrom(this);
  const auto& finder = families_.finders[index];
  if (!finder) co_return;
  try {
    // Success replaces the family's slot, even with an empty list; a failure leaves the earlier
    // finds in place. Merging after each finder lets the visible list change before the slower
    // ones end.
    found_[index] = co_await finder();
  } catch (const std::exception& error) {
    base::log("cast: search failed: {}", error.what());
    co_return;
  }
  auto merged = listed();
  if (!sameList(merged, speakers_)) {
    speakers_ = std::move(merged);
    notifyListeners();
  }
}

// ---- casting ----

void CastController::on(std::shared_ptr<CastTarget> target) {
  castingTo_ = std::move(target);
  if (notices_.castingTo) notices_.castingTo(castingTo_ ? std::optional(castingTo_->name()) : std::nullopt);
}

void CastController::connecting(std::shared_ptr<CastTarget> target) {
  connectingTo_ = std::move(target);
  if (notices_.working)
    notices_.working(connectingTo_ ? std::optional("Connecting to " + connectingTo_->name()) : std::nullopt);
}

base::Task<> CastController::castTo(std::shared_ptr<CastTarget> target) {
  const auto self = base::sharedFrom(this);
  // Only one attempt runs at a time, and asking for the current speaker does nothing. Another
  // speaker may be chosen while a cast is running.
  if ((castingTo_ && castingTo_->id() == target->id()) || connectingTo_) co_return;
  if (playback_->holdsBook()) {
    notices_.say("Books play on this computer.");
    co_return;
  }
  connecting(target);
  notifyListeners();
  std::shared_ptr<CastFiles> host;
  try {
    host = co_await openHost_(target);
  } catch (const std::exception& error) {
    base::log("cast: {}", error.what());
    // Clears the busy state only if it still belongs to this attempt.
    if (connectingTo_ == target) connecting(nullptr);
    notices_.say("Can't reach " + target->name() + ".");
    notifyListeners();
    co_return;
  }
  // The user may have gone back to this computer, or started a book, while the host opened.
  const auto stillWanted = [&] { return connectingTo_ == target; };
  // No session owns the host yet, so an attempt called off here has to close it itself.
  if (!stillWanted()) {
    co_await base::ignoringFailure(host->close());
    co_return;
  }
  co_await keepAwake_->hold();
  // Taking the hold is another wait during which the attempt can be called off, hence the second
  // check.
  if (!stillWanted()) {
    co_await base::ignoringFailure(host->close());
    co_return;
  }
  // The flag is shared because the opener may be copied; a copy that runs must still be seen by
  // this coroutine.
  auto opened = std::make_shared<bool>(false);
  // The callbacks hold the controller weakly, so a session that ends after the controller is gone
  // reports to nobody instead of keeping it alive.
  const std::weak_ptr<CastController> weak = std::static_pointer_cast<CastController>(self);
  auto opener = [weak, target, host, opened](CastSessionHooks hooks) {
    *opened = true;
    return base::make<CastSession>(
        target->open(), host, std::move(hooks),
        [weak, target](CastEnd why) {
          if (auto controller = weak.lock()) base::spawn(controller->ended(target, why));
        },
        [weak, target](CastItem item) {
          if (auto controller = weak.lock()) controller->cannotPlay(target, item);
        });
  };
  try {
    co_await playback_->castTo(opener);
  } catch (const std::exception& error) {
    base::log("cast: {}", error.what());
  }
  // A host no session took is closed here; a session closes its own.
  if (!*opened) co_await base::ignoringFailure(host->close());
  if (connectingTo_) connecting(nullptr);
  // The engine's own state decides, since the hand-over can return without a cast running and its
  // exceptions are only logged above.
  if (playback_->casting()) {
    on(target);
    co_await base::ignoringFailure(playback_->refreshCastVolume());
  } else {
    keepAwake_->release();
  }
  notifyListeners();
}

void CastController::cannotPlay(const std::shared_ptr<CastTarget>& target, const CastItem& item) {
  if (connectingTo_) connecting(nullptr);
  notices_.say("Can't play " + (item.title.empty() ? std::string("this") : item.title) + " on " + target->name() + ".");
  // Only a cast still being set up is stopped. Once it is connected, one item that can't be played
  // costs a notice and the cast goes on.
  if (playback_->castConnecting()) base::spawn(playback_->stopCasting(false, false));
}

// The controller's state and the hold are dropped before the engine is waited for, and the notice
// comes last. Playback resumes here only for `blocked` and `untrusted`; after `unreachable` or
// `takenOver` it stays stopped.
base::Task<> CastController::ended(std::shared_ptr<CastTarget> target, CastEnd why) {
  const auto self = base::sharedFrom(this);
  if (connectingTo_) connecting(nullptr);
  on(nullptr);
  keepAwake_->release();
  // Nothing ever played on a speaker that was refused: the music goes on here as it did.
  co_await base::ignoringFailure(playback_->stopCasting(why == CastEnd::blocked || why == CastEnd::untrusted, true));
  notifyListeners();
  switch (why) {
    case CastEnd::unreachable:
      notices_.say("Can't reach " + target->name() + ".");
      break;
    case CastEnd::takenOver:
      notices_.say(target->name() + " is playing something else.");
      break;
    case CastEnd::blocked:
      notices_.say(target->name() + " can't reach this computer. Allow Kestrune through your firewall.");
      break;
    case CastEnd::untrusted:
      // Recorded before the listeners are told, so that they find the speaker marked when they
      // ask. The mark lives in memory only and is not part of the kept list.
      untrusted_.insert(target->id());
      notifyListeners();
      notices_.say(target->name() + " isn't the device Kestrune knew: its certificate changed. If you reset or " +
                   "replaced it, choose “Trust " + target->name() + " again” in the speakers menu.");
      break;
  }
}

base::Task<> CastController::backToComputer() {
  const auto self = base::sharedFrom(this);
  if (!castingTo_ && !connectingTo_) co_return;
  // Clearing this before any wait is what calls off a `castTo` still opening its host: it finds
  // the mark gone and closes the host.
  if (connectingTo_) connecting(nullptr);
  on(nullptr);
  keepAwake_->release();
  notifyListeners();
  co_await playback_->stopCasting(true, false);
}

base::Task<> CastController::trustAgain(std::shared_ptr<CastTarget> target) {
  const auto self = base::sharedFrom(this);
  // The old key has to go before the cast starts, or the new connection would be measured against
  // it again.
  if (families_.keys) families_.keys->forget(target->id());
  untrusted_.erase(target->id());
  notifyListeners();
  co_await castTo(std::move(target));
}

// Tidies only the controller's side. It does not call `stopCasting`, because the engine stops the
// cast itself after this hook.
void CastController::bookPlays() {
  if (!castingTo_ && !connectingTo_) return;
  if (connectingTo_) connecting(nullptr);
  on(nullptr);
  keepAwake_->release();
  notifyListeners();
}

}  // namespace cast
