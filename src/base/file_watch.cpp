/*
 * Turns GIO's events for a folder into one delayed call per burst of changes. The constructor
 * connects the signal with a raw pointer to the Monitor; onEvent filters by event kind and name,
 * then arms a timer that calls the listener. The destructor disconnects the signal while the
 * Monitor still exists.
 */
#include "base/file_watch.hpp"

#include <gio/gio.h>

#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/log.hpp"

namespace base {

namespace {

/// Changes this close together are told once: a write of the file is several events.
constexpr Duration kSettle = std::chrono::milliseconds(150);

}  // namespace

struct FileWatch::Monitor {
  std::string name;
  std::function<void()> changed;
  // Null when the folder could not be watched; the destructor then has nothing to undo.
  GFileMonitor* monitor = nullptr;
  Timer settling;
  bool pending = false;

  static void onEvent(GFileMonitor*, GFile* file, GFile*, GFileMonitorEvent event, gpointer data) {
    auto* self = static_cast<Monitor*>(data);
    if (event != G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT && event != G_FILE_MONITOR_EVENT_CREATED &&
        event != G_FILE_MONITOR_EVENT_CHANGED && event != G_FILE_MONITOR_EVENT_MOVED_IN &&
        event != G_FILE_MONITOR_EVENT_RENAMED)
      return;
    char* base = g_file_get_basename(file);
    const bool ours = base && std::string_view(base).starts_with(self->name);
    g_free(base);
    // Later events do not push the timer back: events at 0, 50 and 140 ms give one call at about
    // 150 ms, so a file written without pause is still reported.
    if (!ours || self->pending) return;
    self->pending = true;
    self->settling = after(kSettle, [self] {
      // Cleared before the call, so that an event arriving from here on arms a new timer.
      self->pending = false;
      self->changed();
    });
  }
};

FileWatch::FileWatch(const std::filesystem::path& file, std::function<void()> changed)
    : monitor_(std::make_unique<Monitor>()) {
  monitor_->name = file.filename().string();
  monitor_->changed = std::move(changed);
  GFile* folder = g_file_new_for_path(file.parent_path().c_str());
  GError* error = nullptr;
  monitor_->monitor = g_file_monitor_directory(folder, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
  g_object_unref(folder);
  if (!monitor_->monitor) {
    log("the changes of {} are not followed: {}", displayPath(file), error ? error->message : "no monitor");
    if (error) g_error_free(error);
    return;
  }
  g_signal_connect(monitor_->monitor, "changed", G_CALLBACK(&Monitor::onEvent), monitor_.get());
}

FileWatch::~FileWatch() {
  if (!monitor_->monitor) return;
  g_signal_handlers_disconnect_by_data(monitor_->monitor, monitor_.get());
  g_file_monitor_cancel(monitor_->monitor);
  g_object_unref(monitor_->monitor);
}

}  // namespace base
