/*
 * Turns picture bytes into pixels at the size they are shown at, keeps them, and shows them in a
 * box. A build calls request(), which takes a decoded picture from memory at once or spawns
 * load(); that awaits PictureCache::get(), whose produce() reads or fetches the bytes and decodes
 * them in a worker. The cache's maps and list have no lock: worker lambdas touch only the values
 * they captured, and all bookkeeping stays in the coroutines around them. load() then sets the
 * state, and the next build paints the picture.
 */
#include "view/picture.hpp"

#include <fstream>

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "base/uri.hpp"
#include "base/worker.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/canvas.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"

namespace view {

namespace {

// The size wanted, passed in to the loader's callback, and its answer: a width of -1 on return
// means the picture was refused as too large.
struct Target {
  int width, height;
};

// Runs inside the loader's write or close, once the header gave the size and before pixels are
// allocated. The larger ratio is taken so that both sides still cover the target: 4000 × 3000 for
// 400 × 400 gives f = max(0.1, 0.133) and decodes at 533 × 400.
void onSizePrepared(GdkPixbufLoader* loader, int w, int h, gpointer data) {
  auto* t = static_cast<Target*>(data);
  if (static_cast<long>(w) * h > kMaxPicturePixels) {
    // A callback cannot stop the loader, so the decode shrinks to one pixel and decodeFitted()
    // throws afterwards.
    gdk_pixbuf_loader_set_size(loader, 1, 1);
    t->width = -1;
    return;
  }
  // Decode no larger than needed: formats that can (JPEG) decode straight at the smaller size.
  const double f = std::max(static_cast<double>(t->width) / w, static_cast<double>(t->height) / h);
  // Smaller pictures decode at their own size; the composite step does the enlarging.
  if (f < 1)
    gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(w * f + 0.5)),
                               std::max(1, static_cast<int>(h * f + 0.5)));
}

}  // namespace

Image decodeFitted(const std::string& bytes, int width, int height, Fit fit, double scale) {
  width = std::max(1, width);
  height = std::max(1, height);
  Target target{width, height};
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &target);
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  // A loader must be closed before it is released, even after a failed write. The error is passed
  // only when the write succeeded, since GLib wants an empty one and the first failure has filled
  // it already.
  ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
  GdkPixbuf* pb = ok && target.width > 0 ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns the pixbuf, so a reference of our own must be taken before the loader goes.
  if (pb) g_object_ref(pb);
  g_object_unref(loader);
  if (error) g_error_free(error);
  // Tested before `pb`, which is null for a refused picture too.
  if (target.width < 0) throw std::runtime_error("the picture is too large");
  if (!pb) throw std::runtime_error("not a picture");

  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  // Scales are taken from the decoded size, which may already be reduced. `fill` keeps the two
  // apart and so stretches; the other fits use one for both sides.
  double sx = static_cast<double>(width) / w, sy = static_cast<double>(height) / h;
  if (fit == Fit::cover || fit == Fit::coverHigh) sx = sy = std::max(sx, sy);
  if (fit == Fit::contain) sx = sy = std::min(sx, sy);
  // Under `contain` the result takes the picture's shape instead of gaining margins: 800 × 400
  // asked for at 200 × 200 comes out as 200 × 100.
  const int outW = fit == Fit::contain ? std::max(1, static_cast<int>(w * sx + 0.5)) : width;
  const int outH = fit == Fit::contain ? std::max(1, static_cast<int>(h * sy + 0.5)) : height;
  GdkPixbuf* out = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, outW, outH);
  // A new pixbuf holds arbitrary memory; clearing it to transparent lets the composite keep the
  // picture's own alpha.
  gdk_pixbuf_fill(out, 0);
  // The part cut off, shared above and below: half each, or under `coverHigh` 0.35 above and 0.65 below.
  const double above = fit == Fit::coverHigh ? 0.35 : 0.5;
  // Negative offsets crop. A 400 × 600 picture covering 400 × 400 under `coverHigh` gets oy = -200
  // * 0.35 = -70, losing 70 rows above and 130 below.
  const double ox = (outW - w * sx) / 2, oy = (outH - h * sy) * above;
  gdk_pixbuf_composite(pb, out, 0, 0, outW, outH, ox, oy, sx, sy, GDK_INTERP_HYPER, 255);
  g_object_unref(pb);

  std::vector<std::uint32_t> px(static_cast<std::size_t>(outW) * static_cast<std::size_t>(outH));
  const guchar* in = gdk_pixbuf_read_pixels(out);
  const int stride = gdk_pixbuf_get_rowstride(out);
  for (int y = 0; y < outH; ++y) {
    for (int x = 0; x < outW; ++x) {
      const guchar* p = in + static_cast<std::ptrdiff_t>(y) * stride + x * 4;
      const std::uint32_t a = p[3];
      // Colours are multiplied by alpha, rounded to nearest, as the pixels are packed with alpha
      // in the top byte: 255 at alpha 128 becomes 128, so no colour exceeds its alpha.
      auto pre = [a](guchar c) { return static_cast<std::uint32_t>((c * a + 127) / 255); };
      px[static_cast<std::size_t>(y) * static_cast<std::size_t>(outW) + static_cast<std::size_t>(x)] =
          (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
    }
  }
  g_object_unref(out);
  return Image::fromPixels(outW, outH, px, scale);
}

