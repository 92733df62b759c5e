/*
 * Turns the updater's state into a settings page with a status card, a switch for automatic
 * updates and a panel of release notes. The card keeps nothing between builds: three functions
 * switch on the same UpdateState to pick its pill, its detail line and its button. The panel does
 * keep state. It loads the bundled notes once, asks the updater for its own list when an update
 * becomes pending or stops being so, and then filters, sorts and draws one of the two lists.
 */
#include "ui/settings_pages/updates_page.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <numeric>

#include <fmt/format.h>
#include <glib.h>

#include "base/clock.hpp"
#include "kz_core/enum_names.hpp"
#include "state/app_settings.hpp"
#include "ui/fx/data_files.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/tip.hpp"
#include "ui/settings_kit/rows.hpp"
#include "ui/settings_kit/style.hpp"
#include "updates/updater.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace settings_pages {

namespace {

using updates::UpdateState;

/// With less room than this the card's button goes under its text.
constexpr double kSideBySide = 420;
constexpr double kBarWidth = 220;
// A fixed width, so that the titles of the changes start at the same place however long the
// badge's label is.
constexpr double kBadgeColumn = 76;
/// Releases shown before "Earlier versions".
constexpr std::size_t kFirstReleases = 2;

// Indexed by month minus one, since GLib counts months from 1. The names are fixed English and
// don't follow the locale.
constexpr std::array<const char*, 12> kShortMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A calendar day without its time, so that two moments compare equal when they fall on the same
// local day.
struct LocalDay {
  int year = 0, month = 0, day = 0;
  bool operator==(const LocalDay&) const = default;
};

LocalDay dayOf(GDateTime* time) {
  return {g_date_time_get_year(time), g_date_time_get_month(time), g_date_time_get_day_of_month(time)};
}

// GLib takes whole seconds, so the division drops the milliseconds. The returned pointer owns the
// GDateTime and releases it at the end of the caller's scope.
std::unique_ptr<GDateTime, decltype(&g_date_time_unref)> localTime(std::int64_t ms) {
  return {g_date_time_new_from_unix_local(ms / 1000), &g_date_time_unref};
}

std::string lastCheckLine(const state::AppSettings& settings) {
  auto when = checkedAt(settings.updateCheckedAt(), base::wallMs());
  // "Not yet" stands alone elsewhere, but inside this sentence it has to read "never". The match
  // is on the exact text, so a change to that wording in checkedAt must be made here too.
  if (when == "Not yet") when = "never";
  return "Last checked: " + when + ".";
}

struct Pill {
  std::string text;
  kit::KitTone tone;
  bool dot;
};

Pill pillFor(const updates::Updater& updater) {
  // Empty when the updater names no version. In this function just the available and downloaded
  // texts use it.
  const std::string version = updater.version().value_or("");
  switch (updater.state()) {
    case UpdateState::dev:
      return {"Development build", kit::KitTone::neutral, false};
    case UpdateState::checking:
      return {"Checking…", kit::KitTone::neutral, false};
    case UpdateState::available:
      return {"v" + version + " available", kit::KitTone::accent, true};
    case UpdateState::downloading:
      return {"Downloading", kit::KitTone::neutral, false};
    case UpdateState::downloaded:
      return {"v" + version + " ready", kit::KitTone::ok, true};
    case UpdateState::error:
      return {"Couldn’t check", kit::KitTone::warn, false};
    // Both leave the switch for the return below it, which also gives the function a value on
    // every path.
    case UpdateState::idle:
    case UpdateState::none:
      break;
  }
  return {"Up to date", kit::KitTone::ok, true};
}

// Gives the line under the version number. It must handle the same states as pillFor, since the
// two are shown together and should tell one story.
view::View detailFor(const updates::Updater& updater, const state::AppSettings& settings) {
  const auto& grey = kit::kitDesc();
  const std::string version = updater.version().value_or("");
  switch (updater.state()) {
    case UpdateState::dev:
      return view::Text{"Only an installed copy of Kestrune updates itself.", grey};
    case UpdateState::checking:
      return view::Row{
          .children = {fx::FxSpinner{.size = 12}, view::Gap{8}, view::Text{"Asking the update server", grey}},
          .cross = view::CrossAxis::center};
    case UpdateState::available:
      // With automatic updates off, the extra sentence tells the user why the new version waits
      // for the button.
      return view::Text{(settings.autoUpdate() ? "" : "Automatic updates are off. ") + lastCheckLine(settings), grey};
    // The percentage runs from 0 to 100 in the text but the bar takes a fraction, so 45 is shown
    // as "45%" and drawn as 0.45.
    case UpdateState::downloading:
      return view::Column{
          .children = {view::Text{fmt::format("Downloading v{}… {}%", version, updater.percent()), grey}, view::Gap{8},
                       view::Box{.width = kBarWidth,
                                 .child = kit::KitBar{.fraction = updater.percent() / 100.0, .fill = 0xFF7C5CFF}}},
          .cross = view::CrossAxis::start,
          .shrink = true};
    case UpdateState::downloaded:
      return view::Text{updates::readyToInstallText(updater.appImage()), grey};
    case UpdateState::error:
      // The line stays in plain words and the updater's own message goes into the tip. The fill's
      // alpha is 1 of 255, too faint to notice.
      return fx::FxTip{.text = "The updater said",
                       .detail = updater.error().value_or("Unknown error"),
                       .side = fx::TipSide::top,
                       // A fill the pointer meets, so that hovering anywhere over the line shows the tip.
                       .child = view::Box{
                           .fill = view::Color(0x01000000),
                           .child = view::Text{"Couldn’t reach the update server. " + lastCheckLine(settings), grey}}};
    case UpdateState::idle:
    case UpdateState::none:
      break;
  }
  return view::Text{lastCheckLine(settings), grey};
}

// Returns an empty view when nothing can be pressed; UpdateStatusCard tests for that and then
// leaves out the button and its gap.
view::View actionFor(const std::shared_ptr<updates::Updater>& updater) {
  // The button's callback holds a weak pointer, so a view that is still around doesn't keep the
  // updater alive. A press after the updater has gone does nothing.
  std::weak_ptr<updates::Updater> weak = updater;
  // Wraps a member function of the updater in an action that starts it as a task, so each button
  // below just names its operation.
  const auto run = [weak](base::Task<> (updates::Updater::*operation)()) -> view::Action {
    return [weak, operation] {
      if (auto held = weak.lock()) base::spawn(((*held).*operation)());
    };
  };
  switch (updater->state()) {
    case UpdateState::available:
      return kit::KitButton{
          .label = "Update now", .onPress = run(&updates::Updater::updateNow), .kind = kit::KitButtonKind::primary};
    case UpdateState::downloaded:
      return kit::KitButton{.label = "Restart to update",
                            .onPress = run(&updates::Updater::restartNow),
                            .kind = kit::KitButtonKind::primary};
    case UpdateState::downloading:
      return {};
    // The states not named above, such as dev, error and idle, all get the check button.
    default:
      break;
  }
  // While a check is running the button keeps its place but has an empty action, so a press can't
  // start a second check.
  return kit::KitButton{
      .label = "Check for updates",
      .onPress = updater->state() == UpdateState::checking ? view::Action() : run(&updates::Updater::checkNow),
      .icon = fx::namedIcon("refresh-cw"),
      .kind = kit::KitButtonKind::secondary};
}

// ---- release notes ----

struct BadgeLook {
  const char* label;
  kit::KitTone tone;
};

BadgeLook badgeFor(updates::NoteType type) {
  switch (type) {
    case updates::NoteType::breaking:
      return {"Heads up", kit::KitTone::warn};
    case updates::NoteType::feature:
      return {"New", kit::KitTone::accent};
    case updates::NoteType::improvement:
      return {"Improved", kit::KitTone::neutral};
    case updates::NoteType::fix:
      break;
  }
  return {"Fixed", kit::KitTone::ok};
}

// Lays out one change as a badge at the left and its text at the right. The title is heavier (600
// instead of 500) when a body follows, so that it reads as a heading.
view::View changeRow(const updates::ReleaseNote& note) {
  const auto badge = badgeFor(note.type);
  std::vector<view::View> text{
      view::Text{note.title, kit::kitStyle(13, {.height = 1.4, .weight = note.body ? 600.0 : 500.0})}};
  const auto small = kit::kitStyle(12, {.color = kit::kDescInk, .height = 1.45});
  if (note.body)
    for (const auto& block : updates::bodyBlocks(*note.body)) {
      text.push_back(view::Gap{4});
      if (const auto* paragraph = std::get_if<updates::Paragraph>(&block)) {
        text.push_back(view::Text{paragraph->text, small});
        continue;
      }
      // A block that isn't a paragraph must be a bullet list: std::get throws for anything else,
      // so a new kind of block needs its own branch above. The item's text is in an Expanded
      // beside the bullet, so wrapped lines stay clear of it.
      for (const auto& item : std::get<updates::Bullets>(block).items)
        text.push_back(
            view::Row{.children = {view::Text{"•  ", small}, view::Expanded{.child = view::Text{item, small}}},
                      .cross = view::CrossAxis::start});
    }
  return view::Box{
      .padding = view::Insets::symmetric(18, 12),
      .child = view::Row{.children = {view::Box{.width = kBadgeColumn,
                                                .align = view::Alignment::topLeft(),
                                                .child = KitBadge{.label = badge.label, .tone = badge.tone}},
                                      view::Expanded{.child = view::Column{.children = std::move(text),
                                                                           .cross = view::CrossAxis::stretch,
                                                                           .shrink = true}}},
                         .cross = view::CrossAxis::start}};
}

// An empty running version means it isn't known, and then no release gets a status.
view::View releaseView(const updates::ReleaseEntry& entry, const std::string& running, bool monthFirst) {
  std::vector<view::View> head{
      view::Row{.children = {view::Text{entry.version, kit::kitStyle(13.5, {.tabular = true, .weight = 650})},
                             view::Text{" · " + updates::releaseDate(entry.date, monthFirst), kit::kitDesc()}},
                .cross = view::CrossAxis::center,
                .shrink = true}};
  // With 1.4.0 running, 1.4.0 is "Your version", 1.5.0 is "Not installed yet" and 1.3.0 gets no
  // status. The first test compares the text itself, the second the version order.
  if (entry.version == running) {
    head.push_back(kit::KitStatus{.text = "Your version", .tone = kit::KitTone::accent, .dot = true});
  } else if (!running.empty() && updates::isNewer(entry.version, running)) {
    head.push_back(kit::KitStatus{.text = "Not installed yet", .tone = kit::KitTone::neutral});
  }
  // The wrap puts the version and its status at opposite ends, and moves the status to a second
  // line when the width is too small for both.
  std::vector<view::View> column{view::Box{.padding = view::Insets::symmetric(18, 12),
                                           .child = view::Wrap{.children = std::move(head),
                                                               .spacing = 12,
                                                               .runSpacing = 6,
                                                               .align = view::WrapAlign::spaceBetween,
                                                               .crossAlign = 0}}};
  // Grouped by type in the type's order, each keeping the document's order.
  for (const auto type : kz::allOf<updates::NoteType>())
    for (const auto& note : entry.notes)
      if (note.type == type) {
        // Comes before the first change as well, so it also parts the heading from the list.
        column.push_back(kit::KitDivider{});
        column.push_back(changeRow(note));
      }
  return view::Semantics{
      .role = view::Role::listItem,
      .label = "Version " + entry.version,
      .child = view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch, .shrink = true}};
}

