/*
 * Turns a query, a form chip and the pinned names into a flat list of lines, and draws that list
 * under the search field. Loading the list, typing, choosing a chip, expanding a model or getting
 * new pins each change one input and then rebuild the lines through refresh(), which hands the
 * work to searchLines(). Results and lines are bare pointers into the loaded list, so the state
 * keeps that list for as long as it lives. Picks and pins leave through the view's callbacks;
 * their effect shows once the owner passes in a new current correction or new pinned names.
 */
#include "eq/ui/eq_headphone_search.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/log.hpp"
#include "eq/ui/eq_kit.hpp"
#include "eq/ui/eq_menus.hpp"
#include "eq/ui/eq_press.hpp"
#include "eq/ui/eq_style.hpp"
#include "ui/fx/data_files.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"
#include "view/text_controller.hpp"
#include "view/text_field.hpp"

namespace eq::ui {

namespace {

using view::Box;
using view::View;

// These three heights are used twice: to draw the lines, and in centre() to work out how far down
// a line lies. A line drawn at any other height would make centre() scroll to the wrong place.
constexpr double kRuleHeight = 9;
constexpr double kModelHeight = 44;
constexpr double kMeasurementHeight = 32;
constexpr view::Color kSelectedGround = 0xFF26232F;
constexpr view::Color kHoverGround = 0xFF26262E;
constexpr view::Color kRule = 0xFF2C2C35;
constexpr view::Color kChipInk = 0xFFE4DCFF;
constexpr view::Color kFieldBorder = 0xFF2C2C35;

// Any form other than the first two reads as an earbud, here and in formIcon(), so a form added to
// kHeadphoneForms needs a branch in both.
const char* formLabelOf(const std::string& form) {
  if (form == "over-ear") return "Over-ear";
  if (form == "in-ear") return "In-ear";
  return "Earbud";
}

const fx::FxIconData& formIcon(const std::string& form) {
  return fx::namedIcon(form == "over-ear" ? "headphones" : form == "in-ear" ? "ear" : "earbuds");
}

/// A glyph in the middle of a 28 px button.
View smallGlyph(const fx::FxIconData& icon, double size, view::Color color) {
  return Box{.width = 28, .height = 28, .align = view::Alignment::center(), .child = eqGlyph(icon, size, color)};
}

/// How a line of the list is laid out: a headphone model's, or one of its measurements' below it.
struct LineLayout {
  double height;
  double indent;
  double radius;
  double tick;
};

constexpr LineLayout kModelLine{.height = kModelHeight, .indent = 10, .radius = 8, .tick = 14};
// The indent of 36 puts a measurement's label under its model's name: the model line's indent of
// 10, its 16 px glyph and the gap of 10 after it.
constexpr LineLayout kMeasurementLine{.height = kMeasurementHeight, .indent = 36, .radius = 7, .tick = 13};
/// The room every line keeps free at its end, where a model's pin and expand buttons lie over it.
constexpr double kButtonsRoom = 62;

/// A line's face: `row`, ticked when it is the one in use, on the ground its state gives.
View listLine(const LineLayout& layout, std::vector<View> row, bool selected, bool hover) {
  // The tick goes in before the end gap, so it sits left of the buttons instead of under them.
  if (selected) row.push_back(eqGlyph(fx::namedIcon("check"), layout.tick, kChipInk));
  row.push_back(view::Gap{kButtonsRoom});
  return Box{.height = layout.height,
             .padding = view::Insets{layout.indent, 0, 0, 0},
             .fill = selected ? kSelectedGround
                     : hover  ? kHoverGround
                              : view::Color::transparent,
             .radius = layout.radius,
             .child = view::Row{.children = std::move(row)}};
}

bool isPinned(const std::vector<std::string>& pinned, const std::string& name) {
  return std::ranges::find(pinned, name) != pinned.end();
}

// Writes a number with a comma between thousands. Going from the right keeps the positions still
// to come valid: for 1234567 the first comma goes in at 4 ("1234,567"), the next at 1
// ("1,234,567"), and then the position is below zero. With three digits the first position is 0,
// so nothing is inserted.
std::string grouped(std::size_t n) {
  auto digits = std::to_string(n);
  for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
  return digits;
}

}  // namespace

// The pointers lead into `model` and hold only as long as it does. Their order matters to callers,
// which take the front one as the measurement to show or pick. The result is empty when no
// measurement has the form.
std::vector<const EqMeasurement*> measurementsOf(const EqHeadphone& model, const std::optional<std::string>& form) {
  std::vector<const EqMeasurement*> out;
  for (const auto& m : model.measurements()) {
    if (!form || m.form == *form) out.push_back(&m);
  }
  return out;
}

std::vector<EqSearchLine> searchLines(const std::vector<const EqHeadphone*>& results,
                                      const std::optional<std::string>& form, const std::vector<std::string>& pinned,
                                      const std::optional<std::string>& expanded) {
  std::vector<const EqHeadphone*> top;
  std::vector<const EqHeadphone*> rest;
  for (const auto* model : results) {
    // Without a form, a model stays in the list even if it has no measurements; modelLine() allows
    // for that.
    if (form && measurementsOf(*model, form).empty()) continue;
    (isPinned(pinned, model->name()) ? top : rest).push_back(model);
  }
  std::vector<EqSearchLine> lines;
  const auto rows = [&](const std::vector<const EqHeadphone*>& models) {
    for (const auto* model : models) {
      lines.push_back({.model = model});
      // An expanded name that is not among the results, or was narrowed away by the form, simply
      // adds no lines.
      if (expanded && *expanded == model->name()) {
        for (const auto* m : measurementsOf(*model, form)) lines.push_back({.model = model, .measurement = m});
      }
    }
  };
  rows(top);
  // An empty line stands for the rule. It needs models on both sides, so the first line of a list
  // that is not empty is a model's.
  if (!top.empty() && !rest.empty()) lines.push_back({});
  rows(rest);
  return lines;
}

// A model counts once for each form it was measured in, however many measurements that form has.
// One measured both in-ear and as an earbud adds to two counts, so the three can add up to more
// than the number of models.
std::array<std::size_t, 3> formCounts(const EqHeadphones& list) {
  std::array<std::size_t, 3> counts{};
  for (const auto& model : list.models()) {
    for (size_t i = 0; i < kHeadphoneForms.size(); ++i) {
      if (!measurementsOf(model, std::string(kHeadphoneForms[i])).empty()) ++counts[i];
    }
  }
  return counts;
}

std::string searchHint(const EqHeadphones* list, const std::optional<std::string>& form) {
  if (!list) return "Search headphones";
  if (!form) return "Search " + grouped(list->models().size()) + " headphones";
  const auto counts = formCounts(*list);
  // The search compares text, since `*form` is a std::string. A form that is not in the array
  // gives 3, the end position, which the next line turns into a count of 0 instead of reading past
  // the counts.
  const auto at = std::ranges::find(kHeadphoneForms, *form) - kHeadphoneForms.begin();
  const auto n = at < 3 ? counts[size_t(at)] : 0;
  if (*form == "earbud") return "Search " + grouped(n) + " earbuds";
  return "Search " + grouped(n) + " " + *form + " headphones";
}

namespace {

// The live state behind the search view. Whatever changes results_, form_, expanded_ or the pinned
// names has to call refresh() afterwards, or the drawn lines no longer match them.
class SearchState : public view::State<EqHeadphoneSearch> {
 protected:
  void init() override {
    // The controllers have to exist before the load starts, because load() reads the typed text
    // when it finishes.
    text_ = std::make_shared<view::TextController>();
    scroll_ = std::make_shared<view::ScrollController>();
    // An explicit asset wins over the data file lookup. If neither gives a path, the relative one
    // is tried, and a failed read ends in the failure note.
    const auto path = view().asset ? view().asset : fx::dataFile("assets/eq/headphones.json.gz");
    base::spawn(load(path.value_or("assets/eq/headphones.json.gz")));
    // The field's handle is attached in build(), so the focus request waits until a frame has
    // passed. The weak pointer covers the view being closed before then.
    context().afterFrame([this, alive = std::weak_ptr<bool>(alive_)] {
      if (!alive.expired()) requestFocus(field_);
    });
  }

