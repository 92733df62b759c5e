// The requests the player sends over its libmpv handle: commands and properties with their replies, the calls
// answered at once, and the wake-ups on which it reads the events the handle reports.
#include <atomic>
#include <chrono>
#include <stdexcept>

#include <fmt/format.h>

#include "base/async.hpp"
#include "base/log.hpp"
#include "base/loop.hpp"
#include "base/redact.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "player/mpv_api.hpp"
#include "player/mpv_event.hpp"
#include "player/native_player.hpp"
#include "player/native_player_handle.hpp"

namespace player {

namespace {

constexpr const char* kDisposedText = "[Player] has been disposed";
/// The longest one drain of libmpv's events runs before it lets the loop run.
constexpr auto kDrainSlice = std::chrono::milliseconds(2);

// A C argument vector over texts that outlive it.
std::vector<const char*> argv(const std::vector<std::string>& arguments) {
  std::vector<const char*> out;
  out.reserve(arguments.size() + 1);
  for (const auto& argument : arguments) out.push_back(argument.c_str());
  out.push_back(nullptr);
  return out;
}

}  // namespace

void NativePlayer::wake() {
  if (!handle_ || !wakeTarget_) return;
  // Cleared before draining, so that an event arriving after the drain's last look posts again.
  wakeTarget_->posted = false;
  if (!draining_) base::spawn(drain());
}

base::Task<> NativePlayer::drain() {
  draining_ = true;
  auto handle = handle_;  // kept alive while the drain runs, even across a dispose
  const auto& api = MpvApi::get();
  auto slice = std::chrono::steady_clock::now();
  while (wakeTarget_ && handle) {
    // A decode as fast as it goes reports without pause: the loop gets its turn between slices of events.
    if (std::chrono::steady_clock::now() - slice >= kDrainSlice) {
      co_await base::yieldToLoop();
      slice = std::chrono::steady_clock::now();
      continue;
    }
    const mpv_event* raw = api.wait_event(handle->mpv, 0);
    if (raw == nullptr || raw->event_id == MPV_EVENT_NONE) break;
    MpvEvent event = MpvEvent::of(*raw);
    if (event.id == MPV_EVENT_PROPERTY_CHANGE && event.name == "idle-active" && !isInitialized_) {
      // The first idle report makes the player usable, but only once everything creation sets up is in place.
      try {
        co_await created_;
      } catch (...) {
        break;
      }
    }
    try {
      handleEvent(event);
    } catch (const std::exception& error) {
      base::log("player: event {} failed: {}", static_cast<int>(event.id), error.what());
    }
  }
  draining_ = false;
}

void NativePlayer::requireAlive() const {
  if (disposed_) throw std::logic_error(kDisposedText);
}

base::Task<> NativePlayer::prologue() {
  requireAlive();
  co_await initialized_;
  co_await base::yieldToLoop();
  requireAlive();
}

void NativePlayer::logCode(int code, const std::string& description) {
  if (code >= 0) return;
  const auto text = base::redact(fmt::format("error: {} {}", MpvApi::get().error_string(code), description));
  emitAlways(signals_.log, PlayerLog{"player", "error", text});
}

std::uint64_t NativePlayer::registerReply(bool command, base::Task<int>& reply) {
  const std::uint64_t id = requestCount_++;
  base::Completer<int> completer;
  reply = completer.task();
  (command ? commandReplies_ : propertyReplies_).emplace(id, std::move(completer));
  return id;
}

base::Task<int> NativePlayer::finishRequest(bool command, std::uint64_t id, base::Task<int> reply, int sent,
                                            std::string description) {
  if (sent < 0) {
    (command ? commandReplies_ : propertyReplies_).erase(id);
    logCode(sent, description);
    co_return sent;
  }
  const int code = co_await reply;
  logCode(code, description);
  co_return code;
}

base::Task<int> NativePlayer::sendCommand(std::vector<std::string> arguments) {
  requireAlive();
  base::Task<int> reply;
  const std::uint64_t id = registerReply(true, reply);
  auto vector = argv(arguments);
  const int sent = MpvApi::get().command_async(handle_->mpv, id, vector.data());
  return finishRequest(true, id, std::move(reply), sent, "command(" + base::text::join(arguments, ", ") + ")");
}

base::Task<int> NativePlayer::sendProperty(std::string name, Value value) {
  requireAlive();
  const auto& api = MpvApi::get();
  base::Task<int> reply;
  const std::uint64_t id = registerReply(false, reply);
  // libmpv copies the value before the call returns.
  int sent = 0;
  if (auto* b = std::get_if<bool>(&value)) {
    int flag = *b ? 1 : 0;
    sent = api.set_property_async(handle_->mpv, id, name.c_str(), MPV_FORMAT_FLAG, &flag);
  } else if (auto* i = std::get_if<std::int64_t>(&value)) {
    sent = api.set_property_async(handle_->mpv, id, name.c_str(), MPV_FORMAT_INT64, i);
  } else if (auto* d = std::get_if<double>(&value)) {
    sent = api.set_property_async(handle_->mpv, id, name.c_str(), MPV_FORMAT_DOUBLE, d);
  } else {
    const char* text = std::get<std::string>(value).c_str();
    sent = api.set_property_async(handle_->mpv, id, name.c_str(), MPV_FORMAT_STRING, static_cast<void*>(&text));
  }
  return finishRequest(false, id, std::move(reply), sent, "setProperty(" + name + ")");
}

base::Task<> NativePlayer::command(std::vector<std::string> arguments) {
  co_await prologue();
  co_await sendCommand(std::move(arguments));
}

// Neither waits on the UI thread for libmpv's core, which can be busy for tens of milliseconds in a decode: the set
// goes in order with the other requests and its reply is awaited, and the read runs on a worker.
base::Task<> NativePlayer::setProperty(std::string name, std::string value) {
  co_await prologue();
  base::Task<int> reply;
  const std::uint64_t id = registerReply(false, reply);
  const char* text = value.c_str();
  // libmpv copies the value before the call returns; a refusal changes nothing, as a set of a text always did.
  if (MpvApi::get().set_property_async(handle_->mpv, id, name.c_str(), MPV_FORMAT_STRING, static_cast<void*>(&text)) <
      0) {
    propertyReplies_.erase(id);
    co_return;
  }
  co_await reply;
}

base::Task<std::string> NativePlayer::getProperty(std::string name) {
  co_await prologue();
  co_return co_await base::runInWorker([handle = handle_, name = std::move(name)] {
    MpvString text{MpvApi::get().get_property_string(handle->mpv, name.c_str())};
    return text.text ? std::string(text.text) : std::string();
  });
}

std::string NativePlayer::propertyNow(const std::string& name) {
  if (disposed_ || !handle_) return {};
  MpvString text{MpvApi::get().get_property_string(handle_->mpv, name.c_str())};
  return text.text ? std::string(text.text) : std::string();
}

int NativePlayer::commandNow(const std::vector<std::string>& arguments) {
  if (disposed_ || !handle_) return MPV_ERROR_UNINITIALIZED;
  auto vector = argv(arguments);
  return MpvApi::get().command(handle_->mpv, vector.data());
}

base::Task<> NativePlayer::observeChanges(std::string name, std::function<void()> changed) {
  co_await prologue();
  if (observers_.contains(name)) throw std::invalid_argument("property: Already observed: " + name);
  observers_.emplace(name, std::move(changed));
  // A reply id of its own, so that these reports never mix with the valued observations of the same name.
  MpvApi::get().observe_property(handle_->mpv, replyIdOf(name) ^ 1, name.c_str(), MPV_FORMAT_NONE);
}

std::optional<NativePlayer::CacheState> NativePlayer::cacheStateNow() {
  if (disposed_ || !handle_) return std::nullopt;
  const auto& api = MpvApi::get();
  mpv_node node{};
  if (api.get_property(handle_->mpv, "demuxer-cache-state", MPV_FORMAT_NODE, &node) < 0) return std::nullopt;
  const Node state = Node::of(node);
  api.free_node_contents(&node);
  if (state.format != MPV_FORMAT_NODE_MAP) return std::nullopt;
  CacheState out;
  if (const Node* eof = state.find("eof-cached"); eof && eof->format == MPV_FORMAT_FLAG) out.eofCached = eof->integer;
  if (const Node* ranges = state.find("seekable-ranges"); ranges && ranges->format == MPV_FORMAT_NODE_ARRAY) {
    for (const auto& range : ranges->items) {
      const Node* start = range.find("start");
      const Node* end = range.find("end");
      if (!start || !end || start->format != MPV_FORMAT_DOUBLE || end->format != MPV_FORMAT_DOUBLE) return std::nullopt;
      out.ranges.emplace_back(start->real, end->real);
    }
  }
  return out;
}

std::optional<int> NativePlayer::entryIndex(std::int64_t entryId) {
  if (!handle_) return std::nullopt;
  const auto& api = MpvApi::get();
  mpv_node node{};
  if (api.get_property(handle_->mpv, "playlist", MPV_FORMAT_NODE, &node) < 0) return std::nullopt;
  const Node list = Node::of(node);
  api.free_node_contents(&node);
  for (std::size_t i = 0; i < list.items.size(); ++i)
    if (list.items[i].int64("id") == entryId) return static_cast<int>(i);
  return std::nullopt;
}

}  // namespace player
