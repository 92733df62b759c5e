/*
 * A dialog that searches the server's library and returns one access rule for the item picked.
 * Typing starts a delayed search, whose answer fills the result list; a tap or a submit turns a
 * result into a rule and closes the dialog with it. Several searches can overlap, so a generation
 * number decides whose answer may still change the state. The rules passed in are only read, to
 * mark items that already have one.
 */
#include "ui/kzserver/rule_picker.hpp"

#include <algorithm>

#include "backends/kzserver/kz_server_backend.hpp"
#include "base/clock.hpp"
#include "base/text.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/icon.hpp"
#include "ui/kzserver/failure_text.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/dialog.hpp"
#include "ui/settings_kit/input.hpp"
#include "ui/settings_kit/pressable.hpp"
#include "ui/settings_kit/seg.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/navigator.hpp"
#include "view/scroll.hpp"
#include "view/text.hpp"
#include "view/text_controller.hpp"

namespace ui::kzserver {

using backends::kzserver::KzAccessRule;
using backends::kzserver::KzRuleChoice;
using backends::kzserver::KzRuleKind;
using view::Box;
using view::Color;
using view::View;

namespace {

// Also the fixed extent of a list item and the unit move() scrolls by, so the row, the list and
// the scrolling must all use this one value.
constexpr double kResultHeight = 44;
// Room for six rows of 44, which take 264, and a slice of the seventh.
constexpr double kResultsHeight = 272;
constexpr double kControlHeight = 36;
constexpr Color kRowHover = 0x0FEDEDF1;
constexpr Color kDimInk = 0xFF6E6E7A;

std::string kindText(KzRuleKind kind) { return std::string(backends::kzserver::wireOf(kind)); }

/// "Find an artist", "Find a genre".
std::string findLabel(KzRuleKind kind) {
  const auto text = kindText(kind);
  // Looks at the first letter only, so the kind's text must not be empty.
  const bool vowel = std::string_view("aeiou").find(text.front()) != std::string_view::npos;
  return std::string("Find ") + (vowel ? "an" : "a") + " " + text;
}

/// The name with the first place the query occurs in it drawn bold and light; plain when it does not occur, or
/// when lower-casing changes the name's length so that the place cannot be found in it.
View nameText(const std::string& name, const std::string& query, bool dim) {
  const auto plain = kit::kitStyle(14, {.color = dim ? kDimInk : kit::kDescInk});
  const view::TextOptions oneLine{.ellipsis = true, .wrap = false};
  const auto lowerName = base::text::toLower(name);
  const auto lowerQuery = base::text::toLower(query);
  // For "Blue Train" and the query "tra" the place is 5, and the spans become "Blue ", "Tra" and
  // "in", cut from the original name so that its capitals stay.
  const auto at =
      lowerQuery.empty() || lowerName.size() != name.size() ? std::string::npos : lowerName.find(lowerQuery);
  // Without a match the whole name takes the light ink; with one, only the matching part does and
  // the rest is drawn in the description ink.
  if (dim || at == std::string::npos) return view::Text{name, dim ? plain : plain.withColor(kit::kInk), oneLine};
  const auto bold = kit::kitStyle(14, {.color = kit::kInk, .weight = 600});
  return view::RichText{.spans = {{.text = name.substr(0, at)},
                                  {.text = name.substr(at, lowerQuery.size()), .style = bold},
                                  {.text = name.substr(at + lowerQuery.size())}},
                        .style = plain,
                        .options = oneLine};
}

/// One answer of the search; an item that has a rule already says so and cannot be picked.
struct ResultRow {
  KzRuleChoice choice;
  std::string query;
  bool highlighted = false;
  std::optional<KzAccessRule> existing;
  view::Action onTap;

