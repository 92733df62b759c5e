#include "eq/ui/eq_menus.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "eq/eq_controller.hpp"
#include "eq/eq_files.hpp"
#include "eq/eq_headphones.hpp"
#include "eq/ui/eq_headphone_search.hpp"
#include "eq/ui/eq_kit.hpp"
#include "eq/ui/eq_panel_size.hpp"
#include "eq/ui/eq_plot_geometry.hpp"
#include "eq/ui/eq_press.hpp"
#include "eq/ui/eq_style.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/inline_name.hpp"
#include "ui/fx/tip.hpp"
#include "view/box.hpp"
#include "view/drag.hpp"
#include "view/flex.hpp"
#include "view/host.hpp"
#include "view/input.hpp"
#include "view/paint.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace eq::ui {

namespace {

using view::Box;
using view::View;

constexpr view::Color kMenuFill = 0xFF141418;
constexpr view::Color kMenuBorder = 0xFF2C2C35;
constexpr view::Color kRule = 0xFF26262E;
constexpr view::Color kCheck = 0xFFC9BCFF;
constexpr view::Color kDanger = 0xFFFF6B5E;
constexpr view::Color kLime = 0xFFD4F53C;
constexpr view::Color kGreen = 0xFF5BE38F;
constexpr view::Color kCardOn = 0x269D85FF;
constexpr view::Color kEditingRow = 0x1A9D85FF;
constexpr double kTabBodyHeight = 300;
/// The web site of the headphone-correction project the import tab links to; shown only in its link.
constexpr const char* kCorrectionSite = "autoeq.app";

View text(std::string s, double size, view::Color color = eqInk, double weight = 400) {
  return view::Text{std::move(s), eqText(size, {.color = color, .weight = weight}), view::kSingleLineLeft};
}

View heading(const std::string& s) {
  return Box{.padding = view::Insets{10, 10, 10, 4},
             .align = view::Alignment::centerLeft(),
             .child = view::Text{s, eqText(10.5, {.color = eqInkDim, .mono = true, .weight = 500})}};
}

View rule() { return Box{.height = 1, .fill = kRule}; }

View caption(const std::string& s) {
  return Box{
      .padding = view::Insets{10, 4, 10, 6}, .align = view::Alignment::centerLeft(), .child = view::Text{s, eqCaps()}};
}

/// The three pills of a menu's bottom bar, sharing its width 11 : 10 : 14.
View pillBar(EqPillButton revert, EqPillButton save, EqPillButton saveAsNew, std::optional<std::string> saveTip) {
  revert.expand = save.expand = saveAsNew.expand = true;
  revert.height = save.height = saveAsNew.height = 30;
  View saveView = save;
  if (saveTip) saveView = fx::FxTip{.text = *saveTip, .child = saveView};
  return view::Column{
      .children = {rule(),
                   Box{.padding = view::Insets::all(8),
                       .child = view::Row{.children = {view::Expanded{.flex = 11, .child = revert}, view::Gap{6},
                                                       view::Expanded{.flex = 10, .child = saveView}, view::Gap{6},
                                                       view::Expanded{.flex = 14, .child = saveAsNew}}}}},
      .cross = view::CrossAxis::stretch,
      .shrink = true};
}

std::string bandCount(std::size_t n) { return fmt::format("{} {}", n, n == 1 ? "band" : "bands"); }

bool isBuiltIn(std::string_view name) {
  const auto names = EqController::builtInPresetNames();
  return std::ranges::find(names, name) != names.end();
}

/// The correction in use came from the user's saved corrections under this name.
bool inUseIs(const EqCorrectionPtr& correction, const std::string& name) {
  return correction && correction->source == "Yours" && correction->model == name;
}

}  // namespace

const fx::FxIconData& outputGlyph(EqOutputKind kind) {
  switch (kind) {
    case EqOutputKind::headphones:
      return fx::namedIcon("headphones");
    case EqOutputKind::builtIn:
      return fx::namedIcon("laptop");
    case EqOutputKind::bluetooth:
      return fx::namedIcon("earbuds");
    case EqOutputKind::hdmi:
      return fx::namedIcon("monitor");
    default:
      return fx::namedIcon("speaker");
  }
}

