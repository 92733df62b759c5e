// The desktop entries, written into a private XDG home with stand-in file managers on the search path: the
// quoting of the program's path (started for real by gio), the file managers' entries, Thunar's shared file, the
// user's mimeapps.list and the autostart entry.
#include <fstream>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/log_tap.hpp"
#include "entries/file_manager_entries.hpp"
#include "entries/launch_at_login.hpp"
#include "entries/mime_apps.hpp"
#include "entries/quoting.hpp"
#include "entries/shell_env.hpp"
#include "support/audio_fixtures.hpp"
#include "support/temp_folder.hpp"

namespace entries {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of its statement, so the bytes are on file before the
// mode is set. That order lets a caller ask for mode 0 and still get its text written. Missing
// parent folders are made on the way, and an existing file is replaced.
void write(const fs::path& path, const std::string& text, unsigned mode = 0644) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, static_cast<fs::perms>(mode));
}

std::string read(const fs::path& path) { return base::readFile(path); }

// Gives the nine permission bits without the file type. The struct starts zeroed, so a path that
// does not exist reads as mode 0 and fails a comparison with 0755 instead of giving a random
// value.
unsigned modeOf(const fs::path& path) {
  struct stat info{};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

/// Collects the log's lines while it lives.
struct LogLines {
  LogLines()
      : tap(
            [this](std::string_view line) {
              // The log may be written from another thread than the one that asks has(), so both
              // sides take the same mutex.
              std::lock_guard lock(mutex);
              lines.emplace_back(line);
            },
            nullptr) {}
  // Matches a part of one line; a text spread over two logged lines is not found.
  bool has(const std::string& part) {
    std::lock_guard lock(mutex);
    for (const auto& line : lines)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
  // Declared last on purpose: members are built in order and destroyed in reverse, so the mutex
  // and the list its callback writes to exist before the tap and outlive it.
  base::LogTap tap;
};

/// A private home with `bin` on the search path holding stand-ins of the named programs.
struct Home {
  explicit Home(const std::vector<std::string>& programs = {"thunar", "dolphin", "nemo", "caja", "nautilus"}) {
    for (const auto& program : programs) write(bin() / program, "#!/bin/sh\n", 0755);
    fs::create_directories(root() / "home");
  }
  fs::path root() const { return folder.path(); }
  fs::path bin() const { return root() / "bin"; }
  fs::path home() const { return root() / "home"; }
  // The search path is `bin` alone, so a file manager really installed on the machine does not
  // count, and a test decides which ones are present by the list it gives the constructor. The
  // `etc-xdg` folder is named but not created.
  LinuxShellEnv env(const std::string& program = "/opt/kestrune/kestrune") const {
    return LinuxShellEnv{.home = home().string(),
                         .configDirs = (root() / "etc-xdg").string(),
                         .searchPath = bin().string(),
                         .programPath = program,
                         .processId = 1};
  }
  // The same home as env() gives, with the data folders added: tests put their applications and
  // mimeinfo.cache under `usr-share`, which stands for the system's share folder.
  XdgDirs dirs() const {
    return XdgDirs{.home = home().string(),
                   .configDirs = (root() / "etc-xdg").string(),
                   .dataDirs = (root() / "usr-share").string(),
                   .currentDesktop = "XFCE",
                   .processId = 1};
  }
  fs::path uca() const { return home() / ".config" / "Thunar" / "uca.xml"; }
  support::TempFolder folder;
};

TEST(Quoting, KeepsEveryPathOneArgumentOfItsLine) {
  struct Case {
    std::string path, exec, shell;
  };
  // An Exec value passes two readers, so it is escaped twice. A "$" gets a backslash for the
  // quoted argument, and the key file doubles that backslash, giving two before the "$"; a
  // backslash in the path becomes four. A "%" is doubled but needs no quotes. The shell form uses
  // single quotes, where only the single quote itself needs care, written as '\''.
  const std::vector<Case> cases = {
      {"/usr/bin/kestrune", "/usr/bin/kestrune", "/usr/bin/kestrune"},
      {"/opt/My Apps/kestrune", "\"/opt/My Apps/kestrune\"", "'/opt/My Apps/kestrune'"},
      {"/opt/100%/kestrune", "/opt/100%%/kestrune", "/opt/100%/kestrune"},
      {"/opt/a$b\"c`d\\e/k", "\"/opt/a\\\\$b\\\\\"c\\\\`d\\\\\\\\e/k\"", "'/opt/a$b\"c`d\\e/k'"},
      {"/opt/it's/k", "\"/opt/it's/k\"", "'/opt/it'\\''s/k'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(execArg(c.path), c.exec) << c.path;
    EXPECT_EQ(shellArg(c.path), c.shell) << c.path;
  }
  // Thunar's command needs both treatments: the shell's quotes around the path and "%%" for a
  // percent sign, as Thunar expands field codes in it. The "%F" stays outside the quotes so that
  // it is still expanded.
  EXPECT_EQ(thunarCommand("/opt/100% sure/k"), "'/opt/100%% sure/k' %F");
  EXPECT_EQ(xmlEscape("<a & b>"), "&lt;a &amp; b&gt;");
}

/// The arguments an Exec line stands for, read as the desktop reads it: the key file's string, the field codes ("%%" a
/// "%", "%F" dropped) and the shell's quoting.
std::vector<std::string> execArguments(const std::string& entry, const std::string& group) {
  GKeyFile* file = g_key_file_new();
  std::vector<std::string> out;
  // Text that is no valid key file leaves the result empty, which no expected list in these tests
  // equals, so it shows up as a failed comparison.
  if (g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) {
    // This call undoes the key file's own escapes, the outer of the two layers, so a doubled
    // backslash is single from here on. A missing key or a bad escape gives null, handled as an
    // empty line.
    gchar* exec = g_key_file_get_string(file, group.c_str(), "Exec", nullptr);
    std::string line = exec != nullptr ? exec : "";
    g_free(exec);
    std::string expanded;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '%' && i + 1 < line.size()) {
        // The increment steps onto the code's letter, so both characters are used up: "100%% %F"
        // becomes "100% ". A single "%" at the very end has no letter after it and is kept as it
        // is.
        if (line[++i] == '%') expanded += '%';
        continue;
      }
      expanded += line[i];
    }
    // Starts as null because the parse fails on an empty line or an unclosed quote and then leaves
    // it untouched; g_strfreev accepts null.
    gchar** argv = nullptr;
    if (g_shell_parse_argv(expanded.c_str(), nullptr, &argv, nullptr))
      for (gchar** arg = argv; *arg != nullptr; ++arg) out.emplace_back(*arg);
    g_strfreev(argv);
  }
  g_key_file_free(file);
  return out;
}

TEST(Quoting, AnExecLineReadsBackAsThePathItWasWrittenFor) {
  // The list pairs cases that are easily confused: a real line break in one path and a backslash
  // followed by the letter n in another, and "/opt/%k/k", which would lose its "%k" as a field
  // code if the percent sign were not doubled.
  for (const std::string path :
       {"/usr/bin/kestrune", "/opt/My Apps/k", "/opt/100%/k", "/opt/%k/k", "/opt/a$b/k", "/opt/q\"uote/k",
        "/opt/back\\slash/k", "/opt/`tick`/k", "/opt/it's/k", "/opt/two\nlines/k", "/opt/tab\there/k", "/opt/\\n/k"}) {
    auto autostart = execArguments(linuxAutostartEntry(path), "Desktop Entry");
    // The autostart entry may start the program through env, which would be the first argument.
    // Dropping it leaves the path and the flag to compare.
    if (!autostart.empty() && autostart.front() == "env") autostart.erase(autostart.begin());
    EXPECT_EQ(autostart, (std::vector<std::string>{path, "--at-login"})) << path;
    // Each kind of file keeps its Exec line in a group of its own. The "%F" these lines end with
    // is dropped by the reader, so the path must be the one argument left.
    EXPECT_EQ(execArguments(dolphinServiceMenu(path), "Desktop Action open"), std::vector<std::string>{path}) << path;
    EXPECT_EQ(execArguments(fileManagerAction(path), "X-Action-Profile main"), std::vector<std::string>{path}) << path;
  }
}

TEST(LaunchAtLogin, TheEntryStartsTheProgramAtAnAwkwardPathWithOnlyTheLoginFlag) {
  // A stand-in program at a path holding a blank, %, $, " and \, started the way the desktop starts the entry.
  Home home({});
  // The "$HOME" in the name would be replaced by the home folder if a shell read it unprotected,
  // so the program would not be found there.
  const auto folder = home.root() / "odd dir 100% $HOME \"q\" back\\slash";
  const auto program = folder / "kestrune";
  const auto record = home.root() / "args";
  write(program, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + record.string() + "'\n", 0755);
  const auto env = home.env(program.string());
  // The three flags are, in order: this copy is installed, the setting is on, and the call is made
  // at launch. The calls at the end of this test vary them one by one.
  ASSERT_TRUE(applyLaunchAtLogin(env, true, true, true));
  const auto entry = autostartEntryPath(env);
  EXPECT_EQ(entry, home.home() / ".config" / "autostart" / "audio.tolvaren.kestrune.desktop");
  const auto text = read(entry);
  // The "%" is written "%%", and the program found through env (the desktop's launcher would not find it).
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\nName=Kestrune\nExec=env \"")) << text;
  EXPECT_NE(text.find(" 100%% "), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(" --at-login\nIcon=audio.tolvaren.kestrune\nX-GNOME-Autostart-enabled=true\n")) << text;

  std::string complaints;
  EXPECT_EQ(fixtures::run({"desktop-file-validate", entry.string()}, &complaints, &complaints), 0) << complaints;
  ASSERT_EQ(fixtures::run({"gio", "launch", entry.string()}), 0);
  // The started program runs on its own, so its record may appear after gio has ended. The wait is
  // at most 500 times 10 ms, about 5 s, and ends as soon as the file exists.
  for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read(record), "[--at-login]");

  // Off removes it; at launch an off setting leaves an entry alone; a copy that is not installed does nothing.
  EXPECT_FALSE(applyLaunchAtLogin(env, true, false, true));
  EXPECT_TRUE(fs::exists(entry));
  EXPECT_TRUE(applyLaunchAtLogin(env, true, false, false));
  EXPECT_FALSE(fs::exists(entry));
  // The entry is already gone and the answer is still true, so true does not mean that a file was
  // removed by this call.
  EXPECT_TRUE(applyLaunchAtLogin(env, true, false, false));
  EXPECT_FALSE(applyLaunchAtLogin(env, false, true, false));
  EXPECT_FALSE(fs::exists(entry));
}