  // Dropping the only strong reference expires the weak pointers held by the pending load and
  // after-frame callbacks, which check them before they touch this state.
  void dispose() override { alive_.reset(); }

  void updated(const EqHeadphoneSearch& previous) override {
    // Of the view's inputs, only the pinned names shape lines_. The current correction is read
    // afresh each time a line is drawn.
    if (previous.pinned != view().pinned) refresh();
  }

  View build(view::Context&) override {
    std::vector<View> column{searchBox(), view::Gap{8}, chips(), view::Gap{8}};
    View body;
    if (failed_) {
      body = note("The headphone list could not be read.");
    } else if (!list_) {
      // Stays blank while loading, since lines_ is empty then too and would otherwise read as a
      // search without matches.
      body = Box{};
    } else if (lines_.empty()) {
      body = note("No headphones match.");
    } else {
      // The count is fixed here while the builder reads lines_ later, so lines_ must not change
      // without a rebuild. The estimate is the height of a model's line; rules and measurements
      // are lower.
      body = view::Scroll{.segments = {view::VariableItems{
                              .count = lines_.size(),
                              .estimate = kModelHeight,
                              .builder = [this](view::Context&, std::size_t i) { return lineView(lines_[i]); }}},
                          .controller = scroll_};
    }
    column.push_back(view::Expanded{.child = body});
    return view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch};
  }

