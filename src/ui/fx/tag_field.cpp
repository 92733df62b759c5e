/*
 * Keeps a list of chips and a private text input in step with the caller's text controller. Typing
 * reaches changed(), which moves finished names into chips_, and push() then writes the chips plus
 * any unfinished text to the caller. Text set by the caller comes back through pull(), which
 * rebuilds the chips. Both directions run through listeners, so seenInput_ and pushing_ mark the
 * state's own writes and stop them from being handled as edits. Two names are the same chip when
 * key() gives the same result for both.
 */
#include "ui/fx/tag_field.hpp"

#include <algorithm>
#include <map>

#include "base/text.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/suggestions.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/scroll.hpp"
#include "view/text.hpp"

namespace fx {

using view::Box;
using view::View;

namespace {

std::string trimmedStart(std::string_view text) { return std::string(base::text::trimStart(text)); }

class FxTagFieldState final : public view::State<FxTagField> {
 protected:
  void init() override {
    const auto& f = view();
    if (f.replaceWith) {
      input_->setText(*f.replaceWith);
    } else {
      chips_ = stored(f.controller->text());
    }
    // The starting text is set and recorded before listening begins, so it does not count as an
    // edit. With replaceWith the caller's controller therefore keeps its old text until the first
    // push().
    seenInput_ = input_->text();
    caller_ = f.controller->listen([this] { pull(); });
    typing_ = input_->listen([this] { changed(); });
    focusing_ = focus_->listen([this] {
      // A name still in the input when the focus goes becomes a chip. add() calls setState(),
      // hence the test for mounted() first.
      if (!focus_->focused() && mounted() && !base::text::trim(input_->text()).empty()) add(input_->text());
    });
  }
  void updated(const FxTagField& previous) override {
    if (previous.controller != view().controller) caller_ = view().controller->listen([this] { pull(); });
  }

