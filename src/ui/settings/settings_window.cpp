#include "ui/settings/settings_window.hpp"

#include <algorithm>
#include <map>

#include "base/text.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/settings/pages.hpp"
#include "ui/settings/row_view.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/pressable.hpp"
#include "ui/settings_kit/row_controls.hpp"
#include "ui/settings_kit/rows.hpp"
#include "ui/settings_kit/seg.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/layout.hpp"
#include "view/navigator.hpp"
#include "view/provide.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"

namespace settings {

using view::Box;
using view::Insets;
using view::View;

namespace {

constexpr double kMaxWidth = 1260;
constexpr double kHeaderHeight = 52;
constexpr double kWideBody = 760;
constexpr double kWideNav = 256;
constexpr double kNarrowNav = 188;
constexpr double kContentWidth = 640;
constexpr double kBlockGap = 32;
constexpr base::Duration kHighlightTime{1800};
constexpr base::Duration kArmedTime{3000};
constexpr base::Duration kGlide{200};
constexpr view::Color kPanel = 0xFF101014;
constexpr view::Color kNavGround = 0xFF0E0E12;
constexpr view::Color kGrey = 0xFF85858F;
constexpr view::Color kAccent = 0xFF9D85FF;

/// Where the last window was left, for the next one opened without a page or row. Kept for the run only.
struct SettingsPlace {
  std::optional<SettingsPage> page;
  bool modifiedOnly = false;
  std::string query;
  double contentOffset = 0;
  double navOffset = 0;
  std::optional<std::string> section;
};

SettingsPlace& lastPlace() {
  static SettingsPlace place;
  return place;
}

std::string trimmed(const std::string& text) { return std::string(base::text::trim(text)); }

class SettingsDialogState final : public view::State<SettingsDialog> {
 protected:
  void init() override {
    const auto& opening = view().opening;
    pages_ = settingsPages(opening.facts, opening.contributions);
    field_ = std::make_shared<view::TextController>();
    content_ = std::make_shared<fx::SmoothWheelController>();
    nav_ = std::make_shared<fx::SmoothWheelController>();
    auto& place = lastPlace();
    const bool restore = !opening.page && !opening.row && place.page;
    page_ = opening.page.value_or(SettingsPage::sources);
    if (restore) {
      page_ = *place.page;
      modifiedOnly_ = place.modifiedOnly;
      section_ = place.section;
      field_->setText(place.query);
      const double contentAt = place.contentOffset;
      const double navAt = place.navOffset;
      // The first layout reports the lists at their tops: that is neither a place to keep nor one to follow.
      restoring_ = true;
      afterFirstFrame([this, contentAt, navAt] {
        programmatic_ = true;
        content_->jumpTo(std::clamp(contentAt, 0.0, content_->maxOffset()));
        nav_->jumpTo(std::clamp(navAt, 0.0, nav_->maxOffset()));
        programmatic_ = false;
        restoring_ = false;
      });
    }
    if (opening.row) {
      if (auto hit = findRow(pages_, *opening.row)) {
        page_ = hit->page->page;
        const auto held = *hit;
        afterFirstFrame([this, held] { go(held); });
      }
    }
    if (!currentPage()) page_ = pages_.empty() ? SettingsPage::sources : pages_.front().page;
    fieldChanges_ = field_->listen([this] {
      lastPlace().query = field_->text();
      setState();
    });
    contentChanges_ = content_->listen([this] {
      if (restoring_) return;
      spy();
      if (!subpage_) lastPlace().contentOffset = content_->offset();
    });
    navChanges_ = nav_->listen([this] {
      if (!restoring_) lastPlace().navOffset = nav_->offset();
    });
  }

  void dispose() override {
    highlightTimer_.cancel();
    armedTimer_.cancel();
    fieldChanges_ = {};
    contentChanges_ = {};
    navChanges_ = {};
  }