namespace {

std::string kindLabel(EqOutputKind kind) {
  switch (kind) {
    case EqOutputKind::headphones:
      return "Wired headphones";
    case EqOutputKind::speakers:
      return "Speakers";
    case EqOutputKind::builtIn:
      return "Built-in";
    case EqOutputKind::bluetooth:
      return "Bluetooth";
    case EqOutputKind::usb:
      return "USB";
    case EqOutputKind::hdmi:
      return "HDMI";
    case EqOutputKind::other:
      return "Output";
  }
  return "Output";
}

}  // namespace

View eqGlyph(const fx::FxIconData& icon, double size, view::Color color) {
  return fx::FxIcon{.icon = icon, .size = size, .color = color};
}

View menuBox(View content, const std::string& label, double width, view::Insets inner) {
  return view::Semantics{.role = view::Role::group,
                         .label = label,
                         .child = Box{.width = width,
                                      .padding = inner,
                                      .fill = kMenuFill,
                                      .radius = 12,
                                      .border = {.width = 1, .color = kMenuBorder},
                                      .shadows = {{.color = 0x8C000000, .offset = {0, 18}, .blur = 40}},
                                      .clip = true,
                                      .child = std::move(content)}};
}

view::Point shapeMenuAt(double x, double y, double plotWidth) {
  return {std::clamp(x + 22, 4.0, std::max(4.0, plotWidth - kShapeMenuWidth - 4)), std::clamp(y - 20, 4.0, 30.0)};
}

// ---- Presets.

std::string newPresetName(const EqController& eq) {
  for (int k = 1;; ++k) {
    auto name = fmt::format("My preset {}", k);
    if (!eq.presetBands(name)) return name;
  }
}

bool saveNamed(EqPanelState& panel, const std::string& typed) {
  const auto name = std::string(base::text::trim(typed));
  if (name.empty() || isBuiltIn(name)) return false;
  panel.eq().savePreset(name);
  panel.editMenuTexts([](auto& texts) { texts.newPresetName.reset(); });
  return true;
}

