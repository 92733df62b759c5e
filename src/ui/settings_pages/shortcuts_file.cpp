/*
 * Draws one settings row with an export and an import button and shows the outcome in place of its
 * description. Both buttons follow the same path: ask for a file, do the disk work in a worker,
 * then report through say. Export writes the keymap out as text, while import reads a file,
 * decodes it and merges the result into the current keymap.
 */
#include "ui/settings_pages/shortcuts_file.hpp"

#include <optional>

#include <fmt/format.h>

#include "app/telemetry.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "base/worker.hpp"
#include "commands/keymap.hpp"
#include "state/app_settings.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/rows.hpp"
#include "view/flex.hpp"
#include "view/stage.hpp"

namespace settings_pages {

namespace {

constexpr const char* kFilterName = "Kestrune shortcuts";
constexpr const char* kSuggestedName = "Kestrune shortcuts.json";
/// A shortcuts file is a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kLargestFile = 1024 * 1024;

class ShortcutsFileState : public view::State<ShortcutsFileView> {
 public:
  view::View build(view::Context& c) override {
    settings_ = c.watchService<state::AppSettings>();
    return kit::KitRow{
        .title = "Export or import shortcuts",
        .description = message_.value_or("The file holds the shortcuts you changed."),
        .control = view::Row{.children = {kit::KitButton{.label = "Export…", .onPress = [this] { exportFile(); }},
                                          view::Gap{8},
                                          kit::KitButton{.label = "Import…", .onPress = [this] { importFile(); }}},
                             .main = view::MainAxis::end,
                             .shrink = true},
        .controlWidth = 200};
  }

 private:
  // The view may bring its own chooser, which then takes the place of the host's file dialog; both
  // answer with a list of paths.
  base::Task<std::vector<std::string>> ask(view::FileChoice choice) {
    if (view().choose) return view().choose(std::move(choice));
    return context().stage().host().chooseFiles(std::move(choice));
  }

  void exportFile() {
    // The text is encoded as an argument, before the dialog is answered, so the file holds the
    // shortcuts as they were at the press of the button.
    base::spawn(
        exportTo(ask({.title = "Export shortcuts",
                      .save = true,
                      .suggestedName = kSuggestedName,
                      .patterns = {"*.json"},
                      .filterName = kFilterName}),
                 commands::encodeCommandsFile(settings_->keymap(), "Kestrune " + app::AppInfo::load().version)));
  }

  void importFile() {
    base::spawn(importFrom(ask({.title = "Import shortcuts", .patterns = {"*.json"}, .filterName = kFilterName})));
  }

  base::Task<> exportTo(base::Task<std::vector<std::string>> chosen, std::string text) {
    const auto paths = co_await chosen;
    // An empty list means no file was chosen; the row then keeps the message it had.
    if (paths.empty()) co_return;
    std::string result = "Saved.";
    try {
      co_await base::runInWorker([path = paths.front(), text = std::move(text)] {
        base::writeFileAtomic(path, text, {.createFolders = false});
      });
    } catch (const std::exception& error) {
      base::log("shortcuts: the file could not be saved: {}", error.what());
      result = "Can’t save there.";
    }
    say(std::move(result));
  }

  base::Task<> importFrom(base::Task<std::vector<std::string>> chosen) {
    const auto paths = co_await chosen;
    if (paths.empty()) co_return;
    std::optional<std::string> text;
    try {
      text = co_await base::runInWorker([path = paths.front()]() -> std::optional<std::string> {
        // The size is tested before reading, so a huge file is not loaded into memory. A file of
        // exactly 1048576 bytes still passes; one byte more gives no text, which is reported like
        // a failed read.
        if (std::filesystem::file_size(path) > kLargestFile) return std::nullopt;
        return base::readFile(path);
      });
    } catch (const std::exception& error) {
      base::log("shortcuts: the file could not be read: {}", error.what());
    }
    if (!text) {
      say("Can’t read that file.");
      co_return;
    }
    const auto imported = commands::decodeCommandsFile(*text);
    if (!imported) {
      say("Not a shortcuts file.");
      co_return;
    }
    if (!mounted()) co_return;
    // The keymap is read again at this point, so the merge builds on the shortcuts in force now,
    // not on those from when the dialog opened.
    co_await settings_->setKeymap(commands::mergeKeymap(settings_->keymap(), *imported));
    // The number counts the entries decoded from the file, whether or not they differ from the
    // shortcuts already set: 1 gives "Imported 1 shortcut.", 4 gives "Imported 4 shortcuts."
    say(fmt::format("Imported {} {}.", imported->size(), imported->size() == 1 ? "shortcut" : "shortcuts"));
  }

  void say(std::string text) {
    if (!mounted()) return;
    setState([&] { message_ = std::move(text); });
  }

  std::shared_ptr<state::AppSettings> settings_;
  std::optional<std::string> message_;
};

}  // namespace

std::shared_ptr<view::StateBase> ShortcutsFileView::createState() const {
  return std::make_shared<ShortcutsFileState>();
}

}  // namespace settings_pages
