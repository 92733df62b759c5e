/*
 * Moves the keyboard focus by item for Home, End and the page keys in lists that build only part
 * of their items. A key reaches JumpItemElement, which gathers the built items of the scroll area
 * around it in a BuiltItems, makes sure its own item holds the focus, asks for the target index
 * and hands that to focusItem. The target is focused at once when built; otherwise the list is
 * scrolled towards it and looked up afresh after a frame. BuiltItems keeps a bare pointer to its
 * scope, so it is made anew for each key and each try.
 */
#include "ui/fx/item_jumps.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "view/context_ref.hpp"
#include "view/focus.hpp"
#include "view/reveal.hpp"
#include "view/stage.hpp"

namespace fx {

namespace {

/// Rows closer than this are one row.
constexpr double kSameRow = 0.5;
/// How much of the viewport a page key goes, as far as it scrolls a viewport (a little stays in sight).
constexpr double kPageShare = 0.9;

/// The item's own Tab stop, which the keyboard lands on.
view::FocusNode* ownStop(view::Element& item) {
  const auto stops = view::tabStopsIn(item);
  return stops.empty() ? nullptr : stops.front();
}

}  // namespace

bool isJumpKey(const view::KeyEvent& event) {
  const auto& mods = event.modifiers;
  if (mods.control || mods.alt || mods.super) return false;
  return event.key == "Home" || event.key == "End" || event.key == "Page_Up" || event.key == "Page_Down";
}

std::size_t ItemRows::rowOf(std::size_t item) const {
  // The last row starting at or before the item: with firsts {0, 4, 6}, item 5 finds the 6 at
  // place 2 and so lies in row 1. Empty firsts give row 0.
  const auto after = std::upper_bound(firsts.begin(), firsts.end(), item);
  return after == firsts.begin() ? 0 : static_cast<std::size_t>(after - firsts.begin()) - 1;
}

BuiltItems::BuiltItems(view::Element& scope, std::size_t count, ItemOf itemOf, std::shared_ptr<const ItemRows> rows)
    : scope_(&scope), count_(count), itemOf_(std::move(itemOf)), rows_(std::move(rows)) {
  // The row code indexes tops by places in firsts and takes one from its size, so empty or uneven
  // tables are dropped and rows are measured from the built elements instead.
  if (rows_ && (rows_->firsts.empty() || rows_->tops.size() != rows_->firsts.size())) rows_ = nullptr;
}

void BuiltItems::visit(const std::function<void(std::size_t, view::Element&)>& fn) const {
  const std::function<void(view::Element&)> walk = [&](view::Element& element) {
    // The walk stops at the first item on each branch, so an item nested in another is not
    // reported. An index at or past the count is skipped along with all below it.
    if (const auto index = itemOf_(element)) {
      if (*index < count_) fn(*index, element);
      return;
    }
    element.forEachChild(walk);
  };
  scope_->forEachChild(walk);
}

view::Element* BuiltItems::at(std::size_t index) const {
  view::Element* found = nullptr;
  visit([&](std::size_t i, view::Element& element) {
    if (!found && i == index) found = &element;
  });
  return found;
}

std::optional<std::size_t> BuiltItems::focused() const {
  auto* focus = scope_->stage().focused();
  if (!focus || focus->element()->isOffstage()) return std::nullopt;
  std::optional<std::size_t> index;
  view::Element* item = nullptr;
  // Climbs from the focused element to the scope, keeping the first item met. Only reaching the
  // scope proves that the focus lies in this list; running out of parents means it is elsewhere.
  for (auto* element = focus->element(); element; element = element->parent()) {
    if (element == scope_) {
      if (!index || *index >= count_ || ownStop(*item) != focus) return std::nullopt;
      return index;
    }
    if (!index) {
      index = itemOf_(*element);
      if (index) item = element;
    }
  }
  return std::nullopt;
}

std::optional<std::pair<std::size_t, view::Element*>> BuiltItems::nearest(std::size_t index) const {
  std::optional<std::pair<std::size_t, view::Element*>> best;
  // The smaller index is taken from the larger because unsigned values would wrap below zero.
  const auto distance = [&](std::size_t i) { return i > index ? i - index : index - i; };
  visit([&](std::size_t i, view::Element& element) {
    if (element.hasSize() && (!best || distance(i) < distance(best->first))) best = std::pair{i, &element};
  });
  return best;
}

// Zero when the item is not built or has no size yet, which jump reads as a page of one row. Items
// beside it in the same row are passed over by kSameRow.
double BuiltItems::pitch(std::size_t at) const {
  auto* item = this->at(at);
  if (!item || !item->hasSize()) return 0;
  const double y = item->globalRect().y;
  double nearest = 0;
  visit([&](std::size_t, view::Element& element) {
    if (!element.hasSize()) return;
    const double apart = std::abs(element.globalRect().y - y);
    if (apart > kSameRow && (nearest == 0 || apart < nearest)) nearest = apart;
  });
  return nearest > 0 ? nearest : item->globalRect().height;
}

double BuiltItems::rowsApart(std::size_t from, std::size_t to) const {
  if (rows_) return rows_->tops[rows_->rowOf(to)] - rows_->tops[rows_->rowOf(from)];
  // Rows apart, times the distance between rows.
  const auto across = static_cast<double>(this->across());
  // Whole rows are counted before they are subtracted: with 4 across, items 5 and 14 lie in rows 1
  // and 3, so two pitches apart. The result is negative when going up.
  const double rows = std::floor(static_cast<double>(to) / across) - std::floor(static_cast<double>(from) / across);
  return rows * pitch(from);
}

std::size_t BuiltItems::across() const {
  // Groups items by their rounded top. The fullest row counts because a built last row may be
  // short, and the least answer is 1 because rowsApart divides by it.
  std::map<long, std::size_t> rows;
  visit([&](std::size_t, view::Element& element) {
    if (element.hasSize()) ++rows[std::lround(element.globalRect().y)];
  });
  std::size_t most = 1;
  for (const auto& [y, items] : rows) most = std::max(most, items);
  return most;
}

std::optional<std::size_t> BuiltItems::jump(const view::KeyEvent& event, std::size_t at) const {
  // The check for an empty list also keeps count_ - 1 from wrapping for End.
  if (count_ == 0 || !isJumpKey(event)) return std::nullopt;
  if (event.key == "Home") return 0;
  if (event.key == "End") return count_ - 1;
  if (rows_) return jumpRows(event, at);
  const auto* item = this->at(at);
  const auto viewport = item ? view::viewportAround(*item) : std::nullopt;
  const double rowPitch = pitch(at);
  // A viewport 600 high with a pitch of 100 gives 5.4, cut to 5 rows; with 4 across a page is 20
  // items. From item 7, Page Down goes to 27 and Page Up to -13, which clamps to 0, hence the
  // signed arithmetic.
  const auto rows = std::max<std::ptrdiff_t>(
      1, viewport && rowPitch > 0 ? static_cast<std::ptrdiff_t>(viewport->height * kPageShare / rowPitch) : 1);
  const auto page = rows * static_cast<std::ptrdiff_t>(across());
  const auto last = static_cast<std::ptrdiff_t>(count_) - 1;
  return static_cast<std::size_t>(
      std::clamp(static_cast<std::ptrdiff_t>(at) + (event.key == "Page_Down" ? page : -page), std::ptrdiff_t{0}, last));
}

std::optional<std::size_t> BuiltItems::jumpRows(const view::KeyEvent& event, std::size_t at) const {
  const auto& firsts = rows_->firsts;
  const auto& tops = rows_->tops;
  const std::size_t lastRow = firsts.size() - 1;
  const std::size_t row = rows_->rowOf(at);
  // The column is kept across the jump. With firsts {0, 4, 6}, tops {0, 100, 240} and a reach of
  // 180, Page Down from item 3 stops at row 1, as row 2 is 240 away; column 3 is past that row's
  // end, so item 5 gets the focus.
  const std::size_t column = at - firsts[row];
  const auto* item = this->at(at);
  const auto viewport = item ? view::viewportAround(*item) : std::nullopt;
  // Without a viewport the reach is 0, and the loops below then settle on the next row.
  const double reach = viewport ? viewport->height * kPageShare : 0;
  const auto apart = [&](std::size_t a, std::size_t b) { return std::abs(tops[a] - tops[b]); };
  // The farthest row whose top a page brings to where this row's top was, at least the next one; a page that
  // reaches a row past the end (counted at the pitch of the rows there) goes to the end, as in an even grid.
  std::size_t to = row;
  if (event.key == "Page_Down") {
    if (row == lastRow) return count_ - 1;
    do ++to;
    while (to < lastRow && apart(to + 1, row) <= reach);
    // With tops {0, 100, 200} and a reach of 300 from row 0, the last row plus one more pitch just
    // fits, so the very last item is chosen rather than the same column. lastRow - 1 is valid
    // since the last row itself has returned above.
    if (to == lastRow && apart(lastRow, row) + apart(lastRow, lastRow - 1) <= reach) return count_ - 1;
  } else {
    if (row == 0) return 0;
    do --to;
    while (to > 0 && apart(row, to - 1) <= reach);
    if (to == 0 && apart(row, 0) + apart(1, 0) <= reach) return 0;
  }
  const std::size_t end = to < lastRow ? firsts[to + 1] : count_;
  return std::min(firsts[to] + column, end - 1);
}

void focusItem(const FindItems& find, std::size_t index, int tries) {
  // Looked up again on every try, since the elements found before a frame may not outlast it.
  const auto items = find ? find() : std::nullopt;
  if (!items || index >= items->count()) return;
  if (auto* item = items->at(index)) {
    if (auto* stop = ownStop(*item)) stop->request(true);
    return;
  }
  if (tries <= 0) return;
  // With nothing built and laid out there is no place to reckon from, so the attempt ends.
  const auto near = items->nearest(index);
  if (!near) return;
  const auto& [builtIndex, built] = *near;
  // The nearest item's rectangle is shifted to where the target should lie: from built item 20 to
  // item 50 in a list with a pitch of 40, that is 1200 further down.
  view::revealOnScreen(*built, built->globalRect().translated({0, items->rowsApart(builtIndex, index)}), false);
  // One try is spent per scroll, which ends the chase if the target never gets built. The finder
  // is copied because the caller's may be gone by then.
  items->scope().afterFrame([find, index, tries] { focusItem(find, index, tries - 1); });
}

namespace {

/// Takes the page keys while the item's own Tab stop has the focus, before the viewport around it, which would only
/// scroll.
class JumpItemElement final : public view::SingleChildElement {
 public:
  const JumpItem& spec() const { return description<JumpItem>(); }

