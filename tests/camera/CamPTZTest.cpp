// Pan, tilt and zoom: every input ends in command requests that a loopback
// server records.
#include "CameraTestSupport.h"

#include "CamControlPanel.h"
#include "CommandThread.h"
#include "IPCam2.h"
#include "Joystick.h"
#include "PTZGlyphs.h"
#include "RecordingServer.h"
#include "acquisition/CommandFixture.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace {

using camtest::Ansi;
using camtest::CameraTest;
using kxtest::WaitFor;

// A joystick whose state the test sets; Readable false: it cannot be read.
class TFedJoystick : public TJoystick {
 public:
  TJoystickState State;
  bool Readable = true;
  bool Read(TJoystickState& Out) override {
    if (Readable) Out = State;
    return Readable;
  }
};

// The environment the widget and its camera core get from these tests. Both settings are read
// through const calls, so a test changes them on its own PTZEnv pointer.
class TPTZEnv : public camtest::TTestCameraEnv {
 public:
  TFedJoystick* Stick = nullptr;
  bool SenderStandsStill = false;  // the sender stops in its first pause, after one command
  // Chooses how the command sender waits. The choice is made when this is called, so
  // SenderStandsStill has to be set before the widget that should feel it is made.
  std::shared_ptr<const TWorkerEnv> CommandEnv() const override {
    if (SenderStandsStill) return std::make_shared<commandtest::TStandStillEnv>();
    return std::make_shared<commandtest::TFastEnv>();
  }
  // The environment only points at the stick; the fixture owns it and must keep it alive as long
  // as the widget.
  TJoystick* Joystick() const override { return Stick; }
};

// Each command's text is "/" and its key, so a request tells which was sent.
class CamPTZ : public CameraTest {
 protected:
  // Server and Stick are declared before Widget, and members are destroyed in reverse order, so
  // the widget can use both up to its own end.
  kxtest::TRecordingServer Server;
  TFedJoystick Stick;
  std::shared_ptr<TPTZEnv> PTZEnv = std::make_shared<TPTZEnv>();
  std::unique_ptr<TIPCam2> Widget;
  // How many recorded requests earlier calls of Sent have already accounted for, their markers
  // included.
  std::size_t Seen = 0;

  // The stick is hooked into the environment before the widget exists, so the core never meets a
  // null joystick here.
  void SetUp() override {
    CameraTest::SetUp();
    PTZEnv->Stick = &Stick;
    MakeWidget();
  }
  // Builds a connected camera that talks to the loopback server. It stands apart from SetUp so
  // that a test can change PTZEnv and build the widget again.
  void MakeWidget() {
    Widget = std::make_unique<TIPCam2>(nullptr, PTZEnv);
    Widget->resize(320, 240);
    Widget->show();  // resized at once from here on
    TIPCamCore& core = Core();
    core.SetHost("127.0.0.1");
    core.SetPort(Server.Port());
    core.SetUserName("user");
    core.SetPassword("pw");
    for (int c = 0; c < kPTZCommandCount; ++c) {
      const auto command = TPTZCommand(c);
      // Stop commands are left empty, so a move makes one request and the expected lists stay
      // short. A test that wants the stop sets its text itself.
      const bool stop = PTZCommandKey(command).find("Stop") != std::string_view::npos;
      core.SetCommand(command, stop ? "" : "/" + std::string(PTZCommandKey(command)));
    }
    core.DoConnect();
  }
  // The widget goes first, while the server, the stick and the environment it works with still
  // exist.
  void TearDown() override {
    Widget.reset();
    CameraTest::TearDown();
  }
  TIPCamCore& Core() { return Widget->Core(); }
  // A picture of the camera of that size (sets the original size only).
  void PictureSize(int Width, int Height) {
    TCamFrame frame;
    // Static, so the bytes outlive this call. They are only the two-byte start of a JPEG and the
    // frame has no Image: nothing but Width and Height matters here.
    static const char kBytes[] = "\xff\xd8";
    frame.Data = reinterpret_cast<const std::uint8_t*>(kBytes);
    frame.Length = 2;
    frame.Width = Width;
    frame.Height = Height;
    Core().DoNewFrame(frame);
  }
  // The request targets that Action makes the camera send: a marker
  // request follows it, so that "nothing" is seen as surely as "something".
  std::vector<std::string> Sent(const std::function<void()>& Action) {
    // The action runs to its end before the marker is queued. Commands leave in queue order, so
    // once the marker has arrived, whatever the action queued has arrived before it.
    Action();
    // The marker goes straight into the sender's queue and not through SendPTZCommand, so no
    // direction mapping or command table touches it.
    Core().CommandSender().EnqueueCommand("127.0.0.1:" + std::to_string(Server.Port()) + "/marker");
    std::vector<std::string> targets;
    // The size check matters: the last request on record may still be the marker of the previous
    // call, and without the check the wait would end on that one at once.
    EXPECT_TRUE(WaitFor([&] {
      const auto heads = Server.Heads();
      return heads.size() > Seen && heads.back().rfind("GET /marker?", 0) == 0;
    }));
    const auto heads = Server.Heads();
    // The bound leaves out the last request, the marker. The target lies between "GET " (4
    // characters) and " HTTP/1.1": in "GET /a? HTTP/1.1" the latter starts at 7, so 7 - 4 = 3
    // characters are taken, "/a?".
    for (std::size_t i = Seen; i + 1 < heads.size(); ++i)
      targets.push_back(heads[i].substr(4, heads[i].find(" HTTP/1.1") - 4));
    // Counts the marker too, so the next call starts behind it.
    Seen = heads.size();
    return targets;
  }
  // X and Y count only for the move to a point, number 21; the other callers leave them at 0.
  std::vector<std::string> SentCommand(int Number, int X = 0, int Y = 0) {
    return Sent([&] { Core().SendPTZCommand(Number, X, Y); });
  }
  using TTargets = std::vector<std::string>;
};