View presetsMenu(EqPanelState& panel, const EqViewModel& vm) {
  auto& eq = panel.eq();
  const auto& profile = eq.editedProfile();
  const auto& texts = panel.menuTexts();
  auto* p = &panel;
  const auto apply = [p](const std::string& name) {
    p->eq().applyPreset(name);
    p->select(p->eq().editedBands().empty() ? std::nullopt : std::optional(0));
    p->closeMenu();
  };

  std::vector<View> yours{heading("YOURS")};
  if (texts.newPresetName) {
    yours.push_back(
        Box{.padding = view::Insets::horizontal(6),
            .child = fx::InlineName{.text = *texts.newPresetName,
                                    .label = "New preset name",
                                    .onDone = [p](const std::string& name) { return saveNamed(*p, name); },
                                    .onCancel = [p] { p->editMenuTexts([](auto& t) { t.newPresetName.reset(); }); },
                                    .style = eqText(13)}});
  }
  if (eq.userPresets().size() == 0 && !texts.newPresetName) {
    yours.push_back(Box{.padding = view::Insets{10, 2, 10, 8},
                        .align = view::Alignment::centerLeft(),
                        .child = view::Text{"Presets you save show here.", eqText(12, {.color = eqInkDim})}});
  }
  for (const auto& [name, bands] : eq.userPresets()) {
    if (texts.renaming == name) {
      yours.push_back(
          Box{.padding = view::Insets::horizontal(6),
              .child = fx::InlineName{.text = name,
                                      .label = "Rename " + name,
                                      .onDone =
                                          [p, from = name](const std::string& to) {
                                            p->eq().renamePreset(from, to);
                                            p->editMenuTexts([](auto& t) { t.renaming.reset(); });
                                            return true;
                                          },
                                      .onCancel = [p] { p->editMenuTexts([](auto& t) { t.renaming.reset(); }); },
                                      .style = eqText(13)}});
      continue;
    }
    const bool current = eq.isUserPreset(profile->preset) && profile->preset == name;
    std::vector<View> line{view::Flexible{.child = text(name, 13, eqInk, 500)}, view::Gap{8},
                           text(bandCount(bands.size()), 11.5, eqInkDim)};
    if (current)
      line.push_back(Box{.padding = view::Insets{6, 0, 0, 0}, .child = eqGlyph(fx::namedIcon("check"), 14, kCheck)});
    yours.push_back(
        Box{.padding = view::Insets::horizontal(4),
            .child = view::Row{
                .children = {view::Expanded{.child = MenuLine{.content = view::Row{.children = std::move(line)},
                                                              .label = name,
                                                              .onTap = [apply, name] { apply(name); },
                                                              .selected = current,
                                                              .height = 34}},
                             EqIconButton{.icon = fx::pencilIcon(),
                                          .onTap = [p, name] { p->editMenuTexts([&](auto& t) { t.renaming = name; }); },
                                          .semanticLabel = "Rename " + name,
                                          .boxSize = 30,
                                          .iconSize = 14},
                             EqIconButton{.icon = fx::namedIcon("trash"),
                                          .onTap = [p, name] { p->eq().deletePreset(name); },
                                          .semanticLabel = "Delete " + name,
                                          .boxSize = 30,
                                          .iconSize = 14}}}});
  }

  std::vector<View> builtIns;
  for (const auto& name : EqController::builtInPresetNames()) {
    const bool current = !eq.isUserPreset(profile->preset) && profile->preset == name;
    std::vector<View> line{view::Expanded{.child = text(name, 13, eqInk, 500)}};
    if (current) line.push_back(eqGlyph(fx::namedIcon("check"), 14, kCheck));
    builtIns.push_back(Box{.padding = view::Insets::horizontal(4),
                           .child = MenuLine{.content = view::Row{.children = std::move(line)},
                                             .label = name,
                                             .onTap = [apply, name] { apply(name); },
                                             .selected = current,
                                             .height = 32}});
  }

  const bool known = eq.presetBands(profile->preset).has_value();
  const bool user = eq.isUserPreset(profile->preset);
  std::optional<std::string> saveTip;
  if (isBuiltIn(profile->preset)) {
    saveTip = "Presets that came with the app can't be saved over. Save as new keeps your changes.";
  }
  std::vector<View> column = std::move(yours);
  column.push_back(Box{.height = 6});
  column.push_back(rule());
  column.push_back(heading("BUILT-IN"));
  column.push_back(
      Box{.maxHeight = 228,
          .child = view::Scroll{.segments = {view::Piece{.child = view::Column{.children = std::move(builtIns),
                                                                               .cross = view::CrossAxis::stretch,
                                                                               .shrink = true}}},
                                .shrink = true}});
  column.push_back(pillBar(
      EqPillButton{.label = "Revert",
                   .onTap = vm.modified && known ? view::Action([p] { p->eq().revert(); }) : nullptr},
      EqPillButton{.label = "Save",
                   .onTap = user && vm.modified
                                ? view::Action([p, name = profile->preset] { p->eq().savePreset(name); })
                                : nullptr},
      EqPillButton{.label = "Save as new",
                   .onTap = [p] { p->editMenuTexts([&](auto& t) { t.newPresetName = newPresetName(p->eq()); }); }},
      saveTip));
  return menuBox(view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch, .shrink = true},
                 "Presets", kPresetsMenuWidth, view::Insets{0, 4, 0, 0});
}

// ---- Correction.

std::string newCorrectionName(const EqController& eq, const EqCorrection& correction) {
  auto base = correction.source == "Yours" ? correction.model : correction.model + " (edited)";
  const auto& saved = eq.userCorrections();
  if (!saved.contains(base)) return base;
  for (int k = 2;; ++k) {
    auto name = fmt::format("{} {}", base, k);
    if (!saved.contains(name)) return name;
  }
}

