// The real program of this build, started as a user would start it, and what the desktop shows of it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

/// One run of the launcher, with the test's display, session bus and home. Killed when dropped while running.
class Program {
 public:
  explicit Program(std::vector<std::string> arguments);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  /// Waits for the process to end; its exit status, or none when it still runs after `limit`.
  std::optional<int> waitForExit(std::chrono::milliseconds limit);
  bool running();
  int pid() const { return pid_; }
  /// What the program wrote to its output and error streams.
  std::string output() const;

 private:
  int pid_ = 0;
  std::optional<int> status_;
  std::string logPath_;
};

/// Checks `condition` every tenth of a second until it holds, for at most `limit`; whether it held.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(30));
/// The same, running this process's loop meanwhile (every fifth of a second), for tests whose servers answer the
/// program from this process.
bool eventuallyServing(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(40));

/// The ids of the visible top-level windows whose title is exactly `title`.
std::vector<std::string> visibleWindows(const std::string& title);
/// Waits until such a window is visible.
bool waitForWindow(const std::string& title, std::chrono::milliseconds limit);
/// Asks the window manager to close the window, as its close button does.
void closeWindow(const std::string& title);
/// Adds the folder of music to the user's library and scans it, as a first run leaves it; call before the program
/// starts. Answers the new library's id.
std::string addMusicFolder(const std::string& folder);
/// A folder holding one track, "Blue Hours" on the album "Morning" (a 20 s tone), made on first use in the test
/// program's temporary folder: the music of a test that only needs the program to open on a library.
std::filesystem::path oneTrackMusic();
/// Takes a library added by `addMusicFolder` out of the user's library again; call after the program has ended.
void removeMusicFolder(const std::string& libraryId);
/// Presses the button labelled `label` through the accessibility tree the program exports, as assistive technology
/// does; false while the tree has no such button.
bool pressButton(const std::string& label);
/// Presses the first radio button (one view of a choice) named `label`.
bool pressRadio(const std::string& label);
/// The same for a button or a menu entry (one that turns something on and off too).
bool pressEntry(const std::string& label);
/// The same for an item of a list (a track's row).
bool pressListItem(const std::string& label);
/// The same for a button that stays pressed while what it opens shows (a toggle).
bool pressToggle(const std::string& label);
/// The text of the field that has the keyboard in the window titled `title`, as assistive technology reads it; none
/// while that window has no such field.
std::optional<std::string> focusedText(const std::string& title);
/// The names of every node of the accessibility trees the programs on the display export, in tree order: labels,
/// button names and texts, as assistive technology reads them.
std::vector<std::string> accessibleNames();
/// Whether some node of those trees is named `name`.
bool shows(const std::string& name);
/// Every name of those trees, printed for a failure's message.
std::string shown();
/// Opens `folder` in the desktop's folder chooser, the window titled `title`, as a user does: its path typed into
/// the chooser's location field, then Return. Whether the chooser closed.
bool chooseFolder(const std::string& title, const std::string& folder);
/// Presses the key (an xdotool key name, "ctrl+a") in the window that has the keyboard.
void key(const std::string& name);
/// Signs in to a Subsonic server on the first run's page as a user does: "Connect to Navidrome", then the address,
/// the user and the password typed into the card in the window `window`, the last sent with Return. Runs this
/// process's loop while it waits (its servers answer the program from here); whether the first run's page left.
bool signInToSubsonic(const std::string& window, const std::string& url, const std::string& user,
                      const std::string& password);
/// Runs a command and gives its output, or none when it failed.
std::optional<std::string> commandOutput(const std::vector<std::string>& argv);

}  // namespace desktop
