// The equalizer panel and its state: what belongs to one open panel rather than to the equalizer (the selected
// band, the open in-panel menu, the focused graphic slider, the band tray's animation, the menus' texts), the
// snapshot of the controller that every piece of the panel reads on a rebuild, the operations the panel's pieces
// call, and the panel's own keys. Every equalizer value lives in the controller; the panel rebuilds whenever it
// notifies, and its handlers read the controller when they run. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/signal.hpp"
#include "base/task.hpp"
#include "eq/eq_profile.hpp"
#include "eq/eq_spectrum.hpp"
#include "ui/fx/menu.hpp"
#include "view/color.hpp"
#include "view/core.hpp"
#include "view/events.hpp"
#include "view/geometry.hpp"

namespace view {
class Animation;
class Stage;
}  // namespace view

namespace eq {
class EqController;
struct EqCurveModel;
}  // namespace eq

namespace eq::ui {

/// Which of the panel's own menus is open over it.
enum class EqMenu { presets, correction, outputs, shape };

/// The tabs of the correction menu, in order: "Yours", "All", "Import a file".
enum class EqCorrTab { yours, all, import };

/// The edge or corner of the equalizer window that a resize drag holds.
enum class EqEdge { left, right, top, bottom, topLeft, topRight, bottomLeft, bottomRight };
/// "EqEdge.left" …
std::string_view nameOf(EqEdge edge);

/// The base size of the panel and of the plot inside it; the host's grow size adds to both.
inline constexpr double kPanelWidth = 920;
inline constexpr double kPlotWidth = 880;
inline constexpr double kPlotHeight = 260;
/// How long the band tray takes to fold out or away.
inline constexpr base::Duration kTrayTime{220};
/// The most bands a layer takes from the panel.
inline constexpr std::size_t kMaxEditedBands = 24;

/// The total curve's colour while what is drawn is heard, and while it is not (off, bypassed, soloing, another
/// output edited).
inline constexpr view::Color kTotalLive = 0xFFEFFF3D;
inline constexpr view::Color kTotalMuted = 0xFF6E6E7A;

/// What every piece of the panel reads, made once per rebuild from the controller and that rebuild's curves.
struct EqViewModel {
  std::shared_ptr<EqController> eq;
  std::shared_ptr<const EqCurveModel> model;
  /// The edited bands: the correction's while its layer is edited, else the profile's own.
  EqBands bands;
  /// The plot scale (12 or 24 dB) and the plot's half range in dB.
  int scale = 12;
  double range = 13.5;
  bool parametric = true;
  /// Band points are shown: the parametric view, or the correction layer in either view.
  bool points = true;
  /// The graphic count the bands fit (10, 15, 31 in that order), else the controller's graphic count.
  int count = 10;
  bool showSliders = false;
  /// The graphic view of bands that fit no graphic set.
  bool blocked = false;
  /// What is drawn is heard: on, not held in bypass, the output in use edited.
  bool live = true;
  bool modified = false;
  double preamp = 0;
  /// The controller's solo band, when it lies inside the edited bands.
  std::optional<int> solo;
  bool soloOn = false;
  view::Color totalColor = kTotalLive;
  bool corrModified = false;
  /// The preset layer is edited: band meter readings are shown only then.
  bool meterOn = true;
  /// What edits are compared with: the correction's saved bands, or the bands of the profile's preset.
  std::optional<EqBands> saved;

  static EqViewModel of(std::shared_ptr<EqController> eq, std::shared_ptr<const EqCurveModel> model);
};

/// The curve model of the controller's edited layer: the correction's bands over the preset while the correction
/// is edited, else the preset's bands with the correction.
std::shared_ptr<const EqCurveModel> curveModelOf(const EqController& eq);

class EqPanelState;

/// What each view of one band on the plot is given: the panel, the band's index, which may outlive the band (an undo
/// or a deletion mid-drag), and the view model of the rebuild that made it.
struct EqBandRef {
  EqPanelState* panel = nullptr;
  int index = 0;
  std::shared_ptr<const EqViewModel> vm;
  /// The band as that rebuild shows it; null when the index lies past its bands.
  const EqBand* shown() const;
};

/// The equalizer editor, the same in the popover and in the equalizer's own window. Its host gives it these.
struct EqPanel {
  /// Escape with nothing open, and the close button.
  view::Action onClose;
  /// Moves the panel between the popover and its own window; none when the host offers no such move.
  view::Action onPop;
  bool inOwnWindow = false;
  /// Given only by the window host: the header moves the window through them (window coordinates).
  std::function<void(view::Point)> onWindowDragStart;
  std::function<void(view::Point)> onWindowDragUpdate;
  view::Action onWindowDragEnd;
  /// How much wider and taller than its base size the panel is drawn (zero in the popover).
  view::Size grow;

  std::shared_ptr<view::StateBase> createState() const;
};

class EqPanelState : public view::State<EqPanel> {
 public:
  EqPanelState();
  ~EqPanelState() override;

  // ---- Read by the panel's pieces.

