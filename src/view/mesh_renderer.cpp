#include <algorithm>
#include <atomic>
#include <optional>
#include <string_view>

#include <cairo.h>
#include <epoxy/gl.h>

#include "base/worker.hpp"
#include "view/gl_thread.hpp"
#include "view/image.hpp"
#include "view/mesh_canvas.hpp"
#include "view/scaled_sum.hpp"

namespace view {

namespace {

// Device pixels to clip space with the rows running top down, so that the read-back rows come out upright.
constexpr const char* kVertex = R"(
attribute vec2 pos;
attribute vec4 colour;
uniform vec2 viewport;
varying vec4 tone;
varying vec2 at;
void main() {
  tone = vec4(colour.rgb * colour.a, colour.a);
  at = pos;
  gl_Position = vec4(pos.x / viewport.x * 2.0 - 1.0, pos.y / viewport.y * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Vertex colours, for nearly every draw: as little work a pixel as there can be.
constexpr const char* kFlat = R"(
precision mediump float;
varying vec4 tone;
varying vec2 at;
void main() { gl_FragColor = tone; }
)";

/// Texels of a gradient's ramp, from its centre (the first) to its radius (the last).
constexpr int kRampLength = 256;  // as the radial shader has it

// A radial gradient, looked up in its row of the frame's ramps: the first texel's centre is the gradient's centre,
// the last one's its radius and beyond. A software rasteriser shades a texture lookup in a fraction of the time of
// a search through the stops.
constexpr const char* kRadial = R"(
precision highp float;
varying vec4 tone;
varying vec2 at;
uniform vec3 gx;
uniform vec3 gy;
uniform sampler2D ramps;
uniform float ramp;
void main() {
  vec3 p = vec3(at, 1.0);
  float t = length(vec2(dot(gx, p), dot(gy, p)));
  gl_FragColor = texture2D(ramps, vec2((t * 255.0 + 0.5) / 256.0, ramp));  // kRampLength texels
}
)";

/// The premultiplied colours of `d`'s gradient at `kRampLength` points from its centre to its radius, as 0xAABBGGRR
/// words (R, G, B, A in memory): the colour beyond the last stop is the last stop's.
void rampOf(const MeshFrame::Draw& d, std::uint32_t* out) {
  const int count = std::clamp(d.stopCount, 1, static_cast<int>(RadialPaint::kMaxStops));
  for (int i = 0; i < kRampLength; ++i) {
    const float t = static_cast<float>(i) / (kRampLength - 1);
    int next = 0;
    while (next < count && d.stopAt[next] < t) ++next;
    float c[4];
    for (int k = 0; k < 4; ++k) {
      if (next == 0 || next == count) {
        c[k] = d.stopColours[next == 0 ? 0 : count - 1][k];
        continue;
      }
      const float span = std::max(d.stopAt[next] - d.stopAt[next - 1], 1e-6f);
      const float f = std::clamp((t - d.stopAt[next - 1]) / span, 0.0f, 1.0f);
      c[k] = d.stopColours[next - 1][k] + (d.stopColours[next][k] - d.stopColours[next - 1][k]) * f;
    }
    // Rounded to the nearest level by adding a half and truncating: the same as a call to round for these
    // non-negative values, at a fraction of its cost over a frame's tens of thousands of texels.
    std::uint32_t word = 0;
    for (int k = 0; k < 4; ++k)
      word |= static_cast<std::uint32_t>(std::clamp(c[k], 0.0f, 1.0f) * 255.0f + 0.5f) << (8 * k);
    out[i] = word;
  }
}

// The soft layers' smaller picture, scaled up with linear filtering. It is one of two pictures kept one above the
// other in a texture; `rows` are the centres of its first and last rows there, so that neither bleeds into the other.
constexpr const char* kScaledVertex = R"(
attribute vec2 pos;
attribute vec2 uv;
varying vec2 st;
void main() {
  st = uv;
  gl_Position = vec4(pos, 0.0, 1.0);
}
)";

constexpr const char* kScaled = R"(
precision highp float;
uniform sampler2D picture;
uniform vec2 rows;
varying vec2 st;
void main() { gl_FragColor = texture2D(picture, vec2(st.x, clamp(st.y, rows.x, rows.y))); }
)";

constexpr int kSamples = 4;
/// Read-back pictures kept for reuse: the one shown, one a painting may still hold, and the one being read into.
constexpr std::size_t kKeptPictures = 3;
/// The texture unit of the gradients' ramps; the soft layers' picture is scaled up from unit 0.
constexpr int kRampUnit = 1;

}  // namespace