  View build(view::Context& c) override {
    auto settings = c.watchService<state::AppSettings>();
    counts_.clear();
    total_ = 0;
    if (settings) {
      for (const auto& page : pages_) {
        const int n = page.modifiedCount(*settings);
        counts_[page.page] = n;
        total_ += n;
      }
    }
    query_ = trimmed(field_->text());
    hits_.clear();
    if (!query_.empty()) {
      for (auto& hit : searchSettings(pages_, query_)) {
        if (hit.group->shown && !hit.group->shown(c)) continue;
        if (hit.row.info().shown && !hit.row.info().shown(c)) continue;
        hits_.push_back(std::move(hit));
      }
    }
    auto& place = lastPlace();
    place.page = page_;
    place.modifiedOnly = modifiedOnly_;
    place.section = section_;

    auto weak = base::weakFrom(this);
    View frame =
        Box{.maxWidth = kMaxWidth,
            .child = view::Column{
                .children = {header(),
                             view::Expanded{.child = view::LayoutBuilder{.builder =
                                                                             [weak](view::Context& inner,
                                                                                    const view::Constraints& limits) {
                                                                               auto held = weak.lock();
                                                                               return held ? held->body(inner,
                                                                                                        limits.maxWidth)
                                                                                           : View();
                                                                             }}}},
                .cross = view::CrossAxis::stretch}};
    frame = view::KeyHandler{.onKey =
                                 [weak](const view::KeyEvent& event) {
                                   auto held = weak.lock();
                                   return held && held->onKey(event);
                                 },
                             // Early, so that the search is reached before anything in the window has the focus.
                             .phase = view::KeyPhase::early,
                             .child = frame};
    return fx::FxDialog{.child = frame, .inset = Insets::all(24), .label = "Settings"};
  }

 private:
  // ---- reading the state ----

  const SettingPageDef* currentPage() const {
    for (const auto& page : pages_)
      if (page.page == page_) return &page;
    return nullptr;
  }

  view::Handle<> rowHandle(const std::string& key) {
    auto [at, made] = rowHandles_.try_emplace(key);
    return at->second;
  }

  view::Handle<> groupHandle(const std::string& id) {
    auto [at, made] = groupHandles_.try_emplace(id);
    return at->second;
  }

  RowHandles handles() {
    auto weak = base::weakFrom(this);
    return [weak](const std::string& key) {
      auto held = weak.lock();
      return held ? held->rowHandle(key) : view::Handle<>();
    };
  }

  /// The rows a group draws: with the filter on, the changed rows and changed nested rows, flat.
  std::vector<Row> drawnRows(view::Context& c, const SettingGroup& group, const state::AppSettings& settings) const {
    std::vector<Row> out;
    if (!modifiedOnly_) {
      for (const auto& row : group.rows)
        if (!row.info().shown || row.info().shown(c)) out.push_back(row);
      return out;
    }
    std::function<void(const Row&)> walk = [&](const Row& row) {
      if (row.info().shown && !row.info().shown(c)) return;
      if (row.isModified(settings)) out.push_back(row);
      for (const auto& child : row.info().children) walk(child);
    };
    for (const auto& row : group.rows) walk(row);
    return out;
  }

  /// The page's groups that are drawn, each with its rows.
  std::vector<std::pair<const SettingGroup*, std::vector<Row>>> drawnGroups(view::Context& c) const {
    std::vector<std::pair<const SettingGroup*, std::vector<Row>>> out;
    const auto* page = currentPage();
    auto settings = c.service<state::AppSettings>();
    if (!page || !settings) return out;
    for (const auto& group : page->groups) {
      if (group.shown && !group.shown(c)) continue;
      auto rows = drawnRows(c, group, *settings);
      if (rows.empty()) continue;
      out.emplace_back(&group, std::move(rows));
    }
    return out;
  }

  // ---- changes ----

  void afterFirstFrame(std::function<void()> step) {
    auto weak = base::weakFrom(this);
    context().afterFrame([weak, step] {
      if (auto held = weak.lock(); held && held->mounted()) step();
    });
  }

  void open(SettingsPage page) {
    setState([&] {
      subpage_.reset();
      page_ = page;
      section_.reset();
      armed_ = false;
      armedTimer_.cancel();
    });
    field_->setText("");
    afterFirstFrame([this] { content_->jumpTo(0); });
  }

  void openSub(std::optional<SettingsSubpage> subpage) {
    setState([&] { subpage_ = std::move(subpage); });
    afterFirstFrame([this] { content_->jumpTo(0); });
  }

  void toSection(const SettingGroup& group) {
    const std::string id = group.id;
    setState([&] {
      subpage_.reset();
      section_ = id;
    });
    afterFirstFrame([this, id] {
      auto handle = groupHandle(id);
      const auto rect = handle.globalRect();
      const auto view = scrollHandle_.globalRect();
      if (!handle.mounted() || !content_->attached() || rect.empty()) return;
      programmatic_ = true;
      const double target = std::clamp(content_->offset() + rect.top() - view.top(), 0.0, content_->maxOffset());
      glideTo(target, [this] { programmatic_ = false; });
    });
  }