base::Task<> importFile(EqPanelState& panel, std::optional<std::string> path) {
  // The plot's key lives exactly as long as the panel: once it is let go, the panel has gone.
  const auto shown = panel.plotKey();
  const auto alive = [&shown] { return shown.element() != nullptr; };
  if (!path) {
    auto chosen = co_await panel.context().stage().host().chooseFiles(
        {.title = "Import a correction", .patterns = {"*.txt"}, .filterName = "Equalizer text files"});
    if (chosen.empty() || !alive()) co_return;
    path = chosen.front();
  }
  std::optional<EqFileRead> read;
  try {
    read = co_await readCorrectionFile(*path);
  } catch (const std::exception&) {
  }
  if (!alive()) co_return;
  if (!read) {
    panel.editMenuTexts([](auto& t) { t.importMessage = "That file could not be read."; });
    co_return;
  }
  if (auto correction = read->correction()) panel.eq().setCorrection(std::move(correction));
  panel.editMenuTexts([&](auto& t) { t.importMessage = read->message(); });
}

namespace {

base::Task<> writeChosen(base::Task<std::vector<std::string>> chosen, EqCorrectionPtr correction) {
  const auto paths = co_await std::move(chosen);
  if (paths.empty()) co_return;
  co_await writeCorrectionFile(correction, paths.front());
}

base::Task<> nothing() { co_return; }

}  // namespace

base::Task<> exportCorrectionFile(view::Host& host, EqCorrectionPtr correction) {
  if (!correction) return nothing();
  return writeChosen(host.chooseFiles({.title = "Export the correction",
                                       .save = true,
                                       .suggestedName = correction->model + " ParametricEQ.txt",
                                       .patterns = {"*.txt"},
                                       .filterName = "Equalizer text files"}),
                     correction);
}

base::Task<> exportCorrection(EqPanelState& panel) {
  return exportCorrectionFile(panel.context().stage().host(), panel.eq().editedProfile()->correction);
}

