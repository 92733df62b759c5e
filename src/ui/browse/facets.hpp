// The genre and decade facets of the Albums, Artists and Tracks pages: the two selections a page holds while it
// lives (never stored), the chips in the page header with their pick lists, and the test an item must pass.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/fx/value_notifier.hpp"
#include "view/core.hpp"

namespace ui::browse {

/// The first year of the decade (1990 for 1995).
int decadeOf(int year);

/// The distinct genres sorted by their lower-cased forms (case kept: Rock and rock are two options).
std::vector<std::string> genreOptions(const std::vector<std::string>& genres);
/// The distinct decades of the years present, newest first.
std::vector<int> decadeOptions(const std::vector<std::optional<int>>& years);

class Facets {
 public:
  using Genres = fx::ValueNotifier<std::set<std::string>>;
  using Decades = fx::ValueNotifier<std::set<int>>;

  /// `onChange` rebuilds the page after a selection changed.
  explicit Facets(std::function<void()> onChange = {});

  bool faceted() const;
  /// Within one facet any selected value may match; both facets must pass.
  bool passes(const std::vector<std::string>& genres, const std::vector<std::optional<int>>& years) const;

  void setGenres(std::set<std::string> genres);
  void setDecades(std::set<int> decades);
  const std::set<std::string>& genres() const { return shared_->genres->value(); }
  const std::set<int>& decades() const { return shared_->decades->value(); }

  /// The Genre and Decade chips; with `unavailable`, both have no options and give that reason.
  std::vector<view::View> facetChips(const std::vector<std::string>& genres,
                                     const std::vector<std::optional<int>>& years,
                                     std::optional<std::string> unavailable = std::nullopt);
  /// The chips of a page whose facet values come from its album index: the reason while the index is read or
  /// after it failed, and on the Tracks page while the tracks' own values are gathered.
  std::vector<view::View> albumFacetChips(bool indexReady, std::exception_ptr indexError,
                                          const std::vector<std::string>& genres,
                                          const std::vector<std::optional<int>>& years, bool gathering = false);
  /// While a facet is active and the index has no value yet: the loading ring, or the error state after a
  /// failure, whose Retry runs `retry` (reading the index again). Otherwise nothing, and the page shows its list.
  view::View facetWait(bool indexReady, std::exception_ptr indexError, view::Action retry) const;

 private:
  /// Shared with the chips and their pick lists, which may outlive the page for a moment.
  struct Shared {
    std::function<void()> onChange;
    std::shared_ptr<Genres> genres = std::make_shared<Genres>();
    std::shared_ptr<Decades> decades = std::make_shared<Decades>();
    /// The selected genres lower-cased.
    std::set<std::string> matching;
    void setGenres(std::set<std::string> next);
    void setDecades(std::set<int> next);
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace ui::browse
