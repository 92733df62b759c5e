/*
 * Draws one artwork in whatever box the layout gives it, and works out up to five tint colours
 * from a picture's pixels. A build measures the box, asks the PictureCache for a copy at exactly
 * that device size, and paints whatever picture is held meanwhile; a load that finishes later
 * stores its picture and triggers another build. Because boxes and addresses change while loads
 * run, a generation counter decides which answer still counts. Palettes take their own path: a 48
 * × 48 copy from the same cache, its bytes counted on a worker, and the finished task kept per
 * key. Both paths name pictures by artKey, so a changed token does not cause a second load.
 */
#include "ui/fx/art.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/log.hpp"
#include "base/redact.hpp"
#include "base/worker.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/shadow.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/picture.hpp"
#include "view/stage.hpp"

namespace fx {

using view::Color;
using view::View;

std::string artKey(const std::string& uri) { return base::withoutSecrets(uri); }

// ---- FxArt ----

std::optional<int> FxArt::decodeWidthFor(double width, double pixelRatio) {
  // Rejects NaN and infinity before the cast to int, which would be undefined for them. Otherwise
  // 100 logical pixels at a ratio of 1.5 are 150 device pixels, or 2.34 steps of 64, which rounds
  // up to 192.
  if (!std::isfinite(width) || width <= 0) return std::nullopt;
  return static_cast<int>(std::ceil(width * pixelRatio / 64) * 64);
}

std::optional<int> FxArt::decodeWidthFor(view::Context& context, double width) {
  return decodeWidthFor(width, context.stage().scale());
}

void FxArt::preload(view::Context& context, const std::string& uri, view::Size size) {
  auto cache = context.service<view::PictureCache>();
  const double scale = context.stage().scale();
  // Rounded up the same way as in FxArtState::shown, and asked for with the same key and fit
  // below: a differing size would fill a cache entry that the card never looks up.
  const int w = static_cast<int>(std::ceil(size.width * scale)), h = static_cast<int>(std::ceil(size.height * scale));
  if (!cache || uri.empty() || w <= 0 || h <= 0) return;
  if (cache->cached(artKey(uri), w, h, view::Fit::cover)) return;
  // The task is a parameter, not a capture, so it lives in the coroutine's own frame and outlasts
  // the temporary lambda.
  base::spawn([](base::Task<view::Image> load) -> base::Task<> {
    try {
      co_await std::move(load);
    } catch (const std::exception&) {
    }
  }(cache->get(uri, artKey(uri), w, h, view::Fit::cover, scale)));
}

namespace {

bool isLocal(const std::string& uri) { return uri.rfind("file:", 0) == 0; }

// Holds the picture on screen and the request behind it. The picture may belong to an earlier size
// or, for local files, to the previous address until the new one arrives.
class FxArtState final : public view::State<FxArt> {
 protected:
  void init() override {
    // Starts at 1, the end of the fade, so that a picture found in memory on the first build shows
    // in full.
    fade_ = std::make_shared<view::Animation>(context(), FxArt::kLoadingFadeOut, 1.0);
    // A picture that has faded in covers its box: built again, the box leaves out the shadow under it.
    faded_ = fade_->onStatus([this](view::Animation::Status status) {
      if (status == view::Animation::Status::completed && mounted() && image_ && image_.opaque()) setState();
    });
  }
  void updated(const FxArt& previous) override {
    // Only a failed picture reacts to a new attempt. Clearing wanted_ is what lets the next build
    // ask again, since request() ignores a repeat of the same key and size.
    if (failed_ && previous.attempt != view().attempt) {
      failed_ = false;
      wanted_ = {};
      ++generation_;
    }
    if (previous.uri == view().uri) return;
    // An address that differs only in its credentials names the same picture, so the one shown
    // stays and nothing is loaded again.
    const bool sameKey = previous.uri && view().uri && artKey(*previous.uri) == artKey(*view().uri);
    if (sameKey) return;
    // A local picture stays on screen until the next one is there; a fetched one gives way to the loading box.
    if (!view().uri || !isLocal(*view().uri)) image_ = view::Image();
    failed_ = false;
    wanted_ = {};
    ++generation_;
  }
  void dispose() override {
    faded_ = {};
    fade_.reset();
  }