TEST(LaunchAtLogin, TellsARunStartedAtLogin) {
  const auto environment = [](std::optional<std::string> value) {
    // Answers for one name only, so a lookup of any other variable finds it unset.
    return [value](const std::string& name) { return name == "KESTRUNE_AT_LOGIN" ? value : std::nullopt; };
  };
  // The flag counts at any position, here after a file to open.
  EXPECT_TRUE(launchedAtLogin({"kestrune", "a.flac", "--at-login"}, environment(std::nullopt)));
  EXPECT_TRUE(launchedAtLogin({"kestrune"}, environment("1")));
  EXPECT_FALSE(launchedAtLogin({"kestrune"}, environment("true")));
  // Both comparisons are exact: a flag with a value attached is another argument, and a blank
  // before the 1 makes it another value.
  EXPECT_FALSE(launchedAtLogin({"kestrune", "--at-login=1"}, environment(" 1")));
}

TEST(ShellEnv, TakesAnAppImageOnlyWhenThisCopyRunsFromIt) {
  const auto environment = [](std::map<std::string, std::string> values) {
    // The map is captured by value, because the returned function is called after the parameter it
    // came from is gone.
    return [values](const std::string& name) -> std::optional<std::string> {
      const auto found = values.find(name);
      return found == values.end() ? std::nullopt : std::optional(found->second);
    };
  };
  const std::map<std::string, std::string> appImage = {{"APPIMAGE", "/home/u/Kestrune.AppImage"},
                                                       {"APPDIR", "/tmp/.mount_KestrX"}};
  // The running file lies under APPDIR, so the path to start again is the AppImage itself: the
  // mount folder is gone once the program ends.
  EXPECT_EQ(programPath(environment(appImage), "/tmp/.mount_KestrX/usr/bin/kestrune"), "/home/u/Kestrune.AppImage");
  // Another program's AppImage started this packaged copy: its variables are inherited, not ours.
  EXPECT_EQ(programPath(environment(appImage), "/usr/lib/kestrune/kestrune"), "/usr/lib/kestrune/kestrune");
  EXPECT_EQ(programPath(environment({{"APPIMAGE", "/x.AppImage"}}), "/usr/bin/k"), "/usr/bin/k");
  // APPDIR must match whole folder names. "/tmp/.mount_KestrX" is a prefix of
  // "/tmp/.mount_KestrXY" as text, yet the program is not inside it.
  EXPECT_EQ(programPath(environment({{"APPIMAGE", "/x.AppImage"}, {"APPDIR", "/tmp/.mount_KestrX"}}),
                        "/tmp/.mount_KestrXY/usr/bin/k"),
            "/tmp/.mount_KestrXY/usr/bin/k");
}