  View build(view::Context& c) override {
    const auto& fx = theme::fxOf(c);
    const auto& f = view();
    std::set<std::string> skip;
    for (const auto& chip : chips_) skip.insert(key(chip));
    const auto inputStyle = fx.row.withSize(f.compact ? 13 : 13.5).withColor(fx.colors.text);
    const auto hintStyle = fx.row.withSize(13).withColor(fx.colors.faint);
    auto hintItalic = hintStyle;
    hintItalic.italic = true;

    std::vector<View> chips;
    chips.reserve(chips_.size());
    for (std::size_t i = 0; i < chips_.size(); ++i) chips.push_back(chip(c, chips_[i], i).keyed(chips_[i]));
    const auto hint = chips_.empty() ? f.hint : std::string();
    const double inputHeight = f.compact ? 22 : f.inset ? 22 : 26;
    View input = view::TextField{
        .controller = input_,
        .style = inputStyle,
        .hint = hint,
        .hintStyle = hintItalic,
        .caretColor = fx.colors.accentSoft,
        .label = f.label,
        .onKey = [this](const view::KeyEvent& e) { return onKey(e) || (view().onKey && view().onKey(e)); },
        .onFocusChange =
            [this](bool focused) {
              focus_->set(focused);
              setState();
            },
        .onTapOutside = f.onTapOutside};
    input = View(Box{.height = inputHeight, .align = view::Alignment::centerLeft(), .child = input})
                .withHandle(inputHandle_);

    const std::size_t count = chips_.size();
    const bool compact = f.compact;
    // Reads the input's text at the time of the call, while the hint and the styles are copies
    // from this build. An empty input is measured by its hint.
    const auto measure = [this, inputStyle, hintItalic, hint]() {
      const auto text = input_->text();
      if (!text.empty()) return view::measureText(text, inputStyle).width;
      return hint.empty() ? 0.0 : view::measureText(hint, hintItalic).width;
    };
    // Without chips the input fills the line. Beside chips it is as wide as its text plus 16, but
    // at least 96 (64 when compact) and at most the space there is: text of 100 gives 116, text of
    // 30 gives 96.
    auto sized = [count, compact, measure, input](double available) -> View {
      if (count == 0) return Box{.width = available, .child = input};
      const double w = std::min(available, std::max(measure() + 16, compact ? 64.0 : 96.0));
      return Box{.width = w, .child = input};
    };

    View body;
    if (f.compact) {
      std::vector<View> row;
      for (auto& chipView : chips) {
        row.push_back(chipView);
        row.push_back(view::Gap{4});
      }
      row.push_back(sized(std::max(64.0, measure() + 16)));
      body = view::Scroll{.segments = {view::Piece{.child = view::Row{.children = row, .shrink = true}}},
                          .controller = scroll_,
                          .horizontal = true,
                          .scrollbar = false};
    } else {
      const double spacing = f.inset ? 4 : 6;
      const double padLeft = f.inset ? (count ? 0 : 8) : (count ? 8 : 15);
      const double pad = f.inset ? 4 : 8;
      const bool focused = focus_->focused();
      // The line width is known only at layout, so the input is sized inside the builder. It
      // captures copies because the locals of build() are gone once build() returns.
      body = view::LayoutBuilder{
          .builder = [chips, sized, spacing, padLeft, pad](view::Context&, const view::Constraints& k) -> View {
            std::vector<View> items = chips;
            const double available = std::max(0.0, k.maxWidth - padLeft - pad - 2);
            items.push_back(sized(available));
            return view::Wrap{.children = items, .spacing = spacing, .runSpacing = spacing, .crossAlign = 0};
          }};
      body = Box{.minHeight = f.inset ? 30.0 : 44.0,
                 .padding = {padLeft, pad, pad, pad},
                 .fill = f.inset ? fx.colors.text.withOpacity(0.05) : fx.colors.panel,
                 .radius = f.inset ? 6.0 : 8.0,
                 .border = {f.inset ? 0.0 : 1.0, focused ? fx.colors.muted : fx.colors.border},
                 .child = body};
    }
    // Neither lambda captures anything, so both convert to one function pointer type. They have to
    // follow the same rule as key(), which made the entries of skip.
    const auto keyOf =
        f.tagKeys ? [](const std::string& t) { return tagKey(t); } : [](const std::string& t) { return nameKey(t); };
    // The whole box is the input's press target, so presses on it are not presses outside the input.
    View field = view::TapRegion{
        .controller = input_,
        .child = view::Gestures{.onTap = [this] { focusInput(); }, .cursor = view::Cursor::text, .child = body}};
    return FxSuggestions{.controller = input_,
                         .focus = focus_,
                         .items = f.suggestions,
                         .onPicked = [this](const std::string& text) { add(text); },
                         .field = field,
                         .skip = skip,
                         .keyOf = keyOf,
                         .offerNew = true,
                         .openOnDown = !f.compact,
                         .passEnter = f.compact};
  }

 private:
  std::string key(const std::string& name) const { return view().tagKeys ? tagKey(name) : nameKey(name); }

  /// The caller's text split at the separator only.
  std::vector<std::string> stored(const std::string& text) const {
    return splitNames(text, std::string_view(&view().separator, 1), view().tagKeys);
  }

  // The unfinished name is part of the value, so the caller has it before it becomes a chip: chips
  // Rock and Jazz with " Bl " in the input give "Rock; Jazz; Bl" for ';'.
  std::string joined() const {
    std::string out;
    const std::string glue = std::string(1, view().separator) + " ";
    for (const auto& chip : chips_) out += (out.empty() ? "" : glue) + chip;
    const auto pending = base::text::trimmed(input_->text());
    if (!pending.empty()) out += (out.empty() ? "" : glue) + pending;
    return out;
  }

