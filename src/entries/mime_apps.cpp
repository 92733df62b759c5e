/*
 * Reads and edits the desktop's mimeapps.list files, which say which programs open a type, are
 * added to it or are removed from it. Text goes through groupsOf into maps for the decisions,
 * while edits go through withGroup, which works on the lines themselves so that comments, other
 * groups and unknown keys survive. applyLinuxOpenWith uses this to hide or show the program for
 * the audio types; keepAudioDefaults uses it to write down the program that would otherwise lose
 * its place as the default. Both write to the user's list alone, and both log a failure instead of
 * throwing.
 */
#include "entries/mime_apps.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <system_error>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace entries {
namespace {

using Groups = std::map<std::string, std::map<std::string, std::vector<std::string>>>;

constexpr const char* kDefaults = "Default Applications";
constexpr const char* kAdded = "Added Associations";
constexpr const char* kRemoved = "Removed Associations";

/// The text's lines, split at line feeds, each without a carriage return before its feed.
std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The bound includes text.size(), so a text ending in a line feed yields a last empty line:
  // "a\r\nb\n" gives "a", "b" and "". An empty text gives one empty line.
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// Expects a line already trimmed. The size test rules out "[]", a header with no name.
bool isHeader(std::string_view trimmed) {
  return trimmed.size() > 2 && trimmed.front() == '[' && trimmed.back() == ']';
}

// Empty pieces are dropped, so the usual closing ";" adds no id: "a.desktop;;b.desktop;" gives
// two.
std::vector<std::string> valuesOf(std::string_view value) {
  std::vector<std::string> out;
  for (const auto piece : base::text::split(value, ";")) {
    const auto trimmed = base::text::trim(piece);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

Groups groupsOf(const std::string& text) {
  Groups groups;
  // Points into groups, which is sound because a std::map does not move its elements when others
  // are added. It stays null until the first header, and lines before that are skipped.
  std::map<std::string, std::vector<std::string>>* current = nullptr;
  for (const auto& raw : linesOf(text)) {
    const auto line = base::text::trim(raw);
    if (line.empty() || line.front() == '#') continue;
    if (isHeader(line)) {
      // A header that appears twice leads back to the same group, so its lines are merged; for a
      // repeated key the last line wins.
      current = &groups[std::string(line.substr(1, line.size() - 2))];
      continue;
    }
    const auto equals = line.find('=');
    if (current == nullptr || equals == std::string_view::npos || equals == 0) continue;
    (*current)[std::string(base::text::trim(line.substr(0, equals)))] = valuesOf(line.substr(equals + 1));
  }
  return groups;
}

std::map<std::string, std::vector<std::string>> groupOf(const Groups& groups, const std::string& name) {
  const auto found = groups.find(name);
  return found == groups.end() ? std::map<std::string, std::vector<std::string>>{} : found->second;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string joinedWithEnd(const std::vector<std::string>& ids) { return base::text::join(ids, ";") + ";"; }

/// A file's text when it can be read; none when it is missing or cannot be read.
std::optional<std::string> readable(const std::filesystem::path& path) {
  try {
    return base::readFileIfExists(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

/// The user's own list: empty when missing. Any other failure to read it throws, so that a file the program cannot
/// read is never replaced by one that lacks the user's lines.
std::string userText(const std::filesystem::path& path) { return base::readFileIfExists(path).value_or(""); }

void writeList(const std::filesystem::path& path, const std::string& text) {
  base::writeFileAtomic(path, text, base::WriteOptions{.mode = 0644});
}

// Keeps the order in which ids first appear, since pinsFor reads that order as precedence.
void addCandidates(std::vector<std::string>& into, const std::vector<std::string>& ids) {
  for (const auto& id : ids)
    if (!contains(into, id)) into.push_back(id);
}

/// Every path an id may name: each "-" is either itself or a folder's end.
void idPaths(const std::string& id, std::size_t from, std::vector<std::string>& out) {
  const auto dash = id.find('-', from);
  // The number of paths doubles with each "-": "a-b-c" gives "a-b-c", "a-b/c", "a/b-c" and
  // "a/b/c". Once 256 are listed no more splitting is done, though calls still pending add one
  // path each. Ids with up to eight dashes are covered in full.
  if (dash == std::string::npos || out.size() >= 256) {
    out.push_back(id);
    return;
  }
  idPaths(id, dash + 1, out);
  std::string asFolder = id;
  asFolder[dash] = '/';
  idPaths(asFolder, dash + 1, out);
}

}  // namespace

const std::vector<std::string>& audioMimeTypes() {
  // Types are compared as plain strings, so the several names of one format each need a place
  // here, such as the three for WAV. The list is made once at the first call and lives until the
  // program ends, so the reference stays valid.
  static const std::vector<std::string> types = {
      "audio/flac",         "audio/mpeg", "audio/mp4",        "audio/x-m4a",   "audio/aac", "audio/ogg",
      "audio/x-vorbis+ogg", "audio/opus", "audio/x-opus+ogg", "audio/x-wav",   "audio/wav", "audio/vnd.wave",
      "audio/x-aiff",       "audio/aiff", "audio/x-ape",      "audio/x-ms-wma"};
  return types;
}

MimeApps parseMimeApps(const std::string& text) {
  const auto groups = groupsOf(text);
  return MimeApps{
      .defaults = groupOf(groups, kDefaults), .added = groupOf(groups, kAdded), .removed = groupOf(groups, kRemoved)};
}

// Applies the changes to one group: a value sets the key's line, none deletes it. With no changes
// the text comes back as it is, which callers rely on to see that nothing has to be written.
// Otherwise lines are written back with a plain line feed, so "\r\n" endings become "\n".
std::string withGroup(const std::string& text, const std::string& group, const std::vector<GroupChange>& changes) {
  if (changes.empty()) return text;
  // The final line end is taken off first, or linesOf would give an extra empty line and the text
  // would grow by a blank line at each edit.
  std::string_view body = text;
  if (body.ends_with("\r\n"))
    body.remove_suffix(2);
  else if (body.ends_with('\n'))
    body.remove_suffix(1);
  std::vector<std::string> lines = text.empty() ? std::vector<std::string>{} : linesOf(body);

  const std::string headerText = "[" + group + "]";
  auto header = std::find_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return base::text::trim(line) == headerText; });
  std::size_t at;
  if (header == lines.end()) {
    const bool onlyRemovals =
        std::all_of(changes.begin(), changes.end(), [](const GroupChange& change) { return !change.second; });
    // With no such group there is nothing to delete, and adding an empty header would change the
    // file for no gain.
    if (onlyRemovals) return text;
    if (!lines.empty() && !base::text::isBlank(lines.back())) lines.emplace_back();
    lines.push_back(headerText);
    at = lines.size() - 1;
  } else {
    at = static_cast<std::size_t>(header - lines.begin());
  }
  // The group's lines run from at + 1 up to, but not including, end. Positions are kept as indices
  // because the inserts and erases below would invalidate iterators.
  std::size_t end = at + 1;
  while (end < lines.size() && !isHeader(base::text::trim(lines[end]))) ++end;

  for (const auto& [key, value] : changes) {
    const std::string prefix = key + "=";
    // end doubles as the mark for "not found", since the search stays below it.
    std::size_t found = end;
    for (std::size_t i = at + 1; i < end; ++i)
      if (base::text::trim(lines[i]).starts_with(prefix)) {
        found = i;
        break;
      }
    if (value) {
      if (found < end) {
        lines[found] = prefix + *value;
      } else {
        // A new line goes after the group's last line that is not blank, so the blank line before
        // the next group stays where it is. With the header at 0, one key at 1, a blank at 2 and
        // the next header at 3, last is 1, the line goes in at 2 and end becomes 4. In an empty
        // group it lands right under the header.
        std::size_t last = at;
        for (std::size_t i = at + 1; i < end; ++i)
          if (!base::text::isBlank(lines[i])) last = i;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1), prefix + *value);
        ++end;
      }
    } else if (found < end) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(found));
      --end;
    }
  }
  std::string out;
  for (const auto& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

// Hides the program by naming it under the removed associations of each audio type, and shows it
// again by taking that name out. Other programs' ids on the same line are kept. Types already as
// wanted add no change, so a second call returns the text untouched.
std::string withOpenWith(const std::string& text, bool listed) {
  const auto removed = parseMimeApps(text).removed;
  std::vector<GroupChange> changes;
  for (const auto& type : audioMimeTypes()) {
    const auto found = removed.find(type);
    auto ids = found == removed.end() ? std::vector<std::string>{} : found->second;
    if (!listed && !contains(ids, kDesktopId)) {
      ids.push_back(kDesktopId);
      changes.emplace_back(type, joinedWithEnd(ids));
    } else if (listed && contains(ids, kDesktopId)) {
      std::erase(ids, std::string(kDesktopId));
      // When no other id is left the whole line goes, instead of staying behind with an empty
      // list.
      changes.emplace_back(type, ids.empty() ? std::nullopt : std::optional(joinedWithEnd(ids)));
    }
  }
  return withGroup(text, kRemoved, changes);
}

// Finds the types for which this program would become the default merely by coming first, and
// pairs each with the next program in line. The order of files and caches is their precedence, so
// the caller must pass the strongest first.
std::vector<Pin> pinsFor(const std::vector<std::map<std::string, std::vector<std::string>>>& caches,
                         const std::function<bool(const std::string&)>& installed, const std::vector<MimeApps>& files) {
  std::vector<Pin> pins;
  for (const auto& type : audioMimeTypes()) {
    const auto listFor = [&](const std::map<std::string, std::vector<std::string>>& group) {
      const auto found = group.find(type);
      return found == group.end() ? std::vector<std::string>{} : found->second;
    };
    const bool hasDefault = std::any_of(files.begin(), files.end(), [&](const MimeApps& file) {
      const auto ids = listFor(file.defaults);
      return std::any_of(ids.begin(), ids.end(), installed);
    });
    // An installed default settles the type, even when it is this program, so a choice already
    // made is left alone. A default that names just uninstalled programs does not count.
    if (hasDefault) continue;
    // A removal in one file counts against the additions and caches of them all.
    std::set<std::string> removed;
    for (const auto& file : files)
      for (const auto& id : listFor(file.removed)) removed.insert(id);
    std::vector<std::string> candidates;
    for (const auto& file : files) addCandidates(candidates, listFor(file.added));
    for (const auto& cache : caches) addCandidates(candidates, listFor(cache));
    std::erase_if(candidates, [&](const std::string& id) { return removed.contains(id) || !installed(id); });
    // Added associations come before the caches. If they yield kDesktopId and then
    // "other.desktop", the type is pinned to "other.desktop"; if "other.desktop" comes first it
    // already wins and needs no pin, and with no other program there is nothing to pin to.
    if (candidates.empty() || candidates.front() != kDesktopId) continue;
    const auto other =
        std::find_if(candidates.begin(), candidates.end(), [](const std::string& id) { return id != kDesktopId; });
    if (other != candidates.end()) pins.push_back({type, *other});
  }
  return pins;
}

std::string withDefaults(const std::string& text, const std::vector<Pin>& pins) {
  std::vector<GroupChange> changes;
  changes.reserve(pins.size());
  // The id is written alone, without a closing ";". A line the group already has for the type is
  // replaced, not extended.
  for (const auto& pin : pins) changes.emplace_back(pin.type, pin.id);
  return withGroup(text, kDefaults, changes);
}

bool desktopIdInstalled(const std::string& id, const std::vector<std::filesystem::path>& applicationFolders) {
  if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..") return false;
  std::vector<std::string> paths;
  idPaths(id, 0, paths);
  // With an error code a path that cannot be checked counts as absent; a throw would make
  // keepAudioDefaults give up on the other types too.
  std::error_code error;
  for (const auto& folder : applicationFolders)
    for (const auto& path : paths)
      if (std::filesystem::is_regular_file(folder / path, error)) return true;
  return false;
}

bool applyLinuxOpenWith(const XdgDirs& dirs, bool listed) {
  try {
    const auto path = dirs.userList();
    const auto text = userText(path);
    const auto changed = withOpenWith(text, listed);
    // Equal text means the list already says what is wanted, so neither the file nor the log is
    // touched.
    if (changed == text) return false;
    writeList(path, changed);
    base::log("[open with] {} Open With for the audio types", listed ? "put Kestrune back in" : "took Kestrune out of");
    return true;
  } catch (const std::exception& error) {
    base::log("[open with] Open With could not be changed: {}", error.what());
    return false;
  }
}

std::vector<Pin> keepAudioDefaults(const XdgDirs& dirs) {
  try {
    const auto applications = dirs.applicationFolders();
    // Strongest first: the user's configuration, the system's configuration folders, then the
    // application folders. Within a folder the desktop's own list comes before the general one.
    // pinsFor depends on this order.
    std::vector<std::filesystem::path> folders = {dirs.configFolder()};
    for (const auto& folder : dirs.configDirList()) folders.push_back(folder);
    for (const auto& folder : applications) folders.push_back(folder);
    std::vector<MimeApps> files;
    for (const auto& folder : folders) {
      std::vector<std::filesystem::path> names;
      for (const auto& desktop : dirs.desktops()) names.push_back(folder / (desktop + "-mimeapps.list"));
      names.push_back(folder / "mimeapps.list");
      for (const auto& name : names)
        if (const auto text = readable(name)) files.push_back(parseMimeApps(*text));
    }
    std::vector<std::map<std::string, std::vector<std::string>>> caches;
    for (const auto& folder : applications)
      if (const auto text = readable(folder / "mimeinfo.cache"))
        caches.push_back(groupOf(groupsOf(*text), "MIME Cache"));
    auto pins = pinsFor(caches, [&](const std::string& id) { return desktopIdInstalled(id, applications); }, files);
    if (pins.empty()) return {};
    const auto path = dirs.userList();
    // The user's list is read once more, this time through userText, which throws when the file
    // exists but cannot be read. That happens before writeList runs, so the file stays as it was
    // and the result is empty.
    writeList(path, withDefaults(userText(path), pins));
    // Several types often share one program, so its id is named once in the log.
    std::vector<std::string> ids;
    for (const auto& pin : pins)
      if (!contains(ids, pin.id)) ids.push_back(pin.id);
    base::log("[open with] kept {} audio types on {}, the default before Kestrune was installed", pins.size(),
              base::text::join(ids, ", "));
    return pins;
  } catch (const std::exception& error) {
    base::log("[open with] the audio defaults could not be kept: {}", error.what());
    return {};
  }
}

}  // namespace entries
