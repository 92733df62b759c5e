/*
 * Starts a private bus daemon, registers an object on it that answers Inhibit, and hands each
 * caller the write end of a new pipe. The matching read ends stay in shared static state, where
 * polling them tells which inhibitors are still open. Calls arrive through the GLib main context,
 * so whoever waits for one has to keep that context turning. Teardown drops both connections
 * before it stops the daemon.
 */
#include "support/logind_stand_in.hpp"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include "support/session_bus.hpp"

namespace support {
namespace {

// Kept for the whole program rather than in the environment object, because the D-Bus callback
// gets no user data and the query methods are static.
struct State {
  // One entry per Inhibit call, in the order of its arguments: what, who, why, mode.
  std::vector<std::vector<std::string>> calls;
  /// The read ends of the inhibitors handed out: one hangs up when every copy of its write end is closed.
  std::vector<int> ends;
};

State& state() {
  static State kept;
  return kept;
}

// Four strings go in and one handle (`h`) comes out. GDBus checks incoming calls against this
// description, so it has to agree with the format strings in `onCall`.
const char* const kIntrospection =
    "<node><interface name='org.freedesktop.login1.Manager'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='h' direction='out'/></method>"
    "</interface></node>";

// Records the arguments first, then makes the pipe, so a call whose pipe fails is still listed in
// `calls()` although it adds nothing to `held()`.
void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
            GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "Inhibit") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no");
    return;
  }
  // `&s` borrows the strings from `parameters`, which is why these pointers are not freed; the
  // `push_back` below copies them.
  const gchar *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
  g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
  state().calls.push_back({what, who, why, mode});
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "no pipe");
    return;
  }
  // The read end stays here for `held()` to poll. Nothing is ever written to the pipe, so the only
  // event it can report is the hang-up.
  state().ends.push_back(ends[0]);
  GUnixFDList* list = g_unix_fd_list_new_from_array(&ends[1], 1);  // takes the write end
  // The 0 is an index into the descriptor list, not a descriptor. The reply holds its own
  // reference to the list, so ours is dropped right after.
  g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), list);
  g_object_unref(list);
}

const GDBusInterfaceVTable kTable = {onCall, nullptr, nullptr, {}};

}  // namespace

const std::vector<std::vector<std::string>>& LogindStandIn::calls() { return state().calls; }

// Polls with a timeout of 0, so it never blocks. With three pipes handed out and the write end of
// one closed everywhere, two polls return 0 and the result is 2.
int LogindStandIn::held() {
  int count = 0;
  for (const int fd : state().ends) {
    pollfd end{.fd = fd, .events = POLLIN, .revents = 0};
    if (::poll(&end, 1, 0) == 0) ++count;  // neither data nor a hang-up: a write end is still open
  }
  return count;
}

// Turns the default main context without blocking between checks, so that D-Bus calls and replies
// still pending there can go through while it waits.
bool LogindStandIn::heldBecomes(int count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (held() != count) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(5 * 1000);
  }
  return true;
}

// The order matters: the daemon has to run before its address is exported, the object is
// registered before the name is requested, and the shared connection is opened last. Each failure
// to connect or to get a reply about the name throws.
void LogindStandIn::SetUp() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "system-bus";
  std::filesystem::create_directories(folder);
  const auto config = folder / "bus.conf";
  // The `own` rule is what lets the service connection below take the login manager's name on this
  // bus.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>system</type><listen>unix:tmpdir="
                        << folder.string()
                        << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  daemon_ = startBusDaemon({"--config-file=" + config.string()});
  const auto& line = daemon_.address;
  // Has to come before the first `g_bus_get_sync` for the system bus: GLib shares one connection
  // per bus, and it goes to the address found when it is opened.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", line.c_str(), 1);

  // The stand-in's own connection, apart from the one the program shares.
  GError* error = nullptr;
  service_ = g_dbus_connection_new_for_address_sync(
      line.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (service_ == nullptr) {
    // Copied because `g_error_free` releases the message along with the error.
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("the private system bus does not answer: " + message);
  }
  g_dbus_connection_set_exit_on_close(service_, FALSE);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // Registered before the name is requested, so that a caller who sees the name finds the object
  // behind it. The registration keeps its own reference to the interface, so the node can be
  // released.
  registration_ = g_dbus_connection_register_object(service_, "/org/freedesktop/login1", node->interfaces[0], &kTable,
                                                    nullptr, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  GVariant* owned =
      g_dbus_connection_call_sync(service_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 4u),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (owned == nullptr) throw std::runtime_error("the login manager's name cannot be had");
  g_variant_unref(owned);
  // The program must outlive its bus at the end: GDBus would otherwise exit when the daemon goes.
  client_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (client_ == nullptr) throw std::runtime_error("the private system bus does not answer");
  g_dbus_connection_set_exit_on_close(client_, FALSE);
}

// Copes with a `SetUp` that stopped halfway: null connections and a zero registration are skipped.
void LogindStandIn::TearDown() {
  if (service_ != nullptr) {
    if (registration_ != 0) g_dbus_connection_unregister_object(service_, registration_);
    g_object_unref(service_);
  }
  if (client_ != nullptr) g_object_unref(client_);
  service_ = client_ = nullptr;
  // With the list cleared, `held()` gives 0 from here on; the recorded calls remain.
  for (const int fd : state().ends) ::close(fd);
  state().ends.clear();
  stopBusDaemon(daemon_);
}

}  // namespace support
