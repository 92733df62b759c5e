// The Commands page's rows on screen: recording shortcuts, taking one from another command, resetting, the
// shortcuts file and the remote-control read-outs.
#include "ui/settings_pages/commands_page.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/secret_store.hpp"
#include "base/completer.hpp"
#include "base/files.hpp"
#include "base/loop.hpp"
#include "commands/command_runner.hpp"
#include "commands/keymap.hpp"
#include "net/http_server.hpp"
#include "remote/remote_control.hpp"
#include "state/app_settings.hpp"
#include "support/memory_keychain.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_pages/command_row.hpp"
#include "ui/settings_pages/remote_rows.hpp"
#include "ui/settings_pages/shortcuts_file.hpp"
#include "view/flex.hpp"
#include "view/keyboard.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"

namespace settings_pages {
namespace {

using namespace std::chrono_literals;
using view::By;
using Keys = std::vector<std::string>;

// Drives the command rows, the shortcuts file view and the remote-control views through a view
// tester, with taps and key presses as input. Each test shares one AppSettings between the views,
// which get it through ProvideService, and its own checks, so an action on screen can be compared
// with the keymap that results. Elements are found by their text or semantics label, which makes
// those labels part of what is tested. Work that ends later, such as file access or the remote
// server starting, has to be waited for and the view pumped before the screen is read.
std::shared_ptr<state::AppSettings> freshSettings() {
  auto settings = base::make<state::AppSettings>();
  base::runSync(settings->load(base::Preferences::inMemory()));
  return settings;
}

// Gives the keys in force: the command's defaults unless the keymap has an entry for it. With an
// empty keymap "view.queue" gives Q.
Keys keysOf(const state::AppSettings& settings, const std::string& id) {
  return commands::keysOf(commands::commandById(id), settings.keymap());
}

// The tooltip may sit on an ancestor of the element found, so the walk goes up the parents and
// takes the first one that isn't empty. With none on the way the result is an empty string.
std::string tooltipOf(view::Tester& t, const By& by) {
  for (auto* e = &t.one(by); e != nullptr; e = e->parent())
    if (const auto* semantics = e->semantics(); semantics != nullptr && !semantics->tooltip.empty())
      return semantics->tooltip;
  return {};
}

view::View rows(std::shared_ptr<state::AppSettings> settings, std::vector<std::string> ids) {
  std::vector<view::View> children;
  // Keyed by command id, so a row's recording state stays with its command when the column
  // rebuilds.
  for (auto& id : ids) children.push_back(view::View(CommandRowView{.commandId = id}).keyed(id));
  return view::ProvideService<state::AppSettings>{.service = std::move(settings),
                                                  .child = view::Column{.children = std::move(children)}};
}

// Finds a row's cell whatever keys it shows at the moment. The colon ends the prefix so that a
// longer command name starting with the same words doesn't match.
By cellOf(const std::string& label) {
  const std::string prefix = "Keyboard shortcut for " + label + ":";
  return By::matching(
      [prefix](const view::Element& e) {
        const auto* semantics = e.semantics();
        return semantics != nullptr && semantics->label.starts_with(prefix);
      },
      prefix);
}
// Matches the full label, so it checks the displayed keys as well as finding the cell.
By cellLabelled(const std::string& label, const std::string& text) {
  return By::label("Keyboard shortcut for " + label + ": " + text);
}

TEST(CommandRows, ATakenShortcutOffersReplaceAndAResetTakesItsDefaultsBack) {
  auto settings = freshSettings();
  view::Tester t(rows(settings, {"view.queue", "library.search"}), {.size = {720, 400}});
  // The tap starts recording, which the cell shows by changing its label from Q to "Press keys…".
  t.tap(cellLabelled("Queue", "Q"));
  EXPECT_TRUE(t.exists(By::text(kRecordingHelp)));
  EXPECT_TRUE(t.exists(cellLabelled("Queue", "Press keys…")));
  // Ctrl+K is a default of Search, so the row asks first and leaves the keymap alone.
  t.key("k", {.control = true});
  EXPECT_TRUE(t.exists(By::text("Ctrl+K is already assigned to Search.")));
  EXPECT_EQ(keysOf(*settings, "view.queue"), Keys{"Q"}) << "nothing changes before Replace";

  // Going to another row drops the question and changes nothing.
  t.tap(cellOf("Search"));
  EXPECT_FALSE(t.exists(By::textContaining("is already assigned")));
  t.key("Escape");
  EXPECT_EQ(keysOf(*settings, "view.queue"), Keys{"Q"});
  t.tap(cellLabelled("Queue", "Q"));
  t.key("k", {.control = true});

  // Tab goes through the question's own buttons with the question kept, and past them drops it.
  t.key("Tab");
  t.pump();
  EXPECT_TRUE(t.exists(By::textContaining("is already assigned"))) << "on Cancel";
  t.key("Tab");
  t.pump();
  EXPECT_TRUE(t.exists(By::textContaining("is already assigned"))) << "on Replace";
  t.key("Tab");
  t.pump();
  EXPECT_FALSE(t.exists(By::textContaining("is already assigned")));
  EXPECT_EQ(keysOf(*settings, "view.queue"), Keys{"Q"});
  t.tap(cellLabelled("Queue", "Q"));
  t.key("k", {.control = true});

  // Cancel leaves everything; asking again and replacing moves the combination.
  t.tap(By::text("Cancel"));
  EXPECT_FALSE(t.exists(By::textContaining("is already assigned")));
  t.tap(cellLabelled("Queue", "Q"));
  t.key("k", {.control = true});
  t.tap(By::text("Replace"));
  EXPECT_EQ(keysOf(*settings, "view.queue"), Keys{"Ctrl+K"});
  // Only the combination that was taken leaves Search; its other two defaults stay, and the cell
  // now shows the first of them.
  EXPECT_EQ(keysOf(*settings, "library.search"), (Keys{"Ctrl+F", "Ctrl+L"}));
  EXPECT_TRUE(t.exists(cellLabelled("Queue", "Ctrl+K")));
  EXPECT_TRUE(t.exists(cellLabelled("Search", "Ctrl+F")));
  // Search has three defaults, but the tooltip names just the first.
  EXPECT_EQ(tooltipOf(t, By::label("Reset Search to default")), "Reset to Ctrl+K");

  // Resetting Search takes Ctrl+K back from the queue: no combination stays on two rows.
  t.tap(By::label("Reset Search to default"));
  t.pump();
  EXPECT_EQ(keysOf(*settings, "library.search"), (Keys{"Ctrl+K", "Ctrl+F", "Ctrl+L"}));
  // The queue ends up with no key at all: losing Ctrl+K to the reset does not bring its own
  // default Q back.
  EXPECT_EQ(keysOf(*settings, "view.queue"), Keys{});
  EXPECT_TRUE(t.exists(cellLabelled("Queue", "Not assigned")));
  EXPECT_EQ(commands::commandFor("Ctrl+K", settings->keymap())->id, "library.search");
  // The cell shows one combination, while its tooltip lists all of them.
  EXPECT_EQ(tooltipOf(t, cellOf("Search")), "Ctrl+K, Ctrl+F, Ctrl+L");
}

/// A button that opens a dialog of the given view, as the settings window is one.
struct DialogOpener {
  // Builds the dialog's content; it is called from the dialog's builder, not when the opener
  // itself is built.
  std::function<view::View()> content;
  // Defined below the state class, because make_shared needs that type to be complete.
  std::shared_ptr<view::StateBase> createState() const;
};

class DialogOpenerState : public view::State<DialogOpener> {
 public:
  view::View build(view::Context&) override {
    return kit::KitButton{
        .label = "Open", .onPress = [this] {
          // The function is copied out and captured by value, so the dialog's builder does not
          // depend on this state once the press handler has returned.
          auto content = view().content;
          base::spawn(fx::showFxDialog<bool>(context(), [content](view::Context&) { return content(); }, true));
        }};
  }
};

std::shared_ptr<view::StateBase> DialogOpener::createState() const { return std::make_shared<DialogOpenerState>(); }

TEST(CommandRows, WhileRecordingTheWindowsOwnKeysAreTheRowsToo) {
  auto settings = freshSettings();
  int searched = 0;
  // The window looks at Escape (closing it) and Ctrl+F (its search) before the focused view, as the settings
  // window does.
  auto content = [&] {
    // The early phase gives this handler a key before the focused view. It returns false for all
    // but Ctrl+F, so other keys pass on, and counts only the down action, so one press is one
    // search.
    return view::View(view::KeyHandler{.onKey =
                                           [&searched](const view::KeyEvent& event) {
                                             if (event.key != "f" || !event.modifiers.control) return false;
                                             if (event.action == view::KeyAction::down) ++searched;
                                             return true;
                                           },
                                       .phase = view::KeyPhase::early,
                                       .child = rows(settings, {"library.search", "view.queue"})});
  };
  // The dialog needs an overlay and a root navigator above the opener. The content lambda refers
  // to settings and searched, which are declared before the tester and so outlive it.
  view::Tester t(view::Overlay{.child = view::Navigator{.initial = view::Route{.builder =
                                                                                   [content](view::Context&) {
                                                                                     return view::View(DialogOpener{
                                                                                         .content = content});
                                                                                   }},
                                                        .root = true}},
                 {.size = {760, 520}, .reduceMotion = true});
  t.tap(By::text("Open"));
  // Moves the tester's clock on so that the dialog has finished opening before its rows are used;
  // the same step follows each Escape.
  t.advance(500ms, 250ms);

  // Escape while recording ends the recording, not the window.
  t.tap(cellLabelled("Search", "Ctrl+K"));
  t.key("Escape");
  t.advance(500ms, 250ms);
  EXPECT_FALSE(t.exists(By::text(kRecordingHelp)));
  // The queue's cell lives inside the dialog, so finding it shows that the dialog is still open.
  ASSERT_TRUE(t.exists(cellOf("Queue")));

  // Ctrl+F is recorded rather than taken by the window; Escape then drops the question, and only a third closes.
  t.tap(cellLabelled("Queue", "Q"));
  t.key("f", {.control = true});
  // Zero means that recording got the key ahead of even the window's early handler, and the
  // question below shows the row received it.
  EXPECT_EQ(searched, 0);
  EXPECT_TRUE(t.exists(By::text("Ctrl+F is already assigned to Search.")));
  t.key("Escape");
  t.advance(500ms, 250ms);
  EXPECT_FALSE(t.exists(By::textContaining("is already assigned")));
  ASSERT_TRUE(t.exists(cellOf("Queue")));
  EXPECT_EQ(keysOf(*settings, "view.queue"), Keys{"Q"});
  // Nothing is being recorded or asked any more, so this Escape reaches the dialog and closes it.
  t.key("Escape");
  t.advance(500ms, 250ms);
  EXPECT_FALSE(t.exists(cellOf("Queue")));
}

TEST(CommandRows, RecordingKeys) {
  auto settings = freshSettings();
  view::Tester t(rows(settings, {"playback.playPause", "playback.shuffle", "view.queue", "playback.mute"}),
                 {.size = {720, 500}});
  // Mute has no keys, so there is no list to show as a tooltip.
  EXPECT_EQ(tooltipOf(t, By::label("Keyboard shortcut for Mute: Not assigned")), "");

  // The command's own key stops recording and changes nothing; a held key and a modifier alone record nothing.
  t.tap(cellLabelled("Queue", "Q"));
  // Shift is pressed without another key, and recording has to go on since the main key may still
  // follow.
  t.keyDown("Shift_L", {.shift = true});
  EXPECT_TRUE(t.exists(By::text(kRecordingHelp)));
  t.keyUp("Shift_L");
  t.key("q");
  EXPECT_FALSE(t.exists(By::text(kRecordingHelp)));
  // Pressing the key the command already has writes no entry, so the row does not become modified.
  EXPECT_TRUE(settings->keymap().empty());
  t.tap(cellLabelled("Queue", "Q"));
  // The last argument marks the event as a repeat from a key held down, which must not be taken as
  // the new shortcut.
  t.keyDown("x", {}, true);
  EXPECT_TRUE(t.exists(By::text(kRecordingHelp))) << "a repeat is not a press";
  t.key("Tab");
  EXPECT_TRUE(t.exists(By::text(kRecordingHelp))) << "Tab is not recorded and does not leave";
  // F7 belongs to no other command, so it is stored at once without a question and replaces Q.
  t.key("F7");
  EXPECT_EQ(keysOf(*settings, "view.queue"), Keys{"F7"});
  t.tap(cellLabelled("Queue", "F7"));
  t.key("Escape");
  EXPECT_FALSE(t.exists(By::text(kRecordingHelp)));
  EXPECT_EQ(keysOf(*settings, "view.queue"), Keys{"F7"});

  // Backspace keeps the media keys: Play/Pause is left, shown by its cap.
  t.tap(cellLabelled("Play or pause", "Space"));
  ASSERT_TRUE(t.exists(cellLabelled("Play or pause", "Press keys…")));
  // The command has a media key besides Space. Clearing drops Space, keeps MediaPlayPause, and the
  // cell then shows that key under the name "Play/Pause".
  t.key("BackSpace");
  EXPECT_EQ(keysOf(*settings, "playback.playPause"), Keys{"MediaPlayPause"});
  EXPECT_TRUE(t.exists(cellLabelled("Play or pause", "Play/Pause")));
  EXPECT_TRUE(t.exists(By::label("Reset Play or pause to default")));
  t.tap(cellLabelled("Shuffle", "S"));
  // Shuffle has no media key, so clearing leaves it with nothing. The default is still known, and
  // the reset button offers it.
  t.key("Delete");
  EXPECT_TRUE(t.exists(cellLabelled("Shuffle", "Not assigned")));
  EXPECT_EQ(tooltipOf(t, By::label("Reset Shuffle to default")), "Reset to S");
}

TEST(CommandsPage, PageResetLeavesNoCombinationOnTwoCommands) {
  auto settings = freshSettings();
  const auto page = commandsPage({});
  // Exact counts: adding a group to the page, or a row to its first group, means changing these
  // numbers.
  ASSERT_EQ(page.groups.size(), 6u);
  EXPECT_EQ(page.groups[0].rows.size(), 13u);
  // One assignment changes two commands: the queue gains Ctrl+K and Search loses it. That is why
  // the page counts 2.
  base::runSync(settings->setKeymap(commands::assignCombo({}, "view.queue", "Ctrl+K")));
  EXPECT_EQ(page.modifiedCount(*settings), 2);
  // The search row alone first, as the row's own reset does it; then the page's reset of what is left.
  const auto hit = settings::findRow({page}, "commands.library.search");
  ASSERT_TRUE(hit);
  hit->row.reset(*settings);
  EXPECT_EQ(commands::commandFor("Ctrl+K", settings->keymap())->id, "library.search");
  // After Search's reset the queue still has an entry, now an empty one, so the page has something
  // left to reset.
  EXPECT_EQ(keysOf(*settings, "view.queue"), Keys{});
  page.reset(*settings);
  // An empty keymap means that no command has an entry, so each one is back on its defaults.
  EXPECT_TRUE(settings->keymap().empty());
}

// Replaces the file dialog with a function that notes each request and answers with a path set by
// the test. The view itself runs unchanged and reads and writes real files.
class ShortcutsFileTest : public ::testing::Test {
 protected:
  view::View file() {
    return view::ProvideService<state::AppSettings>{
        .service = settings,
        .child = ShortcutsFileView{.choose = [this](view::FileChoice choice) {
          asked.push_back(choice);
          base::Completer<std::vector<std::string>> done;
          // An empty list stands for a dialog closed without a choice. The answer is completed
          // before the task is returned, so the view has nothing to wait for.
          done.complete(chosen.empty() ? std::vector<std::string>{} : std::vector<std::string>{chosen});
          return done.task();
        }}};
  }
  // Saving and reading finish some time after the tap, so each turn of the loop pumps the view
  // before looking for the message. A timeout is reported with the text that was expected.
  void wait(view::Tester& t, const std::string& message) {
    EXPECT_TRUE(base::runUntil([&] {
      t.pump();
      return t.exists(By::text(message));
    })) << message;
  }

