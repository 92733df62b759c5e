#include "visualizer/presetview.hpp"

#include <cairo.h>

#include "base/object.hpp"
#include "view/embed/presetview.hpp"
#include "view/image.hpp"

namespace visualizer {

namespace {

/// A frame the plug-in lets the picture hold; released when the picture's surface goes, on whatever thread.
struct HeldFrame {
  const KestrunePresetview* channel;
  KestrunePresetviewFrame frame;
};

const cairo_user_data_key_t kHeldKey{};

/// The frame as a picture, without copying its pixels: they stay the plug-in's until the picture goes.
view::Image pictureOf(const KestrunePresetview* channel, KestrunePresetviewFrame frame) {
  auto* held = new HeldFrame{channel, frame};
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      const_cast<unsigned char*>(frame.pixels), CAIRO_FORMAT_RGB24, static_cast<int>(frame.width),
      static_cast<int>(frame.height), static_cast<int>(frame.width) * 4);
  cairo_surface_set_user_data(surface, &kHeldKey, held, [](void* data) {
    auto* h = static_cast<HeldFrame*>(data);
    h->channel->releaseFrame(&h->frame);
    delete h;
  });
  view::Image image = view::ImageSurface::wrap(surface, 1);
  cairo_surface_destroy(surface);
  return image;
}

}  // namespace

PresetviewMissing::PresetviewMissing()
    : PresetviewError("plug-in-missing", "The visualizer's render plug-in is not installed.") {}

std::shared_ptr<Presetview> Presetview::create(const KestrunePresetview* channel, int width, int height,
                                               std::optional<std::string> texturePath) {
  if (!channel) throw PresetviewMissing();
  KestrunePresetviewCreate args{};
  channel->createDefaults(&args);
  args.width = width;
  args.height = height;
  args.texturePath = texturePath ? texturePath->c_str() : nullptr;
  args.fps = kFps;
  args.transition = kTransition;
  // The handle exists before the view so that its first frame finds it.
  std::shared_ptr<Presetview> handle(new Presetview(channel, 0));
  args.onFrame = &Presetview::onFrame;
  args.user = handle.get();
  handle->id_ = channel->create(&args);
  return handle;
}

Presetview::Presetview(const KestrunePresetview* channel, std::int64_t id)
    : channel_(channel), id_(id), texture_(base::make<view::TextureSource>()) {}

Presetview::~Presetview() { dispose(); }

void Presetview::check(int status) const {
  if (status != KESTRUNE_PRESETVIEW_OK)
    throw PresetviewError(channel_->errorCode(status), channel_->errorMessage(status));
}

void Presetview::addPcm(std::span<const float> samples) {
  if (disposed_) return;
  KestrunePresetviewState state{};
  check(channel_->addPcm(id_, samples.data(), samples.size(), &state));
  loaded_ = state.loaded;
  taken_ = state.taken;
  loadError_ = state.loadError ? std::optional<std::string>(state.loadError) : std::nullopt;
  error_ = state.error ? std::optional<std::string>(state.error) : std::nullopt;
}

std::int64_t Presetview::loadPreset(std::span<const std::uint8_t> bytes, bool smooth) {
  if (disposed_) return 0;
  static constexpr std::uint8_t kNothing = 0;
  std::int64_t request = 0;
  // An empty file is still a file: the plug-in refuses only a missing one.
  check(channel_->loadPreset(id_, bytes.empty() ? &kNothing : bytes.data(), bytes.size(), smooth ? 1 : 0, &request));
  return request;
}

void Presetview::resize(int width, int height) {
  if (disposed_) return;
  check(channel_->resize(id_, width, height));
}

void Presetview::dispose() {
  if (disposed_) return;
  disposed_ = true;
  // After this no frame mark reaches the handle.
  channel_->dispose(id_);
}

void Presetview::onFrame(void* user) {
  auto* self = static_cast<Presetview*>(user);
  if (self->disposed_) return;
  KestrunePresetviewFrame frame{};
  if (self->channel_->takeFrame(self->id_, &frame) != KESTRUNE_PRESETVIEW_OK || !frame.hold) return;
  self->texture_->publish(pictureOf(self->channel_, frame));
}

}  // namespace visualizer