TEST_F(CamPTZ, RequestsCarryTheCamerasCredentialsAndAStopFollowsAMove) {
  EXPECT_EQ(SentCommand(2), TTargets{"/MoveLeftCommand?"});
  // The first request on record is the move itself, as its marker comes after it.
  EXPECT_NE(Server.Heads()[0].find("Authorization: Basic dXNlcjpwdw==\r\n"), std::string::npos);  // user:pw
  // With a stop text set, the same command makes two requests, the move and then its stop. The
  // text already holds a "?", and no second one is added.
  Core().SetCommand(pcMoveLeftStop, "/stop?left");
  Core().SetCommand(pcZoomInStop, "/stop?in");
  EXPECT_EQ(SentCommand(2), (TTargets{"/MoveLeftCommand?", "/stop?left"}));
  EXPECT_EQ(SentCommand(0), (TTargets{"/ZoomInCommand?", "/stop?in"}));
  EXPECT_EQ(SentCommand(4), TTargets{"/MoveCenterCommand?"});
  EXPECT_EQ(SentCommand(32), TTargets{"/?"});  // no command: the bare address
  Core().DoDisconnect();
  Core().Disconnect();
  // Sent while disconnected, then the camera connects again. Had the command been kept for later,
  // it would show up before the marker of the empty action below.
  Core().SendPTZCommand(2, 0, 0);
  Core().DoConnect();
  EXPECT_EQ(Sent([] {}), TTargets{});  // nothing while disconnected
}

