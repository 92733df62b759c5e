/*
 * Decides from the form of a URI how to test its source: local paths are checked on a worker
 * thread, http and https by opening a connection through GIO, both within the caller's time limit.
 * For a missing file the answer comes from the directory that volumeOf derives from the path's
 * text alone. A separate helper shortens drive roots for display.
 */
#include "playback/source_probe.hpp"

#include <filesystem>
#include <memory>
#include <vector>

#include <gio/gio.h>

#include "base/async.hpp"
#include "base/completer.hpp"
#include "base/error.hpp"
#include "base/uri.hpp"
#include "base/worker.hpp"

namespace playback {
namespace {

// Lives on the heap because GIO's callback can come after the waiting coroutine has timed out;
// onConnected takes ownership and frees it.
struct Connecting {
  base::Completer<bool> answered;
};

void onConnected(GObject* client, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Connecting> connecting(static_cast<Connecting*>(data));
  GError* error = nullptr;
  GSocketConnection* connection = g_socket_client_connect_to_uri_finish(G_SOCKET_CLIENT(client), result, &error);
  if (connection) {
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    g_object_unref(connection);
  }
  if (error) g_error_free(error);
  connecting->answered.complete(connection != nullptr);
}

base::Task<bool> portOpens(std::string uri, int defaultPort, base::Duration limit) {
  GSocketClient* client = g_socket_client_new();
  GCancellable* cancellable = g_cancellable_new();
  auto* connecting = new Connecting;
  // Taken before the connect starts: once onConnected has run, the object behind this pointer is
  // gone.
  auto answered = connecting->answered.task();
  g_socket_client_connect_to_uri_async(client, uri.c_str(), static_cast<guint16>(defaultPort), cancellable, onConnected,
                                       connecting);
  bool opens = false;
  try {
    opens = co_await base::withTimeout(answered, limit);
  } catch (const base::TimeoutError&) {
    // Cancelling still leads to onConnected, with an error, which frees the state; GIO keeps its
    // own references until then, so both can be released below.
    g_cancellable_cancel(cancellable);
  }
  g_object_unref(cancellable);
  g_object_unref(client);
  co_return opens;
}

}  // namespace

base::Task<bool> sourceAnswers(std::string uri, base::Duration limit) {
  const auto scheme = uri.substr(0, uri.find(':'));
  if (uri.starts_with("/") || scheme == "file") {
    const auto path = uri.starts_with("/") ? std::optional<std::filesystem::path>(uri) : base::uri::toPath(uri);
    if (!path) co_return false;
    try {
      co_return co_await base::withTimeout(base::runInWorker([path = *path] {
                                             std::error_code error;
                                             // The error_code overloads turn a file-system failure
                                             // into false instead of an exception.
                                             if (std::filesystem::exists(path, error)) return true;
                                             return std::filesystem::is_directory(volumeOf(path.string()), error);
                                           }),
                                           limit);
    } catch (const base::TimeoutError&) {
      co_return false;
    }
  }
  if (scheme != "http" && scheme != "https") co_return true;
  co_return co_await portOpens(uri, scheme == "https" ? 443 : 80, limit);
}

// The root is itself a part, so /mnt/disk/a.flac splits into four and joined(3) gives /mnt/disk. A
// path too short to name a disk, such as /media/user, gives /.
std::string volumeOf(const std::string& path) {
  std::vector<std::string> parts;
  for (const auto& part : std::filesystem::path(path)) parts.push_back(part.string());
  if (parts.empty() || parts[0] != "/") return "/";
  auto joined = [&](std::size_t count) {
    std::filesystem::path out;
    for (std::size_t i = 0; i < count; ++i) out /= parts[i];
    return out.string();
  };
  if (parts.size() >= 3 && parts[1] == "Volumes") return joined(3);
  if (parts.size() >= 4 && parts[1] == "media") return joined(4);
  if (parts.size() >= 5 && parts[1] == "run" && parts[2] == "media") return joined(5);
  if (parts.size() >= 3 && parts[1] == "mnt") return joined(3);
  return "/";
}

// Both "C:" and "C:\" give "C:", while "C:\Music" is longer than a root and stays whole.
std::string volumeName(const std::string& text) {
  const bool letter = !text.empty() && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
  if (letter && text.size() >= 2 && text[1] == ':' && (text.size() == 2 || (text.size() == 3 && text[2] == '\\')))
    return text.substr(0, 2);
  return text;
}

}  // namespace playback