 protected:
  void rebuild() override { updateChild(child_, spec().child); }
  bool paintsItself() const override { return false; }
  bool handleKey(const view::KeyEvent& event) override {
    // Anything refused here returns false, leaving the key unhandled by this item.
    if (event.action == view::KeyAction::up || event.modifiers.shift || !isJumpKey(event)) return false;
    // A grid of runs numbers its items across the viewport's segments; other lists, within their own.
    auto* list = spec().rows ? view::scrollAround(*this) : view::segmentAround(*this);
    if (!list) return false;
    const auto items = itemsOf(*list, spec().count, spec().rows);
    const auto at = items.focused();
    // Only the item whose own Tab stop is focused answers; a control inside it keeps these keys
    // from moving the focus.
    if (!at || *at != spec().index) return false;
    const auto to = items.jump(event, *at);
    if (!to) return false;
    // A held key moves once: each move waits for the frames that bring its item into sight.
    if (event.action == view::KeyAction::down && *to != *at)
      focusItem(
          [list = view::ContextRef(*list), count = spec().count, rows = spec().rows]() -> std::optional<BuiltItems> {
            // The list may go between the key and a later try; a null here ends the search in
            // focusItem.
            auto* held = static_cast<view::Element*>(list.get());
            if (!held) return std::nullopt;
            return itemsOf(*held, count, rows);
          },
          *to);
    // Taken even when the focus stays put, at either end or while the key is held, so that the
    // viewport does not scroll away from the focused item.
    return true;
  }

 private:
  static BuiltItems itemsOf(view::Element& list, std::size_t count, std::shared_ptr<const ItemRows> rows) {
    return BuiltItems(
        list, count,
        [](const view::Element& element) -> std::optional<std::size_t> {
          const auto* item = dynamic_cast<const JumpItemElement*>(&element);
          if (!item) return std::nullopt;
          return item->spec().index;
        },
        std::move(rows));
  }
};

}  // namespace

std::unique_ptr<view::Element> JumpItem::createElement() const { return std::make_unique<JumpItemElement>(); }

}  // namespace fx