TEST_F(CamPTZ, MirroringInversionAndRotationTurnTheDirections) {
  // Number is the command asked for: 0 zooms in, 2 is left, 3 up, 4 centre, 5 down and 6 right.
  // Expected is what goes out after inversion, mirroring and turning. At 90 degrees up becomes
  // left, left down, down right and right up; zoom and centre stay as they are.
  struct {
    bool ReflectH, ReflectV, Invert;
    int Angle, Number;
    const char* Expected;
  } cases[] = {
      {false, false, true, 0, 2, "/MoveRightCommand?"},
      {false, false, true, 0, 3, "/MoveDownCommand?"},
      {true, false, true, 0, 2, "/MoveLeftCommand?"},
      {true, false, false, 0, 6, "/MoveLeftCommand?"},
      {false, true, false, 0, 3, "/MoveDownCommand?"},
      {false, true, false, 0, 2, "/MoveLeftCommand?"},
      {false, false, false, 90, 3, "/MoveLeftCommand?"},
      {false, false, false, 90, 5, "/MoveRightCommand?"},
      {false, false, false, 90, 2, "/MoveDownCommand?"},
      {false, false, false, 90, 6, "/MoveUpCommand?"},
      {false, false, false, 180, 3, "/MoveDownCommand?"},
      {false, false, false, 180, 6, "/MoveLeftCommand?"},
      {false, false, false, 270, 3, "/MoveRightCommand?"},
      {false, false, false, 270, 5, "/MoveLeftCommand?"},
      {false, false, false, 270, 2, "/MoveUpCommand?"},
      {false, false, false, 270, 6, "/MoveDownCommand?"},
      {true, false, false, 90, 2, "/MoveUpCommand?"},  // mirrored to right, turned to up
      {false, false, true, 90, 0, "/ZoomInCommand?"},
      {false, false, false, 90, 4, "/MoveCenterCommand?"},
  };
  // The camera keeps its settings between cases, so each case sets all four of them. The case with
  // both mirroring and 90 degrees fixes their order: left turned first would give down, which
  // horizontal mirroring leaves alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ReflectH << c.ReflectV << c.Invert << " " << c.Angle << " " << c.Number);
    Core().SetReflectHorizontal(c.ReflectH);
    Core().SetReflectVertical(c.ReflectV);
    Core().SetInvertPTZ(c.Invert);
    Core().SetRotateAngle(c.Angle);
    EXPECT_EQ(SentCommand(c.Number), TTargets{c.Expected});
  }
}

TEST_F(CamPTZ, MoveXYGetsPictureCoordinatesRoundedHalvesToEven) {
  // {X} stands twice in the text to show that each occurrence is replaced.
  Core().SetCommand(pcMoveXY, "/xy?x={X}&y={Y}&again={X}");
  // The picture is twice the control's size in both directions, so the point 80, 60 becomes 160,
  // 120. A turn or inversion then counts from the far edge: 640 - 160 = 480 and 480 - 120 = 360.
  PictureSize(640, 480);  // the control is 320 x 240
  struct {
    bool Invert;
    int Angle, X, Y;
    const char* Expected;
  } cases[] = {
      {false, 0, 80, 60, "/xy?x=160&y=120&again=160"},
      {false, 90, 80, 60, "/xy?x=160&y=360&again=160"},
      {false, 180, 80, 60, "/xy?x=480&y=360&again=480"},
      {false, 270, 80, 60, "/xy?x=480&y=120&again=480"},
      {true, 0, 80, 60, "/xy?x=480&y=360&again=480"},  // X = W - x, Y = H - y
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    Core().SetInvertPTZ(c.Invert);
    Core().SetRotateAngle(c.Angle);
    EXPECT_EQ(SentCommand(21, c.X, c.Y), TTargets{c.Expected});
  }
  // The loop ends with inversion on, which would mirror the coordinates of the rounding check.
  Core().SetInvertPTZ(false);
  Core().SetRotateAngle(0);
  PictureSize(5, 5);
  // A 5 x 5 picture on a 2 x 2 control gives the factor 2.5, so 1 and 3 land exactly on halves. Y
  // = 3 lies outside the control and its result 8 outside the picture: the point is not clipped.
  Widget->resize(2, 2);
  EXPECT_EQ(SentCommand(21, 1, 3), TTargets{"/xy?x=2&y=8&again=2"});  // 2.5 -> 2, 7.5 -> 8
}