  void go(const SettingHit& hit) {
    const auto anchor = hit.group->anchorOf(hit.row.key()).value_or(hit.row.key());
    const auto page = hit.page->page;
    setState([&] {
      subpage_.reset();
      page_ = page;
      modifiedOnly_ = false;
      highlighted_ = anchor;
      armed_ = false;
      armedTimer_.cancel();
    });
    field_->setText("");
    auto weak = base::weakFrom(this);
    highlightTimer_ = base::after(kHighlightTime, [weak] {
      if (auto held = weak.lock(); held && held->mounted()) held->setState([&] { held->highlighted_.clear(); });
    });
    afterFirstFrame([this, anchor] {
      auto handle = rowHandle(anchor);
      const auto rect = handle.globalRect();
      const auto view = scrollHandle_.globalRect();
      if (!handle.mounted() || !content_->attached() || rect.empty()) return;
      const double centred = content_->offset() + rect.top() - view.top() - (view.height - rect.height) / 2;
      glideTo(std::clamp(centred, 0.0, content_->maxOffset()), {});
    });
  }

  /// Animates the content to `offset`; `done` runs when the glide has had its time.
  void glideTo(double offset, std::function<void()> done) {
    content_->animateTo(offset, kGlide);
    if (!done) return;
    glideTimer_ = base::after(kGlide, [weak = base::weakFrom(this), done] {
      if (auto held = weak.lock(); held && held->mounted()) done();
    });
  }

  void resetPage() {
    if (!armed_) {
      setState([&] { armed_ = true; });
      auto weak = base::weakFrom(this);
      armedTimer_ = base::after(kArmedTime, [weak] {
        if (auto held = weak.lock(); held && held->mounted()) held->disarm();
      });
      return;
    }
    auto settings = context().service<state::AppSettings>();
    if (const auto* page = currentPage(); page && settings) page->reset(*settings);
    disarm();
  }

  void disarm() {
    armedTimer_.cancel();
    setState([&] { armed_ = false; });
  }

  void setFilter(bool modifiedOnly) {
    setState([&] { modifiedOnly_ = modifiedOnly; });
    disarm();
  }

  /// Follows the content's scroll with the section the reader is in.
  void spy() {
    // Content that does not scroll has no place to follow: every section is in view.
    if (programmatic_ || subpage_ || !content_->attached() || !mounted() || content_->maxOffset() <= 0) return;
    const auto view = scrollHandle_.globalRect();
    const double line = view.top() + std::min(view.height / 3, 120.0);
    const bool atEnd = content_->offset() >= content_->maxOffset() - 1;
    const auto* page = currentPage();
    if (!page) return;
    std::optional<std::string> chosen;
    for (const auto& group : page->groups) {
      if (group.title.empty()) continue;
      auto handle = groupHandles_.find(group.id);
      if (handle == groupHandles_.end() || !handle->second.mounted()) continue;
      const auto rect = handle->second.globalRect();
      if (rect.empty()) continue;
      if (atEnd || rect.top() <= line || !chosen) chosen = group.id;
    }
    if (chosen != section_) setState([&] { section_ = chosen; });
  }

  bool onKey(const view::KeyEvent& event) {
    if (event.action == view::KeyAction::up) return false;
    const bool command = event.modifiers.control || event.modifiers.super;
    if (command && !event.modifiers.alt && (event.key == "f" || event.key == "F")) {
      focusSearch();
      return true;
    }
    return false;
  }

  void focusSearch() {
    if (auto* element = fieldHandle_.element(); element && element->focusNode()) element->focusNode()->request(true);
  }

  void close() {
    try {
      view::navigatorOf(context(), true).pop();
    } catch (const std::logic_error&) {
    }
  }

  // ---- views ----

