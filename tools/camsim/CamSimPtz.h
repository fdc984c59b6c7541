#pragma once
// The pan/tilt/zoom mode of the simulated camera: the picture is a view into
// a larger scene (a landscape with a grid and landmarks), and command requests
// "/ptz?..." move the view. Plain values; the simulator guards its view.
#include <string>
#include <string_view>

namespace camsim {

// Where the camera looks: the centre of the view in scene units (the scene
// spans -2..2 across and -1.5..1.5 down) and the zoom (1..8; at 1 the view
// is half the scene wide).
struct TPtzView {
  double Pan = 0;
  double Tilt = 0;
  double Zoom = 1;
};

// Applies the command of a request target "/ptz?<query>" to View:
//   move=left|right|up|down   one step (a tenth of the view) that way
//   move=home                 back to the centre; zoom=in|out  one step
//   preset=1..4               a stored place; x=..&y=..  centres a picture point
//   (picture coordinates of a Width x Height picture)
// Anything else ("move=stop", "focus=near", ...) is accepted and changes
// nothing. False when Target is no "/ptz" request.
bool ApplyPtzCommand(TPtzView& View, std::string_view Target, int Width, int Height);

// The view as a JPEG picture of Width x Height at Quality; "" when no picture
// can have that size.
std::string RenderPtzPicture(const TPtzView& View, int Width, int Height, int Quality);

}  // namespace camsim
