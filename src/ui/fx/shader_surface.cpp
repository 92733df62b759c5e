/*
 * Loads fragment programs and draws them off screen, showing the result as a texture. A
 * ShaderSurface shares its renderer and Status with the drawing coroutine, so a frame under way
 * does not depend on the surface living on. The busy flag lets one drawFrame run at a time, with
 * at most one still waiting behind it. RouteSettling reads the page's entry and covering
 * animations, so a backdrop can tell when to draw and how strongly to show.
 */
#include "ui/fx/shader_surface.hpp"

#include <cmath>
#include <map>

#include "base/files.hpp"
#include "base/worker.hpp"
#include "ui/fx/data_files.hpp"
#include "view/animation.hpp"
#include "view/navigator.hpp"
#include "view/texture.hpp"

namespace fx {

base::Task<std::string> shaderProgram(std::string name) {
  // Programs are read once per run and shared by every view (UI thread only).
  static std::map<std::string, base::Task<std::string>> programs;
  if (auto it = programs.find(name); it != programs.end()) return it->second;
  // The name is a parameter and not a capture, so it lives in the coroutine's own frame; a capture
  // would go with the lambda when this function returns.
  auto load = [](std::string name) -> base::Task<std::string> {
    const auto path = dataFile(name);
    if (!path) throw std::runtime_error("the shader program " + name + " is missing");
    co_return co_await base::runInWorker([file = *path] { return base::readFile(file); });
  };
  auto task = load(name);
  programs.emplace(std::move(name), task);
  return task;
}

void pushColor(std::vector<float>& uniforms, view::Color color) {
  uniforms.push_back(static_cast<float>(color.red()));
  uniforms.push_back(static_cast<float>(color.green()));
  uniforms.push_back(static_cast<float>(color.blue()));
}

namespace {

base::Task<> drawFrame(std::shared_ptr<view::ShaderRenderer> renderer, std::shared_ptr<ShaderSurface::Status> status,
                       int width, int height, std::vector<float> uniforms) {
  ShaderSurface::Frame frame{width, height, std::move(uniforms)};
  for (;;) {
    bool drawn = false;
    try {
      // False and an exception count alike: either way drawn stays false and the surface has
      // failed.
      drawn = co_await renderer->render(frame.width, frame.height, 0, std::move(frame.uniforms));
    } catch (const std::exception&) {
    }
    if (!drawn) {
      status->failed = true;
      break;
    }
    if (!status->still) break;
    frame = std::move(*status->still);
    // Moving out of an optional leaves it engaged, so without this reset the loop would take the
    // emptied frame again.
    status->still.reset();
  }
  status->busy = false;
}

}  // namespace

ShaderSurface::ShaderSurface(std::string program, int uniforms)
    : renderer_(base::make<view::ShaderRenderer>(std::move(program), uniforms)), status_(std::make_shared<Status>()) {}

ShaderSurface::~ShaderSurface() = default;

void ShaderSurface::render(int width, int height, std::vector<float> uniforms) {
  if (status_->busy || status_->failed || width <= 0 || height <= 0) return;
  // Set before the spawn: a task that finished within it would clear the flag first, and setting
  // it afterwards would block later frames.
  status_->busy = true;
  base::spawn(drawFrame(renderer_, status_, width, height, std::move(uniforms)));
}

void ShaderSurface::renderStill(int width, int height, std::vector<float> uniforms) {
  // A later still replaces one already waiting, so of two asked for during one frame only the
  // second is drawn.
  if (status_->busy && !status_->failed && width > 0 && height > 0)
    status_->still = Frame{width, height, std::move(uniforms)};
  else
    render(width, height, std::move(uniforms));
}

namespace {

base::Task<view::Image> drawOnce(std::shared_ptr<view::ShaderRenderer> renderer, int width, int height,
                                 std::vector<float> uniforms) {
  if (!co_await renderer->render(std::max(1, width), std::max(1, height), 0, std::move(uniforms)))
    throw std::runtime_error(renderer->problem());
  co_return renderer->source()->latest();
}

}  // namespace

// Goes past the busy and failed flags: it neither waits for a frame under way nor marks the
// surface as failed.
base::Task<view::Image> ShaderSurface::renderNow(int width, int height, std::vector<float> uniforms) {
  return drawOnce(renderer_, width, height, std::move(uniforms));
}

bool ShaderSurface::failed() const { return status_->failed; }

view::View ShaderSurface::show(double opacity) const {
  return view::Texture{.source = renderer_->source(), .opacity = opacity};
}

// Rounds up, so a fraction of a pixel is still covered: 301 × 200 at scale 1.5 and share 0.5 gives
// k = 0.75 and 226 × 150.
std::pair<int, int> renderSize(view::Size size, double scale, double share) {
  const double k = scale * share;
  return {static_cast<int>(std::ceil(size.width * k)), static_cast<int>(std::ceil(size.height * k))};
}

void RouteSettling::follow(view::Context& context, std::function<void()> changed) {
  const view::RouteInfo* info = view::routeOf(context);
  std::shared_ptr<const view::Animation> primary = info ? info->primary : nullptr;
  secondary_ = info ? info->secondary : nullptr;
  // While the animation is the same, the subscription and the callback first given stay in force;
  // secondary_ is set before this, as it can change alone.
  if (primary == primary_) return;
  primary_ = std::move(primary);
  status_ = primary_ ? primary_->onStatus([changed = std::move(changed)](view::Animation::Status) { changed(); })
                     : base::Subscription();
}

bool RouteSettling::settled() const {
  if (!primary_) return true;
  const auto s = primary_->status();
  return s == view::Animation::Status::completed || (s == view::Animation::Status::dismissed && primary_->value() >= 1);
}

double RouteSettling::uncovered() const {
  const double v = secondary_ ? std::clamp(secondary_->value(), 0.0, 1.0) : 0;
  return 1 - view::curves::easeOut(v);
}

}  // namespace fx
