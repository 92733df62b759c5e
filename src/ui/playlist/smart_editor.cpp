/*
 * Shows the dialog that makes a smart playlist or changes one, and closes with the saved playlist
 * as its result. The dialog's state holds the form as rows, choices and text controllers;
 * current() gathers them into one set of rules, which both the preview and save() read. Choices
 * reach the preview at once through showNow(), typed text after a pause through showSoon(). The
 * library is loaded once, when the dialog opens, and the same load serves the preview and the
 * save. Callbacks hold the state weakly and check that it is still mounted, as they may run after
 * the dialog has closed.
 */
#include "ui/playlist/smart_editor.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/app_state.hpp"
#include "base/async.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_ids.hpp"
#include "state/playlists_store.hpp"
#include "state/smart_playlists.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/tag_field.hpp"
#include "ui/play/play_screens.hpp"
#include "ui/playlist/smart_editor_controls.hpp"
#include "ui/playlist/smart_library.hpp"
#include "ui/playlist/smart_preview.hpp"
#include "ui/playlist/smart_rule_line.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/input.hpp"
#include "ui/settings_kit/seg.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/navigator.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"

namespace ui::playlist {

using smart::SmartField;
using smart::SmartOp;
using smart::SmartRule;
using smart::SmartRules;
using smart::SmartSort;
using view::Box;
using view::View;

// The whole trimmed text has to be a number of at least 1: " 25 " gives 25, while "25 tracks",
// "0", "-3", an empty text and a number too large for an int give none. None means no limit to the
// callers.
std::optional<int> limitOf(const std::string& text) {
  const auto trimmed = base::text::trim(text);
  int value = 0;
  const auto [at, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
  // from_chars stops at the first character that is no digit and still reports success, so the end
  // position is compared too; without that "25 tracks" would count as 25.
  if (trimmed.empty() || error != std::errc() || at != trimmed.data() + trimmed.size() || value < 1)
    return std::nullopt;
  return value;
}

namespace {

// The dialog grows with the window up to this width.
constexpr double kMaxWidth = 880;
// The preview has this width in a dialog of about 809 or wider. Below that the share applies: a
// dialog 600 wide gives it 216.
constexpr double kPreviewWidth = 291;
/// In a dialog too narrow for both columns at their widths, the preview's share of it.
constexpr double kPreviewShare = 0.36;
// The height of the two columns when the dialog is laid out without a height limit and there is no
// remaining height to fill.
constexpr double kFormMinHeight = 440;
constexpr double kPad = 24;

// Keeps the form between builds. The rules exist only as these separate fields until current()
// puts them together, so a new control has to be read there to reach the preview and the save.
class SmartEditorState final : public view::State<SmartEditor> {
 protected:
  // The form is filled before the preview is made, because the preview is given current() right
  // away and would otherwise start from an empty form.
  void init() override {
    const auto& v = view();
    appState_ = context().service<app::AppState>();
    smart_ = context().service<state::SmartPlaylists>();
    store_ = context().service<state::PlaylistsStore>();
    name_->setText(v.playlist ? (*v.playlist)->title : "");
    // Given rules fill the form whether or not a playlist came with them. Without a limit among
    // them the length field stays empty, which reads back as no limit.
    if (v.rules) {
      for (const auto& rule : v.rules->rules) addRow(rule.field, rule.op, rule.value);
      any_ = v.rules->any;
      sort_ = v.rules->sort;
      if (v.rules->limit) limit_->setText(std::to_string(*v.rules->limit));
    }
    // A new playlist starts from one empty genre rule; a playlist kept by its limit alone shows no rule.
    if (!v.rules) addRow(SmartField::genre, SmartOp::equals, "");
    // The state owns the preview, so the preview's callback holds the state weakly; a strong
    // pointer would keep the two alive through each other.
    preview_ = base::make<SmartPreview>([weak = std::weak_ptr(self())] {
      if (auto state = weak.lock(); state && state->mounted()) state->setState();
    });
    // The preview gets the rules before the library has arrived; awaitLibrary() hands it the
    // tracks later.
    preview_->show(current());
    if (auto lib = library()) {
      // The load is kept in a field because save() waits for the same one instead of reading the
      // library a second time.
      library_ = smartLibrary(appState_);
      base::spawn(awaitLibrary(library_));
      base::spawn(loadGenres(lib));
    } else {
      preview_->libraryFailed("No library is open");
    }
  }

  // Lets go of a delayed preview that is still waiting when the dialog closes.
  void dispose() override { timer_ = {}; }

  View build(view::Context&) override {
    auto weak = std::weak_ptr(self());
    // Building inside the layout lets the width follow the window while the dialog is open.
    return view::LayoutBuilder{.builder = [weak](view::Context& c, const view::Constraints& constraints) -> View {
      auto state = weak.lock();
      if (!state) return View();
      // Leaves 24 free on both sides, within 320 to 880: a space of 1000 gives 880, one of 700
      // gives 652, and one of 340 gives 320, the least width.
      const double width = std::min(kMaxWidth, std::max(320.0, constraints.maxWidth - 48));
      return fx::FxDialog{.child = Box{.width = width, .child = state->frame(c, width)},
                          .inset = {24, 24, 24, 24},
                          .label = state->editing() ? "Edit smart playlist" : "New smart playlist"};
    }};
  }

 private:
  std::shared_ptr<SmartEditorState> self() { return std::static_pointer_cast<SmartEditorState>(shared_from_this()); }
  std::shared_ptr<core::CombinedBackend> library() const { return appState_ ? appState_->library() : nullptr; }
  // The playlist decides this, not the rules: rules passed without a playlist fill the form of a
  // new one.
  bool editing() const { return view().playlist.has_value(); }

  // Keys count up from 1 and are not given out again after a row is removed, so a callback made
  // for a removed row cannot reach a later one.
  void addRow(SmartField field, SmartOp op, const std::string& value) {
    EditedRule row{.key = ++keys_, .field = field, .op = op};
    row.value->setText(value);
    rows_.push_back(row);
  }

  SmartRules current() const {
    // An unusable length text counts as no limit here, so the preview keeps working while a number
    // is half typed.
    SmartRules rules{.any = any_, .sort = sort_, .limit = limitOf(limit_->text())};
    // Blank rows are passed on as well; save() looks for them itself. A rule whose operator is
    // "never" takes no value, so its text is left out of the rules while the row's own field keeps
    // it.
    for (const auto& row : rows_)
      rules.rules.push_back(
          SmartRule{.field = row.field, .op = row.op, .value = row.op == SmartOp::never ? "" : row.value->text()});
    return rules;
  }

  // ---- the library and the preview ----

  base::Task<> awaitLibrary(base::Task<SmartLibrary> load) {
    try {
      auto whole = co_await std::move(load);
      // The dialog may have been closed while the library was loading, and an unmounted state must
      // not be rebuilt.
      if (!mounted()) co_return;
      setState([&] { preview_->setLibrary(std::move(whole)); });
    } catch (...) {
      if (!mounted()) co_return;
      // A failed load is told in the preview's place; the form stays usable.
      setState([&] { preview_->libraryFailed(base::describe(std::current_exception())); });
    }
  }

  // Fetches the genre names that the rule lines are given. They are a help only: on failure the
  // list stays empty, the reason goes to the log and the rules can still be edited.
  base::Task<> loadGenres(std::shared_ptr<core::CombinedBackend> lib) {
    try {
      auto names = co_await fx::knownGenres(lib, std::nullopt);
      if (mounted()) setState([&] { genres_ = std::move(names); });
    } catch (const std::exception& e) {
      base::log("smart playlist editor: no genres: {}", e.what());
    }
  }

  /// The structural changes: the preview follows at once.
  void showNow() {
    // Drops a preview still waiting from earlier typing, as the one shown now already includes
    // that text.
    timer_ = {};
    setState([&] { preview_->show(current()); });
  }

  /// Typing: the form follows at once, the preview after a pause.
  void showSoon() {
    auto weak = std::weak_ptr(self());
    // Each keystroke replaces the timer and so starts the pause again; the preview follows once
    // the typing rests.
    timer_ = base::after(std::chrono::milliseconds(kPreviewDelayMs), [weak] {
      // The rules are read when the timer fires, not when it is set, so the preview gets the
      // latest text.
      if (auto state = weak.lock(); state && state->mounted())
        state->setState([&] { state->preview_->show(state->current()); });
    });
    // Rebuilds the form without waiting, which also renews the suggested name shown in the name
    // field.
    setState();
  }

  // ---- saving ----

  base::Task<> save() {
    // The rules are taken once, before anything is awaited, so a change made in the form during
    // the save does not get into it.
    auto rules = current();
    bool empty = true;
    for (const auto& rule : rules.rules) empty = empty && rule.isBlank();
    // Blank rules alone would describe nothing, but a limit is enough: no filled rule with a
    // length of 50 is saved, the same without a length stops here with the message in the footer.
    if (empty && !rules.limit) {
      setState([&] { error_ = "Give it a rule, or a number of tracks to keep"; });
      co_return;
    }
    std::string name(base::text::trim(name_->text()));
    // The same name that the empty field shows as its hint.
    if (name.empty()) name = rules.suggestedName();
    // Held in a local pointer so that one library serves the whole save, also if the app changes
    // its library in between.
    auto lib = library();
    setState([&] {
      // Set before the first wait: while it holds, the footer's buttons and the close button have
      // no action, so a second press cannot start another save.
      saving_ = true;
      error_.reset();
    });
    try {
      // Thrown inside the try so that it takes the same way as a failed save, which shows the
      // reason and frees the buttons.
      if (!lib || !smart_ || !store_) throw std::runtime_error("No library is open");
      // Awaits a copy of the task, leaving the field in place for another attempt after a failure.
      // A save pressed before the library has arrived waits here.
      auto whole = co_await base::Task<SmartLibrary>(library_);
      std::optional<kz::Playlist> made;
      if (view().playlist) {
        // An existing playlist goes to the update with the whole library, while a new one has its
        // tracks picked first and is then created with them.
        made = co_await smart_->update(lib, store_, *view().playlist, name, rules, whole.albums, whole.tracks);
      } else {
        auto picked = co_await smart_->pickInSlices(lib, rules, whole.albums, whole.tracks);
        made = co_await smart_->create(lib, store_, name, rules, picked);
      }
      // The saved playlist becomes the dialog's result. The saving flag stays set, since the
      // dialog ends here.
      if (mounted()) view::navigatorOf(context()).pop(std::any(*made));
    } catch (...) {
      if (!mounted()) co_return;
      // The form keeps what was entered and its buttons work again, so the user can try once more.
      setState([&] {
        saving_ = false;
        error_ = "Could not save it: " + base::describe(std::current_exception());
      });
    }
  }

  // Closes without a result. During a save this does nothing, as the save closes the dialog itself
  // when it succeeds.
  void close() {
    if (mounted() && !saving_) view::navigatorOf(context()).pop();
  }

  // ---- the dialog ----

  View frame(view::Context& c, double width) {
    const auto& fx = theme::fxOf(c);
    // Both columns scroll, so that a low window cuts neither the form's last row nor the preview's sample.
    View body = view::Row{
        .children = {view::Expanded{
                         .child = view::Scroll{.segments = {view::Piece{.child = Box{.padding = view::Insets::all(kPad),
                                                                                     .child = form(c)}}}}},
                     Box{.width = 1, .fill = fx.colors.hairline},
                     Box{.width = std::min(kPreviewWidth, width * kPreviewShare),
                         .child = view::Scroll{.segments = {view::Piece{.child = Box{.padding = view::Insets::all(kPad),
                                                                                     .child = preview(c)}}}}}},
        .cross = view::CrossAxis::stretch};
    return view::LayoutBuilder{.builder = [this, body](view::Context& inner, const view::Constraints& constraints) {
      const auto& fx = theme::fxOf(inner);
      // The dialog takes all the height the window leaves it, so a tall window shows more rules before the form
      // scrolls. The header and the footer keep the heights their texts need (the footer's note wraps in a narrow
      // dialog) and the body has the rest: in a low window the form scrolls above the footer, never under it.
      const bool bounded = std::isfinite(constraints.maxHeight);
      // Without a height limit there is no rest for an expanded body to take, so the body gets its
      // fixed height and the column shrinks around its children.
      return View(view::Column{.children = {header(inner), Box{.height = 1, .fill = fx.colors.hairline},
                                            bounded ? View(view::Expanded{.child = body})
                                                    : View(Box{.height = kFormMinHeight, .child = body}),
                                            Box{.height = 1, .fill = fx.colors.hairline}, footer(inner)},
                               .cross = view::CrossAxis::stretch,
                               .shrink = !bounded});
    }};
  }

  View header(view::Context& c) {
    const auto& fx = theme::fxOf(c);
    auto weak = std::weak_ptr(self());
    // The same pair of titles is the dialog's label in build(); a change belongs in both.
    const std::string title = editing() ? "Edit smart playlist" : "New smart playlist";
    const std::string line = editing() ? "Change the rules. Kestrune brings the playlist in line with them."
                                       : "Set the rules once. Kestrune fills the playlist and keeps it up to date.";
    return Box{
        .padding = {kPad, 20, 16, 18},
        .child = view::Row{
            .children = {kit::KitIconTile{.icon = fx::namedIcon("list-music"), .size = 40, .radius = 10}, view::Gap{14},
                         view::Expanded{
                             .child =
                                 view::Column{.children = {view::Semantics{
                                                               .role = view::Role::heading,
                                                               .label = title,
                                                               .child = view::Text{title, fx.heading, {.maxLines = 1, .ellipsis = true}}},
                                                           view::Gap{3}, view::Text{line, fx.small}},
                                              .cross = view::CrossAxis::start,
                                              .shrink = true}},
                         view::Gap{12},
                         fx::FxIconButton{.icon = fx::namedIcon("x"),
                                          .onTap = saving_ ? view::Action() : view::Action([weak] {
                                            // No check for a mounted state is needed here, as
                                            // close() makes it.
                                            if (auto state = weak.lock()) state->close();
                                          }),
                                          .tooltip = "Close"}},
            .cross = view::CrossAxis::center}};
  }

  // The parts stand one under another and the column takes just the height of its content, because
  // frame() puts it inside a scroll.
  View form(view::Context& c) {
    std::vector<View> column;
    nameField(column);
    column.push_back(view::Gap{22});
    rulesBlock(c, column);
    column.push_back(view::Gap{22});
    column.push_back(orderAndLength(c));
    return view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch, .shrink = true};
  }

  /// The name's field, its hint the name the rules suggest.
  void nameField(std::vector<View>& column) {
    auto weak = std::weak_ptr(self());
    // Worked out anew on every build, so the hint follows each change of the rules, the order or
    // the length.
    const auto rules = current();
    column.push_back(kit::KitFieldLabel{.label = "Name"});
    column.push_back(view::Gap{6});
    column.push_back(View(kit::KitInput{.controller = name_,
                                        .hint = rules.suggestedName(),
                                        .autofocus = !editing(),
                                        .onChange =
                                            [weak](const std::string&) {
                                              // The name is no part of the rules, so typing it
                                              // rebuilds the form but leaves the preview alone.
                                              if (auto state = weak.lock(); state && state->mounted())
                                                state->setState();
                                            },
                                        .label = "Name"})
                         .keyed("smart.name"));
    column.push_back(view::Gap{6});
    column.push_back(kit::KitHelper{.text = "Leave it blank to name it after the rules."});
  }

  /// Whether every rule or any must hold, and the rules with Add rule under them.
  void rulesBlock(view::Context& c, std::vector<View>& column) {
    const auto& fx = theme::fxOf(c);
    auto weak = std::weak_ptr(self());
    column.push_back(view::Row{.children = {view::Expanded{.child = view::Text{"Rules", fx.body.withWeight(600)}},
                                            view::Text{"Match", fx.small, {.wrap = false}}, view::Gap{8},
                                            kit::KitSeg<bool>{.options = {{.value = false, .label = "All rules"},
                                                                          {.value = true, .label = "Any rule"}},
                                                              .value = any_,
                                                              .onChange =
                                                                  [weak](bool any) {
                                                                    auto state = weak.lock();
                                                                    if (!state || !state->mounted()) return;
                                                                    state->any_ = any;
                                                                    state->showNow();
                                                                  },
                                                              .label = "Match"}},
                               .cross = view::CrossAxis::center});
    column.push_back(view::Gap{4});
    // The sentence follows the switch above it, as "all" and "any" are easily mixed up.
    column.push_back(
        view::Text{any_ ? "A track has to meet at least one rule." : "A track has to meet every rule.", fx.small});
    column.push_back(view::Gap{12});
    std::vector<View> lines;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (i > 0) lines.push_back(view::Gap{8});
      // Keyed by the row's own key and not its position: when the first of three rows is removed,
      // the other two move up and keep their own views, text fields included.
      lines.push_back(View(ruleLine(c, i)).keyed(rows_[i].key));
    }
    lines.push_back(view::Gap{12});
    lines.push_back(view::Row{.children = {AddRuleButton{.onTap =
                                                             [weak] {
                                                               auto state = weak.lock();
                                                               if (!state || !state->mounted()) return;
                                                               // The new rule is blank until a value is given, and
                                                               // save() does not count it as a rule while it is.
                                                               state->addRow(SmartField::artist, SmartOp::equals, "");
                                                               state->showNow();
                                                             }},
                                           view::Spacer{}}});
    column.push_back(Box{.padding = view::Insets::all(12),
                         .radius = 10,
                         .border = {.width = 1, .color = fx.colors.hairline},
                         .child = view::Column{.children = lines, .cross = view::CrossAxis::stretch, .shrink = true}});
  }

  /// The order and the length limit, side by side.
  View orderAndLength(view::Context& c) {
    auto weak = std::weak_ptr(self());
    // The entries are made again on each build because each is told whether it is the order in
    // force.
    std::vector<fx::FxMenuEntry> sorts;
    for (const auto sort :
         {SmartSort::random, SmartSort::mostPlayed, SmartSort::recentlyPlayed, SmartSort::leastRecentlyPlayed,
          SmartSort::recentlyAdded, SmartSort::topRated, SmartSort::artist, SmartSort::newest, SmartSort::oldest})
      sorts.push_back(smartChoice(std::string(smart::labelOf(sort)), sort == sort_, [weak, sort] {
        auto state = weak.lock();
        if (!state || !state->mounted()) return;
        state->sort_ = sort;
        state->showNow();
      }));
    return view::Row{
        .children = {view::Expanded{.child =
                                        view::Column{.children = {kit::KitFieldLabel{.label = "Order"}, view::Gap{6},
                                                                  DropBox{.label = std::string(smart::labelOf(sort_)),
                                                                          .name = "Order",
                                                                          .entries = [sorts] { return sorts; }}},
                                                     .cross = view::CrossAxis::start,
                                                     .shrink = true}},
                     view::Gap{16},
                     view::Expanded{.child =
                                        view::Column{.children = {kit::KitFieldLabel{.label = "Length"}, view::Gap{6},
                                                                  View(kit::KitInput{.controller = limit_,
                                                                                     .hint = "No limit",
                                                                                     .onChange =
                                                                                         [weak](const std::string&) {
                                                                                           // The length is typed, so the preview waits for a
                                                                                           // pause, while a picked order shows at once.
                                                                                           if (auto state = weak.lock();
                                                                                               state &&
                                                                                               state->mounted())
                                                                                             state->showSoon();
                                                                                         },
                                                                                     .label = "Length",
                                                                                     .addon =
                                                                                         smartSuffix(c, "tracks max")})
                                                                      .keyed("smart.limit")},
                                                     .cross = view::CrossAxis::stretch,
                                                     .shrink = true}}},
        .cross = view::CrossAxis::start};
  }

  // Builds the line of one rule with its ways to change it. The actions carry the row's key
  // instead of its index, since rows may be added or removed between this build and a press.
  View ruleLine(view::Context& c, std::size_t index) {
    auto weak = std::weak_ptr(self());
    const auto key = rows_[index].key;
    // A change made through edit is applied to the row found by key and previewed at once; typed
    // delays the preview, and picked shows it without a delay.
    RuleLineActions actions{.edit =
                                [weak, key](const std::function<void(EditedRule&)>& change) {
                                  auto state = weak.lock();
                                  if (!state || !state->mounted()) return;
                                  for (auto& r : state->rows_)
                                    if (r.key == key) change(r);
                                  state->showNow();
                                },
                            .typed =
                                [weak] {
                                  if (auto state = weak.lock(); state && state->mounted()) state->showSoon();
                                },
                            .picked =
                                [weak] {
                                  if (auto state = weak.lock(); state && state->mounted()) state->showNow();
                                }};
    // Removing is offered from two rows on. With a single row the action stays unset, so a removal
    // cannot empty the list.
    if (rows_.size() >= 2)
      actions.remove = [weak, key] {
        auto state = weak.lock();
        if (!state || !state->mounted()) return;
        std::erase_if(state->rows_, [key](const EditedRule& r) { return r.key == key; });
        state->showNow();
      };
    return smartRuleLine(c, rows_[index], genres_, std::move(actions));
  }

  View preview(view::Context& c) {
    const auto lib = library();
    // Brings the preview up to date before it draws: the library open now, and the id of the
    // playlist being edited, or none for a new one.
    preview_->update(lib, smart_, editing() ? std::optional((*view().playlist)->id) : std::nullopt);
    const auto home = homeTag(lib);
    std::string homeName;
    // The name listed for the playlist's home comes first; the library's own name for the tag is
    // the fallback when the list does not have it.
    if (home && lib && appState_)
      for (const auto& [tag, name] : play::playlistHomeNames(*appState_, *lib))
        if (tag == *home) homeName = name;
    if (home && homeName.empty() && lib) homeName = lib->nameOf(*home);
    return preview_->draw(c, lib.get(), home, homeName);
  }

  /// Where the playlist is kept: its own source, or for a new one the first place the library makes playlists.
  std::optional<std::string> homeTag(const std::shared_ptr<core::CombinedBackend>& lib) const {
    // The playlist's id carries the tag of its source, so this answer needs no open library.
    if (editing()) return core::ids::tagOf((*view().playlist)->id);
    if (!lib) return std::nullopt;
    const auto homes = lib->playlistHomes();
    // With no place to keep playlists there is no home, and the preview is drawn without a home
    // name.
    return homes.empty() ? std::nullopt : std::optional(homes.front());
  }

  View footer(view::Context& c) {
    const auto& fx = theme::fxOf(c);
    auto weak = std::weak_ptr(self());
    // Picks the wording of the note. An existing playlist is judged by the tag in its own id, a
    // new one by whether the open library has a server.
    const bool server = editing() ? core::ids::isServerTag(core::ids::tagOf((*view().playlist)->id))
                                  : library() && !library()->servers().empty();
    std::string note = server ? "Saved to your server as an ordinary playlist, so your other apps play it too. The "
                                "rules are re-applied each time you open it."
                              : "Saved with your folders as an ordinary playlist. The rules are re-applied each time "
                                "you open it.";
    // An error takes the place of the note and colors the text and its icon alike.
    const auto ink = error_ ? fx.colors.warn : fx.colors.faint;
    // Both actions stay empty during a save, which leaves the buttons without effect.
    view::Action cancel, confirm;
    if (!saving_) {
      cancel = [weak] {
        if (auto state = weak.lock()) state->close();
      };
      confirm = [weak] {
        // The press cannot wait for the save, so the coroutine is started on its own and reports
        // its outcome through the form or by closing the dialog.
        if (auto state = weak.lock(); state && state->mounted()) base::spawn(state->save());
      };
    }
    return Box{.padding = {kPad, 16, kPad, 18},
               .child = view::Row{
                   .children = {fx::FxIcon{.icon = fx::namedIcon("info"), .size = 15, .color = ink}, view::Gap{8},
                                view::Expanded{.child = View(view::Text{error_ ? *error_ : note,
                                                                        fx.small.withColor(ink),
                                                                        {.maxLines = 3, .ellipsis = true}})
                                                            .keyed("smart.footer")},
                                view::Gap{16}, kit::KitButton{.label = "Cancel", .onPress = cancel}, view::Gap{10},
                                View(kit::KitButton{.label = editing() ? "Save changes" : "Create playlist",
                                                    .onPress = confirm,
                                                    .kind = kit::KitButtonKind::primary})
                                    .keyed("smart.save")},
                   .cross = view::CrossAxis::center}};
  }

  std::shared_ptr<app::AppState> appState_;
  std::shared_ptr<state::SmartPlaylists> smart_;
  std::shared_ptr<state::PlaylistsStore> store_;
  std::shared_ptr<view::TextController> name_ = std::make_shared<view::TextController>();
  std::shared_ptr<view::TextController> limit_ = std::make_shared<view::TextController>();
  // The rule lines in the order they are shown and sent. It may be empty when a playlist is kept
  // by its limit alone.
  std::vector<EditedRule> rows_;
  std::uint64_t keys_ = 0;
  bool any_ = false;
  SmartSort sort_ = SmartSort::random;
  // The one load of the library, started in init() and awaited by the preview's loader and by
  // save().
  base::Task<SmartLibrary> library_;
  std::shared_ptr<SmartPreview> preview_;
  // Empty until loadGenres() has finished, and also when it failed.
  std::vector<std::string> genres_;
  bool saving_ = false;
  // Set by a refused or failed save and cleared when the next save goes ahead; editing the form
  // does not clear it.
  std::optional<std::string> error_;
  // Holds one waiting preview at most, as setting it again replaces the one before.
  base::Timer timer_;
};

// A finished answer of "no playlist" for editSmartPlaylist(), which is no coroutine itself and has
// to return a task on every path.
base::Task<std::optional<kz::Playlist>> noPlaylist() { co_return std::nullopt; }

}  // namespace

