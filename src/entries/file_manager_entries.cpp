/*
 * Builds the text that each file manager reads and brings the files on disk in line with the
 * setting. applyFileManagerEntries is the outer gate: it decides whether to act, turns exceptions
 * into a log line and passes on a change to Thunar. applyLinuxEntries does the work, first on
 * Thunar's shared file, which is edited around the user's actions, then on four files that belong
 * wholly to the program and are replaced or deleted. No state is kept between calls: freshly built
 * text is compared with the disk, and equal text means no write.
 */
#include "entries/file_manager_entries.hpp"

#include <cctype>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "entries/mime_apps.hpp"
#include "entries/quoting.hpp"
#include "links/app_links.hpp"

namespace entries {
namespace {

constexpr const char* kName = "Open with Kestrune";
constexpr const char* kComment = "Plays the file in Kestrune, next after what is playing";

// No line feed follows the last item, so a list for a whole file ends with an empty string.
// thunarAction leaves that out because withThunarAction puts its own line feeds around the action.
std::string joinedLines(const std::vector<std::string>& lines) { return base::text::join(lines, "\n"); }

// %F is the desktop entry code for the list of selected files. It stays outside execArg so that it
// is read as a code and not as part of the path.
std::string command(const std::string& programPath) { return execArg(programPath) + " %F"; }

// An empty path becomes the bare name, to be looked up on the PATH. applyLinuxEntries does this
// once, before the builders below run, as they take their path as given.
std::string programOf(const std::string& programPath) { return programPath.empty() ? "kestrune" : programPath; }

// The cast to unsigned char is needed because toupper has undefined behaviour for a negative char.
std::string upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

/// Reads one of the program's own entries: none when missing or unreadable (then it is written afresh).
std::optional<std::string> readOwn(const std::filesystem::path& path) {
  try {
    return base::readFileIfExists(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

/// Writes a whole file in place of the old; an executable one gets exactly mode 755, another keeps the mode the
/// user gave it.
void writeEntry(const std::filesystem::path& path, const std::string& content, bool executable) {
  base::writeFileAtomic(path, content, base::WriteOptions{.mode = executable ? 0755u : 0644u, .exactMode = executable});
}

struct Entry {
  const char* label;
  const char* program;
  std::filesystem::path file;
  std::string content;
  bool executable;
};

bool thunarStep(const LinuxShellEnv& env, bool on, const std::string& program) {
  if (!env.has("thunar")) return false;
  const auto path = env.configDir() / "Thunar" / "uca.xml";
  std::optional<std::string> current;
  try {
    current = base::readFileIfExists(path);
  } catch (const std::exception& error) {
    // Thunar's file holds the user's own actions: one that cannot be read is never replaced.
    base::log("[open with] Thunar's actions could not be read, so they are left as they are: {}", error.what());
    return false;
  }
  // Turning off ends here when the file is missing or lacks the action, so that nothing is created
  // or rewritten just to take out nothing.
  if (!on && !(current && hasThunarAction(*current))) return false;
  std::string systemDefault;
  // The user's uca.xml stands in for the system's, so a new one starts from the system's actions,
  // which would otherwise vanish from the menu. The first folder whose file can be read decides,
  // even when its text is blank.
  for (const auto& folder : env.configFolders())
    if (const auto text = readOwn(folder / "Thunar" / "uca.xml")) {
      systemDefault = *text;
      break;
    }
  const std::string now = current.value_or("");
  const auto next = withThunarAction(now, on ? std::optional(thunarAction(program)) : std::nullopt, systemDefault);
  // A missing file was treated as empty text above but still has to be written, hence the test of
  // current before the comparison.
  if (current && next == *current) return false;
  writeEntry(path, next, false);
  return true;
}

}  // namespace

std::string dolphinServiceMenu(const std::string& programPath) {
  // The name in Actions has to match the one in the Desktop Action group, where Name and Exec are
  // looked up. Files are chosen by MIME type here and in fileManagerAction, by extension in
  // nemoAction and thunarAction.
  return joinedLines({"[Desktop Entry]", "Type=Service", "MimeType=" + base::text::join(audioMimeTypes(), ";") + ";",
                      "Actions=open;", "X-KDE-Priority=TopLevel", "", "[Desktop Action open]",
                      std::string("Name=") + kName, std::string("Icon=") + kAppId, "Exec=" + command(programPath), ""});
}

std::string nemoAction(const std::string& programPath) {
  return joinedLines({"[Nemo Action]", std::string("Name=") + kName, std::string("Comment=") + kComment,
                      "Exec=" + command(programPath), std::string("Icon-Name=") + kAppId, "Selection=notnone",
                      "Extensions=" + base::text::join(links::fileManagerExtensions(), ";") + ";", ""});
}

std::string fileManagerAction(const std::string& programPath) {
  return joinedLines({"[Desktop Entry]", "Type=Action", std::string("Name=") + kName,
                      std::string("Tooltip=") + kComment, std::string("Icon=") + kAppId, "Profiles=main;", "",
                      "[X-Action-Profile main]", "Exec=" + command(programPath),
                      "MimeTypes=" + base::text::join(audioMimeTypes(), ";") + ";", "SelectionCount=>0", ""});
}

std::string nautilusScript(const std::string& programPath) {
  const std::string note =
      "# Open with Kestrune: written by Kestrune (Settings, Window, Open with Kestrune in the file manager turns it "
      "off).";
  // The paths arrive in one variable, a line for each file. With IFS set to a line feed alone, the
  // unquoted variable splits into one argument per file and "/m/a b.flac" stays whole; set -f
  // keeps a name such as "[x].mp3" from being expanded as a pattern.
  return joinedLines({"#!/bin/sh", note, "IFS='\n'", "set -f",
                      "exec " + shellArg(programPath) + " $NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", ""});
}

std::string thunarAction(const std::string& programPath) {
  // Both spellings are listed: "flac" gives "*.flac;*.FLAC". A mixed one such as "Flac" is not.
  std::vector<std::string> patterns;
  for (const auto& extension : links::fileManagerExtensions()) {
    patterns.push_back("*." + extension);
    patterns.push_back("*." + upper(extension));
  }
  // The command is built in full before xmlEscape runs over it. The marker goes in unescaped,
  // because hasThunarAction and withThunarAction search for that exact text.
  return joinedLines({"<action>", std::string("\t<icon>") + kAppId + "</icon>",
                      "\t<name>" + xmlEscape(kName) + "</name>", "\t<submenu></submenu>",
                      std::string("\t") + kThunarMarker,
                      "\t<command>" + xmlEscape(thunarCommand(programPath)) + "</command>",
                      "\t<description>" + xmlEscape(kComment) + "</description>", "\t<range></range>",
                      "\t<patterns>" + xmlEscape(base::text::join(patterns, ";")) + "</patterns>", "\t<audio-files/>",
                      "\t<video-files/>", "\t<other-files/>", "</action>"});
}

bool hasThunarAction(const std::string& text) { return text.find(kThunarMarker) != std::string::npos; }

std::string withThunarAction(const std::string& current, const std::optional<std::string>& action,
                             const std::string& systemDefault) {
  std::string text = current;
  if (base::text::isBlank(text))
    text = !base::text::isBlank(systemDefault)
               ? systemDefault
               : std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n");
  // Every action of the program goes, with the white space before it: an <action> whose marker comes before its own
  // closing tag, up to that closing tag.
  const std::string open = "<action>", close = "</action>";
  for (std::size_t from = 0;;) {
    const auto start = text.find(open, from);
    if (start == std::string::npos) break;
    const auto marker = text.find(kThunarMarker, start);
    const auto firstClose = text.find(close, start);
    // In "<action>A</action><action>marker</action>" the first closing tag comes before the
    // marker, so the first action is the user's and is stepped over; the second holds the marker
    // and goes. The list's own "<actions>" tag does not match, as an "s" stands where the ">" is
    // sought.
    if (marker == std::string::npos || (firstClose != std::string::npos && firstClose < marker)) {
      from = start + open.size();
      continue;
    }
    const auto end = text.find(close, marker);
    if (end == std::string::npos) break;
    std::size_t blank = start;
    while (blank > 0 && std::isspace(static_cast<unsigned char>(text[blank - 1]))) --blank;
    text.erase(blank, end + close.size() - blank);
    // The rest of the text has moved up to blank, so the search goes on from there and finds
    // further copies too.
    from = blank;
  }
  if (action) {
    // The action goes in last, before the final closing tag. A text without that tag has no place
    // for it and comes back without one.
    const auto closing = text.rfind("</actions>");
    if (closing == std::string::npos) return text;
    // The white space before the closing tag gives way to a single line feed. Taking the action
    // out and putting the same one in again thus yields the same text, which lets thunarStep skip
    // the write.
    std::size_t blank = closing;
    while (blank > 0 && std::isspace(static_cast<unsigned char>(text[blank - 1]))) --blank;
    text = text.substr(0, blank) + "\n" + *action + "\n" + text.substr(closing);
  }
  if (text.empty() || text.back() != '\n') text += '\n';
  return text;
}

std::vector<std::string> applyLinuxEntries(const LinuxShellEnv& env, bool on) {
  std::vector<std::string> changed;
  const auto program = programOf(env.programPath);
  if (thunarStep(env, on, program)) changed.emplace_back("Thunar");
  const auto data = env.dataFolder();
  // The order here is the order of the labels in the result. Files runs its entry as a program and
  // shows the file name in its menu, hence the executable bit and kName as the name.
  const std::vector<Entry> others = {
      {"Dolphin", "dolphin", data / "kio" / "servicemenus" / "kestrune-open.desktop", dolphinServiceMenu(program),
       true},
      {"Nemo", "nemo", data / "nemo" / "actions" / "kestrune-open.nemo_action", nemoAction(program), false},
      {"Caja", "caja", data / "file-manager" / "actions" / "kestrune-open.desktop", fileManagerAction(program), false},
      {"Files", "nautilus", data / "nautilus" / "scripts" / kName, nautilusScript(program), true},
  };
  for (const auto& entry : others) {
    if (on) {
      // A file manager that is absent gets no entry, but the removal below does not ask for it, so
      // an entry goes even after its file manager was uninstalled.
      if (!env.has(entry.program)) continue;
      // readOwn's none is unequal to a string, so a missing or unreadable entry is written.
      if (readOwn(entry.file) == entry.content) continue;
      writeEntry(entry.file, entry.content, entry.executable);
      changed.emplace_back(entry.label);
    } else {
      std::error_code error;
      if (!std::filesystem::exists(entry.file, error)) continue;
      // Without an error code a failed removal throws, which ends the loop before the later
      // entries.
      std::filesystem::remove(entry.file);
      changed.emplace_back(entry.label);
    }
  }
  return changed;
}

bool applyFileManagerEntries(const LinuxShellEnv& env, bool installed, bool on, bool atLaunch,
                             const std::function<void()>& thunarChanged) {
  if (!installed || (atLaunch && !on)) return false;
  try {
    const auto labels = applyLinuxEntries(env, on);
    if (labels.empty()) return false;
    base::log("[open with] {} the entry for {}", on ? "wrote" : "removed", base::text::join(labels, ", "));
    // Calling an empty std::function would throw, so the callback may be left out.
    if (thunarChanged && std::find(labels.begin(), labels.end(), "Thunar") != labels.end()) thunarChanged();
    return true;
  } catch (const std::exception& error) {
    base::log("[open with] the file manager entries could not be written: {}", error.what());
    return false;
  }
}

}  // namespace entries