 private:
  base::Task<> load(std::filesystem::path path) {
    // Taken before the wait, because the state may be gone when the coroutine resumes. Past the
    // co_await, no member may be used until this has been checked. The path comes by value for the
    // same reason: it must outlast the call in init().
    std::weak_ptr<bool> alive = alive_;
    EqHeadphonesPtr list;
    try {
      list = co_await EqHeadphones::load(std::move(path));
    } catch (const std::exception& error) {
      base::log("the headphone list could not be read: {}", error.what());
      if (!alive.expired()) setState([this] { failed_ = true; });
      co_return;
    }
    if (alive.expired()) co_return;
    const auto* current = list->of(view().current);
    setState([&] {
      list_ = list;
      // Searches for what the field holds now, not for everything: text typed during loading found
      // nothing, as there was no list yet. A chip chosen meanwhile is honoured by refresh() below.
      results_ = list_->search(text_->text());
      if (current) {
        const auto* m = current->measurementOf(view().current);
        // Opens the current model only when the measurement in use is not its first. With the
        // third of four in use the model opens and shows it ticked; with the first it stays
        // closed.
        if (m && m != &current->measurements().front()) expanded_ = current->name();
      }
      refresh();
    });
    if (current && !(lines_.front().model && isPinned(view().pinned, lines_.front().model->name()))) {
      // Reached only when no pinned model leads the list; with one on top, the list opens at its
      // start. Centring waits a frame because it needs the scroll extent and the largest offset of
      // the new content. The name is copied, as the callback outlives this call.
      context().afterFrame([this, alive = std::weak_ptr<bool>(alive_), name = current->name()] {
        if (!alive.expired()) centre(name);
      });
    }
  }

  /// Puts the current model's row in the middle of the list.
  void centre(const std::string& name) {
    // Adds up the heights of the lines above the wanted one, as lines out of view need not have
    // been built and measured. If the model is not listed, the loop ends without scrolling.
    double offset = 0;
    for (const auto& line : lines_) {
      if (line.model && !line.measurement && line.model->name() == name) {
        // Half of the room left beside the row goes above it. With ten model lines above (offset
        // 440) and an extent of 300, the target is 440 - (300 - 44) / 2 = 312. Near the top this
        // turns negative, and near the end it passes the last offset, hence the clamp.
        const double target = offset - (scroll_->extent() - kModelHeight) / 2;
        scroll_->jumpTo(std::clamp(target, 0.0, scroll_->maxOffset()));
        return;
      }
      offset += !line.model ? kRuleHeight : line.measurement ? kMeasurementHeight : kModelHeight;
    }
  }

  // Does not ask for a rebuild itself, so callers run it inside setState(), except updated(),
  // which runs because the view was replaced.
  void refresh() { lines_ = searchLines(results_, form_, view().pinned, expanded_); }

  // Runs for each change of the text and for the clear button. Before the list is loaded the
  // results stay empty, and load() repeats the search later. The scroll goes back to the start
  // because the old offset belonged to other lines.
  void search(const std::string& text) {
    setState([&] {
      results_ = list_ ? list_->search(text) : std::vector<const EqHeadphone*>{};
      expanded_.reset();
      refresh();
    });
    scroll_->jumpTo(0);
  }

  void chooseForm(const std::string& form) {
    setState([&] {
      // A tap on the chosen chip lifts the filter; a tap on another replaces it. results_ needs no
      // new search, since the form is applied when the lines are made.
      form_ = form_ == form ? std::nullopt : std::optional(form);
      expanded_.reset();
      refresh();
    });
    scroll_->jumpTo(0);
    // Gives the field the focus back after the tap, so typing can go on.
    requestFocus(field_);
  }