  // pushing_ is up around setText() so that pull(), called by the controller's listener, leaves
  // the chips and the input alone.
  void push() {
    pushing_ = true;
    view().controller->setText(joined());
    pushing_ = false;
    if (view().compact) {
      // The changed row has to be laid out before maxOffset() covers it, hence the wait. The state
      // may be gone by then, so the callback holds it weakly.
      context().afterFrame([self = weak()] {
        if (auto s = self.lock(); s && s->scroll_->attached()) s->scroll_->jumpTo(s->scroll_->maxOffset());
      });
    }
  }

  // Skips names whose key is already among the chips and prefers a suggestion's spelling: typed
  // "jazz" becomes "Jazz" if that is on offer. The input is emptied even when nothing new was
  // added. clearInput() makes changed() return early, so the push() at the end is what informs the
  // caller.
  void add(const std::string& text) {
    setState([&] {
      for (const auto& name : splitTags(text, view().tagKeys)) {
        const auto k = key(name);
        if (std::any_of(chips_.begin(), chips_.end(), [&](const auto& c) { return key(c) == k; })) continue;
        const auto& items = view().suggestions;
        const auto spelled = std::find_if(items.begin(), items.end(), [&](const auto& s) { return key(s) == k; });
        chips_.push_back(spelled != items.end() ? *spelled : name);
      }
      clearInput();
    });
    push();
  }

  // seenInput_ is emptied first, so changed() finds no difference and does not push from inside
  // setText(). The write of the rest in changed() follows the same order.
  void clearInput() {
    seenInput_.clear();
    input_->setText("");
  }

  void changed() {
    const auto text = input_->text();
    if (text == seenInput_) return;
    seenInput_ = text;
    // Cutting at the last separator handles a pasted list in one go. With tagKeys, "Rock, Jazz;
    // Bl" is cut at the ';': "Rock, Jazz" becomes two chips and "Bl" stays in the input.
    const auto cut = view().tagKeys ? text.find_last_of(";,") : text.rfind(';');
    if (cut != std::string::npos) {
      const auto rest = trimmedStart(text.substr(cut + 1));
      const auto before = text.substr(0, cut);
      setState([&] {
        for (const auto& name : splitTags(before, view().tagKeys)) {
          const auto k = key(name);
          if (std::any_of(chips_.begin(), chips_.end(), [&](const auto& c) { return key(c) == k; })) continue;
          const auto& items = view().suggestions;
          const auto spelled = std::find_if(items.begin(), items.end(), [&](const auto& s) { return key(s) == k; });
          chips_.push_back(spelled != items.end() ? *spelled : name);
        }
      });
      seenInput_ = rest;
      input_->setText(rest);
    }
    push();
  }

  void pull() {
    if (pushing_) return;
    const auto text = view().controller->text();
    // The pending name is part of joined(). Without this test, a notification that brings the same
    // text would turn a half-typed name into a chip.
    if (text == joined()) return;
    setState([&] {
      chips_ = stored(text);
      clearInput();
    });
  }

  void remove(std::size_t index) {
    // The index was captured when the chip was built, so it is checked against the present list.
    if (index >= chips_.size()) return;
    setState([&] { chips_.erase(chips_.begin() + static_cast<std::ptrdiff_t>(index)); });
    push();
  }

  // Returns true to keep a key from the owner. Enter on a blank input is passed on; with text it
  // adds the name and is passed on in compact mode. Tab adds the name and is passed on too.
  // Backspace takes the last chip once the input is empty and nothing is being composed; key
  // repeats count, so holding it removes chip after chip.
  bool onKey(const view::KeyEvent& e) {
    if (e.action == view::KeyAction::up) return false;
    const bool blank = base::text::trim(input_->text()).empty();
    if ((e.key == "Return" || e.key == "KP_Enter") && e.action == view::KeyAction::down) {
      if (blank) return false;
      add(input_->text());
      return !view().compact;
    }
    if (e.key == "Tab" || e.key == "ISO_Left_Tab") {
      if (!blank) add(input_->text());
      return false;
    }
    if (e.key == "BackSpace" && input_->text().empty() && input_->composing().empty()) {
      if (chips_.empty()) return false;
      remove(chips_.size() - 1);
      return true;
    }
    return false;
  }