  /// What the host gave the panel (its close and pop actions, its window hooks, its grow size).
  const EqPanel& host() const { return view(); }
  /// The controller, read without listening (for handlers).
  EqController& eq() const;
  /// The plot's size: 880 + grow width by 260 + grow height.
  view::Size plotSize() const;
  /// A position in window coordinates in the plot's own coordinates; (0, 0) before the plot is laid out.
  view::Point plotLocal(view::Point global) const;
  /// Carried by the plot's box, so that `plotLocal` finds it; the menus that belong to the plot open at it.
  const view::Handle<>& plotKey() const { return plotKey_; }

  /// The edited bands as the controller holds them now, and band `index` of them (none once it has gone: an undo
  /// or a deletion may take a band while a view still holds its index).
  EqBands editedBands() const;
  std::optional<EqBand> bandAt(int index) const;

  std::optional<int> selected() const { return selected_; }
  std::optional<EqMenu> openMenu() const { return openMenu_; }
  /// The band the shape menu is open for.
  std::optional<int> menuBand() const { return menuBand_; }
  /// A kit pop-up menu opened from the panel is on screen.
  bool popupShowing() const { return popupShowing_; }
  std::optional<int> focusedSlider() const { return focusedSlider_; }
  /// The panel's live spectrum and band meter, made at set-up: fixed ones, which show nothing, where no player
  /// service is found.
  const std::shared_ptr<EqSpectrum>& spectrum() const { return spectrum_; }
  const std::shared_ptr<EqBandMeter>& meter() const { return meter_; }
  /// The band tray's opening, 0 (closed) to 1 (open), shaped by its curves.
  double trayOut() const;

  // ---- Called by the panel's pieces.

  /// Selects a band (none: no band); rebuilds only when it changes.
  void select(std::optional<int> index);
  /// Opens an in-panel menu, for a band when given (which is then selected).
  void open(EqMenu menu, std::optional<int> band = std::nullopt);
  /// Opens the menu, or closes it when it is the one open.
  void toggle(EqMenu menu);
  /// Closes the open menu and forgets the texts the menus were holding, in one rebuild.
  void closeMenu();
  /// Opens a kit menu under the view of `anchor` (at `at` in window coordinates when given), at least `minWidth`
  /// wide, and counts a pop-up as showing until it closes.
  void fxMenu(view::Context& anchor, std::vector<fx::FxMenuEntry> entries, std::optional<view::Point> at = {},
              double minWidth = 200);
  /// A graphic slider gained or lost the focus.
  void focusGraphic(int index, bool focused);

  /// Replaces band `index` of the edited layer (an undo step merged per band; an unchanged band records nothing).
  void setBand(int index, const EqBand& band);
  /// Removes band `index` and selects the one before it; an index no longer in the layer is ignored.
  void deleteBand(int index);
  /// Solos the band, or ends the solo when it is the soloed one.
  void toggleSolo(int index);
  /// Adds a bell at Q 1 where the plot was tapped and selects it; refused (none) with 24 bands already.
  std::optional<int> addBandAt(double hz, double db);

  /// Whether the band tray should be out: the controller remembers it open, points are shown and a band is
  /// selected.
  bool trayWanted() const;

  /// Undoes (or redoes) one edit when there is one, closing the open menu first.
  void history(bool redo);

  /// The panel's keys: undo and redo (left to a text field while one has the focus), Escape.
  bool onKey(const view::KeyEvent& event);

  /// The texts and marks the panel's menus keep while they are open.
  struct MenuTexts {
    std::optional<std::string> newPresetName;
    std::optional<std::string> renaming;
    std::optional<std::string> importMessage;
    bool fileDragOver = false;
    EqCorrTab corrTab = EqCorrTab::all;
    std::optional<std::string> newCorrectionName;
    std::optional<std::string> lastSavedCorrection;
    int saveCount = 0;
  };
  const MenuTexts& menuTexts() const { return menus_; }
  /// Changes what the menus keep, and rebuilds.
  void editMenuTexts(const std::function<void(MenuTexts&)>& change);

 protected:
  void init() override;
  void dispose() override;
  view::View build(view::Context& context) override;

 private:
  void clampSelection(const EqBands& bands);
  /// Whether this state still exists, for what runs after the frame.
  std::weak_ptr<base::Object> alive() { return shared_from_this(); }
  base::Task<> awaitPopup(base::Task<> shown);

  std::shared_ptr<EqController> eq_;
  std::optional<int> selected_;
  std::optional<EqMenu> openMenu_;
  std::optional<int> menuBand_;
  bool popupShowing_ = false;
  std::optional<int> focusedSlider_;
  MenuTexts menus_;
  view::Handle<> plotKey_;
  /// The panel's own focus, which holds its keys when nothing inside has the focus.
  view::Handle<> keys_;
  std::shared_ptr<EqSpectrum> spectrum_;
  std::shared_ptr<EqBandMeter> meter_;
  /// The last value handed to the spectrum's `follow`.
  std::optional<bool> spectrumFollow_;
  std::unique_ptr<view::Animation> tray_;
  base::Subscription trayStatus_;
  base::Subscription trayMoves_;
  bool trayTarget_ = false;
};

}  // namespace eq::ui
