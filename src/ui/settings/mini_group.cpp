// The Window page's "Mini player" group, with the position picker, and the "Opens in" row of opened files.
#include "ui/settings/mini_picker.hpp"
#include "ui/settings/pages.hpp"
#include "ui/settings/row_makers.hpp"

namespace settings {

using state::AppSettings;
using state::MiniPlayerMode;
using state::OpenFileView;
using state::ScreenCorner;

namespace {

/// Position and Hot corner apply only in auto mode.
std::function<std::optional<SettingBlock>(const AppSettings&)> autoOnly(std::string reason) {
  // The reason is captured by value because the returned function is stored in a row's info and
  // runs after autoOnly has returned. An empty result means the row is not blocked.
  return [reason](const AppSettings& s) -> std::optional<SettingBlock> {
    // Off needs no reason here: the mode row's childrenWhen already turns these rows away while
    // the mode is off, which leaves always as the one mode to explain.
    if (s.miniMode() != MiniPlayerMode::always) return std::nullopt;
    // The block offers its own way out: after the action has set the mode to automatic, the next
    // call of this check finds nothing to block.
    return SettingBlock{.reason = reason, .actionLabel = "Switch to Auto", .action = [](AppSettings& settings) {
                          return settings.setMiniMode(MiniPlayerMode::automatic);
                        }};
  };
}

// The row is plain data whose get and set go straight to AppSettings. It holds no corner of its
// own, so the copies miniGroup makes for the parts, the picker and the hot corner text agree on
// the stored value.
ChoiceRow<ScreenCorner> cornerRow() {
  return {.info = {.key = "mini.corner",
                   .title = "Corner",
                   .keywords = {"position", "top", "bottom", "left", "right", "mini"}},
          .kind = RowKind::drop,
          .options = {{.value = ScreenCorner::topLeft, .label = "Top left"},
                      {.value = ScreenCorner::topRight, .label = "Top right"},
                      {.value = ScreenCorner::bottomLeft, .label = "Bottom left"},
                      {.value = ScreenCorner::bottomRight, .label = "Bottom right"}},
          .get = [](const AppSettings& s) { return s.miniCorner(); },
          .set = [](AppSettings& s, ScreenCorner corner) { return s.setMiniCorner(corner); },
          .defaultValue = ScreenCorner::bottomRight};
}

/// The screen choice over the displays found when the page was built; a stored display no longer connected reads
/// as the main window's.
ChoiceRow<std::string> screenRow(const std::vector<windows::DisplayInfo>& displays) {
  // The empty key stands for the main window's screen. It is also the default and what get falls
  // back to, so that fallback has an option and a label to match.
  std::vector<SettingOption<std::string>> options = {{.value = "", .label = "The main window\u2019s"}};
  // The labels are worked out over the whole list at once and looked up by key below; a display
  // without an entry there shows its plain name.
  const auto labels = windows::Placement::labels(displays);
  for (const auto& display : displays) {
    const auto key = display.key();
    const auto label = labels.find(key);
    options.push_back({.value = key, .label = label != labels.end() ? label->second : display.name});
  }
  return {.info = {.key = "mini.display", .title = "Screen", .keywords = {"display", "monitor", "screen", "mini"}},
          .kind = RowKind::drop,
          .options = std::move(options),
          .get = [displays](const AppSettings& s) -> std::string {
            // The stored display is matched against the captured list, and the key of the display
            // found is returned rather than the stored value, so the result is either empty or the
            // key of an option above. The list is a copy from when the row was built. Nothing is
            // written back here: a missing display stays stored, and a row built after it returns
            // can match it again.
            const auto found = windows::Placement::matching(displays, s.miniDisplay());
            return found ? found->key() : std::string();
          },
          .set = [](AppSettings& s, std::string key) { return s.setMiniDisplay(std::move(key)); },
          .defaultValue = ""};
}

// Works byte by byte, which is enough for plain ASCII labels such as "Bottom right" but does not
// treat a character of several UTF-8 bytes as a unit.
std::string lowered(std::string text) {
  // A plain char may be signed, and tolower is undefined for negative values other than EOF, hence
  // the cast to unsigned char first.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Builds the group from the inside out: the corner and screen rows, then the three child rows,
// then the mode row that carries them. Rows are copied from step to step, so a change to one must
// come before the line that copies it.
SettingGroup miniGroup(const SettingsFacts& facts) {
  // With fewer than two displays there is no screen to choose. The screen row, the picker's menu
  // and the longer description all hang on this flag, so they appear or stay away together.
  const bool screens = facts.displays.size() >= 2;
  auto corner = cornerRow();
  std::optional<ChoiceRow<std::string>> screen;
  if (screens) screen = screenRow(facts.displays);
  // The corner comes first and the screen second, the order the description names them in.
  // Position then has one part with a single display and two parts with several.
  std::vector<Row> parts = {corner};
  if (screen) parts.push_back(*screen);
  // The picker gets its own copies of the same rows, as parts is moved away below. The control
  // function captures it by value, so the views it makes refer to nothing local to this function.
  const MiniPositionPicker picker{.corner = corner, .screen = screen};
  Row position = CompoundRow{.info = {.key = "mini.position",
                                      .title = "Position",
                                      .description = screens ? "Pick a corner, then the screen it appears on."
                                                             : "Pick the corner it appears at.",
                                      .keywords = {"preview", "try", "show", "test", "slide"},
                                      .blocked = autoOnly("Auto only: Always stays where you drag it.")},
                             .parts = std::move(parts),
                             .control = [picker](view::Context&) { return view::View(picker); }};
  // Blocked in the opposite mode to its siblings: this switch is open in always mode and closed in
  // auto. Its block gives a reason but no action to switch the mode.
  Row onTop = switchOf({.key = "mini.onTop",
                        .title = "Keep on top",
                        .description = "Stays above other windows instead of slipping behind them.",
                        .keywords = {"always on top", "pin", "float", "mini"},
                        .blocked = [](const AppSettings& s) -> std::optional<SettingBlock> {
                          if (s.miniMode() != MiniPlayerMode::automatic) return std::nullopt;
                          return SettingBlock{.reason = "Auto always comes up on top."};
                        }},
                       &AppSettings::miniOnTop, &AppSettings::setMiniOnTop, true);
  // Used for its option labels only; the corner itself is read from the settings on each call.
  const auto cornerLabels = corner;
  Row hotCorner = switchOf({.key = "mini.hotCorner",
                            .title = "Hot corner",
                            .keywords = {"hover", "pointer", "mouse", "reveal", "mini"},
                            .liveDescription = [cornerLabels](view::Context& c) -> std::optional<std::string> {
                              auto settings = c.service<AppSettings>();
                              // Without the settings there is no corner to name, so the row gets
                              // no live description.
                              if (!settings) return std::nullopt;
                              // The label is lowered to sit inside the sentence: "Bottom right"
                              // gives "Rest the pointer in the bottom right corner to bring the
                              // mini player out."
                              return "Rest the pointer in the " +
                                     lowered(cornerLabels.labelOf(settings->miniCorner())) +
                                     " corner to bring the mini player out.";
                            },
                            .blocked = autoOnly("Auto only.")},
                           &AppSettings::miniHotCorner, &AppSettings::setMiniHotCorner, false);
  // The children are admitted in auto and always mode alike, and their blocked checks then tell
  // the two apart: always blocks Position and Hot corner, auto blocks Keep on top. A new mode has
  // to be considered in both places.
  ChoiceRow<MiniPlayerMode> mode{
      .info = {.key = "mini.mode",
               .title = "Show the mini player",
               .keywords = {"mini", "miniplayer", "small", "floating", "overlay", "widget", "popup", "notification",
                            "corner"},
               .children = {position, onTop, hotCorner}},
      .kind = RowKind::seg,
      .options = {{.value = MiniPlayerMode::off,
                   .label = "Off",
                   .description = "Off. Everything happens in the main window."},
                  {.value = MiniPlayerMode::automatic,
                   .label = "Auto",
                   .description = "Slides in at a corner when the track changes while you\u2019re in another app."},
                  {.value = MiniPlayerMode::always,
                   .label = "Always",
                   .description = "Stays on screen where you drag it, even with the main window minimised."}},
      .get = [](const AppSettings& s) { return s.miniMode(); },
      .set = [](AppSettings& s, MiniPlayerMode m) { return s.setMiniMode(m); },
      .defaultValue = MiniPlayerMode::off,
      .childrenWhen = [](const MiniPlayerMode& m) { return m != MiniPlayerMode::off; }};
  // Only the mode row stands at the top level; the other rows reach the page as its children.
  return {.id = "mini",
          .title = "Mini player",
          .description = "A small player that stays within reach while you work in other apps.",
          .rows = {mode}};
}

namespace {

/// Which window a file opened from outside starts in, with a picture of each.
Row opensInRow() {
  // The picture functions ignore the context and pass on the card's selected flag, so each drawing
  // follows the selection. The default is the mini player although the main window is listed
  // first.
  ChoiceRow<OpenFileView> opensIn{
      .info = {.key = "openFile.view",
               .title = "Opens in",
               .description = "When Kestrune isn\u2019t running yet. A running one plays the file next, in whatever "
                              "you have open.",
               .keywords = {"file", "files", "open with", "double click", "associate", "association", "default app",
                            "mini", "launch", "window"}},
      .kind = RowKind::cards,
      .options = {{.value = OpenFileView::window,
                   .label = "Main window",
                   .description = "Plays it in the full app, with your library alongside.",
                   .picture = [](view::Context&, bool selected) { return openInWindowArt(selected); }},
                  {.value = OpenFileView::miniPlayer,
                   .label = "Mini player",
                   .description = "Plays it quietly in the corner. The main window stays closed.",
                   .picture = [](view::Context&, bool selected) { return openInMiniArt(selected); }},
                  {.value = OpenFileView::last,
                   .label = "Last used",
                   .description = "Whichever of the two you were using when you last quit.",
                   .picture = [](view::Context&, bool selected) { return openInLastArt(selected); }}},
      .get = [](const AppSettings& s) { return s.openFileView(); },
      .set = [](AppSettings& s, OpenFileView v) { return s.setOpenFileView(v); },
      .defaultValue = OpenFileView::miniPlayer};
  // The typed choice row becomes a general Row on return, which lets the group hold it in one list
  // with the switches.
  return opensIn;
}

}  // namespace

std::optional<SettingGroup> openFileGroup(const SettingsFacts& facts) {
  // With neither fact true both branches below would be skipped, so the group is left out rather
  // than returned as a title without rows.
  if (!facts.secondWindows && !facts.installedCopy) return std::nullopt;
  std::vector<Row> rows;
  // The file managers' entries belong to an installed copy: a copy run from its build folder writes none.
  if (facts.installedCopy) {
    rows.push_back(switchOf({.key = "shell.openWith",
                             .title = "Open with Kestrune in the file manager",
                             .description = "Adds it to the right-click menu of audio files in Files, Dolphin, "
                                            "Thunar, Nemo and Caja, to play them next.",
                             .keywords = {"context menu", "right click", "explorer", "finder", "files", "open with",
                                          "file manager", "shell", "menu"}},
                            &AppSettings::fileManagerEntry, &AppSettings::setFileManagerEntry, true));
    rows.push_back(switchOf({.key = "shell.listedOpenWith",
                             .title = "List Kestrune in Open with",
                             .description = "Offers Kestrune in the Open with menu of audio files. It never makes "
                                            "itself the default player.",
                             .keywords = {"open with", "default app", "file manager", "mime", "association"}},
                            &AppSettings::listedInOpenWith, &AppSettings::setListedInOpenWith, true));
  }
  // Added last, so the cards follow the two switches in an installed copy and stand alone in one
  // that is not installed.
  if (facts.secondWindows) rows.push_back(opensInRow());
  return SettingGroup{.id = "openFile",
                      .title = "Opening audio files",
                      .description = "What happens when you open a song from outside Kestrune.",
                      .rows = std::move(rows)};
}

}  // namespace settings