// ---- PictureCache ----

void prune(const std::filesystem::path& folder, std::size_t limit) {
  // The least recently written files go first until the folder fits its limit again.
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> files;
  std::uintmax_t total = 0;
  std::error_code ec;
  for (auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    // Only files named as diskPath() names them are counted or removed; anything else in the
    // folder is left alone.
    if (!entry.is_regular_file(ec) || entry.path().extension() != ".img") continue;
    total += entry.file_size(ec);
    files.emplace_back(entry.last_write_time(ec), entry.path());
  }
  if (total <= limit) return;
  std::sort(files.begin(), files.end());
  for (auto& [when, path] : files) {
    if (total <= limit) break;
    // The size is read while the file still exists, and subtracted only if the removal worked.
    const auto size = std::filesystem::file_size(path, ec);
    if (std::filesystem::remove(path, ec)) total -= size;
  }
}

PictureCache::PictureCache(Options options) : options_(std::move(options)), bound_(options_.memoryBytes) {
  // The picture loaders are found once, here on the UI thread, before workers decode concurrently.
  g_slist_free(gdk_pixbuf_get_formats());
  if (!options_.diskFolder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options_.diskFolder, ec);
  }
}

// Named by the key alone, while memory slots also hold size and fit: one file of undecoded bytes
// serves every size without another fetch.
std::filesystem::path PictureCache::diskPath(const std::string& key) const {
  return options_.diskFolder / (base::digestHex(base::DigestKind::sha256, key) + ".img");
}

// Leaves the order of use as it is; only get() moves a kept picture to the front.
std::optional<Image> PictureCache::cached(const std::string& key, int width, int height, Fit fit) const {
  auto it = memory_.find(Slot{key, width, height, static_cast<int>(fit)});
  if (it == memory_.end()) return std::nullopt;
  return it->second.first;
}

// The bound only grows. With `windowsKept` 10, a 1000 × 800 window at scale 2 has 3.2 million
// pixels of 4 bytes, so the bound becomes 128,000,000 bytes, above the default of 96 MiB.
void PictureCache::shownIn(Size size, double scale) {
  if (options_.windowsKept <= 0) return;
  const double pixels = std::max(0.0, size.width * scale) * std::max(0.0, size.height * scale);
  bound_ = std::max(bound_, static_cast<std::size_t>(options_.windowsKept * pixels * 4));
}

// Keeps `memory_` and `order_` holding the same slots, newest first in the list, with `used_` the
// sum of their bytes.
void PictureCache::remember(const Slot& slot, const Image& image) {
  // A second entry for one slot would count its bytes twice and leave a list node that no map
  // entry points to.
  if (memory_.count(slot)) return;
  order_.push_front(slot);
  memory_[slot] = {image, order_.begin()};
  used_ += image.bytes();
  // The newest picture stays even when it alone exceeds the bound.
  while (used_ > bound_ && order_.size() > 1) {
    const Slot last = order_.back();
    auto it = memory_.find(last);
    used_ -= it->second.first.bytes();
    memory_.erase(it);
    order_.pop_back();
  }
}