namespace {

View inUseCard(EqPanelState& panel, const EqCorrection& c) {
  auto* p = &panel;
  const view::Color ink = c.on ? eqInk : eqInkDim;
  return Box{
      .height = 50,
      .margin = view::Insets{10, 0, 10, 8},
      .padding = view::Insets{12, 0, 6, 0},
      .fill = c.on ? kCardOn : view::Color(0xFF1A1A20),
      .radius = 9,
      .child = view::Row{
          .children = {
              view::Expanded{.child = view::Column{.children = {view::Row{.children = {view::Flexible{
                                                                                           .child = text(c.model, 13,
                                                                                                         ink, 600)},
                                                                                       view::Gap{8}, EqDot{.color = c.on ? kGreen : eqMuted, .diameter = 6},
                                                                                       view::Gap{5}, text(c.on ? "In use" : "Off", 11.5, ink)}},
                                                                view::Gap{4}, view::Row{.children = {DashSwatch{.color = eqViolet}, view::Gap{6}, view::Flexible{.child = text(c.source, 11.5, eqInkDim)}}}},
                                                   .cross = view::CrossAxis::start,
                                                   .shrink = true}},
              EqIconButton{.icon = fx::namedIcon("download"),
                           .onTap = [p] { base::spawn(exportCorrection(*p)); },
                           .semanticLabel = "Export as ParametricEQ.txt",
                           .tooltip = "Export as ParametricEQ.txt"},
              EqIconButton{.icon = fx::crossIcon(),
                           .onTap =
                               [p] {
                                 p->eq().setCorrection(nullptr);
                                 p->closeMenu();
                               },
                           .semanticLabel = "No correction",
                           .tooltip = "No correction"}}}};
}

View yoursTab(EqPanelState& panel, const EqCorrectionPtr& current) {
  auto* p = &panel;
  auto& eq = panel.eq();
  const auto& texts = panel.menuTexts();
  std::vector<View> rows;
  if (texts.newCorrectionName) {
    rows.push_back(
        Box{.padding = view::Insets::horizontal(6),
            .child = fx::InlineName{.text = *texts.newCorrectionName,
                                    .label = "New correction name",
                                    .onDone =
                                        [p](const std::string& name) {
                                          p->eq().saveCorrectionAs(name);
                                          p->editMenuTexts([&](auto& t) {
                                            t.newCorrectionName.reset();
                                            t.lastSavedCorrection = name;
                                            ++t.saveCount;
                                          });
                                          return true;
                                        },
                                    .onCancel = [p] { p->editMenuTexts([](auto& t) { t.newCorrectionName.reset(); }); },
                                    .style = eqText(13)}});
  }
  if (eq.userCorrections().size() == 0 && !texts.newCorrectionName) {
    rows.push_back(Box{.padding = view::Insets::all(10),
                       .align = view::Alignment::topLeft(),
                       .child = view::Text{"Corrections you save show here.", eqText(12.5, {.color = eqInkDim})}});
  }
  for (const auto& [name, saved] : eq.userCorrections()) {
    const auto n = saved ? saved->bands.size() : 0;
    std::vector<View> title{view::Flexible{.child = text(name, 13, eqInk, 500)}};
    if (texts.lastSavedCorrection == name) {
      title.push_back(view::Gap{6});
      title.push_back(view::View(EqSavedMark{}).keyed(view::Key(texts.saveCount)));
    }
    std::vector<View> line{view::Expanded{.child = view::Row{.children = std::move(title)}}, view::Gap{8}};
    line.push_back(text(fmt::format("{} {}", n, n == 1 ? "filter" : "filters"), 11.5, eqInkDim));
    rows.push_back(
        Box{.padding = view::Insets::horizontal(4),
            .child = view::Row{.children = {view::Expanded{.child = MenuLine{.content =
                                                                                 view::Row{.children = std::move(line)},
                                                                             .label = name,
                                                                             .onTap =
                                                                                 [p, name] {
                                                                                   p->eq().pickCorrection(name);
                                                                                   p->closeMenu();
                                                                                 },
                                                                             .selected = inUseIs(current, name),
                                                                             .height = 34}},
                                            EqIconButton{.icon = fx::namedIcon("trash"),
                                                         .onTap = [p, name] { p->eq().deleteCorrection(name); },
                                                         .semanticLabel = "Delete " + name,
                                                         .boxSize = 30,
                                                         .iconSize = 14}}}});
  }
  return view::Scroll{
      .segments = {view::Piece{
          .child = view::Column{.children = std::move(rows), .cross = view::CrossAxis::stretch, .shrink = true}}}};
}

View importTab(EqPanelState& panel) {
  auto* p = &panel;
  const auto& texts = panel.menuTexts();
  const bool over = texts.fileDragOver;
  View zone = view::Hover{.builder = [p, over](view::Context&, bool hovered) -> View {
    const view::Color border = over ? eqDeepViolet : hovered ? view::Color(0xFF5E5E6A) : view::Color(0xFF3A3A45);
    return view::Semantics{
        .role = view::Role::button,
        .label = "Drop a file here, or choose one",
        .onPress = [p] { base::spawn(importFile(*p)); },
        .child = view::Tap{
            .onTap = [p] { base::spawn(importFile(*p)); },
            .child = Box{
                .height = 150,
                .fill = over ? view::Color(0x1F7C5CFF) : view::Color::transparent,
                .radius = 10,
                .child = fx::DashedBorder{
                    .color = border,
                    .radius = 10,
                    .child = view::Center{
                        .child = view::ExcludeSemantics{
                            .child = view::Column{
                                .children = {eqGlyph(fx::namedIcon("download"), 22, eqViolet), view::Gap{10},
                                             view::Text{"Drop a file here, or choose one", eqText(13, {.weight = 500})},
                                             view::Gap{4},
                                             view::Text{"The file is read on this computer.",
                                                        eqText(11.5, {.color = eqInkDim})}},
                                .shrink = true}}}}}}};
  }};
  zone = view::DesktopDrop{.onFiles =
                               [p](const std::vector<std::string>& uris, view::Point) {
                                 p->editMenuTexts([](auto& t) { t.fileDragOver = false; });
                                 // Only the first file is read; further ones are left.
                                 const auto path = uris.empty() ? std::nullopt : base::uri::toPath(uris.front());
                                 if (!path) return false;
                                 base::spawn(importFile(*p, path->string()));
                                 return true;
                               },
                           .child = zone};

  std::vector<View> column{zone};
  if (texts.importMessage) {
    column.push_back(Box{.padding = view::Insets{2, 10, 2, 0},
                         .align = view::Alignment::centerLeft(),
                         .child = view::Semantics{.role = view::Role::text,
                                                  .label = *texts.importMessage,
                                                  .child = view::Text{*texts.importMessage, eqText(12.5)}}});
  }
  column.push_back(Box{.padding = view::Insets{2, 12, 2, 6},
                       .align = view::Alignment::centerLeft(),
                       .child = view::Text{"Works with", eqText(11.5, {.color = eqInkDim})}});
  const auto chip = [](const std::string& name) -> View {
    return Box{.margin = view::Insets{6, 0, 0, 0},
               .padding = view::Insets{6, 2, 6, 2},
               .fill = 0xFF1E1E25,
               .radius = 5,
               .child = view::Text{name, eqText(11, {.color = eqInkDim, .mono = true})}};
  };
  const std::string site = kCorrectionSite;
  View link = EqPress{.onTap =
                          [p, site] {
                            if (auto app = p->context().service<app::AppState>()) app->openInBrowser("https://" + site);
                          },
                      .face = [](view::Context&, bool hovered, bool) -> View {
                        const view::Color ink = hovered ? eqInk : view::Color(0xFFC9BCFF);
                        return view::Row{.children = {text("AutoEq", 12.5, ink, 500), view::Gap{4},
                                                      eqGlyph(fx::namedIcon("external-link"), 12, ink)},
                                         .shrink = true};
                      },
                      .radius = 4,
                      .semanticLabel = "AutoEq: get one for your headphones at " + site,
                      .tooltip = "Get one for your headphones at " + site};
  column.push_back(
      Box{.padding = view::Insets::horizontal(2),
          .child = view::Row{.children = {link, view::Gap{4}, chip("ParametricEQ.txt"), chip("FixedBandEQ.txt")}}});
  column.push_back(view::Gap{6});
  column.push_back(
      Box{.padding = view::Insets::horizontal(2),
          .child = view::Row{.children = {text("Equalizer APO", 12.5, eqInk, 500), view::Gap{4}, chip("config.txt")}}});
  return Box{.padding = view::Insets::horizontal(10),
             .child = view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch}};
}

}  // namespace

