/*
 * Bridges GDBus's C callbacks to C++ tasks, values and subscriptions, for both outgoing and
 * incoming traffic. An outgoing call passes through `prepare`, which converts the arguments and
 * sets up a completer; GIO's callback later takes that completer back and ends the task through
 * `valueOf`, with an error from `errorOf` if there was no reply. An incoming call enters at
 * `onMethodCall`, runs the exported object's handler and is answered by `answerCall` once the
 * handler's task ends. Callback state lives on the heap and belongs to GLib until the callback or
 * the free function takes it back. The returned subscriptions carry the step that undoes a
 * registration.
 */
#include "net/dbus.hpp"

#include <memory>
#include <optional>
#include <unistd.h>

#include <fmt/format.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include "base/completer.hpp"
#include "base/log.hpp"
#include "base/turns.hpp"
#include "net/dbus_variant.hpp"

namespace net {
namespace {

// The general error name, used where nothing more exact is known.
constexpr const char* kFailed = "org.freedesktop.DBus.Error.Failed";

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Turns a GLib error into a `DBusError` and leaves the original to its owner. An error sent by the
// other side keeps its D-Bus name; one raised locally by GIO has none, so a name is chosen from
// its code. A call that GIO itself gave up waiting for thus becomes `Error.Timeout`, which
// `timedOut` recognises.
DBusError errorOf(const GError* error) {
  gchar* remote = g_dbus_error_get_remote_error(error);
  std::string name = remote != nullptr ? remote : "";
  g_free(remote);
  if (name.empty()) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
      name = "org.freedesktop.DBus.Error.Timeout";
    else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
      name = "org.freedesktop.DBus.Error.Cancelled";
    else
      name = kFailed;
  }
  // Stripping rewrites the message in place and `error` is const, so it works on a copy.
  // "GDBus.Error:org.freedesktop.DBus.Error.Failed: Busy" becomes "Busy"; the name is read before
  // this, as it is part of what gets stripped.
  GError* copy = g_error_copy(error);
  g_dbus_error_strip_remote_error(copy);
  std::string text = copy->message;
  g_error_free(copy);
  return DBusError(std::move(name), text);
}

// Takes a reference of its own, so the caller still holds the one it came with and must release it
// itself.
std::shared_ptr<GDBusConnection> share(GDBusConnection* connection) {
  g_object_ref(connection);
  return std::shared_ptr<GDBusConnection>(connection, [](GDBusConnection* c) { g_object_unref(c); });
}

// One exported object: its interfaces and handlers, freed by GDBus when the last interface is unregistered.
struct Exported {
  DBusObject object;
  GDBusNodeInfo* node = nullptr;
  // How many interfaces have this object as their user data. With two interfaces it reaches 2, and
  // the free function that brings it back to 0 deletes the object.
  int registrations = 0;

  ~Exported() {
    if (node != nullptr) g_dbus_node_info_unref(node);
  }
};

// A call being answered. GDBus gives the invocation to the handler, which must answer it exactly once.
struct Invocation {
  GDBusMethodInvocation* invocation;
  std::string expected;  // the signature of the method's out arguments

  // Answers with `value` if its type matches the introspection XML, otherwise with an error, so
  // the caller gets one answer on each path. If `expected` is "(s)" and the handler gave a number,
  // the tuple might read "(u)": the mismatch is logged and the caller sees a failure.
  void reply(DBusValue value) {
    DBusValue tuple = glue::asTuple(std::move(value));
    if (tuple.signature() != expected) {
      base::log("dbus: {} answered {} instead of {}", g_dbus_method_invocation_get_method_name(invocation),
                tuple.signature(), expected);
      fail(kFailed, "The method answered with the wrong type.");
      return;
    }
    try {
      // The conversion runs before GDBus is handed the invocation. If it throws, nothing has been
      // sent yet and `fail` is still the first answer.
      g_dbus_method_invocation_return_value(invocation, glue::toVariant(tuple));
    } catch (const std::invalid_argument& error) {
      fail(kFailed, error.what());
    }
  }

