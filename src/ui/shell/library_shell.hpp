// The content of the main window while the library is ready: the header, the sidebar, the one page area with its
// Back and Forward history, the side slot and the bottom bar, or the collapsed player instead; the window's command
// bindings and keys, and the toasts of failures and work under way. It is made when the library becomes usable and
// goes, with everything it owns, when the last source does.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "view/core.hpp"

namespace ui::shell {

struct LibraryShell {
  std::shared_ptr<view::StateBase> createState() const;
};

/// How long a failure text is not shown again, and how long a working toast may stay.
inline constexpr base::Duration kSameFailureQuiet = std::chrono::seconds(10);
inline constexpr base::Duration kWorkingToastTime = std::chrono::seconds(120);
/// The side slot's card, its slide and the bottom bar's height.
inline constexpr double kSlotCard = 400;
inline constexpr base::Duration kSlotSlide{220};
inline constexpr double kBottomBar = 78;

/// What the shell tells the user, once, when the settings file at that path can no longer be written.
std::string unsavedSettingsText(const std::filesystem::path& file);

}  // namespace ui::shell