  View header() {
    auto weak = base::weakFrom(this);
    return Box{.height = kHeaderHeight,
               .padding = Insets{.left = 18, .right = 10},
               .child =
                   view::Row{.children = {view::Expanded{
                                              .child = view::Semantics{.role = view::Role::heading,
                                                                       .label = "Settings",
                                                                       .child = view::Text{"Settings",
                                                                                           theme::displayStyle(15, 20)
                                                                                               .withColor(kit::kInk)}}},
                                          fx::FxIconButton{.icon = fx::namedIcon("x"),
                                                           .onTap =
                                                               [weak] {
                                                                 if (auto held = weak.lock(); held && held->mounted())
                                                                   held->close();
                                                               },
                                                           .tooltip = "Close",
                                                           .box = 32,
                                                           .iconSize = 18}},
                             .cross = view::CrossAxis::center}};
  }

  View body(view::Context& c, double width) {
    const double navWidth = width >= kWideBody ? kWideNav : kNarrowNav;
    return Box{.padding = Insets{.left = 10, .right = 10, .bottom = 10},
               .child = view::Row{.children = {Box{.width = navWidth, .child = navColumn(c)}, view::Gap{10},
                                               view::Expanded{.child = contentColumn(c)}},
                                  .cross = view::CrossAxis::stretch}};
  }

  // ---- navigation column ----

  View navColumn(view::Context& c) {
    View below = query_.empty() ? pageList(c) : results();
    return view::Column{.children = {searchField(), view::Gap{10}, filter(), view::Gap{12},
                                     view::Expanded{.child = view::Scroll{.segments = {view::Piece{.child = below}},
                                                                          .controller = nav_}}},
                        .cross = view::CrossAxis::stretch};
  }

  View searchField() {
    auto weak = base::weakFrom(this);
    const auto style = kit::kitStyle(13);
    std::vector<View> line = {
        fx::FxIcon{.icon = fx::namedIcon("search"), .size = 15, .color = kGrey}, view::Gap{8},
        view::Expanded{.child =
                           View(view::TextField{.controller = field_,
                                                .style = style,
                                                .hint = "Search settings",
                                                .hintStyle = style.withColor(0xFF6E6E7A),
                                                .maxLines = 1,
                                                .caretColor = 0xFF7C5CFF,
                                                .label = "Search settings",
                                                .onSubmit =
                                                    [weak](const std::string&) {
                                                      auto held = weak.lock();
                                                      if (held && held->mounted() && !held->hits_.empty())
                                                        held->go(held->hits_.front());
                                                    },
                                                // Escape clears a query first; the next one closes the window.
                                                .onKey =
                                                    [weak](const view::KeyEvent& event) {
                                                      auto held = weak.lock();
                                                      if (!held || event.key != "Escape" || event.modifiers.any() ||
                                                          held->field_->text().empty())
                                                        return false;
                                                      if (event.action == view::KeyAction::down)
                                                        held->field_->setText("");
                                                      return true;
                                                    }})
                               .withHandle(fieldHandle_)}};
    if (!query_.empty()) {
      line.push_back(kit::KitPressable{
          .onTap =
              [weak] {
                auto held = weak.lock();
                if (!held) return;
                held->field_->setText("");
                // The button goes with the query; the typing goes on in the field.
                held->focusSearch();
              },
          .builder = [](view::Context&, bool hovered) -> View {
            return Box{
                .width = 22,
                .height = 22,
                .align = view::Alignment::center(),
                .child = fx::FxIcon{.icon = fx::namedIcon("x"), .size = 13, .color = hovered ? kit::kInk : kGrey}};
          },
          .ringRadius = 6,
          .label = "Clear the search"});
    }
    return Box{.height = 32,
               .padding = Insets{.left = 10, .right = 5},
               .fill = kNavGround,
               .radius = 9,
               .border = {1, 0xFF2C2C35},
               .child = view::Row{.children = line, .cross = view::CrossAxis::center}};
  }

  View filter() {
    auto weak = base::weakFrom(this);
    auto choose = [weak](bool on) -> view::Action {
      return [weak, on] {
        if (auto held = weak.lock(); held && held->mounted()) held->setFilter(on);
      };
    };
    const std::string second = total_ >= 1 ? "Modified · " + std::to_string(total_) : std::string("Modified");
    return kit::KitSegLayout{.segments = {{.label = "All", .selected = !modifiedOnly_, .onTap = choose(false)},
                                          {.label = second, .selected = modifiedOnly_, .onTap = choose(true)}},
                             .label = "Show",
                             .expand = true,
                             .height = 34,
                             .fontSize = 12.5};
  }

