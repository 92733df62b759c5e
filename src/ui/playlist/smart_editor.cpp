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
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/suggestions.hpp"
#include "ui/fx/tag_field.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/playlist/smart_library.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/input.hpp"
#include "ui/settings_kit/seg.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/navigator.hpp"
#include "view/paint.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"

namespace ui::playlist {

using smart::SmartField;
using smart::SmartKind;
using smart::SmartOp;
using smart::SmartRule;
using smart::SmartRules;
using smart::SmartSort;
using view::Box;
using view::View;

std::string thousands(std::int64_t value) {
  const bool negative = value < 0;
  std::string digits = std::to_string(negative ? -value : value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return negative ? "-" + out : out;
}

std::optional<int> limitOf(const std::string& text) {
  const auto trimmed = base::text::trim(text);
  int value = 0;
  const auto* end = trimmed.data() + trimmed.size();
  const auto [at, error] = std::from_chars(trimmed.data(), end, value);
  if (trimmed.empty() || error != std::errc() || at != end || value < 1) return std::nullopt;
  return value;
}

std::string previewCaption(const SmartRules& rules) {
  std::string caption =
      "From your whole library \u00B7 " + base::text::toLower(std::string(smart::labelOf(rules.sort)));
  if (rules.limit) caption += " \u00B7 at most " + thousands(*rules.limit);
  return caption;
}

namespace {

constexpr double kMaxWidth = 880;
constexpr double kPreviewWidth = 291;
constexpr double kFormMinHeight = 440;
constexpr double kPad = 24;
/// How a rule's line shares its width: the field and operator boxes, and the value.
constexpr int kBoxFlex = 3;
constexpr int kValueFlex = 4;
constexpr double kControlHeight = 36;
constexpr std::size_t kSample = 5;
constexpr int kSampleArt = 64;

/// The example in an empty value field.
std::string hintOf(SmartField field) {
  switch (field) {
    case SmartField::genre:
      return "Jazz";
    case SmartField::mood:
      return "Calm";
    case SmartField::releaseType:
      return "Live";
    case SmartField::year:
      return "1994";
    case SmartField::originalYear:
      return "1971";
    case SmartField::bpm:
      return "120";
    case SmartField::format:
      return "flac";
    case SmartField::artist:
      return "Nina Simone";
    case SmartField::composer:
      return "Johann Sebastian Bach";
    case SmartField::conductor:
      return "Herbert von Karajan";
    case SmartField::lyricist:
      return "Bernie Taupin";
    case SmartField::recordLabel:
      return "Blue Note";
    default:
      return "";
  }
}

/// The unit after a value.
std::string unitOf(SmartField field) {
  if (field == SmartField::bpm) return "bpm";
  switch (smart::kindOf(field)) {
    case SmartKind::stars:
      return "stars";
    case SmartKind::minutes:
      return "min";
    case SmartKind::date:
      return "days";
    default:
      return "";
  }
}

/// A box that opens a menu of choices under itself.
struct DropBox {
  std::string label;
  std::string name;
  /// None: as wide as its place.
  std::optional<double> width;
  std::function<std::vector<fx::FxMenuEntry>()> entries;

  View build(view::Context&) const {
    const DropBox d = *this;
    view::Handle<> here;
    return view::Semantics{
        .role = view::Role::button,
        .label = d.name + ": " + d.label,
        .onPress =
            [here, d] {
              if (auto* element = here.element()) d.open(*element);
            },
        .child = view::Hover{.builder = [d, here](view::Context& c, bool hovered) -> View {
          const auto& fx = theme::fxOf(c);
          return View(view::Tap{.onTap =
                                    [here, d] {
                                      if (auto* element = here.element()) d.open(*element);
                                    },
                                .child =
                                    Box{.width = d.width,
                                        .height = kControlHeight,
                                        .padding = {12, 0, 10, 0},
                                        .fill = hovered ? fx.colors.hover : fx.colors.raised,
                                        .radius = 8,
                                        .border = {.width = 1, .color = fx.colors.border},
                                        .child = view::Row{.children =
                                                               {view::Expanded{.child = view::Text{d.label,
                                                                                                   fx.row,
                                                                                                   {.maxLines = 1,
                                                                                                    .ellipsis = true}}},
                                                                view::Gap{6},
                                                                fx::FxIcon{.icon = fx::namedIcon("chevron-down"),
                                                                           .size = 14,
                                                                           .color = fx.colors.faint}},
                                                           .cross = view::CrossAxis::center}}})
              .withHandle(here);
        }}};
  }

  void open(view::Context& context) const {
    const double shown = context.hasSize() ? context.globalRect().width : width.value_or(160);
    const double wide = std::clamp(shown, 160.0, 320.0);
    base::spawn(fx::showFxMenuBelow(context, entries(), fx::MenuAlign::bottomLeft, {.minWidth = wide}));
  }
};

/// The dashed outline of "Add rule": dashes 4 long every 7, 1 wide.
void paintDashed(view::Canvas& canvas, view::Size size, view::Color color) {
  const view::Rect box{0.5, 0.5, size.width - 1, size.height - 1};
  canvas.strokeRounded(box, view::Radii::all(box.height / 2),
                       view::Stroke{.width = 1, .color = color, .dashes = {4, 3}});
}

struct AddRuleButton {
  view::Action onTap;
  View build(view::Context&) const {
    const auto tap = onTap;
    return view::Semantics{
        .role = view::Role::button,
        .label = "Add rule",
        .onPress = tap,
        .child = view::Hover{.builder = [tap](view::Context& c, bool hovered) -> View {
          const auto& fx = theme::fxOf(c);
          const auto ink = hovered ? fx.colors.text : fx.colors.muted;
          const auto line = hovered ? fx.colors.muted : fx.colors.border;
          return view::Tap{
              .onTap = tap,
              .child = view::Row{
                  .children = {view::CustomPaint{
                      .painter = [line](view::Canvas& canvas, view::Size size) { paintDashed(canvas, size, line); },
                      .child = Box{.height = 32,
                                   .padding = view::Insets::horizontal(14),
                                   .child = view::Row{.children = {fx::FxIcon{.icon = fx::namedIcon("plus"),
                                                                              .size = 14,
                                                                              .color = ink},
                                                                   view::Gap{6},
                                                                   view::Text{"Add rule",
                                                                              fx.row.withColor(ink),
                                                                              {.wrap = false}}},
                                                      .cross = view::CrossAxis::center,
                                                      .shrink = true}}}},
                  .shrink = true}};
        }}};
  }
};

/// One rule being edited; keeps its identity across rebuilds by its key.
struct EditedRule {
  std::uint64_t key = 0;
  SmartField field = SmartField::genre;
  SmartOp op = SmartOp::equals;
  std::shared_ptr<view::TextController> value = std::make_shared<view::TextController>();
  std::shared_ptr<fx::InputFocus> focus = std::make_shared<fx::InputFocus>();
};

class SmartEditorState final : public view::State<SmartEditor> {
 protected:
  void init() override {
    const auto& v = view();
    appState_ = context().service<app::AppState>();
    smart_ = context().service<state::SmartPlaylists>();
    store_ = context().service<state::PlaylistsStore>();
    name_->setText(v.playlist ? (*v.playlist)->title : "");
    if (v.rules) {
      for (const auto& rule : v.rules->rules) addRow(rule.field, rule.op, rule.value);
      any_ = v.rules->any;
      sort_ = v.rules->sort;
      if (v.rules->limit) limit_->setText(std::to_string(*v.rules->limit));
    }
    // A new playlist starts from one empty genre rule; a playlist kept by its limit alone shows no rule.
    if (!v.rules) addRow(SmartField::genre, SmartOp::equals, "");
    shown_ = current();
    if (auto lib = library()) {
      library_ = smartLibrary(appState_);
      base::spawn(awaitLibrary(library_));
      base::spawn(loadGenres(lib));
    } else {
      libraryError_ = "No library is open";
    }
  }

  void dispose() override { timer_ = {}; }

  View build(view::Context& context) override {
    const auto& fx = theme::fxOf(context);
    (void)fx;
    auto weak = std::weak_ptr(self());
    return view::LayoutBuilder{.builder = [weak](view::Context& c, const view::Constraints& constraints) -> View {
      auto state = weak.lock();
      if (!state) return View();
      const double width = std::min(kMaxWidth, std::max(320.0, constraints.maxWidth - 48));
      return fx::FxDialog{.child = Box{.width = width, .child = state->frame(c)},
                          .inset = {24, 24, 24, 24},
                          .label = state->editing() ? "Edit smart playlist" : "New smart playlist"};
    }};
  }

 private:
  std::shared_ptr<SmartEditorState> self() { return std::static_pointer_cast<SmartEditorState>(shared_from_this()); }
  std::shared_ptr<core::CombinedBackend> library() const { return appState_ ? appState_->library() : nullptr; }
  bool editing() const { return view().playlist.has_value(); }

  void addRow(SmartField field, SmartOp op, const std::string& value) {
    EditedRule row{.key = ++keys_, .field = field, .op = op};
    row.value->setText(value);
    rows_.push_back(row);
  }

  SmartRules current() const {
    SmartRules rules{.any = any_, .sort = sort_, .limit = limitOf(limit_->text())};
    for (const auto& row : rows_)
      rules.rules.push_back(
          SmartRule{.field = row.field, .op = row.op, .value = row.op == SmartOp::never ? "" : row.value->text()});
    return rules;
  }

  // ---- the library and the preview ----

  base::Task<> awaitLibrary(base::Task<SmartLibrary> load) {
    try {
      auto whole = co_await std::move(load);
      if (!mounted()) co_return;
      setState([&] { loaded_ = std::move(whole); });
    } catch (...) {
      if (!mounted()) co_return;
      setState([&] { libraryError_ = base::describe(std::current_exception()); });
    }
  }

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
    timer_ = {};
    setState([&] { show(current()); });
  }

  /// Typing: the form follows at once, the preview after a pause.
  void showSoon() {
    auto weak = std::weak_ptr(self());
    timer_ = base::after(std::chrono::milliseconds(kPreviewDelayMs), [weak] {
      if (auto state = weak.lock(); state && state->mounted()) state->setState([&] { state->show(state->current()); });
    });
    setState();
  }

  /// The picked tracks of the shown rules: the last result while a pick runs (none before the first).
  void updatePreview() {
    auto lib = library();
    if (!loaded_ || !lib || !smart_) return;
    const auto effective = shown_.effective();
    const auto key = effective.jsonText();
    if (key == previewKey_) return;
    previewKey_ = key;
    previewError_.reset();
    const std::optional<std::string> home = view().playlist ? std::optional((*view().playlist)->id) : std::nullopt;
    if (loaded_->tracks.size() > kSlicedPreviewAbove) {
      base::spawn(pickLater(lib, effective, key, home));
      return;
    }
    try {
      picked_ = smart_->pick(*lib, effective, loaded_->albums, home, loaded_->tracks);
      ready_ = true;
    } catch (const std::exception& e) {
      countFailed(e.what());
    }
  }

  /// A count that could not be made says so until the rules next change, which counts again.
  void countFailed(const std::string& why) {
    base::log("smart playlist editor: preview failed: {}", why);
    previewError_ = why;
  }

  /// The preview follows these rules; after a failed count it counts again even when they pick the same.
  void show(SmartRules rules) {
    shown_ = std::move(rules);
    if (previewError_) previewKey_.clear();
  }

  base::Task<> pickLater(std::shared_ptr<core::CombinedBackend> lib, SmartRules rules, std::string key,
                         std::optional<std::string> home) {
    try {
      auto picked = co_await smart_->pickInSlices(lib, rules, loaded_->albums, loaded_->tracks, {}, home);
      if (!mounted() || key != previewKey_) co_return;
      setState([&] {
        picked_ = std::move(picked);
        ready_ = true;
      });
    } catch (const std::exception& e) {
      if (!mounted() || key != previewKey_) co_return;
      setState([&] { countFailed(e.what()); });
    }
  }

  // ---- saving ----

  base::Task<> save() {
    auto rules = current();
    bool empty = true;
    for (const auto& rule : rules.rules) empty = empty && rule.isBlank();
    if (empty && !rules.limit) {
      setState([&] { error_ = "Give it a rule, or a number of tracks to keep"; });
      co_return;
    }
    std::string name(base::text::trim(name_->text()));
    if (name.empty()) name = rules.suggestedName();
    auto lib = library();
    setState([&] {
      saving_ = true;
      error_.reset();
    });
    try {
      if (!lib || !smart_ || !store_) throw std::runtime_error("No library is open");
      auto whole = co_await base::Task<SmartLibrary>(library_);
      std::optional<kz::Playlist> made;
      if (view().playlist) {
        made = co_await smart_->update(lib, store_, *view().playlist, name, rules, whole.albums, whole.tracks);
      } else {
        auto picked = co_await smart_->pickInSlices(lib, rules, whole.albums, whole.tracks);
        made = co_await smart_->create(lib, store_, name, rules, picked);
      }
      if (mounted()) view::navigatorOf(context()).pop(std::any(*made));
    } catch (...) {
      if (!mounted()) co_return;
      setState([&] {
        saving_ = false;
        error_ = "Could not save it: " + base::describe(std::current_exception());
      });
    }
  }

  void close() {
    if (mounted() && !saving_) view::navigatorOf(context()).pop();
  }

  // ---- the dialog ----

  View frame(view::Context& c) {
    const auto& fx = theme::fxOf(c);
    View body = view::Row{
        .children = {view::Expanded{
                         .child = view::Scroll{.segments = {view::Piece{.child = Box{.padding = view::Insets::all(kPad),
                                                                                     .child = form(c)}}}}},
                     Box{.width = 1, .fill = fx.colors.hairline},
                     Box{.width = kPreviewWidth, .padding = view::Insets::all(kPad), .child = preview(c)}},
        .cross = view::CrossAxis::stretch};
    return view::LayoutBuilder{.builder = [this, body](view::Context& inner, const view::Constraints& constraints) {
      const auto& fx = theme::fxOf(inner);
      // The form takes all the height the window leaves it, so a tall window shows more rules before it scrolls;
      // a window too low for the form's least height makes it lower still.
      const double room = std::isfinite(constraints.maxHeight) ? constraints.maxHeight - 190 : kFormMinHeight;
      const double height = std::max(160.0, room);
      return View(view::Column{.children = {header(inner), Box{.height = 1, .fill = fx.colors.hairline},
                                            Box{.height = height, .child = body},
                                            Box{.height = 1, .fill = fx.colors.hairline}, footer(inner)},
                               .cross = view::CrossAxis::stretch,
                               .shrink = true});
    }};
  }

  View header(view::Context& c) {
    const auto& fx = theme::fxOf(c);
    auto weak = std::weak_ptr(self());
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
                                            if (auto state = weak.lock()) state->close();
                                          }),
                                          .tooltip = "Close"}},
            .cross = view::CrossAxis::center}};
  }

  View form(view::Context& c) {
    const auto& fx = theme::fxOf(c);
    auto weak = std::weak_ptr(self());
    const auto rules = current();
    std::vector<View> column;
    column.push_back(kit::KitFieldLabel{.label = "Name"});
    column.push_back(view::Gap{6});
    column.push_back(kit::KitInput{.controller = name_,
                                   .hint = rules.suggestedName(),
                                   .autofocus = !editing(),
                                   .onChange =
                                       [weak](const std::string&) {
                                         if (auto state = weak.lock(); state && state->mounted()) state->setState();
                                       },
                                   .label = "smart.name"});
    column.push_back(view::Gap{6});
    column.push_back(kit::KitHelper{.text = "Leave it blank to name it after the rules."});
    column.push_back(view::Gap{22});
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
    column.push_back(
        view::Text{any_ ? "A track has to meet at least one rule." : "A track has to meet every rule.", fx.small});
    column.push_back(view::Gap{12});
    std::vector<View> lines;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (i > 0) lines.push_back(view::Gap{8});
      lines.push_back(View(ruleLine(c, i)).keyed(rows_[i].key));
    }
    lines.push_back(view::Gap{12});
    lines.push_back(view::Row{.children = {AddRuleButton{.onTap =
                                                             [weak] {
                                                               auto state = weak.lock();
                                                               if (!state || !state->mounted()) return;
                                                               state->addRow(SmartField::artist, SmartOp::equals, "");
                                                               state->showNow();
                                                             }},
                                           view::Spacer{}}});
    column.push_back(Box{.padding = view::Insets::all(12),
                         .radius = 10,
                         .border = {.width = 1, .color = fx.colors.hairline},
                         .child = view::Column{.children = lines, .cross = view::CrossAxis::stretch, .shrink = true}});
    column.push_back(view::Gap{22});
    std::vector<fx::FxMenuEntry> sorts;
    for (const auto sort :
         {SmartSort::random, SmartSort::mostPlayed, SmartSort::recentlyPlayed, SmartSort::leastRecentlyPlayed,
          SmartSort::recentlyAdded, SmartSort::topRated, SmartSort::artist, SmartSort::newest, SmartSort::oldest})
      sorts.push_back(choice(std::string(smart::labelOf(sort)), sort == sort_, [weak, sort] {
        auto state = weak.lock();
        if (!state || !state->mounted()) return;
        state->sort_ = sort;
        state->showNow();
      }));
    column.push_back(view::Row{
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
                                                                  kit::KitInput{.controller = limit_,
                                                                                .hint = "No limit",
                                                                                .onChange =
                                                                                    [weak](const std::string&) {
                                                                                      if (auto state = weak.lock();
                                                                                          state && state->mounted())
                                                                                        state->showSoon();
                                                                                    },
                                                                                .label = "smart.limit",
                                                                                .addon = suffix(c, "tracks max")}},
                                                     .cross = view::CrossAxis::stretch,
                                                     .shrink = true}}},
        .cross = view::CrossAxis::start});
    return view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch, .shrink = true};
  }

  static View suffix(view::Context& c, const std::string& text) {
    const auto& fx = theme::fxOf(c);
    return Box{.padding = {6, 0, 12, 0},
               .align = view::Alignment::center(),
               .child = view::Text{text, fx.small.withColor(fx.colors.faint), {.wrap = false}}};
  }

  static fx::FxMenuEntry choice(std::string label, bool chosen, view::Action pick) {
    return fx::FxMenuEntry{.label = std::move(label),
                           .trailing = chosen ? View(fx::FxIcon{.icon = fx::namedIcon("check"), .size = 14}) : View(),
                           .onTap = std::move(pick),
                           .accent = chosen};
  }

  View ruleLine(view::Context& c, std::size_t index) {
    auto weak = std::weak_ptr(self());
    const auto& row = rows_[index];
    const auto key = row.key;
    const auto change = [weak, key](std::function<void(EditedRule&)> fn) {
      auto state = weak.lock();
      if (!state || !state->mounted()) return;
      for (auto& r : state->rows_)
        if (r.key == key) fn(r);
      state->showNow();
    };
    std::vector<fx::FxMenuEntry> fields;
    const bool composers = fx::listsComposers(c);
    for (std::size_t f = 0; f < kz::EnumNames<SmartField>::names.size(); ++f) {
      const auto field = static_cast<SmartField>(f);
      if (field == SmartField::composer && !composers && row.field != SmartField::composer) continue;
      fields.push_back(choice(std::string(smart::labelOf(field)), field == row.field, [change, field] {
        change([field](EditedRule& r) {
          r.field = field;
          if (!smart::allows(field, r.op)) r.op = smart::opsOf(field).front();
          if (r.op == SmartOp::never) r.value->setText("");
        });
      }));
    }
    std::vector<fx::FxMenuEntry> ops;
    for (const auto op : smart::opsOf(row.field))
      ops.push_back(choice(std::string(smart::labelOf(op)), op == row.op, [change, op] {
        change([op](EditedRule& r) {
          r.op = op;
          if (op == SmartOp::never) r.value->setText("");
        });
      }));
    std::vector<View> line = {
        view::Expanded{.flex = kBoxFlex,
                       .child = DropBox{.label = std::string(smart::labelOf(row.field)),
                                        .name = "Field",
                                        .entries = [fields] { return fields; }}},
        view::Gap{8},
        view::Expanded{.flex = kBoxFlex,
                       .child = DropBox{.label = std::string(smart::labelOf(row.op)),
                                        .name = "Operator",
                                        .entries = [ops] { return ops; }}},
    };
    if (row.op != SmartOp::never) {
      line.push_back(view::Gap{8});
      const auto unit = unitOf(row.field);
      View input = kit::KitInput{.controller = row.value,
                                 .hint = hintOf(row.field),
                                 .onChange =
                                     [weak](const std::string&) {
                                       if (auto state = weak.lock(); state && state->mounted()) state->showSoon();
                                     },
                                 .label = "Value",
                                 .addon = unit.empty() ? View() : suffix(c, unit),
                                 .onFocusChange = [focus = row.focus](bool on) { focus->set(on); }};
      if (row.field == SmartField::genre)
        input = fx::FxSuggestions{.controller = row.value,
                                  .focus = row.focus,
                                  .items = genres_,
                                  .onPicked =
                                      [weak, value = row.value](const std::string& picked) {
                                        value->setText(picked);
                                        value->moveTo(static_cast<int>(picked.size()));
                                        if (auto state = weak.lock(); state && state->mounted()) state->showNow();
                                      },
                                  .field = input,
                                  .keyOf = fx::tagKey};
      line.push_back(view::Expanded{.flex = kValueFlex, .child = input});
    } else {
      line.push_back(view::Spacer{.flex = kValueFlex});
    }
    if (rows_.size() >= 2) {
      line.push_back(view::Gap{6});
      line.push_back(fx::FxIconButton{.icon = fx::namedIcon("trash"),
                                      .onTap =
                                          [weak, key] {
                                            auto state = weak.lock();
                                            if (!state || !state->mounted()) return;
                                            std::erase_if(state->rows_,
                                                          [key](const EditedRule& r) { return r.key == key; });
                                            state->showNow();
                                          },
                                      .tooltip = "Remove rule",
                                      .box = kControlHeight,
                                      .iconSize = 16});
    }
    return view::Row{.children = std::move(line), .cross = view::CrossAxis::center};
  }

  View preview(view::Context& c) {
    const auto& fx = theme::fxOf(c);
    if (libraryError_)
      return view::Text{"Could not read the library: " + *libraryError_, fx.small.withColor(fx.colors.warn)};
    updatePreview();
    if (previewError_)
      return view::Text{"Could not count the tracks that match: " + *previewError_, fx.small.withColor(fx.colors.warn)};
    if (!loaded_ || !ready_)
      return view::Row{.children = {fx::FxSpinner{}, view::Gap{8},
                                    view::Flexible{.child = view::Text{"Counting the tracks that match…", fx.small}}},
                       .cross = view::CrossAxis::center};
    const auto count = picked_.size();
    std::vector<View> column = {
        view::Row{.children = {view::Semantics{.label = "smart.count",
                                               .value = thousands(static_cast<std::int64_t>(count)),
                                               .child = view::Text{thousands(static_cast<std::int64_t>(count)),
                                                                   fx.display,
                                                                   {.wrap = false}}},
                               view::Gap{10},
                               view::Flexible{.child = view::Text{count == 1 ? "track matches" : "tracks match",
                                                                  fx.body.withColor(fx.colors.muted)}}},
                  .cross = view::CrossAxis::baseline},
        view::Gap{6}, view::Text{previewCaption(shown_), fx.small}};
    if (count > 0) {
      column.push_back(view::Gap{18});
      std::vector<View> sample;
      auto lib = library();
      for (std::size_t i = 0; i < std::min(count, kSample); ++i) {
        const auto& track = picked_[i];
        std::optional<std::string> art;
        if (lib && track->thumb) art = lib->imageUri(*track->thumb, kSampleArt);
        sample.push_back(
            Box{.padding = {10, 7, 10, 7},
                .child = view::Row{
                    .children = {Box{.width = 30,
                                     .height = 30,
                                     .child = fx::FxArt{.uri = art, .radius = 4, .icon = fx::namedIcon("file-music")}},
                                 view::Gap{10},
                                 view::Expanded{
                                     .child = view::Column{.children = {view::Text{track->title,
                                                                                   fx.rowTitle,
                                                                                   {.maxLines = 1, .ellipsis = true}},
                                                                        view::Text{track->artistName,
                                                                                   fx.rowSub,
                                                                                   {.maxLines = 1, .ellipsis = true}}},
                                                           .cross = view::CrossAxis::stretch,
                                                           .shrink = true}}},
                    .cross = view::CrossAxis::center}});
      }
      if (count > kSample)
        sample.push_back(
            Box{.padding = {10, 8, 10, 9},
                .child = view::Text{"+ " + thousands(static_cast<std::int64_t>(count - kSample)) + " more", fx.small}});
      column.push_back(view::Semantics{
          .label = "smart.sample",
          .child = Box{.radius = 10,
                       .border = {.width = 1, .color = fx.colors.hairline},
                       .clip = true,
                       .child = view::Column{.children = sample, .cross = view::CrossAxis::stretch, .shrink = true}}});
    }
    return view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch, .shrink = true};
  }

  View footer(view::Context& c) {
    const auto& fx = theme::fxOf(c);
    auto weak = std::weak_ptr(self());
    const bool server = editing() ? core::ids::isServerTag(core::ids::tagOf((*view().playlist)->id))
                                  : library() && !library()->servers().empty();
    std::string note = server ? "Saved to your server as an ordinary playlist, so your other apps play it too. The "
                                "rules are re-applied each time you open it."
                              : "Saved with your folders as an ordinary playlist. The rules are re-applied each time "
                                "you open it.";
    const auto ink = error_ ? fx.colors.warn : fx.colors.faint;
    view::Action cancel, confirm;
    if (!saving_) {
      cancel = [weak] {
        if (auto state = weak.lock()) state->close();
      };
      confirm = [weak] {
        if (auto state = weak.lock(); state && state->mounted()) base::spawn(state->save());
      };
    }
    return Box{.padding = {kPad, 16, kPad, 18},
               .child = view::Row{
                   .children = {fx::FxIcon{.icon = fx::namedIcon("info"), .size = 15, .color = ink}, view::Gap{8},
                                view::Expanded{
                                    .child = view::Semantics{.label = "smart.footer",
                                                             .child = view::Text{error_ ? *error_ : note,
                                                                                 fx.small.withColor(ink),
                                                                                 {.maxLines = 3, .ellipsis = true}}}},
                                view::Gap{16}, kit::KitButton{.label = "Cancel", .onPress = cancel}, view::Gap{10},
                                view::Semantics{.label = "smart.save",
                                                .child = kit::KitButton{.label = editing() ? "Save changes"
                                                                                           : "Create playlist",
                                                                        .onPress = confirm,
                                                                        .kind = kit::KitButtonKind::primary}}},
                   .cross = view::CrossAxis::center}};
  }

  std::shared_ptr<app::AppState> appState_;
  std::shared_ptr<state::SmartPlaylists> smart_;
  std::shared_ptr<state::PlaylistsStore> store_;
  std::shared_ptr<view::TextController> name_ = std::make_shared<view::TextController>();
  std::shared_ptr<view::TextController> limit_ = std::make_shared<view::TextController>();
  std::vector<EditedRule> rows_;
  std::uint64_t keys_ = 0;
  bool any_ = false;
  SmartSort sort_ = SmartSort::random;
  SmartRules shown_;
  base::Task<SmartLibrary> library_;
  std::optional<SmartLibrary> loaded_;
  std::optional<std::string> libraryError_;
  std::vector<std::string> genres_;
  bool saving_ = false;
  std::optional<std::string> error_;
  base::Timer timer_;
  std::string previewKey_;
  kz::TrackList picked_;
  bool ready_ = false;
  /// Why the shown rules could not be counted.
  std::optional<std::string> previewError_;
};

base::Task<std::optional<kz::Playlist>> noPlaylist() { co_return std::nullopt; }

}  // namespace

std::shared_ptr<view::StateBase> SmartEditor::createState() const { return base::make<SmartEditorState>(); }

base::Task<std::optional<kz::Playlist>> showSmartPlaylistEditor(view::Context& context,
                                                                std::optional<kz::Playlist> playlist,
                                                                std::optional<smart::SmartRules> rules) {
  return fx::showFxDialog<kz::Playlist>(
      context, [playlist, rules](view::Context&) { return View(SmartEditor{.playlist = playlist, .rules = rules}); });
}

base::Task<std::optional<kz::Playlist>> editSmartPlaylist(view::Context& context, kz::Playlist playlist) {
  auto appState = context.service<app::AppState>();
  auto library = appState ? appState->library() : nullptr;
  auto smart = context.service<state::SmartPlaylists>();
  auto rules = library && smart ? smart->rulesOf(*library, playlist) : std::nullopt;
  if (!rules) return noPlaylist();
  return showSmartPlaylistEditor(context, std::move(playlist), std::move(rules));
}

}  // namespace ui::playlist