View correctionMenu(EqPanelState& panel, const EqViewModel& vm) {
  auto* p = &panel;
  auto& eq = panel.eq();
  const auto correction = eq.editedProfile()->correction;
  const auto& texts = panel.menuTexts();

  std::vector<View> title{view::Expanded{.child = text("Headphone correction", 15, eqInk, 600)}};
  if (correction) {
    title.push_back(EqSwitch{.value = correction->on,
                             .onChanged = [p](bool on) { p->eq().setCorrectionOn(on); },
                             .semanticLabel = "Headphone correction on"});
  }
  std::vector<View> column{
      Box{.height = 44, .padding = view::Insets::horizontal(12), .child = view::Row{.children = std::move(title)}}};
  if (correction) column.push_back(inUseCard(panel, *correction));

  column.push_back(Box{.padding = view::Insets{10, 0, 10, 8},
                       .child = EqSeg<EqCorrTab>{
                           .options = {{.value = EqCorrTab::yours, .label = "Yours"},
                                       {.value = EqCorrTab::all, .label = "All"},
                                       {.value = EqCorrTab::import, .label = "Import a file"}},
                           .selected = texts.corrTab,
                           .onChanged = [p](EqCorrTab tab) { p->editMenuTexts([&](auto& t) { t.corrTab = tab; }); },
                           .semanticLabel = "Correction from",
                           .style = {.optionHeight = 26, .expand = true}}});
  View body;
  switch (texts.corrTab) {
    case EqCorrTab::yours:
      body = yoursTab(panel, correction);
      break;
    case EqCorrTab::all:
      body = Box{
          .padding = view::Insets::horizontal(10),
          .child = EqHeadphoneSearch{
              .current = correction,
              .onPick =
                  [p](EqCorrectionPtr picked) {
                    p->eq().setCorrection(std::move(picked));
                    p->closeMenu();
                  },
              .pinned = eq.pinnedHeadphones(),
              .onPin = [p](const std::string& model, bool pinned) { p->eq().setPinned(model, pinned); },
              .openMenu = [p](view::Context& context, view::Point at,
                              std::vector<fx::FxMenuEntry> entries) { p->fxMenu(context, std::move(entries), at); }}};
      break;
    case EqCorrTab::import:
      body = importTab(panel);
      break;
  }
  column.push_back(Box{.height = kTabBodyHeight, .child = body});

  const bool fromList = correction && correction->source.starts_with(kEqListSource);
  column.push_back(pillBar(
      EqPillButton{.label = "Revert",
                   .onTap = vm.corrModified ? view::Action([p] { p->eq().revertCorrection(); }) : nullptr},
      EqPillButton{.label = "Save",
                   .onTap = correction && eq.isUserCorrection(correction) && correction->modified ? view::Action([p] {
                     const auto c = p->eq().editedProfile()->correction;
                     if (!c) return;
                     p->eq().saveCorrection();
                     p->editMenuTexts([&](auto& t) {
                       t.corrTab = EqCorrTab::yours;
                       t.lastSavedCorrection = c->model;
                       ++t.saveCount;
                     });
                   })
                                                                                                  : nullptr},
      EqPillButton{.label = "Save as new",
                   .onTap = correction ? view::Action([p] {
                     const auto c = p->eq().editedProfile()->correction;
                     if (!c) return;
                     p->editMenuTexts([&](auto& t) {
                       t.corrTab = EqCorrTab::yours;
                       t.newCorrectionName = newCorrectionName(p->eq(), *c);
                     });
                   })
                                       : nullptr},
      fromList ? std::optional<std::string>(
                     "Corrections that came with the app can't be saved over. Save as new keeps your changes.")
               : std::nullopt));
  return menuBox(view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch, .shrink = true},
                 "Headphone correction", kCorrectionMenuWidth);
}

