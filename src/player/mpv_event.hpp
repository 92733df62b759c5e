// One libmpv event copied into plain values, so that it outlives the next mpv_wait_event and can be handed to
// coroutines. Private to this folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <mpv/client.h>

namespace player {

/// A copy of an mpv_node: the format, the scalar of that format, and for lists and maps their items (with the
/// keys of a map in `keys`, one for each item).
struct Node {
  mpv_format format = MPV_FORMAT_NONE;
  std::string text;
  std::int64_t integer = 0;
  double real = 0;
  std::vector<Node> items;
  std::vector<std::string> keys;

  static Node of(const mpv_node& node);
  /// The item under `key` of a map, or nothing.
  const Node* find(const std::string& key) const;
  std::optional<std::string> string(const std::string& key) const;
  std::optional<std::int64_t> int64(const std::string& key) const;
};

struct MpvEvent {
  mpv_event_id id = MPV_EVENT_NONE;
  int error = 0;
  std::uint64_t reply = 0;
  // MPV_EVENT_PROPERTY_CHANGE
  std::string name;
  Node value;  // of the property, in the format it was observed with
  // MPV_EVENT_END_FILE
  int reason = 0;
  std::int64_t entryId = 0;
  // MPV_EVENT_LOG_MESSAGE
  std::string prefix, level, text;
  // MPV_EVENT_HOOK (name in `name`)
  std::uint64_t hookId = 0;

  static MpvEvent of(const mpv_event& event);
};

}  // namespace player