base::Task<Image> PictureCache::get(std::string uri, std::string key, int width, int height, Fit fit, double scale) {
  if (key.empty()) key = uri;
  const Slot slot{key, width, height, static_cast<int>(fit)};
  if (auto it = memory_.find(slot); it != memory_.end()) {
    // Splicing moves the node without invalidating the iterator stored in `memory_`.
    order_.splice(order_.begin(), order_, it->second.second);
    co_return it->second.first;
  }
  // Views asking for the same picture at the same size share one fetch and decode.
  if (auto it = inFlight_.find(slot); it != inFlight_.end()) {
    auto same = it->second;
    co_return co_await std::move(same);
  }
  auto task = produce(uri, key, width, height, fit, scale);
  inFlight_.emplace(slot, task);
  // The failure is held back until the slot has left `inFlight_`; otherwise later requests would
  // join the failed task instead of trying again.
  std::exception_ptr failure;
  Image image;
  try {
    image = co_await std::move(task);
  } catch (...) {
    failure = std::current_exception();
  }
  inFlight_.erase(slot);
  if (failure) std::rethrow_exception(failure);
  remember(slot, image);
  co_return image;
}

base::Task<Image> PictureCache::produce(std::string uri, std::string key, int width, int height, Fit fit,
                                        double scale) {
  // A picture on this computer is read where it lies, never copied into the disk cache.
  if (auto local = base::uri::toPath(uri)) {
    co_return co_await base::runInWorker([path = *local, width, height, fit, scale] {
      return decodeFitted(base::readFile(path), width, height, fit, scale);
    });
  }
  // Bytes from the disk cache, else fetched (and kept there).
  std::optional<std::string> bytes;
  const bool disk = !options_.diskFolder.empty();
  if (disk) {
    const auto path = diskPath(key);
    bytes = co_await base::runInWorker([path] { return base::readFileIfExists(path); });
  }
  // Must be settled before the fetch fills `bytes`: what came from disk is not written back.
  const bool keep = disk && !bytes;
  if (!bytes) {
    if (!options_.fetch) throw std::runtime_error("no way to fetch pictures");
    bytes = co_await options_.fetch(uri);
  }
  auto decode = [width, height, fit, scale](std::string data) {
    return base::runInWorker(
        [data = std::move(data), width, height, fit, scale] { return decodeFitted(data, width, height, fit, scale); });
  };
  if (!keep) co_return co_await decode(std::move(*bytes));
  // Fetched bytes are kept only once they made a picture: an error page or a cut-off answer kept on disk would stand
  // in for the picture in every later run.
  Image image = co_await decode(*bytes);
  // Not awaited, so the picture does not wait for the disk.
  base::spawn(base::runInWorker(
      [path = diskPath(key), folder = options_.diskFolder, limit = options_.diskBytes, data = std::move(*bytes)] {
        base::writeFileAtomic(path, data);
        prune(folder, limit);
      }));
  co_return image;
}

// ---- the view ----

namespace {

class PictureState final : public State<Picture> {
 protected:
  void updated(const Picture& previous) override {
    // The key names the picture: a URI that only carries a new token (a new salt) is the same picture.
    auto keyOf = [](const Picture& p) { return p.key.empty() ? p.uri : p.key; };
    // `wanted_` is cleared because it holds no fit: after a change of fit alone, request() would
    // take the picture as already asked for.
    if (keyOf(previous) != keyOf(view()) || previous.fit != view().fit) {
      image_ = Image();
      arrived_ = false;
      failed_ = false;
      wanted_ = {};
    }
  }
  View build(Context&) override {
    return LayoutBuilder{[this](Context& c, const Constraints& cons) { return shown(c, cons); }};
  }

