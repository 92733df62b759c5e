// The status icon on a private session bus. The watcher (and the host that draws the icon) are the desktop's, so a
// stand-in watcher stands for them here: it owns the watcher's name and records what registers with it. The menu is
// read and clicked through dbusmenu's own bus calls, as a host does.
#include "tray/tray_icon.hpp"

#include <gtest/gtest.h>

#include "base/async.hpp"
#include "base/loop.hpp"
#include "net/dbus.hpp"
#include "support/session_bus.hpp"
#include "support/status_watcher.hpp"

namespace tray {
namespace {

using namespace std::chrono_literals;
using net::DBusValue;

static auto* const bus =
    ::testing::AddGlobalTestEnvironment(new support::PrivateSessionBus(support::BusServices::none));

template <class T>
T await(base::Task<T> task) {
  return base::runSync(std::move(task), std::chrono::seconds(20));
}

using support::StandInWatcher;

struct MenuEntry {
  int id = 0;
  std::string label;
  bool enabled = true;
  bool separator = false;
};

/// The top level of the icon's menu, as GetLayout gives it.
std::vector<MenuEntry> readMenu(StandInWatcher& host, const std::string& item) {
  const auto reply = host.call(item, NativeTrayIcon::kMenuPath, "com.canonical.dbusmenu", "GetLayout",
                               DBusValue::tuple({DBusValue::int32(0), DBusValue::int32(-1), DBusValue::strings({})}));
  std::vector<MenuEntry> out;
  for (const auto& child : reply.items().at(1).items().at(2).items()) {
    const auto& node = child.unboxed();
    const auto& props = node.items().at(1);
    MenuEntry entry{.id = static_cast<int>(node.items().at(0).asInt().value_or(0))};
    if (auto label = props.get("label")) entry.label = label->asString().value_or("");
    if (auto enabled = props.get("enabled")) entry.enabled = enabled->asBool().value_or(true);
    if (auto type = props.get("type")) entry.separator = type->asString() == "separator";
    out.push_back(entry);
  }
  return out;
}

TEST(TrayIcon, WithoutAWatcherTheIconIsNotPutUp) {
  auto icon = base::make<NativeTrayIcon>();
  EXPECT_FALSE(await(NativeTrayIcon::linuxWatcherUp()));
  EXPECT_FALSE(await(icon->show("Kestrune")));
  EXPECT_FALSE(await(icon->onScreen()));
  // A failing name query counts as no watcher; the second name counts as well as the first.
  EXPECT_FALSE(await(watcherUp([](std::string) -> base::Task<bool> { throw std::runtime_error("no bus"); })));
  EXPECT_TRUE(await(watcherUp([](std::string name) { return base::completed(name.starts_with("com.canonical")); })));
}

TEST(TrayIcon, RegistersShowsItsTooltipAndMenuAndTellsClicks) {
  StandInWatcher watcher;
  auto icon = base::make<NativeTrayIcon>();
  std::vector<std::optional<TrayAction>> actions;
  icon->onAction = [&actions](std::optional<TrayAction> action) { actions.push_back(action); };
  ASSERT_TRUE(await(icon->show("Fish & <Chips> · A_B")));
  EXPECT_EQ(watcher.registered, std::vector<std::string>{icon->busName()});
  EXPECT_TRUE(await(icon->onScreen()));

  const auto item = icon->busName();
  auto property = [&](const std::string& name) {
    return watcher
        .call(item, NativeTrayIcon::kItemPath, "org.freedesktop.DBus.Properties", "Get",
              DBusValue::tuple({DBusValue::string("org.kde.StatusNotifierItem"), DBusValue::string(name)}))
        .items()
        .at(0)
        .unboxed();
  };
  EXPECT_EQ(property("ToolTip").items().at(2).asString(), "Fish &amp; &lt;Chips&gt; · A_B");
  EXPECT_EQ(property("Menu").asString(), NativeTrayIcon::kMenuPath);
  const auto pixmap = property("IconPixmap").items().at(0);
  EXPECT_EQ(pixmap.items().at(0).asInt(), 48);
  EXPECT_EQ(pixmap.items().at(2).items().size(), 48u * 48u * 4u);
  // The mark in white on a clear ground, alpha first in each pixel: some pixels opaque, the corners clear.
  const auto& bytes = pixmap.items().at(2).items();
  int opaque = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 4) opaque += bytes[i].asInt() == 255 ? 1 : 0;
  EXPECT_GT(opaque, 48 * 48 / 10);
  EXPECT_LT(opaque, 48 * 48 / 2);
  EXPECT_EQ(bytes.at(0).asInt(), 0) << "the top left corner is clear";