  void fail(const std::string& name, const std::string& message) {
    g_dbus_method_invocation_return_dbus_error(invocation, name.c_str(), message.c_str());
  }
};

// Holds the handler's task, not the handler, so that what the handler owns never waits on itself.
base::Task<> answerCall(std::shared_ptr<Invocation> invocation, base::Task<DBusValue> answer) {
  try {
    invocation->reply(co_await std::move(answer));
  } catch (const DBusError& error) {
    // `DBusError` is caught ahead of the general case so that the name the handler chose reaches
    // the caller; the other failures go out under `kFailed`.
    invocation->fail(error.name(), error.what());
  } catch (const base::Cancelled&) {
    invocation->fail(kFailed, "The call was abandoned.");
  } catch (const std::exception& error) {
    base::log("dbus: a method handler failed: {}", error.what());
    invocation->fail(kFailed, error.what());
  }
}

// Joins the declared out arguments into one tuple type, the form in which D-Bus carries a method's
// results. Out arguments "s" and "u" give "(su)"; a method without any gives "()".
std::string outSignature(GDBusMethodInvocation* invocation) {
  const GDBusMethodInfo* method = g_dbus_method_invocation_get_method_info(invocation);
  std::string signature = "(";
  if (method != nullptr && method->out_args != nullptr)
    for (GDBusArgInfo** arg = method->out_args; *arg != nullptr; ++arg) signature += (*arg)->signature;
  return signature + ")";
}

// GDBus calls this for a method of an exported interface; `data` is the `Exported` passed at
// registration. The expected signature is copied into the `Invocation` here, so the later answer
// doesn't need `exported`, which may be freed if the object is unregistered while the handler's
// task still runs.
void onMethodCall(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* exported = static_cast<Exported*>(data);
  auto pending = std::make_shared<Invocation>(Invocation{invocation, outSignature(invocation)});
  if (!exported->object.onCall) {
    pending->fail("org.freedesktop.DBus.Error.UnknownMethod", fmt::format("No method {}.", method));
    return;
  }
  // `sender` is null on a connection without a message bus, and a string can't be built from null.
  DBusCall call{.sender = sender != nullptr ? sender : "",
                .path = path,
                .interface = interface,
                .method = method,
                .args = glue::fromVariant(parameters)};
  base::Task<DBusValue> answer;
  try {
    answer = exported->object.onCall(std::move(call));
  } catch (...) {
    // A handler may throw before it returns a task. Such an exception is put into a failed task,
    // so `answerCall` maps it to a D-Bus error just like one thrown later, and it doesn't unwind
    // through GLib's C code.
    base::Completer<DBusValue> failed;
    failed.fail(std::current_exception());
    answer = failed.task();
  }
  base::spawn(answerCall(pending, std::move(answer)));
}

// GDBus expects either a value or null with `error` set. A missing getter and a getter that gives
// none both count as an unknown property.
GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* property,
                        GError** error, gpointer data) {
  auto* exported = static_cast<Exported*>(data);
  std::optional<DBusValue> value;
  if (exported->object.getProperty) value = exported->object.getProperty(interface, property);
  if (!value) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s.", property);
    return nullptr;
  }
  try {
    // GDBus wraps the result in a variant for the caller by itself and expects the property's
    // declared type here, hence the unboxed value.
    return glue::toVariant(value->unboxed());
  } catch (const std::invalid_argument& failure) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "%s", failure.what());
    return nullptr;
  }
}

// The setter's false and a missing setter look the same to the caller: both are reported as a
// read-only property.
gboolean onSetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* property,
                       GVariant* value, GError** error, gpointer data) {
  auto* exported = static_cast<Exported*>(data);
  if (exported->object.setProperty && exported->object.setProperty(interface, property, glue::fromVariant(value)))
    return TRUE;
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "Property %s can't be set.", property);
  return FALSE;
}