TEST(FileManagerEntries, WritesEachOnceRemovesThemAndKeepsTheUsersThunarActions) {
  Home home;
  LogLines log;
  const auto env = home.env("/opt/My Apps/kestrune");
  const std::string foreign =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n\t<name>Terminal</name>\n"
      "\t<unique-id>1-1</unique-id>\n</action>\n<action>\n\t<name>Find</name>\n\t<unique-id>2-2</unique-id>\n"
      "</action>\n</actions>\n";
  write(home.uca(), foreign);
  int thunarNotes = 0;
  // The last argument is called when Thunar's file was changed; the count below shows one call for
  // the whole run.
  EXPECT_TRUE(applyFileManagerEntries(env, true, true, true, [&] { ++thunarNotes; }));
  EXPECT_EQ(thunarNotes, 1);
  EXPECT_TRUE(log.has("[open with] wrote the entry for Thunar, Dolphin, Nemo, Caja, Files"));

  const auto data = home.home() / ".local" / "share";
  const auto dolphin = data / "kio" / "servicemenus" / "kestrune-open.desktop";
  const auto files = data / "nautilus" / "scripts" / "Open with Kestrune";
  EXPECT_EQ(read(dolphin), dolphinServiceMenu("/opt/My Apps/kestrune"));
  EXPECT_TRUE(read(dolphin).find("Exec=\"/opt/My Apps/kestrune\" %F\n") != std::string::npos);
  EXPECT_EQ(modeOf(dolphin), 0755u);
  EXPECT_EQ(modeOf(files), 0755u);
  // Nautilus hands over the selected paths one per line in a single variable. IFS set to a line
  // break splits it there and not at blanks, so "My Song.flac" stays one argument, and set -f
  // keeps a "*" in a name from being expanded.
  EXPECT_EQ(read(files),
            "#!/bin/sh\n# Open with Kestrune: written by Kestrune (Settings, Window, Open with Kestrune in the file "
            "manager turns it off).\nIFS='\n'\nset -f\nexec '/opt/My Apps/kestrune' "
            "$NAUTILUS_SCRIPT_SELECTED_FILE_PATHS\n");
  EXPECT_TRUE(fs::exists(data / "nemo" / "actions" / "kestrune-open.nemo_action"));
  EXPECT_TRUE(fs::exists(data / "file-manager" / "actions" / "kestrune-open.desktop"));
  const auto uca = read(home.uca());
  EXPECT_TRUE(uca.find("<command>'/opt/My Apps/kestrune' %F</command>") != std::string::npos) << uca;
  EXPECT_TRUE(uca.find("<patterns>*.flac;*.FLAC;*.mp3;*.MP3;") != std::string::npos) << uca;

  // A second run changes nothing.
  EXPECT_FALSE(applyFileManagerEntries(env, true, true, true, nullptr));
  EXPECT_EQ(read(home.uca()), uca);

  // At launch an off setting removes nothing; switching off does, and leaves the user's actions byte for byte.
  EXPECT_FALSE(applyFileManagerEntries(env, true, false, true, nullptr));
  EXPECT_TRUE(fs::exists(dolphin));
  // This run takes the action out of Thunar's file with no callback given, so null is accepted on
  // a run that changes something too.
  EXPECT_TRUE(applyFileManagerEntries(env, true, false, false, nullptr));
  EXPECT_EQ(read(home.uca()), foreign);
  EXPECT_FALSE(fs::exists(dolphin));
  EXPECT_FALSE(fs::exists(files));
}