TEST_F(CamPTZ, ClicksPickTheRegionOrMoveXY) {
  // Press and release happen at the same point, and sendEvent returns only after the widget has
  // handled each, so the click's commands are queued before the marker.
  auto click = [&](int X, int Y) {
    return Sent([&] {
      QMouseEvent press(QEvent::MouseButtonPress, QPointF(X, Y), QPointF(X, Y), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
      QMouseEvent release(QEvent::MouseButtonRelease, QPointF(X, Y), QPointF(X, Y), Qt::LeftButton,
                          Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(Widget.get(), &press);
      QCoreApplication::sendEvent(Widget.get(), &release);
    });
  };
  // A bare "/" counts as no MoveXY command, so the click is judged by its region around the centre
  // 160, 120.
  Core().SetCommand(pcMoveXY, "/");
  EXPECT_EQ(click(170, 120), TTargets{"/MoveCenterCommand?"});  // 10 pixels from the centre
  EXPECT_EQ(click(185, 145), TTargets{"/MoveCenterCommand?"});  // 25 and 25
  EXPECT_EQ(click(160, 0), TTargets{"/MoveUpCommand?"});
  EXPECT_EQ(click(160, 239), TTargets{"/MoveDownCommand?"});
  EXPECT_EQ(click(0, 120), TTargets{"/MoveLeftCommand?"});
  EXPECT_EQ(click(319, 120), TTargets{"/MoveRightCommand?"});
  // 40 * 240 = 9600 and 30 * 320 = 9600: on the diagonal the horizontal direction wins. One pixel
  // less, 39 * 240 = 9360, and the vertical one does.
  EXPECT_EQ(click(160 + 40, 120 - 30), TTargets{"/MoveRightCommand?"});  // |dx| * H == |dy| * W
  EXPECT_EQ(click(160 + 39, 120 - 30), TTargets{"/MoveUpCommand?"});

  // Blanks around the "/" change nothing: it is still no MoveXY command.
  Core().SetCommand(pcMoveXY, " / ");
  EXPECT_EQ(click(0, 120), TTargets{"/MoveLeftCommand?"});
  Core().SetCommand(pcMoveXY, "/xy?x={X}&y={Y}");
  Widget->resize(640, 480);
  PictureSize(1280, 960);
  // The exact centre, which would send MoveCenter by region. With a real MoveXY text the position
  // goes out instead, scaled by 1280 / 640 = 2.
  EXPECT_EQ(click(320, 240), TTargets{"/xy?x=640&y=480"});
}

TEST_F(CamPTZ, TheKeyTableWithItsModifiers) {
  // Bits, so that a case can combine them with "|"; the loop below turns them into Qt's modifiers.
  enum { None = 0, Ctrl = 1, Alt = 2, Pad = 4 };
  struct {
    int Key, Modifiers;
    const char* Expected;  // nullptr: nothing sent
    // Whether the widget accepts the key. A key of the table is accepted even with the wrong
    // modifiers, when nothing is sent; a key outside it is left for others.
    bool Handled;
  } cases[] = {
      {Qt::Key_Home, Ctrl, "/MoveCenterCommand?", true},
      {Qt::Key_Left, Ctrl, "/MoveLeftCommand?", true},
      {Qt::Key_Up, Ctrl, "/MoveUpCommand?", true},
      {Qt::Key_Right, Ctrl, "/MoveRightCommand?", true},
      {Qt::Key_Down, Ctrl, "/MoveDownCommand?", true},
      {Qt::Key_Left, None, nullptr, true},
      {Qt::Key_Left, Ctrl | Alt, nullptr, true},
      {Qt::Key_1, Ctrl, "/Preset1Command?", true},
      {Qt::Key_9, Ctrl, "/Preset9Command?", true},
      {Qt::Key_0, Ctrl, "/Preset10Command?", true},
      {Qt::Key_5, None, nullptr, true},
      {Qt::Key_Plus, Ctrl | Pad, "/ZoomInCommand?", true},
      {Qt::Key_Minus, Ctrl | Pad, "/ZoomOutCommand?", true},
      {Qt::Key_Plus, Pad, nullptr, true},
      {Qt::Key_Plus, Ctrl, nullptr, false},  // the main keyboard's plus is no zoom key
      {Qt::Key_F1, Ctrl | Alt, "/EnableOut1Command?", true},
      {Qt::Key_F2, Ctrl | Alt, "/EnableOut2Command?", true},
      {Qt::Key_F3, Ctrl | Alt, "/DisableOut1Command?", true},
      {Qt::Key_F4, Ctrl | Alt, "/DisableOut2Command?", true},
      {Qt::Key_F1, Ctrl, nullptr, true},
      {Qt::Key_A, None, "/ModeAutoCommand?", true},
      {Qt::Key_A, Ctrl | Alt, "/ModeAutoCommand?", true},
      {Qt::Key_D, Alt, "/ModeDayCommand?", true},
      {Qt::Key_N, Ctrl, "/ModeNightCommand?", true},
      {Qt::Key_R, None, "/RestartCommand?", true},
      {Qt::Key_F, None, "/FocusNearCommand?", true},
      {Qt::Key_F, Ctrl, "/FocusFarCommand?", true},
      {Qt::Key_F, Ctrl | Alt, "/AutoFocusCommand?", true},
      {Qt::Key_F, Alt, nullptr, true},
      {Qt::Key_I, None, "/IrisMoreCommand?", true},
      {Qt::Key_I, Ctrl, "/IrisLessCommand?", true},
      {Qt::Key_I, Ctrl | Alt, "/AutoIrisCommand?", true},
      {Qt::Key_I, Alt, nullptr, true},
      {Qt::Key_B, Ctrl, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.Key << " " << c.Modifiers);
    Qt::KeyboardModifiers modifiers;
    if (c.Modifiers & Ctrl) modifiers |= Qt::ControlModifier;
    if (c.Modifiers & Alt) modifiers |= Qt::AltModifier;
    if (c.Modifiers & Pad) modifiers |= Qt::KeypadModifier;
    // A new event for each case, because the accepted flag belongs to the event. Qt creates events
    // accepted, so a false afterwards means that the widget ignored the key.
    QKeyEvent key(QEvent::KeyPress, c.Key, modifiers);
    const TTargets sent = Sent([&] { QCoreApplication::sendEvent(Widget.get(), &key); });
    EXPECT_EQ(sent, c.Expected ? TTargets{c.Expected} : TTargets{});
    EXPECT_EQ(key.isAccepted(), c.Handled);
  }
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::ShiftModifier);
  QCoreApplication::sendEvent(Widget.get(), &space);
  EXPECT_TRUE(Core().Frozen());
}

TEST_F(CamPTZ, AHeldKeysRepeatsWaitUntilTheQueueIsEmpty) {
  // Reset before MakeWidget, which would otherwise build the new widget while the old one still
  // lives. The new widget's sender gets the environment that stands still.
  Widget.reset();
  PTZEnv->SenderStandsStill = true;
  MakeWidget();
  TCamCommand& sender = Core().CommandSender();
  // Sent cannot be used here, since its marker would wait behind the stopped sender. The test
  // looks at the number of waiting commands instead.
  auto press = [&](bool Repeat) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Left, Qt::ControlModifier, QString(), Repeat);
    QCoreApplication::sendEvent(Widget.get(), &key);
    EXPECT_TRUE(key.isAccepted());
  };
  press(false);
  // The sender took the move, sent it and now stands in its pause.
  ASSERT_TRUE(WaitFor([&] { return Server.Heads().size() == 1 && sender.Pending() == 0; }));
  press(true);  // the queue is empty: this repeat goes
  EXPECT_EQ(sender.Pending(), 1);
  // One command already waits, so all twenty repeats are swallowed, though each is still accepted
  // as handled.
  for (int i = 0; i < 20; ++i) press(true);
  EXPECT_EQ(sender.Pending(), 1) << "repeats piled up behind a waiting command";
  press(false);  // a new press always goes
  EXPECT_EQ(sender.Pending(), 2);
}

