/*
 * Collects the files and the link named on a command line and offers them to a running copy of the
 * program over the session bus. `offerOf` does the filtering, and `handOver` relies on it for
 * valid UTF-8 when it builds the D-Bus arguments. One start makes one call, chosen by `methodFor`,
 * and `takenBy` turns the reply into the answer. A missing bus or a failed call counts as not
 * taken.
 */
#include "launcher/hand_over.hpp"

#include <memory>

#include <gio/gio.h>

namespace launcher {

namespace {

constexpr const char* kLinkPrefix = "kestrune:";
constexpr const char* kFilePrefix = "file:";

// The launcher links nothing of the program but the embedding, so it keeps its own match rather than base's.
bool startsWithIgnoringCase(const std::string& text, const char* prefix) {
  const std::size_t n = std::char_traits<char>::length(prefix);
  return text.size() >= n && g_ascii_strncasecmp(text.c_str(), prefix, n) == 0;
}

/// The local path an argument names, or none.
std::optional<std::string> pathOf(const std::string& argument, const std::string& currentFolder) {
  if (startsWithIgnoringCase(argument, kFilePrefix)) {
    // Percent escapes are decoded, so "%20" becomes a space; a malformed address gives null.
    gchar* path = g_filename_from_uri(argument.c_str(), nullptr, nullptr);
    if (!path) return std::nullopt;
    std::string out(path);
    g_free(path);
    return out;
  }
  // Without this test a link would be taken for a relative file name under the current folder.
  if (startsWithIgnoringCase(argument, kLinkPrefix)) return std::nullopt;
  // `currentFolder` must be absolute. "../a.flac" from "/music/new" becomes "/music/a.flac".
  gchar* path = g_canonicalize_filename(argument.c_str(), currentFolder.c_str());
  std::string out(path);
  g_free(path);
  return out;
}

}  // namespace

Offer offerOf(const std::vector<std::string>& arguments, const std::string& currentFolder) {
  Offer offer;
  for (const auto& arg : arguments) {
    if (arg.size() <= kLongestArgument && startsWithIgnoringCase(arg, kLinkPrefix) &&
        g_utf8_validate(arg.data(), static_cast<gssize>(arg.size()), nullptr)) {
      offer.link = arg;
      break;
    }
  }
  for (const auto& arg : arguments) {
    // The limit counts accepted files, not arguments.
    if (offer.files.size() >= kMostFiles) break;
    // A leading dash marks an option, so a file called "-a.flac" has to be given as "./-a.flac".
    if (arg.empty() || arg[0] == '-' || arg.size() > kLongestArgument) continue;
    auto path = pathOf(arg, currentFolder);
    if (!path || !g_file_test(path->c_str(), G_FILE_TEST_IS_REGULAR)) continue;
    // A D-Bus string must be UTF-8; such a file is left to a local start, which reads its name as bytes.
    if (!g_utf8_validate(path->data(), static_cast<gssize>(path->size()), nullptr)) continue;
    offer.files.push_back(std::move(*path));
  }
  return offer;
}

std::string methodFor(const Offer& offer) {
  if (!offer.files.empty()) return "OpenFiles";
  if (offer.link) return "OpenLink";
  return "ShowHidden";
}

bool takenBy(GVariant* reply, bool hadLink) {
  if (!reply) return false;
  if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)"))) {
    gboolean taken = FALSE;
    g_variant_get(reply, "(b)", &taken);
    return taken;
  }
  // A reply without a boolean counts as taken only when the offer had a link.
  return hadLink;
}

bool handOver(const Offer& offer) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  const std::string method = methodFor(offer);
  GVariant* args = nullptr;
  if (method == "OpenFiles") {
    GVariantBuilder paths;
    g_variant_builder_init(&paths, G_VARIANT_TYPE("as"));
    for (const auto& file : offer.files) g_variant_builder_add(&paths, "s", file.c_str());
    // The new variant uses up the builder and starts as a floating reference, which the call below
    // takes over, so neither is released here.
    args = g_variant_new("(as)", &paths);
  } else if (method == "OpenLink") {
    args = g_variant_new("(s)", offer.link->c_str());
  }
  // Without auto-start the bus launches nothing when nobody owns the name: the call fails, the
  // reply is null and `takenBy` answers false.
  GVariant* reply = g_dbus_connection_call_sync(bus, kBusName, kObjectPath, kInterface, method.c_str(), args, nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr);
  const bool taken = takenBy(reply, offer.link.has_value());
  if (reply) g_variant_unref(reply);
  g_object_unref(bus);
  return taken;
}

}  // namespace launcher
