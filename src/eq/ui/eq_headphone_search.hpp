// The headphone search of the correction menu: a field that searches the shipped headphone list as it is typed, chips
// that narrow it to one form, pinned models on top, and the list of models (one expanded to all its measurements)
// from which a pick becomes the edited output's correction. UI thread only.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "eq/eq_headphones.hpp"
#include "eq/eq_profile.hpp"
#include "ui/fx/menu.hpp"
#include "view/core.hpp"
#include "view/geometry.hpp"

namespace eq::ui {

/// The forms the chips narrow the list to, in chip order.
inline constexpr std::array<const char*, 3> kHeadphoneForms{"over-ear", "in-ear", "earbud"};

/// One row of the list: a rule between pinned and other models (neither set), a model's row (only the model), or
/// one measurement under the expanded model (both).
struct EqSearchLine {
  const EqHeadphone* model = nullptr;
  const EqMeasurement* measurement = nullptr;
  friend bool operator==(const EqSearchLine&, const EqSearchLine&) = default;
};

/// A model's measurements in stored order; with a form, only those of that form.
std::vector<const EqMeasurement*> measurementsOf(const EqHeadphone& model, const std::optional<std::string>& form);

/// What the list shows: of the results (narrowed to those with a measurement of `form`), the pinned ones, a rule
/// when other models follow, then the others, each in the results' order; the expanded model followed by its
/// measurements.
std::vector<EqSearchLine> searchLines(const std::vector<const EqHeadphone*>& results,
                                      const std::optional<std::string>& form, const std::vector<std::string>& pinned,
                                      const std::optional<std::string>& expanded);

/// How many models of the list have a measurement of each form, in `kHeadphoneForms` order.
std::array<std::size_t, 3> formCounts(const EqHeadphones& list);

/// The field's hint: "Search headphones" before the list is there, else "Search 4,321 headphones", "Search 12
/// earbuds", "Search 30 in-ear headphones".
std::string searchHint(const EqHeadphones* list, const std::optional<std::string>& form);

struct EqHeadphoneSearch {
  /// The edited profile's correction.
  EqCorrectionPtr current;
  /// With the correction a picked measurement gives.
  std::function<void(EqCorrectionPtr)> onPick;
  /// The controller's pinned model names, in the order pinned.
  std::vector<std::string> pinned;
  std::function<void(const std::string& model, bool pinned)> onPin;
  /// Opens kit menu entries at a point in window coordinates.
  std::function<void(view::Context&, view::Point, std::vector<fx::FxMenuEntry>)> openMenu;
  /// The list file; the program's own when absent.
  std::optional<std::filesystem::path> asset;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace eq::ui
