// The table of libmpv functions, bound from the library the player library resolved. Private to this folder:
// it includes the libmpv header, which no header outside player/ may see.
#pragma once

#include <memory>
#include <string>

#include <mpv/client.h>

namespace player {

struct MpvApi {
  decltype(&::mpv_client_api_version) client_api_version;
  decltype(&::mpv_error_string) error_string;
  decltype(&::mpv_free) free;
  decltype(&::mpv_create) create;
  decltype(&::mpv_initialize) initialize;
  decltype(&::mpv_terminate_destroy) terminate_destroy;
  decltype(&::mpv_set_option_string) set_option_string;
  decltype(&::mpv_command) command;
  decltype(&::mpv_command_async) command_async;
  decltype(&::mpv_set_property) set_property;
  decltype(&::mpv_set_property_string) set_property_string;
  decltype(&::mpv_set_property_async) set_property_async;
  decltype(&::mpv_get_property) get_property;
  decltype(&::mpv_get_property_string) get_property_string;
  decltype(&::mpv_observe_property) observe_property;
  decltype(&::mpv_unobserve_property) unobserve_property;
  decltype(&::mpv_request_log_messages) request_log_messages;
  decltype(&::mpv_wait_event) wait_event;
  decltype(&::mpv_wakeup) wakeup;
  decltype(&::mpv_set_wakeup_callback) set_wakeup_callback;
  decltype(&::mpv_hook_add) hook_add;
  decltype(&::mpv_hook_continue) hook_continue;
  decltype(&::mpv_free_node_contents) free_node_contents;

  /// The table of the library the player library resolved (bound once, kept for the run).
  /// Throws `NotInitialized` before the library was resolved.
  static const MpvApi& get();

  /// Whether this libmpv's af-command takes a target filter inside a labelled entry (0.35 does not).
  bool hasFilterCommandTarget() const;
  /// Keeps libmpv's scripts from loading in a handle not yet initialised: the player uses none of them.
  void loadNoScripts(mpv_handle* handle) const;
};

/// A libmpv string answer, released with mpv_free.
struct MpvString {
  char* text = nullptr;
  ~MpvString() {
    if (text) MpvApi::get().free(text);
  }
};

}  // namespace player