  View build(view::Context&) const {
    const bool taken = existing.has_value();
    // Copies the whole row, because the pressable's builder below can run after this build has
    // returned.
    const auto look = [row = *this, taken](bool lit) -> View {
      std::vector<View> line = {view::Flexible{.child = nameText(row.choice.name, row.query, taken)}};
      if (!row.choice.detail.empty()) {
        line.push_back(view::Gap{8});
        line.push_back(view::Flexible{.child = view::Text{row.choice.detail,
                                                          kit::kitStyle(12.5, {.color = kDimInk}),
                                                          {.ellipsis = true, .wrap = false}}});
      }
      View trailing;
      if (taken) {
        trailing = view::Text{row.existing->show ? "Already shown" : "Already hidden",
                              kit::kitStyle(12.5, {.color = kDimInk})};
      } else if (lit) {
        trailing = fx::FxIcon{.icon = fx::namedIcon("plus"), .size = 16, .color = kit::kInk};
      }
      return Box{.height = kResultHeight,
                 .padding = view::Insets::horizontal(12),
                 .fill = lit ? kRowHover : Color::transparent,
                 .radius = 10,
                 .child = view::Row{.children = {view::Expanded{.child = view::Row{.children = std::move(line),
                                                                                   .cross = view::CrossAxis::center}},
                                                 view::Gap{12}, trailing},
                                    .cross = view::CrossAxis::center}};
    };
    // Returned without a pressable around it, so a taken row reacts to neither pointer nor tap.
    if (taken) return look(false);
    // Pointer and arrow keys light a row in the same way, so two rows can be lit at once.
    const bool lit = highlighted;
    return kit::KitPressable{.onTap = onTap,
                             .builder = [look, lit](view::Context&, bool hovered) { return look(hovered || lit); },
                             .ringRadius = 10,
                             .label = choice.name};
  }
};

// Holds the chosen effect, the kind, the search and its results. A change that should be drawn
// goes through setState; generation_ and debounce_ guard against work that finishes or fires too
// late.
class KzRulePickerState : public view::State<KzRulePicker> {
 public:
  View build(view::Context&) override {
    std::vector<View> column = {
        kit::KitFieldLabel{.label = "Rule"},
        view::Gap{8},
        kit::KitSeg<bool>{.options = {{.value = false, .label = "Hide", .icon = fx::namedIcon("eye-off")},
                                      {.value = true, .label = "Show only", .icon = fx::namedIcon("eye")}},
                          .value = show_,
                          .onChange = [this](bool show) { setState([&] { show_ = show; }); },
                          .label = "Rule",
                          .expand = true,
                          .height = kControlHeight,
                          .fontSize = 13},
        view::Gap{8},
        kit::KitHelper{.text = show_ ? "They\u2019ll see only what your Show rules match."
                                     : "They won\u2019t see anything that matches."},
        view::Gap{20},
        kit::KitFieldLabel{.label = "Match by"},
        view::Gap{8},
        kindControl(),
        view::Gap{20},
        kit::KitFieldLabel{.label = findLabel(kind_)},
        view::Gap{8},
        searchField()};
    // The box is left out together with its gap while there is nothing to say, so the dialog grows
    // only once there are results or a message.
    if (const auto box = resultsBox()) {
      column.push_back(view::Gap{10});
      column.push_back(*box);
    }
    return kit::KitDialog{
        .title = "Add a rule",
        .subtitle = "Hide part of your library from them, or show them only part of it.",
        .body = view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch, .shrink = true},
        .actions = {kit::KitDialogSmallButton{
            .label = "Cancel", .onPress = [this] { close(std::nullopt); }, .height = 44}},
        .footerStart = view::Text{"Choose a result to add it.", kit::kitDesc(), {.ellipsis = true, .wrap = false}}};
  }

  // Stops a waiting search from firing into a state that has left the screen.
  void dispose() override { debounce_.cancel(); }

 private:
  View kindControl() {
    std::vector<kit::KitSegOption<KzRuleKind>> kinds;
    for (const auto kind :
         {KzRuleKind::genre, KzRuleKind::artist, KzRuleKind::album, KzRuleKind::track, KzRuleKind::playlist})
      kinds.push_back({.value = kind, .label = std::string(backends::kzserver::labelOf(kind))});
    return kit::KitSeg<KzRuleKind>{.options = std::move(kinds),
                                   .value = kind_,
                                   .onChange = [this](KzRuleKind kind) { pickKind(kind); },
                                   .label = "Match by",
                                   .expand = true,
                                   .height = kControlHeight,
                                   .fontSize = 13};
  }

  // The handle is what focusField() later uses to find this field again.
  View searchField() {
    return View(kit::KitInput{.controller = searchField_,
                              .hint = "Search " + kindText(kind_) + "s",
                              .autofocus = true,
                              .onSubmit = [this](const std::string&) { submit(); },
                              .onChange = [this](const std::string& text) { typed(text); },
                              .label = findLabel(kind_),
                              .height = 44,
                              .icon = fx::namedIcon("search"),
                              .fontSize = 14,
                              .onKey = [this](const view::KeyEvent& event) { return arrow(event); }})
        .withHandle(searchFocus_);
  }

