/*
 * Exports an icon object on the session bus, takes a bus name for it and registers that name with
 * a watcher, after which the desktop's panel reads the icon, tooltip and menu path as properties.
 * Calls from the panel come back as method names, which are turned into tray actions and handed to
 * `onAction`; menu choices arrive through dbusmenu signals and are posted to the loop. All bus
 * state lives in `Native`, which exists from a successful `putUp` until `hide`, so a null
 * `native_` means that the icon is down and menu or tooltip changes are dropped. The waits
 * suspend, so code that resumes after one may find that state gone.
 */
#include "tray/tray_icon.hpp"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include "base/async.hpp"
#include "base/log.hpp"
#include "base/loop.hpp"
#include "net/dbus.hpp"
#include "ui/fx/data_files.hpp"
#include "windows/native_panel.hpp"

namespace tray {

namespace {

// Must equal the interface name in `kItemXml`: property reads for another interface get no value,
// and the tooltip signal is sent under this name.
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// Tried in this order, and the first name with an owner wins. Each string serves as both the bus
// name and the interface name in `registerWith`.
constexpr const char* kWatchers[] = {"org.kde.StatusNotifierWatcher", "com.canonical.StatusNotifierWatcher"};
constexpr const char* kIconFile = "assets/tray/kestrune-tray-square-white-48.png";

// What hosts learn by introspection. Each property here has its answer in `Native::property`, with
// the same type, so change the two together.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

/// The icon image as the protocol carries it: ARGB, most significant byte first. Throws when it cannot be read.
std::vector<std::uint8_t> loadIcon(int& width, int& height) {
  // A missing or unreadable image throws, which ends in `show` answering false rather than in an
  // icon without a picture.
  const auto file = fx::dataFile(kIconFile);
  if (!file) throw std::runtime_error(fmt::format("{} is missing", kIconFile));
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file->c_str(), &error);
  if (!pixbuf) {
    // The text is copied before the error that owns it is freed.
    std::string message = error ? error->message : "the icon image cannot be read";
    g_clear_error(&error);
    throw std::runtime_error(message);
  }
  width = gdk_pixbuf_get_width(pixbuf);
  height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  // Rows may be padded, so a row starts at `y * stride`, not at `y * width * channels`.
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  std::vector<std::uint8_t> argb;
  argb.reserve(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      // The pixbuf holds R, G, B and perhaps A, while the protocol wants A first. An opaque pixel
      // 10, 20, 30 becomes 255, 10, 20, 30; one with alpha 128 becomes 128, 10, 20, 30. A 2 by 2
      // image thus gives 16 bytes.
      argb.insert(argb.end(), {alpha ? p[3] : guchar(255), p[0], p[1], p[2]});
    }
  }
  // Released only now, because `pixels` points into the pixbuf's own memory.
  g_object_unref(pixbuf);
  return argb;
}

net::DBusValue pixmaps(int width, int height, const std::vector<std::uint8_t>& argb) {
  // The element type is spelled out because an empty array has no element to take it from.
  if (argb.empty()) return net::DBusValue::array("(iiay)", {});
  std::vector<net::DBusValue> bytes;
  bytes.reserve(argb.size());
  for (auto b : argb) bytes.push_back(net::DBusValue::byte(b));
  // The protocol allows several sizes of one icon; this sends a list with a single size.
  return net::DBusValue::array("(iiay)",
                               {net::DBusValue::tuple({net::DBusValue::int32(width), net::DBusValue::int32(height),
                                                       net::DBusValue::array("y", std::move(bytes))})});
}

/// Whether `name` has an owner on `bus`.
base::Task<bool> hasOwner(std::shared_ptr<net::DBusConnection> bus, std::string name) {
  const auto reply = co_await bus->call({.destination = "org.freedesktop.DBus",
                                         .path = "/org/freedesktop/DBus",
                                         .interface = "org.freedesktop.DBus",
                                         .method = "NameHasOwner",
                                         .args = net::DBusValue::tuple({net::DBusValue::string(name)}),
                                         .timeout = kWatcherLimit,
                                         .replySignature = "(b)"});
  // An empty reply or one that holds no boolean counts as no owner. A thrown error passes to the
  // caller: `watcherUp` turns it into false, while in `putUp` it makes `show` fail.
  co_return !reply.items().empty() && reply.items().front().asBool().value_or(false);
}

