// The settings registry: what counts as changed, what a reset restores, and what search finds and where it leads.
#include "ui/settings_model/registry.hpp"

#include <chrono>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "base/preferences.hpp"

namespace settings {
namespace {

using state::AppSettings;
using state::HomeSection;

// Checks settings rows, pages and search against an AppSettings that keeps its preferences in
// memory. The builders below describe rows as data with a getter and a setter that take the
// settings as an argument, so one definition works with whichever instance a test hands in. The
// registry tests change a value through the settings' own setter, ask the row or page whether it
// counts as modified, reset it and read the settings back. Setters give tasks, which have to be
// run on the loop before the result is read. The search tests need no settings at all, only the
// sample pages.
std::shared_ptr<AppSettings> freshSettings() {
  auto settings = base::make<AppSettings>();
  base::runSync(settings->load(base::Preferences::inMemory()), std::chrono::seconds(10));
  return settings;
}

SwitchRow pinned() {
  return {.info = {.key = "queue.pinned", .title = "Keep the queue open", .keywords = {"pin"}},
          .get = [](const AppSettings& s) { return s.queuePinned(); },
          .set = [](AppSettings& s, bool on) { return s.setQueuePinned(on); }};
}

SwitchRow clearOnPlay(Shown shown = {}) {
  return {.info = {.key = "queue.clearOnPlay",
                   .title = "Clear the queue when playing",
                   .description = "Playing an album replaces the queue.",
                   .keywords = {"replace", "up next"},
                   .shown = std::move(shown)},
          .get = [](const AppSettings& s) { return s.clearQueueOnPlay(); },
          .set = [](AppSettings& s, bool on) { return s.setClearQueueOnPlay(on); }};
}

// The row shows a loudness target while the settings store a preamp gain, so get subtracts 18 and
// set adds it back. A stored gain of 4 reads as -14, the default of -18 stands for a gain of 0,
// and the range of -30 to -6 covers gains from -12 to 12. Both offsets must change together or a
// reset would store the wrong gain.
NumberRow target() {
  return {.info = {.key = "loudness.target", .title = "Target loudness"},
          .get = [](const AppSettings& s) { return s.loudness().preampDb - 18; },
          .set =
              [](AppSettings& s, double v) {
                // setLoudness takes the whole value, so the current one is copied and one field
                // replaced; building a new one would lose the on switch.
                auto next = s.loudness();
                next.preampDb = v + 18;
                return s.setLoudness(next);
              },
          .defaultValue = -18,
          .minimum = -30,
          .maximum = -6,
          .step = 0.5,
          .unit = "LUFS",
          .decimals = 1};
}

// defaultOrder has to match the order that fresh settings give, since the first test expects an
// untouched row to be unmodified.
OrderRow<HomeSection> homeOrder() {
  return {.info = {.key = "home.order", .title = "Order"},
          .get = [](const AppSettings& s) { return s.homeOrder(); },
          .set = [](AppSettings& s, std::vector<HomeSection> v) { return s.setHomeOrder(std::move(v)); },
          .defaultOrder = {HomeSection::shuffle, HomeSection::continueListening, HomeSection::playlists,
                           HomeSection::radios, HomeSection::added, HomeSection::played, HomeSection::random}};
}

// The settings store which sections are hidden, so the switch is the reverse: on means the section
// is absent from homeHidden. The section is captured by value because the lambdas outlive this
// call.
SwitchRow homeShown(HomeSection section) {
  return {.info = {.key = std::string("home.") + std::string(kz::nameOf(section)), .title = "Section"},
          .get = [section](const AppSettings& s) { return !s.homeHidden().contains(section); },
          .set = [section](AppSettings& s, bool on) { return s.setHomeShown(section, on); },
          .defaultValue = true};
}

// The order row must stay first: a test takes parts().front() as the order row and expects
// leaves[0] to have its key.
CompoundRow homeSections() {
  return {.info = {.key = "home.sections", .title = "Sections"},
          .parts = {homeOrder(), homeShown(HomeSection::shuffle), homeShown(HomeSection::radios)}};
}

// The search tests depend on these words and on the row order. The window page adds the two nested
// forms, parts inside a compound row and a child under a switch.
std::vector<SettingPageDef> pages() {
  std::vector<SettingPageDef> out;
  out.push_back({.page = SettingsPage::playback,
                 .title = "Playback",
                 .groups = {{.id = "queue", .title = "Queue", .rows = {pinned(), clearOnPlay()}}}});
  out.push_back(
      {.page = SettingsPage::window,
       .title = "Window",
       .groups = {{.id = "home", .title = "Home", .rows = {homeSections()}},
                  {.id = "loudness",
                   .title = "Loudness leveling",
                   .rows = {SwitchRow{.info = {.key = "loudness.on", .title = "Level loudness", .children = {target()}},
                                      .get = [](const AppSettings& s) { return s.loudness().on; },
                                      .set =
                                          [](AppSettings& s, bool on) {
                                            // The same copy and replace as in target(), here so
                                            // that flipping the switch keeps the stored gain.
                                            auto next = s.loudness();
                                            next.on = on;
                                            return s.setLoudness(next);
                                          },
                                      .defaultValue = true}}}}});
  return out;
}

TEST(SettingsRegistry, OrderAndCompoundRowsCountAndReset) {
  auto settings = freshSettings();
  const Row compound = homeSections();
  const Row order = compound.parts().front();
  EXPECT_FALSE(compound.isModified(*settings));

  // The same sections in another order count as a change; the reset brings the default order back.
  auto swapped = settings->homeOrder();
  // Only a copy is swapped; the settings change when setHomeOrder runs on the next line.
  std::swap(swapped[0], swapped[1]);
  base::runSync(settings->setHomeOrder(swapped), std::chrono::seconds(5));
  EXPECT_TRUE(order.isModified(*settings));
  EXPECT_TRUE(compound.isModified(*settings));

  // Resetting the compound row resets every part, changed or not.
  base::runSync(settings->setHomeShown(HomeSection::radios, false), std::chrono::seconds(5));
  // The values are read straight after this call, so the reset has to show in the settings by the
  // time it returns.
  compound.reset(*settings);
  // The expected order comes from the row builder of the same name, not from the settings.
  EXPECT_EQ(settings->homeOrder(), homeOrder().defaultOrder);
  EXPECT_FALSE(settings->homeHidden().contains(HomeSection::radios));
  EXPECT_FALSE(compound.isModified(*settings));

  // A compound row is no leaf: its parts are.
  const auto leaves = compound.leaves();
  // Three leaves: the order row and two section switches. This is an ASSERT because the next line
  // indexes the list.
  ASSERT_EQ(leaves.size(), 3u);
  EXPECT_EQ(leaves[0].key(), "home.order");
}

TEST(SettingsRegistry, PageCountsHiddenRowsAndResetsThem) {
  auto settings = freshSettings();
  // Four rows, of which clearOnPlay is never shown, and the panel and the fact have no value to
  // change. With both switches turned on the count is 2, so hidden rows count and valueless ones
  // don't.
  const SettingPageDef page{.page = SettingsPage::playback,
                            .title = "Playback",
                            .groups = {{.id = "queue",
                                        .rows = {pinned(), clearOnPlay([](view::Context&) { return false; }),
                                                 PanelRow{.info = {.key = "panel", .title = "Panel"}},
                                                 FactRow{.info = {.key = "fact", .title = "Fact"}}}}}};
  base::runSync(settings->setClearQueueOnPlay(true), std::chrono::seconds(5));
  base::runSync(settings->setQueuePinned(true), std::chrono::seconds(5));
  EXPECT_EQ(page.modifiedCount(*settings), 2);
  page.reset(*settings);
  EXPECT_FALSE(settings->clearQueueOnPlay());
  EXPECT_FALSE(settings->queuePinned());
  EXPECT_EQ(page.modifiedCount(*settings), 0);
}

TEST(SettingsRegistry, NumbersCompareExactlyAndFormatWithTheMinusSign) {
  auto settings = freshSettings();
  const Row row = target();
  EXPECT_FALSE(row.isModified(*settings));
  auto loud = settings->loudness();
  // A gain of 4 makes the row read -14 against its default of -18. The reset writes -18, which set
  // turns into -18 + 18 = 0, exact in floating point, so comparing with 0.0 is sound.
  loud.preampDb = 4;
  base::runSync(settings->setLoudness(loud), std::chrono::seconds(5));
  EXPECT_TRUE(row.isModified(*settings));
  row.reset(*settings);
  EXPECT_EQ(settings->loudness().preampDb, 0.0);

  const auto& number = *row.as<NumberRow>();
  // Negative numbers carry U+2212, the true minus sign, not the ASCII hyphen. The row's one
  // decimal is an upper limit: 2.5 keeps it and 2.0 drops it.
  EXPECT_EQ(number.format(-18), "\u221218");
  EXPECT_EQ(number.format(2.5), "2.5");
  EXPECT_EQ(number.format(2.0), "2");
  NumberRow port{.decimals = 0};
  EXPECT_EQ(port.format(7), "7");
  // Large numbers get no thousands separator, which matters for values such as ports.
  EXPECT_EQ(port.format(47812), "47812");
}

TEST(SettingsRegistry, ChoiceRowsNameUnknownValuesAndKeepChildrenLiveWithoutATest) {
  auto settings = freshSettings();
  const Row row = ChoiceRow<std::int64_t>{
      .info = {.key = "analyzer.bands", .title = "Bands", .children = {pinned()}},
      .kind = RowKind::seg,
      .options = {{.value = 20, .label = "20"}, {.value = 32, .label = "32", .description = "Finer."}},
      .get = [](const AppSettings& s) { return s.analyzerBands(); },
      .set = [](AppSettings& s, std::int64_t v) { return s.setAnalyzerBands(v); },
      .defaultValue = 20};
  const auto* choice = row.choice();
  ASSERT_NE(choice, nullptr);
  // The row has a child but no rule for when children apply, and then they are on.
  EXPECT_TRUE(row.childrenOn(*settings));
  EXPECT_EQ(choice->currentDescription(*settings), std::nullopt);
  // Index 1 is the second option, value 32. The call hands back nothing to wait for here, so the
  // loop runs until the setting has changed.
  choice->pickIndex(*settings, 1);
  base::runUntil([&] { return settings->analyzerBands() == 32; }, std::chrono::seconds(5));
  EXPECT_EQ(choice->currentDescription(*settings), "Finer.");
  EXPECT_TRUE(row.isModified(*settings));
  // 48 is not among the options, so the label falls back to the number itself and there is no
  // current index.
  base::runSync(settings->setAnalyzerBands(48), std::chrono::seconds(5));
  EXPECT_EQ(choice->currentLabel(*settings), "48");
  EXPECT_EQ(choice->currentIndex(*settings), std::nullopt);
  EXPECT_EQ(choice->defaultLabel(), "20");
  // Values of any kind name themselves when no option has them.
  EXPECT_EQ(ChoiceRow<int>{.options = {}}.labelOf(7), "7");
  EXPECT_EQ(ChoiceRow<std::string>{.options = {}}.labelOf("HDMI"), "HDMI");
  // Option labels are searched, after the description and keywords.
  EXPECT_EQ(row.searchText(), (std::vector<std::string>{"20", "32"}));
}

TEST(SettingsRegistry, CommandRowsCountWhileTheKeymapHoldsTheirEntry) {
  auto settings = freshSettings();
  const Row row =
      CommandRow{.info = {.key = "commands.playback.shuffle", .title = "Shuffle"}, .commandId = "playback.shuffle"};
  EXPECT_FALSE(row.isModified(*settings));
  commands::Keymap keymap;
  // An empty key list is still an entry, and the row counts as modified by the entry's presence,
  // whatever it holds. The reset removes the entry rather than writing default keys.
  keymap.insert_or_assign("playback.shuffle", std::vector<std::string>{});
  base::runSync(settings->setKeymap(keymap), std::chrono::seconds(5));
  ASSERT_TRUE(settings->keymap().contains("playback.shuffle"));
  EXPECT_TRUE(row.isModified(*settings));
  row.reset(*settings);
  base::runUntil([&] { return !settings->keymap().contains("playback.shuffle"); }, std::chrono::seconds(5));
  EXPECT_FALSE(row.isModified(*settings));
}

TEST(SettingsSearch, RanksTitleHitsFirstAndIgnoresCaseAndSpaces) {
  const auto all = pages();
  // An empty first goes with a count of 0, where there is no leading row to compare.
  struct Case {
    std::string query;
    std::string first;
    std::size_t count;
  };
  // All words of a query must match, though each may do so in a different place. Both playback
  // rows match "queue" but one has "clear", hence a count of 1.
  const Case cases[] = {
      {"  QUEUE   clear ", "queue.clearOnPlay", 1},
      // A space that is not ASCII's (a no-break or an ideographic one) parts words too.
      {"queue\u00A0clear\u3000", "queue.clearOnPlay", 1},
      // A piece of a keyword is enough.
      {"rep", "queue.clearOnPlay", 1},
      // A word of the page's title matches every row of the page; the row that has it in its title ranks first.
      {"playback keep", "queue.pinned", 1},
      {"playback", "queue.pinned", 2},
      {"   ", "", 0},
      {"nothing-like-this", "", 0},
  };
  for (const auto& c : cases) {
    const auto hits = searchSettings(all, c.query);
    EXPECT_EQ(hits.size(), c.count) << c.query;
    // front() on an empty vector is undefined, so the key is compared only when there are hits;
    // the count above covers the rest.
    if (!hits.empty()) EXPECT_EQ(hits.front().row.key(), c.first) << c.query;
  }
  // "pla" is in the page's title, so both rows match; only one has it in its own title, and that one leads.
  const auto both = searchSettings(all, "pla");
  ASSERT_EQ(both.size(), 2u);
  // The title with "playing" wins although its row is declared second, so the rank beats page
  // order here. For "playback" neither title matches, and the declared order stands.
  EXPECT_EQ(both[0].row.key(), "queue.clearOnPlay");
  EXPECT_EQ(both[1].row.key(), "queue.pinned");
}

TEST(SettingsSearch, NestedRowsAndCompoundPartsAreFoundAndAnchored) {
  const auto all = pages();
  // The row is a child of the loudness switch, so findRow has to look below the top rows of a
  // group.
  const auto target = findRow(all, "loudness.target");
  ASSERT_TRUE(target);
  EXPECT_EQ(target->page->page, SettingsPage::window);
  EXPECT_EQ(target->group->anchorOf("loudness.target"), "loudness.target");

  const auto part = searchSettings(all, "order");
  ASSERT_FALSE(part.empty());
  EXPECT_EQ(part.front().row.key(), "home.order");
  // A part of a compound row is anchored at the compound, whereas the child row above is its own
  // anchor. An unknown key has no anchor.
  EXPECT_EQ(part.front().group->anchorOf("home.order"), "home.sections");
  EXPECT_EQ(part.front().group->anchorOf("missing"), std::nullopt);
}

}  // namespace
}  // namespace settings