// One table serves each registered interface; the user data tells the callbacks which object is
// meant.
const GDBusInterfaceVTable kVTable = {onMethodCall, onGetProperty, onSetProperty, {nullptr}};

// GLib passes a single pointer to its callbacks, so both functions travel in one heap object,
// which the free function given to `g_bus_own_name_on_connection` deletes.
struct NameCallbacks {
  std::function<void()> acquired;
  std::function<void()> lost;
};

// Heap holder for a signal listener, deleted by the free function given with the subscription.
struct SignalCallback {
  std::function<void(const DBusSignal&)> fn;
};

// Holds one function for both of GLib's watch callbacks: appeared calls it with true, vanished
// with false.
struct WatchCallback {
  std::function<void(bool)> fn;
};

// GIO takes null, not "", for a part that is left open: any sender, path or member in a signal
// match. The result points into `text` and is valid just as long as that string is alive and
// unchanged.
const char* orNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

// `Timeout` is also the name `errorOf` gives to GIO's own timeout; the other two can arrive as the
// name of a remote error.
bool DBusError::timedOut() const {
  return name_ == "org.freedesktop.DBus.Error.Timeout" || name_ == "org.freedesktop.DBus.Error.NoReply" ||
         name_ == "org.freedesktop.DBus.Error.TimedOut";
}

namespace {

/// GIO carries every message of every connection through one thread of its own, named "gdbus", which it starts with
/// the first connection: a call that the UI thread answers waits for that thread to be run on its way in, and the
/// answer again on its way out (on a busy machine, up to 7 ms of one call's wait was that thread's). It gets the UI
/// thread's turns.
void giveBusThreadShortTurns() {
  // GIO's thread serves the whole process, so asking once is enough. `busOf` calls this after it
  // has a connection, when the thread is already running; a failed attempt to connect leaves the
  // flag unset.
  static bool given = false;
  if (given) return;
  given = true;
  for (const int thread : base::threadsNamed("gdbus")) base::askForTurnsOf(base::kUiTurn, thread);
}

// Asks GIO for the shared connection to a bus. `missing` is kept as a bare pointer until the
// answer comes, so it must outlive the request, as a string literal does.
base::Task<std::shared_ptr<DBusConnection>> busOf(GBusType type, const char* missing) {
  struct Asked {
    base::Completer<std::shared_ptr<DBusConnection>> done;
    const char* missing = nullptr;
  };
  auto* asked = new Asked{{}, missing};
  // The task is taken before the request, because the callback takes over `asked` and deletes it.
  auto task = asked->done.task();
  g_bus_get(
      type, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
        GError* rawError = nullptr;
        GDBusConnection* connection = g_bus_get_finish(result, &rawError);
        const ErrorPtr error(rawError);
        if (connection == nullptr) {
          // GIO's own reason is dropped in favour of the fixed text.
          asked->done.fail(std::make_exception_ptr(DBusError(kFailed, asked->missing)));
          return;
        }
        giveBusThreadShortTurns();
        auto made = base::make<DBusConnection>(connection);
        // `DBusConnection` took its own reference through `share`, so the one that
        // `g_bus_get_finish` handed over is released here.
        g_object_unref(connection);
        asked->done.complete(std::move(made));
      },
      asked);
  return task;
}

}  // namespace

base::Task<std::shared_ptr<DBusConnection>> DBusConnection::session() {
  return busOf(G_BUS_TYPE_SESSION, "There is no session bus.");
}

base::Task<std::shared_ptr<DBusConnection>> DBusConnection::system() {
  return busOf(G_BUS_TYPE_SYSTEM, "There is no system bus.");
}

DBusConnection::DBusConnection(_GDBusConnection* connection) : connection_(share(connection)) {}

DBusConnection::~DBusConnection() = default;

// Empty when the connection has no unique name, as on a peer connection without a bus.
std::string DBusConnection::uniqueName() const {
  const char* name = g_dbus_connection_get_unique_name(connection_.get());
  return name != nullptr ? name : "";
}

