/*
 * Serves three D-Bus methods and passes what they bring to the running program. listen exports the
 * object and claims the name; onCall then checks each call's arguments and leads to deliver,
 * deliverFiles or showHandler. A link waits in pending_ until take fetches it, whereas files go
 * straight to their handler. The boolean reply tells the caller whether the request was taken, and
 * a closing window refuses all three.
 */
#include "links/link_inbox.hpp"

#include "base/async.hpp"
#include "base/log.hpp"

namespace links {

namespace {

using net::DBusValue;

// Applied to the connection and to the name separately, so listen may wait about twice this long.
constexpr auto kNameWait = std::chrono::seconds(5);

// The interface name must stay equal to kInboxInterface, and the signatures must match the checks
// in onCall.
constexpr const char* kIntrospection = R"(<node>
  <interface name="audio.tolvaren.Kestrune">
    <method name="OpenLink"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
    <method name="OpenFiles"><arg type="as" direction="in"/><arg type="b" direction="out"/></method>
    <method name="ShowHidden"><arg type="b" direction="out"/></method>
  </interface>
</node>)";

[[noreturn]] void invalidArgs() { throw net::DBusError("org.freedesktop.DBus.Error.InvalidArgs", ""); }

// Runs detached, so a failure is logged here. The function is taken by value because the coroutine
// may outlast the inbox's own copy.
base::Task<> raiseLogged(std::function<base::Task<>()> raise) {
  try {
    co_await raise();
  } catch (const std::exception& error) {
    base::log("Raising the window failed: {}", error.what());
  }
}

}  // namespace

LinkInbox::LinkInbox(std::optional<AppLink> pending, std::function<base::Task<>()> raise)
    : pending_(std::move(pending)), raise_(std::move(raise)) {}

base::Task<> LinkInbox::listen() {
  try {
    auto bus = co_await base::withTimeout(net::DBusConnection::session(), kNameWait);
    // The inbox owns the served object through served_, so a strong reference in its handler would
    // keep the inbox alive in a circle.
    std::weak_ptr<LinkInbox> weak = std::static_pointer_cast<LinkInbox>(shared_from_this());
    net::DBusObject object;
    object.introspectionXml = kIntrospection;
    object.onCall = [weak](net::DBusCall call) -> base::Task<DBusValue> {
      auto self = weak.lock();
      if (!self) throw net::DBusError("org.freedesktop.DBus.Error.UnknownMethod", "");
      return self->onCall(std::move(call));
    };
    // Exported before the name is claimed, so whoever finds the name also finds the object.
    served_.push_back(bus->exportObject(kInboxPath, std::move(object)));
    // Whether the name is ours or another copy's, the object stays registered on this connection.
    base::Completer<bool> named;
    served_.push_back(bus->ownName(kInboxName, [named] { named.complete(true); }, [named] { named.complete(false); }));
    co_await base::withTimeout(named.task(), kNameWait);
    bus_ = std::move(bus);
  } catch (const std::exception& error) {
    base::log("Links over D-Bus unavailable: {}", error.what());
    // Drops an object already exported when a later step failed.
    served_.clear();
  }
}

base::Task<DBusValue> LinkInbox::onCall(net::DBusCall call) {
  const auto& args = call.args.items();
  if (call.interface != kInboxInterface)
    throw net::DBusError("org.freedesktop.DBus.Error.UnknownMethod", "no such interface");
  if (call.method == "OpenLink") {
    if (args.size() != 1 || args[0].kind() != DBusValue::Kind::String) invalidArgs();
    co_return DBusValue::boolean(deliver(*args[0].asString()));
  }
  if (call.method == "OpenFiles") {
    auto paths = args.size() == 1 ? args[0].asStrings() : std::nullopt;
    if (!paths || args[0].signature() != "as") invalidArgs();
    co_return DBusValue::boolean(deliverFiles(*paths));
  }
  if (call.method == "ShowHidden") {
    if (!args.empty()) invalidArgs();
    if (isClosing() || !showHandler) co_return DBusValue::boolean(false);
    co_return DBusValue::boolean(co_await showHandler());
  }
  throw net::DBusError("org.freedesktop.DBus.Error.UnknownMethod", "no such method");
}

std::optional<AppLink> LinkInbox::take() { return std::exchange(pending_, std::nullopt); }

bool LinkInbox::deliver(const std::string& text) {
  auto link = parseAppLink(text);
  if (!link || isClosing()) return false;
  // Stored before listeners are told, so one of them can call take at once; a newer link replaces
  // one not yet taken.
  pending_ = std::move(link);
  notifyListeners();
  if (raise_) base::spawn(raiseLogged(raise_));
  return true;
}

bool LinkInbox::deliverFiles(const std::vector<std::string>& texts) {
  auto files = audioFilesFromArgs(texts);
  if (isClosing() || !filesHandler) return false;
  // A list without usable audio files, such as one naming only "notes.txt", is still answered with
  // true, but the handler is not called.
  if (!files.empty()) filesHandler(std::move(files));
  return true;
}

void LinkInbox::dispose() {
  served_.clear();
  bus_.reset();
}

}  // namespace links
