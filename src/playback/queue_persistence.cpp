/*
 * Turns the service's queue into JSON text and back. Change notices and a repeating timer both end
 * in save(), which builds the text through savedForm and hands it to a spawned task. restoreFor
 * goes the other way: it parses the text, lets stillApplies compare it with the given backend, and
 * passes the player nothing until every field has been read. Both directions spell out the same
 * JSON keys, so a key renamed in savedForm must also be renamed where it is read.
 */
#include "playback/queue_persistence.hpp"

#include "base/json.hpp"
#include "base/log.hpp"
#include "kz_core/backend_sides.hpp"

namespace playback {
namespace {

constexpr const char* kKey = "queue.state";
constexpr auto kSaveDelay = std::chrono::milliseconds(800);
constexpr auto kSaveWhilePlaying = std::chrono::seconds(5);

// A backend without combined sources yields an empty list; stillApplies then returns false as soon
// as there is one track to check.
std::vector<std::pair<std::string, std::string>> sourcesOf(const kz::MusicBackend& backend) {
  if (const auto* combined = backend.combinedSources()) return combined->taggedSourceIds();
  return {};
}

// A missing key and a JSON null both give none, while any other non-text value throws, which makes
// restoreFor give up the whole restore.
std::optional<std::string> optionalText(const base::Json& object, std::string_view key) {
  const auto* value = base::json::find(object, key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) throw base::JsonError(fmt::format("\"{}\" is not a text", key));
  return value->get<std::string>();
}

}  // namespace

QueuePersistence::QueuePersistence(std::shared_ptr<PlayerService> service,
                                   std::shared_ptr<base::Preferences> preferences)
    : service_(std::move(service)), preferences_(std::move(preferences)) {}

void QueuePersistence::attach() {
  // The callbacks hold only a weak reference, so neither the service's listener nor a timer keeps
  // this object alive.
  auto weak = base::weakFrom(this);
  changes_ = service_->listen([weak] {
    auto self = weak.lock();
    if (!self) return;
    // Each change replaces the waiting timer, so a burst of changes ends in one write after the
    // last of them.
    self->pending_ = base::after(kSaveDelay, [weak] {
      if (auto self = weak.lock()) self->save();
    });
  });
  periodic_ = base::every(kSaveWhilePlaying, [weak] {
    if (auto self = weak.lock(); self && self->service_->playing()) self->save();
  });
}

void QueuePersistence::detach() {
  // The subscription goes first, so no further change can start pending_ again after it is
  // cancelled. A save still waiting is dropped, not written; call saveNow() before this if it
  // matters.
  changes_.reset();
  pending_.cancel();
  periodic_.cancel();
}

void QueuePersistence::saveNow() {
  // Without this the waiting timer would write the queue a second time.
  pending_.cancel();
  save();
}

std::optional<base::Json> QueuePersistence::savedForm(const PlayerService& service) {
  const auto backend = service.queueBackend();
  const auto entries = service.entries();
  if (!backend || entries.empty()) return std::nullopt;
  base::Json sources = base::Json::object();
  std::string joined;
  // Ids "x" and "y" join to "x+y". Restoring compares the per-tag "sources" object and does not
  // read the joined text.
  for (const auto& [tag, id] : sourcesOf(*backend)) {
    sources[tag] = id;
    joined += (joined.empty() ? "" : "+") + id;
  }
  base::Json saved = base::Json::object();
  saved["source"] = joined;
  saved["sources"] = sources;
  saved["label"] = service.contextLabel();
  const auto thumb = service.contextThumb();
  saved["thumb"] = thumb ? base::Json(*thumb) : base::Json(nullptr);
  saved["index"] = service.currentIndex().value_or(0);
  saved["positionMs"] = service.queuePosition().count() / 1000;
  saved["endless"] = service.endless();
  // Null means no library set was given, which differs from an empty array: restoreFor leaves the
  // field unset for the first and fills in an empty set for the second.
  if (const auto& libraries = service.endlessLibraries())
    saved["endlessLibraries"] = std::vector<std::string>(libraries->begin(), libraries->end());
  else
    saved["endlessLibraries"] = nullptr;
  if (const auto& mix = service.radioMix()) {
    saved["radio"] = mix->seed().toJson();
    saved["radioLabel"] = mix->label();
  }
  saved["shuffle"] = service.shuffle();
  saved["repeat"] = std::string(kz::nameOf(service.repeat()));
  base::Json list = base::Json::array();
  for (const auto& entry : entries) {
    base::Json item = base::Json::object();
    item["track"] = entry.track.toJson();
    item["explicit"] = entry.isExplicit;
    if (entry.from) item["from"] = *entry.from;
    if (entry.fromThumb) item["fromThumb"] = *entry.fromThumb;
    list.push_back(std::move(item));
  }
  saved["entries"] = std::move(list);
  return saved;
}

void QueuePersistence::save() {
  const auto saved = savedForm(*service_);
  // With nothing to save, the text stored earlier stays as it is; an emptied queue does not erase
  // it.
  if (!saved) return;
  // The lambda captures nothing on purpose. Its parameters are kept in the coroutine frame,
  // whereas captures would live in this local object, which is gone once save() returns.
  auto write = [](std::shared_ptr<base::Preferences> preferences, std::string text) -> base::Task<> {
    try {
      co_await preferences->setText(kKey, std::move(text));
    } catch (const std::exception& error) {
      base::log("queue save failed: {}", error.what());
    }
  };
  // The text is complete before the task starts, so later queue changes cannot alter what this
  // write stores.
  base::spawn(write(preferences_, base::json::dump(*saved)));
}

// The tag is the part of a track id before the first '~': "a~7" has tag "a", and "a" must map to
// the same source id in the saved object and in the backend. An id with no '~' or an empty tag
// fails, and one failing track rejects the whole queue.
bool QueuePersistence::stillApplies(const base::Json& saved, const kz::MusicBackend& backend,
                                    const std::vector<kz::Track>& tracks) {
  const auto* sources = base::json::object(saved, "sources");
  if (!sources) return false;
  const auto present = sourcesOf(backend);
  for (const auto& track : tracks) {
    const auto cut = track->id.find('~');
    if (cut == std::string::npos || cut == 0) return false;
    const auto tag = track->id.substr(0, cut);
    const auto savedId = base::json::str(*sources, tag);
    const auto found =
        std::find_if(present.begin(), present.end(), [&](const auto& pair) { return pair.first == tag; });
    if (!savedId || found == present.end() || found->second != *savedId) return false;
  }
  return true;
}

base::Task<bool> QueuePersistence::restoreFor(BackendPtr backend) {
  // Nothing suspends between this check and the call to restore below, so the player's queue
  // cannot be filled in between on the same thread.
  if (service_->hasQueue()) co_return false;
  const auto text = preferences_->getText(kKey);
  if (!text) co_return false;
  PlayerService::Restored restored;
  try {
    const auto saved = base::json::parse(*text);
    if (!saved.is_object()) throw base::JsonError("the saved queue is not an object");
    const auto* entries = base::json::array(saved, "entries");
    if (!entries) throw base::JsonError("the saved queue has no entries");
    std::vector<kz::Track> tracks;
    bool anyFrom = false;
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> pairs;
    for (const auto& item : *entries) {
      if (!item.is_object() || !base::json::object(item, "track")) throw base::JsonError("an entry has no track");
      auto track = kz::Track::fromJson(item.at("track"));
      const auto* isExplicit = base::json::find(item, "explicit");
      if (isExplicit && !isExplicit->is_boolean()) throw base::JsonError("\"explicit\" is not a flag");
      restored.items.emplace_back(track, isExplicit && isExplicit->get<bool>());
      tracks.push_back(std::move(track));
      // One "from" key anywhere is enough to pass the pairs on. They are collected for every
      // entry, so pairs and items stay aligned by index.
      anyFrom = anyFrom || base::json::find(item, "from");
      pairs.emplace_back(optionalText(item, "from"), optionalText(item, "fromThumb"));
    }
    if (!stillApplies(saved, *backend, tracks)) co_return false;
    if (anyFrom) restored.fromPairs = std::move(pairs);
    restored.index = static_cast<int>(base::json::integer(saved, "index").value_or(0));
    restored.position = std::chrono::milliseconds(base::json::integer(saved, "positionMs").value_or(0));
    restored.label = optionalText(saved, "label").value_or("");
    restored.thumb = optionalText(saved, "thumb");
    restored.shuffle = base::json::flag(saved, "shuffle").value_or(false);
    // A missing or unknown mode name falls back to off instead of failing the restore.
    restored.repeat =
        kz::enumNamed<RepeatMode>(base::json::str(saved, "repeat").value_or("off")).value_or(RepeatMode::off);
    restored.endless = base::json::flag(saved, "endless").value_or(false);
    if (const auto* radio = base::json::find(saved, "radio")) restored.radio = kz::RadioSeed::fromJson(*radio);
    restored.radioLabel = optionalText(saved, "radioLabel");
    if (const auto* libraries = base::json::array(saved, "endlessLibraries")) {
      std::set<std::string> ids;
      for (const auto& id : *libraries) {
        if (!id.is_string()) throw base::JsonError("an endless library is not a text");
        ids.insert(id.get<std::string>());
      }
      restored.endlessLibraries = std::move(ids);
    }
  } catch (const std::exception& error) {
    base::log("queue restore failed: {}", error.what());
    co_return false;
  }
  co_await service_->restore(backend, std::move(restored));
  // Set only once the service has finished, so restored() stays false while the restore is still
  // running.
  restored_ = true;
  co_return true;
}

}  // namespace playback