/// The OpenGL objects of one renderer, in the shared context. Used only on the shared thread.
struct MeshRenderer::Gl : GlState {
  GLuint flat = 0, radial = 0, scaled = 0, vbo = 0, ibo = 0, quad = 0;
  GLuint drawFbo = 0, colourRb = 0, stencilRb = 0;   // multisampled where the context can
  GLuint readFbo = 0, readRb = 0;                    // the resolved picture
  GLuint softFbo = 0, softTex = 0, softStencil = 0;  // the soft layers, smaller
  int softWidth = 0, softHeight = 0;
  int frameWidth = 0, frameHeight = 0;  // device pixels of the frame being drawn
  GLint scaledRows = -1;
  GLint flatViewport = -1, radialViewport = -1, gx = -1, gy = -1, rampRow = -1;
  // The frame's gradients, a row each, and each draw's row (the texture coordinate of its centre).
  GLuint rampTex = 0;
  int rampRows = 0;
  std::vector<std::uint32_t> rampTexels;
  std::vector<float> rampOfDraw;
  bool radialInUse = false;
  const MeshFrame* drawn = nullptr;  // the frame being drawn
  int width = 0, height = 0;
  bool multisampled = false;
  // On a software rasteriser a frame whose soft layers lie under draws that are all additive has its smaller picture
  // added on the processor after the read-back: a textured pass over every pixel cost it several times as much.
  bool addsSoftAfter = false;
  std::vector<std::uint32_t> softPixels;
  ScaledSumScratch sumScratch;
  bool readsBgra = false;  // pixels come back in the pictures' own byte order
  // Pictures read back before, each with one reference of ours. One that nothing else holds any more (no image
  // shows it, no painting reads it) is read into again: a new picture is zero-filled and its pages faulted in and
  // handed back every frame, which a 1440 x 900 frame paid for on this thread.
  std::vector<cairo_surface_t*> pictures;
  int mark = 0;  // the value the last cover left in the stencil; zero when it is clear

