// One frame of the genre map: the faint ground chart, the links, every body as a glowing star with sparks running
// along the focused body's links, the rim markers, the selection and hover rings, the labels placed so that they do
// not collide, and the camera's readout. Made afresh on each build of the view; repainted on the camera's notices.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/genre_map/genre_camera.hpp"
#include "ui/genre_map/genre_scene.hpp"
#include "ui/genre_map/genre_sprites.hpp"
#include "view/canvas.hpp"
#include "view/text.hpp"

namespace ui::genre_map {

class MapPainter {
 public:
  struct Inputs {
    std::shared_ptr<const Scene> scene;
    /// None while the star images are still being made: the frame has no stars.
    std::shared_ptr<const StarSprites> sprites;
    std::shared_ptr<const Camera> camera;
    /// The scene's visibility, 0 to 1, read at each paint.
    std::function<double()> fade;
    /// How the scene is changing, read at each paint: fading in, its labels are laid out ahead while it is too
    /// faint to show them; fading out, none is laid out anew.
    std::function<Fading()> fading;
    std::optional<int> hover, selected;
    Glow* glow = nullptr;
    LabelCache* labels = nullptr;
    view::TextStyle style;
    bool reduceMotion = false;
    /// The desktop's text scaling, by which every text of the frame is enlarged.
    double textScaler = 1;
    double topInset = 0;
    /// A dive's artist panel is open beside the map.
    bool panelOpen = false;
    /// Where what stands in the bottom-left corner (hint or panel) ends, from the area's left edge; read at each
    /// paint, after layout. None, or 0, when nothing stands there.
    std::function<double()> cornerRight;
    /// Called when a frame left labels waiting to be laid out or still fading in: more frames must follow.
    std::function<void()> onLabelsWaiting;
  };

  explicit MapPainter(Inputs inputs) : in_(std::move(inputs)) {}

  void paint(view::Canvas& canvas, view::Size size) const;
  /// False only when everything the frame is drawn from, but for the camera, glow and fade, is unchanged.
  bool shouldRepaint(const MapPainter& old) const;

  /// The readout's first line for a camera: "AZ 040°   EL +016°   R 3.1".
  static std::string bearings(const Camera& camera);
  /// At most this many links are stroked a frame: an antialiased stroke costs too much for more.
  static constexpr std::size_t kMostStrokes = 200;
  /// The links a frame strokes, by index: of those whose ends are both `shown`, the ones touching `focus` come
  /// first, then the rest heaviest first (ties by index), up to `limit`.
  static std::vector<std::size_t> strokedLinks(const std::vector<kz::GenreLink>& links, std::optional<int> focus,
                                               const std::function<bool(int)>& shown, std::size_t limit = kMostStrokes);
  /// Whether the readout, `readoutWidth` wide, is drawn in an area this wide: not where the artist's cover strip
  /// takes the bottom row, and never over what stands in the bottom-left corner up to `cornerRight`.
  static bool readoutShown(double width, bool panelOpen, double readoutWidth = 0, double cornerRight = 0);

 private:
  void chart(view::Canvas& canvas, const Projection& projection, double a) const;
  void markers(view::Canvas& canvas, const Projection& projection, double a) const;
  void labels(view::Canvas& canvas, const Projection& projection, const std::vector<bool>& nearFocus, double a) const;
  void readout(view::Canvas& canvas, view::Size size) const;
  /// The frame's text style at the desktop's text scaling.
  view::TextStyle textStyle() const;

  Inputs in_;
};

}  // namespace ui::genre_map
