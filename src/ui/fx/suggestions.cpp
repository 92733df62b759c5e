/*
 * Shows a completion list in an overlay beside a text input and turns keys and presses into picks.
 * The state wraps the field in a key handler, listens to the text and the focus, and puts one
 * overlay entry in place after the first frame; that entry stays and draws an empty box while
 * there is nothing to offer. Typing or Down opens the list, and the lines are worked out afresh
 * from the current text whenever they are needed. An open list is also registered with the menu
 * host, so opening and closing must keep that registration in step. The free functions below do
 * the matching and splitting without any view state.
 */
#include "ui/fx/suggestions.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include <glib.h>

#include "base/text.hpp"
#include "kz_core/genre_key.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/shadow.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/overlay.hpp"
#include "view/scroll.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"

namespace fx {

using view::Box;
using view::View;

namespace {

// Caps the matches alone; the add-new line comes on top, so a list can have 101 lines.
constexpr std::size_t kMaxLines = 100;
constexpr std::size_t kVisibleRows = 8;
constexpr double kRow = 32;
constexpr double kListPadding = 6;
constexpr double kListMinWidth = 200;
constexpr double kListGap = 4;
constexpr double kScreenEdge = 8;

/// Whether `lower` follows a character that is neither a letter nor a digit somewhere in `text`.
bool wordStarts(const std::string& text, const std::string& lower) {
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    if (g_unichar_isalnum(g_utf8_get_char(p))) continue;
    const char* next = g_utf8_next_char(p);
    if (std::string_view(next).starts_with(lower)) return true;
  }
  return false;
}

class FxSuggestionsState final : public view::State<FxSuggestions> {
 protected:
  void init() override {
    listen();
    // The callback may run after the state is gone, so it holds a weak pointer and checks that the
    // state is still mounted.
    context().afterFrame([self = weak()] {
      if (auto s = self.lock(); s && s->mounted()) s->showEntry();
    });
  }
  void updated(const FxSuggestions& previous) override {
    // Subscriptions are renewed only for another controller or focus object. The rebuild below is
    // needed either way, since the list lives in the overlay and has to pick up new items or
    // skipped keys.
    if (previous.controller != view().controller || previous.focus != view().focus) listen();
    if (entry_) entry_->rebuild();
  }
  void dispose() override {
    // Leaves the menu host first, because the registered callback holds a bare `this`. close() is
    // not used here, as it would rebuild an entry about to be removed.
    unregister();
    if (entry_) entry_->remove();
    entry_.reset();
  }

  View build(view::Context&) override {
    // The handle put on the field is what later tells the list where the field is and how wide.
    return view::KeyHandler{.onKey = [this](const view::KeyEvent& e) { return onKey(e); },
                            .phase = view::KeyPhase::early,
                            .child = view().field.withHandle(field_)};
  }

 private:
  std::weak_ptr<FxSuggestionsState> weak() { return std::static_pointer_cast<FxSuggestionsState>(shared_from_this()); }

  void listen() {
    const auto& s = view();
    // Text already present counts as seen, so it does not open the list. A missing controller
    // yields no lines, and a missing focus counts as unfocused, so either keeps the list hidden.
    seen_ = s.controller ? s.controller->text() : std::string();
    typing_ = s.controller ? s.controller->listen([this] { typed(); }) : base::Subscription();
    focusing_ = s.focus ? s.focus->listen([this] { focusChanged(); }) : base::Subscription();
  }

  bool focused() const { return view().focus && view().focus->focused(); }

  void typed() {
    const auto text = view().controller->text();
    // A notification without a change of text, or one caused by a pick, must not open the list.
    if (text == seen_ || picking_) {
      seen_ = text;
      return;
    }
    seen_ = text;
    // Text changed while the input is unfocused opens nothing. Typing ends the show-everything
    // mode, so clearing the input again empties the list, and the highlight returns to the best
    // match.
    if (focused()) {
      opening();
      byKey_ = false;
      highlight_ = 0;
    }
    refresh();
  }

  void focusChanged() {
    // Losing the focus closes the list; gaining it does not open one.
    if (!focused() && open_) close();
    refresh();
  }