  bool start(bool es3) {
    tried = true;
    std::string why;
    flat = linkProgram(kVertex, kFlat, {"pos", "colour"}, why);
    radial = flat ? linkProgram(kVertex, kRadial, {"pos", "colour"}, why) : 0;
    scaled = radial ? linkProgram(kScaledVertex, kScaled, {"pos", "uv"}, why) : 0;
    if (!flat || !radial || !scaled) {
      fail(why);
      return false;
    }
    flatViewport = glGetUniformLocation(flat, "viewport");
    radialViewport = glGetUniformLocation(radial, "viewport");
    gx = glGetUniformLocation(radial, "gx");
    gy = glGetUniformLocation(radial, "gy");
    rampRow = glGetUniformLocation(radial, "ramp");
    glUseProgram(radial);
    glUniform1i(glGetUniformLocation(radial, "ramps"), kRampUnit);
    glUseProgram(scaled);
    glUniform1i(glGetUniformLocation(scaled, "picture"), 0);
    scaledRows = glGetUniformLocation(scaled, "rows");
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ibo);
    glGenBuffers(1, &quad);
    // A software rasteriser shades and blends every sample, which made multisampling most of a frame's cost there.
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string_view name = renderer ? renderer : "";
    const bool software = name.find("llvmpipe") != std::string_view::npos ||
                          name.find("softpipe") != std::string_view::npos ||
                          name.find("swrast") != std::string_view::npos;
    multisampled = es3 && !software;
    addsSoftAfter = software;
    readsBgra = epoxy_has_gl_extension("GL_EXT_read_format_bgra");
    ok = true;
    return true;
  }

  /// A picture of `w` × `h` to read a frame into, which nothing but this holds; null when none can be made.
  cairo_surface_t* freePicture(int w, int h) {
    std::erase_if(pictures, [&](cairo_surface_t* p) {
      const bool other = cairo_image_surface_get_width(p) != w || cairo_image_surface_get_height(p) != h;
      if (other) cairo_surface_destroy(p);
      return other;
    });
    for (cairo_surface_t* p : pictures) {
      // A count of one is ours alone: every image of it has gone, and with it every way to reach it, so no one can
      // take a new reference while it is written.
      if (cairo_surface_get_reference_count(p) != 1) continue;
      std::atomic_thread_fence(std::memory_order_acquire);
      return p;
    }
    cairo_surface_t* made = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(made) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(made);
      return nullptr;
    }
    if (pictures.size() >= kKeptPictures) {
      // All held: the oldest is let go of by this, and lives on as long as its holders do.
      cairo_surface_destroy(pictures.front());
      pictures.erase(pictures.begin());
    }
    pictures.push_back(made);
    return made;
  }

  void dropPictures() {
    for (cairo_surface_t* p : pictures) cairo_surface_destroy(p);
    pictures.clear();
  }

  void dropTargets() {
    if (drawFbo) glDeleteFramebuffers(1, &drawFbo);
    if (readFbo && readFbo != drawFbo) glDeleteFramebuffers(1, &readFbo);
    if (colourRb) glDeleteRenderbuffers(1, &colourRb);
    if (stencilRb) glDeleteRenderbuffers(1, &stencilRb);
    if (readRb) glDeleteRenderbuffers(1, &readRb);
    drawFbo = readFbo = colourRb = stencilRb = readRb = 0;
    dropSoft();
  }

  void dropSoft() {
    if (softFbo) glDeleteFramebuffers(1, &softFbo);
    if (softTex) glDeleteTextures(1, &softTex);
    if (softStencil) glDeleteRenderbuffers(1, &softStencil);
    softFbo = softTex = softStencil = 0;
    softWidth = softHeight = 0;
  }

  /// The smaller target of the soft layers, `w` × `h`: a texture, so that it can be scaled up.
  bool softSize(int w, int h) {
    if (w == softWidth && h == softHeight && softFbo) return true;
    dropSoft();
    glGenTextures(1, &softTex);
    glBindTexture(GL_TEXTURE_2D, softTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenRenderbuffers(1, &softStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, softStencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, w, h);
    glGenFramebuffers(1, &softFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, softFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, softTex, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, softStencil);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      dropSoft();
      return false;
    }
    softWidth = w;
    softHeight = h;
    return true;
  }

  bool size(int w, int h) {
    if (w == width && h == height && drawFbo) return true;
    dropTargets();
    glGenRenderbuffers(1, &colourRb);
    glGenRenderbuffers(1, &stencilRb);
    glGenFramebuffers(1, &drawFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, drawFbo);
    if (multisampled) {
      GLint most = 0;
      glGetIntegerv(GL_MAX_SAMPLES, &most);
      const int samples = std::min(kSamples, static_cast<int>(most));
      glBindRenderbuffer(GL_RENDERBUFFER, colourRb);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
      glBindRenderbuffer(GL_RENDERBUFFER, stencilRb);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, w, h);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colourRb);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencilRb);
      glGenRenderbuffers(1, &readRb);
      glBindRenderbuffer(GL_RENDERBUFFER, readRb);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
      glGenFramebuffers(1, &readFbo);
      glBindFramebuffer(GL_FRAMEBUFFER, readFbo);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, readRb);
      glBindFramebuffer(GL_FRAMEBUFFER, drawFbo);
    } else {
      glBindRenderbuffer(GL_RENDERBUFFER, colourRb);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
      glBindRenderbuffer(GL_RENDERBUFFER, stencilRb);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, w, h);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colourRb);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencilRb);
      readFbo = drawFbo;
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      dropTargets();
      fail("no off-screen picture of that size");
      return false;
    }
    width = w;
    height = h;
    return true;
  }

  /// Chooses the program for the draw's colours; the plain one unless it carries a gradient.
  void paint(const MeshFrame::Draw& d) {
    if (d.gradient != radialInUse) {
      glUseProgram(d.gradient ? radial : flat);
      radialInUse = d.gradient;
    }
    if (!d.gradient) return;
    glUniform3f(gx, d.toGradient[0], d.toGradient[1], d.toGradient[2]);
    glUniform3f(gy, d.toGradient[3], d.toGradient[4], d.toGradient[5]);
    glUniform1f(rampRow, rampOfDraw[static_cast<std::size_t>(&d - drawn->draws.data())]);
  }

  /// Writes the ramps of `frame`'s gradients into their texture, a row each, and binds it.
  void ramps(const MeshFrame& frame) {
    drawn = &frame;
    rampOfDraw.assign(frame.draws.size(), 0);
    const auto gradients = static_cast<int>(std::ranges::count_if(frame.draws, &MeshFrame::Draw::gradient));
    if (gradients == 0) return;
    rampTexels.resize(static_cast<std::size_t>(gradients) * kRampLength);
    int row = 0;
    for (std::size_t i = 0; i < frame.draws.size(); ++i) {
      if (!frame.draws[i].gradient) continue;
      rampOf(frame.draws[i], rampTexels.data() + static_cast<std::ptrdiff_t>(row) * kRampLength);
      rampOfDraw[i] = (static_cast<float>(row) + 0.5f) / static_cast<float>(gradients);
      ++row;
    }
    glActiveTexture(GL_TEXTURE0 + kRampUnit);
    if (!rampTex) {
      glGenTextures(1, &rampTex);
      glBindTexture(GL_TEXTURE_2D, rampTex);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, rampTex);
    // Every frame before was read back, so nothing still draws from the texture.
    if (gradients != rampRows) {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kRampLength, gradients, 0, GL_RGBA, GL_UNSIGNED_BYTE, rampTexels.data());
      rampRows = gradients;
    } else {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kRampLength, gradients, GL_RGBA, GL_UNSIGNED_BYTE, rampTexels.data());
    }
    glActiveTexture(GL_TEXTURE0);
  }

  /// The plain program, for passes that only mark the stencil.
  void plain() {
    if (!radialInUse) return;
    glUseProgram(flat);
    radialInUse = false;
  }

  static const void* offset(std::uint32_t first) {
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(first) * sizeof(std::uint32_t));
  }

  /// Draws `frame`'s draws `from` up to `to` into the bound target: all of them, or only the soft or only the sharp
  /// ones.
  void drawRange(const MeshFrame& frame, std::size_t from, std::size_t to, std::optional<bool> soft = std::nullopt) {
    glEnable(GL_BLEND);
    for (std::size_t i = from; i < to; ++i) {
      const auto& d = frame.draws[i];
      if (soft && d.soft != *soft) continue;
      // Colours are premultiplied: normal blending is source over, additive the sum (clamped by the target).
      if (d.blend == MeshBlend::plus)
        glBlendFunc(GL_ONE, GL_ONE);
      else
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      if (d.kind == MeshFrame::Kind::triangles) {
        glDisable(GL_STENCIL_TEST);
        paint(d);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(d.count), GL_UNSIGNED_INT, offset(d.first));
        continue;
      }
      glEnable(GL_STENCIL_TEST);
      if (d.kind == MeshFrame::Kind::fill) {
        // The stencil counts each pixel's winding; then the same fan paints where it is not zero and clears it, so
        // that the fan's overlaps paint once. Covers before it may have left their marks.
        if (mark != 0) {
          glClear(GL_STENCIL_BUFFER_BIT);
          mark = 0;
        }
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        plain();
        glStencilFunc(GL_ALWAYS, 0, 0xFF);
        glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
        glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(d.count), GL_UNSIGNED_INT, offset(d.first));
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_ZERO);
        paint(d);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(d.count), GL_UNSIGNED_INT, offset(d.first));
      } else {
        // Each cover marks the pixels it paints with a value of its own, so the first piece over a pixel paints it
        // and the rest pass over; the marks stay, and the next cover's differ from them. A second pass to clear
        // them cost as much as the painting on a software rasteriser; the stencil is cleared once in 255 covers.
        if (++mark > 255) {
          glClear(GL_STENCIL_BUFFER_BIT);
          mark = 1;
        }
        glStencilFunc(GL_NOTEQUAL, mark, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        paint(d);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(d.count), GL_UNSIGNED_INT, offset(d.first));
      }
    }
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
  }

  /// Draws the frame into `fbo`'s `w` × `h` pixels, from a clear picture unless `keep`.
  void target(GLuint fbo, int w, int h, bool keep = false) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    if (keep) return;
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    mark = 0;
    glUseProgram(radial);
    glUniform2f(radialViewport, static_cast<float>(frameWidth), static_cast<float>(frameHeight));
    glUseProgram(flat);
    glUniform2f(flatViewport, static_cast<float>(frameWidth), static_cast<float>(frameHeight));
    radialInUse = false;
  }

  void meshArrays() {
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(MeshFrame::Vertex), nullptr);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(MeshFrame::Vertex),
                          reinterpret_cast<const void*>(offsetof(MeshFrame::Vertex, r)));
  }

  /// Covers the bound target with one of the soft layers' two pictures (0 below, 1 above), or adds it.
  void scaleUp(bool add, int picture) {
    if (add) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_ONE, GL_ONE);
    } else {
      glDisable(GL_BLEND);
    }
    glDisable(GL_STENCIL_TEST);
    glUseProgram(scaled);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, softTex);
    const float v0 = 0.5f * static_cast<float>(picture), v1 = v0 + 0.5f, texel = 1.0f / static_cast<float>(softHeight);
    glUniform2f(scaledRows, v0 + 0.5f * texel, v1 - 0.5f * texel);
    const float kCorners[] = {-1, -1, 0, v0, 1, -1, 1, v0, -1, 1, 0, v1, 1, 1, 1, v1};
    glBindBuffer(GL_ARRAY_BUFFER, quad);
    glBufferData(GL_ARRAY_BUFFER, sizeof kCorners, kCorners, GL_STREAM_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                          reinterpret_cast<const void*>(2 * sizeof(float)));
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisable(GL_BLEND);
    glUseProgram(flat);
    radialInUse = false;
    meshArrays();
  }

  std::optional<Image> draw(const MeshFrame& frame) {
    const int w = frame.width, h = frame.height;
    const int d = frame.softDivisor;
    const int rows = (h + d - 1) / d, smallWidth = (w + d - 1) / d;
    // On a software rasteriser the soft layers' picture that is added on the processor is drawn in spare rows of the
    // frame's own target, past the frame's, so that the rasteriser's threads take on one target a frame, not two:
    // each target they finish is a meeting of all of them, which on a loaded machine waits for the last to be run.
    const int spare = addsSoftAfter && d > 1 ? rows : 0;
    if (!size(w, h + spare)) return std::nullopt;
    frameWidth = w;
    frameHeight = h;
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(frame.vertices.size() * sizeof(MeshFrame::Vertex)),
                 frame.vertices.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(frame.indices.size() * sizeof(std::uint32_t)),
                 frame.indices.data(), GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    meshArrays();
    ramps(frame);
    // Soft draws go into a picture about 1/d the size, spanning the frame exactly (its pixels need not be whole
    // pixels of the frame, so none reaches past the edge), which is then scaled up (see `planSoft`): those at the
    // bottom under the rest, and the additive ones after them added over the rest at the end, or summed into the
    // bottom's picture when all after the bottom is additive, so that one picture is scaled up. Both smaller
    // pictures lie in one texture, one above the other, so that the rasteriser finishes that target once a frame;
    // all soft draws are drawn in their places where the smaller target cannot be had. On a software rasteriser
    // that one picture is read back as well and added to the frame on the processor instead of being scaled up,
    // and the rasteriser need not finish the smaller target before it starts on the frame; that picture is then
    // drawn in the frame's own target, in the spare rows past the frame's.
    const auto& draws = frame.draws;
    SoftPlan plan = planSoft(frame);
    const bool sumAfter = spare > 0 && plan.additiveAbove;
    if (!sumAfter && (plan.under > 0 || plan.over) && !softSize(smallWidth, 2 * rows)) plan = {};
    if (sumAfter) {
      target(drawFbo, w, h + spare);
      glViewport(0, h, smallWidth, rows);
      drawRange(frame, 0, plan.under);
      if (plan.merged) drawRange(frame, plan.firstOver, draws.size(), true);
      glViewport(0, 0, w, h);
    } else if (plan.under > 0 || plan.over) {
      target(softFbo, softWidth, softHeight);
      if (plan.under > 0) {
        glViewport(0, 0, softWidth, rows);
        drawRange(frame, 0, plan.under);
        if (plan.merged) drawRange(frame, plan.firstOver, draws.size(), true);
      }
      if (plan.over && !plan.merged) {
        glViewport(0, rows, softWidth, rows);
        drawRange(frame, plan.firstOver, draws.size(), true);
      }
    }
    if (!sumAfter) target(drawFbo, w, h);
    if (plan.under > 0 && !sumAfter) scaleUp(false, 0);
    const bool added = plan.over && !plan.merged;
    drawRange(frame, plan.under, draws.size(), plan.over ? std::optional<bool>(false) : std::nullopt);
    if (added) scaleUp(true, 1);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    if (readFbo != drawFbo) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, drawFbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, readFbo);
      glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, readFbo);
    // Read straight into the picture's own pixels, with no buffer between: the rows are upright already, and
    // pictures hold 0xAARRGGBB (premultiplied), B, G, R, A in memory.
    cairo_surface_t* surface = freePicture(w, h);
    if (!surface) {
      fail("no picture of that size");
      return std::nullopt;
    }
    // The image made of it below holds a reference of its own.
    cairo_surface_reference(surface);
    cairo_surface_flush(surface);
    auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface));
    const int rowLength = cairo_image_surface_get_stride(surface) / 4;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (rowLength != w) glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
    // Where the soft layers' picture is added on the processor, both pictures are read in the render buffers' own
    // order, R, G, B, A, which a software rasteriser copies in half the time it takes to reorder them, and the sum
    // puts the bytes in the pictures' order on the way.
    const bool reorders = readsBgra && !sumAfter;
    glReadPixels(0, 0, w, h, reorders ? GL_BGRA_EXT : GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    if (reorders && glGetError() != GL_NO_ERROR) {
      // A driver that names the order but will not read it from this target.
      readsBgra = false;
      glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    if (rowLength != w) glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (sumAfter) {
      // Its rows packed.
      softPixels.resize(static_cast<std::size_t>(smallWidth) * static_cast<std::size_t>(rows));
      glReadPixels(0, h, smallWidth, rows, GL_RGBA, GL_UNSIGNED_BYTE, softPixels.data());
    }
    if (glGetError() != GL_NO_ERROR) {
      cairo_surface_destroy(surface);
      fail("the mesh could not be drawn");
      return std::nullopt;
    }
    if (sumAfter) {
      const bool opaque = addScaledUp(softPixels, smallWidth, rows, {pixels, w, h, rowLength}, sumScratch, true);
      cairo_surface_mark_dirty(surface);
      return ImageSurface::adopt(surface, frame.scale, opaque);
    }
    std::uint32_t all = 0xFF000000;
    for (int y = 0; y < h; ++y) {
      std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * rowLength;
      for (int x = 0; x < w; ++x) {
        std::uint32_t& p = row[x];
        if (!readsBgra) {
          const std::uint32_t r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF, a = p >> 24;
          p = (a << 24) | (r << 16) | (g << 8) | b;
        }
        all &= p;
      }
    }
    cairo_surface_mark_dirty(surface);
    return ImageSurface::adopt(surface, frame.scale, (all & 0xFF000000) == 0xFF000000);
  }

  void destroy() {
    dropTargets();
    dropPictures();
    if (vbo) glDeleteBuffers(1, &vbo);
    if (ibo) glDeleteBuffers(1, &ibo);
    if (quad) glDeleteBuffers(1, &quad);
    if (rampTex) glDeleteTextures(1, &rampTex);
    rampTex = 0;
    rampRows = 0;
    if (flat) glDeleteProgram(flat);
    if (radial) glDeleteProgram(radial);
    if (scaled) glDeleteProgram(scaled);
    vbo = ibo = quad = flat = radial = scaled = 0;
    ok = false;
  }
};

