// The camera's window on the offscreen platform: pixels sampled at known
// places, never glyph shapes.
#include "CameraTestSupport.h"

#include "CamImage.h"
#include "IPCam2.h"

#include <QImage>
#include <QScreen>
#include <QWindow>

namespace {

using camtest::Ansi;
using camtest::CameraTest;

// For colours read from a QImage. RGB, used beside it, makes the TColor that camera images are
// drawn with.
QRgb Rgb(int R, int G, int B) { return qRgb(R, G, B); }

// Tests act on the widget's own core; the Cam of the base fixture stands idle. Pictures are handed
// to the core directly, so no reader or server is involved.
class IPCam2Test : public CameraTest {
 protected:
  std::unique_ptr<TIPCam2> Widget;
  TCamImage Grey;
  // A frame needs some bytes and a length, but the pixels shown come from its Image.
  std::string Jpeg = "\xff\xd8 not decoded here";

  void SetUp() override {
    CameraTest::SetUp();
    // Shares the fixture's Env, so the widget's camera also runs on the test's clock and without a
    // timer.
    Widget = std::make_unique<TIPCam2>(nullptr, Env);
    Grey.SetSize(320, 240);
    Fill(Grey, RGB(40, 40, 40));
  }
  void TearDown() override {
    Widget.reset();
    CameraTest::TearDown();
  }
  // Pen and brush get the same colour, so the outline does not differ from the inside. Static, so
  // that a handler without captures can call it too.
  static void Fill(TCamImage& Image, TColor Color) {
    Image.SetPen(psSolid, 1, Color);
    Image.SetBrush(bsSolid, 0, Color);
    Image.Rectangle(0, 0, Image.Width(), Image.Height());
  }
  // Hands Image over as a decoded picture of a connected camera.
  void Show(const TCamImage& Image) {
    TIPCamCore& core = Widget->Core();
    // Connects on the first call only; later calls are further pictures of the same connection.
    if (!core.IsConnected()) core.DoConnect();
    TCamFrame frame;
    frame.Data = reinterpret_cast<const std::uint8_t*>(Jpeg.data());
    frame.Length = int(Jpeg.size());
    frame.Width = Image.Width();
    frame.Height = Image.Height();
    frame.Image = &Image;
    core.DoNewFrame(frame);
  }
  // RGB32 reads back with full alpha, so a pixel can be compared directly with a qRgb value.
  QImage Grab() { return Widget->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // Whether any pixel of the rectangle has exactly Color.
  static bool Holds(const QImage& Image, QRect Area, QRgb Color) {
    // bottom() and right() of a QRect are the last row and column inside it, hence "<=".
    for (int y = Area.top(); y <= Area.bottom(); ++y)
      for (int x = Area.left(); x <= Area.right(); ++x)
        if ((Image.pixel(x, y) & 0xFFFFFF) == (Color & 0xFFFFFF)) return true;
    return false;
  }
  // A caption that draws nothing but its background: blanks the setter keeps.
  void BlankCaption(TCaptionPosition Position, TCaptionAlign Align) {
    TIPCamCore& core = Widget->Core();
    core.SetCaption("\xA0\xA0\xA0\xA0\xA0\xA0");  // no-break spaces
    // With date and rate off the box holds nothing but the blanks, so every sampled point in it is
    // plain background red.
    core.SetShowDateTime(false);
    core.SetShowFPS(false);
    core.SetCaptionBkColor(RGB(255, 0, 0));
    core.SetCaptionPosition(Position);
    core.SetCaptionAlign(Align);
  }
};

TEST_F(IPCam2Test, OfflineShowsSevenBars) {
  Widget->resize(350, 240);  // 50 pixels a bar
  const QImage shot = Grab();
  const QRgb bars[7] = {Rgb(0, 0, 255),   Rgb(0, 255, 255), Rgb(255, 255, 0), Rgb(0, 255, 0),
                        Rgb(255, 128, 64), Rgb(255, 0, 0),   Rgb(255, 0, 255)};
  // Bar i covers columns 50 * i to 50 * i + 49: bar 2 runs from 100 to 149 with its middle at 125.
  // The lower row samples both edges, so a bar one pixel off would fail.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(shot.pixel(50 * i + 25, 10), bars[i]) << i;
    EXPECT_EQ(shot.pixel(50 * i, 230), bars[i]) << i;
    EXPECT_EQ(shot.pixel(50 * i + 49, 230), bars[i]) << i;
  }
}

TEST_F(IPCam2Test, OnDrawOfflineReplacesTheBars) {
  Widget->Core().OnDrawOffline = [](TIPCamCore&, TCamImage& Bitmap) {
    // The handler draws on a bitmap as wide as the widget, 200 here.
    EXPECT_EQ(Bitmap.Width(), 200);
    Fill(Bitmap, RGB(1, 2, 3));
  };
  Widget->resize(200, 100);
  const QImage shot = Grab();
  EXPECT_EQ(shot.pixel(100, 50), Rgb(1, 2, 3));
  // A corner point as well as the middle: with the bars still drawn it would be blue.
  EXPECT_EQ(shot.pixel(5, 5), Rgb(1, 2, 3));
}

TEST_F(IPCam2Test, CaptionBoxSitsByPositionAndAlignment) {
  BlankCaption(cpCenter, caCenter);
  Show(Grey);
  QImage shot = Grab();
  EXPECT_EQ(shot.pixel(160, 120), Rgb(255, 0, 0));  // the box's centre is the picture's
  EXPECT_EQ(shot.pixel(160, 20), Rgb(40, 40, 40));
  EXPECT_EQ(shot.pixel(1, 1), Rgb(40, 40, 40));
  EXPECT_EQ(shot.pixel(0, 100), Rgb(0, 0, 0));  // the black border

  // Every change of the caption is followed by a new Show, so the overlays are drawn with it on a
  // fresh grey picture.
  BlankCaption(cpBottom, caRight);
  Show(Grey);
  shot = Grab();
  EXPECT_EQ(shot.pixel(319, 239), Rgb(255, 0, 0));  // the box's lower right corner
  EXPECT_EQ(shot.pixel(160, 120), Rgb(40, 40, 40));
  // The box is at the right, so the left end of the bottom row shows only the black border.
  EXPECT_EQ(shot.pixel(1, 239), Rgb(0, 0, 0));

  Widget->Core().SetCaptionTransparent(true);
  Show(Grey);
  // One pixel in from the corner, because the outermost row and column belong to the border. The
  // box was red here before; transparent, it lets the grey through.
  EXPECT_EQ(Grab().pixel(318, 238), Rgb(40, 40, 40));
}

TEST_F(IPCam2Test, MarksShowRecordingAndMotionColours) {
  TIPCamCore& core = Widget->Core();
  // A caption at the lower left stays clear of the upper right corner, where the marks are looked
  // for.
  BlankCaption(cpBottom, caLeft);
  core.SetEnableRecording(true);
  core.SetUsePreAlarmRecordingTime(false);
  core.SetRecordDir(Root + "blocked/none");  // nothing can be written: armed, never recording
  // A plain file stands where the folder "blocked" would have to be, so "none" cannot be created
  // below it. It must exist before the first picture tries to open a scene.
  ASSERT_TRUE(kxtest::WriteFileBytes(ToFsPath(Root + "blocked"), "x"));
  core.SetMotionDetection(true);
  Show(Grey);
  const QImage shot = Grab();
  // Two areas at the right edge of the 320 pixel picture, one above the other: rows 0 to 13 for
  // recording, 14 to 29 for motion.
  const QRect rMark(280, 0, 40, 14), mMark(280, 14, 40, 16);
  EXPECT_TRUE(Holds(shot, rMark, Rgb(128, 128, 128)));  // armed, idle: grey
  EXPECT_FALSE(Holds(shot, rMark, Rgb(255, 0, 0)));
  EXPECT_TRUE(Holds(shot, mMark, Rgb(0, 255, 0)));  // no motion: green
  // Green belongs to the mark alone; without motion nothing green is drawn over the middle of the
  // picture.
  EXPECT_FALSE(Holds(shot, QRect(100, 60, 100, 100), Rgb(0, 255, 0)));
}

TEST_F(IPCam2Test, RecordingMarkIsRedAndMotionMarkRed) {
  TIPCamCore& core = Widget->Core();
  core.SetEnableRecording(true);
  core.SetMotionDetection(true);
  core.SetShowCaption(false);
  core.SetShowDateTime(false);
  core.SetShowFPS(false);
  TCamImage moved;
  moved.SetSize(320, 240);
  Fill(moved, RGB(40, 40, 40));
  // The first picture only gives motion detection something to compare with; the second is the one
  // that moves.
  Show(Grey);
  moved.SetPen(psSolid, 1, RGB(220, 220, 220));
  moved.SetBrush(bsSolid, 0, RGB(220, 220, 220));
  // 160 * 240 = 38400 of the 76800 pixels rise from 40 to 220.
  moved.Rectangle(0, 0, 160, 240);  // half the picture lights up: motion
  Show(moved);
  // Both states are confirmed first, so a missing red below is a matter of drawing and not of
  // detection or recording.
  ASSERT_TRUE(core.Motion());
  ASSERT_TRUE(core.Recording());
  const QImage shot = Grab();
  EXPECT_TRUE(Holds(shot, QRect(280, 0, 40, 14), Rgb(255, 0, 0)));
  EXPECT_TRUE(Holds(shot, QRect(280, 14, 40, 16), Rgb(255, 0, 0)));
}

TEST_F(IPCam2Test, WithoutLiveVideoAConnectedCameraIsBlue) {
  Widget->Core().SetLiveVideo(false);
  Show(Grey);
  const QImage shot = Grab();
  // The picture has arrived but is not shown; the border is drawn all the same.
  EXPECT_EQ(shot.pixel(160, 120), Rgb(0, 0, 255));
  EXPECT_EQ(shot.pixel(0, 120), Rgb(0, 0, 0));
}

TEST_F(IPCam2Test, FocusFrameIsGreen) {
  TIPCamCore& core = Widget->Core();
  core.SetShowCaption(false);
  core.SetShowDateTime(false);
  core.SetShowFPS(false);
  Show(Grey);
  // Calls the drawing with the focus flag given by hand and reads the camera's bitmap, so the
  // result does not depend on whether the offscreen widget really has the focus.
  core.DrawOverlays(true);
  EXPECT_EQ(core.Bitmap().Surface().pixel(0, 120) & 0xFFFFFF, Rgb(0, 255, 0) & 0xFFFFFF);
  EXPECT_EQ(core.Bitmap().Surface().pixel(319, 239) & 0xFFFFFF, Rgb(0, 255, 0) & 0xFFFFFF);
  // Drawing without focus must put the black border back over the green one.
  core.DrawOverlays(false);
  EXPECT_EQ(core.Bitmap().Surface().pixel(0, 120) & 0xFFFFFF, 0u);
}

TEST_F(IPCam2Test, FrozenPictureStaysWhilePicturesGoOn) {
  Widget->Core().SetShowCaption(false);
  Widget->Core().SetShowDateTime(false);
  Widget->Core().SetShowFPS(false);
  Show(Grey);
  Widget->Core().ToggleFreeze();
  TCamImage white;
  white.SetSize(320, 240);
  Fill(white, RGB(250, 250, 250));
  Show(white);
  EXPECT_EQ(Grab().pixel(160, 120), Rgb(40, 40, 40));
  // The frozen view does not stop the counting: both pictures are in.
  EXPECT_EQ(Widget->Core().FramesCount(), 2);
  Widget->Core().ToggleFreeze();
  // No further Show is needed: unfreezing brings up the newest picture already received.
  EXPECT_EQ(Grab().pixel(160, 120), Rgb(250, 250, 250));
}

TEST_F(IPCam2Test, ThePanelSqueezesThePicture) {
  Widget->Core().SetShowCaption(false);
  Widget->Core().SetShowDateTime(false);
  Widget->Core().SetShowFPS(false);
  // The edge between the colours at row 120 shows where the picture's middle ends up on the
  // screen.
  TCamImage twoTone;
  twoTone.SetSize(320, 240);
  Fill(twoTone, RGB(40, 40, 40));
  twoTone.SetPen(psSolid, 1, RGB(200, 0, 0));
  twoTone.SetBrush(bsSolid, 0, RGB(200, 0, 0));
  twoTone.Rectangle(0, 120, 320, 240);  // the lower half red
  Show(twoTone);
  EXPECT_EQ(Grab().pixel(160, 125), Rgb(200, 0, 0));
  // The panel takes 24 of the 240 rows, so row 120 moves to 120 * 216 / 240 = 108. Row 110 is then
  // red, while in the unsqueezed picture it was grey.
  Widget->SetControlPanelShowing(true);
  const QImage shot = Grab();
  EXPECT_EQ(shot.pixel(160, 106), Rgb(40, 40, 40));  // 216 rows: the half is at 108
  EXPECT_EQ(shot.pixel(160, 110), Rgb(200, 0, 0));
  // Below the picture the panel: its face beside the last of its 15 buttons.
  EXPECT_EQ(shot.pixel(318, 230), Widget->palette().color(QPalette::Button).rgb());
}

TEST_F(IPCam2Test, ANewPictureIsPaintedAtOnce) {
  // Counts paint events and otherwise paints as the real control does.
  class TCountingCam : public TIPCam2 {
   public:
    using TIPCam2::TIPCam2;
    int Paints = 0;

   protected:
    void paintEvent(QPaintEvent* Event) override {
      ++Paints;
      TIPCam2::paintEvent(Event);
    }
  };
  TCountingCam cam(nullptr, Env);
  cam.show();
  // The first paint after show() has to be over, or it could be mistaken for the picture's.
  ASSERT_TRUE(kxtest::WaitFor([&] { return cam.Paints > 0; }));
  // Read before DoConnect, so connecting and the picture together may cause one paint only.
  const int before = cam.Paints;
  cam.Core().DoConnect();
  TCamFrame frame;
  frame.Data = reinterpret_cast<const std::uint8_t*>(Jpeg.data());
  frame.Length = int(Jpeg.size());
  frame.Image = &Grey;
  cam.Core().DoNewFrame(frame);
  EXPECT_EQ(cam.Paints, before + 1);  // without returning to the event loop
}

TEST_F(IPCam2Test, TheWindowShowsThePictureScaledAsResizeToScalesIt) {
  // The picture is written straight into the window's pixels: at full size and
  // squeezed above the panel, at the control's place inside its parent, every
  // pixel is the one ResizeTo picks from the camera's picture (overlays included).
  QWidget parent;
  parent.resize(400, 300);
  // Owned by parent, which deletes it at the end of the test.
  auto* cam = new TIPCam2(&parent, Env);
  cam->setGeometry(30, 20, 320, 240);
  TCamImage pattern;
  pattern.SetSize(320, 240);
  for (int r = 0; r < 240; ++r)
    for (int c = 0; c < 320; ++c) {
      std::uint8_t* pixel = pattern.ScanLine(r) + c * 3;
      // Values that change from pixel to pixel reveal any shift or wrong row. Each is cut to a
      // byte: column 300, row 10 gives 300 - 256 = 44, 10, and (300 ^ 10) = 294 - 256 = 38. The
      // bytes lie in the order blue, green, red.
      pixel[0] = std::uint8_t(c), pixel[1] = std::uint8_t(r), pixel[2] = std::uint8_t(c ^ r);
    }
  parent.show();
  // The test reads the screen and not a grab of the widget, so the window must really be exposed
  // first.
  ASSERT_TRUE(kxtest::WaitFor([&] { return parent.windowHandle() && parent.windowHandle()->isExposed(); }));
  cam->Core().DoConnect();
  TCamFrame frame;
  frame.Data = reinterpret_cast<const std::uint8_t*>(Jpeg.data());
  frame.Length = int(Jpeg.size());
  frame.Image = &pattern;
  for (bool panel : {false, true}) {
    cam->SetControlPanelShowing(panel);
    cam->Core().DoNewFrame(frame);  // painted at once
    const QImage screen = parent.screen()->grabWindow(parent.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    TCamImage expected;
    expected.SetSize(320, panel ? 240 - TIPCam2::kControlPanelHeight : 240);
    // Scaled from the camera's own bitmap and not from pattern, because the overlays are drawn on
    // that bitmap.
    cam->Core().Bitmap().ResizeTo(expected);
    for (int y = 0; y < expected.Height(); ++y)
      for (int x = 0; x < 320; ++x) {
        // ScanLine counts from the bottom: the top row of the screen, y = 0, is scan line Height()
        // - 1.
        const std::uint8_t* pixel = expected.ScanLine(expected.Height() - 1 - y) + x * 3;
        // The offset 30, 20 is the control's place in its parent. ASSERT stops at the first wrong
        // pixel instead of reporting up to 76800 of them.
        ASSERT_EQ(screen.pixel(30 + x, 20 + y), qRgb(pixel[2], pixel[1], pixel[0]))
            << x << "," << y << (panel ? " above the panel" : "");
      }
  }
}

TEST_F(IPCam2Test, TitlesShowTheNewestLinesThatFit) {
  TIPCamCore& core = Widget->Core();
  core.SetShowCaption(false);
  core.SetShowDateTime(false);
  core.SetShowFPS(false);
  TCamImage probe;
  probe.SetSize(10, 10);
  probe.SetFontEx(core.TitlesFont().Name(), 0, -19, 700, false, false, false);  // 14 points
  // Measured with the titles' own font, because the height of a line depends on the fonts of the
  // machine.
  const int lineHeight = probe.TextHeight("M");
  ASSERT_GT(lineHeight, 0);
  core.SetShowTitles(true);
  // With lines of 20 pixels the rectangle is 90 high: four lines fit, and half a line is left
  // over.
  core.SetTitlesRect(TRect{0, 0, 200, 4 * lineHeight + lineHeight / 2});  // room for 4
  std::vector<std::string> lines;
  for (int i = 0; i < 10; ++i) lines.push_back("MMMMMM");
  core.SetTitleLines(lines);
  Fill(Grey, RGB(100, 100, 100));
  Show(Grey);
  const QImage shot = Grab();
  // Whether a band of one line's height holds yellow text. The limits are loose because smoothed
  // letters mix with the background, and the outer two columns are left out.
  auto yellowIn = [&](int Band) {
    for (int y = Band * lineHeight; y < (Band + 1) * lineHeight; ++y)
      for (int x = 2; x < 198; ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c.red() > 180 && c.green() > 180 && c.blue() < 80) return true;
      }
    return false;
  };
  EXPECT_TRUE(yellowIn(0));
  EXPECT_TRUE(yellowIn(1));
  EXPECT_TRUE(yellowIn(2));
  EXPECT_FALSE(yellowIn(3));  // Fit - 1 lines: the fourth band stays empty
  // With lines of 20 this is row 81, below all text but still inside the 90 rows. Darkening halves
  // the grey from 100 to 50.
  EXPECT_EQ(shot.pixel(100, 4 * lineHeight + 1), Rgb(50, 50, 50));  // darkened, no text
  EXPECT_EQ(shot.pixel(250, 100), Rgb(100, 100, 100));  // outside the rectangle
}

}  // namespace

namespace {

TEST_F(IPCam2Test, AWrongPasswordIsWrittenBelowTheMiddleOfTheOfflinePicture) {
  Widget->resize(350, 240);
  // Two grabs are compared, so the place of the added text can be found without knowing its
  // letters or colour.
  const QImage before = Grab();
  Widget->Core().DoError(CAM_ERR_UNAUTHORIZED);
  const QImage after = Grab();
  // Rows from Top up to but not including Bottom, over the full width.
  auto differs = [&](int Top, int Bottom) {
    for (int y = Top; y < Bottom; ++y)
      for (int x = 0; x < 350; ++x)
        if (before.pixel(x, y) != after.pixel(x, y)) return true;
    return false;
  };
  // The middle of 240 rows is 120, and the password line starts at least 8 rows below it.
  EXPECT_FALSE(differs(0, 120 + 8));  // the name and "offline" stay as they were
  EXPECT_TRUE(differs(120 + 8, 240));
}

}  // namespace