  int played = 0;
  icon->setMenu({{.label = "Rock_n_Roll & Co"}, TrayMenuItem::separatorItem(), {.label = "Play", .action = [&played] {
                                                                                  ++played;
                                                                                }}});
  std::vector<MenuEntry> menu;
  ASSERT_TRUE(base::runUntil([&] {
    menu = readMenu(watcher, item);
    return menu.size() == 3;
  }));
  EXPECT_EQ(menu[0].label, "Rock__n__Roll & Co");
  EXPECT_FALSE(menu[0].enabled);
  EXPECT_TRUE(menu[1].separator);
  EXPECT_EQ(menu[2].label, "Play");
  EXPECT_TRUE(menu[2].enabled);
  watcher.call(item, NativeTrayIcon::kMenuPath, "com.canonical.dbusmenu", "Event",
               DBusValue::tuple({DBusValue::int32(menu[2].id), DBusValue::string("clicked"),
                                 DBusValue::variant(DBusValue::int32(0)), DBusValue::uint32(0)}));
  EXPECT_TRUE(base::runUntil([&] { return played == 1; }));

  // New words and actions for entries of the same kinds and states keep the entries and their ids, so a host that
  // read the menu before the change (one showing it while a track changes) still reaches them; another shape is new.
  int paused = 0;
  icon->setMenu(
      {{.label = "Night"}, TrayMenuItem::separatorItem(), {.label = "Pause", .action = [&paused] { ++paused; }}});
  std::vector<MenuEntry> changed;
  ASSERT_TRUE(base::runUntil([&] {
    changed = readMenu(watcher, item);
    return changed.size() == 3 && changed[2].label == "Pause";
  }));
  EXPECT_EQ(changed[0].label, "Night");
  EXPECT_EQ(changed[2].id, menu[2].id);
  watcher.call(item, NativeTrayIcon::kMenuPath, "com.canonical.dbusmenu", "Event",
               DBusValue::tuple({DBusValue::int32(menu[2].id), DBusValue::string("clicked"),
                                 DBusValue::variant(DBusValue::int32(0)), DBusValue::uint32(0)}));
  EXPECT_TRUE(base::runUntil([&] { return paused == 1; }));
  EXPECT_EQ(played, 1);
  icon->setMenu({{.label = "Play"}});
  ASSERT_TRUE(base::runUntil([&] {
    changed = readMenu(watcher, item);
    return changed.size() == 1;
  }));
  EXPECT_FALSE(changed[0].enabled);

  // Two quick activations are a click and a double click; a right click asks for the menu.
  auto send = [&](const char* method) {
    watcher.call(item, NativeTrayIcon::kItemPath, "org.kde.StatusNotifierItem", method,
                 DBusValue::tuple({DBusValue::int32(10), DBusValue::int32(10)}));
  };
  send("Activate");
  send("Activate");
  send("ContextMenu");
  send("SecondaryActivate");
  EXPECT_EQ(actions, (std::vector<std::optional<TrayAction>>{TrayAction::click, TrayAction::doubleClick,
                                                             TrayAction::menu, std::nullopt}));

  // A watcher that starts again gets the item again.
  watcher.stop();
  EXPECT_FALSE(await(icon->onScreen()));
  watcher.start();
  EXPECT_TRUE(base::runUntil([&] { return watcher.registered.size() == 2; }));
  await(icon->hide());
  EXPECT_FALSE(await(icon->onScreen()));
}

}  // namespace
}  // namespace tray
