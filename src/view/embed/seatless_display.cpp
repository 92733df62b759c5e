#include "view/embed/seatless_display.hpp"

#include <cstring>
#include <string_view>

#include <gtk/gtk.h>

namespace {

/// The assertion the toolkit's keymap makes when it asks the default seat for its keyboard.
constexpr std::string_view kKeyboardAsked = "gdk_seat_get_keyboard: ";

std::string_view field(const GLogField* fields, gsize count, const char* key) {
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, key) != 0 || !fields[i].value) continue;
    const auto* text = static_cast<const char*>(fields[i].value);
    return fields[i].length < 0 ? std::string_view(text)
                                : std::string_view(text, static_cast<size_t>(fields[i].length));
  }
  return {};
}

bool withoutSeat() {
  GdkDisplay* display = gdk_display_get_default();
  return display && !gdk_display_get_default_seat(display);
}

// The last step of every message, after whatever handler a test or library put in place has seen it.
GLogWriterOutput write(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  if ((level & G_LOG_LEVEL_CRITICAL) && field(fields, count, "GLIB_DOMAIN") == "Gdk" &&
      field(fields, count, "MESSAGE").starts_with(kKeyboardAsked) && withoutSeat())
    return G_LOG_WRITER_HANDLED;
  return g_log_writer_default(level, fields, count, data);
}

}  // namespace

namespace view::embed {

void quietSeatlessDisplays() {
  static const bool set = [] {
    g_log_set_writer_func(write, nullptr, nullptr);
    return true;
  }();
  (void)set;
}

}  // namespace view::embed