  // None while the field is blank or a first search is running. Otherwise a failure or "no match"
  // line when the results are empty, else the list. Earlier results stay visible while a new
  // search loads.
  std::optional<View> resultsBox() {
    const auto query = base::text::trimmed(searchField_->text());
    if (query.empty() || (results_.empty() && loading_)) return std::nullopt;
    if (results_.empty()) {
      const auto line = error_ ? *error_ : "No " + kindText(kind_) + "s match \u201c" + query + "\u201d";
      return View(Box{.padding = view::Insets::symmetric(12, 12),
                      .child = view::Text{line, kit::kitStyle(13, {.color = error_ ? kit::kWarnInk : kit::kDescInk})}});
    }
    return View(Box{
        .maxHeight = kResultsHeight,
        .child = view::Scroll{.segments = {view::Items{.count = results_.size(),
                                                       .extent = kResultHeight,
                                                       .builder = [this, query](view::Context&, std::size_t i) -> View {
                                                         const auto& choice = results_[i];
                                                         // The tap captures its own copy of the choice, since
                                                         // results_ may be replaced while the row is still on
                                                         // screen.
                                                         return ResultRow{.choice = choice,
                                                                          .query = query,
                                                                          .highlighted = i == highlighted_,
                                                                          .existing = ruled(choice),
                                                                          .onTap = [this, choice] { choose(choice); }};
                                                       }}},
                              .controller = scroll_,
                              .shrink = true}});
  }

  // Restarts the delay at every change, so a search runs only after a pause in typing. Text of
  // nothing but spaces counts as empty and clears the list at once, without a delay.
  void typed(const std::string& text) {
    debounce_.cancel();
    if (!base::text::trim(text).empty()) {
      debounce_ = base::after(kKzRuleSearchDelay, [this] { base::spawn(find()); });
      return;
    }
    setState([&] {
      // A search already under way would otherwise fill the list again after it was cleared.
      ++generation_;
      results_.clear();
      loading_ = false;
      error_.reset();
    });
  }

  // Asks the server for matches and shows them, unless something newer has happened in the
  // meantime. A failure ends up in error_ and does not leave the coroutine.
  base::Task<> find() {
    // If "ab" starts as 1 and "abc" as 2, a late answer to "ab" finds generation_ at 2 and is
    // dropped, in whatever order the answers arrive.
    const int mine = ++generation_;
    // Kind and text are copied before the wait, as both can change while the server answers.
    const auto kind = kind_;
    const auto text = searchField_->text();
    if (base::text::trim(text).empty()) co_return;
    setState([&] {
      loading_ = true;
      error_.reset();
    });
    // A reference of its own keeps the server alive across the wait, whatever becomes of the
    // dialog.
    auto server = view().server;
    std::vector<KzRuleChoice> found;
    std::optional<std::string> failure;
    try {
      found = co_await server->ruleChoices(kind, text);
    } catch (const std::exception&) {
      // std::current_exception() gives the failure only inside the handler, so the text is made
      // here and shown after the checks below.
      failure = kzFailureText(*server, std::current_exception());
    }
    // Mounted is tested before any state is touched; a closed dialog or a newer search makes this
    // answer worthless.
    if (!mounted() || mine != generation_) co_return;
    setState([&] {
      loading_ = false;
      error_ = failure;
      // After a failure found is empty, which clears the old results and lets resultsBox() show
      // the error.
      results_ = std::move(found);
      highlighted_ = 0;
      // Highlights the first result without a rule, so that submitting picks something useful: if
      // results 0 and 1 have rules, 2 is lit. When all have one it stays at 0, and choose()
      // ignores it.
      for (std::size_t i = 0; i < results_.size(); ++i)
        if (!ruled(results_[i])) {
          highlighted_ = i;
          break;
        }
    });
  }

  // Starts over for another kind: results belong to the kind they were searched with, so the text,
  // the list and any search under way are all given up. Picking the current kind again keeps
  // everything.
  void pickKind(KzRuleKind kind) {
    if (kind == kind_) return;
    debounce_.cancel();
    setState([&] {
      ++generation_;
      kind_ = kind;
      searchField_->setText("");
      results_.clear();
      loading_ = false;
      error_.reset();
      highlighted_ = 0;
    });
    // The press on the kind control may have taken the focus, and the next step is to type.
    focusField();
  }