// Both loads are coroutines that end in setState, so the panel may be built before either list has
// arrived. The bundled notes fill the wait for the updater's.
class WhatsNewPanelState : public view::State<WhatsNewPanel> {
 public:
  void init() override { base::spawn(loadBuiltIn(base::sharedFrom(this))); }

  view::View build(view::Context& c) override {
    auto updater = c.watchService<updates::Updater>();
    if (updater) {
      const auto state = updater->state();
      // These three count as one condition, so going from available through downloading to
      // downloaded doesn't fetch the list again.
      const bool pending =
          state == UpdateState::available || state == UpdateState::downloading || state == UpdateState::downloaded;
      // An empty pending_ differs from both true and false, so the first build with an updater
      // always fetches. After that a fetch happens when the condition flips: idle to available
      // does, available to downloading doesn't. The new value is stored before the task starts, so
      // a rebuild in the meantime doesn't start another.
      if (pending != pending_) {
        pending_ = pending;
        base::spawn(fetch(base::sharedFrom(this), updater));
      }
    }
    // The fetched list replaces the bundled one as a whole; the two are never merged.
    const auto* source = fetched_ ? &*fetched_ : builtIn_ ? &*builtIn_ : nullptr;
    // Releases without notes are dropped before the count, so they neither use up one of the first
    // places nor bring up the "Earlier versions" link.
    std::vector<updates::ReleaseEntry> kept;
    if (source)
      std::copy_if(source->begin(), source->end(), std::back_inserter(kept),
                   [](const auto& entry) { return !entry.notes.empty(); });
    // Newest first; releases of the same version keep their order.
    std::vector<std::size_t> order(kept.size());
    // Indices are sorted rather than entries, because std::sort doesn't keep the order of equals
    // and the index can break the tie. Versions 1.2.0, 1.3.0, 1.2.0 give the order 1, 0, 2.
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const int versions = updates::compareVersions(kept[a].version, kept[b].version);
      return versions != 0 ? versions > 0 : a < b;
    });
    if (kept.empty()) {
      // Until the bundled notes are in, the panel stays blank rather than say that there are none.
      if (!builtIn_) return view::Box{};
      return view::Box{.padding = view::Insets::symmetric(18, 16),
                       .child = view::Text{"No release notes yet.", kit::kitDesc()}};
    }
    const std::string running = updater ? updater->currentVersion() : std::string();
    const bool monthFirst = monthFirstDates();
    std::vector<view::View> column;
    // With five releases two are shown at first, and all five once the link has been tapped.
    const std::size_t shown = showAll_ ? kept.size() : std::min(kept.size(), kFirstReleases);
    for (std::size_t i = 0; i < shown; ++i) {
      if (i > 0) column.push_back(kit::KitDivider{});
      const auto& entry = kept[order[i]];
      column.push_back(view::View(releaseView(entry, running, monthFirst)).keyed(entry.version));
    }
    // The link goes away once tapped, as nothing sets showAll_ back while this state lives.
    if (!showAll_ && kept.size() > kFirstReleases) {
      column.push_back(kit::KitDivider{});
      column.push_back(view::Box{
          .padding = view::Insets::symmetric(18, 12),
          .align = view::Alignment::centerLeft(),
          .child = kit::KitLink{
              .text = "Earlier versions", .onTap = [this] { setState([this] { showAll_ = true; }); }, .size = 12.5}});
    }
    return view::Semantics{
        .role = view::Role::list,
        .label = "Release notes",
        .child = view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch, .shrink = true}};
  }

 private:
  // Static, with the state passed as a shared pointer, so that the coroutine keeps it alive over
  // the await. The panel may have left the screen by then, hence the mounted test before setState.
  static base::Task<> loadBuiltIn(std::shared_ptr<WhatsNewPanelState> self) {
    auto entries = co_await updates::loadBundledChangelog(fx::dataFile("assets/changelog.json"));
    if (self->mounted()) self->setState([&] { self->builtIn_ = std::move(entries); });
  }

  static base::Task<> fetch(std::shared_ptr<WhatsNewPanelState> self, std::shared_ptr<updates::Updater> updater) {
    auto entries = co_await updater->fetchChangelog();
    // A fetch that brings no list changes nothing, so the panel goes on showing what it had.
    if (entries && self->mounted()) self->setState([&] { self->fetched_ = std::move(entries); });
  }

  // No value means not loaded yet, which build treats differently from a loaded list that is
  // empty.
  std::optional<std::vector<updates::ReleaseEntry>> builtIn_;
  std::optional<std::vector<updates::ReleaseEntry>> fetched_;
  std::optional<bool> pending_;
  bool showAll_ = false;
};

}  // namespace

