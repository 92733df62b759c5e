// The Library and Window pages.
#include <cctype>

#include "cast/cast_controller.hpp"
#include "eq/ui/eq_settings.hpp"
#include "ui/scope/sections_picker.hpp"
#include "ui/settings/format_sample.hpp"
#include "ui/settings/pages.hpp"
#include "ui/settings/row_makers.hpp"
#include "ui/settings/turned_off_list.hpp"
#include "ui/shell/nav_sections.hpp"
#include "ui/visualizer/analyzer_looks.hpp"

namespace settings {

using state::AppSettings;
using state::HomeSection;
using state::NavSection;
using state::StartView;

namespace {

// ---- Library ----

SettingGroup formatGroup() {
  // One switch with the finer choices as its children. The colors are a choice of two rather than
  // a switch, which lets both states carry a label and a description; the stored value is still a
  // bool, true for Color.
  return {
      .id = "format",
      .title = "Format tags",
      .description = "Small labels that show a file\u2019s quality next to the track.",
      .rows = {switchOf(
          {.key = "format.show",
           .title = "Show format tags",
           .description = "The file type, such as FLAC or MP3, on the player bar and in track lists.",
           .keywords = {"codec", "quality", "badge", "flac", "mp3", "hi-res", "lossless", "format column"},
           .children =
               {switchOf({.key = "format.sampleRate",
                          .title = "Sampling rate",
                          .description = "Adds the sample rate, as the 96 in FLAC 24/96.",
                          .keywords = {"khz", "sample rate", "hz", "format tags", "quality"}},
                         &AppSettings::showFormatSampleRate, &AppSettings::setShowFormatSampleRate, true),
                switchOf({.key = "format.bitrate",
                          .title = "Bitrate",
                          .description = "Adds how much data plays each second, as the 320 in MP3 44.1 \u00b7 320.",
                          .keywords = {"kbps", "bit rate", "format tags", "quality"}},
                         &AppSettings::showFormatBitrate, &AppSettings::setShowFormatBitrate, true),
                ChoiceRow<bool>{.info = {.key = "format.colours",
                                         .title = "Colors",
                                         .keywords = {"color", "colour", "grey", "gray", "greyscale", "grayscale",
                                                      "codec", "badge", "format tags", "flac", "mp3"}},
                                .kind = RowKind::seg,
                                .options = {{.value = true,
                                             .label = "Color",
                                             .description =
                                                 "Each codec in a color of its own, so FLAC, MP3 and AAC stand apart."},
                                            {.value = false,
                                             .label = "Grey",
                                             .description = "Every codec in grey. Hi-res still stands out."}},
                                .get = [](const AppSettings& s) { return s.formatColours(); },
                                .set = [](AppSettings& s, bool on) { return s.setFormatColours(on); },
                                .defaultValue = true}}},
          &AppSettings::showFormat, &AppSettings::setShowFormat, true)},
      .preview = [](view::Context&) { return view::View(FormatPreview{}); }};
}

// This row does no deleting; it flips the setting that the menu command depends on. It starts off,
// so the command has to be asked for.
SettingGroup filesGroup() {
  return {.id = "files",
          .title = "Music files",
          .description = "What the app may do to the files themselves.",
          .rows = {SwitchRow{
              .info = {.key = "files.delete",
                       .title = "Allow deleting files",
                       .description = "Adds Delete file to the right-click menu of tracks and selected tracks, for "
                                      "music in folders on this computer, on a KZ Server you own, and on a Plex "
                                      "server you own that allows media deletion.",
                       .keywords = {"remove", "delete", "trash", "erase", "right click", "kz server", "plex"}},
              .get = [](const AppSettings& s) { return s.deleteFilesOn(); },
              .set = [](AppSettings& s, bool on) { return s.setDeleteFilesOn(on); },
              .defaultValue = false}}};
}

// A PanelRow is given no get, set or default here: the callback creates a TurnedOffPanel, which
// brings its own content. The info still gives the row a key, a title and keywords, among them
// phrases a user might think of first, such as never play or interlude.
SettingGroup turnedOffGroup() {
  return {.id = "off",
          .title = "Turned off",
          .description =
              "Still in your library, but albums, artists, playlists and shuffle skip them. Picked on its "
              "own, one still plays.",
          .rows = {PanelRow{.info = {.key = "library.turnedOff",
                                     .title = "Turned off",
                                     .keywords = {"turn off", "turn on", "skip", "exclude", "never play", "don't play",
                                                  "spoken word", "interlude", "hide", "disable"}},
                            .panel = [](view::Context&) { return view::View(TurnedOffPanel{}); }}}};
}

// ---- Window ----

SettingGroup openingGroup() {
  // The order here is the order of the options, with Where you left off first. A StartView that is
  // missing from this list cannot be picked on this row, so a new start page needs an entry here
  // as well as in the enum. The labels are string literals, so the pointers stay valid.
  const std::vector<std::pair<StartView, const char*>> views = {
      {StartView::last, "Where you left off"}, {StartView::home, "Home"},
      {StartView::albums, "Albums"},           {StartView::artists, "Artists"},
      {StartView::composers, "Composers"},     {StartView::tracks, "Tracks"},
      {StartView::genres, "Genres"},           {StartView::radios, "Radios"},
      {StartView::favorites, "Starred"},       {StartView::books, "Books"}};
  std::vector<SettingOption<StartView>> options;
  options.reserve(views.size());
  for (const auto& [value, label] : views) options.push_back({.value = value, .label = label});
  return {.id = "opening",
          .title = "Opening",
          .rows = {ChoiceRow<StartView>{.info = {.key = "startup.view",
                                                 .title = "Opens on",
                                                 .keywords = {"start", "startup", "open", "launch", "first view",
                                                              "last view", "where i left off", "default page"},
                                                 .liveDescription = [](view::Context& c) -> std::optional<std::string> {
                                                   auto settings = c.watchService<AppSettings>();
                                                   if (!settings) return std::nullopt;
                                                   const auto view = settings->startView();
                                                   // Home counts as the start page when it is picked
                                                   // outright, or when the last view was home and the
                                                   // app returns to it. With Opens on at Where you left
                                                   // off, home as the last view and homeOn false, the
                                                   // text says that Albums opens instead. With Opens on
                                                   // at Albums, the state of Home makes no difference.
                                                   const bool home = view == StartView::home ||
                                                                     (view == StartView::last &&
                                                                      settings->lastView() == std::string("home"));
                                                   if (home && !settings->homeOn())
                                                     return "Home has nothing turned on, so Kestrune opens on Albums.";
                                                   return "What you see when Kestrune starts.";
                                                 }},
                                        .kind = RowKind::drop,
                                        .options = options,
                                        .get = [](const AppSettings& s) { return s.startView(); },
                                        .set = [](AppSettings& s, StartView v) { return s.setStartView(v); },
                                        .defaultValue = StartView::home}}};
}

/// The section pickers take the order and switch rows in their own terms.
template <class T>
ui::scope::OrderRow<T> pickerOrder(const OrderRow<T>& row) {
  // Copies the two accessors and leaves the info and the default order behind, so the picker reads
  // and writes the same setting as the row it came from. It is a template because Nav and Home
  // order different enums.
  return {.read = row.get, .write = row.set};
}

ui::scope::SwitchRow pickerSwitch(const SwitchRow& row) { return {.read = row.get, .write = row.set}; }

// The three pages named here may be absent although their switch is on, and the text tells the
// user when. The others get an empty description. navGroup uses this for both the switch rows and
// the picker, so the two show the same words.
std::string navDescription(NavSection section) {
  switch (section) {
    case NavSection::home:
      return "Only while Home has a section on.";
    case NavSection::composers:
      return "Only when the libraries picked have composers.";
    case NavSection::books:
      return "Only when the libraries picked have audiobooks.";
    default:
      return {};
  }
}

const RowInfo orderInfo(std::string key) {
  return {.key = std::move(key), .title = "Order", .keywords = {"order", "reorder", "drag", "move", "arrange"}};
}

// The same settings are offered twice: as parts, one order row and one switch per page, and as a
// picker that combines them. Both use the same accessors, so a change through either lands in the
// same setting. The default order doubles as the list of pages, and a section left out of it gets
// neither a part nor a switch in the picker.
SettingGroup navGroup() {
  OrderRow<NavSection> order{
      .info = orderInfo("nav.order"),
      .get = [](const AppSettings& s) { return s.navOrder(); },
      .set = [](AppSettings& s, std::vector<NavSection> v) { return s.setNavOrder(std::move(v)); },
      .defaultOrder = {NavSection::home, NavSection::albums, NavSection::artists, NavSection::composers,
                       NavSection::tracks, NavSection::genres, NavSection::radios, NavSection::favorites,
                       NavSection::books}};
  std::vector<Row> parts = {order};
  std::map<NavSection, ui::scope::SwitchRow> switches;
  for (const auto section : order.defaultOrder) {
    // The lambdas capture section by value, because they are called after the loop variable is
    // gone. The key comes from kz::nameOf, so a name changed there changes the key of the row too.
    SwitchRow shown{.info = {.key = "nav." + std::string(kz::nameOf(section)),
                             .title = ui::shell::sectionLabel(section),
                             .description = navDescription(section),
                             .keywords = {"sidebar", "nav", "navigation", "page", "show", "hide"}},
                    .get = [section](const AppSettings& s) { return s.navShows(section); },
                    .set = [section](AppSettings& s, bool on) { return s.setNavShown(section, on); },
                    .defaultValue = true};
    // The map gives the picker a switch by section, while parts keeps the rows in order, so each
    // row goes into both. pickerSwitch copies the accessors, which leaves the row whole for the
    // next line.
    switches[section] = pickerSwitch(shown);
    parts.push_back(shown);
  }
  auto picker = ui::scope::SectionsPicker<NavSection>{
      .order = pickerOrder(order),
      .switches = switches,
      .labelOf = ui::shell::sectionLabel,
      .descriptionOf = navDescription,
      .switchLabelOf = [](const std::string& label) { return "Show " + label + " in the sidebar"; }};
  return {.id = "nav",
          .title = "Nav",
          .description =
              "The pages in the sidebar, top to bottom. You can also drag them in the sidebar, or "
              "right-click one to hide it.",
          .rows = {CompoundRow{
              .info = {.key = "nav.sections",
                       .title = "Pages",
                       .description = "Drag a page by its handle to move it.",
                       .keywords = {"sidebar", "nav", "navigation", "menu", "pages", "home", "albums", "artists",
                                    "composers", "tracks", "genres", "radios", "starred", "books"}},
              .parts = parts,
              .control = [picker](view::Context&) { return view::View(picker); }}}};
}

// Built in the same way as navGroup, with one difference in the switches: they read the set of
// hidden sections, so on means absent from that set. A section that the set does not mention, such
// as one new to the enum, therefore reads as shown. The default order again decides which sections
// get a switch.
SettingGroup homeGroup() {
  OrderRow<HomeSection> order{
      .info = orderInfo("home.order"),
      .get = [](const AppSettings& s) { return s.homeOrder(); },
      .set = [](AppSettings& s, std::vector<HomeSection> v) { return s.setHomeOrder(std::move(v)); },
      .defaultOrder = {HomeSection::shuffle, HomeSection::continueListening, HomeSection::playlists,
                       HomeSection::radios, HomeSection::added, HomeSection::played, HomeSection::random}};
  std::vector<Row> parts = {order};
  std::map<HomeSection, ui::scope::SwitchRow> switches;
  for (const auto section : order.defaultOrder) {
    SwitchRow shown{.info = {.key = "home." + std::string(kz::nameOf(section)),
                             .title = homeSectionLabel(section),
                             .description = homeSectionDesc(section),
                             .keywords = {"home", "section", "show", "hide"}},
                    .get = [section](const AppSettings& s) { return !s.homeHidden().contains(section); },
                    .set = [section](AppSettings& s, bool on) { return s.setHomeShown(section, on); },
                    .defaultValue = true};
    switches[section] = pickerSwitch(shown);
    parts.push_back(shown);
  }
  auto picker = ui::scope::SectionsPicker<HomeSection>{
      .order = pickerOrder(order),
      .switches = switches,
      .labelOf = homeSectionLabel,
      .descriptionOf = homeSectionDesc,
      .switchLabelOf = [](const std::string& label) { return "Show " + label + " on Home"; }};
  return {.id = "home",
          .title = "Home",
          .description = "What Home shows, top to bottom. With everything off, Home leaves the sidebar.",
          .rows = {CompoundRow{
              .info = {.key = "home.sections",
                       .title = "Sections",
                       .description = "Drag a section by its handle to move it.",
                       .keywords = {"home", "home page", "shuffle", "continue listening", "audiobooks", "playlists",
                                    "radios", "recently added", "recently played", "random albums", "sidebar"}},
              .parts = parts,
              .control = [picker](view::Context&) { return view::View(picker); }}}};
}

// One row for each screen that can be a grid or a list. The choice is stored under the name of the
// screen, so that name must match whatever else reads gridFor or calls setGrid for it. The title
// is for display alone, as Starred for favorites.
SettingGroup viewsGroup() {
  struct Screen {
    const char* name;
    const char* title;
    // The layout used while nothing has been chosen for the screen: a list for Tracks and Starred,
    // a grid for the rest.
    bool grid;
  };
  const Screen screens[] = {{"albums", "Albums", true},  {"artists", "Artists", true}, {"composers", "Composers", true},
                            {"tracks", "Tracks", false}, {"genres", "Genres", true},   {"favorites", "Starred", false}};
  std::vector<Row> rows;
  for (const auto& screen : screens) {
    // Copies for the lambdas, which outlive the screens array. The same grid value is the fallback
    // given to gridFor and the default of the row, so the two agree.
    const std::string name = screen.name;
    const bool grid = screen.grid;
    rows.push_back(ChoiceRow<bool>{.info = {.key = "view." + name,
                                            .title = screen.title,
                                            .keywords = {"grid", "list", "layout", "view", "default view"}},
                                   .kind = RowKind::seg,
                                   .options = {{.value = true, .label = "Grid", .icon = fx::namedIcon("layout-grid")},
                                               {.value = false, .label = "List", .icon = fx::namedIcon("list")}},
                                   .get = [name, grid](const AppSettings& s) { return s.gridFor(name, grid); },
                                   .set = [name](AppSettings& s, bool on) { return s.setGrid(name, on); },
                                   .defaultValue = grid});
  }
  return {.id = "views",
          .title = "Default views",
          .description = "How each part of the library opens. You can still switch from the view itself.",
          .rows = rows};
}

// Two switches for extras on the player bar; its buttons have a group of their own. The format
// switch also hangs on Show format tags from the Library page, so it has a blocked callback that
// ties the two together.
SettingGroup playbarGroup() {
  return {
      .id = "playbar",
      .title = "Player bar",
      .rows = {
          switchOf(
              {.key = "playbar.stars",
               .title = "Rating stars",
               .description = "Shows your star rating for the playing track, and lets you rate it there.",
               .keywords = {"rating", "stars", "rate", "player bar", "playbar", "now playing", "bottom bar", "hide"}},
              &AppSettings::playbarStars, &AppSettings::setPlaybarStars, true),
          switchOf({.key = "playbar.format",
                    .title = "Format tag",
                    .description = "Shows the playing file\u2019s format, such as FLAC 24/96, beside the seek bar.",
                    .keywords = {"format tags", "codec", "quality", "badge", "flac", "mp3", "hi-res", "player bar",
                                 "playbar", "hide"},
                    .blocked = [](const AppSettings& s) -> std::optional<SettingBlock> {
                      // With format tags on there is no block. With them off the row gives the
                      // reason and a way out: the action calls setShowFormat and does not touch
                      // playbarFormat, so an earlier choice for the player bar still applies once
                      // the block lifts.
                      if (s.showFormat()) return std::nullopt;
                      return SettingBlock{.reason = "Needs format tags, which are off in Library.",
                                          .actionLabel = "Turn them on",
                                          .action = [](AppSettings& settings) { return settings.setShowFormat(true); }};
                    }},
                   &AppSettings::playbarFormat, &AppSettings::setPlaybarFormat, true)}};
}

// A main switch with the analyzer's other settings as its children. Options are built in three
// ways, as enums need labels from the visualizer, numbers need a unit and colors need a swatch.
// Shows and Equalizer store a bool but are drawn as two named segments, since neither side is
// simply an off state: false is Spectrum in the first and Pre EQ in the second.
SettingGroup analyzerGroup() {
  using state::AnalyzerColors;
  using state::AnalyzerSpeed;
  using state::LevelMeter;
  using state::PeakHold;
  // The array has to come by value: decltype of a reference parameter would be a reference type,
  // which has no value_type to name. The option type follows the enum in the array, and labelOf is
  // resolved for that enum.
  const auto named = [](auto values) {
    std::vector<SettingOption<typename decltype(values)::value_type>> out;
    out.reserve(values.size());
    for (auto v : values) out.push_back({.value = v, .label = ui::visualizer::labelOf(v)});
    return out;
  };
  // The unit is joined on as it stands, so it brings its own space: 24 with the unit of the meter
  // range gives the label 24 dB. The value of the option stays the bare number.
  const auto numbered = [](std::initializer_list<std::int64_t> values, const std::string& unit) {
    std::vector<SettingOption<std::int64_t>> out;
    for (auto v : values) out.push_back({.value = v, .label = std::to_string(v) + unit});
    return out;
  };
  std::vector<SettingOption<AnalyzerColors>> colors;
  // The swatch is the third color of each set, so colorsOn has to give at least three for every
  // entry in this list. That extra field is why named does not serve here.
  for (auto c : {AnalyzerColors::kestrune, AnalyzerColors::classic, AnalyzerColors::ice, AnalyzerColors::ember,
                 AnalyzerColors::mono, AnalyzerColors::stealth})
    colors.push_back({.value = c, .label = ui::visualizer::labelOf(c), .swatch = ui::visualizer::colorsOn(c)[2]});
  return {.id = "analyzer",
          .title = "Spectrum analyzer",
          .description =
              "At the foot of the sidebar. A click on it switches to the scope; a right-click sets these there "
              "too.",
          .rows = {switchOf(
              {.key = "analyzer.open",
               .title = "Show the analyzer",
               .keywords = {"equalizer", "eq", "spectrum", "analyser", "visualizer", "bars", "sidebar", "winamp"},
               .children =
                   {ChoiceRow<bool>{
                        .info = {.key = "analyzer.scope",
                                 .title = "Shows",
                                 .description = "In the full sidebar. Collapsed, it is always the level meter.",
                                 .keywords = {"scope", "oscilloscope", "waveform", "spectrum", "equalizer", "bars"}},
                        .kind = RowKind::seg,
                        .options = {{.value = false, .label = "Spectrum"}, {.value = true, .label = "Scope"}},
                        .get = [](const AppSettings& s) { return s.analyzerScope(); },
                        .set = [](AppSettings& s, bool v) { return s.setAnalyzerScope(v); },
                        .defaultValue = false},
                    ChoiceRow<bool>{.info = {.key = "analyzer.postEq",
                                             .title = "Equalizer",
                                             .description =
                                                 "The sound before the equalizer, or after it as you hear it. "
                                                 "The same while the equalizer is off.",
                                             .keywords = {"pre", "post", "pre eq", "post eq", "before", "after", "eq"}},
                                    .kind = RowKind::seg,
                                    .options = {{.value = false, .label = "Pre EQ"},
                                                {.value = true, .label = "Post EQ"}},
                                    .get = [](const AppSettings& s) { return s.analyzerPostEq(); },
                                    .set = [](AppSettings& s, bool v) { return s.setAnalyzerPostEq(v); },
                                    .defaultValue = true},
                    ChoiceRow<std::int64_t>{
                        .info = {.key = "analyzer.bands",
                                 .title = "Bands",
                                 .description =
                                     "More bands, each narrower: a finer picture of the sound.",
                                 .keywords = {"resolution", "bars", "detail", "frequency"}},
                        .kind = RowKind::seg,
                        .options = numbered({20, 32, 48, 64}, ""),
                        .get = [](const AppSettings& s) { return s.analyzerBands(); },
                        .set = [](AppSettings& s, std::int64_t v) { return s.setAnalyzerBands(v); },
                        .defaultValue = 20},
                    ChoiceRow<AnalyzerSpeed>{
                        .info = {.key = "analyzer.speed",
                                 .title = "Speed",
                                 .description = "How fast the bars fall back.",
                                 .keywords = {"falloff", "fall", "decay"}},
                        .kind = RowKind::seg,
                        .options = named(std::array{AnalyzerSpeed::slow, AnalyzerSpeed::medium, AnalyzerSpeed::fast}),
                        .get = [](const AppSettings& s) { return s.analyzerSpeed(); },
                        .set = [](AppSettings& s, AnalyzerSpeed v) { return s.setAnalyzerSpeed(v); },
                        .defaultValue = AnalyzerSpeed::medium},
                    ChoiceRow<PeakHold>{.info =
                                            {.key = "analyzer.peaks",
                                             .title = "Peak hold",
                                             .description = "How long the caps over the bars hang before they drop.",
                                             .keywords = {"peaks", "caps", "peak falloff", "peak wait"}},
                                        .kind = RowKind::seg,
                                        .options = named(std::array{PeakHold::off, PeakHold::shortHold, PeakHold::mediumHold, PeakHold::longHold}),
                                        .get = [](const AppSettings& s) { return s.analyzerPeaks(); },
                                        .set = [](AppSettings& s, PeakHold v) { return s.setAnalyzerPeaks(v); },
                                        .defaultValue = PeakHold::mediumHold},
                    ChoiceRow<AnalyzerColors>{
                        .info = {.key = "analyzer.colors",
                                 .title = "Color",
                                 .keywords =
                                     {"colour", "theme", "gradient", "classic", "ice", "ember", "mono", "kestrune",
                                      "stealth",
                                      "subtle"}},
                        .kind = RowKind::drop,
                        .options = colors,
                        .get = [](const AppSettings& s) { return s.analyzerColors(); },
                        .set = [](AppSettings& s, AnalyzerColors v) { return s.setAnalyzerColors(v); },
                        .defaultValue = AnalyzerColors::classic},
                    ChoiceRow<LevelMeter>{
                        .info = {.key = "analyzer.meter",
                                 .title = "Collapsed sidebar meter",
                                 .description =
                                     "What the left and right bars measure while the sidebar is collapsed.",
                                 .keywords =
                                     {"vu", "true peak", "rms", "loudness", "lufs", "momentary", "short-term",
                                      "integrated", "level", "meters"}},
                        .kind =
                            RowKind::drop,
                        .options =
                            named(std::array{
                                LevelMeter::
                                    truePeak,
                                LevelMeter::
                                    vu,
                                LevelMeter::
                                    rms,
                                LevelMeter::
                                    momentary,
                                LevelMeter::
                                    shortTerm,
                                LevelMeter::
                                    integrated}),
                        .get = [](const AppSettings& s) { return s.analyzerMeter(); },
                        .set = [](AppSettings& s, LevelMeter v) { return s.setAnalyzerMeter(v); },
                        .defaultValue = LevelMeter::vu},
                    ChoiceRow<std::int64_t>{.info = {.key = "analyzer.range",
                                                     .title = "Meter range",
                                                     .description = "How far under full scale the level meters reach.",
                                                     .keywords = {"range", "db", "scale"}},
                                            .kind = RowKind::seg,
                                            .options = numbered({24, 36, 48, 60}, " dB"),
                                            .get = [](const AppSettings& s) { return s.analyzerRange(); },
                                            .set = [](AppSettings& s, std::int64_t v) { return s.setAnalyzerRange(v); },
                                            .defaultValue = 36}}},
              &AppSettings::analyzerOpen, &AppSettings::setAnalyzerOpen, true)}};
}

// One switch per button, in the order of the table. The rows differ in button, title and a few
// keywords, so the table holds those and the loop adds the rest. A button missing from the table
// gets no switch from the loop, so a new PlaybarButton needs an entry here too.
SettingGroup playbarButtonsGroup() {
  struct Button {
    state::PlaybarButton button;
    const char* title;
    std::vector<std::string> words;
  };
  const Button buttons[] = {{state::PlaybarButton::shuffle, "Shuffle", {"shuffle", "random"}},
                            {state::PlaybarButton::repeat, "Repeat", {"repeat", "loop"}},
                            {state::PlaybarButton::visualizer, "Visualizer", {"visualizer", "milkdrop", "presets"}},
                            {state::PlaybarButton::lyrics, "Lyrics", {"lyrics", "words"}},
                            {state::PlaybarButton::speakers, "Speakers", {"speakers", "cast", "sonos", "upnp", "dlna"}},
                            {state::PlaybarButton::volume, "Volume", {"volume", "mute", "slider"}},
                            {state::PlaybarButton::fullscreen, "Full screen", {"full screen", "fullscreen"}}};
  std::vector<Row> rows;
  for (const auto& [button, title, words] : buttons) {
    // words belongs to a const table, so a copy is extended. Volume ends up with eight keywords:
    // volume, mute and slider, then the five shared ones.
    auto keywords = words;
    keywords.insert(keywords.end(), {"player bar", "playbar", "button", "hide", "show"});
    const auto which = button;
    // The speakers button exists only where the program can cast.
    Shown shown;
    // The other buttons leave shown empty and so carry no condition. The check is a callback
    // because the service is looked up through a context, which this function does not have.
    if (which == state::PlaybarButton::speakers)
      shown = [](view::Context& context) { return context.service<cast::CastController>() != nullptr; };
    rows.push_back(SwitchRow{.info = {.key = "playbar." + std::string(kz::nameOf(which)),
                                      .title = title,
                                      .keywords = std::move(keywords),
                                      .shown = std::move(shown)},
                             .get = [which](const AppSettings& s) { return s.playbarShows(which); },
                             .set = [which](AppSettings& s, bool on) { return s.setPlaybarShows(which, on); },
                             .defaultValue = true});
  }
  // The equalizer's button comes last; its row shows only where the program has an equalizer.
  rows.push_back(eq::ui::eqPlayerBarButtonRow());
  return {.id = "playbarButtons",
          .title = "Player bar buttons",
          .description = "Which buttons the player bar shows. Their keyboard shortcuts work either way.",
          .rows = rows};
}

}  // namespace

// Random albums is returned after the switch rather than in its case, so a value that no
// enumerator names also gets a string. Without a default label, a compiler that warns about
// unhandled enumerators can point here when a section is added; until it has a case, the new
// section would be called Random albums.
std::string homeSectionLabel(HomeSection section) {
  switch (section) {
    case HomeSection::shuffle:
      return "Shuffle collection";
    case HomeSection::continueListening:
      return "Continue listening";
    case HomeSection::playlists:
      return "Playlists";
    case HomeSection::radios:
      return "Radios";
    case HomeSection::added:
      return "Recently added";
    case HomeSection::played:
      return "Recently played";
    case HomeSection::random:
      break;
  }
  return "Random albums";
}

// Laid out like homeSectionLabel, with the text for random after the switch. The number twelve is
// part of the text, so it has to be changed by hand if Home comes to pick another number of
// albums. homeGroup shows these texts on the switch rows and in the picker.
std::string homeSectionDesc(HomeSection section) {
  switch (section) {
    case HomeSection::shuffle:
      return "The big shuffle, with your collection\u2019s numbers and a wall of covers.";
    case HomeSection::continueListening:
      return "The audiobooks you\u2019re partway through, each playing from its place.";
    case HomeSection::playlists:
      return "Your playlists, in a row.";
    case HomeSection::radios:
      return "The radios you\u2019ve started, the newest first.";
    case HomeSection::added:
      return "The albums added last.";
    case HomeSection::played:
      return "The albums played last.";
    case HomeSection::random:
      break;
  }
  return "Twelve albums picked at random, with Reroll.";
}

// The groups stand in the order given here. Their ids, format, files and off, are what a
// contributed group can name in after to be placed behind one of them, so changing an id also
// affects where such groups land.
SettingPageDef libraryPage() {
  return {.page = SettingsPage::library,
          .title = "Library",
          .icon = fx::namedIcon("library-big"),
          .description = "How your music is labelled and dressed up.",
          .groups = {formatGroup(), filesGroup(), turnedOffGroup()}};
}

/// The tray's two settings, shown only once the tray has started in this run.
SettingGroup trayGroup() {
  std::string title = "system tray";
  // Turns the words into System tray. The cast to unsigned char is needed because toupper takes an
  // int that must be EOF or fit an unsigned char, and a plain char may be negative. The string
  // comes from a non-empty literal, so index 0 holds a letter.
  title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
  return {.id = "tray",
          .title = std::move(title),
          .description = "Keep the music going from the system tray instead of the taskbar.",
          .rows = {switchOf({.key = "window.tray",
                             .title = "Minimise to system tray",
                             .description = "Minimising hides the window in the system tray. Click its icon there to "
                                            "bring it back. GNOME needs its AppIndicator extension.",
                             .keywords = {"tray", "system tray", "notification area", "menu bar", "taskbar", "dock",
                                          "hide", "background", "minimize"}},
                            &AppSettings::minimiseToTray, &AppSettings::setMinimiseToTray, false),
                   switchOf({.key = "window.closeToTray",
                             .title = "Close to system tray",
                             .description =
                                 "Closing the window keeps the music playing in the system tray. Quit from its icon "
                                 "there.",
                             .keywords = {"tray", "system tray", "notification area", "menu bar", "close", "quit",
                                          "exit", "dock", "hide", "background", "keep playing"}},
                            &AppSettings::closeToTray, &AppSettings::setCloseToTray, false)}};
}

/// Starting with the desktop session, which only an installed copy can register for.
SettingGroup startupGroup(const SettingsFacts& facts) {
  Row minimised =
      switchOf({.key = "startup.minimised",
                .title = "Start minimised",
                .keywords = {"minimized", "hidden", "tray", "background", "quiet", "startup", "login"},
                .liveDescription = [tray = facts.trayStarted](view::Context& c) -> std::optional<std::string> {
                  // The tray text needs the tray to have started and at least one of its two
                  // settings to be on. With the tray started, minimising to it off and closing to
                  // it on, the window is said to start hidden in the tray; without the tray the
                  // taskbar text stands, whatever the two settings say. The tray flag is a copy
                  // from the time the row was built, while the settings are read on each call.
                  auto settings = c.watchService<AppSettings>();
                  if (!settings) return std::nullopt;
                  if (tray && (settings->minimiseToTray() || settings->closeToTray()))
                    return "Starts hidden in the system tray, ready to play.";
                  return "Starts minimised to the taskbar.";
                }},
               &AppSettings::startMinimised, &AppSettings::setStartMinimised, false);
  // The blocked callback holds its own copy of the facts, since the reference handed to this
  // function need not outlive the rows.
  SwitchRow launch =
      switchOf({.key = "startup.launch",
                .title = "Launch at startup",
                .description = "Opens Kestrune when you log in to your computer.",
                .keywords = {"startup", "start up", "login", "log in", "sign in", "boot", "autostart", "auto start",
                             "launch", "open at login"},
                .children = {minimised},
                .blocked = [facts](const AppSettings&) -> std::optional<SettingBlock> {
                  // Asked again on each call, so the answer can change after the page was built.
                  // The block gives a reason but no action, unlike the one on the player bar's
                  // format tag.
                  if (facts.installedAtThisMoment()) return std::nullopt;
                  return SettingBlock{.reason = "Only an installed copy of Kestrune can start with your computer."};
                }},
               &AppSettings::launchAtLogin, &AppSettings::setLaunchAtLogin, false);
  return {.id = "startup", .title = "Startup", .rows = {launch}};
}

// The first seven groups are put on the page in any case; those for the mini window, open files
// and the tray depend on the facts or on what openFileGroup returns. Startup comes last, so the
// page has at least eight groups. The facts are read while building, so a tray that starts later
// gets its group once the page is built again.
SettingPageDef windowPage(const SettingsFacts& facts) {
  std::vector<SettingGroup> groups = {openingGroup(),        navGroup(),     homeGroup(), viewsGroup(), playbarGroup(),
                                      playbarButtonsGroup(), analyzerGroup()};
  if (facts.secondWindows) groups.push_back(miniGroup(facts));
  if (auto opening = openFileGroup(facts)) groups.push_back(std::move(*opening));
  if (facts.trayStarted) groups.push_back(trayGroup());
  groups.push_back(startupGroup(facts));
  return {.page = SettingsPage::window,
          .title = "Window",
          .icon = fx::namedIcon("monitor"),
          .description = "What the window opens on and shows, and how Kestrune sits on your desktop.",
          .groups = std::move(groups)};
}

// Works in two passes. Contributed groups are first put into the five pages built here; then the
// result is assembled in a fixed order, where a contributed page takes the place of a built one.
// As the groups go in first, replacing a page also drops the groups contributed to the built one.
std::vector<SettingPageDef> settingsPages(const SettingsFacts& facts, const SettingsContributions& contributions) {
  std::vector<SettingPageDef> built = {sourcesPage(), playbackPage(), audioPage(), libraryPage(), windowPage(facts)};
  // Groups of other parts of the program, on the pages built here.
  for (const auto& contribution : contributions.groups) {
    // An empty make function and one that returns nothing both mean no group, so a contribution
    // can decide from the facts whether it applies.
    if (!contribution.make) continue;
    auto group = contribution.make(facts);
    if (!group) continue;
    for (auto& page : built) {
      // A group goes to the built page with the same id, and is not placed if no built page has
      // it. It is moved into its match, which relies on the built pages having distinct ids.
      if (page.page != contribution.page) continue;
      // The front is the starting place, and it stays when after is empty or names a group that is
      // not on the page, as tray when the tray has not started. Two contributions without after
      // end up in reverse: the later one goes in ahead of the earlier.
      auto at = page.groups.begin();
      if (!contribution.after.empty()) {
        // The place is just behind the named group: on the Library page, files gives index 2,
        // between files and off. Contributions are handled in turn, so one may name a group that
        // an earlier one added, and of two that name the same group the later ends up nearer to
        // it. If an id occurs twice, the last one counts.
        for (auto it = page.groups.begin(); it != page.groups.end(); ++it)
          if (it->id == contribution.after) at = std::next(it);
      }
      page.groups.insert(at, std::move(*group));
    }
  }
  std::vector<SettingPageDef> pages;
  // This list sets the order of the result, whatever the order in built or in the contributions.
  // Commands, updates, feedback and about are not built here, so they appear when a contribution
  // makes them.
  for (const auto which :
       {SettingsPage::sources, SettingsPage::playback, SettingsPage::audio, SettingsPage::library, SettingsPage::window,
        SettingsPage::commands, SettingsPage::updates, SettingsPage::feedback, SettingsPage::about}) {
    // An entry may be present with an empty function, which counts as no contribution and falls
    // back to the built page.
    if (auto made = contributions.pages.find(which); made != contributions.pages.end() && made->second) {
      auto page = made->second(facts);
      // The key in the map decides which page this is, over whatever the maker filled in.
      page.page = which;
      pages.push_back(std::move(page));
      continue;
    }
    // Each id occurs once in the list above, so no page is looked at again for its id after being
    // moved out. If nothing matches, the result simply has no such page.
    for (auto& page : built)
      if (page.page == which) pages.push_back(std::move(page));
  }
  return pages;
}

}  // namespace settings
