// Session-bus helpers over GDBus: owning a well-known name, exporting objects whose methods answer asynchronously,
// emitting signals and property changes, calling methods with a time-out, and listening to signals and names.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "net/dbus_value.hpp"

struct _GDBusConnection;

namespace net {

/// A D-Bus error: from a failed call, or thrown by a method handler to answer with that error.
class DBusError : public std::runtime_error {
 public:
  DBusError(std::string name, const std::string& message) : std::runtime_error(message), name_(std::move(name)) {}
  /// The error's D-Bus name ("org.freedesktop.DBus.Error.ServiceUnknown").
  const std::string& name() const { return name_; }
  /// Whether the peer did not answer in time.
  bool timedOut() const;

 private:
  std::string name_;
};

/// A call of an exported method, as its handler gets it.
struct DBusCall {
  std::string sender;
  std::string path;
  std::string interface;
  std::string method;
  /// The arguments, as a tuple.
  DBusValue args;
};

/// Answers a call: a tuple of the method's out arguments, or one value standing for a tuple of one. Throwing
/// DBusError answers with that error; any other exception with a generic failure.
using DBusMethodHandler = std::function<base::Task<DBusValue>(DBusCall)>;

/// The interfaces of one exported object.
struct DBusObject {
  /// A <node> with the <interface>s to export, in D-Bus introspection XML.
  std::string introspectionXml;
  DBusMethodHandler onCall;
  /// The value of a readable property, or none for an unknown one.
  std::function<std::optional<DBusValue>(const std::string& interface, const std::string& property)> getProperty;
  /// Sets a writable property; false refuses.
  std::function<bool(const std::string& interface, const std::string& property, const DBusValue& value)> setProperty;
};

struct DBusMethodCall {
  std::string destination;
  std::string path;
  std::string interface;
  std::string method;
  DBusValue args;
  base::Duration timeout = std::chrono::seconds(25);
  /// When given, a reply of another signature fails the call ("(b)").
  std::string replySignature;
};

/// A Unix descriptor a reply carried (logind's inhibitor), owned here: closed when the last copy goes, or by
/// `close`, and by the kernel when the process ends.
class DBusDescriptor {
 public:
  DBusDescriptor() = default;
  explicit DBusDescriptor(int fd);
  /// -1 once closed.
  int fd() const { return fd_ ? *fd_ : -1; }
  void close() { fd_.reset(); }

 private:
  std::shared_ptr<int> fd_;
};

/// A reply as a tuple, with the descriptors it carries in the order of the reply's handles.
struct DBusDescriptorReply {
  DBusValue value;
  std::vector<DBusDescriptor> descriptors;
};

struct DBusSignal {
  std::string sender;
  std::string path;
  std::string interface;
  std::string member;
  DBusValue args;
};

struct DBusNameOptions {
  /// Another process may take the name over later.
  bool allowReplacement = false;
  /// Take the name over from its owner when it allows that.
  bool replace = false;
};

/// One connection to a bus, on the UI thread. Everything it hands out (names, objects, listenings) ends with its
/// subscription.
class DBusConnection : public base::Object {
 public:
  /// The session bus of DBUS_SESSION_BUS_ADDRESS. Fails with DBusError when there is none.
  static base::Task<std::shared_ptr<DBusConnection>> session();
  /// The system bus of DBUS_SYSTEM_BUS_ADDRESS, else the usual socket. Fails with DBusError when there is none.
  static base::Task<std::shared_ptr<DBusConnection>> system();

  explicit DBusConnection(_GDBusConnection* connection);
  ~DBusConnection() override;

  /// This connection's unique name (":1.42").
  std::string uniqueName() const;

  /// Asks for a well-known name. `acquired` runs when it is ours, `lost` when it cannot be had or is taken away.
  /// Ending the subscription gives the name back.
  [[nodiscard]] base::Subscription ownName(std::string name, std::function<void()> acquired, std::function<void()> lost,
                                           DBusNameOptions options = {});
  /// Exports `object` at `path`. Throws DBusError for invalid XML or a path already in use.
  [[nodiscard]] base::Subscription exportObject(const std::string& path, DBusObject object);

  /// Emits a signal with arguments given as a tuple (or one value standing for a tuple of one). Arguments that D-Bus
  /// cannot carry (an invalid object path, mixed array items) are logged and nothing is sent.
  void emitSignal(const std::string& path, const std::string& interface, const std::string& name, DBusValue args);
  /// Emits org.freedesktop.DBus.Properties.PropertiesChanged for `interface`.
  void emitPropertiesChanged(const std::string& path, const std::string& interface,
                             std::vector<std::pair<std::string, DBusValue>> changed,
                             const std::vector<std::string>& invalidated = {});

  /// Calls a method and answers its reply as a tuple. Fails with DBusError.
  base::Task<DBusValue> call(DBusMethodCall call);
  /// Calls a method whose reply carries Unix descriptors, and takes them. Fails with DBusError.
  base::Task<DBusDescriptorReply> callTakingDescriptors(DBusMethodCall call);

  /// Calls `fn` for each matching signal; an empty text matches anything.
  [[nodiscard]] base::Subscription listenSignal(const std::string& sender, const std::string& path,
                                                const std::string& interface, const std::string& member,
                                                std::function<void(const DBusSignal&)> fn);
  /// Calls `fn` with true when `name` has an owner and with false when it has none, at first and on each change.
  [[nodiscard]] base::Subscription watchName(const std::string& name, std::function<void(bool present)> fn);

 private:
  std::shared_ptr<_GDBusConnection> connection_;
};

}  // namespace net