  View build(view::Context&) override {
    // The decode size depends on the box, which is known only during layout, so the real building
    // happens in shown().
    return view::LayoutBuilder{[this](view::Context& c, const view::Constraints& cons) { return shown(c, cons); }};
  }

 private:
  View shown(view::Context& c, const view::Constraints& cons) {
    const FxArt& art = view();
    const auto& colors = theme::fxOf(c).colors;
    view::Size box = cons.biggest();
    const double scale = c.stage().scale();
    const int w = static_cast<int>(std::ceil(box.width * scale)), h = static_cast<int>(std::ceil(box.height * scale));
    View content;
    bool opaque = false;
    if (!art.uri || art.uri->empty() || failed_) {
      content = placeholder(art, colors, box);
    } else {
      // Must come before the lines below: on a cache hit it replaces image_ at once, and both the
      // opaque test and the painter's captured copy need the new picture.
      if (w > 0 && h > 0) request(c, *art.uri, w, h, scale);
      // Every fade starts with a build (a new picture), so a picture shown in full here stays so until the next.
      opaque = image_ && image_.opaque() && fade_->value() >= 1 && image_.logicalSize().width >= box.width &&
               image_.logicalSize().height >= box.height;
      content = view::CustomPaint{
          .painter =
              [img = image_, fade = fade_, ground = colors.hover](view::Canvas& canvas, view::Size s) {
                const double v = fade ? fade->value() : 1;
                const double under = 1 - view::curves::easeOut(v);
                // One animation of 1000 ms drives two fades. The ground thins out over all of it,
                // while the picture's share is scaled by 1000 / 150 and capped at 1: at 75 ms v is
                // 0.075 and the picture is halfway through its curve, and from 150 ms on it is
                // fully drawn.
                const double over =
                    view::curves::easeIn(std::min(1.0, v * FxArt::kLoadingFadeOut.count() / FxArt::kFadeIn.count()));
                if (!img || under > 0) canvas.fillRect(view::Rect::of({}, s), ground.withOpacity(img ? under : 1));
                if (!img) return;
                canvas.drawImage(img, placed(img.logicalSize(), s), over);
              },
          .repaint = fade_};
    }
    std::vector<view::Shadow> shadows;
    if (art.shadow) shadows.push_back(boxShadow(Color(0x47000000), {0, 6}, 18));
    return view::Box{.width = box.width,
                     .height = box.height,
                     .radius = art.oval ? 0 : art.radius,
                     .circle = art.oval,
                     .shadows = std::move(shadows),
                     .opaqueChild = opaque,
                     .clip = true,
                     .child = content};
  }

  /// Where the picture goes in a box of `size`: centred at its own size, which covers the box. One decoded for a
  /// smaller box before is stretched to cover this one until its own size is there, rather than shown small.
  static view::Rect placed(view::Size picture, view::Size size) {
    // Half a logical pixel of slack, so that a tiny difference from rounding does not cause a
    // picture of the right size to be scaled.
    constexpr double kRounding = 0.5;
    if (picture.width > 0 && picture.height > 0 &&
        (picture.width < size.width - kRounding || picture.height < size.height - kRounding)) {
      // The larger ratio covers both sides: a 100 × 100 picture in a 200 × 150 box grows by 2 to
      // 200 × 200 and is placed at (0, -25), the clip cutting 25 off the top and bottom.
      const double grow = std::max(size.width / picture.width, size.height / picture.height);
      picture = {picture.width * grow, picture.height * grow};
    }
    return view::Rect::of({(size.width - picture.width) / 2, (size.height - picture.height) / 2}, picture);
  }

  static View placeholder(const FxArt& art, const theme::FxColors& colors, view::Size box) {
    const FxIconData& glyph = art.icon.paths.empty() ? discIcon() : art.icon;
    return view::Box{.align = view::Alignment::center(),
                     .fill = colors.hover,
                     .child = FxIcon{.icon = glyph,
                                     .size = std::max(1.0, box.width * FxArt::kGlyphShare),
                                     .color = colors.faint,
                                     .strokeWidth = kIconStroke}};
  }

