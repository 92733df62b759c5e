/*
 * Runs a dbus-daemon as a child process and makes it the session bus of the test program. SetUp
 * starts the daemon, stores and exports the address it printed, and only then opens GLib's shared
 * session connection, because GLib looks the address up in the environment. TearDown releases that
 * connection before it ends the daemon.
 */
#include "support/session_bus.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

#include <gio/gio.h>

#include "support/child_process.hpp"

namespace support {
namespace {

std::string& busAddress() {
  static std::string address;
  return address;
}

}  // namespace

const std::string& PrivateSessionBus::address() { return busAddress(); }

BusDaemon startBusDaemon(const std::vector<std::string>& arguments) {
  // The daemon prints its address on stdout, which the spawn below turns into the pipe `out`;
  // --nofork keeps `pid` the daemon itself. The pointers borrow from `arguments`, which outlives
  // the spawn.
  std::vector<const gchar*> argv = {"dbus-daemon", "--nofork", "--print-address=1"};
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  GPid pid = 0;
  gint out = -1;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(
          nullptr, const_cast<gchar**>(argv.data()), nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
          endWithTest, thisProcess(), &pid, nullptr, &out, nullptr, &error)) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("dbus-daemon did not start: " + message);
  }
  BusDaemon daemon{.pid = pid, .address = {}};
  // Reads byte by byte up to the newline, since end of file comes only once the daemon closes its
  // stdout. A daemon that exits early ends the loop too and leaves the address empty.
  char c = 0;
  while (::read(out, &c, 1) == 1 && c != '\n') daemon.address += c;
  ::close(out);
  if (daemon.address.empty()) throw std::runtime_error("dbus-daemon gave no address");
  return daemon;
}

void stopBusDaemon(BusDaemon& daemon) {
  // A pid of 0 means nothing runs, so a second stop, or one after a failed start, does nothing.
  if (daemon.pid <= 0) return;
  endChild(daemon.pid);
  daemon.pid = 0;
}

void PrivateSessionBus::SetUp() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "session-bus";
  std::filesystem::create_directories(folder);
  const std::string listen = "--address=unix:dir=" + folder.string();
  // A session bus that knows no services to start: the session's own policy without its service folders.
  const auto config = folder / "no-services.conf";
  if (services_ == BusServices::none) {
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                             "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  }
  const std::string configArgument = "--config-file=" + config.string();
  // The --address argument overrides the `<listen>` of either configuration, so the socket lies in
  // `folder` in both cases.
  daemon_ = startBusDaemon({services_ == BusServices::none ? configArgument : "--session", listen});
  const auto& line = daemon_.address;
  busAddress() = line;
  setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
  // The program must outlive its bus at the end: GDBus would otherwise exit when the daemon goes.
  connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (connection_ == nullptr) throw std::runtime_error("the private session bus does not answer");
  g_dbus_connection_set_exit_on_close(connection_, FALSE);
}

void PrivateSessionBus::TearDown() {
  if (connection_ != nullptr) g_object_unref(connection_);
  connection_ = nullptr;
  stopBusDaemon(daemon_);
}

}  // namespace support