  void close() {
    unregister();
    dismissed();
  }

  /// The list counts as a popup among the kit's menus: one of them is open at a time, so a menu opened while the
  /// list shows closes it, and the list opening closes an open menu.
  void opening() {
    open_ = true;
    // Runs at every typed change, so the flag keeps the list from registering again while it is
    // already registered.
    if (registered_) return;
    registered_ = true;
    FxMenuHost::opened(popup_);
  }

  void unregister() {
    // The flag is cleared before the host is called, so a nested call finds nothing left to do.
    if (!std::exchange(registered_, false)) return;
    FxMenuHost::closed(popup_);
  }

  /// Closed by the list itself, or by another menu or popup opening.
  void dismissed() {
    // Also the callback given to the menu host, so it only resets the flags and does not report
    // back; close() is the path that tells the host.
    registered_ = false;
    open_ = false;
    byKey_ = false;
    refresh();
  }

  void refresh() {
    if (entry_) entry_->rebuild();
  }

  std::vector<SuggestionLine> lines() const {
    if (!open_ || !view().controller) return {};
    const auto keyOf = view().keyOf ? view().keyOf : [](const std::string& t) { return nameKey(t); };
    return suggestionLines(view().controller->text(), view().items, view().skip, keyOf, view().offerNew, byKey_);
  }

  bool onKey(const view::KeyEvent& e) {
    // Key repeats pass this test, so holding an arrow keeps moving the highlight.
    if (e.action == view::KeyAction::up || !focused()) return false;
    const auto shown = lines();
    const std::string& k = e.key;
    if (shown.empty()) {
      // Blanks count as empty here. Text without matches is not empty, so Down then goes on to the
      // other handlers.
      if (k == "Down" && view().openOnDown && base::text::trim(view().controller->text()).empty() &&
          !view().items.empty()) {
        opening();
        byKey_ = true;
        highlight_ = 0;
        refresh();
        return true;
      }
      return false;
    }
    const int n = static_cast<int>(shown.size());
    if (k == "Down" || k == "Up") {
      // Wraps at both ends. With 3 lines, Down from 2 gives 3 % 3 = 0; Up from 0 gives -1, which
      // C++ leaves at -1 % 3 = -1, so adding 3 before the second remainder gives 2. The min comes
      // first because the list may have shrunk since the highlight was set.
      highlight_ = ((std::min(highlight_, n - 1) + (k == "Down" ? 1 : -1)) % n + n) % n;
      reveal();
      refresh();
      return true;
    }
    if (k == "Escape") {
      close();
      return true;
    }
    if (k == "Return" || k == "KP_Enter") {
      pick(shown[static_cast<std::size_t>(std::min(highlight_, n - 1))]);
      return !view().passEnter;
    }
    if (k == "Tab") {
      pick(shown[static_cast<std::size_t>(std::min(highlight_, n - 1))]);
      // Unlike the arrows and Escape, Tab is passed on after the pick, so it can still move the
      // focus.
      return false;
    }
    return false;
  }

  void reveal() {
    // Rows have a fixed height, so the place follows from the index: row 9 spans 288 to 320.
    const double top = highlight_ * kRow;
    if (scroll_->attached()) scroll_->reveal(top, top + kRow);
  }

  void pick(const SuggestionLine& line) {
    // onPicked may change the text itself; while this flag is set typed() only records the text.
    // It has to be cleared on a throw as well, or later typing would be ignored. After a throw the
    // list stays open.
    picking_ = true;
    try {
      if (view().onPicked) view().onPicked(line.text);
    } catch (...) {
      picking_ = false;
      seen_ = view().controller->text();
      throw;
    }
    picking_ = false;
    seen_ = view().controller->text();
    close();
  }

  void showEntry() {
    view::OverlayState* overlay = nullptr;
    try {
      overlay = &view::overlayOf(context(), true);
    } catch (const std::logic_error&) {
      // Without an overlay there is no list, and the field works as a plain input.
      return;
    }
    entry_ = overlay->insert([self = weak()](view::Context& c) -> View {
      auto s = self.lock();
      if (!s || !s->mounted()) return Box{.width = 0, .height = 0};
      return s->list(c);
    });
  }