  // Runs on every build, so it returns at once unless the key or the device size changed. It is
  // called from within a build, which is why a cache hit sets image_ directly, without setState.
  void request(view::Context& c, const std::string& uri, int w, int h, double scale) {
    const std::string key = artKey(uri);
    auto want = std::tuple{key, w, h};
    if (want == wanted_) return;
    wanted_ = want;
    // A load for the size the box had before must not land after this one: its picture would show small.
    ++generation_;
    auto cache = c.service<view::PictureCache>();
    if (!cache) return;
    if (auto hit = cache->cached(key, w, h, view::Fit::cover)) {
      image_ = *hit;
      fade_->setValue(1);
      return;
    }
    base::spawn(load(cache, uri, key, w, h, scale, generation_));
  }

  // Takes its strings by value because the coroutine outlives the build that started it.
  base::Task<> load(std::shared_ptr<view::PictureCache> cache, std::string uri, std::string key, int w, int h,
                    double scale, std::uint64_t generation) {
    view::Image image;
    bool failed = false;
    try {
      image = co_await cache->get(uri, key, w, h, view::Fit::cover, scale);
    } catch (const std::exception&) {
      failed = true;
    }
    // While this waited, the view may have gone or a newer request, address or attempt may have
    // raised generation_; such an answer is dropped, failures included.
    if (!mounted() || generation != generation_) co_return;
    if (failed || !image) {
      setState([&] { failed_ = true; });
      // The callback is copied out now and runs after the frame, and only if this state still
      // exists by then.
      if (auto onFailed = view().onFailed) {
        context().afterFrame([onFailed, weak = weakFrom()] {
          if (weak.lock()) onFailed();
        });
      }
      co_return;
    }
    const bool fadeIn = view().fade && !isLocal(uri);
    setState([&] { image_ = image; });
    if (fadeIn) {
      fade_->setValue(0);
      fade_->forward();
    } else {
      fade_->setValue(1);
    }
  }

  std::weak_ptr<StateBase> weakFrom() { return base::sharedFrom(static_cast<StateBase*>(this)); }

  std::shared_ptr<view::Animation> fade_;
  base::Subscription faded_;
  view::Image image_;
  // While set, the placeholder shows and build asks for nothing; a new attempt or a new address
  // clears it.
  bool failed_ = false;
  // Key, width and height last asked for. The empty value never equals a real request, whose width
  // and height are above zero.
  std::tuple<std::string, int, int> wanted_;
  std::uint64_t generation_ = 0;
};

}  // namespace

std::shared_ptr<view::StateBase> FxArt::createState() const { return base::make<FxArtState>(); }

// ---- palettes ----

std::vector<std::uint32_t> quantisePalette(std::span<const std::uint8_t> rgba) {
  struct Bucket {
    long count = 0;
    long r = 0, g = 0, b = 0;
  };
  // Six steps for each channel, 6 × 6 × 6 = 216 cubes. The pixel (255, 128, 0) falls into steps 5,
  // 3 and 0, so into cube 5 × 36 + 3 × 6 + 0 = 198.
  std::array<Bucket, 216> buckets{};
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    if (rgba[i + 3] < 128) continue;
    const int r = rgba[i], g = rgba[i + 1], b = rgba[i + 2];
    const int cube = (r * 6 / 256) * 36 + (g * 6 / 256) * 6 + (b * 6 / 256);
    auto& bucket = buckets[static_cast<std::size_t>(cube)];
    ++bucket.count;
    bucket.r += r;
    bucket.g += g;
    bucket.b += b;
  }
  struct Scored {
    double score;
    int r, g, b;
  };
  std::vector<Scored> scored;
  for (const auto& bucket : buckets) {
    if (bucket.count == 0) continue;
    const double n = static_cast<double>(bucket.count);
    const double mr = bucket.r / n, mg = bucket.g / n, mb = bucket.b / n;
    const double hi = std::max({mr, mg, mb}), lo = std::min({mr, mg, mb});
    const double saturation = hi > 0 ? (hi - lo) / hi : 0;
    const double luminance = (0.299 * bucket.r + 0.587 * bucket.g + 0.114 * bucket.b) / n / 255;
    // Nearly black and nearly white cubes count for a quarter, so that borders and paper do not
    // crowd out the colours.
    const double weight = luminance < 0.08 || luminance > 0.95 ? 0.25 : 1;
    // Pixel count times vividness: a grey cube gets the factor 0.4 and a fully saturated one 2.0,
    // so a vivid colour beats a grey covering up to five times its area.
    scored.push_back({n * (saturation * 1.6 + 0.4) * weight, static_cast<int>(bucket.r / bucket.count),
                      static_cast<int>(bucket.g / bucket.count), static_cast<int>(bucket.b / bucket.count)});
  }
  std::sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
  std::vector<Scored> chosen;
  for (const auto& s : scored) {
    if (chosen.size() == 5) break;
    const bool apart = std::all_of(chosen.begin(), chosen.end(), [&](const Scored& c) {
      const int dr = s.r - c.r, dg = s.g - c.g, db = s.b - c.b;
      // Squared distance, so 1600 means at least 40 apart. With (200, 40, 40) chosen, (220, 60,
      // 60) is at 1200 and is skipped, while (230, 70, 70) is at 2700 and is taken. Going from the
      // best score down, the stronger of two similar colours wins.
      return dr * dr + dg * dg + db * db >= 1600;
    });
    if (apart) chosen.push_back(s);
  }
  auto luma = [](const Scored& c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; };
  std::sort(chosen.begin(), chosen.end(), [&](const Scored& a, const Scored& b) { return luma(a) < luma(b); });
  std::vector<std::uint32_t> out;
  out.reserve(chosen.size());
  for (const auto& c : chosen)
    out.push_back(0xFF000000u | (static_cast<std::uint32_t>(c.r) << 16) | (static_cast<std::uint32_t>(c.g) << 8) |
                  static_cast<std::uint32_t>(c.b));
  return out;
}

