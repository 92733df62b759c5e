/*
 * Builds the dialog from one state object: each build recounts the changed settings and reruns the
 * search, then lays out a navigation column and a content column from the results. Taps, keys and
 * controller notices come back to the state, which changes its fields inside setState and, where a
 * scroll must follow, waits a frame so that it measures the new layout. The same build copies
 * page, filter and section to the remembered place, while the listeners record the query and the
 * offsets. A few flags tell the window's own scrolling from the reader's, so that a chosen section
 * is not replaced on the way to it.
 */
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
#include "ui/settings/settings_content.hpp"
#include "ui/settings/settings_nav.hpp"
#include "ui/settings/settings_place.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/leave.hpp"
#include "ui/settings_kit/style.hpp"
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
// Compared with the width the body is given, not with the program window's: at 760 the navigation
// is 256 wide, at 759 it is 188.
constexpr double kWideBody = 760;
constexpr double kWideNav = 256;
constexpr double kNarrowNav = 188;
constexpr double kContentWidth = 640;
constexpr double kBlockGap = 32;
constexpr base::Duration kHighlightTime{1800};
// How long a first press on reset stays armed and waits for the second one.
constexpr base::Duration kArmedTime{3000};
constexpr base::Duration kGlide{200};
/// How long past its time a glide to a section may land before the reader's scroll is followed again.
constexpr base::Duration kGlideLate{200};
constexpr view::Color kPanel = 0xFF101014;

// Handlers given to views and timers hold a weak pointer and check it on each call, since they may
// fire after the dialog is gone. Views are built from the fields and do not change them directly:
// a change goes through a method here, and setState brings the next build.
class SettingsDialogState final : public view::State<SettingsDialog> {
 protected:
  void init() override {
    const auto& opening = view().opening;
    pages_ = settingsPages(opening.facts, opening.contributions);
    field_ = std::make_shared<view::TextController>();
    content_ = std::make_shared<fx::SmoothWheelController>();
    nav_ = std::make_shared<fx::SmoothWheelController>();
    auto& place = lastSettingsPlace();
    // A given row or page rules out restoring altogether, so a window opened for one page does not
    // inherit the filter or query of the last. With no remembered page, the defaults stand and the
    // sources page is tried.
    const bool restore = !opening.page && !opening.row && place.page;
    page_ = opening.page.value_or(SettingsPage::sources);
    if (restore) {
      page_ = *place.page;
      modifiedOnly_ = place.modifiedOnly;
      section_ = place.section;
      // Set before the listener below is attached, so restoring the text does not call setState
      // during init.
      field_->setText(place.query);
      const double contentAt = place.contentOffset;
      const double navAt = place.navOffset;
      // The first layout reports the lists at their tops: that is neither a place to keep nor one to follow.
      restoring_ = true;
      afterFirstFrame([this, contentAt, navAt] {
        programmatic_ = true;
        // The content may be shorter than when the offset was kept, so the offset is held to the
        // present range: 900 remembered with a maximum of 640 becomes 640. This has to wait for a
        // frame, because maxOffset() depends on the layout.
        content_->jumpTo(std::clamp(contentAt, 0.0, content_->maxOffset()));
        nav_->jumpTo(std::clamp(navAt, 0.0, nav_->maxOffset()));
        programmatic_ = false;
        // Cleared after both jumps, so the notices they cause are still ignored by the listeners
        // and do not overwrite the remembered offsets.
        restoring_ = false;
      });
    }
    if (opening.row) {
      if (auto hit = findRow(pages_, *opening.row)) {
        // The page is set at once, so the first frame already shows the right one; go() then runs
        // after that frame, with its own copy of the hit. A key that is not found leaves the page
        // chosen above.
        page_ = hit->page->page;
        afterFirstFrame([this, held = *hit] { go(held); });
      }
    }
    // The page asked for or remembered may not be among those built from these facts and
    // contributions; the first one then stands in. With no pages at all currentPage() returns
    // null, which the views and handlers check for.
    if (!currentPage()) page_ = pages_.empty() ? SettingsPage::sources : pages_.front().page;
    // The remembered query is the text as typed, with its spaces; build() trims its own copy for
    // searching.
    fieldChanges_ = field_->listen([this] {
      lastSettingsPlace().query = field_->text();
      setState();
    });
    contentChanges_ = content_->listen([this] {
      if (restoring_) return;
      // The glide to a section lands on its last frame, which may come after its time is up: that move is still the
      // glide's, not the reader's, and leaves the section chosen (at the page's end the reader's scroll would choose
      // the last one).
      if (sectionGliding_ && !content_->gliding()) {
        endSectionGlide();
      } else {
        spy();
      }
      // A subpage scrolls through the same controller, so its offsets are kept out of the
      // remembered place, which belongs to the page.
      if (!subpage_) lastSettingsPlace().contentOffset = content_->offset();
    });
    navChanges_ = nav_->listen([this] {
      if (!restoring_) lastSettingsPlace().navOffset = nav_->offset();
    });
  }