  void pick(const EqHeadphone& model, const EqMeasurement& m) {
    if (view().onPick) view().onPick(model.correction(m));
  }

  // Enter in the field picks from the topmost model, which is a pinned one if any is listed. It
  // takes that model's first measurement of the chosen form, whereas a tap on the row picks the
  // measurement the row shows. With no lines it does nothing.
  void pickFirst() {
    for (const auto& line : lines_) {
      if (line.model && !line.measurement) {
        const auto listed = measurementsOf(*line.model, form_);
        if (!listed.empty()) pick(*line.model, *listed.front());
        return;
      }
    }
  }

  // Only reports the wish. The row moves when the owner hands back new pinned names and updated()
  // sees the difference.
  void pin(const std::string& name, bool pinned) {
    if (view().onPin) view().onPin(name, pinned);
  }

  View note(const std::string& text) const {
    return Box{.padding = view::Insets::all(10),
               .align = view::Alignment::topLeft(),
               .child = view::Text{text, eqText(12.5, {.color = eqInkDim})}};
  }

  View searchBox() {
    const bool focused = fieldFocused_;
    std::vector<View> row{
        eqGlyph(fx::searchIcon(), 15, eqInkDim), view::Gap{8},
        view::Expanded{.child = View(view::TextField{.controller = text_,
                                                     .style = eqText(13),
                                                     .hint = searchHint(list_.get(), form_),
                                                     .hintStyle = eqText(13, {.color = eqMuted}),
                                                     .caretColor = eqViolet,
                                                     .label = "Search headphones",
                                                     .onChanged = [this](const std::string& t) { search(t); },
                                                     .onSubmit = [this](const std::string&) { pickFirst(); },
                                                     .onFocusChange =
                                                         [this](bool f) {
                                                           // A focus change can arrive while the view is being
                                                           // taken down, when setState() must no longer be
                                                           // called.
                                                           if (mounted()) setState([&] { fieldFocused_ = f; });
                                                         }})
                                    .withHandle(field_)}};
    // The text is not copied into this state. The button comes and goes because search() triggers
    // a rebuild on each change.
    if (!text_->text().empty()) {
      row.push_back(EqPress{.onTap =
                                [this] {
                                  text_->setText("");
                                  // Called outright, so that clearing does not depend on setText()
                                  // reporting a change. The button vanishes with the text, so
                                  // focus then moves to the field.
                                  search("");
                                  requestFocus(field_);
                                },
                            .face = [](view::Context&, bool hovered, bool) -> View {
                              return smallGlyph(fx::crossIcon(), 13, hovered ? eqInk : eqInkDim);
                            },
                            .radius = 7,
                            .semanticLabel = "Clear the search"});
    }
    return Box{
        .height = 36,
        .padding = view::Insets{10, 0, 4, 0},
        .fill = 0xFF15151A,
        .radius = 9,
        .border = {.width = 1, .color = focused ? eqDeepViolet : kFieldBorder},
        .shadows = focused ? std::vector<view::Shadow>{{.color = 0x407C5CFF, .blur = 8}} : std::vector<view::Shadow>{},
        .child = view::Row{.children = std::move(row)}};
  }

  View chips() {
    std::vector<View> row;
    for (const char* form : kHeadphoneForms) {
      const std::string f = form;
      const bool on = form_ == f;
      row.push_back(EqPress{
          .onTap = [this, f] { chooseForm(f); },
          .face = [f, on](view::Context&, bool hovered, bool) -> View {
            return view::AnimatedBox{
                .box = Box{.height = 26,
                           .padding = view::Insets::horizontal(10),
                           .fill = on        ? view::Color(0x337C5CFF)
                                   : hovered ? view::Color(0xFF24242C)
                                             : view::Color(0xFF1A1A20),
                           .radius = 999,
                           .border = {.width = 1, .color = on ? eqDeepViolet : kFieldBorder},
                           .child =
                               view::Row{
                                   .children = {eqGlyph(formIcon(f), 14, on ? kChipInk : eqInkDim), view::Gap{6},
                                                view::Text{formLabelOf(f), eqText(12, {.color = on ? kChipInk : eqInk,
                                                                                       .weight = 500})}},
                                   .shrink = true}},
                .duration = base::Duration(100)};
          },
          .radius = 999,
          .semanticLabel = formLabelOf(f),
          .toggled = on});
      row.push_back(view::Gap{6});
    }
    // Takes off the gap after the last chip. The row cannot be empty here, as kHeadphoneForms has
    // three entries.
    row.pop_back();
    return view::Row{.children = std::move(row)};
  }