  View row(view::Context& c, const SuggestionLine& line, int index) {
    const auto& fx = theme::fxOf(c);
    const bool lit = index == highlight_;
    std::vector<View> content;
    if (line.addNew) {
      content.push_back(FxIcon{.icon = plusIcon(), .size = 14, .color = fx.colors.faint});
      content.push_back(view::Gap{8});
    }
    content.push_back(view::Expanded{
        .child = view::Text{line.addNew ? "Add \u201C" + line.text + "\u201D" : line.text,
                            fx.row.withSize(13).withColor(line.addNew ? fx.colors.muted : fx.colors.text),
                            view::kSingleLine}});
    return view::MouseRegion{
        .onEnter =
            [this, index] {
              // Pointer and keys share one highlight, and the check spares a rebuild when the
              // pointer enters the row already lit.
              if (highlight_ != index) {
                // Set before the rebuild, which reads it to decide which row is lit.
                highlight_ = index;
                refresh();
              }
            },
        .cursor = view::Cursor::click,
        .child = view::Gestures{.onPress = [this, line](view::Point) { pick(line); },
                                .child = Box{.height = kRow,
                                             .padding = view::Insets::horizontal(10),
                                             .fill = lit ? fx.colors.hover : view::Color::transparent,
                                             .radius = 7,
                                             .child = view::Row{.children = content}}}};
  }

  View list(view::Context& c) {
    const auto shown = lines();
    if (shown.empty() || !focused() || !field_.mounted() || field_.globalRect().empty()) {
      return Box{.width = 0, .height = 0};
    }
    // Fewer matches may be left than when the highlight was set, so it is pulled back to the last
    // line.
    highlight_ = std::min(highlight_, static_cast<int>(shown.size()) - 1);
    const auto& fx = theme::fxOf(c);
    const double rows = static_cast<double>(std::min(shown.size(), kVisibleRows));
    // Three rows give 3 * 32 + 12 = 108, and the box adds 2 for its border. From eight rows on the
    // height stays at 268 and the rest scrolls.
    const double height = rows * kRow + 2 * kListPadding;
    View box = Box{.height = height + 2,
                   .padding = view::Insets::all(kListPadding),
                   .fill = fx.colors.raised,
                   .radius = 12,
                   .border = {1, fx.colors.border},
                   .shadows = {boxShadow(0x73000000, {0, 14}, 36)},
                   .child = view::Scroll{.segments = {view::Items{.count = shown.size(),
                                                                  .extent = kRow,
                                                                  .builder =
                                                                      [this, shown](view::Context& c, std::size_t i) {
                                                                        return row(c, shown[i], static_cast<int>(i));
                                                                      }}},
                                         .controller = scroll_}};
    const auto handle = field_;
    return view::Follower{
        .target = [handle] { return handle.globalRect(); },
        .place =
            [height](view::Size space, view::Size child, view::Rect field) {
              const double below = space.height - field.top() - field.height;
              // Goes above only if the list does not fit below and there is more room above. In a
              // space 600 high, a field at 500 with height 36 leaves 64 below, so a list of 268
              // goes above.
              const bool above = below < height + kListGap && field.top() > below;
              // Moves the list left just enough to keep the edge distance: in a space 1000 wide, a
              // field at 900 with a list of 200 gives 1000 - 8 - 900 - 200 = -108, so it starts at
              // 792. A list that fits is not moved.
              const double shift = std::min(0.0, space.width - kScreenEdge - field.left() - child.width);
              const double y = above ? field.top() - kListGap - child.height : field.bottom() + kListGap;
              return view::Point{field.left() + shift, y};
            },
        .child =
            view::TapRegion{.controller = view().controller,
                            .child = Box{.width = std::max(handle.globalRect().width, kListMinWidth), .child = box}}};
  }