  void dispose() override {
    highlightTimer_.cancel();
    armedTimer_.cancel();
    // The listeners capture a plain `this`, while the controllers are shared with the views and
    // may outlive the state. Dropping the subscriptions here ends the calls before `this` becomes
    // invalid.
    fieldChanges_ = {};
    contentChanges_ = {};
    navChanges_ = {};
  }

  View build(view::Context& c) override {
    // Watched rather than just fetched, so that a changed setting rebuilds the window and its
    // counts. Without the service the counts stay at zero and the pages are still listed.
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
    // A query of spaces alone trims to nothing, so the page list stays and no search is run.
    query_ = std::string(base::text::trim(field_->text()));
    hits_.clear();
    if (!query_.empty()) {
      for (auto& hit : searchSettings(pages_, query_)) {
        // The search goes through the pages without a view context, so rows hidden by their
        // group's or their own condition are dropped here. Otherwise a result could lead to a row
        // that is not drawn. The All/Modified filter is not applied to results; go() switches it
        // off instead.
        if (hit.group->shown && !hit.group->shown(c)) continue;
        if (hit.row.info().shown && !hit.row.info().shown(c)) continue;
        hits_.push_back(std::move(hit));
      }
    }
    // Written on each build, so a method that changes page, filter or section inside setState need
    // not update the remembered place itself.
    auto& place = lastSettingsPlace();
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
                                                                               // Runs when the body is laid out, after build() has
                                                                               // returned. The body therefore reads counts_, query_
                                                                               // and hits_ from the state, and they must be filled
                                                                               // before the frame is handed on.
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

  // Makes the handle on first request and gives the same one afterwards, so the handle a row was
  // built with is the one go() measures later. Entries stay when their page is left, which is why
  // users check mounted() before trusting a position.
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

  /// The current page's groups that are drawn, each with its rows.
  std::vector<DrawnGroup> drawnGroups(view::Context& c) const {
    const auto* page = currentPage();
    return page ? settings::drawnGroups(c, *page, modifiedOnly_) : std::vector<DrawnGroup>{};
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
    // The column shows results as long as there is a query, so clearing the text is what brings
    // the page list back.
    field_->setText("");
    // Waits for the new page's layout; a jump made now would still act on the old page's content.
    afterFirstFrame([this] { content_->jumpTo(0); });
  }

  // Shows a subpage in place of the page, or with nullopt returns to the page. Both ways start at
  // the top, since the two share one scroll controller.
  void openSub(std::optional<kit::SettingsSubpage> subpage) {
    setState([&] { subpage_ = std::move(subpage); });
    afterFirstFrame([this] { content_->jumpTo(0); });
  }

  // Selects the section at once and glides to it afterwards. Until the glide ends, spy() is held
  // off; otherwise the sections passed on the way would be selected one after another.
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
      // Leaves before any flag is set, so a group that is not drawn cannot hold up section
      // tracking.
      if (!handle.mounted() || !content_->attached() || rect.empty()) return;
      programmatic_ = true;
      // Both tops are in global coordinates, so their difference is how far the group lies below
      // the top of the viewport. With offset 200, group top 450 and viewport top 100 the target is
      // 550; if maxOffset() is 500, it becomes 500 and the group stops short of the top.
      const double target = std::clamp(content_->offset() + rect.top() - view.top(), 0.0, content_->maxOffset());
      sectionGliding_ = true;
      // The glide ends where it lands; should the reader take the page elsewhere meanwhile, a little after its time.
      glideTo(target, [this] { endSectionGlide(); }, kGlide + kGlideLate);
    });
  }

  // Reached from the content listener when the controller reports that it no longer glides, or
  // from the timer if no such notice came. Whichever is first cancels the timer, so a late call
  // cannot end a glide started afterwards.
  void endSectionGlide() {
    glideTimer_.cancel();
    sectionGliding_ = false;
    programmatic_ = false;
  }

  void go(const SettingHit& hit) {
    // Anchor and page are copied before anything changes: `hit` may be an element of hits_, which
    // the next build clears. A row that its group ties to another one is highlighted and scrolled
    // to through that anchor, the rest through their own key.
    const auto anchor = hit.group->anchorOf(hit.row.key()).value_or(hit.row.key());
    const auto page = hit.page->page;
    setState([&] {
      subpage_.reset();
      page_ = page;
      // The found row may be unchanged, and under the Modified filter it would not be drawn and
      // could not be scrolled to.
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
      // Puts the middle of the row at the middle of the viewport. With offset 500, row top 400,
      // viewport top 100, viewport height 600 and row height 60 this gives 500 + 300 - 270 = 530.
      // Rows near either end of the page are held by the clamp and sit off centre.
      const double centred = content_->offset() + rect.top() - view.top() - (view.height - rect.height) / 2;
      // No end step is given and programmatic_ is not set here, so spy() may follow this glide and
      // select the section the row is in.
      glideTo(std::clamp(centred, 0.0, content_->maxOffset()), {});
    });
  }

  /// Animates the content to `offset`; `done` runs `after` (the glide's time unless given).
  void glideTo(double offset, std::function<void()> done, base::Duration after = kGlide) {
    content_->animateTo(offset, kGlide);
    if (!done) return;
    glideTimer_ = base::after(after, [weak = base::weakFrom(this), done] {
      if (auto held = weak.lock(); held && held->mounted()) done();
    });
  }

  // Takes two presses: the first arms the button and starts the timer, the second, while still
  // armed, resets the current page. Going to another page, changing the filter or letting the time
  // run out disarms it, so a confirmation does not carry over to a different page.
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
    // The reading line lies a third of the way down the viewport, at most 120 below its top: a
    // height of 300 gives 100, a height of 600 gives 120.
    const double line = view.top() + std::min(view.height / 3, 120.0);
    // The last sections may be too short to ever reach the line. Within 1 of the end the loop
    // below therefore lets each drawn section replace the one before, and the last is chosen.
    const bool atEnd = content_->offset() >= content_->maxOffset() - 1;
    const auto* page = currentPage();
    if (!page) return;
    std::optional<std::string> chosen;
    for (const auto& group : page->groups) {
      if (group.title.empty()) continue;
      auto handle = groupHandles_.find(group.id);
      // The loop goes over the page's groups whether drawn or not. find() avoids adding handles
      // for groups that were never built, and mounted() passes over those the filter has hidden.
      if (handle == groupHandles_.end() || !handle->second.mounted()) continue;
      const auto rect = handle->second.globalRect();
      if (rect.empty()) continue;
      // Groups come in page order, so the last one whose top has passed the line wins. With the
      // line at 220 and tops at -300, 150 and 500, the second is chosen. The first drawn group is
      // taken even when it starts below the line, so the top of the page has a section too.
      if (atEnd || rect.top() <= line || !chosen) chosen = group.id;
    }
    // Compared first, because this runs on scroll notices and a rebuild for each of them would be
    // wasted.
    if (chosen != section_) setState([&] { section_ = chosen; });
  }

  bool onKey(const view::KeyEvent& event) {
    if (event.action == view::KeyAction::up) return false;
    const bool command = event.modifiers.control || event.modifiers.super;
    // Control and Super are both accepted, which covers the usual shortcut across platforms. Alt
    // is excluded because some keyboard layouts report AltGr as Control with Alt. The capital
    // letter lets the shortcut work with Shift or Caps Lock.
    if (command && !event.modifiers.alt && (event.key == "f" || event.key == "F")) {
      focusSearch();
      return true;
    }
    return false;
  }

  void focusSearch() {
    if (auto* element = fieldHandle_.element(); element && element->focusNode()) element->focusNode()->request(true);
  }

  /// Closes the window, the top route of the root navigator while it is used; once: a second pop while it fades
  /// out would close what lies under it.
  void close() {
    if (left_) return;
    try {
      // If pop() throws, the assignment does not happen and left_ stays false, so a later press
      // can try again.
      left_ = view::navigatorOf(context(), true).pop();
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
    // Enter opens the first result of the last build and does nothing when there is none.
    return settingsSearchField(
        field_, fieldHandle_, !query_.empty(),
        [weak] {
          auto held = weak.lock();
          if (held && held->mounted() && !held->hits_.empty()) held->go(held->hits_.front());
        },
        [weak] {
          auto held = weak.lock();
          if (!held) return;
          held->field_->setText("");
          // The button goes with the query; the typing goes on in the field.
          held->focusSearch();
        });
  }

  View filter() {
    auto weak = base::weakFrom(this);
    return settingsFilter(modifiedOnly_, total_, [weak](bool on) {
      if (auto held = weak.lock(); held && held->mounted()) held->setFilter(on);
    });
  }

  View pageList(view::Context& c) {
    std::vector<View> entries;
    auto weak = base::weakFrom(this);
    for (const auto& page : pages_) {
      const bool current = page.page == page_;
      const int count = counts_[page.page];
      // The current page is not dimmed even with nothing changed on it, since it is the one on
      // show.
      const bool dimmed = modifiedOnly_ && count == 0 && !current;
      const auto which = page.page;
      entries.push_back(View(settingsPageEntry(page, current, count, dimmed, [weak, which] {
                          // Keyed by page, so an entry keeps its identity when section entries are
                          // inserted above it or removed.
                          if (auto held = weak.lock(); held && held->mounted()) held->open(which);
                        })).keyed(view::Key("page." + std::string(kz::nameOf(page.page)))));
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
    // A single titled group would only repeat its page, so section entries appear from two
    // upwards.
    if (titled.size() < 2) return out;
    // Before any scroll or choice has set a section, the first titled group that is drawn is shown
    // as selected.
    const std::string selected = section_.value_or(titled.front()->id);
    auto weak = base::weakFrom(this);
    for (const auto* group : titled) {
      const std::string id = group->id;
      // Keeps the id rather than the group and looks it up again on tap; if another page has
      // become current, no group matches and nothing happens.
      out.push_back(settingsSectionEntry(group->title, id == selected, [weak, id] {
        auto held = weak.lock();
        if (!held || !held->mounted()) return;
        const auto* page = held->currentPage();
        if (!page) return;
        for (const auto& g : page->groups)
          if (g.id == id) held->toSection(g);
      }));
    }
    return out;
  }

  View results() {
    auto weak = base::weakFrom(this);
    return settingsResults(hits_, query_, [weak](std::size_t i) {
      auto held = weak.lock();
      // The index was fixed when the results were drawn, and a later build may have left fewer
      // hits.
      if (held && held->mounted() && i < held->hits_.size()) held->go(held->hits_[i]);
    });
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
                                                        // The padding drops when space is short: a panel
                                                        // width of 600 leaves 520 for the content, 599
                                                        // leaves 559. From 720 upwards the content stays at
                                                        // its 640 limit, centred.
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
    // The backdrop lies under the scroll view, not inside it, so it stays still while the page
    // moves. Subpages go without it.
    if (page && page->backdrop && !subpage_) layers.push_back(view::Positioned::fill(page->backdrop(c)));
    layers.push_back(view::Positioned::fill(scroll));
    View panel = Box{.fill = kPanel,
                     .radius = 12,
                     .border = {1, 0xFF1F1F26},
                     .clip = true,
                     .child = view::Stack{.children = layers}};
    // The pages close the window through this before what takes the whole program window, a sign-in say.
    const kit::SettingsLeave leave{.leave = [weak] {
      if (auto held = weak.lock(); held && held->mounted()) held->close();
    }};
    // Provided above the panel, so that pages and rows can open a subpage or close the window
    // without knowing this state.
    return view::Provide<kit::SettingsNav>{
        .value = kit::SettingsNav{.open =
                                      [weak](std::optional<kit::SettingsSubpage> sub) {
                                        auto held = weak.lock();
                                        if (held && held->mounted()) held->openSub(std::move(sub));
                                      }},
        .child = view::Provide<kit::SettingsLeave>{.value = leave, .child = panel}};
  }

  View pageView(view::Context& c) {
    const auto* page = currentPage();
    if (!page) return View();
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
    // The Modified filter can leave a page without groups; the link then offers a way out without
    // going back to the navigation column.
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
      // The key keeps a block's identity when the filter removes its neighbours; the handle gives
      // toSection() and spy() its position on screen.
      column.push_back(settingsGroupBlock(c, *group, rows, highlighted_, modifiedOnly_, handles())
                           .keyed(view::Key("group." + group->id))
                           .withHandle(groupHandle(group->id)));
    }
    return view::Column{.children = column, .cross = view::CrossAxis::stretch, .shrink = true};
  }

  // Dereferences subpage_ unchecked, so it must be called just when one is set, as contentColumn()
  // does.
  View subpageView(view::Context& c) {
    auto weak = base::weakFrom(this);
    return settingsSubpageView(c, *subpage_, [weak] {
      if (auto held = weak.lock(); held && held->mounted()) held->openSub(std::nullopt);
    });
  }

  // Filled once in init() and left unchanged, so the pointers from currentPage() stay valid as
  // long as the state lives.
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
  // The key of the highlighted row; empty when none is.
  std::string highlighted_;
  base::Timer highlightTimer_;
  std::optional<kit::SettingsSubpage> subpage_;
  bool armed_ = false;
  base::Timer armedTimer_;
  base::Timer glideTimer_;
  // While set, spy() leaves the section as it is. The restoring jumps and the glide to a section
  // set it, and whoever sets it must see that it is cleared, or the section stops following the
  // reader.
  bool programmatic_ = false;
  /// A glide to a section runs: section tracking waits for its last frame.
  bool sectionGliding_ = false;
  /// From opening until the remembered offsets are back.
  bool restoring_ = false;
  /// Once the window has asked to be closed.
  bool left_ = false;
  base::Subscription fieldChanges_;
  base::Subscription contentChanges_;
  base::Subscription navChanges_;

  // Worked out on every build.
  std::map<SettingsPage, int> counts_;
  int total_ = 0;
  std::string query_;
  // Also read by the search field's and the results' handlers between builds, so it must match
  // what was last drawn.
  std::vector<SettingHit> hits_;
};

}  // namespace

std::shared_ptr<view::StateBase> SettingsDialog::createState() const { return std::make_shared<SettingsDialogState>(); }

base::Task<> showSettingsDialog(view::Context& context, SettingsOpening opening) {
  // The builder keeps its own copy of the opening, since it may run after this function's argument
  // is gone. The dialog's bool result is not passed on; callers learn just that it has closed.
  return fx::untilClosed(
      fx::showFxDialog<bool>(context, [opening](view::Context&) { return View(SettingsDialog{.opening = opening}); }));
}

}  // namespace settings