// ---- Outputs.

namespace {

View outputRow(EqPanelState& panel, const EqOutput& output) {
  auto* p = &panel;
  auto& eq = panel.eq();
  const auto& profile = eq.profileFor(output.id);
  const bool inUse = output.id == eq.inUse().id;
  const bool editing = output.id == eq.editing().id;
  std::string detail = kindLabel(output.kind) + " · " + profile->preset;
  const auto preset = eq.presetBands(profile->preset);
  if (!preset || *preset != profile->bands) detail += ", modified";
  if (profile->correction) detail += " · Correction: " + profile->correction->model;

  std::vector<View> name{view::Flexible{.child = text(output.name, 13.5, eqInk, 600)}};
  if (inUse) {
    name.push_back(view::Gap{8});
    name.push_back(EqDot{.color = kLime, .diameter = 6});
    name.push_back(view::Gap{5});
    name.push_back(text("In use", 11.5, kLime, 500));
  }
  const std::string id = output.id;
  return Box{
      .height = 56,
      .margin = view::Insets{8, 0, 8, 4},
      .padding = view::Insets::horizontal(10),
      .fill = editing ? kEditingRow : view::Color::transparent,
      .radius = 9,
      .child = view::Row{
          .children = {Box{.width = 34,
                           .height = 34,
                           .align = view::Alignment::center(),
                           .fill = 0xFF1E1E25,
                           .radius = 8,
                           .child = eqGlyph(outputGlyph(output.kind), 18, 0xFFA1A1AC)},
                       view::Gap{12},
                       view::Expanded{.child = view::Column{.children = {view::Row{.children = std::move(name)},
                                                                         view::Gap{3}, text(detail, 11.5, eqInkDim)},
                                                            .cross = view::CrossAxis::start,
                                                            .shrink = true}},
                       view::Gap{10},
                       EqPillButton{.label = editing ? "Editing" : "Edit",
                                    .onTap =
                                        [p, id, editing] {
                                          if (!editing) p->eq().editOutput(id);
                                          p->closeMenu();
                                        },
                                    .height = 28,
                                    .background = editing ? view::Color(0x339D85FF) : view::Color(0xFF24242C),
                                    .border = editing ? eqDeepViolet : view::Color(0xFF34343E),
                                    .semanticLabel = (editing ? "Editing " : "Edit ") + output.name + " profile"}}}};
}

}  // namespace