std::string checkedAt(std::optional<std::int64_t> msSinceEpoch, std::int64_t nowMs) {
  if (!msSinceEpoch) return "Not yet";
  const auto time = localTime(*msSinceEpoch);
  const auto now = localTime(nowMs);
  // The words depend on calendar days, not on hours passed: at 00:10 a check made at 23:50 is
  // twenty minutes old and still reads "Yesterday, 23:50". The number is 24 hours in milliseconds.
  const auto dayBefore = localTime(nowMs - 86'400'000);
  const auto clock = fmt::format("{:02}:{:02}", g_date_time_get_hour(time.get()), g_date_time_get_minute(time.get()));
  const auto day = dayOf(time.get());
  if (day == dayOf(now.get())) return "Today, " + clock;
  if (day == dayOf(dayBefore.get())) return "Yesterday, " + clock;
  // For March the month is 3, so index 2 gives "Mar".
  return fmt::format("{} {} {}, {}", day.day, kShortMonths[static_cast<std::size_t>(day.month - 1)], day.year, clock);
}

bool monthFirstDates() {
  std::string locale;
  // The first variable that is set and not empty decides, in the order in which POSIX ranks them
  // for times and dates. One that is set but empty is passed over.
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"})
    if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
      locale = value;
      break;
    }
  // In "en_US.UTF-8" the underscore is at 2 and the dot at 5, so 5 - 2 - 1 = 2 characters are
  // taken: "US". In "en_US" the rest of the string is taken, and "C" has no region at all, so the
  // answer is false.
  const auto region = locale.find('_');
  if (region == std::string::npos) return false;
  const auto end = locale.find_first_of(".@", region);
  return locale.substr(region + 1, end == std::string::npos ? std::string::npos : end - region - 1) == "US";
}