  View lineView(const EqSearchLine& line) {
    if (!line.model) {
      return Box{.height = kRuleHeight,
                 .align = view::Alignment::center(),
                 .child = Box{.height = 1, .margin = view::Insets::horizontal(10), .fill = kRule}};
    }
    return line.measurement ? measurementLine(*line.model, *line.measurement) : modelLine(*line.model);
  }

  // Gives the measurement in use if it belongs to this model, else null. Models are compared by
  // address, which works because the rows and list_->of() both point into the same loaded list.
  // Callers have to expect null for the model in use as well, if the correction matches none of
  // its measurements.
  const EqMeasurement* currentOf(const EqHeadphone& model) const {
    if (!list_ || list_->of(view().current) != &model) return nullptr;
    return model.measurementOf(view().current);
  }

  View modelLine(const EqHeadphone& model) {
    const auto listed = measurementsOf(model, form_);
    // A model without measurements keeps an empty row of full height, so the sums in centre()
    // still hold and listed.front() below has something to refer to.
    if (listed.empty()) return Box{.height = kModelHeight};
    const auto* current = currentOf(model);
    // The measurement in use may be of a form the chips hide. With the in-ear chip on and an
    // over-ear measurement in use, the row is not ticked and shows the first in-ear one instead.
    const bool selected = current && std::ranges::find(listed, current) != listed.end();
    const EqMeasurement& shown = selected ? *current : *listed.front();
    const bool pinned = isPinned(view().pinned, model.name());
    const bool expanded = expanded_ == model.name();
    const bool hovered = hovered_ == model.name();
    const std::string& name = model.name();
    std::string detail = shown.formLabel() + " · " + shown.label;
    // Counts the listed measurements besides the one shown: three listed give "2 more". Those
    // hidden by the form are left out.
    if (listed.size() > 1) detail += fmt::format(" · {} more", listed.size() - 1);
    std::string label = name + ", " + shown.formLabel() + ", measured by " + shown.label;
    if (pinned) label += ", pinned";

    // The callbacks hold pointers into list_, which outlives them, rather than copies of the
    // measurement. `name` is a reference here, but capturing it by value copies the string.
    const auto* m = &shown;
    const auto* owner = &model;
    View face = EqPress{
        .onTap = [this, owner, m] { pick(*owner, *m); },
        .face = [=](view::Context&, bool hover, bool) -> View {
          std::vector<View> row{
              eqGlyph(formIcon(m->form), 16, selected ? kChipInk : eqInkDim), view::Gap{10},
              view::Expanded{
                  .child = view::Column{
                      .children = {view::Text{name, eqText(13, {.weight = 500}), view::kSingleLineLeft}, view::Gap{2},
                                   view::Text{detail, eqText(11.5, {.color = eqInkDim}), view::kSingleLineLeft}},
                      .cross = view::CrossAxis::start,
                      .shrink = true}}};
          return listLine(kModelLine, std::move(row), selected, hover);
        },
        .radius = kModelLine.radius,
        .semanticLabel = label,
        .selected = selected,
        .onSecondaryTap =
            [this, name, pinned](view::Point at) {
              if (!view().openMenu) return;
              view().openMenu(context(), at,
                              {fx::FxMenuEntry{.label = pinned ? "Unpin" : "Pin to the top",
                                               .icon = fx::namedIcon("pin"),
                                               .onTap = [this, name, pinned] { pin(name, !pinned); }}});
            },
        .ringInset = 0};

    std::vector<View> layers{face};
    // The buttons lie over the row as layers of their own, with their own taps. A top of 8 centres
    // a 28 px button in the 44 px row, and a right of 36 leaves 2 px beside the expand button,
    // which takes up 6 to 34.
    layers.push_back(
        view::Positioned{.top = 8,
                         .right = 36,
                         .child = EqPress{.onTap = [this, name, pinned] { pin(name, !pinned); },
                                          .face = [pinned, hovered](view::Context&, bool hover, bool focus) -> View {
                                            // An unpinned model's button fades out but stays in
                                            // the tree, so keyboard focus can still reach it and
                                            // bring it into view.
                                            const bool shown = pinned || hover || focus || hovered;
                                            return view::AnimatedOpacity{.opacity = shown ? 1.0 : 0.0,
                                                                         .duration = base::Duration(100),
                                                                         .child = smallGlyph(fx::namedIcon("pin"), 14,
                                                                                             hover    ? eqInk
                                                                                             : pinned ? eqViolet
                                                                                                      : eqInkDim)};
                                          },
                                          .radius = 7,
                                          .semanticLabel = (pinned ? "Unpin " : "Pin ") + name,
                                          .tooltip = pinned ? "Unpin" : "Pin to the top",
                                          .toggled = pinned}});
    // Depends on the form as well: a model with two measurements of different forms loses this
    // button when a chip leaves only one.
    if (listed.size() > 1) {
      const std::string verb = expanded ? "Hide" : "Show";
      layers.push_back(
          view::Positioned{.top = 8,
                           .right = 6,
                           .child = EqPress{.onTap =
                                                [this, name] {
                                                  setState([&] {
                                                    // One name is held, so opening a model closes the
                                                    // one that was open.
                                                    expanded_ = expanded_ == name ? std::nullopt : std::optional(name);
                                                    refresh();
                                                  });
                                                },
                                            .face = [expanded](view::Context&, bool hover, bool) -> View {
                                              return smallGlyph(expanded ? fx::chevronUpIcon() : fx::chevronDownIcon(),
                                                                14, hover ? eqInk : eqInkDim);
                                            },
                                            .radius = 7,
                                            .semanticLabel = verb + " the other measurements of " + name,
                                            .tooltip = verb + " the other measurements",
                                            .toggled = expanded}});
    }
    // Wraps the row and its buttons together, so the row still counts as hovered while the pointer
    // is on a button.
    return view::MouseRegion{.onEnter = [this, name] { setState([&] { hovered_ = name; }); },
                             .onExit =
                                 [this, name] {
                                   // The next row's enter may come before this row's exit.
                                   // Clearing only its own name keeps a late exit from wiping out
                                   // the new row's hover.
                                   if (mounted() && hovered_ == name) setState([&] { hovered_.reset(); });
                                 },
                             .child = view::Stack{.children = std::move(layers)}};
  }

