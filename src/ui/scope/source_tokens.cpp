/*
 * Builds the shared text styles from two makers, one for the interface face and one for the
 * monospaced face, so a change to ui() or monoStyle() reaches every named style based on it. It
 * also draws the spinner and the kind tile, and shortens a line by measuring candidate texts in
 * the style they will be drawn in.
 */
#include "ui/scope/source_tokens.hpp"

#include "theme/text_styles.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/source_mark.hpp"
#include "ui/fx/tip.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"

namespace ui::scope {

using view::View;

namespace {

constexpr base::Duration kSpinnerTurn{900};
const fx::FxIconData kArc{{"M21 12a9 9 0 1 1-9-9"}, {}};
const fx::FxIconData kFolder{{"M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"}, {}};
const fx::FxIconData kCloud{{"M17.5 19H9a7 7 0 1 1 6.71-9h1.79a4.5 4.5 0 1 1 0 9Z"}, {}};

TextStyle monoStyle(double size, double lineHeight, Color color) {
  // The tnum feature gives all digits the same width, so numbers line up and do not shift as they
  // change.
  return theme::makeStyle("GeistMono", 400, size, lineHeight, {.color = color}).withFeature("tnum");
}

// Owns the animation, created once in init() so that rebuilding the view does not restart the
// turn.
class SpinnerState final : public view::State<SourceSpinner> {
 protected:
  void init() override {
    turn_ = std::make_shared<view::Animation>(context(), kSpinnerTurn);
    turn_->repeat();
  }
  View build(view::Context&) override {
    const auto s = view();
    const auto turn = turn_;
    // Only this inner builder runs on each tick. It holds copies of the view's values and of the
    // animation pointer, so it does not reach back into the state.
    return view::Listen{
        .notifier = turn, .builder = [s, turn](view::Context&) -> View {
          return view::Transform{
              .matrix = view::Matrix::rotation(turn->value() * 2 * 3.14159265358979323846),
              .child = fx::FxIcon{.icon = kArc, .size = s.size, .color = s.color, .strokeWidth = s.stroke}};
        }};
  }

 private:
  std::shared_ptr<view::Animation> turn_;
};

}  // namespace

TextStyle SourceTokens::ui(double size, double lineHeight, Color color, int weight) {
  return theme::makeStyle("Geist", weight, size, lineHeight, {.color = color});
}
TextStyle SourceTokens::mono(Color color, double lineHeight) { return monoStyle(11, lineHeight, color); }
TextStyle SourceTokens::footerItem() { return ui(13, 16); }
TextStyle SourceTokens::row(Color color) { return ui(13, 16, color); }
TextStyle SourceTokens::groupName() { return ui(13, 16, 0xFFEDEDF2, 600); }
TextStyle SourceTokens::count(Color color) { return mono(color, 14); }
TextStyle SourceTokens::issueTitleStyle() { return ui(12, 16, 0xFFFFC48F, 500); }
TextStyle SourceTokens::issueReasonStyle() { return ui(12, 16, 0xFFF3E3D3); }
TextStyle SourceTokens::issuePathStyle() { return mono(0xFFD6BFA8, 15); }
TextStyle SourceTokens::onlyButtonStyle() { return ui(11, 14); }
TextStyle SourceTokens::triggerLine1() { return ui(13, 16, 0xFFEDEDF2, 500); }
TextStyle SourceTokens::triggerLine2(Color color) { return ui(12, 15, color); }

std::vector<view::Shadow> SourceTokens::rowDotGlow(Color color) {
  // A tight glow at about 70 percent opacity (179 of 255) lies with a wider, fainter one at about
  // 25 percent (64 of 255).
  return {{.color = color.withAlpha(179), .blur = 6, .spread = 1},
          {.color = color.withAlpha(64), .blur = 14, .spread = 2}};
}

std::string fitKeepingSuffix(const std::string& detail, const std::string& keepSuffix, const TextStyle& style,
                             double width) {
  const auto fits = [&](const std::string& text) { return view::measureText(text, style).width <= width; };
  // The caller must pass a detail that ends in keepSuffix, as only the lengths are compared. The
  // length test also keeps the subtraction below from wrapping around.
  if (keepSuffix.empty() || fits(detail) || detail.size() < keepSuffix.size()) return detail;
  const std::string head = detail.substr(0, detail.size() - keepSuffix.size());
  // Candidates are cut between characters only.
  std::vector<std::size_t> ends = {0};
  // A UTF-8 continuation byte has the form 10xxxxxx, so no cut is allowed before one. A head of
  // "né" takes three bytes and gives the ends 0, 1 and 3.
  for (std::size_t i = 1; i <= head.size(); ++i)
    if (i == head.size() || (static_cast<unsigned char>(head[i]) & 0xC0) != 0x80) ends.push_back(i);
  const auto candidate = [&](std::size_t k) {
    // Trailing spaces go, so the ellipsis follows the last visible character directly.
    auto text = head.substr(0, ends[k]);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text + "\u2026" + keepSuffix;
  };
  std::size_t lo = 0, hi = ends.size() - 1;
  while (lo < hi) {
    // Rounds up so that lo = mid always advances: with lo 3 and hi 4, rounding down would try 3
    // forever.
    const std::size_t mid = (lo + hi + 1) / 2;
    if (fits(candidate(mid)))
      lo = mid;
    else
      hi = mid - 1;
  }
  // When not even the shortest candidate fits, lo is still 0 and the result is the ellipsis and
  // the suffix, wider than asked.
  return candidate(lo);
}

std::shared_ptr<view::StateBase> SourceSpinner::createState() const { return std::make_shared<SpinnerState>(); }

View KindTile::build(view::Context&) const {
  auto mark = ::shell::kindMark(kind);
  // A kind whose logo the program does not draw gets the plain tile.
  if (mark && !fx::SourceMark::has(*mark)) mark.reset();
  const auto label = ::shell::kindLabel(kind);
  View tile = mark ? View(view::Box{.width = 16,
                                    .height = 16,
                                    .align = view::Alignment::center(),
                                    .radius = 4,
                                    .clip = true,
                                    .child = fx::SourceMark{.kind = *mark, .size = 15}})
                   : View(view::Box{.width = 16,
                                    .height = 16,
                                    .align = view::Alignment::center(),
                                    .fill = 0xFF2C2C34,
                                    .radius = 4,
                                    .child = fx::FxIcon{.icon = kind == ::shell::SourceKind::folders ? kFolder : kCloud,
                                                        .size = 11,
                                                        .color = Color(0xFFC4C4CC),
                                                        .strokeWidth = 2.4}});
  // A kind without a label gets no tip and is hidden from assistive technology, which would have
  // nothing to read.
  if (!label) return view::Semantics{.hidden = true, .child = tile};
  return view::Semantics{.role = view::Role::image,
                         .label = *label,
                         .child = fx::FxTip{.text = *label, .side = fx::TipSide::bottom, .child = tile}};
}

}  // namespace ui::scope
