/*
 * Splits file paths into folder and name, finds the folder that several of them share, and builds
 * the location block and the file list from the results. The location state derives its folders
 * once when it starts, then asks a worker whether the file or folder exists; the link that opens
 * the folder stays out until that answer is yes. Path helpers work on text alone, except
 * revealTarget, which queries the disk and is therefore run in a worker by reveal. Copying and
 * opening run as spawned tasks, so the tap handlers return without waiting for them.
 */
#include "ui/info/info_files.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <regex>

#include <glib.h>

#include "base/async.hpp"
#include "base/worker.hpp"
#include "theme/fx_theme.hpp"
#include "theme/text_styles.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/desktop_open.hpp"
#include "ui/fx/format_badge.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/info/inspector.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace ui::info {

namespace {

using view::View;

constexpr double kCopyBox = 26;
constexpr double kCopyIcon = 14;
constexpr std::size_t kFilesShown = 8;
constexpr std::size_t kFoldersShown = 6;
constexpr base::Duration kCopiedFor{1400};
constexpr double kFileRow = 34;
constexpr double kBadgeSize = 10.5;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The size test comes first, so the indexing stays in range. "C:" matches; "C:\" does not, as its
// separator makes it three characters long.
bool isBareDrive(std::string_view text) {
  return text.size() == 2 && text[1] == ':' &&
         ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// The loop runs one step past the last character so that the final segment is pushed too. "/a/b"
// gives "", "a", "b", and an empty text gives one empty segment. The views point into the caller's
// string, which must outlive them unchanged.
std::vector<std::string_view> segments(std::string_view folder) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= folder.size(); ++i) {
    if (i == folder.size() || isSeparator(folder[i])) {
      out.push_back(folder.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

}  // namespace

// A path that ends in a separator gives an empty name: "/music/" splits into "/music" and "".
std::pair<std::string, std::string> splitPath(const std::string& path) {
  const auto at = path.find_last_of("/\\");
  if (at == std::string::npos) return {"", path};
  std::string folder = path.substr(0, at);
  if (folder.empty() || isBareDrive(folder)) folder = path.substr(0, at + 1);
  return {folder, path.substr(at + 1)};
}

// Compares whole segments rather than characters, so "/m/ab" and "/m/ac" share "/m" and not
// "/m/a". Duplicates are dropped first, and a single remaining folder is returned as it stands,
// even when it is "/"; the refusal of a root or drive applies to two or more different folders.
std::optional<std::string> commonFolder(const std::vector<std::string>& folders) {
  std::vector<std::string> distinct;
  for (const auto& folder : folders)
    if (std::find(distinct.begin(), distinct.end(), folder) == distinct.end()) distinct.push_back(folder);
  if (distinct.empty()) return std::nullopt;
  if (distinct.size() == 1) return distinct.front();
  // These views point into the strings of distinct, so distinct must not change from here on.
  std::vector<std::vector<std::string_view>> split;
  split.reserve(distinct.size());
  for (const auto& folder : distinct) split.push_back(segments(folder));
  std::size_t n = 0;
  for (;; ++n) {
    const auto& first = split.front();
    if (n >= first.size()) break;
    const bool shared = std::all_of(split.begin(), split.end(),
                                    [&](const auto& other) { return n < other.size() && other[n] == first[n]; });
    if (!shared) break;
  }
  // Without this return, n - 1 below would wrap round. Absolute POSIX folders get past it even
  // when they share nothing else, since each begins with an empty segment.
  if (n == 0) return std::nullopt;
  // The shared segments' lengths plus the n - 1 separators between them. For "/m/a/cd1" and
  // "/m/a/cd2" n is 3, so the length is 2 + 0 + 1 + 1 = 4 and the result "/m/a". The text is cut
  // from the first folder, so its separators are the ones shown.
  std::size_t length = n - 1;
  for (std::size_t i = 0; i < n; ++i) length += split.front()[i].size();
  std::string common = distinct.front().substr(0, length);
  if (common.empty() || isBareDrive(common)) return std::nullopt;
  return common;
}

std::string underFolder(const std::string& path, const std::string& folder) {
  // A path without a folder part of its own does not count towards the common folder, so it may not lie under it.
  if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return path;
  std::string rest = path.substr(folder.size());
  // The folder "/" already ends in its separator, so "/x.flac" leaves "x.flac" with nothing more
  // to remove. Under "/m/a", "/m/a/cd1/x.flac" leaves "/cd1/x.flac" and loses its first character
  // here.
  if (!rest.empty() && isSeparator(rest.front())) rest.erase(0, 1);
  return rest;
}

// A given path takes precedence over the folder. A bare file name has an empty folder part and so
// yields none.
std::optional<std::string> revealTarget(const std::optional<std::string>& path,
                                        const std::optional<std::string>& folder) {
  std::string target = path ? splitPath(*path).first : folder.value_or("");
  // Only an absolute POSIX path: a backslash is an ordinary character of a file name here, and a relative text may
  // read as an option or an address to the opener.
  if (target.empty() || target.front() != '/') return std::nullopt;
  // The error_code overload reports a failed query through error instead of throwing, and such a
  // failure counts as no directory.
  std::error_code error;
  if (!std::filesystem::is_directory(target, error) || error) return std::nullopt;
  return target;
}

// Takes its arguments by value so that the coroutine owns them while the worker runs. The
// directory test is made anew at each call, as the folder may have gone since the link was shown.
base::Task<> reveal(std::optional<std::string> path, std::optional<std::string> folder) {
  std::optional<std::string> target;
  try {
    target = co_await base::runInWorker([path, folder] { return revealTarget(path, folder); });
  } catch (...) {
    co_return;
  }
  if (target) fx::openWithDesktop(*target);
}

namespace {

// State of the location block. What init derives from the paths is not derived again; later
// rebuilds come from exists_ and copied_.
class InfoLocationState final : public view::State<InfoLocation> {
  void init() override {
    const auto& v = view();
    single_ = v.paths.size() == 1 && !v.folderOnly;
    for (const auto& path : v.paths) {
      auto folder = splitPath(path).first;
      // Bare file names add no folder, and the rest are kept once each in the order they first
      // appear, which is also the order of the folder list.
      if (!folder.empty() && std::find(folders_.begin(), folders_.end(), folder) == folders_.end())
        folders_.push_back(std::move(folder));
    }
    folder_ = commonFolder(folders_);
    base::spawn(checkExists());
  }

  // Looks for the file itself when there is one, otherwise for the common folder; with neither
  // there is nothing to open and no query is made. The worker gets copies and reads nothing of
  // this state. An exception counts as not found.
  base::Task<> checkExists() {
    std::optional<std::string> path, folder;
    if (single_) {
      path = view().paths.front();
    } else if (folder_) {
      folder = folder_;
    } else {
      co_return;
    }
    bool exists = false;
    try {
      exists = co_await base::runInWorker([path, folder] {
        std::error_code error;
        if (path) return std::filesystem::exists(*path, error) && !error;
        return std::filesystem::is_directory(*folder, error) && !error;
      });
    } catch (...) {
      exists = false;
    }
    // The block may have been removed while the worker ran, so setState must wait for this test.
    if (!exists || !mounted()) co_return;
    setState([&] { exists_ = true; });
  }

  // Gives the whole of what the block stands for, not what is on screen: full paths even where the
  // rows show them shortened under the folder, and also those past the list's limit.
  std::string copyText() const {
    const auto& v = view();
    if (single_) return v.paths.front();
    if (v.folderOnly) return folder_ ? *folder_ : joined(folders_);
    return joined(v.paths);
  }

  base::Task<> copy() {
    // Keeps the state alive across the sleep, after which mounted() is still called on it.
    auto held = std::static_pointer_cast<InfoLocationState>(shared_from_this());
    try {
      context().stage().host().setClipboardText(copyText());
    } catch (...) {
      co_return;
    }
    setState([&] { copied_ = true; });
    // Each copy lights the mark again; the first timer to end clears it.
    co_await base::sleepFor(kCopiedFor);
    if (!mounted()) co_return;
    setState([&] { copied_ = false; });
  }

  // The tap holds a weak pointer, so the button does not keep the state alive, and a tap that
  // comes after removal does nothing.
  View copyButton() {
    const auto& v = view();
    const std::string tip = copied_ ? "Copied" : single_ ? "Copy path" : v.folderOnly ? "Copy folder" : "Copy paths";
    return fx::FxIconButton{
        .icon = fx::namedIcon(copied_ ? "check" : "copy"),
        .onTap =
            [weak = std::weak_ptr(std::static_pointer_cast<InfoLocationState>(shared_from_this()))] {
              if (auto held = weak.lock(); held && held->mounted()) base::spawn(held->copy());
            },
        .tooltip = tip,
        .box = kCopyBox,
        .iconSize = kCopyIcon};
  }

  // An empty View until the check has succeeded; build tests for that and adds no trailing item.
  // The tap captures copies of the path or folder, so it does not depend on this state.
  View openLink() {
    if (!exists_) return View();
    std::optional<std::string> path, folder;
    if (single_)
      path = view().paths.front();
    else
      folder = folder_;
    return InspectorLink{.text = "Open folder", .onTap = [path, folder] { base::spawn(reveal(path, folder)); }};
  }

  View row(const std::string& label, View child) {
    if (view().bare) return child;
    return InspectorRow{.label = label, .child = std::move(child)};
  }

  static View path(const std::string& value, bool strong, std::vector<View> trailing = {}) {
    return InspectorReadout{
        .value = value, .mono = true, .strong = strong, .trailing = std::move(trailing), .path = true};
  }

  /// Values one under the other with the copy button to the right of the whole column.
  View listed(view::Context& context, const std::vector<std::string>& values, std::size_t limit, bool strong) {
    const auto& fx = theme::fxOf(context);
    std::vector<View> lines;
    for (std::size_t i = 0; i < values.size() && i < limit; ++i) lines.push_back(path(values[i], strong));
    // With a limit of 8, 11 values give 8 lines and "and 3 more"; exactly 8 give no extra line.
    if (values.size() > limit)
      lines.push_back(view::Box{.padding = {8, 2, 0, 4},
                                .child = view::Text{"\u2026and " + std::to_string(values.size() - limit) + " more",
                                                    fx.row.withSize(12).withColor(fx.colors.faint)}});
    return view::Row{
        .children = {view::Expanded{.child = view::Column{.children = std::move(lines),
                                                          .cross = view::CrossAxis::stretch,
                                                          .shrink = true}},
                     view::Gap{8}, view::Box{.height = 30, .align = view::Alignment::center(), .child = copyButton()}},
        .cross = view::CrossAxis::start};
  }

  // Three layouts: one file as name and folder, values with no common folder as one list, or the
  // common folder with the files under it. Each places one copy button: beside the name, beside
  // the list, or beside the folder when only folders are shown.
  View build(view::Context& context) override {
    const auto& v = view();
    std::vector<View> rows;
    if (single_) {
      const auto [folder, name] = splitPath(v.paths.front());
      rows.push_back(row("Name", path(name, true, {copyButton()})));
      if (!folder.empty()) {
        std::vector<View> trailing;
        if (auto link = openLink()) trailing.push_back(link);
        rows.push_back(row("Folder", path(folder, false, std::move(trailing))));
      }
    } else if (!folder_) {
      if (v.folderOnly)
        rows.push_back(row("Folders", listed(context, folders_, kFoldersShown, false)));
      else
        rows.push_back(row("Files", listed(context, v.paths, kFilesShown, true)));
    } else {
      std::vector<View> trailing;
      if (v.folderOnly) trailing.push_back(copyButton());
      if (auto link = openLink()) trailing.push_back(link);
      rows.push_back(row("Folder", path(*folder_, false, std::move(trailing))));
      if (!v.folderOnly) {
        std::vector<std::string> under;
        under.reserve(v.paths.size());
        for (const auto& p : v.paths) under.push_back(underFolder(p, *folder_));
        rows.push_back(row("Files", listed(context, under, kFilesShown, true)));
      }
    }
    return view::Column{.children = std::move(rows), .cross = view::CrossAxis::stretch, .shrink = true};
  }

  bool single_ = false;
  std::vector<std::string> folders_;
  // None when the paths share no folder; build then lists full values instead.
  std::optional<std::string> folder_;
  bool exists_ = false;
  bool copied_ = false;
};

}  // namespace

std::shared_ptr<view::StateBase> InfoLocation::createState() const { return std::make_shared<InfoLocationState>(); }

View InfoFileList::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  // The badges make one column, as wide as the widest, their left edges lined up.
  double badges = 0;
  // Measured in a pass of its own, since every row needs the final width before the first is
  // built. The condition matches the one that draws the badge below.
  for (const auto& file : files)
    if (file.track && (*file.track)->codec)
      badges = std::max(badges, fx::FormatBadge::track(*file.track, kBadgeSize).width(context));
  std::vector<View> rows;
  for (const auto& file : files) {
    std::vector<View> cells{
        view::Box{.width = 30,
                  .align = view::Alignment::centerRight(),
                  .child = view::Text{file.number, theme::monoAt(12.5, fx.colors.faint), {.maxLines = 1}}},
        view::Gap{14},
        view::Expanded{.child = view::Text{file.name,
                                           fx.row.withSize(13.5).withColor(fx.colors.text),
                                           {.maxLines = 1, .ellipsis = true}}}};
    if (file.track) {
      const auto& track = *file.track;
      // A track without a codec gets neither badge nor gap; the expanded name takes up that room,
      // and the duration keeps its place at the right.
      if (track->codec) {
        cells.push_back(view::Gap{12});
        cells.push_back(view::Box{.width = std::ceil(badges),
                                  .align = view::Alignment::centerLeft(),
                                  .child = fx::FormatBadge::track(track, kBadgeSize)});
      }
      cells.push_back(view::Gap{12});
      cells.push_back(view::Box{
          .width = 44,
          .align = view::Alignment::centerRight(),
          .child =
              view::Text{fx::formatDuration(track->duration), theme::monoAt(12.5, fx.colors.muted), {.maxLines = 1}}});
    }
    cells.push_back(view::Gap{8});
    rows.push_back(view::Box{.height = kFileRow, .child = view::Row{.children = std::move(cells)}});
  }
  return view::Column{.children = std::move(rows), .cross = view::CrossAxis::stretch, .shrink = true};
}

}  // namespace ui::info