  // Tells the field whether the key was used. Up and Down are taken on release as well, but only a
  // press or a repeat moves the highlight; other keys stay with the text field.
  bool arrow(const view::KeyEvent& event) {
    if (event.key != "Down" && event.key != "Up") return false;
    if (event.action != view::KeyAction::up) move(event.key == "Down" ? 1 : -1);
    return true;
  }

  // Stops at both ends instead of wrapping round. It steps onto rows that have a rule too,
  // although those cannot be chosen.
  void move(int step) {
    if (results_.empty()) return;
    const auto last = static_cast<int>(results_.size()) - 1;
    // Computed as int, because stepping up from 0 in std::size_t would wrap to a huge number
    // before the clamp.
    setState(
        [&] { highlighted_ = static_cast<std::size_t>(std::clamp(static_cast<int>(highlighted_) + step, 0, last)); });
    // The list exists only while there are results to draw, so the controller may have nothing to
    // scroll. Row 6 spans 264 to 308, past the 272 visible, and is brought into view.
    if (scroll_->attached())
      scroll_->reveal(static_cast<double>(highlighted_) * kResultHeight,
                      static_cast<double>(highlighted_ + 1) * kResultHeight);
  }

  // Picks the highlighted result. When nothing was picked, the focus goes back to the field so
  // that typing can go on.
  void submit() {
    if (!results_.empty() && highlighted_ < results_.size()) choose(results_[highlighted_]);
    focusField();
  }

  /// The rule of the access for the same item as the choice, whatever its effect.
  std::optional<KzAccessRule> ruled(const KzRuleChoice& choice) const {
    // Built only to be compared through sameItem(); the name and the effect come along to fill the
    // rule.
    const KzAccessRule made{.show = show_, .kind = choice.kind, .id = choice.id, .name = choice.name};
    for (const auto& rule : view().rules)
      if (rule.sameItem(made)) return rule;
    return std::nullopt;
  }

  // The check is repeated here because submit() reaches this with the highlighted row, which may
  // already have a rule.
  void choose(const KzRuleChoice& choice) {
    if (ruled(choice)) return;
    close(KzAccessRule{.show = show_, .kind = choice.kind, .id = choice.id, .name = choice.name});
  }

  // The one way out, for a pick and for Cancel. closed_ makes sure that a second call, such as a
  // double tap, does not pop another page beneath the dialog.
  void close(std::optional<KzAccessRule> rule) {
    if (!mounted() || closed_) return;
    closed_ = true;
    debounce_.cancel();
    // Makes an answer still on its way fail the check in find().
    ++generation_;
    // Popping with no value is how the caller learns that nothing was chosen.
    if (rule)
      view::navigatorOf(context()).pop(*rule);
    else
      view::navigatorOf(context()).pop();
  }

  void focusField() {
    // The handle has no element while the field is not on screen, and then nothing happens.
    if (auto* element = searchFocus_.element()) view::focusFirstIn(*element);
  }

  // Applied when a result is chosen, so switching between Hide and Show only keeps the search and
  // its results.
  bool show_ = false;
  KzRuleKind kind_ = KzRuleKind::artist;
  std::shared_ptr<view::TextController> searchField_ = std::make_shared<view::TextController>();
  view::Handle<> searchFocus_;
  std::shared_ptr<view::ScrollController> scroll_ = std::make_shared<view::ScrollController>();
  std::vector<KzRuleChoice> results_;
  bool loading_ = false;
  std::optional<std::string> error_;
  // An index into results_, meaningful only while that is not empty; each accepted answer sets it
  // anew.
  std::size_t highlighted_ = 0;
  base::Timer debounce_;
  // Raised by each new search and by whatever makes a running one obsolete: clearing the text,
  // changing the kind, closing.
  int generation_ = 0;
  bool closed_ = false;
};

}  // namespace

std::shared_ptr<view::StateBase> KzRulePicker::createState() const { return std::make_shared<KzRulePickerState>(); }

// The rules are a copy taken at opening, so rules changed elsewhere while the dialog is open are
// not marked in it. The builder captures server and rules by value, because it can be called after
// this function has returned.
base::Task<std::optional<KzAccessRule>> showKzRulePicker(view::Context& context,
                                                         std::shared_ptr<backends::kzserver::KzServerBackend> server,
                                                         std::vector<KzAccessRule> rules) {
  return fx::showFxDialog<KzAccessRule>(
      context, [server, rules](view::Context&) -> View { return KzRulePicker{.server = server, .rules = rules}; });
}

}  // namespace ui::kzserver