TEST(FileManagerEntries, LeavesAThunarFileItCannotReadAndThunarsActionWithoutThunar) {
  Home home;
  LogLines log;
  // A uca.xml that exists and cannot be read (here a folder, since permissions do not stop every user).
  fs::create_directories(home.uca());
  // The answer is true because four other entries were written: one file manager's failure does
  // not stop the rest.
  EXPECT_TRUE(applyFileManagerEntries(home.env(), true, true, false, nullptr));
  EXPECT_TRUE(fs::is_directory(home.uca()));
  EXPECT_TRUE(log.has("Thunar's actions could not be read"));
  EXPECT_TRUE(log.has("[open with] wrote the entry for Dolphin, Nemo, Caja, Files"));

  // Without thunar on the path, switching off leaves its action; the others go whether or not their program is here.
  Home bare({"thunar"});
  // applyLinuxEntries answers with the labels of the entries it changed, here one, since only
  // thunar is on the search path.
  ASSERT_EQ(applyLinuxEntries(bare.env(), true), std::vector<std::string>{"Thunar"});
  fs::remove(bare.bin() / "thunar");
  // The content is not what the program writes, so the removal must go by the file's name and not
  // by its text.
  write(bare.home() / ".local" / "share" / "nemo" / "actions" / "kestrune-open.nemo_action", "old");
  // Only Nemo is named: the others have no file to remove, and Thunar's action is left in place.
  EXPECT_EQ(applyLinuxEntries(bare.env(), false), std::vector<std::string>{"Nemo"});
  EXPECT_TRUE(hasThunarAction(read(bare.uca())));
}