// The text's height is a multiple of its font size: 20.0 / 11 times 11 gives the box's 20.
view::View KitBadge::build(view::Context&) const {
  struct Look {
    view::Color fill, ink;
  };
  // A lambda called on the spot lets the look be const while a switch picks it. Neutral leaves the
  // switch for the last return.
  const Look look = [this]() -> Look {
    switch (tone) {
      case kit::KitTone::ok:
        return {0x1A3DDC84, 0xFF6FE3A2};
      case kit::KitTone::accent:
        return {0xFF7C5CFF, 0xFFFFFFFF};
      case kit::KitTone::warn:
        return {0xFF2A2414, 0xFFF0CF7A};
      case kit::KitTone::neutral:
        break;
    }
    return {0xFF24242C, 0xFFC4C4CC};
  }();
  // The text's line box is the chip's height, so the chip hugs its label and centres it.
  return view::Box{
      .height = 20,
      .padding = view::Insets::symmetric(7, 0),
      .fill = look.fill,
      .radius = 5,
      .child = view::Text{label, kit::kitStyle(11, {.color = look.ink, .height = 20.0 / 11, .weight = 600})}};
}

view::View UpdateStatusCard::build(view::Context& c) const {
  auto updater = c.watchService<updates::Updater>();
  auto settings = c.watchService<state::AppSettings>();
  // Without either service there is nothing to report, so the card takes the form of an empty box.
  if (!updater || !settings) return view::Box{};
  const auto pill = pillFor(*updater);
  const std::string running = updater->currentVersion().empty() ? "—" : updater->currentVersion();
  const view::View text = view::Column{
      .children = {view::Wrap{.children = {view::Text{running, kit::kitStyle(22, {.tabular = true, .weight = 600})},
                                           kit::KitStatus{.text = pill.text, .tone = pill.tone, .dot = pill.dot}},
                              .spacing = 10,
                              .runSpacing = 4,
                              .crossAlign = 0},
                   view::Gap{6}, detailFor(*updater, *settings)},
      .cross = view::CrossAxis::start,
      .shrink = true};
  const view::View action = actionFor(updater);
  return view::Box{.padding = view::Insets::symmetric(18, 16),
                   .child = view::LayoutBuilder{.builder = [text, action](view::Context&,
                                                                          const view::Constraints& room) -> view::View {
                     if (!action) return view::View(text);  // a copy: the builder runs again at each layout
                     // The room is measured inside the 18 px padding at each side, so the card
                     // itself must be at least 420 + 36 = 456 wide for the button to stand beside
                     // the text.
                     if (room.maxWidth >= kSideBySide)
                       return view::Row{.children = {view::Expanded{.child = text}, view::Gap{16}, action},
                                        .cross = view::CrossAxis::center};
                     return view::Column{
                         .children = {text, view::Gap{12}, action}, .cross = view::CrossAxis::start, .shrink = true};
                   }}};
}

