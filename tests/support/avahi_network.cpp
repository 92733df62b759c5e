/*
 * Runs a private D-Bus system bus and an avahi-daemon in namespaces of its own, so that tests can
 * announce services without touching the machine's network. The bus starts first, because the
 * daemon, this process and each publisher find one another through its address. Construction ends
 * only once the daemon reports that it runs. After that each published service is a child process,
 * whose pid is the handle that withdraws it.
 */
#include "support/avahi_network.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <glib.h>

#include "support/child_process.hpp"
#include "support/session_bus.hpp"

namespace support {
namespace {

// The daemon's view of the machine: the avahi user as root (it wants its runtime folder owned by that user), a
// private /run, and two ends of a veth pair to announce on.
constexpr const char* kNamespaceScript = R"(set -e
folder="$1"
ip link set lo up
ip link add kz0 type veth peer name kz1
ip addr add 10.77.0.1/24 dev kz0
ip addr add 10.77.0.2/24 dev kz1
ip link set kz0 up
ip link set kz1 up
sed 's/^avahi:x:[0-9]*:[0-9]*:/avahi:x:0:0:/' /etc/passwd > "$folder/passwd"
sed 's/^avahi:x:[0-9]*:/avahi:x:0:/' /etc/group > "$folder/group"
mkdir -p "$folder/run"
mount --bind "$folder/passwd" /etc/passwd
mount --bind "$folder/group" /etc/group
mount --bind "$folder/run" /run
exec avahi-daemon --no-drop-root --no-chroot --no-rlimits --no-proc-title
)";

// The open policy lets the daemon own org.freedesktop.Avahi under whatever user it runs as;
// without an allow rule for owning, the bus would refuse the name.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

// Starts a program without waiting for it and throws when it cannot start. The child is not reaped
// by GLib, so its pid stays valid until `stop` ends it.
int spawn(std::vector<std::string> argv, const std::vector<std::string>& extraEnv = {}) {
  std::vector<gchar*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  gchar** env = g_get_environ();
  for (const auto& entry : extraEnv) {
    // Splits at the first equals sign only, so "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/tmp/a/bus"
    // keeps "unix:path=/tmp/a/bus" as its value. Each entry must contain one.
    const auto equals = entry.find('=');
    env = g_environ_setenv(env, entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), TRUE);
  }
  GPid pid = 0;
  GError* error = nullptr;
  const bool ok = g_spawn_async(nullptr, args.data(), env,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                         G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                                endWithTest, thisProcess(), &pid, &error);
  g_strfreev(env);
  if (!ok) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error(argv[0] + " did not start: " + message);
  }
  return pid;
}

// Clearing the pid makes a second call on the same variable do nothing.
void stop(int& pid) {
  if (pid <= 0) return;
  endChild(pid);
  pid = 0;
}

// Whether Avahi answers on the bus and says it runs (state 2).
bool avahiRuns(GDBusConnection* bus) {
  // Errors are dropped on purpose: until the daemon has taken its name the call fails, which just
  // means not yet. Each call waits at most one second.
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.Avahi", "/", "org.freedesktop.Avahi.Server", "GetState",
                                  nullptr, G_VARIANT_TYPE("(i)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  if (reply == nullptr) return false;
  gint32 state = 0;
  g_variant_get(reply, "(i)", &state);
  g_variant_unref(reply);
  return state == 2;
}

}  // namespace

AvahiNetwork& AvahiNetwork::shared() {
  // Built on the first call and destroyed at program exit. When the constructor throws, the next
  // call tries again from the start.
  static AvahiNetwork network;
  return network;
}

AvahiNetwork::AvahiNetwork() {
  std::string pattern = (std::filesystem::temp_directory_path() / "avahi-XXXXXX").string();
  // g_mkdtemp writes the chosen name over the X's in place, hence the mutable string.
  if (g_mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder for the home network");
  folder_ = pattern;
  // Both streams are temporaries, closed at the end of their statement, so the files are complete
  // before a child reads them.
  std::ofstream(folder_ + "/bus.conf") << kBusConfig;
  std::ofstream(folder_ + "/network.sh") << kNamespaceScript;
  BusDaemon bus = startBusDaemon({"--config-file=" + folder_ + "/bus.conf", "--address=unix:path=" + folder_ + "/bus"});
  bus_ = bus.pid;
  address_ = bus.address;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
  // unshare -rnm maps the current user to root inside new user, network and mount namespaces, so
  // the script can add links and bind mounts that the rest of the machine does not see. The last
  // argument becomes the script's $1.
  daemon_ =
      spawn({"unshare", "-rnm", "--", "sh", folder_ + "/network.sh", folder_}, {"DBUS_SYSTEM_BUS_ADDRESS=" + address_});
  // The program keeps its system bus past the daemon's end, as a desktop's outlives its programs.
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (connection == nullptr) throw std::runtime_error("the private system bus does not answer");
  // By default GIO ends the process when a shared bus connection closes, and the destructor stops
  // this bus.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  for (int tries = 0; !avahiRuns(connection); ++tries) {
    // Gives up after 101 pauses of 100 ms, about ten seconds plus the time the calls take.
    if (tries > 100) throw std::runtime_error("avahi-daemon did not start in its namespace");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  g_object_unref(connection);
}

AvahiNetwork::~AvahiNetwork() {
  stop(daemon_);
  stop(bus_);
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

// Returns as soon as avahi-publish has started, so the service may not be visible yet. The
// publisher runs outside the namespace and reaches the daemon over the bus. A `txt` entry of "id"
// and "7" becomes the argument "id=7".
int AvahiNetwork::publish(const std::string& name, int port, const std::map<std::string, std::string>& txt) {
  std::vector<std::string> argv = {"avahi-publish", "-s", name, "_kzserver._tcp", std::to_string(port)};
  for (const auto& [key, value] : txt) argv.push_back(key + "=" + value);
  return spawn(argv, {"DBUS_SYSTEM_BUS_ADDRESS=" + address_});
}

// Clears only its own copy of the handle, so the caller must not pass the same one again.
void AvahiNetwork::withdraw(int handle) { stop(handle); }

}  // namespace support