  // Walks down from the input's box, taking the first child at each level, until an element has a
  // focus node. If the path ends before that, nothing happens.
  void focusInput() {
    if (auto* e = inputHandle_.element()) {
      for (view::Element* x = e; x;) {
        if (auto* node = x->focusNode()) {
          node->request(false);
          return;
        }
        view::Element* next = nullptr;
        x->forEachChild([&](view::Element& child) {
          if (!next) next = &child;
        });
        x = next;
      }
    }
  }

  View chip(view::Context& c, const std::string& name, std::size_t index) {
    const auto& fx = theme::fxOf(c);
    const auto& f = view();
    const bool small = f.compact || f.inset;
    return Box{
        .height = small ? 22.0 : 26.0,
        .maxWidth = f.compact ? 160.0 : 240.0,
        .padding = {small ? 8.0 : 10.0, 0, 3, 0},
        .fill = f.inset ? fx.colors.hover : fx.colors.raised,
        .radius = f.inset ? 5.0 : 999.0,
        .border = {f.inset ? 0.0 : 1.0, f.inset ? view::Color::transparent : fx.colors.border},
        .child = view::Row{
            .children = {view::Flexible{
                             .child = view::Text{name, fx.row.withSize(f.compact ? 12 : 12.5).withColor(fx.colors.text),
                                                 view::kSingleLine}},
                         view::Gap{2},
                         view::Tap{.onTap = [this, index] { remove(index); },
                                   .child = Box{.padding = view::Insets::all(3),
                                                .child = FxIcon{.icon = crossIcon(),
                                                                .size = f.compact ? 11.0 : 12.0,
                                                                .color = fx.colors.faint}}}},
            .shrink = true}};
  }

  std::weak_ptr<FxTagFieldState> weak() { return std::static_pointer_cast<FxTagFieldState>(shared_from_this()); }

  std::vector<std::string> chips_;
  std::shared_ptr<view::TextController> input_ = std::make_shared<view::TextController>();
  std::shared_ptr<InputFocus> focus_ = std::make_shared<InputFocus>();
  std::shared_ptr<view::ScrollController> scroll_ = std::make_shared<view::ScrollController>();
  view::Handle<> inputHandle_;
  // The subscriptions are declared after input_ and focus_, so they are destroyed before them.
  base::Subscription caller_;
  base::Subscription typing_;
  base::Subscription focusing_;
  std::string seenInput_;
  bool pushing_ = false;
};

}  // namespace

// The map does both jobs: try_emplace() keeps the first spelling of a key, and walking the map
// gives key order. "rock", " Jazz ", "Rock", "" gives "Jazz", "rock".
std::vector<std::string> distinctNames(const std::vector<std::string>& names) {
  std::map<std::string, std::string> byKey;
  for (const auto& n : names) {
    const auto name = base::text::trimmed(n);
    if (name.empty()) continue;
    byKey.try_emplace(nameKey(name), name);
  }
  std::vector<std::string> out;
  out.reserve(byKey.size());
  for (auto& [k, name] : byKey) out.push_back(std::move(name));
  return out;
}

// The arguments are taken by value, so the coroutine owns them while it is suspended; a reference
// could dangle by then.
base::Task<std::vector<std::string>> knownGenres(std::shared_ptr<kz::MusicBackend> music,
                                                 kz::LibraryFilter libraryIds) {
  const auto genres = co_await music->genres(libraryIds);
  std::vector<std::string> names;
  for (const auto& g : genres) names.push_back(g.name);
  co_return distinctNames(names);
}

std::shared_ptr<view::StateBase> FxTagField::createState() const { return std::make_shared<FxTagFieldState>(); }

}  // namespace fx
