// The D-Bus helpers on a private session bus: names, exported objects answering asynchronously, properties, signals
// and calls with time-outs.
#include "net/dbus.hpp"

#include <set>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/loop.hpp"
#include "base/turns.hpp"
#include "support/session_bus.hpp"

namespace net {
namespace {

using namespace std::chrono_literals;

// The initialiser registers the bus with GoogleTest before main runs, so it is up before the first
// fixture opens a connection. GoogleTest takes ownership of the pointer, which is why nothing here
// deletes it.
[[maybe_unused]] auto* const bus = ::testing::AddGlobalTestEnvironment(new support::PrivateSessionBus);

// This declares what callers may expect, and some tests depend on where the handlers differ from
// it: Wrong promises a boolean but is answered with a string, and a method called Missing is
// deliberately not listed. Player is there so that two interfaces share one object path.
constexpr const char* kXml = R"(<node>
  <interface name="org.example.Inbox">
    <method name="OpenFiles"><arg type="as" direction="in"/><arg type="b" direction="out"/></method>
    <method name="Later"><arg type="b" direction="out"/></method>
    <method name="Wrong"><arg type="b" direction="out"/></method>
    <method name="Refuse"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <signal name="Changed"><arg type="s"/></signal>
  </interface>
  <interface name="org.example.Player">
    <property name="Rate" type="d" access="read"/>
  </interface>
</node>)";

// The completer is fulfilled before its task is taken, so the caller gets a task that already has
// its answer. This is the immediate counterpart to the Later method.
base::Task<DBusValue> answered(DBusValue value) {
  base::Completer<DBusValue> done;
  done.complete(std::move(value));
  return done.task();
}

class DBusTest : public ::testing::Test {
 protected:
  // Declared first, so it is destroyed after the other members. A new fixture, and so a new call
  // to session(), is made for each test.
  std::shared_ptr<DBusConnection> connection = base::runSync(DBusConnection::session());
  std::vector<std::vector<std::string>> opened;
  // Empty until a Later call reaches the handler, so a test can tell from has_value() that the
  // call arrived. It then answers that call by completing it.
  std::optional<base::Completer<DBusValue>> later;
  double volume = 0.5;

  // The object stays exported for as long as the returned subscription is held. The handlers
  // capture the fixture, so the subscription must not outlive it; the tests keep it in a local
  // variable.
  base::Subscription exportInbox(const std::string& path = "/org/example/Inbox") {
    return connection->exportObject(
        path, DBusObject{.introspectionXml = kXml,
                         .onCall = [this](DBusCall call) -> base::Task<DBusValue> {
                           if (call.method == "OpenFiles") {
                             // Arguments come as a tuple even when there is only one, so the list
                             // of files is item 0.
                             opened.push_back(*call.args.items().at(0).asStrings());
                             return answered(DBusValue::boolean(true));
                           }
                           if (call.method == "Later") {
                             // A second Later call would replace the completer of the first, so a
                             // test can have just one such call open at a time.
                             later.emplace();
                             return later->task();
                           }
                           if (call.method == "Wrong") return answered(DBusValue::string("not a flag"));
                           // Refuse has no branch of its own and ends here. The exception's name
                           // and message become the error that the caller sees.
                           throw DBusError("org.example.Error.Refused", "Refused on purpose.");
                         },
                         .getProperty = [this](const std::string& interface,
                                               const std::string& name) -> std::optional<DBusValue> {
                           // The interface is checked before the name because both interfaces are
                           // served by this one getter.
                           if (interface == "org.example.Player") return DBusValue::number(name == "Rate" ? 1.0 : 0.0);
                           if (name == "Volume") return DBusValue::number(volume);
                           if (name == "Metadata")
                             return DBusValue::dict({{"xesam:title", DBusValue::string("Song")},
                                                     {"mpris:length", DBusValue::int64(1000)}});
                           return std::nullopt;
                         },
                         .setProperty =
                             [this](const std::string&, const std::string& name, const DBusValue& value) {
                               // A value that is not a double is turned down here, so the
                               // dereference below has something to read and volume keeps its old
                               // value on refusal.
                               if (name != "Volume" || !value.asDouble()) return false;
                               volume = *value.asDouble();
                               return true;
                             }});
  }