 private:
  View shown(Context& c, const Constraints& cons) {
    const Picture& p = view();
    Size box{p.width.value_or(cons.boundedWidth() ? cons.maxWidth : 0),
             p.height.value_or(cons.boundedHeight() ? cons.maxHeight : 0)};
    box = cons.constrain(box);
    const double scale = c.stage().scale();
    // Rounded up to whole device pixels: 33.3 logical pixels at scale 1.5 are 49.95, so 50 are
    // asked for.
    const int w = static_cast<int>(std::ceil(box.width * scale)), h = static_cast<int>(std::ceil(box.height * scale));
    // Comes before `image_` is read, as a memory hit sets it at once and shows in this same build.
    if (w > 0 && h > 0 && !p.uri.empty()) request(c, w, h, scale);
    View content = failed_ && p.failed ? p.failed : p.placeholder;
    if (image_) {
      const Image img = image_;
      const Size logical = img.logicalSize();
      View picture = CustomPaint{.painter = [img, logical](Canvas& canvas, Size s) {
        // Drawn centred at its own size, never scaled; after a resize the former picture stays
        // this way until the new one arrives.
        const Point at{(s.width - logical.width) / 2, (s.height - logical.height) / 2};
        canvas.drawImage(img, Rect::of(at, logical));
      }};
      content = picture;
      // `arrived_` is set only by load(), so a picture found in memory on the first request does
      // not fade.
      if (p.fadeIn.count() > 0 && arrived_) {
        content = Stack{.children = {p.placeholder, AnimatedOpacity{.opacity = shownOnce_ ? 1.0 : 0.0,
                                                                    .duration = p.fadeIn,
                                                                    .curve = curves::easeOut,
                                                                    .child = picture}},
                        .fit = StackFit::expand};
        if (!shownOnce_) {
          // Built once at 0, then at 1: the opacity glides between the two builds.
          shownOnce_ = true;
          afterFrame();
        }
      }
    }
    return Box{.width = box.width, .height = box.height, .radius = p.radius, .clip = p.radius > 0, .child = content};
  }

  void request(Context& c, int w, int h, double scale) {
    const Picture& p = view();
    const std::string key = p.key.empty() ? p.uri : p.key;
    const auto want = std::tuple{key, w, h};
    // Builds repeat often; this keeps each from starting a load, and a failed picture from being
    // retried until its key, size or fit changes.
    if (want == wanted_) return;
    wanted_ = want;
    auto cache = c.service<PictureCache>();
    if (!cache) return;
    cache->shownIn(c.stage().windowSize(), c.stage().scale());
    if (auto hit = cache->cached(key, w, h, p.fit)) {
      image_ = *hit;
      return;
    }
    base::spawn(load(cache, p.uri, key, w, h, p.fit, scale, ++generation_));
  }

  base::Task<> load(std::shared_ptr<PictureCache> cache, std::string uri, std::string key, int w, int h, Fit fit,
                    double scale, std::uint64_t generation) {
    Image image;
    try {
      image = co_await cache->get(uri, key, w, h, fit, scale);
    } catch (const std::exception& e) {
      base::log("picture not shown: {}", e.what());
    }
    // The view may have left the tree, or a later load may have begun, during the wait; such a
    // result is dropped.
    if (!mounted() || generation != generation_) co_return;
    if (!image) {
      // Without a `failed` view the placeholder stays, so no rebuild is needed.
      if (view().failed) setState([&] { failed_ = true; });
      co_return;
    }
    setState([&] {
      image_ = image;
      arrived_ = true;
      shownOnce_ = false;
    });
  }

  void afterFrame() {
    // The weak pointer is tested before `this` is used, as the state may be gone when the frame
    // ends.
    context().afterFrame([weak = std::weak_ptr<StateBase>(base::sharedFrom(static_cast<StateBase*>(this))), this] {
      if (weak.lock() && mounted()) setState();
    });
  }

  Image image_;
  bool failed_ = false;
  bool arrived_ = false;
  bool shownOnce_ = false;
  std::tuple<std::string, int, int> wanted_;
  std::uint64_t generation_ = 0;
};

}  // namespace

std::shared_ptr<StateBase> Picture::createState() const { return base::make<PictureState>(); }

}  // namespace view