  View pageList(view::Context& c) {
    std::vector<View> entries;
    auto weak = base::weakFrom(this);
    for (const auto& page : pages_) {
      const bool current = page.page == page_;
      const int count = counts_[page.page];
      const bool dimmed = modifiedOnly_ && count == 0 && !current;
      const auto which = page.page;
      entries.push_back(
          View(kit::KitPressable{
                   .onTap =
                       [weak, which] {
                         if (auto held = weak.lock(); held && held->mounted()) held->open(which);
                       },
                   .builder = [page, current, count, dimmed](view::Context&, bool hovered) -> View {
                     const view::Color ink = dimmed ? view::Color(0xFF6E6E7A) : kit::kInk;
                     std::vector<View> line = {
                         fx::FxIcon{.icon = page.icon,
                                    .size = 15,
                                    .color = current  ? kAccent
                                             : dimmed ? view::Color(0xFF5C5C66)
                                                      : kGrey},
                         view::Gap{10},
                         view::Expanded{
                             .child = view::Text{page.title,
                                                 kit::kitStyle(13, {.color = ink, .weight = current ? 550.0 : 450.0}),
                                                 {.maxLines = 1, .ellipsis = true}}}};
                     if (count >= 1) {
                       line.push_back(Box{.height = 18,
                                          .padding = Insets::horizontal(6),
                                          .align = view::Alignment::center(),
                                          .fill = 0xFF1D1830,
                                          .radius = 999,
                                          .child = view::Text{std::to_string(count),
                                                              kit::kitStyle(11, {.color = 0xFFC9BCFF, .weight = 600}),
                                                              {.wrap = false}}});
                     }
                     return view::AnimatedBox{
                         .box = Box{.height = 34,
                                    .padding = Insets::horizontal(10),
                                    .fill = current   ? view::Color(0xFF1C1B23)
                                            : hovered ? view::Color(0x0AFFFFFF)
                                                      : view::Color::transparent,
                                    .radius = 8,
                                    .child = view::Row{.children = line, .cross = view::CrossAxis::center}},
                         .duration = base::Duration(120)};
                   },
                   .ringRadius = 8,
                   // The pill's count is heard with the title.
                   .label = count >= 1 ? page.title + ", " + std::to_string(count) + " changed" : page.title,
                   .selected = current})
              .keyed(view::Key("page." + std::string(kz::nameOf(page.page)))));
      if (current && !subpage_) {
        for (auto& sub : subsections(c)) entries.push_back(std::move(sub));
      }
    }
    return view::Column{.children = entries, .gap = 2, .cross = view::CrossAxis::stretch, .shrink = true};
  }

  std::vector<View> subsections(view::Context& c) {
    std::vector<const SettingGroup*> titled;
    for (const auto& [group, rows] : drawnGroups(c))
      if (!group->title.empty()) titled.push_back(group);
    std::vector<View> out;
    if (titled.size() < 2) return out;
    const std::string selected = section_.value_or(titled.front()->id);
    auto weak = base::weakFrom(this);
    for (const auto* group : titled) {
      const bool on = group->id == selected;
      const std::string id = group->id;
      out.push_back(kit::KitPressable{
          .onTap =
              [weak, id] {
                auto held = weak.lock();
                if (!held || !held->mounted()) return;
                const auto* page = held->currentPage();
                if (!page) return;
                for (const auto& g : page->groups)
                  if (g.id == id) held->toSection(g);
              },
          .builder = [group, on](view::Context&, bool hovered) -> View {
            return Box{.height = 28,
                       .padding = Insets{.left = 35, .right = 8},
                       .align = view::Alignment::centerLeft(),
                       .fill = hovered ? view::Color(0x0AFFFFFF) : view::Color::transparent,
                       .radius = 7,
                       .child = view::Text{group->title,
                                           kit::kitStyle(12.5, {.color = on ? kit::kInk : view::Color(0xFF8C8C98),
                                                                .weight = on ? 550.0 : 400.0}),
                                           {.maxLines = 1, .ellipsis = true, .wrap = false}}};
          },
          .ringRadius = 7,
          .label = group->title,
          .selected = on});
    }
    return out;
  }