  std::shared_ptr<state::AppSettings> settings = freshSettings();
  // Only the path is set here; the test creates the directory before it uses it.
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "shortcuts-file";
  std::string chosen;
  std::vector<view::FileChoice> asked;
};

TEST_F(ShortcutsFileTest, ExportAndImportRoundTripAndADamagedFileChangesNothing) {
  std::filesystem::create_directories(folder);
  // Ctrl+F is taken from Search, so the keymap has entries for both commands, and the import below
  // reports 2 shortcuts.
  base::runSync(settings->setKeymap(commands::assignCombo({}, "view.queue", "Ctrl+F")));
  const auto saved = settings->keymap();
  view::Tester t(file(), {.size = {720, 200}});
  EXPECT_TRUE(t.exists(By::text("The file holds the shortcuts you changed.")));

  // The path is still empty, so this export is cancelled: the dialog is asked for once and the
  // hint text stays.
  t.tap(By::text("Export…"));
  EXPECT_TRUE(t.exists(By::text("The file holds the shortcuts you changed."))) << "nothing chosen, nothing said";
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].save);
  EXPECT_EQ(asked[0].suggestedName, "Kestrune shortcuts.json");
  EXPECT_EQ(asked[0].filterName, "Kestrune shortcuts");

  chosen = (folder / "mine.json").string();
  t.tap(By::text("Export…"));
  wait(t, "Saved.");
  EXPECT_NE(base::readFile(chosen).find("\"format\": \"kestrune-commands\""), std::string::npos);