std::shared_ptr<view::StateBase> WhatsNewPanel::createState() const { return base::make<WhatsNewPanelState>(); }

// The page is the same whatever the facts say. The two panels are made by functions, so their
// views come into being when a row is shown, not when the page is defined.
settings::SettingPageDef updatesPage(const settings::SettingsFacts&) {
  settings::Row status =
      settings::PanelRow{.info = {.key = "updates.status",
                                  .title = "Current version",
                                  .keywords = {"version", "update", "upgrade", "new version", "restart", "install",
                                               "download", "check for updates", "last checked"}},
                         .panel = [](view::Context&) -> view::View { return UpdateStatusCard{}; }};
  // On by default. The setter returns the task from setAutoUpdate unchanged, so whoever calls it
  // can wait for it.
  settings::Row automatic = settings::SwitchRow{
      .info = {.key = "updates.auto",
               .title = "Automatic updates",
               .description = "Downloads new versions in the background and installs them when you quit.",
               .keywords = {"update", "upgrade", "auto update", "download"}},
      .get = [](const state::AppSettings& s) { return s.autoUpdate(); },
      .set = [](state::AppSettings& s, bool on) { return s.setAutoUpdate(on); },
      .defaultValue = true};
  settings::Row news =
      settings::PanelRow{.info = {.key = "updates.news",
                                  .title = "What’s new",
                                  .keywords = {"changelog", "release notes", "changes", "history", "whats new"}},
                         .panel = [](view::Context&) -> view::View { return WhatsNewPanel{}; }};
  return settings::SettingPageDef{
      .page = settings::SettingsPage::updates,
      .title = "Updates",
      .icon = fx::namedIcon("refresh-cw"),
      .groups = {settings::SettingGroup{.id = "updates", .rows = {status, automatic}},
                 settings::SettingGroup{.id = "news", .title = "What’s new", .rows = {news}}}};
}

}  // namespace settings_pages