std::vector<std::uint8_t> straightRgba(const view::Image& image) {
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()) * 4);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const std::uint32_t p = image.pixel(x, y);
      const std::uint32_t a = p >> 24;
      // Undoes the premultiplication with rounding: a channel of 64 at alpha 128 gives (16320 +
      // 64) / 128 = 128. Alpha 0 is handled first to avoid dividing by zero, and the cap keeps a
      // channel larger than its alpha from wrapping in the byte.
      auto straight = [a](std::uint32_t c) {
        return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
      };
      out.push_back(straight((p >> 16) & 0xFF));
      out.push_back(straight((p >> 8) & 0xFF));
      out.push_back(straight(p & 0xFF));
      out.push_back(static_cast<std::uint8_t>(a));
    }
  }
  return out;
}

std::vector<std::uint32_t> paletteFromEncoded(const std::string& bytes) {
  try {
    return quantisePalette(straightRgba(view::decodeFitted(bytes, kPaletteEdge, kPaletteEdge, view::Fit::fill, 1)));
  } catch (const std::exception&) {
    return {};
  }
}

ArtPalette::ArtPalette(std::shared_ptr<view::PictureCache> pictures) : pictures_(std::move(pictures)) {}

base::Task<std::vector<Color>> ArtPalette::of(std::string uri) {
  std::string key = artKey(uri);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  auto task = compute(std::move(uri), key);
  // The task itself is stored, not its result, before anyone has awaited it; that is how a second
  // request finds the first one's work. compute() catches its errors, so a stored task yields an
  // empty list rather than throwing.
  cache_.emplace(std::move(key), task);
  return task;
}

base::Task<std::vector<Color>> ArtPalette::compute(std::string uri, std::string key) {
  std::vector<Color> colors;
  try {
    // The picture reduced to 48 × 48 through the shared cache (its disk cache and fetch), then counted on a
    // worker.
    const view::Image small = co_await pictures_->get(uri, key, kPaletteEdge, kPaletteEdge, view::Fit::fill, 1);
    // The pixels are copied out here, before the worker starts, so the worker touches only its own
    // 9216 bytes and never the shared picture.
    auto values = co_await base::runInWorker([rgba = straightRgba(small)] { return quantisePalette(rgba); });
    for (auto v : values) colors.emplace_back(v);
  } catch (const std::exception& e) {
    base::log("palette not made: {}", e.what());
  }
  co_return colors;
}

}  // namespace fx