// For tooltip text, which a host may read as markup: a bare ampersand or angle bracket in a
// track's name could otherwise break or hide the text.
std::string escapeMarkup(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
  std::string out = escaped;
  g_free(escaped);
  return out;
}

}  // namespace

const TrayMenuItem& TrayMenuItem::separatorItem() {
  static const TrayMenuItem item{.label = "", .action = nullptr, .separator = true};
  return item;
}

std::string menuLabel(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // "a_b" becomes "a__b". Going byte by byte does not harm UTF-8, since an underscore byte never
  // occurs inside a longer character.
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

base::Task<bool> watcherUp(std::function<base::Task<bool>(std::string name)> hasOwner) {
  try {
    // Stops at the first name with an owner. If asking for the first name throws, the second is
    // not asked and the answer is false.
    for (const char* name : kWatchers) {
      if (co_await hasOwner(name)) co_return true;
    }
  } catch (const std::exception&) {
    // A bus that cannot answer has no watcher for us.
  }
  co_return false;
}

// The icon has to be held by a shared pointer, as `putUp` calls `shared_from_this` to give its bus
// callbacks a weak reference.
std::shared_ptr<TrayIconBackend> TrayIconBackend::forPlatform() { return base::make<NativeTrayIcon>(); }

// Everything that exists while the icon is up. Dropping it takes the icon down, so a half-built
// one that throws in `putUp` cleans up after itself.
struct NativeTrayIcon::Native {
  std::shared_ptr<net::DBusConnection> bus;
  base::Subscription name, object;
  std::vector<base::Subscription> watchers;
  DbusmenuServer* server = nullptr;
  DbusmenuMenuitem* root = nullptr;
  /// The current menu's entries (the root holds them), what kind each is, and each one's action, which its signal
  /// reads through a pointer: a menu of the same shape keeps its entries and their ids.
  std::vector<DbusmenuMenuitem*> entries;
  // One number from `kindOf` per entry, at the same index as in `entries` and `actions`: an
  // enabled entry, a separator and a disabled entry give 1, 2, 0.
  std::vector<int> shape;
  // Each function has its own allocation so that its address stays the same when the vector grows
  // or is moved; the signal handlers keep that address.
  std::vector<std::unique_ptr<std::function<void()>>> actions;
  int width = 0, height = 0;
  std::vector<std::uint8_t> argb;
  /// `argb` as the protocol's pixmaps, made once: a panel asks for them again after every change of the tooltip.
  net::DBusValue iconPixmaps;
  std::string tooltip;
  std::string registeredWith;

  // The subscriptions go first, because the exported object's property callback holds a raw
  // pointer to this struct. The menu root is released here, before the members and with them the
  // actions its entries point to.
  ~Native() {
    watchers.clear();
    object.reset();
    name.reset();
    if (root) g_object_unref(root);
    if (server) g_object_unref(server);
  }

  net::DBusValue tooltipValue() const {
    // The four parts are icon name, pixmaps, title and body; the text travels as the title.
    return net::DBusValue::tuple({net::DBusValue::string(""), net::DBusValue::array("(iiay)", {}),
                                  net::DBusValue::string(escapeMarkup(tooltip)), net::DBusValue::string("")});
  }

  std::optional<net::DBusValue> property(const std::string& interface, const std::string& property) const {
    using V = net::DBusValue;
    if (interface != kItemInterface) return std::nullopt;
    if (property == "Category") return V::string("ApplicationStatus");
    if (property == "Id") return V::string("audio.tolvaren.kestrune");
    if (property == "Title") return V::string("Kestrune");
    if (property == "Status") return V::string("Active");
    if (property == "WindowId") return V::int32(0);
    if (property == "IconName" || property == "OverlayIconName" || property == "AttentionIconName" ||
        property == "AttentionMovieName")
      return V::string("");
    if (property == "IconPixmap") return iconPixmaps;
    if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return V::array("(iiay)", {});
    if (property == "ToolTip") return tooltipValue();
    // Tells hosts that the item is more than a menu, so that a plain click can arrive as
    // `Activate`.
    if (property == "ItemIsMenu") return V::boolean(false);
    // The same path that `putUp` gives to the dbusmenu server; if they differed, hosts would look
    // for the menu in the wrong place.
    if (property == "Menu") return V::objectPath(kMenuPath);
    return std::nullopt;
  }
};

// Defined here and not in the header because destroying `native_` needs the complete `Native`
// type.
NativeTrayIcon::NativeTrayIcon() = default;
NativeTrayIcon::~NativeTrayIcon() = default;

std::string NativeTrayIcon::busName() const {
  // The process id keeps two running programs apart: process 4242 asks for
  // `org.kde.StatusNotifierItem-4242-1`.
  return fmt::format("org.kde.StatusNotifierItem-{}-1", static_cast<long>(::getpid()));
}

base::Task<bool> NativeTrayIcon::linuxWatcherUp() {
  try {
    // Connecting and asking have a limit each, so the whole check can take up to twice
    // `kWatcherLimit`, 4 s. The lambda holds the connection by value to keep it for the duration
    // of the questions.
    auto bus = co_await base::withTimeout(net::DBusConnection::session(), kWatcherLimit);
    co_return co_await base::withTimeout(watcherUp([bus](std::string name) { return hasOwner(bus, std::move(name)); }),
                                         kWatcherLimit);
  } catch (const std::exception&) {
    co_return false;
  }
}

base::Task<bool> NativeTrayIcon::show(std::string tooltip) {
  // Asked before anything is built, so a desktop without a watcher costs neither the image nor a
  // bus name.
  if (!co_await linuxWatcherUp()) {
    base::log("Tray icon unavailable: no StatusNotifierWatcher on the session bus");
    co_return false;
  }
  try {
    // Awaited inside the `try`, so that a failure at any step of `putUp` is caught here. The state
    // is then dropped and a later `show` builds it anew.
    co_return co_await putUp(std::move(tooltip));
  } catch (const std::exception& error) {
    base::log("Tray icon unavailable: {}", error.what());
    native_.reset();
    co_return false;
  }
}

base::Task<bool> NativeTrayIcon::putUp(std::string tooltip) {
  // A further `show` while the icon is up keeps the object, name and menu; it sets the tooltip and
  // registers again.
  if (!native_) {
    // Built in a local and moved to `native_` only once the name is owned and the menu server
    // exists, so other methods do not see a half-built icon across the waits.
    auto native = std::make_unique<Native>();
    native->argb = loadIcon(native->width, native->height);
    native->iconPixmaps = pixmaps(native->width, native->height, native->argb);
    native->bus = co_await base::withTimeout(net::DBusConnection::session(), kWatcherLimit);
    Native* raw = native.get();
    std::weak_ptr<NativeTrayIcon> weak = std::static_pointer_cast<NativeTrayIcon>(shared_from_this());
    // Exported before the name is requested, so the object can already answer when the name
    // appears on the bus.
    native->object = native->bus->exportObject(
        kItemPath, net::DBusObject{
                       .introspectionXml = kItemXml,
                       .onCall =
                           [weak](net::DBusCall call) {
                             // Only the method's name goes on; the pointer coordinates are not
                             // used. The weak reference lets a late call find the icon gone
                             // instead of keeping it alive.
                             if (auto self = weak.lock()) self->onEvent(call.method);
                             // Each method is answered with an empty tuple, since none in
                             // `kItemXml` has an output argument.
                             return base::completed(net::DBusValue::tuple({}));
                           },
                       .getProperty = [raw](const std::string& interface,
                                            const std::string& property) { return raw->property(interface, property); },
                       .setProperty = nullptr});
    base::Completer<bool> named;
    native->name =
        native->bus->ownName(busName(), [named] { named.complete(true); }, [named] { named.complete(false); });
    // Both a refused name and a wait beyond the limit end the attempt, and the local `native`
    // takes the exported object with it.
    if (!co_await base::withTimeout(named.task(), kWatcherLimit)) throw std::runtime_error("the bus name is taken");
    native->server = dbusmenu_server_new(kMenuPath);
    // An empty root, so that the menu path is served before the first `setMenu`.
    native->root = dbusmenu_menuitem_new();
    dbusmenu_server_set_root(native->server, native->root);
    native_ = std::move(native);
    // A watcher that starts again (a restarted panel) has forgotten the item: register with it anew.
    for (const char* watcher : kWatchers) {
      // Marks the first report for this watcher, which only tells the state at the start. It is
      // skipped because the loop below does the first registration. For a watcher that is up and
      // restarts, the reports run present (skipped), absent (ignored), present (registers).
      auto first = std::make_shared<bool>(true);
      native_->watchers.push_back(native_->bus->watchName(watcher, [weak, first, watcher](bool present) {
        const bool initial = std::exchange(*first, false);
        auto self = weak.lock();
        if (!present || initial || !self || !self->native_) return;
        // The callback cannot wait, so the registration runs on its own.
        base::spawn(self->registerWith(watcher));
      }));
    }
  }
  native_->tooltip = std::move(tooltip);
  // Registers with the first watcher that has an owner and stops, so a desktop that owns both
  // names is not given the item twice here. With no owner at this moment the result is still true,
  // and the watches above register when a watcher appears.
  for (const char* watcher : kWatchers) {
    if (!co_await hasOwner(native_->bus, watcher)) continue;
    co_await registerWith(watcher);
    break;
  }
  co_return true;
}

base::Task<> NativeTrayIcon::registerWith(std::string watcher) {
  if (!native_) co_return;
  // A copy of its own, so the connection stays while the call is pending even if `hide` drops
  // `native_`; hence also the second check after the wait.
  auto bus = native_->bus;
  try {
    co_await bus->call({.destination = watcher,
                        .path = "/StatusNotifierWatcher",
                        .interface = watcher,
                        .method = "RegisterStatusNotifierItem",
                        .args = net::DBusValue::tuple({net::DBusValue::string(busName())}),
                        .timeout = kWatcherLimit});
    if (native_) native_->registeredWith = watcher;
  } catch (const std::exception& error) {
    // A refusal is logged and not thrown, so `putUp` still reports the icon as up.
    base::log("Tray: {} refused the icon: {}", watcher, error.what());
  }
}

void NativeTrayIcon::onEvent(const std::string& method) {
  std::optional<TrayAction> action;
  if (method == "Activate") {
    // The protocol has no double click: a second activation soon after the first stands for one.
    const auto now = base::now();
    // Activations at 0, 300 and 600 ms give click, double click, click: the second clears the
    // time, so the third cannot pair with it. At 0 and 500 ms they give two clicks, and exactly
    // 400 ms still counts as a double click. The first activation has already been reported as a
    // click when the double click follows.
    if (lastActivate_ && now - *lastActivate_ <= kDoubleClickTime) {
      action = TrayAction::doubleClick;
      lastActivate_.reset();
    } else {
      action = TrayAction::click;
      lastActivate_ = now;
    }
  } else if (method == "ContextMenu") {
    action = TrayAction::menu;
  }
  // Other methods, such as `Scroll`, are passed on as no action.
  if (onAction) onAction(action);
}

base::Task<> NativeTrayIcon::hide() {
  native_.reset();
  // Forgotten so that a click after the icon returns does not pair with one from before.
  lastActivate_.reset();
  co_return;
}

namespace {

/// An entry's kind: a separator, an enabled or a disabled entry. A host may keep an entry disabled that becomes
/// enabled in place (the bus carries only the removal of the state's default), so a change of state is a new menu.
int kindOf(const TrayMenuItem& item) { return item.separator ? 2 : item.action ? 1 : 0; }

void setEntry(DbusmenuMenuitem* entry, const TrayMenuItem& item) {
  // A separator has neither words nor a state to set.
  if (item.separator) return;
  dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, menuLabel(item.label).c_str());
  dbusmenu_menuitem_property_set_bool(entry, DBUSMENU_MENUITEM_PROP_ENABLED, item.action != nullptr);
}

}  // namespace