  view::Handle<> field_;
  std::shared_ptr<view::OverlayEntry> entry_;
  std::shared_ptr<view::ScrollController> scroll_ = std::make_shared<view::ScrollController>();
  base::Subscription typing_;
  base::Subscription focusing_;
  // The text last dealt with, by which typed() tells a real change from other notifications.
  std::string seen_;
  // One object for the state's whole life, so the host gets the same pointer on opening and on
  // closing.
  PopupClose popup_ = std::make_shared<const std::function<void()>>([this] { dismissed(); });
  bool registered_ = false;
  bool open_ = false;
  // True while the list was opened by Down in an empty input; it lets an empty query list
  // everything.
  bool byKey_ = false;
  bool picking_ = false;
  int highlight_ = 0;
};

}  // namespace

std::string nameKey(const std::string& text) { return base::text::lowerTrimmed(text); }

std::string tagKey(const std::string& text) {
  auto key = kz::genreKey(text);
  return key.empty() ? nameKey(text) : key;
}

std::vector<std::string> splitNames(const std::string& text, std::string_view separators, bool tagKeys) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  std::string piece;
  auto flush = [&] {
    auto name = base::text::trimmed(piece);
    // Cleared before the blank check, so the spaces of a blank piece don't run into the next name.
    piece.clear();
    if (name.empty()) return;
    // The first spelling wins: "Rock; rock ;;Jazz" split at ";" gives "Rock" and "Jazz".
    if (seen.insert(tagKeys ? tagKey(name) : nameKey(name)).second) out.push_back(std::move(name));
  };
  // Goes byte by byte, so separators must be ASCII; no byte of a multi-byte UTF-8 character equals
  // one, and such names stay whole.
  for (char ch : text) {
    if (separators.find(ch) != std::string_view::npos) {
      flush();
    } else {
      piece += ch;
    }
  }
  // The last name has no separator after it and would be lost without this.
  flush();
  return out;
}

std::vector<std::string> splitTags(const std::string& text, bool tagKeys) {
  return splitNames(text, tagKeys ? ";," : ";", tagKeys);
}

std::vector<SuggestionLine> suggestionLines(const std::string& query, const std::vector<std::string>& items,
                                            const std::set<std::string>& skip,
                                            const std::function<std::string(const std::string&)>& keyOf, bool offerNew,
                                            bool all) {
  const auto q = base::text::trimmed(query);
  if (q.empty() && !all) return {};
  const auto lower = base::text::toLower(q);
  const auto qk = keyOf(q);
  // Skipped items leave the loop before the comparison below, so a query equal to a skipped key is
  // noted here; otherwise it would be offered as new.
  bool exact = skip.contains(qk);
  std::vector<SuggestionLine> first, second, third;
  for (const auto& item : items) {
    const auto k = keyOf(item);
    if (skip.contains(k)) continue;
    // Equality goes by key, not spelling: with the name key, "rock" finds "Rock" and no add-new
    // line appears.
    if (k == qk) exact = true;
    if (q.empty()) {
      first.push_back({item});
      continue;
    }
    const auto li = base::text::toLower(item);
    // An item lands in the first group that fits. For "ro", "Rock" comes first, "Prog Rock" second
    // and "Electro" third. Comparing keys as well lets a genre key match "hiphop" with "Hip-Hop".
    // Duplicate items are not removed.
    if (li.starts_with(lower) || k.starts_with(qk)) {
      first.push_back({item});
    } else if (wordStarts(li, lower)) {
      second.push_back({item});
    } else if (li.find(lower) != std::string::npos || (!qk.empty() && k.find(qk) != std::string::npos)) {
      third.push_back({item});
    }
  }
  std::vector<SuggestionLine> lines = std::move(first);
  lines.insert(lines.end(), second.begin(), second.end());
  lines.insert(lines.end(), third.begin(), third.end());
  // Cut before the add-new line is appended, so that line survives however many candidates match.
  if (lines.size() > kMaxLines) lines.resize(kMaxLines);
  if (offerNew && !q.empty() && !exact) lines.push_back({q, true});
  return lines;
}

std::shared_ptr<view::StateBase> FxSuggestions::createState() const { return std::make_shared<FxSuggestionsState>(); }

}  // namespace fx