  View results() {
    if (hits_.empty()) {
      return Box{.padding = Insets{.left = 6, .top = 4, .right = 6},
                 .child = view::Text{"No setting matches \u201C" + query_ + "\u201D",
                                     kit::kitStyle(12.5, {.color = kGrey, .height = 1.45})}};
    }
    std::vector<View> entries;
    auto weak = base::weakFrom(this);
    for (std::size_t i = 0; i < hits_.size(); ++i) {
      const auto& hit = hits_[i];
      const std::string where = hit.page->title + (hit.group->title.empty() ? "" : " · " + hit.group->title);
      const std::string title = hit.row.title();
      entries.push_back(kit::KitPressable{
          .onTap =
              [weak, i] {
                auto held = weak.lock();
                if (held && held->mounted() && i < held->hits_.size()) held->go(held->hits_[i]);
              },
          .builder = [title, where](view::Context&, bool hovered) -> View {
            return Box{
                .padding = Insets{.left = 10, .top = 7, .right = 10, .bottom = 7},
                .fill = hovered ? view::Color(0x0AFFFFFF) : view::Color::transparent,
                .radius = 8,
                .child = view::Column{
                    .children = {view::Text{
                                     title, kit::kitStyle(13, {.color = kit::kInk}), {.maxLines = 2, .ellipsis = true}},
                                 view::Gap{2},
                                 view::Text{
                                     where, kit::kitStyle(11.5, {.color = kGrey}), {.maxLines = 1, .ellipsis = true}}},
                    .cross = view::CrossAxis::start,
                    .shrink = true}};
          },
          .ringRadius = 8,
          .label = title + ", " + where});
    }
    return view::Column{.children = entries, .gap = 2, .cross = view::CrossAxis::stretch, .shrink = true};
  }

  // ---- content column ----

  View contentColumn(view::Context& c) {
    const auto* page = currentPage();
    auto weak = base::weakFrom(this);
    View inner = subpage_ ? subpageView(c) : pageView(c);
    View scroll =
        View(view::Scroll{
                 .segments = {view::Piece{
                     .child = view::LayoutBuilder{.builder =
                                                      [inner](view::Context&, const view::Constraints& limits) {
                                                        const double pad = limits.maxWidth >= 600 ? 40 : 20;
                                                        return View(Box{
                                                            .padding =
                                                                Insets{
                                                                    .left = pad, .top = 36, .right = pad, .bottom = 72},
                                                            .align = view::Alignment::topCenter(),
                                                            .child = Box{.maxWidth = kContentWidth, .child = inner}});
                                                      }}}},
                 .controller = content_})
            .withHandle(scrollHandle_);
    std::vector<View> layers;
    if (page && page->backdrop && !subpage_) layers.push_back(view::Positioned::fill(page->backdrop(c)));
    layers.push_back(view::Positioned::fill(scroll));
    View panel = Box{.fill = kPanel,
                     .radius = 12,
                     .border = {1, 0xFF1F1F26},
                     .clip = true,
                     .child = view::Stack{.children = layers}};
    return view::Provide<SettingsNav>{.value = SettingsNav{.open =
                                                               [weak](std::optional<SettingsSubpage> sub) {
                                                                 auto held = weak.lock();
                                                                 if (held && held->mounted())
                                                                   held->openSub(std::move(sub));
                                                               }},
                                      .child = panel};
  }

  View pageView(view::Context& c) {
    const auto* page = currentPage();
    if (!page) return View();
    auto settings = c.service<state::AppSettings>();
    auto weak = base::weakFrom(this);
    std::vector<View> column;
    if (page->header) {
      column.push_back(kit::KitPageHeader{.title = page->title,
                                          .subtitle = page->description,
                                          .changed = counts_[page->page],
                                          .armed = armed_,
                                          .onReset = [weak] {
                                            if (auto held = weak.lock(); held && held->mounted()) held->resetPage();
                                          }});
      column.push_back(view::Gap{28});
    }
    const auto groups = drawnGroups(c);
    if (groups.empty()) {
      column.push_back(view::Text{"Nothing changed on this page.", kit::kitStyle(13.5, {.color = kit::kDescInk})});
      column.push_back(view::Gap{8});
      column.push_back(kit::KitLink{.text = "Show all", .onTap = [weak] {
                                      if (auto held = weak.lock(); held && held->mounted()) held->setFilter(false);
                                    }});
    }
    bool first = true;
    for (const auto& [group, rows] : groups) {
      if (!first) column.push_back(view::Gap{kBlockGap});
      first = false;
      column.push_back(
          groupBlock(c, *group, rows).keyed(view::Key("group." + group->id)).withHandle(groupHandle(group->id)));
    }
    return view::Column{.children = column, .cross = view::CrossAxis::stretch, .shrink = true};
  }