TEST(ThunarAction, IsPutInOnceBeforeTheClosingTag) {
  const auto action = thunarAction("/usr/bin/kestrune");
  const std::string skeleton = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";
  // With neither a user's file nor a system one, the whole document is built around the action.
  EXPECT_EQ(withThunarAction("", action, ""),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n" + action + "\n</actions>\n");
  // The system's file is the start of a user without one.
  const std::string system =
      "<?xml version=\"1.0\"?>\n<actions>\n<action><unique-id>9</unique-id></action>\n</actions>";
  // A file of nothing but white space counts as empty. The system text has no line break at its
  // end, and the result gains one.
  EXPECT_EQ(
      withThunarAction("  \n", action, system),
      "<?xml version=\"1.0\"?>\n<actions>\n<action><unique-id>9</unique-id></action>\n" + action + "\n</actions>\n");
  // Two old copies become one.
  const auto twice = "<actions>\n" + action + "\n  " + action + "\n</actions>\n";
  // The blanks in front of the second copy go with it, so no stray indentation is left behind.
  EXPECT_EQ(withThunarAction(twice, action, ""), "<actions>\n" + action + "\n</actions>\n");
  // No closing tag: the action stays out.
  EXPECT_EQ(withThunarAction("<actions>\n<action>x</action>", action, ""), "<actions>\n<action>x</action>");
  // An action of someone else's before ours is not taken for ours.
  const auto mixed = "<actions>\n<action>a</action>\n" + action + "\n</actions>\n";
  // No action given means take ours out. A search running from the first opening tag to our own id
  // would swallow the foreign action as well; the match has to start at the tag nearest to ours.
  EXPECT_EQ(withThunarAction(mixed, std::nullopt, ""), "<actions>\n<action>a</action>\n</actions>\n");
  // With nothing of ours inside, the text comes back unchanged.
  EXPECT_EQ(withThunarAction(skeleton, std::nullopt, ""), skeleton);
}

TEST(MimeApps, TakesTheProgramOutOfOpenWithAndPutsItBackTouchingOnlyItsLines) {
  // False takes the program out of the menu by listing it under the removed associations, one line
  // for each audio type.
  const auto out = withOpenWith("", false);
  std::string expected = "[Removed Associations]\n";
  for (const auto& type : audioMimeTypes()) expected += type + "=audio.tolvaren.kestrune.desktop;\n";
  EXPECT_EQ(out, expected);
  // Putting it back deletes the lines but leaves the group's header, so the result is not the
  // empty text it began with.
  EXPECT_EQ(withOpenWith(out, true), "[Removed Associations]\n");
  EXPECT_EQ(withOpenWith(out, false), out);

  // This input has CRLF line ends and a key with blanks before it. In the result the line ends are
  // plain line breaks and the blanks before the edited key are gone.
  const std::string user =
      "# mine\r\n[Default Applications]\r\naudio/flac=player.desktop\r\n\r\n[Removed Associations]\r\n"
      "  audio/flac=other.desktop;\r\n\r\n[Added Associations]\r\ntext/plain=ed.desktop;\r\n";
  // A type already listed gets the program appended after the other one, in the same line; a type
  // without a line, such as audio/mpeg, gets a new one.
  const auto edited = withOpenWith(user, false);
  EXPECT_TRUE(
      edited.starts_with("# mine\n[Default Applications]\naudio/flac=player.desktop\n\n"
                         "[Removed Associations]\naudio/flac=other.desktop;audio.tolvaren.kestrune.desktop;\n"
                         "audio/mpeg=audio.tolvaren.kestrune.desktop;\n"))
      << edited;
  // New keys go after the group's last line, before the blank line and the next group.
  EXPECT_TRUE(
      edited.ends_with("audio/x-ms-wma=audio.tolvaren.kestrune.desktop;\n\n[Added Associations]\n"
                       "text/plain=ed.desktop;\n"))
      << edited;
  // Only our id is taken out of the shared value, so the removal the user made for another program
  // survives the round trip.
  EXPECT_EQ(parseMimeApps(withOpenWith(edited, true)).removed.at("audio/flac"),
            std::vector<std::string>{"other.desktop"});
}

TEST(MimeApps, LeavesAListItCannotReadAlone) {
  Home home;
  LogLines log;
  // A folder where the list should be makes reading fail for root as well, which a file's mode
  // would not.
  fs::create_directories(home.dirs().userList());
  EXPECT_FALSE(applyLinuxOpenWith(home.dirs(), false));
  EXPECT_TRUE(fs::is_directory(home.dirs().userList()));
  EXPECT_TRUE(log.has("[open with] Open With could not be changed: "));

  Home fresh;
  EXPECT_TRUE(applyLinuxOpenWith(fresh.dirs(), false));
  EXPECT_EQ(read(fresh.dirs().userList()), withOpenWith("", false));
  // The list already says what is asked, so there is nothing to write and the answer is false.
  EXPECT_FALSE(applyLinuxOpenWith(fresh.dirs(), false));
}

TEST(MimeApps, KeepsThePlayerThatWasTheDefaultBeforeTheProgramCame) {
  Home home;
  const auto apps = home.root() / "usr-share" / "applications";
  write(apps / "audio.tolvaren.kestrune.desktop", "[Desktop Entry]\n");
  write(apps / "player.desktop", "[Desktop Entry]\n");
  // The first id of a type is its default when the user has chosen none. For audio/flac the
  // program stands before the player, so the player is pinned; audio/mpeg has no other program to
  // pin; for audio/ogg the player is first already. That leaves one pin.
  write(apps / "mimeinfo.cache",
        "[MIME Cache]\naudio/flac=audio.tolvaren.kestrune.desktop;player.desktop;\n"
        "audio/mpeg=audio.tolvaren.kestrune.desktop;\naudio/ogg=player.desktop;audio.tolvaren.kestrune.desktop;\n");
  const auto pins = keepAudioDefaults(home.dirs());
  EXPECT_EQ(pins, (std::vector<Pin>{{"audio/flac", "player.desktop"}}));
  EXPECT_EQ(read(home.dirs().userList()), "[Default Applications]\naudio/flac=player.desktop\n");
  // The pin is now a default in force: the next start writes nothing.
  EXPECT_TRUE(keepAudioDefaults(home.dirs()).empty());

  // A default naming a program in a vendor's subfolder is installed by the desktop-entry rule, so nothing is pinned.
  Home vendor;
  const auto vendorApps = vendor.root() / "usr-share" / "applications";
  write(vendorApps / "audio.tolvaren.kestrune.desktop", "[Desktop Entry]\n");
  write(vendorApps / "player.desktop", "[Desktop Entry]\n");
  // A file in a subfolder has the folder's name joined to its id with a dash:
  // vendor/player.desktop is "vendor-player.desktop", the default the user's list names below.
  write(vendorApps / "vendor" / "player.desktop", "[Desktop Entry]\n");
  write(vendorApps / "mimeinfo.cache", "[MIME Cache]\naudio/flac=audio.tolvaren.kestrune.desktop;player.desktop;\n");
  write(vendor.dirs().userList(), "[Default Applications]\naudio/flac=vendor-player.desktop\n");
  EXPECT_TRUE(keepAudioDefaults(vendor.dirs()).empty());
  EXPECT_TRUE(desktopIdInstalled("vendor-player.desktop", {vendorApps}));
  EXPECT_FALSE(desktopIdInstalled("vendor-other.desktop", {vendorApps}));
  EXPECT_FALSE(desktopIdInstalled("../player.desktop", {vendorApps}));
}

/// Runs `argv` with only the private home's XDG folders and search path in its environment; its output.
std::string inHome(const Home& home, std::vector<std::string> argv) {
  const auto dirs = home.dirs();
  // The -i starts from an empty environment, so nothing of the session running the test reaches
  // the tools. It also leaves no locale set, so their output is untranslated and can be searched
  // for fixed words.
  std::vector<std::string> command = {"env",
                                      "-i",
                                      "PATH=" + home.bin().string() + ":/usr/bin:/bin",
                                      "HOME=" + dirs.home,
                                      "XDG_CONFIG_HOME=" + dirs.configFolder().string(),
                                      "XDG_DATA_HOME=" + dirs.dataHomeFolder().string(),
                                      "XDG_CONFIG_DIRS=" + *dirs.configDirs,
                                      "XDG_DATA_DIRS=" + *dirs.dataDirs,
                                      "XDG_CURRENT_DESKTOP=" + *dirs.currentDesktop};
  command.insert(command.end(), argv.begin(), argv.end());
  std::string output, errors;
  // A failing command marks the test as failed but does not end it, and the caller gets whatever
  // was printed.
  EXPECT_EQ(fixtures::run(command, &output, &errors), 0) << errors;
  return output;
}

TEST(MimeApps, TheDesktopKeepsThePlayerBeforeTheProgramAndListsTheProgramAsTheSettingSays) {
  // The installed entry as the package ships it, a player after it in the cache the desktop's tools make, and the
  // program on the search path (the desktop lists only entries whose program it finds).
  Home home({"kestrune", "zz-player"});
  const auto apps = home.root() / "usr-share" / "applications";
  const auto source = std::getenv("KESTRUNE_SOURCE_DIR");
  // Ends the test here when the variable is unset, before a path would be built from a null
  // pointer.
  ASSERT_NE(source, nullptr);
  write(apps / kDesktopId, read(fs::path(source) / "packaging" / kDesktopId));
  write(apps / "zz-player.desktop",
        "[Desktop Entry]\nType=Application\nName=Player\nExec=zz-player %U\nMimeType=audio/flac;audio/mpeg;\n");
  ASSERT_EQ(fixtures::run({"update-desktop-database", apps.string()}), 0);
  // What follows rests on this order: if the player stood first, it would be the default already
  // and nothing would be pinned.
  EXPECT_TRUE(read(apps / "mimeinfo.cache").find("audio/flac=audio.tolvaren.kestrune.desktop;zz-player.desktop;") !=
              std::string::npos);
  EXPECT_EQ(inHome(home, {"xdg-mime", "query", "default", "audio/flac"}), "audio.tolvaren.kestrune.desktop\n");

  // The player's entry names these two types, so they are the ones with another program to keep.
  EXPECT_EQ(keepAudioDefaults(home.dirs()),
            (std::vector<Pin>{{"audio/flac", "zz-player.desktop"}, {"audio/mpeg", "zz-player.desktop"}}));
  EXPECT_EQ(inHome(home, {"xdg-mime", "query", "default", "audio/flac"}), "zz-player.desktop\n");

  // Runs gio afresh on each call and cuts out the part between the two headings, since the id may
  // also appear in the output outside that list. Without the first heading substr throws, which
  // fails the test.
  const auto registered = [&] {
    const auto listing = inHome(home, {"gio", "mime", "audio/flac"});
    const auto from = listing.find("Registered applications:");
    return listing.substr(from, listing.find("Recommended applications:") - from);
  };
  EXPECT_NE(registered().find(kDesktopId), std::string::npos);
  EXPECT_TRUE(applyLinuxOpenWith(home.dirs(), false));
  EXPECT_EQ(registered().find(kDesktopId), std::string::npos) << registered();
  EXPECT_NE(registered().find("zz-player.desktop"), std::string::npos);
  EXPECT_TRUE(applyLinuxOpenWith(home.dirs(), true));
  EXPECT_NE(registered().find(kDesktopId), std::string::npos);
  // Leaving the menu and coming back has not touched the pinned default.
  EXPECT_EQ(inHome(home, {"xdg-mime", "query", "default", "audio/flac"}), "zz-player.desktop\n");
}

/// Runs `job` as a user without privileges when the test runs as root (who reads every file), else as the test's
/// own user; the job's answer.
int unprivileged(const fs::path& home, const std::function<int()>& job) {
  if (::geteuid() != 0) return job();
  constexpr uid_t kNobody = 65534;
  // The user owns the home and may pass through the test's private folders above it.
  for (auto at = home.parent_path(); at != at.parent_path(); at = at.parent_path())
    fs::permissions(at, fs::perms::others_exec, fs::perm_options::add);
  if (::chown(home.c_str(), kNobody, kNobody) != 0) return -1;
  // The iterator yields what is inside the home but not the home, hence the separate call before
  // it. lchown changes a link itself and not the file it points to.
  for (const auto& entry : fs::recursive_directory_iterator(home))
    if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) return -1;
  // Giving up root cannot be undone within a process, so it happens in a child, and the parent
  // keeps its rights for the checks and the clean-up that follow.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group must go first, because after setuid the process no longer has the right to change
    // it. The status 100 marks a failed switch, so a job should not answer with it. Leaving by
    // _exit runs none of the exit handlers copied from the parent.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
    ::_exit(job());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // An exit status holds 8 bits, so the job's answer must lie within 0 to 255; a child ended by a
  // signal gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileManagerEntries, AUserFileThatCannotBeReadStaysAsItIs) {
  Home home;
  const std::string actions = "<actions>\n<action><unique-id>mine</unique-id></action>\n</actions>\n";
  const std::string defaults = "[Default Applications]\ntext/plain=ed.desktop\n";
  // Mode 0 denies reading even to the owner, which is why the job below must not run as root.
  write(home.uca(), actions, 0);
  write(home.dirs().userList(), defaults, 0);
  const auto apps = home.root() / "usr-share" / "applications";
  write(apps / kDesktopId, "[Desktop Entry]\n");
  write(apps / "player.desktop", "[Desktop Entry]\n");
  // With a readable list this cache would give a pin for audio/flac, so the empty result expected
  // in the job comes from the list that cannot be read.
  write(apps / "mimeinfo.cache", "[MIME Cache]\naudio/flac=audio.tolvaren.kestrune.desktop;player.desktop;\n");
  // The job may run in a child process, where a failed expectation would not reach this one. It
  // therefore answers with a number for the step that went wrong, and 0 when all three held.
  const int outcome = unprivileged(home.root(), [&] {
    const auto labels = applyLinuxEntries(home.env(), true);
    // The other file managers' entries may well be written; Thunar's label must be missing because
    // its file could not be read.
    if (std::find(labels.begin(), labels.end(), "Thunar") != labels.end()) return 1;
    if (applyLinuxOpenWith(home.dirs(), false)) return 2;
    if (!keepAudioDefaults(home.dirs()).empty()) return 3;
    return 0;
  });
  EXPECT_EQ(outcome, 0);
  // The modes are opened again so that the comparison can read the files when the test runs as an
  // ordinary user.
  fs::permissions(home.uca(), fs::perms(0600));
  fs::permissions(home.dirs().userList(), fs::perms(0600));
  EXPECT_EQ(read(home.uca()), actions);
  EXPECT_EQ(read(home.dirs().userList()), defaults);
}

}  // namespace
}  // namespace entries
