#include "ui/fx/format_badge.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "base/text.hpp"
#include "state/app_settings.hpp"
#include "state/track_columns.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/labels.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/text.hpp"

namespace fx {

using view::Box;
using view::View;

namespace {

constexpr double kTagRadius = 4;
constexpr double kCodecGap = 8;
constexpr double kDash = 3;
constexpr double kDashGap = 2.5;
constexpr base::Duration kRollGlide{300};
const char* const kDot = "\u00B7";
/// A tag's texts are single lines that are never cut: a candidate that does not fit is not chosen.
constexpr view::TextOptions kTagLine{.maxLines = 1, .wrap = false};

std::string rateText(int rate) {
  if (rate % 1000 == 0) return fmt::format("{}", rate / 1000);
  return fmt::format("{:.1f}", rate / 1000.0);
}

/// The figures of a candidate and its bit rate; no figures at all is the codec alone.
struct Candidate {
  std::string figures;
  std::optional<std::string> bitrate;
  bool hasFigures() const { return !figures.empty() || bitrate; }
  std::string text() const {
    if (!bitrate) return figures;
    if (figures.empty()) return *bitrate;
    return figures + kDot + *bitrate;
  }
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

Candidate candidateOf(const std::string& main, const std::string& codec, std::optional<std::string> bitrate) {
  return {base::text::trimmed(main.substr(std::min(main.size(), codec.size()))), std::move(bitrate)};
}

/// Laid-out tag texts, made once per text, size and colour and shared by the measuring of the candidates and the
/// views that draw them, so that a candidate takes exactly the width it was measured at and a track change shapes
/// no text twice. UI thread only. A screen shows a few dozen tags; past the bound the cache starts afresh (views
/// keep the layouts they hold).
constexpr std::size_t kLayoutsKept = 512;

const view::TextLayout& tagLayout(const std::string& text, double size, view::Color color) {
  static std::unordered_map<std::string, view::TextLayout> layouts;
  std::string key = fmt::format("{}|{:08x}|{}", size, color.argb, text);
  if (auto found = layouts.find(key); found != layouts.end()) return found->second;
  if (layouts.size() >= kLayoutsKept) layouts.clear();
  const auto style = theme::monoAt(size, color, 500);
  return layouts.emplace(std::move(key), view::TextLayout(text, style, kTagLine)).first->second;
}

/// One text of a tag, drawn from its shared layout.
View tagText(const std::string& text, double size, view::Color color) {
  return view::Text{.text = text,
                    .style = theme::monoAt(size, color, 500),
                    .options = kTagLine,
                    .laidOut = tagLayout(text, size, color)};
}

/// Which parts of a format tag show.
struct FormatTagOptions {
  bool show = true;
  bool bitrate = true;
  bool sampleRate = true;
  bool colours = true;
  friend bool operator==(const FormatTagOptions&, const FormatTagOptions&) = default;
};

/// The parts of the format tag that the settings above `context` show; all of them without settings.
FormatTagOptions optionsOf(view::Context& context) {
  if (!context.service<state::AppSettings>()) return {};
  return context.selectService<state::AppSettings>([](state::AppSettings& s) {
    return FormatTagOptions{s.showFormat(), s.showFormatBitrate(), s.showFormatSampleRate(), s.formatColours()};
  });
}

/// The outline of the figures cell: square on the left (where it meets the codec block, whose column is left
/// out), round on the right, solid or dashed.
void paintTagBorder(view::Canvas& canvas, view::Size size, view::Color color, bool dashed) {
  canvas.save();
  canvas.clipRect({1, 0, size.width - 1, size.height});
  const view::Rect r{0.5, 0.5, size.width - 1, size.height - 1};
  view::Stroke stroke{.width = 1, .color = color};
  if (dashed) stroke.dashes = {kDash, kDashGap};
  canvas.strokeRounded(r, view::Radii::right(kTagRadius), stroke);
  canvas.restore();
}

struct Look {
  theme::FxCap cap;
  view::Color figureInk;
  view::Color hiResFill;
  bool hiRes;
  bool lossy;
};

View drawCandidate(const FormatBadge& badge, const std::string& codec, const Candidate& c, const Look& look,
                   const theme::FxColors& colors) {
  auto wrap = [&badge](const std::string& key, View piece) { return badge.roll ? badge.roll(key, piece) : piece; };
  View block = wrap(codec, Box{.padding = {4, 3, 4, 3},
                               .fill = look.cap.fill,
                               .corners = c.hasFigures() ? view::Radii::left(kTagRadius) : view::Radii::all(kTagRadius),
                               .child = tagText(codec, badge.size, look.cap.ink)});
  if (!c.hasFigures()) return block;
  const bool padRight = badge.outline || look.hiRes;
  View figures;
  if (!badge.roll) {
    figures = tagText(c.text(), badge.size, look.figureInk);
  } else {
    std::vector<View> pieces;
    if (!c.figures.empty()) pieces.push_back(wrap(c.figures, tagText(c.figures, badge.size, look.figureInk)));
    const bool dot = !c.figures.empty() && c.bitrate;
    pieces.push_back(wrap(dot ? "dot:1" : "dot:0",
                          dot ? tagText(kDot, badge.size, look.figureInk) : View(Box{.width = 0, .height = 0})));
    if (c.bitrate) pieces.push_back(wrap(*c.bitrate, tagText(*c.bitrate, badge.size, look.figureInk)));
    figures = view::Row{.children = pieces, .shrink = true};
  }
  Box cell{.padding = {5, 3, padRight ? 5.0 : 0.0, 3},
           .fill = look.hiRes ? look.hiResFill : view::Color::transparent,
           .corners = view::Radii::right(kTagRadius),
           .child = figures};
  View cellView = badge.roll ? View(view::AnimatedBox{.box = cell, .duration = kRollGlide}) : View(cell);
  if (!look.hiRes && badge.outline) {
    const bool dashed = look.lossy;
    const view::Color border = colors.border;
    cellView = view::CustomPaint{
        .foreground = [dashed, border](view::Canvas& canvas,
                                       view::Size size) { paintTagBorder(canvas, size, border, dashed); },
        .child = cellView};
  }
  return view::Row{.children = {block, view::Flexible{.child = cellView}}, .shrink = true};
}

/// The size a candidate is drawn at: the codec block beside the figures cell, whose texts are those `drawCandidate`
/// lays out (the figures in their pieces when they roll), with the same paddings.
view::Size candidateSize(const FormatBadge& badge, const std::string& codec, const Candidate& c, const Look& look) {
  const auto codecSize = tagLayout(codec, badge.size, look.cap.ink).size();
  double width = codecSize.width + kCodecGap;
  double height = codecSize.height;
  if (c.hasFigures()) {
    std::vector<std::string> pieces;
    if (!badge.roll) {
      pieces = {c.text()};
    } else {
      if (!c.figures.empty()) pieces.push_back(c.figures);
      if (!c.figures.empty() && c.bitrate) pieces.push_back(kDot);
      if (c.bitrate) pieces.push_back(*c.bitrate);
    }
    for (const auto& piece : pieces) {
      const auto pieceSize = tagLayout(piece, badge.size, look.figureInk).size();
      width += pieceSize.width;
      height = std::max(height, pieceSize.height);
    }
    width += 5 + (badge.outline || look.hiRes ? 5 : 0);
  }
  return {width, height + 6};
}

/// How the badge's parts are coloured under the settings.
Look lookOf(const FormatBadge& badge, const FormatTagOptions& options, const theme::FxColors& colors) {
  const auto family = options.colours ? theme::codecFamilyOf(badge.codec) : theme::CodecFamily::other;
  const auto tier = state::formatTierOf(badge.bitDepth, badge.codec, badge.sampleRate);
  return Look{.cap = colors.cap(family),
              .figureInk = tier == state::FormatTier::hiRes      ? colors.hiResInk(family)
                           : tier == state::FormatTier::lossless ? colors.muted
                                                                 : colors.faint,
              .hiResFill = colors.hiResTint(family),
              .hiRes = tier == state::FormatTier::hiRes,
              .lossy = tier == state::FormatTier::lossy};
}

}  // namespace

FormatBadge FormatBadge::track(const kz::Track& track, double size, bool fit, bool outline) {
  return {.codec = track->codec,
          .bitrate = track->bitrate,
          .sampleRate = track->sampleRate,
          .bitDepth = track->bitDepth,
          .size = size,
          .fit = fit,
          .outline = outline};
}

std::pair<std::string, std::optional<std::string>> FormatBadge::partsFor(std::optional<int> bitDepth,
                                                                         std::optional<std::string> codec,
                                                                         std::optional<int> sampleRate, bool showRate,
                                                                         std::optional<int> bitrate, bool showBitrate) {
  const std::string c = upperCase(codec.value_or(""));
  if (c.empty()) return {"", std::nullopt};
  std::optional<std::string> r;
  if (showRate && sampleRate.value_or(0) >= 1) r = rateText(*sampleRate);
  std::optional<int> d;
  const auto tier = state::formatTierOf(bitDepth, codec, sampleRate);
  if (tier != state::FormatTier::lossy && bitDepth.value_or(0) >= 1) d = bitDepth;
  std::string figures;
  if (d && r) {
    figures = fmt::format(" {}/{}", *d, *r);
  } else if (r) {
    figures = " " + *r;
  } else if (d) {
    figures = fmt::format(" {}-bit", *d);
  }
  std::optional<std::string> rate;
  if (showBitrate && bitrate.value_or(0) > 0) rate = fmt::format("{}", *bitrate);
  return {c + figures, rate};
}

std::string FormatBadge::labelFor(std::optional<int> bitDepth, std::optional<std::string> codec,
                                  std::optional<int> sampleRate) {
  return partsFor(bitDepth, std::move(codec), sampleRate, true, std::nullopt, false).first;
}

double FormatBadge::width(view::Context& context) const {
  const auto options = optionsOf(context);
  const auto [main, rate] = partsFor(bitDepth, codec, sampleRate, options.sampleRate, bitrate, options.bitrate);
  if (!options.show || main.empty()) return 0;
  const std::string codecText = upperCase(codec.value_or(""));
  return candidateSize(*this, codecText, candidateOf(main, codecText, rate),
                       lookOf(*this, options, theme::fxOf(context).colors))
      .width;
}

View FormatBadge::build(view::Context& context) const {
  const auto options = optionsOf(context);
  const auto [main, rate] = partsFor(bitDepth, codec, sampleRate, options.sampleRate, bitrate, options.bitrate);
  if (!options.show || main.empty()) return Box{.width = 0, .height = 0};
  const auto& fx = theme::fxOf(context);
  const Look look = lookOf(*this, options, fx.colors);
  const std::string codecText = upperCase(codec.value_or(""));
  const Candidate full = candidateOf(main, codecText, rate);
  if (!fit) return drawCandidate(*this, codecText, full, look, fx.colors);

  std::vector<Candidate> candidates = {full};
  const auto add = [&candidates](Candidate c) {
    if (!c.hasFigures()) c = {};
    if (std::find(candidates.begin(), candidates.end(), c) == candidates.end()) candidates.push_back(std::move(c));
  };
  const auto withoutRate = candidateOf(partsFor(bitDepth, codec, sampleRate, false).first, codecText, rate);
  add(withoutRate);
  if (!withoutRate.figures.empty()) add({withoutRate.figures, std::nullopt});
  add({});
  // Each candidate is measured here with the layouts its views then draw; the choice waits for the space the
  // layout gives.
  std::vector<view::Size> sizes;
  sizes.reserve(candidates.size());
  for (const auto& c : candidates) sizes.push_back(candidateSize(*this, codecText, c, look));
  const FormatBadge self = *this;
  const auto colors = fx.colors;
  return view::LayoutBuilder{.builder = [self, codecText, candidates, sizes, look, colors](
                                            view::Context&, const view::Constraints& k) -> View {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (sizes[i].width <= k.maxWidth + 0.01 && sizes[i].height <= k.maxHeight + 0.01) {
        return drawCandidate(self, codecText, candidates[i], look, colors);
      }
    }
    return view::ScaleDown{.align = view::Alignment::centerRight(),
                           .child = drawCandidate(self, codecText, candidates.back(), look, colors)};
  }};
}

}  // namespace fx