  // Back to the defaults, then the file brings the changes back.
  base::runSync(settings->setKeymap({}));
  t.tap(By::text("Import…"));
  wait(t, "Imported 2 shortcuts.");
  EXPECT_EQ(settings->keymap(), saved);

  const auto damaged = (folder / "damaged.json").string();
  // The format name is right but the JSON breaks off after "keys", so parsing fails. The stream is
  // a temporary that closes at the end of this statement, which puts the text on disk before the
  // import reads it.
  std::ofstream(damaged) << R"({"format": "kestrune-commands", "keys": )";
  chosen = damaged;
  t.tap(By::text("Import…"));
  wait(t, "Not a shortcuts file.");
  EXPECT_EQ(settings->keymap(), saved);

  // A file that can't be opened gets its own message, apart from one that opens but makes no
  // sense.
  chosen = (folder / "missing.json").string();
  t.tap(By::text("Import…"));
  wait(t, "Can’t read that file.");
  // The parent folder does not exist, so the export has nowhere to write.
  chosen = (folder / "no-such-folder" / "x.json").string();
  t.tap(By::text("Export…"));
  wait(t, "Can’t save there.");
  EXPECT_EQ(settings->keymap(), saved);
}

TEST(RemoteRows, FollowTheRemoteControl) {
  auto settings = freshSettings();
  auto runner = std::make_shared<commands::CommandRunner>();
  base::OrderedMap<std::string, commands::CommandAction> actions;
  // Only one command is bound to an action, and the copied text accordingly has a single line.
  actions.insert_or_assign("playback.next", commands::CommandAction{.run = [] {}});
  runner->bind(actions);
  // The keychain is kept in memory and the test holds on to it, so it can read the token that the
  // remote control stores.
  auto keychain = std::make_shared<support::MemoryKeychain>();
  auto remote = base::make<remote::RemoteControl>(
      settings, runner, base::make<app::SecretStore>(keychain, std::filesystem::temp_directory_path() / "s.json"));
  remote->start();
  view::Tester t(
      view::ProvideService<state::AppSettings>{
          .service = settings,
          .child =
              view::ProvideService<remote::RemoteControl>{
                  .service = remote,
                  .child = view::Column{.children = {RemoteStatusView{}, CopyUrlsButton{}, NewTokenButton{}}}}},
      {.size = {600, 200}});
  // Starting the object is not enough to listen: the setting is still off, and the status follows
  // the setting.
  EXPECT_TRUE(t.exists(By::text("Off")));
  t.tap(By::text("Copy URLs"));
  EXPECT_EQ(t.clipboard(), "") << "nothing to copy while off";

  // A server is opened only to learn a free port, then closed so that the remote control can
  // listen on that port itself.
  net::HttpServer probe;
  const int port = probe.port();
  probe.close();
  base::runSync(settings->setRemotePort(port));
  base::runSync(settings->setRemoteOn(true));
  // settled() waits until the remote control has acted on the changed settings; the pump then
  // brings the new status to the screen.
  base::runSync(remote->settled());
  t.pump();
  ASSERT_TRUE(t.exists(By::text("Listening on 127.0.0.1:" + std::to_string(port)))) << t.texts().front();
  // Assistive technology finds the button by its name and presses it, as a click does.
  t.activate(By::label("Copy URLs"));
  const auto token = keychain->secrets.at("remote.token");
  // Each line holds the command's title, a tab, and the address that runs it with the token as a
  // query parameter.
  EXPECT_EQ(t.clipboard(),
            "Next track\thttp://127.0.0.1:" + std::to_string(port) + "/v1/commands/playback.next/run?token=" + token);
  EXPECT_TRUE(t.exists(By::text("Copied")));
  // The button says "Copied" for a short while, and moving the clock on by 2100 ms is enough to
  // get the usual label back.
  t.advance(2100ms);
  EXPECT_TRUE(t.exists(By::text("Copy URLs")));

  t.tap(By::text("New token"));
  // The new token is stored after the tap returns, so the loop runs until the keychain holds
  // another value. The clipboard keeps the old one.
  EXPECT_TRUE(base::runUntil([&] { return keychain->secrets.at("remote.token") != token; }));
  EXPECT_NE(t.clipboard().find(token), std::string::npos) << "what was copied stays";

  // A port that cannot be had says so, and the buttons are off again.
  net::HttpServer taken;
  base::runSync(settings->setRemotePort(taken.port()));
  base::runSync(remote->settled());
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Can’t listen on port " + std::to_string(taken.port()) + ". Pick another.")));
  // Emptied first, since the text copied earlier would otherwise hide whether this tap copied
  // something.
  t.setClipboard("");
  t.tap(By::text("Copy URLs"));
  EXPECT_EQ(t.clipboard(), "");
  // Without a listening server the token button must do nothing either, so the stored token is
  // compared before and after the tap.
  const auto kept = keychain->secrets.at("remote.token");
  t.tap(By::text("New token"));
  EXPECT_EQ(keychain->secrets.at("remote.token"), kept);
  // Ends what start() began while the settings and the runner it works with are still alive.
  remote->dispose();
}

}  // namespace
}  // namespace settings_pages