void NativeTrayIcon::setMenu(std::vector<TrayMenuItem> items) {
  // The entries are not kept for later: a menu set while the icon is down has to be set again
  // after `show`.
  if (!native_) return;
  try {
    std::vector<int> shape;
    shape.reserve(items.size());
    for (const auto& item : items) shape.push_back(kindOf(item));
    // The same entries with new words and actions: the entries stay, so a host that read the menu before (one
    // showing it while a track changes) still reaches them by the ids it has.
    if (native_->root && shape == native_->shape) {
      // From Pause, separator, Quit to Play, separator, Quit the shape stays 1, 2, 1, so this only
      // swaps words and actions. The new function goes into the existing allocation, where the
      // signal handler reads it at the next choice. If an entry loses its action, 1 becomes 0 and
      // the menu is rebuilt below.
      for (std::size_t i = 0; i < items.size(); ++i) {
        setEntry(native_->entries[i], items[i]);
        *native_->actions[i] = std::move(items[i].action);
      }
      return;
    }
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    std::vector<DbusmenuMenuitem*> entries;
    std::vector<std::unique_ptr<std::function<void()>>> actions;
    // Filled again from the entries really made: one that could not be created is left out of all
    // three lists, which keeps their indexes aligned.
    shape.clear();
    for (auto& item : items) {
      const int kind = kindOf(item);
      DbusmenuMenuitem* entry = dbusmenu_menuitem_new();
      if (!entry) continue;
      if (item.separator) dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
      setEntry(entry, item);
      // Separators get a slot too, though no signal reads it, so that index `i` means the same
      // entry in each list.
      actions.push_back(std::make_unique<std::function<void()>>(std::move(item.action)));
      if (!item.separator) {
        g_signal_connect(entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                         G_CALLBACK(+[](DbusmenuMenuitem*, guint, gpointer data) {
                           const auto& action = *static_cast<std::function<void()>*>(data);
                           // Run after the signal: the action may change the menu this entry belongs to.
                           if (action) base::post(action);
                         }),
                         actions.back().get());
      }
      dbusmenu_menuitem_child_append(root, entry);
      entries.push_back(entry);
      shape.push_back(kind);
      // The root holds the entry from here on; this gives up the reference from its creation.
      g_object_unref(entry);
    }
    // The server gets the new root before the old one is released. The old actions are replaced
    // last, as the handlers of the old entries point at them.
    dbusmenu_server_set_root(native_->server, root);
    if (native_->root) g_object_unref(native_->root);
    native_->root = root;
    native_->entries = std::move(entries);
    native_->shape = std::move(shape);
    native_->actions = std::move(actions);
  } catch (const std::exception& error) {
    base::log("Tray menu failed: {}", error.what());
  }
}

void NativeTrayIcon::setTooltip(std::string text) {
  if (!native_) return;
  // Stored before the signal, which carries no text: a host reacts by reading the `ToolTip`
  // property again and must find the new words.
  native_->tooltip = std::move(text);
  native_->bus->emitSignal(kItemPath, kItemInterface, "NewToolTip", net::DBusValue::tuple({}));
}

std::optional<windows::Edges> NativeTrayIcon::bounds() {
  // The protocol tells no icon geometry: the popover goes by the pointer, which stands on the icon when it is clicked.
  const auto pointer = windows::NativePanel::cursor();
  if (!pointer) return std::nullopt;
  // A pointer at 100, 50 gives the edges 99, 49, 101, 51, a 2 by 2 rectangle centred on it.
  return windows::Edges{pointer->x - 1, pointer->y - 1, pointer->x + 1, pointer->y + 1};
}

base::Task<bool> NativeTrayIcon::onScreen() {
  if (!native_) co_return false;
  // Asks the bus anew on each call, since the panel may have gone after the icon was put up.
  co_return co_await linuxWatcherUp();
}

}  // namespace tray
