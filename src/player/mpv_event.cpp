/*
 * Copies libmpv's event and node structures into values that own their memory. MpvEvent::of picks
 * the payload by event id and hands node properties to Node::of, which walks lists and maps
 * recursively. Fields that an event does not carry keep their defaults, so a reader has to check
 * the id or format first.
 */
#include "player/mpv_event.hpp"

namespace player {

Node Node::of(const mpv_node& node) {
  Node out;
  out.format = node.format;
  switch (node.format) {
    case MPV_FORMAT_STRING:
    case MPV_FORMAT_OSD_STRING:
      out.text = node.u.string ? node.u.string : "";
      break;
    // Flags and integers share one field; only the format tells them apart.
    case MPV_FORMAT_FLAG:
      out.integer = node.u.flag;
      break;
    case MPV_FORMAT_INT64:
      out.integer = node.u.int64;
      break;
    case MPV_FORMAT_DOUBLE:
      out.real = node.u.double_;
      break;
    case MPV_FORMAT_NODE_ARRAY:
    case MPV_FORMAT_NODE_MAP:
      if (node.u.list != nullptr) {
        for (int i = 0; i < node.u.list->num; ++i) {
          out.items.push_back(of(node.u.list->values[i]));
          // Pushed in step with the item, so that keys[i] names items[i], which find relies on.
          if (node.format == MPV_FORMAT_NODE_MAP && node.u.list->keys) out.keys.emplace_back(node.u.list->keys[i]);
        }
      }
      break;
    default:
      break;
  }
  return out;
}

// The pointer refers into this node's own items and is valid only while they stay in place. With
// duplicate keys the first one wins.
const Node* Node::find(const std::string& key) const {
  if (format != MPV_FORMAT_NODE_MAP) return nullptr;
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return &items[i];
  return nullptr;
}

std::optional<std::string> Node::string(const std::string& key) const {
  const Node* item = find(key);
  if (item == nullptr || item->format != MPV_FORMAT_STRING) return std::nullopt;
  return item->text;
}

// The format must match exactly: a flag gives nothing here although its value is also in
// `integer`, so setShuffle reads "playing" through find.
std::optional<std::int64_t> Node::int64(const std::string& key) const {
  const Node* item = find(key);
  if (item == nullptr || item->format != MPV_FORMAT_INT64) return std::nullopt;
  return item->integer;
}

MpvEvent MpvEvent::of(const mpv_event& event) {
  MpvEvent out;
  out.id = event.event_id;
  out.error = event.error;
  out.reply = event.reply_userdata;
  switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
      const auto* property = static_cast<const mpv_event_property*>(event.data);
      out.name = property->name;
      out.value.format = property->format;
      // An unavailable property comes without data; the value then keeps its default scalar, and
      // its format is what shows this.
      if (property->data != nullptr) {
        switch (property->format) {
          case MPV_FORMAT_FLAG:
            out.value.integer = *static_cast<const int*>(property->data);
            break;
          case MPV_FORMAT_INT64:
            out.value.integer = *static_cast<const std::int64_t*>(property->data);
            break;
          case MPV_FORMAT_DOUBLE:
            out.value.real = *static_cast<const double*>(property->data);
            break;
          case MPV_FORMAT_STRING:
            out.value.text = *static_cast<char* const*>(property->data);
            break;
          case MPV_FORMAT_NODE:
            // Replaces the whole value, format included: a map observed as MPV_FORMAT_NODE arrives
            // as MPV_FORMAT_NODE_MAP.
            out.value = Node::of(*static_cast<const mpv_node*>(property->data));
            break;
          default:
            break;
        }
      }
      break;
    }
    case MPV_EVENT_START_FILE: {
      if (event.data != nullptr) out.entryId = static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id;
      break;
    }
    case MPV_EVENT_END_FILE: {
      const auto* end = static_cast<const mpv_event_end_file*>(event.data);
      out.reason = end->reason;
      // libmpv fills in the end event's own error only when the reason is an error; otherwise the
      // general event error stands.
      out.error = end->reason == MPV_END_FILE_REASON_ERROR ? end->error : out.error;
      out.entryId = end->playlist_entry_id;
      break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
      const auto* message = static_cast<const mpv_event_log_message*>(event.data);
      out.prefix = message->prefix;
      out.level = message->level;
      out.text = message->text;
      break;
    }
    case MPV_EVENT_HOOK: {
      const auto* hook = static_cast<const mpv_event_hook*>(event.data);
      out.name = hook->name;
      // Needed to answer with mpv_hook_continue; libmpv holds the file's loading until that call.
      out.hookId = hook->id;
      break;
    }
    default:
      break;
  }
  return out;
}

}  // namespace player