MeshRenderer::MeshRenderer()
    : source_(base::make<TextureSource>()), gl_(std::make_shared<Gl>()), thread_(GlThread::shared()) {}

MeshRenderer::~MeshRenderer() {
  // The objects go on the shared thread, after the frames given before.
  thread_->later([gl = gl_] { gl->destroy(); });
}

std::string MeshRenderer::problem() const { return gl_->problem(); }

base::Task<std::optional<MeshTiming>> MeshRenderer::render(std::shared_ptr<const MeshFrame> frame) {
  if (!frame) co_return std::nullopt;
  if (!thread_->worker) {
    gl_->fail("the drawing thread has stopped");
    co_return std::nullopt;
  }
  struct Drawn {
    std::chrono::microseconds raster;
    std::shared_ptr<MeshFrame> spare;
  };
  const auto record = frame->recordTime;
  auto drawn = co_await thread_->worker->run([gl = gl_, context = thread_->context, source = source_,
                                              frame = std::move(frame)]() mutable -> std::optional<Drawn> {
    const auto start = std::chrono::steady_clock::now();
    if (!context->ready()) {
      gl->fail(context->problem);
      return std::nullopt;
    }
    if (!gl->tried && !gl->start(context->es3)) return std::nullopt;
    if (!gl->ok) return std::nullopt;
    auto image = gl->draw(*frame);
    if (!image) return std::nullopt;
    // Published here, so that the picture it replaces is let go of here too, not on the UI thread.
    source->publish(std::move(*image));
    Drawn done{std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start),
               nullptr};
    // Only this holds the frame now: its storage goes back for the next recording (frames are made by
    // MeshCanvas, never const, and are only read here).
    if (frame.use_count() == 1) done.spare = std::const_pointer_cast<MeshFrame>(std::move(frame));
    return done;
  });
  if (!drawn) co_return std::nullopt;
  if (drawn->spare) spare_ = std::move(drawn->spare);
  co_return MeshTiming{.record = record, .raster = drawn->raster};
}

}  // namespace view
