// Which pages, home sections and bar buttons the main window shows and in which order, and the columns and format
// tags of its track lists.
#include <algorithm>

#include "base/async.hpp"
#include "state/app_settings.hpp"
#include "state/stored_values.hpp"

namespace state {

namespace {

// The names are what "tracks.columns" holds, so `loadTrackColumns` must be able to turn each one
// back through `trackColumnNamed`.
std::vector<std::string> columnNames(const std::vector<TrackColumn>& columns) {
  std::vector<std::string> out;
  out.reserve(columns.size());
  for (auto column : columns) out.emplace_back(nameOf(column));
  return out;
}

/// Title first, then the other columns in their order.
std::vector<TrackColumn> titleFirst(const std::vector<TrackColumn>& columns) {
  // The title is put in whether or not the input has it, so an empty list gives just the title,
  // and artist, title, album gives title, artist, album. Repeats of other columns are kept.
  std::vector<TrackColumn> out{TrackColumn::title};
  for (auto column : columns)
    if (column != TrackColumn::title) out.push_back(column);
  return out;
}

}  // namespace

// With no stored list, `trackColumns_` keeps what it held before and only the flag is written.
base::Task<> AppSettings::loadTrackColumns() {
  if (auto stored = preferences_->getTextList("tracks.columns")) {
    std::vector<TrackColumn> columns;
    // Names that match no column are dropped, so an unreadable entry costs only itself and not the
    // whole list.
    for (const auto& name : *stored)
      if (auto column = trackColumnNamed(name)) columns.push_back(*column);
    columns = titleFirst(columns);
    // Lists saved before the rating had a column gain it once, before the duration.
    const bool upgraded = preferences_->getBool("tracks.columns.rating").value_or(false);
    // Without a duration column `at` is the end, and the rating goes last. Title, album, duration
    // becomes title, album, rating, duration.
    if (!upgraded && std::find(columns.begin(), columns.end(), TrackColumn::rating) == columns.end()) {
      auto at = std::find(columns.begin(), columns.end(), TrackColumn::duration);
      columns.insert(at, TrackColumn::rating);
      // The list is written before the flag: if the program ends between the two, the next load
      // finds the rating already there and does not add it twice.
      co_await write("tracks.columns", columnNames(columns));
    }
    trackColumns_ = std::move(columns);
  }
  // Set on every load, so a rating the user takes out later stays out at the next start.
  co_await write("tracks.columns.rating", true);
}

// ---- main window pages, home and player bar ----

std::vector<HomeSection> AppSettings::homeShown() const {
  std::vector<HomeSection> shown;
  // A section missing from `homeOrder_` is not shown even when it is not hidden.
  for (auto section : homeOrder_)
    if (!homeHidden_.contains(section)) shown.push_back(section);
  return shown;
}

base::Task<> AppSettings::setHomeShown(HomeSection section, bool shown) {
  auto next = homeHidden_;
  shown ? (void)next.erase(section) : (void)next.insert(section);
  // The names are taken before `next` is moved into the field. `change` does not compare values,
  // so hiding a hidden section again still notifies and writes.
  auto stored = namesOf(next);
  return change(homeHidden_, std::move(next), "home.hidden", std::move(stored));
}
base::Task<> AppSettings::setNavShown(NavSection section, bool shown) {
  auto next = navHidden_;
  shown ? (void)next.erase(section) : (void)next.insert(section);
  auto stored = namesOf(next);
  return change(navHidden_, std::move(next), "nav.hidden", std::move(stored));
}
base::Task<> AppSettings::setPlaybarShows(PlaybarButton button, bool shown) {
  auto next = playbarHidden_;
  shown ? (void)next.erase(button) : (void)next.insert(button);
  auto stored = namesOf(next);
  return change(playbarHidden_, std::move(next), "playbar.hidden", std::move(stored));
}
base::Task<> AppSettings::setHomeOrder(std::vector<HomeSection> sections) {
  auto stored = namesOf(sections);
  return change(homeOrder_, std::move(sections), "home.order", std::move(stored));
}
base::Task<> AppSettings::setNavOrder(std::vector<NavSection> sections) {
  auto stored = namesOf(sections);
  return change(navOrder_, std::move(sections), "nav.order", std::move(stored));
}
base::Task<> AppSettings::moveNav(std::vector<NavSection> visible, int from, int to) {
  const int count = static_cast<int>(visible.size());
  // Both indexes count visible pages; a move to the same place or out of range writes nothing.
  if (from == to || from < 0 || from >= count || to < 0 || to >= count) return base::completed();
  auto reordered = visible;
  const auto page = reordered[from];
  reordered.erase(reordered.begin() + from);
  // With A, B, C, from 0 and to 2, taking A out leaves B, C, and inserting at 2 gives B, C, A.
  reordered.insert(reordered.begin() + to, page);
  std::vector<NavSection> order;
  std::size_t next = 0;
  // Visible slots are refilled in the new order while hidden pages stay put: A, H, B, C with H
  // hidden becomes B, H, C, A.
  for (auto section : navOrder_) {
    const bool shown = std::find(visible.begin(), visible.end(), section) != visible.end();
    order.push_back(shown && next < reordered.size() ? reordered[next++] : section);
  }
  return setNavOrder(std::move(order));
}
base::Task<> AppSettings::resetNav() {
  // Cleared before `setNavOrder` notifies, so listeners see the default order and no hidden pages
  // together.
  navHidden_ = {};
  co_await setNavOrder(declarationOrder<NavSection>());
  co_await removeKey("nav.hidden");
}
base::Task<> AppSettings::setPlaybarStars(bool v) { return change(playbarStars_, v, "playbar.stars", v); }
base::Task<> AppSettings::setPlaybarFormat(bool v) { return change(playbarFormat_, v, "playbar.format", v); }

// ---- format tags and track lists ----

std::vector<TrackColumn> AppSettings::visibleTrackColumns() const {
  // `trackColumns_` itself keeps the format column, which returns to its place when format tags
  // are turned on again.
  std::vector<TrackColumn> out;
  for (auto column : trackColumns_)
    if (showFormat_ || column != TrackColumn::format) out.push_back(column);
  return out;
}

base::Task<> AppSettings::setShowFormat(bool v) { return change(showFormat_, v, "format.show", v); }
base::Task<> AppSettings::setShowFormatBitrate(bool v) { return change(showFormatBitrate_, v, "format.bitrate", v); }
base::Task<> AppSettings::setShowFormatSampleRate(bool v) {
  return change(showFormatSampleRate_, v, "format.sampleRate", v);
}
base::Task<> AppSettings::setFormatColours(bool v) { return change(formatColours_, v, "format.colours", v); }
base::Task<> AppSettings::setTrackColumns(std::vector<TrackColumn> columns) {
  auto ordered = titleFirst(columns);
  auto stored = columnNames(ordered);
  return change(trackColumns_, std::move(ordered), "tracks.columns", std::move(stored));
}
base::Task<> AppSettings::toggleTrackColumn(TrackColumn column) {
  if (column == TrackColumn::title) return base::completed();
  auto columns = trackColumns_;
  if (auto at = std::find(columns.begin(), columns.end(), column); at != columns.end()) {
    columns.erase(at);
  } else {
    // The index is the number of present columns declared earlier. In a list the user has
    // reordered this is a count, not a neighbour: values 0, 5, 2 gain 3 at index 2, giving 0, 5,
    // 3, 2.
    const auto before = std::count_if(columns.begin(), columns.end(), [&](TrackColumn c) { return c < column; });
    columns.insert(columns.begin() + before, column);
  }
  return setTrackColumns(std::move(columns));
}
base::Task<> AppSettings::moveTrackColumn(TrackColumn column, int step, std::vector<TrackColumn> unlisted) {
  auto columns = trackColumns_;
  const auto found = std::find(columns.begin(), columns.end(), column);
  if (found == columns.end() || (step != 1 && step != -1)) return base::completed();
  const int length = static_cast<int>(columns.size());
  const int p = static_cast<int>(found - columns.begin());
  // Columns the user does not see in the list are skipped, so that one step always passes a
  // visible column.
  auto passes = [&](TrackColumn c) {
    return std::find(unlisted.begin(), unlisted.end(), c) != unlisted.end() ||
           (c == TrackColumn::format && !showFormat_);
  };
  int target = p + step;
  while (target > 0 && target < length && passes(columns[target])) target += step;
  // Slot 0 belongs to the title, which neither moves nor is displaced; reaching either end means
  // there is no visible column to pass.
  if (p <= 0 || target <= 0 || target >= length) return base::completed();
  columns.erase(columns.begin() + p);
  // `target` needs no correction after the erase. With title, artist, format, album and format
  // tags off, moving artist by 1 skips format to 3 and gives title, format, album, artist.
  columns.insert(columns.begin() + target, column);
  return setTrackColumns(std::move(columns));
}

}  // namespace state
