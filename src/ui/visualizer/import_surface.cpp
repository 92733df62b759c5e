/*
 * Draws the area where presets are added and runs one import at a time. Dropped files and the file
 * chooser both end in run, which sets busy_, passes the paths to the view's presets and keeps the
 * result in report_. From these two fields build picks one of three contents: progress, report or
 * invitation. Callbacks and resumed coroutines reach the state through a weak pointer and check
 * that it is still mounted, because an import can outlast the surface.
 */
#include "ui/visualizer/import_surface.hpp"

#include "base/uri.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/view_helpers.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/drag.hpp"
#include "view/flex.hpp"
#include "view/host.hpp"
#include "view/semantics.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace ui::visualizer {

namespace {

using view::View;

// Only exactly 1 takes the singular, so 0 reads "0 presets".
std::string counted(std::int64_t n, const char* one, const char* many) {
  return fx::groupedNumber(n) + " " + (n == 1 ? one : many);
}

// Puts a space only between sentences, so whichever one comes first starts without a gap.
void joined(std::string& text, const std::string& more) {
  if (!text.empty()) text += ' ';
  text += more;
}

class ImportSurfaceState final : public view::State<ImportSurface> {
 protected:
  View build(view::Context& c) override {
    const auto& fx = theme::fxOf(c);
    const auto titleStyle = fx.cardTitle;
    const auto textStyle = fx.cardSub;
    const view::TextOptions centred{.align = view::TextAlign::center};
    std::vector<View> column;
    // busy_ is checked before report_, so progress has precedence over any report.
    if (busy_) {
      column = {fx::FxSpinner{.size = 22}, view::Gap{12}, view::Text{"Saving presets…", titleStyle, centred}};
      // No total is known until the first progress call, and the line is left out rather than
      // reading "0 of 0". The tabular digits keep it from shifting sideways as the numbers change.
      if (total_ > 0)
        column.push_back(view::Text{fx::groupedNumber(handled_) + " of " + fx::groupedNumber(total_),
                                    textStyle.withFeature("tnum"), centred});
    } else if (report_) {
      const auto words = importReportText(*report_);
      // One saved preset is enough for the check mark, even if others failed; the text below then
      // names the failures.
      const bool saved = report_->saved >= 1;
      column = {
          fx::FxIcon{.icon = fx::namedIcon(saved ? "circle-check" : "info"),
                     .size = 26,
                     .color = saved ? fx.colors.accent : fx.colors.muted},
          view::Gap{10},
          view::Text{words.title, titleStyle, centred},
          view::Gap{4},
          view::Text{words.text, textStyle, centred},
          view::Gap{16},
          view::Row{.children = {fx::FxPill{.label = "Done", .onTap = view().onDone, .primary = true, .height = 34},
                                 view::Gap{8},
                                 fx::FxPill{.label = "Add more",
                                            .onTap = act(
                                                [](ImportSurfaceState& s) { s.setState([&] { s.report_.reset(); }); }),
                                            .height = 34}},
                    .main = view::MainAxis::center,
                    .shrink = true}};
    } else {
      column = {
          fx::FxIcon{
              .icon = fx::namedIcon("upload"), .size = 26, .color = dragging_ ? fx.colors.accent : fx.colors.muted},
          view::Gap{10}, view::Text{dragging_ ? "Drop to add" : "Drop presets here", titleStyle, centred}, view::Gap{4},
          view::Text{"MilkDrop .milk files, or folders of them", textStyle, centred}, view::Gap{16},
          // The keyboard's way in, where a drop needs the pointer.
          fx::FxPill{.label = "Choose files",
                     .readAs = "Choose preset files to add",
                     .onTap = act([](ImportSurfaceState& s) { base::spawn(s.choose()); }),
                     .height = 34}};
    }
    View area = view::AnimatedBox{
        .box = {.padding = view::Insets::all(24),
                .align = view::Alignment::center(),
                .fill = dragging_ ? fx.colors.accent.withOpacity(0.12) : fx.colors.raised.withOpacity(0.5),
                .radius = 12,
                .child = view::Column{.children = std::move(column), .main = view::MainAxis::center, .shrink = true}},
        .duration = fx.motion.hover};
    area = fx::DashedBorder{
        .color = dragging_ ? fx.colors.accent : fx.colors.border, .radius = 12, .child = std::move(area)};
    auto self = base::weakFrom(this);
    return view::Semantics{
        .role = view::Role::group,
        .label = "Add presets",
        .child = view::DesktopDrop{.onFiles =
                                       [self](const std::vector<std::string>& uris, view::Point) {
                                         // The result tells the drop target whether the files were
                                         // taken: true once an import is spawned, false when the
                                         // surface is gone, an import is running or nothing usable
                                         // was dropped.
                                         auto s = self.lock();
                                         if (!s || !s->mounted() || s->busy_) return false;
                                         std::vector<std::string> paths;
                                         // Items that cannot be turned into a file path are
                                         // skipped, so a mixed drop still imports its files.
                                         for (const auto& uri : uris)
                                           if (auto path = base::uri::toPath(uri)) paths.push_back(path->string());
                                         if (paths.empty()) return false;
                                         base::spawn(s->run(std::move(paths)));
                                         return true;
                                       },
                                   .onOver =
                                       [self](bool over) {
                                         // The wanted state is compared with the current one
                                         // first, so repeated calls with the same answer rebuild
                                         // nothing.
                                         auto s = self.lock();
                                         // No drop is taken while an import runs, so nothing lights up then.
                                         if (s && s->mounted() && s->dragging_ != (over && !s->busy_))
                                           s->setState([&] { s->dragging_ = over && !s->busy_; });
                                       },
                                   .child = std::move(area)}};
  }