// Asks for a well-known name; the outcome comes later through the callbacks, either of which may
// be empty. `lost` covers two cases: the name was taken away, or it could not be had in the first
// place.
base::Subscription DBusConnection::ownName(std::string name, std::function<void()> acquired, std::function<void()> lost,
                                           DBusNameOptions options) {
  // Without a queue, a name that someone else holds is reported as lost instead of being granted
  // at some later time.
  int flags = G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE;
  if (options.allowReplacement) flags |= G_BUS_NAME_OWNER_FLAGS_ALLOW_REPLACEMENT;
  if (options.replace) flags |= G_BUS_NAME_OWNER_FLAGS_REPLACE;
  const guint id = g_bus_own_name_on_connection(
      connection_.get(), name.c_str(), static_cast<GBusNameOwnerFlags>(flags),
      [](GDBusConnection*, const gchar*, gpointer data) {
        if (auto& fn = static_cast<NameCallbacks*>(data)->acquired) fn();
      },
      [](GDBusConnection*, const gchar*, gpointer data) {
        if (auto& fn = static_cast<NameCallbacks*>(data)->lost) fn();
      },
      new NameCallbacks{std::move(acquired), std::move(lost)},
      [](gpointer data) { delete static_cast<NameCallbacks*>(data); });
  return base::Subscription([id] { g_bus_unown_name(id); });
}

// Registers each interface in the object's XML at `path`, or none of them: if one fails, those
// before it are unregistered and a `DBusError` is thrown.
base::Subscription DBusConnection::exportObject(const std::string& path, DBusObject object) {
  GError* rawError = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(object.introspectionXml.c_str(), &rawError);
  ErrorPtr error(rawError);
  if (node == nullptr) throw DBusError(kFailed, fmt::format("Invalid introspection XML: {}", error->message));
  auto* exported = new Exported{std::move(object), node};
  std::vector<guint> ids;
  for (GDBusInterfaceInfo** interface = node->interfaces; interface != nullptr && *interface != nullptr; ++interface) {
    // Counted before the call, so that the count already includes this interface if its free
    // function should run.
    ++exported->registrations;
    const guint id = g_dbus_connection_register_object(
        connection_.get(), path.c_str(), *interface, &kVTable, exported,
        [](gpointer data) {
          auto* state = static_cast<Exported*>(data);
          if (--state->registrations == 0) delete state;
        },
        &rawError);
    error.reset(rawError);
    // `error` now owns the pointer, and GLib requires an empty error slot for the next round of
    // the loop.
    rawError = nullptr;
    if (id == 0) {
      // GDBus does not call the free function for a failed registration.
      const std::string message = error ? error->message : "registration failed";
      // Takes back the count of the interface that failed. If the second of two fails, the count
      // goes from 2 to 1, and unregistering the first brings it to 0 and frees the object; if the
      // first fails, it is 0 at once and the object is deleted here.
      if (--exported->registrations == 0) delete exported;
      for (const guint done : ids) g_dbus_connection_unregister_object(connection_.get(), done);
      throw DBusError(kFailed, fmt::format("Can't export {}: {}", path, message));
    }
    ids.push_back(id);
  }
  if (ids.empty()) {
    // Nothing was registered, so no free function will run and the object must be deleted by hand.
    delete exported;
    throw DBusError(kFailed, "The introspection XML has no interface.");
  }
  // Holding the connection here keeps it alive as long as the object's interfaces may still need
  // unregistering.
  return base::Subscription([connection = connection_, ids] {
    for (const guint id : ids) g_dbus_connection_unregister_object(connection.get(), id);
  });
}