  View groupBlock(view::Context& c, const SettingGroup& group, const std::vector<Row>& rows) {
    std::vector<View> block;
    if (!group.title.empty()) {
      block.push_back(kit::KitSectionHead{.title = group.title,
                                          .subtitle = group.description,
                                          .trailing = group.trailing ? group.trailing(c) : View()});
    }
    std::vector<View> drawn;
    if (group.boxed && group.preview && !modifiedOnly_)
      drawn.push_back(Box{.padding = Insets::all(12), .child = group.preview(c)});
    for (const auto& row : rows) {
      drawn.push_back(View(SettingRowView{.row = row,
                                          .highlighted = !highlighted_.empty() && row.key() == highlighted_,
                                          .highlightedKey = highlighted_,
                                          .handles = handles(),
                                          .nested = !modifiedOnly_})
                          .keyed(view::Key(row.key()))
                          .withHandle(rowHandle(row.key())));
    }
    if (group.boxed) {
      block.push_back(kit::KitGroup{.children = drawn});
    } else {
      for (auto& v : drawn) block.push_back(std::move(v));
    }
    return view::Column{.children = block, .cross = view::CrossAxis::stretch, .shrink = true};
  }

  View subpageView(view::Context& c) {
    auto weak = base::weakFrom(this);
    const auto& sub = *subpage_;
    std::vector<View> column = {
        Box{.align = view::Alignment::centerLeft(),
            .child = kit::KitButton{.label = sub.backLabel,
                                    .onPress =
                                        [weak] {
                                          if (auto held = weak.lock(); held && held->mounted())
                                            held->openSub(std::nullopt);
                                        },
                                    .icon = fx::namedIcon("chevron-left"),
                                    .kind = kit::KitButtonKind::quiet}},
        view::Gap{14},
        view::Semantics{.role = view::Role::heading,
                        .label = sub.title,
                        .child = view::Text{
                            sub.title, theme::displayStyle(24, 24 * 1.2).withTracking(-0.48).withColor(kit::kInk)}}};
    if (!sub.subtitle.empty()) {
      column.push_back(view::Gap{6});
      column.push_back(view::Text{sub.subtitle, kit::kitStyle(13.5, {.color = kit::kDescInk, .height = 1.5})});
    }
    column.push_back(view::Gap{24});
    if (sub.builder) column.push_back(sub.builder(c));
    return view::Column{.children = column, .cross = view::CrossAxis::stretch, .shrink = true};
  }

  std::vector<SettingPageDef> pages_;
  SettingsPage page_ = SettingsPage::sources;
  bool modifiedOnly_ = false;
  std::shared_ptr<view::TextController> field_;
  view::Handle<> fieldHandle_;
  std::shared_ptr<fx::SmoothWheelController> content_;
  std::shared_ptr<fx::SmoothWheelController> nav_;
  view::Handle<> scrollHandle_;
  std::map<std::string, view::Handle<>> rowHandles_;
  std::map<std::string, view::Handle<>> groupHandles_;
  std::optional<std::string> section_;
  std::string highlighted_;
  base::Timer highlightTimer_;
  std::optional<SettingsSubpage> subpage_;
  bool armed_ = false;
  base::Timer armedTimer_;
  base::Timer glideTimer_;
  bool programmatic_ = false;
  /// From opening until the remembered offsets are back.
  bool restoring_ = false;
  base::Subscription fieldChanges_;
  base::Subscription contentChanges_;
  base::Subscription navChanges_;

  // Worked out on every build.
  std::map<SettingsPage, int> counts_;
  int total_ = 0;
  std::string query_;
  std::vector<SettingHit> hits_;
};

}  // namespace

std::shared_ptr<view::StateBase> SettingsDialog::createState() const { return std::make_shared<SettingsDialogState>(); }

namespace {

base::Task<> closed(base::Task<std::optional<bool>> dialog) { co_await std::move(dialog); }

}  // namespace

base::Task<> showSettingsDialog(view::Context& context, SettingsOpening opening) {
  return closed(
      fx::showFxDialog<bool>(context, [opening](view::Context&) { return View(SettingsDialog{.opening = opening}); }));
}

const SettingsNav* SettingsNav::maybeOf(view::Context& context) { return context.read<SettingsNav>(); }

void forgetSettingsPlace() { lastPlace() = {}; }

}  // namespace settings