 private:
  // Wraps a step for a button so that a tap does nothing once the surface is gone. The step is a
  // plain function pointer and can capture nothing, so it gets the state only through its
  // argument.
  view::Action act(void (*step)(ImportSurfaceState&)) {
    auto self = base::weakFrom(this);
    return [self, step] {
      if (auto s = self.lock(); s && s->mounted()) step(*s);
    };
  }

  base::Task<> choose() {
    // Taken before the wait, because the surface may close while the chooser is open. After the
    // co_await only self is used to reach the state.
    auto self = base::weakFrom(this);
    auto chosen = co_await context().stage().host().chooseFiles(
        {.title = "Add presets", .multiple = true, .patterns = {"*.milk", "*.MILK"}, .filterName = "MilkDrop presets"});
    auto s = self.lock();
    // busy_ is tested again since a drop may have started an import while the chooser was open. An
    // empty answer means that nothing was chosen.
    if (!s || !s->mounted() || s->busy_ || chosen.empty()) co_return;
    co_await s->run(std::move(chosen));
  }

  base::Task<> run(std::vector<std::string> paths) {
    // Checked here for both ways in, before any field changes, so a refused call leaves the
    // surface as it was.
    if (busy_ || paths.empty() || !view().presets) co_return;
    // The old report and counts go together with the change to busy, so a new import does not
    // start out with the last one's total.
    setState([&] {
      busy_ = true;
      report_.reset();
      handled_ = total_ = 0;
    });
    auto self = base::weakFrom(this);
    // Held in the coroutine's own frame, as the view it comes from may be gone before the import
    // ends.
    auto presets = view().presets;
    // Progress reaches the state through the weak pointer, so calls that arrive after the surface
    // has closed are ignored.
    const auto result = co_await presets->import(std::move(paths), [self](std::int64_t done, std::int64_t total) {
      if (auto s = self.lock(); s && s->mounted())
        s->setState([&] {
          s->handled_ = done;
          s->total_ = total;
        });
    });
    auto s = self.lock();
    if (!s || !s->mounted()) co_return;
    // Both fields change in one setState, so the surface goes from progress straight to the report
    // without showing the invitation between them.
    s->setState([&] {
      s->busy_ = false;
      s->report_ = result;
    });
  }

  bool dragging_ = false;
  bool busy_ = false;
  // Both counts stay 0 from the start of an import until its first progress call.
  std::int64_t handled_ = 0;
  std::int64_t total_ = 0;
  // Empty when there is no result to show; "Add more" empties it to bring the invitation back.
  std::optional<::visualizer::MilkdropImport> report_;
};

}  // namespace

// Chooses the wording from the counts alone. Saved 3, already 1 and no failures give the title
// "Saved 3 presets" and a text that says the originals can be removed and "1 was there already."
ImportReportText importReportText(const ::visualizer::MilkdropImport& r) {
  ImportReportText out;
  std::string textures;
  if (r.failedTextures > 0) textures = counted(r.failedTextures, "texture", "textures") + " could not be copied.";
  // Tests the sum of all three preset counts, so presets that were there already or failed still
  // count as found.
  if (r.saved + r.already + r.failed == 0) {
    out.title = "No presets found";
    out.text = "Drop .milk files, or folders that have them in.";
  } else if (r.saved > 0 || r.failed > 0) {
    // Also covers an import where every copy failed: with 2 failures the title is "Saved 0
    // presets" and the text "2 could not be copied."
    out.title = "Saved " + counted(r.saved, "preset", "presets");
    // Said only when every copy was made, so that no original is removed for a copy that is not there.
    if (r.failed == 0 && r.failedTextures == 0)
      out.text = "They are in your presets folder now, so you can remove the originals.";
    if (r.already > 0)
      joined(out.text, fx::groupedNumber(r.already) + " " + (r.already == 1 ? "was" : "were") + " there already.");
    if (r.failed > 0) joined(out.text, fx::groupedNumber(r.failed) + " could not be copied.");
  } else {
    // Nothing was saved and nothing failed here, so r.already is at least 1.
    out.title = "Already in your presets";
    out.text =
        std::string(r.already == 1 ? "That preset is" : "Those presets are") + " in your presets folder already.";
  }
  // Texture failures are added last and in every case, even when no preset was found.
  if (!textures.empty()) joined(out.text, textures);
  return out;
}

std::shared_ptr<view::StateBase> ImportSurface::createState() const { return base::make<ImportSurfaceState>(); }

}  // namespace ui::visualizer
