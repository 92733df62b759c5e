// The passes of a tunnel frame that stand in files of their own: rings, ring pulses and solids; arm lines, wall
// panels, rails and rainbow bars. Each draws into the frame's canvas or the shared line batch. UI thread only.
#pragma once

#include "ui/visualizer/tunnel_frame.hpp"

namespace ui::visualizer {

/// The junction arms' rings as batched glowing loops and strips (drawn with the arm lines that follow them).
void armRingGlow(TunnelFrame& f);
/// The lines along the join arms' corners, into the shared batch.
void armLines(TunnelFrame& f);
/// Translucent panels between consecutive main rings, and their edges.
void wallPanels(TunnelFrame& f);
/// The sixteen rails along the tube wall and the pulses racing along them.
void rails(TunnelFrame& f);
/// Enters the main rings and the solids in the frame's far-to-near list.
void enterRings(TunnelFrame& f);
void enterSolids(TunnelFrame& f);
/// Rings travelling toward the camera.
void ringPulses(TunnelFrame& f);
/// Ribbons across the tube swept along the path.
void rainbowBars(TunnelFrame& f);

}  // namespace ui::visualizer