// Broadcasts a signal, as the null destination asks for. Failures are logged and not reported to
// the caller, whether the arguments can't be converted or GIO refuses the message.
void DBusConnection::emitSignal(const std::string& path, const std::string& interface, const std::string& name,
                                DBusValue args) {
  GVariant* parameters = nullptr;
  try {
    parameters = glue::toVariant(glue::asTuple(std::move(args)));
  } catch (const std::invalid_argument& error) {
    base::log("dbus: {}.{} not emitted: {}", interface, name, error.what());
    return;
  }
  GError* rawError = nullptr;
  g_dbus_connection_emit_signal(connection_.get(), nullptr, path.c_str(), interface.c_str(), name.c_str(), parameters,
                                &rawError);
  const ErrorPtr error(rawError);
  if (error) base::log("dbus: emitting {}.{} failed: {}", interface, name, error->message);
}

// The standard signal's three arguments, in their fixed order: the interface, the properties with
// their new values, and the names of those that changed without a value being sent.
void DBusConnection::emitPropertiesChanged(const std::string& path, const std::string& interface,
                                           std::vector<std::pair<std::string, DBusValue>> changed,
                                           const std::vector<std::string>& invalidated) {
  emitSignal(path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
             DBusValue::tuple(
                 {DBusValue::string(interface), DBusValue::dict(std::move(changed)), DBusValue::strings(invalidated)}));
}

namespace {

/// The reply's type a call asks for, or none.
const GVariantType* replyTypeOf(const DBusMethodCall& call) {
  if (!call.replySignature.empty() && g_variant_type_string_is_valid(call.replySignature.c_str()) != FALSE)
    return G_VARIANT_TYPE(call.replySignature.c_str());
  return nullptr;
}

/// A method call about to be sent: the task its answer ends, and the completer that GLib's callback takes as its
/// data and frees. `done` is null when the arguments were refused: the task already carries the refusal.
template <typename Reply>
struct SentCall {
  base::Task<Reply> task;
  base::Completer<Reply>* done = nullptr;
  GVariant* args = nullptr;
  const GVariantType* replyType = nullptr;
};

template <typename Reply>
SentCall<Reply> prepare(DBusMethodCall& call) {
  auto done = std::make_unique<base::Completer<Reply>>();
  SentCall<Reply> sent{.task = done->task()};
  try {
    sent.args = glue::toVariant(glue::asTuple(std::move(call.args)));
  } catch (const std::invalid_argument& error) {
    done->fail(std::make_exception_ptr(DBusError("org.freedesktop.DBus.Error.InvalidArgs", error.what())));
    return sent;
  }
  sent.replyType = replyTypeOf(call);
  // From here nothing on this side frees the completer: the caller must start a GIO call with it,
  // whose callback takes it back.
  sent.done = done.release();
  return sent;
}

/// The reply's value, the reply released; without a reply, fails `done` with the call's error and gives none.
template <typename Reply>
std::optional<DBusValue> valueOf(GVariant* reply, const GError* error, const base::Completer<Reply>& done) {
  if (reply == nullptr) {
    done.fail(std::make_exception_ptr(errorOf(error)));
    return std::nullopt;
  }
  DBusValue value = glue::fromVariant(reply);
  g_variant_unref(reply);
  return value;
}

}  // namespace

// Not a coroutine: the message is handed to GIO before this returns, whether or not the task is
// awaited. GIO reads the timeout as milliseconds.
base::Task<DBusValue> DBusConnection::call(DBusMethodCall call) {
  auto sent = prepare<DBusValue>(call);
  if (sent.done == nullptr) return std::move(sent.task);
  g_dbus_connection_call(
      connection_.get(), orNull(call.destination), call.path.c_str(), call.interface.c_str(), call.method.c_str(),
      sent.args, sent.replyType, G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(call.timeout.count()), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<base::Completer<DBusValue>> done(static_cast<base::Completer<DBusValue>*>(data));
        GError* rawError = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &rawError);
        const ErrorPtr error(rawError);
        // When there is no value, `valueOf` has already failed the completer, so it is ended once
        // either way.
        if (auto value = valueOf(reply, error.get(), *done)) done->complete(std::move(*value));
      },
      sent.done);
  return std::move(sent.task);
}