  View measurementLine(const EqHeadphone& model, const EqMeasurement& m) {
    // Compares addresses within the loaded list. When the model is expanded, its own row is ticked
    // along with this one, as both stand for the measurement in use.
    const bool selected = currentOf(model) == &m;
    const auto* owner = &model;
    const auto* at = &m;
    return EqPress{.onTap = [this, owner, at] { pick(*owner, *at); },
                   .face = [label = m.label, selected](view::Context&, bool hover, bool) -> View {
                     std::vector<View> row{view::Expanded{
                         .child = view::Text{label, eqText(12.5, {.color = 0xFFC4C4CC}), view::kSingleLineLeft}}};
                     return listLine(kMeasurementLine, std::move(row), selected, hover);
                   },
                   .radius = kMeasurementLine.radius,
                   .semanticLabel = model.name() + ", " + m.formLabel() + ", measured by " + m.label,
                   .selected = selected,
                   .ringInset = 0};
  }

  // Carries no data; its lifetime is the signal. Callbacks and the load hold it weakly, and
  // dispose() ends it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<view::TextController> text_;
  std::shared_ptr<view::ScrollController> scroll_;
  view::Handle<> field_;
  bool fieldFocused_ = false;
  // Null until loaded, then kept unchanged. It owns the models that results_ and lines_ point to,
  // so replacing it would mean rebuilding both at once.
  EqHeadphonesPtr list_;
  bool failed_ = false;
  // The matches for the typed text, before the form and the pins are applied.
  std::vector<const EqHeadphone*> results_;
  std::optional<std::string> form_;
  // Held by name, not by line index, so it stays right when pins or the form move the lines.
  // hovered_ below works the same way.
  std::optional<std::string> expanded_;
  std::optional<std::string> hovered_;
  // Derived by refresh() from the fields above and the pinned names; not to be edited directly.
  std::vector<EqSearchLine> lines_;
};

}  // namespace

std::shared_ptr<view::StateBase> EqHeadphoneSearch::createState() const { return std::make_shared<SearchState>(); }

}  // namespace eq::ui
