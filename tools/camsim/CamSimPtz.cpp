/*
 * Moves a view over a computed scene and draws what the view shows. ApplyPtzCommand changes the
 * caller's view in a fixed order (move, zoom, preset, picture point) and limits it once at the
 * end. RenderPtzPicture turns each pixel into scene coordinates through the same view constants,
 * so a requested picture point is the one that was drawn there. Nothing here keeps state between
 * calls; the view belongs to the caller.
 */
#include "CamSimPtz.h"

#include "CamImage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace camsim {

namespace {

constexpr double kSceneHalfWidth = 2.0, kSceneHalfHeight = 1.5;
constexpr double kViewWidth = 2.0, kViewHeight = 1.5;  // at zoom 1
constexpr double kMaxZoom = 8.0, kZoomStep = 1.25;

struct TLandmark {
  double U, V, Radius;
  std::uint8_t R, G, B;
};
// The first four entries are also the presets 1 to 4, by position, so reordering them changes
// where the presets lead.
const TLandmark kLandmarks[] = {
    {0.0, -0.9, 0.22, 255, 220, 40},   // a sun over the middle
    {-1.3, 0.6, 0.18, 220, 40, 40},    // a red mark at the lower left
    {1.3, 0.6, 0.18, 40, 90, 230},     // a blue mark at the lower right
    {-1.4, -0.9, 0.12, 250, 250, 250}, // a white mark high on the left
    {1.5, -1.0, 0.12, 250, 140, 20},   // an orange mark high on the right
    {0.0, 0.9, 0.14, 160, 40, 200},    // a purple mark below the middle
};

// Zoom is limited first because the room for panning depends on it: at zoom 1 Pan stays within
// -1..1, at zoom 2 within -1.5..1.5. With zoom at least 1 the lower bound cannot pass the upper
// one, which std::clamp requires.
void Clamp(TPtzView& View) {
  View.Zoom = std::clamp(View.Zoom, 1.0, kMaxZoom);
  const double halfW = kViewWidth / View.Zoom / 2, halfH = kViewHeight / View.Zoom / 2;
  View.Pan = std::clamp(View.Pan, -kSceneHalfWidth + halfW, kSceneHalfWidth - halfW);
  View.Tilt = std::clamp(View.Tilt, -kSceneHalfHeight + halfH, kSceneHalfHeight - halfH);
}

// The value of Key in a query "a=1&b=2"; empty when absent.
std::string_view QueryValue(std::string_view Query, std::string_view Key) {
  // The first pair with the key wins, and a pair without "=" is skipped. The result points into
  // the text of Query and nothing is percent-decoded.
  while (!Query.empty()) {
    const auto amp = Query.find('&');
    const std::string_view pair = Query.substr(0, amp);
    const auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == Key) return pair.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    Query.remove_prefix(amp + 1);
  }
  return {};
}

bool ParseNumber(std::string_view Text, double& Value) {
  // The whole text must be a number: "12px" leaves characters over and an empty text is an error.
  // from_chars accepts "inf" and "nan", hence the isfinite test.
  const auto result = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return result.ec == std::errc() && result.ptr == Text.data() + Text.size() && std::isfinite(Value);
}

}  // namespace

bool ApplyPtzCommand(TPtzView& View, std::string_view Target, int Width, int Height) {
  if (Target.substr(0, 4) != "/ptz") return false;
  const auto question = Target.find('?');
  const std::string_view query = question == std::string_view::npos ? std::string_view() : Target.substr(question + 1);
  // A step is a tenth of what is visible, taken before any zoom in the same request: 0.2 across at
  // zoom 1, 0.05 at zoom 4.
  const double stepU = kViewWidth / View.Zoom / 10, stepV = kViewHeight / View.Zoom / 10;
  const std::string_view move = QueryValue(query, "move");
  const std::string_view zoom = QueryValue(query, "zoom");
  const std::string_view preset = QueryValue(query, "preset");
  double x = 0, y = 0;
  if (move == "left") View.Pan -= stepU;
  else if (move == "right") View.Pan += stepU;
  else if (move == "up") View.Tilt -= stepV;
  else if (move == "down") View.Tilt += stepV;
  else if (move == "home") View = TPtzView();
  if (zoom == "in") View.Zoom *= kZoomStep;
  else if (zoom == "out") View.Zoom /= kZoomStep;
  // A preset replaces the whole view, so it overrides a move or zoom in the same query. "preset=2"
  // gives the centre -1.3, 0.6 at zoom 3.
  if (!preset.empty() && preset.size() == 1 && preset[0] >= '1' && preset[0] <= '4') {
    const TLandmark& mark = kLandmarks[preset[0] - '1'];
    View = {mark.U, mark.V, 3.0};
  }
  // Both coordinates must parse, or neither counts. At zoom 1 in a picture 320 wide, x=240 is 0.25
  // of the width right of the centre and moves Pan by 0.5.
  if (Width > 0 && Height > 0 && ParseNumber(QueryValue(query, "x"), x) && ParseNumber(QueryValue(query, "y"), y)) {
    View.Pan += (x / Width - 0.5) * kViewWidth / View.Zoom;
    View.Tilt += (y / Height - 0.5) * kViewHeight / View.Zoom;
  }
  Clamp(View);
  return true;
}

std::string RenderPtzPicture(const TPtzView& View, int Width, int Height, int Quality) {
  TCamImage image;
  if (Width <= 0 || Height <= 0 || !image.SetSize(Width, Height)) return {};
  const double viewW = kViewWidth / View.Zoom, viewH = kViewHeight / View.Zoom;
  for (int y = 0; y < Height; ++y) {
    // y counts from the top of the picture while the scan line index runs the other way, so y = 0
    // goes to ScanLine(Height - 1).
    std::uint8_t* row = image.ScanLine(Height - 1 - y);
    const double v = View.Tilt + (double(y) / Height - 0.5) * viewH;
    for (int x = 0; x < Width; ++x) {
      const double u = View.Pan + (double(x) / Width - 0.5) * viewW;
      // Sky above the horizon, ground below it, darker towards the edges.
      double r, g, b;
      if (v < 0) {
        r = 90 + 40 * v;
        g = 150 + 40 * v;
        b = 230;
      } else {
        r = 70 + 30 * v;
        g = 150 - 40 * v;
        b = 60;
      }
      // Grid lines every quarter unit, so every move shows.
      const double gu = u * 4 - std::floor(u * 4), gv = v * 4 - std::floor(v * 4);
      // The line width is a share of a grid cell, 0.035 at zoom 1 and 0.14 from zoom 4 on. At zoom
      // 1 a picture 320 wide has cells of 40 pixels and lines of about 1.4.
      const double line = 0.035 * std::min(View.Zoom, 4.0);
      if (gu < line || gv < line) r *= 0.6, g *= 0.6, b *= 0.6;
      for (const TLandmark& mark : kLandmarks) {
        const double du = u - mark.U, dv = v - mark.V;
        if (du * du + dv * dv < mark.Radius * mark.Radius) r = mark.R, g = mark.G, b = mark.B;
      }
      // The bytes of a pixel are stored blue, green, red. Clamping comes first because converting
      // a double outside the range of the byte type is undefined.
      row[3 * x + 0] = static_cast<std::uint8_t>(std::clamp(b, 0.0, 255.0));
      row[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(g, 0.0, 255.0));
      row[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(r, 0.0, 255.0));
    }
  }
  return EncodeJpegToMemory(image, Quality);
}

}  // namespace camsim