// Takes ownership of `fd` and closes it with the last copy. A negative number gives an empty
// descriptor; 0 is a valid one, which is why emptiness is a null pointer and not a special number.
DBusDescriptor::DBusDescriptor(int fd)
    : fd_(fd >= 0 ? std::shared_ptr<int>(new int(fd),
                                         [](int* owned) {
                                           ::close(*owned);
                                           delete owned;
                                         })
                  : nullptr) {}

// Like `call`, but also receives the file descriptors sent along with the reply. They keep the
// order of the list, since a handle in a D-Bus message is an index into it: handle 1 means
// `descriptors[1]`.
base::Task<DBusDescriptorReply> DBusConnection::callTakingDescriptors(DBusMethodCall call) {
  auto sent = prepare<DBusDescriptorReply>(call);
  if (sent.done == nullptr) return std::move(sent.task);
  g_dbus_connection_call_with_unix_fd_list(
      connection_.get(), orNull(call.destination), call.path.c_str(), call.interface.c_str(), call.method.c_str(),
      sent.args, sent.replyType, G_DBUS_CALL_FLAGS_NONE, static_cast<gint>(call.timeout.count()), nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<base::Completer<DBusDescriptorReply>> done(
            static_cast<base::Completer<DBusDescriptorReply>*>(data));
        GError* rawError = nullptr;
        // Stays null when the reply carries no descriptors.
        GUnixFDList* list = nullptr;
        GVariant* reply =
            g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &list, result, &rawError);
        const ErrorPtr error(rawError);
        DBusDescriptorReply out;
        // Every descriptor is taken into our hands at once, so that none leaks whatever follows.
        if (list != nullptr) {
          gint count = 0;
          // Stealing hands over the descriptors and the array that holds them; the array is freed
          // separately below.
          gint* fds = g_unix_fd_list_steal_fds(list, &count);
          for (gint i = 0; i < count; ++i) out.descriptors.emplace_back(fds[i]);
          g_free(fds);
          g_object_unref(list);
        }
        auto value = valueOf(reply, error.get(), *done);
        // Leaving here destroys `out`, which closes any descriptors already taken.
        if (!value) return;
        out.value = std::move(*value);
        done->complete(std::move(out));
      },
      sent.done);
  return std::move(sent.task);
}

// An empty sender, path, interface or member matches anything. `fn` must be set, as it is called
// without a check.
base::Subscription DBusConnection::listenSignal(const std::string& sender, const std::string& path,
                                                const std::string& interface, const std::string& member,
                                                std::function<void(const DBusSignal&)> fn) {
  const guint id = g_dbus_connection_signal_subscribe(
      connection_.get(), orNull(sender), orNull(interface), orNull(member), orNull(path), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface, const gchar* member,
         GVariant* parameters, gpointer data) {
        static_cast<SignalCallback*>(data)->fn(DBusSignal{.sender = sender != nullptr ? sender : "",
                                                          .path = path,
                                                          .interface = interface,
                                                          .member = member,
                                                          .args = glue::fromVariant(parameters)});
      },
      new SignalCallback{std::move(fn)}, [](gpointer data) { delete static_cast<SignalCallback*>(data); });
  return base::Subscription(
      [connection = connection_, id] { g_dbus_connection_signal_unsubscribe(connection.get(), id); });
}

// Reports the present state of the name first and each change after that. Watching doesn't start a
// service that isn't running, as the flags don't ask for it.
base::Subscription DBusConnection::watchName(const std::string& name, std::function<void(bool present)> fn) {
  const guint id = g_bus_watch_name_on_connection(
      connection_.get(), name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer data) { static_cast<WatchCallback*>(data)->fn(true); },
      [](GDBusConnection*, const gchar*, gpointer data) { static_cast<WatchCallback*>(data)->fn(false); },
      new WatchCallback{std::move(fn)}, [](gpointer data) { delete static_cast<WatchCallback*>(data); });
  // The id is enough here: GLib's watcher holds its own reference to the connection, as does the
  // owner of a name in `ownName`.
  return base::Subscription([id] { g_bus_unwatch_name(id); });
}

}  // namespace net