TEST_F(CamPTZ, TheWheelZoomsOutAwayFromTheUserAndInTowardThem) {
  // Only the angle delta is filled in, as from a plain mouse wheel: 120 is one notch away from the
  // user, -120 one notch toward them.
  auto turn = [&](int Delta) {
    return Sent([&] {
      QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, Delta), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(Widget.get(), &wheel);
    });
  };
  EXPECT_EQ(turn(120), TTargets{"/ZoomOutCommand?"});
  EXPECT_EQ(turn(-120), TTargets{"/ZoomInCommand?"});
}

TEST_F(CamPTZ, ThePanelComesWithTheMouseInTheBottomBandAndSendsItsButtons) {
  TCamControlPanel& panel = Widget->ControlPanel();
  const char* hints[] = {"Увеличить (Ctrl +)", "Уменьшить (Ctrl -)", "Поворот влево (Ctrl Стрелка влево)",
                         "Поворот вверх (Ctrl Стрелка вверх)", "Центр", "Поворот вниз (Ctrl Стрелка вниз)",
                         "Поворот вправо (Ctrl Стрелка вправо)", "Включить выход 1", "Включить выход 2",
                         "Выключить выход 1", "Выключить выход 2", "Команда 1", "Команда 2", "Команда 3",
                         "Команда 4"};
  // The hints stand in button order. Buttons are 21 pixels wide without gaps, so button 3 starts
  // at x = 63.
  for (int i = 0; i < TCamControlPanel::kButtonCount; ++i) {
    EXPECT_EQ(panel.Button(i)->geometry(), QRect(21 * i, 0, 21, 21)) << i;
    EXPECT_EQ(panel.Button(i)->toolTip(), QString::fromUtf8(hints[i])) << i;
    EXPECT_FALSE(panel.Button(i)->icon().isNull()) << i;
  }
  // An unknown name gives a null picture, so the icon check above would notice a button without
  // its glyph.
  EXPECT_TRUE(PTZGlyph("NOSUCHBTN").isNull());
  EXPECT_FALSE(Widget->ControlPanelShowing());

  auto move = [&](int Y) {
    QMouseEvent event(QEvent::MouseMove, QPointF(100, Y), QPointF(100, Y), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(Widget.get(), &event);
  };
  // The band is as high as the panel, 24 pixels: row 216 is its first row and 215 already lies
  // outside.
  move(240 - 24);
  EXPECT_TRUE(Widget->ControlPanelShowing());
  EXPECT_FALSE(panel.isHidden());
  EXPECT_EQ(panel.geometry(), QRect(0, 216, 320, 24));
  EXPECT_EQ(Sent([&] { panel.Button(3)->click(); }), TTargets{"/MoveUpCommand?"});
  EXPECT_EQ(Sent([&] { panel.Button(12)->click(); }), TTargets{"/Preset2Command?"});
  move(240 - 25);
  EXPECT_FALSE(Widget->ControlPanelShowing());
  EXPECT_TRUE(panel.isHidden());

  Core().SetEnableControlPanel(false);
  move(239);
  EXPECT_FALSE(Widget->ControlPanelShowing());
  // Enabled again, so that the last check fails or passes by the connection alone.
  Core().SetEnableControlPanel(true);
  Core().Disconnect();
  move(239);
  EXPECT_FALSE(Widget->ControlPanelShowing());
}

TEST_F(CamPTZ, TheTickHidesThePanelWhenThePointerHasLeftTheCamera) {
  Widget->show();
  // Shown directly, without a mouse move, so hiding it is left to the tick alone.
  Widget->SetControlPanelShowing(true);
  QCursor::setPos(Widget->mapToGlobal(QPoint(100, 230)));
  Core().DoTimer();
  EXPECT_TRUE(Widget->ControlPanelShowing());
  // Below the widget, which is 240 high. A pointer outside sends the widget no mouse moves, so the
  // tick has to look where it is.
  QCursor::setPos(Widget->mapToGlobal(QPoint(100, 400)));
  Core().DoTimer();
  EXPECT_FALSE(Widget->ControlPanelShowing());
}

// The joystick through a view that has the focus.
class CamJoystick : public CamPTZ {
 protected:
  // Takes the widget's place as the core's view. It always reports focus, so the joystick tests do
  // not depend on which window the desktop has made active.
  class TFocusedView : public TCameraView {
   public:
    void PaintNow() override {}
    void Invalidate() override {}
    bool Focused() const override { return true; }
    bool ControlPanelShowing() const override { return false; }
    void HideControlPanel() override {}
  } View;

  // An axis is given as lowest, highest and current position. All three start at or next to their
  // middle and no button is pressed, so the stick is at rest.
  void SetUp() override {
    CamPTZ::SetUp();
    Core().SetView(&View);
    Stick.State.X = {0, 1000, 500};
    Stick.State.Y = {-32768, 32767, 0};
    Stick.State.Z = {0, 255, 128};
    Stick.State.Buttons = {false, false, false, false, false};
  }
  void TearDown() override {
    // The widget is the core's view again before CamPTZ::TearDown destroys it.
    Core().SetView(Widget.get());
    CamPTZ::TearDown();
  }
  TTargets Tick() {
    return Sent([&] { Core().DoTimer(); });
  }
};

TEST_F(CamJoystick, AtRestNothingAndFullRightSendsRightAtEveryTick) {
  EXPECT_EQ(Tick(), TTargets{});
  Stick.State.X.Position = 1000;  // jx = 160 on 320 pixels
  EXPECT_EQ(Tick(), TTargets{"/MoveRightCommand?"});
  // The unchanged stick sends again: a held stick repeats at each tick, without having to return
  // to rest.
  EXPECT_EQ(Tick(), TTargets{"/MoveRightCommand?"});
  Stick.State.X.Position = 500 + 62;  // jx = 19.84 -> 20: not beyond 20
  EXPECT_EQ(Tick(), TTargets{});
  Stick.State.X.Position = 500 + 66;  // jx = 21
  EXPECT_EQ(Tick(), TTargets{"/MoveRightCommand?"});
  // The X axis is scaled to the control's width and counted from its middle: 0 gives -160. Y uses
  // the height in the same way, so its end gives 120 at most.
  Stick.State.X.Position = 0;
  Stick.State.Y.Position = -32768;  // up, but |jx| = 160 > |jy| = 120
  EXPECT_EQ(Tick(), TTargets{"/MoveLeftCommand?"});
  Stick.State.X.Position = 500;
  EXPECT_EQ(Tick(), TTargets{"/MoveUpCommand?"});
  Stick.State.Y.Position = 32767;
  EXPECT_EQ(Tick(), TTargets{"/MoveDownCommand?"});
}

TEST_F(CamJoystick, ZoomAxisButtonsAndEmptyRanges) {
  // X and Y rest, so only the zoom axis can send: its low end zooms in, its high end out.
  Stick.State.Z.Position = 0;
  EXPECT_EQ(Tick(), TTargets{"/ZoomInCommand?"});
  Stick.State.Z.Position = 255;
  EXPECT_EQ(Tick(), TTargets{"/ZoomOutCommand?"});
  Stick.State.Z = {7, 7, 7};  // an empty range is skipped
  // Both ends are 5, so there is no width to scale by, and even the position 900 sends nothing.
  Stick.State.X = {5, 5, 900};
  EXPECT_EQ(Tick(), TTargets{});
  Stick.State.Buttons = {false, true, true, false, false};
  EXPECT_EQ(Tick(), TTargets{"/Preset2Command?"});  // the lowest pressed only
  Stick.State.Buttons = {false, false, false, false, true};
  EXPECT_EQ(Tick(), TTargets{});  // a fifth button recalls nothing
  Stick.State.Buttons = {false, false, false, true};
  // The fourth button is held during this and the next check, so the silence comes from the failed
  // read and then from the switched-off joystick. The last check shows that the same state does
  // send.
  Stick.Readable = false;
  EXPECT_EQ(Tick(), TTargets{});
  Stick.Readable = true;
  Core().SetUseJoystick(false);
  EXPECT_EQ(Tick(), TTargets{});
  Core().SetUseJoystick(true);
  EXPECT_EQ(Tick(), TTargets{"/Preset4Command?"});
}

TEST_F(CamPTZ, ScreenshotOfThePanel) {
  TCamImage sky;
  sky.SetSize(320, 240);
  // Pen and brush have the same colour, so the rectangle shows no border.
  sky.SetPen(psSolid, 1, RGB(90, 130, 170));
  sky.SetBrush(bsSolid, 0, RGB(90, 130, 170));
  sky.Rectangle(0, 0, 320, 240);
  // Time and frame rate would change the picture from run to run.
  Core().SetShowDateTime(false);
  Core().SetShowFPS(false);
  Core().SetCaption("Demo");
  TCamFrame frame;
  frame.Data = reinterpret_cast<const std::uint8_t*>("\xff\xd8");
  frame.Length = 2;
  frame.Width = 320;
  frame.Height = 240;
  frame.Image = &sky;
  Core().DoNewFrame(frame);
  Widget->SetControlPanelShowing(true);
  const QImage shot = Widget->grab().toImage();
  // The panel's face at its right end, beside the last button.
  EXPECT_EQ(shot.pixelColor(318, 238), Widget->ControlPanel().palette().color(QPalette::Button));
  // Beside the test program (in the build folder) unless KX_SCREENSHOT_DIR says where,
  // never into the caller's folder.
  const QString dir = qEnvironmentVariableIsSet("KX_SCREENSHOT_DIR") ? qEnvironmentVariable("KX_SCREENSHOT_DIR")
                                                                     : QCoreApplication::applicationDirPath();
  // Doubled without smoothing, which keeps the pixels sharp. A folder that cannot be written fails
  // the test, as save then returns false.
  EXPECT_TRUE(shot.scaled(shot.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                  .save(QDir(dir).filePath("camera-ptz-panel.png")));
}

}  // namespace