std::shared_ptr<view::StateBase> SmartEditor::createState() const { return base::make<SmartEditorState>(); }

// Ends with the playlist that save() made or updated, or with none when the dialog is closed. The
// two arguments are independent: the playlist chooses between changing and creating, the rules
// fill the form. The builder keeps its own copies, as it runs after this call's arguments may be
// gone.
base::Task<std::optional<kz::Playlist>> showSmartPlaylistEditor(view::Context& context,
                                                                std::optional<kz::Playlist> playlist,
                                                                std::optional<smart::SmartRules> rules) {
  return fx::showFxDialog<kz::Playlist>(
      context, [playlist, rules](view::Context&) { return View(SmartEditor{.playlist = playlist, .rules = rules}); });
}

// Looks up the playlist's rules before opening anything. Without an open library, the smart
// playlist service or rules for this playlist, no dialog appears and the task ends with none, the
// same answer as a cancelled edit.
base::Task<std::optional<kz::Playlist>> editSmartPlaylist(view::Context& context, kz::Playlist playlist) {
  auto appState = context.service<app::AppState>();
  auto library = appState ? appState->library() : nullptr;
  auto smart = context.service<state::SmartPlaylists>();
  auto rules = library && smart ? smart->rulesOf(*library, playlist) : std::nullopt;
  if (!rules) return noPlaylist();
  return showSmartPlaylistEditor(context, std::move(playlist), std::move(rules));
}

}  // namespace ui::playlist