View outputsMenu(EqPanelState& panel, const EqViewModel&) {
  std::vector<View> column{
      Box{.padding = view::Insets{14, 12, 14, 2},
          .align = view::Alignment::centerLeft(),
          .child = text("Outputs", 15, eqInk, 600)},
      Box{.padding = view::Insets{14, 0, 14, 8},
          .align = view::Alignment::centerLeft(),
          .child = view::Text{"Each output keeps its own profile. Kestrune switches profiles when the output changes.",
                              eqText(12, {.color = eqInkDim})}}};
  for (const auto& output : panel.eq().outputs()) column.push_back(outputRow(panel, output));
  column.push_back(EqHairline{.margin = view::Insets{0, 6, 0, 0}});
  column.push_back(
      Box{.padding = view::Insets{14, 4, 14, 12},
          .align = view::Alignment::centerLeft(),
          .child = view::Text{"New outputs start Flat. Wired outputs count too.", eqText(11.5, {.color = eqInkDim})}});
  return menuBox(view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch, .shrink = true},
                 "Outputs", kOutputsMenuWidth);
}

// ---- The band menu.

View shapeMenu(EqPanelState& panel, const EqViewModel& vm, int i) {
  if (i < 0 || i >= int(vm.bands.size())) return {};
  const auto& band = vm.bands[size_t(i)];
  auto* p = &panel;
  const auto put = [p, i](const std::function<EqBand(const EqBand&)>& change) {
    if (const auto now = p->bandAt(i)) p->setBand(i, change(*now));
  };
  std::vector<View> column{caption(fmt::format("BAND {}", i + 1))};
  for (EqShape shape : kEqShapes) {
    const bool current = band.shape == shape;
    column.push_back(MenuLine{
        .content = view::Row{.children = {Box{.width = 9,
                                              .height = 9,
                                              .fill = current ? kGreen : view::Color::transparent,
                                              .circle = true,
                                              .border = {.width = current ? 0.0 : 1.0, .color = 0xFF5E5E6A}},
                                          view::Gap{10},
                                          ShapeGlyph{.shape = shape, .width = 18, .color = current ? eqInk : eqInkDim},
                                          view::Gap{10}, text(std::string(labelOf(shape)), 13, eqInk, 500)}},
        .label = std::string(labelOf(shape)),
        .onTap = [put, shape] { put([shape](const EqBand& b) { return b.copyWith({.shape = shape}); }); },
        .selected = current,
        .height = 30});
  }
  column.push_back(EqHairline{});
  const bool cut = band.shape == EqShape::lowCut || band.shape == EqShape::highCut;
  EqSeg<int> slope{.options = {{.value = 12, .label = "12"},
                               {.value = 24, .label = "24"},
                               {.value = 48, .label = "48"},
                               {.value = 96, .label = "96"}},
                   .selected = band.slope,
                   .onChanged = cut ? std::function<void(int)>([put](int s) {
                     put([s](const EqBand& b) { return b.copyWith({.slope = s}); });
                   })
                                    : nullptr,
                   .semanticLabel = "Slope in dB per octave",
                   .style = {.mono = true}};
  column.push_back(view::Opacity{
      .opacity = cut ? 1.0 : 0.4,
      .child = Box{.padding = view::Insets{10, 2, 4, 2},
                   .child = view::Row{.children = {view::Expanded{.child = text("Slope", 13, eqInk, 500)}, slope}}}});
  column.push_back(EqHairline{});
  const bool soloed = vm.eq && vm.eq->solo() == i;
  column.push_back(MenuLine{.label = soloed ? "Stop solo" : "Solo this band", .onTap = [p, i] {
                              p->toggleSolo(i);
                              p->closeMenu();
                            }});
  column.push_back(MenuLine{.label = band.on ? "Turn band off" : "Turn band on", .onTap = [p, put] {
                              put([](const EqBand& b) { return b.copyWith({.on = !b.on}); });
                              p->closeMenu();
                            }});
  column.push_back(MenuLine{.label = "Delete band", .onTap = [p, i] { p->deleteBand(i); }, .textColor = kDanger});
  return menuBox(view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch, .shrink = true},
                 fmt::format("Band {}", i + 1), kShapeMenuWidth, view::Insets::all(6));
}

}  // namespace eq::ui