  // The fixture calls itself through the bus by using its own unique name as destination. An empty
  // args means a call without arguments, and the time-out turns a lost reply into a failure
  // instead of a hang.
  DBusValue callInbox(const std::string& method, DBusValue args = {}, std::string replySignature = {}) {
    return base::runSync(connection->call({.destination = connection->uniqueName(),
                                           .path = "/org/example/Inbox",
                                           .interface = "org.example.Inbox",
                                           .method = method,
                                           .args = std::move(args),
                                           .timeout = 3000ms,
                                           .replySignature = std::move(replySignature)}));
  }
};

// A second, separate connection to the private bus, as another program would have.
std::shared_ptr<DBusConnection> otherConnection() {
  // A connection made from the address is a new one, whereas GIO's usual session getter would hand
  // back the shared one. The message bus flag makes GIO register with the bus, which gives the
  // connection its unique name.
  GDBusConnection* raw = g_dbus_connection_new_for_address_sync(
      support::PrivateSessionBus::address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  EXPECT_NE(raw, nullptr);
  // With exit-on-close set, GIO would end the whole test process when the bus closes the
  // connection.
  g_dbus_connection_set_exit_on_close(raw, FALSE);
  auto connection = base::make<DBusConnection>(raw);
  // This gives up the reference that the GIO constructor returned. The connection is used
  // afterwards, so the wrapper must hold a reference of its own.
  g_object_unref(raw);
  return connection;
}

// A call the UI thread answers passes through GIO's bus thread on its way in and again on its way out, so that thread
// is given the UI thread's short turns once a connection is made.
TEST_F(DBusTest, TheBusThreadRunsInTheUiThreadsTurns) {
  // GIO serves all connections of a process from one worker thread, so exactly one is expected,
  // started by the fixture's connection.
  const auto threads = base::threadsNamed("gdbus");
  ASSERT_EQ(threads.size(), 1u);
  const auto turn = base::turnOf(threads.front());
  if (!turn) GTEST_SKIP() << "this kernel keeps no turn of a thread's own";
  EXPECT_EQ(turn, base::kUiTurn);
}

TEST_F(DBusTest, OwnsANameUntilAnotherTakesItOver) {
  const std::string name = "org.example.KestruneTest";
  std::vector<std::string> events;
  std::vector<bool> present;
  // The watch starts before anyone asks for the name, so its first report must be false.
  auto watching = connection->watchName(name, [&](bool here) { present.push_back(here); });
  // Allowing replacement is what lets the third request below take the name; the second does not
  // ask to replace and is refused all the same.
  auto mine = connection->ownName(
      name, [&] { events.push_back("first acquired"); }, [&] { events.push_back("first lost"); },
      {.allowReplacement = true});
  ASSERT_TRUE(base::runUntil([&] { return events.size() == 1; }));
  EXPECT_EQ(events[0], "first acquired");

  auto other = otherConnection();
  // The lost callback also serves a request that never got the name, so a refusal shows up as
  // "second lost" with no "second acquired" before it.
  auto refused =
      other->ownName(name, [&] { events.push_back("second acquired"); }, [&] { events.push_back("second lost"); });
  ASSERT_TRUE(base::runUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(events[1], "second lost");
  refused.reset();

  auto taking = other->ownName(
      name, [&] { events.push_back("third acquired"); }, [&] { events.push_back("third lost"); }, {.replace = true});
  // The two new events belong to different connections, so their order is not fixed and they are
  // compared as a set.
  ASSERT_TRUE(base::runUntil([&] { return events.size() == 4; }));
  EXPECT_EQ(std::set<std::string>(events.begin() + 2, events.end()),
            (std::set<std::string>{"first lost", "third acquired"}));

  taking.reset();
  // The wait looks at the last report and not at a count, so it does not matter how many reports a
  // change of owner brings.
  ASSERT_TRUE(base::runUntil([&] { return !present.empty() && !present.back(); }));
  EXPECT_EQ(present.front(), false) << "the watch reports the state it starts in";
  EXPECT_NE(std::find(present.begin(), present.end(), true), present.end());
}

TEST_F(DBusTest, ExportedMethodsAnswerNowLaterOrWithErrors) {
  auto exported = exportInbox();
  // Both directions wrap a bare value: the list is sent as the single argument, and the handler's
  // plain true comes back as the tuple (true) with signature (b).
  EXPECT_EQ(callInbox("OpenFiles", DBusValue::strings({"/music/a.flac", "/music/b.mp3"}), "(b)"),
            DBusValue::tuple({DBusValue::boolean(true)}));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], (std::vector<std::string>{"/music/a.flac", "/music/b.mp3"}));

  auto pending = connection->call({.destination = connection->uniqueName(),
                                   .path = "/org/example/Inbox",
                                   .interface = "org.example.Inbox",
                                   .method = "Later"});
  // The loop has to run for the call to reach the handler. Only then does the unready check below
  // show that the reply is waiting for the completer and not for delivery.
  ASSERT_TRUE(base::runUntil([&] { return later.has_value(); }));
  EXPECT_FALSE(pending.ready());
  later->complete(DBusValue::boolean(false));
  EXPECT_EQ(*base::runSync(pending).items().at(0).asBool(), false);

  struct Case {
    std::string method;
    std::string replySignature;
    std::string errorName;
  };
  // The rows cover an error thrown by the handler, an answer that does not fit the declared type,
  // arguments that do not fit it, and an undeclared method.
  const Case failures[] = {
      {"Refuse", "", "org.example.Error.Refused"},
      {"Wrong", "", "org.freedesktop.DBus.Error.Failed"},
      {"OpenFiles", "", "org.freedesktop.DBus.Error.InvalidArgs"},  // no argument given
      {"Missing", "", "org.freedesktop.DBus.Error.UnknownMethod"},
  };
  for (const auto& c : failures) {
    try {
      callInbox(c.method, {}, c.replySignature);
      // This records the failure without leaving the test, so the remaining rows still run.
      ADD_FAILURE() << c.method << " succeeded";
    } catch (const DBusError& error) {
      EXPECT_EQ(error.name(), c.errorName) << c.method << ": " << error.what();
      if (c.method == "Refuse") EXPECT_EQ(std::string(error.what()), "Refused on purpose.");
    }
  }
  EXPECT_THROW(callInbox("OpenFiles", DBusValue::strings({}), "(s)"), DBusError) << "a reply of another type fails";

  // Arguments that are no D-Bus value are refused before anything is sent, by both kinds of call.
  const auto refusal = [](auto task) {
    try {
      base::runSync(std::move(task));
    } catch (const DBusError& error) {
      return error.name();
    }
    return std::string("no failure");
  };
  // The object is exported and the method exists, so only the argument is at fault: an object path
  // must begin with a slash.
  const DBusMethodCall unsendable{.destination = connection->uniqueName(),
                                  .path = "/org/example/Inbox",
                                  .interface = "org.example.Inbox",
                                  .method = "OpenFiles",
                                  .args = DBusValue::objectPath("not a path")};
  // The count is compared with itself because earlier calls in this test have already added
  // entries.
  const auto openedBefore = opened.size();
  EXPECT_EQ(refusal(connection->call(unsendable)), "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(refusal(connection->callTakingDescriptors(unsendable)), "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(opened.size(), openedBefore) << "nothing reached the object";

  // The first subscription is still held here, so a second export at the same path must throw.
  EXPECT_THROW((void)exportInbox(), DBusError) << "the path is taken";
  exported.reset();
  EXPECT_THROW(callInbox("OpenFiles", DBusValue::strings({})), DBusError) << "the object is gone";
}

TEST_F(DBusTest, CallsTimeOut) {
  auto exported = exportInbox();
  try {
    // The handler leaves its completer open, so nothing but the 200 ms limit can end this call.
    base::runSync(connection->call({.destination = connection->uniqueName(),
                                    .path = "/org/example/Inbox",
                                    .interface = "org.example.Inbox",
                                    .method = "Later",
                                    .timeout = 200ms}));
    FAIL() << "no time-out";
  } catch (const DBusError& error) {
    EXPECT_TRUE(error.timedOut()) << error.name();
  }
  // This shows that the call did reach the handler, so the time-out struck while waiting for the
  // answer.
  ASSERT_TRUE(later.has_value());
  later->complete(DBusValue::boolean(true));  // a late answer goes nowhere
  try {
    // The name is well formed but has no owner, so the bus itself replies with the error.
    base::runSync(connection->call(
        {.destination = "org.example.NobodyHere", .path = "/", .interface = "org.example.X", .method = "Y"}));
    FAIL() << "called a name without an owner";
  } catch (const DBusError& error) {
    EXPECT_EQ(error.name(), "org.freedesktop.DBus.Error.ServiceUnknown");
  }
}

TEST_F(DBusTest, PropertiesAndSignals) {
  auto exported = exportInbox();
  // Calls go to the standard Properties interface at the object's path, and reach the fixture's
  // getter and setter from there.
  const auto properties = [&](const std::string& method, DBusValue args) {
    return base::runSync(connection->call({.destination = connection->uniqueName(),
                                           .path = "/org/example/Inbox",
                                           .interface = "org.freedesktop.DBus.Properties",
                                           .method = method,
                                           .args = std::move(args)}));
  };
  const DBusValue inbox = DBusValue::string("org.example.Inbox");
  // The reply to Get is a tuple holding a variant: item 0 is the variant, and unboxed() takes the
  // 0.5 out of it.
  EXPECT_EQ(properties("Get", DBusValue::tuple({inbox, DBusValue::string("Volume")})).items().at(0).unboxed(),
            DBusValue::number(0.5));
  // Set takes its value as a variant, hence the extra wrapping. 0.25 has an exact binary form, so
  // the comparison below can be exact.
  properties("Set",
             DBusValue::tuple({inbox, DBusValue::string("Volume"), DBusValue::variant(DBusValue::number(0.25))}));
  EXPECT_EQ(volume, 0.25);
  EXPECT_EQ(properties("Get", DBusValue::tuple({DBusValue::string("org.example.Player"), DBusValue::string("Rate")}))
                .items()
                .at(0)
                .unboxed(),
            DBusValue::number(1.0))
      << "a second interface at the same path";
  const DBusValue all = properties("GetAll", DBusValue::tuple({inbox})).items().at(0);
  const auto metadata = all.get("Metadata");
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->get("xesam:title"), DBusValue::string("Song"));
  EXPECT_EQ(metadata->get("mpris:length")->asInt(), 1000);

  std::vector<DBusSignal> seen;
  // Only the path is given; the empty filters match anything, which lets signals of two different
  // interfaces arrive here. The list is declared before the subscription and so outlives it.
  auto listening = connection->listenSignal("", "/org/example/Inbox", "", "",
                                            [&](const DBusSignal& signal) { seen.push_back(signal); });
  // The bytes c3 a9 are a valid é, but ff can never occur in UTF-8, which D-Bus strings must be.
  // It is expected to arrive as the replacement character, ef bf bd.
  connection->emitSignal("/org/example/Inbox", "org.example.Inbox", "Changed", DBusValue::string("caf\xc3\xa9 \xff"));
  // Volume travels with its new value, while Metadata is only named as changed, so a listener has
  // to ask for it.
  connection->emitPropertiesChanged("/org/example/Inbox", "org.example.Inbox", {{"Volume", DBusValue::number(0.75)}},
                                    {"Metadata"});
  // Arguments D-Bus cannot carry send nothing.
  connection->emitSignal("/org/example/Inbox", "org.example.Inbox", "Changed",
                         DBusValue::tuple({DBusValue::string("a"), DBusValue::objectPath("not a path")}));
  // The array is declared to hold strings but its second element is an integer; the next call does
  // the same with bytes.
  connection->emitSignal("/org/example/Inbox", "org.example.Inbox", "Changed",
                         DBusValue::array("s", {DBusValue::string("a"), DBusValue::int32(1)}));
  connection->emitSignal("/org/example/Inbox", "org.example.Inbox", "Changed",
                         DBusValue::array("y", {DBusValue::byte(1), DBusValue::int32(2)}));
  // Of the five signals emitted, only the first two can be sent.
  ASSERT_TRUE(base::runUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen[0].member, "Changed");
  EXPECT_EQ(seen[0].args.items().at(0).asString(), "caf\xc3\xa9 \xef\xbf\xbd") << "text that is not UTF-8 is mended";
  EXPECT_EQ(seen[1].interface, "org.freedesktop.DBus.Properties");
  EXPECT_EQ(seen[1].args.signature(), "(sa{sv}as)");
  EXPECT_EQ(seen[1].args.items().at(1).get("Volume"), DBusValue::number(0.75));
  EXPECT_EQ(seen[1].args.items().at(2).asStrings(), std::vector<std::string>{"Metadata"});
  // The condition never holds, so this simply runs the loop for 50 ms and gives a wrongly sent
  // signal time to show up before the final count.
  base::runUntil([] { return false; }, 50ms);
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace net
