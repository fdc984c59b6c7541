/*
 * Shows one camera's live picture with a tool bar above it and two rows of counters below. The
 * constructor builds the widgets and binds the camera core's events, then StartCam loads the
 * camera file and connects. SetCameraFile has to come before StartCam. The buttons start disabled
 * and are switched on by the connect event or by the one-second tick. The place of the picture is
 * worked out in LayoutCamera, which the resize filter, the fit and proportion buttons, and a
 * change of frame size lead to.
 */
#include "LiveVideo.h"

#include "CamImage.h"
#include "DateUtils.h"
#include "Encoding.h"
#include "FilesUtils.h"
#include "IPCam2.h"
#include "NumberFormat.h"
#include "Utils.h"
#include "WidgetUtils.h"
#include "WorkspaceUi.h"

#include <QAction>
#include <QActionGroup>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A status bar row: four panels 170 pixels wide and a fifth.
QWidget* StatusRow(const char* Name, QLabel* (&Panels)[5], std::initializer_list<const char*> Texts) {
  auto* row = new QWidget;
  row->setObjectName(QString::fromLatin1(Name));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(2, 1, 2, 1);
  layout->setSpacing(2);
  auto text = Texts.begin();
  for (int i = 0; i < 5; ++i) {
    // Texts may be shorter than the row: with the four captions passed here the fifth panel gets
    // an empty string.
    Panels[i] = new QLabel(text != Texts.end() ? Utf8(*text++) : QString());
    Panels[i]->setFrameShape(QFrame::StyledPanel);
    Panels[i]->setFrameShadow(QFrame::Sunken);
    // 170 pixels, or what the text needs where the desktop's font is wider.
    if (i < 4) Panels[i]->setMinimumWidth(170);
    // The fifth panel has stretch 1 and takes the spare width, so the first four don't spread when
    // the page grows.
    layout->addWidget(Panels[i], i < 4 ? 0 : 1);
  }
  return row;
}

// A glyph for a tool button, drawn so the bar needs no picture files.
QIcon Glyph(const QString& Text) {
  QPixmap pixmap(20, 20);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QColor(40, 60, 90));
  QFont font;
  // Three characters have to fit into 20 pixels: "4:3" and "180" are drawn at 8 pixels, "90" and
  // the single signs at 11.
  font.setPixelSize(Text.size() > 2 ? 8 : 11);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, Text);
  return QIcon(pixmap);
}

// A small printer: paper fed into a box.
QIcon PrinterGlyph() {
  QPixmap pixmap(20, 20);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(QColor(40, 60, 90));
  painter.setBrush(Qt::white);
  // Painting order matters: the grey box covers the foot of this upper sheet, and the lower sheet
  // is then drawn over the box.
  painter.drawRect(6, 2, 8, 6);
  painter.setBrush(QColor(150, 165, 185));
  painter.drawRect(2, 8, 16, 7);
  painter.setBrush(Qt::white);
  painter.drawRect(6, 12, 8, 6);
  return QIcon(pixmap);
}

}  // namespace

// The camera control has to exist before its core is used for the signals and events further down.
// Nothing connects here; that waits for StartCam.
TfrmLiveVideo::TfrmLiveVideo(QWidget* Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("frmLiveVideo"));
  QFont font = this->font();
  AssignSystemFont(font);
  setFont(font);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* toolbar = new QToolBar;
  toolbar->setObjectName(QStringLiteral("tlbrLive"));
  toolbar->setIconSize(QSize(20, 20));
  const auto action = [&](const char* Caption, const char* Name, const QIcon& Icon, bool Checkable) {
    auto* a = new QAction(Icon, Utf8(Caption), this);
    a->setObjectName(QString::fromLatin1(Name));
    a->setToolTip(Utf8(Caption));
    a->setCheckable(Checkable);
    // There is no picture to act on before a connection, so each button starts disabled until
    // SetActionsState(true).
    a->setEnabled(false);
    toolbar->addAction(a);
    return a;
  };
  AFullScreen = action("Во весь экран", "AFullScreen", style()->standardIcon(QStyle::SP_TitleBarMaxButton), true);
  AKeepAspectRatio = action("Сохранять пропорции", "AKeepAspectRatio", Glyph(QStringLiteral("4:3")), true);
  toolbar->addSeparator();
  ARotate90 = action("Поворот на 90 градусов", "ARotate90", Glyph(QStringLiteral("90")), true);
  ARotate180 = action("Поворот на 180 градусов", "ARotate180", Glyph(QStringLiteral("180")), true);
  ARotate270 = action("Поворот на 270 градусов", "ARotate270", Glyph(QStringLiteral("270")), true);
  toolbar->addSeparator();
  AReflectV = action("Отразить по вертикали", "AReflectV", Glyph(QStringLiteral("⇅")), true);
  AReflectH = action("Отразить по горизонтали", "AReflectH", Glyph(QStringLiteral("⇄")), true);
  toolbar->addSeparator();
  ARec = action("Запись", "ARec", Glyph(QStringLiteral("●")), true);
  APause = action("Стоп кадр", "APause", style()->standardIcon(QStyle::SP_MediaPause), true);
  toolbar->addSeparator();
  ASaveFrame = action("Сохранить кадр", "ASaveFrame", style()->standardIcon(QStyle::SP_DialogSaveButton), false);
  // Clears the caption but not the tool tip, which was set on its own and still names the button.
  ASaveFrame->setText(QString());
  toolbar->addSeparator();
  APrint = action("Печать кадра", "APrint", PrinterGlyph(), false);
  layout->addWidget(toolbar);

  pnlVideo = new QWidget;
  pnlVideo->setObjectName(QStringLiteral("pnlVideo"));
  pnlVideo->setAutoFillBackground(true);
  pnlVideo->setBackgroundRole(QPalette::Base);
  // From here on the filter receives this panel's events although FCam is still null, which is why
  // eventFilter tests it first.
  pnlVideo->installEventFilter(this);
  // The scroll area is a plain child with no layout to size it; eventFilter stretches it over the
  // panel at each resize.
  FScroll = new QScrollArea(pnlVideo);
  FScroll->setFrameShape(QFrame::NoFrame);
  FScroll->setBackgroundRole(QPalette::Base);
  FCanvas = new QWidget;
  // The scroll area takes ownership of the canvas. Its widgetResizable property stays off, so the
  // size LayoutCamera gives the canvas holds.
  FScroll->setWidget(FCanvas);
  FCam = new TIPCam2(FCanvas);
  FCam->setObjectName(QStringLiteral("IPCam"));
  FCam->installEventFilter(this);
  layout->addWidget(pnlVideo, 1);
  layout->addWidget(StatusRow("stbrInfo1", stbrInfo1,
                              {"Формат: JPEG", "Получено: 0 кадров", "Отброшено: 0 кадров", "Записано: 0 кадров"}));
  layout->addWidget(StatusRow("stbrInfo", stbrInfo,
                              {"Получено: 0 Байт", "FPS: 0 кадр/сек", "Размер: 320x240", "Скорость: 0 байт/сек"}));

  // At most one rotation is down; all may be up.
  auto* rotations = new QActionGroup(this);
  rotations->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (const auto& rotation : {std::pair{ARotate90, 90}, std::pair{ARotate180, 180}, std::pair{ARotate270, 270}}) {
    // Named copies: the checking build's clang cannot capture structured bindings.
    QAction* a = rotation.first;
    const int angle = rotation.second;
    rotations->addAction(a);
    // Changing from 90 to 180 makes both actions report. The one going up resets the angle only if
    // no rotation is checked, so whichever signal arrives first, the angle ends at 180 and not at
    // 0.
    connect(a, &QAction::toggled, this, [this, a, angle](bool) {
      if (a->isChecked()) FCam->Core().SetRotateAngle(angle);
      else if (!ARotate90->isChecked() && !ARotate180->isChecked() && !ARotate270->isChecked())
        FCam->Core().SetRotateAngle(0);
    });
  }
  connect(AFullScreen, &QAction::toggled, this, [this] { LayoutCamera(); });
  connect(AKeepAspectRatio, &QAction::toggled, this, [this] { LayoutCamera(); });
  connect(AReflectV, &QAction::toggled, this, [this](bool On) { FCam->Core().SetReflectVertical(On); });
  connect(AReflectH, &QAction::toggled, this, [this](bool On) { FCam->Core().SetReflectHorizontal(On); });
  connect(ARec, &QAction::toggled, this, [this](bool On) {
    if (On) FCam->Core().StartRecording();
    else FCam->Core().StopRecording();
  });
  // Bound to triggered, not toggled, because ToggleFreeze flips a state instead of taking one:
  // checking the button from code must not flip it.
  connect(APause, &QAction::triggered, this, [this] { FCam->Core().ToggleFreeze(); });
  connect(ASaveFrame, &QAction::triggered, this, &TfrmLiveVideo::SaveFrameAsked);
  connect(APrint, &QAction::triggered, this, &TfrmLiveVideo::PrintFrame);

  // FileName goes in as the proposed name and comes back as the chosen path. On Cancel both
  // arguments are left as they were.
  AskSaveFileName = [this](QString& FileName, bool& Bmp) {
    QString filter;
    const QString bmpFilter = Utf8("Точечный рисунок (*.bmp)"), jpegFilter = QStringLiteral("JPEG (*.jpg)");
    const QString chosen = QFileDialog::getSaveFileName(this, QString(), FileName + QStringLiteral(".bmp"),
                                                        bmpFilter + QStringLiteral(";;") + jpegFilter, &filter);
    if (chosen.isEmpty()) return false;
    FileName = chosen;
    // Anything but the JPEG filter counts as BMP, including an empty filter string.
    Bmp = filter != jpegFilter;
    return true;
  };
  RunPrintDialog = [this](QPrinter& Printer) { return QPrintDialog(&Printer, this).exec() == QDialog::Accepted; };

  TIPCamCore& core = FCam->Core();
  // These handlers capture this, so they must be unbound before the page goes; the destructor does
  // that.
  core.OnConnect = [this](TIPCamCore&) { SetActionsState(true); };
  // Only an image timeout disables the buttons. Other error codes leave them as they are.
  core.OnError = [this](TIPCamCore&, int Code) {
    if (Code == CAM_ERR_IMAGE_TIMEOUT) SetActionsState(false);
  };
  core.OnMode = [this](TIPCamCore&, TModes Mode) {
    stbrInfo1[0]->setText(Utf8("Режим: ") + (Mode == MULTI_JPEG ? QStringLiteral("MJPEG") : QStringLiteral("JPEG")));
  };
  core.OnChangeFrameSize = [this](TIPCamCore&) { ChangeFrameSize(); };

  tmrCounters = new QTimer(this);
  tmrCounters->setInterval(1000);
  connect(tmrCounters, &QTimer::timeout, this, &TfrmLiveVideo::UpdateCounters);
  tmrCounters->start();
}

// FCam is a child widget and is deleted later, in the base class destructor, when this class's own
// members are already gone. Its core therefore has to be silenced and disconnected here.
TfrmLiveVideo::~TfrmLiveVideo() {
  // Events unbound first: the camera's last reports must not reach a page
  // being taken apart.
  TIPCamCore& core = FCam->Core();
  core.OnConnect = nullptr;
  core.OnError = nullptr;
  core.OnMode = nullptr;
  core.OnChangeFrameSize = nullptr;
  core.Disconnect();
}

void TfrmLiveVideo::StartCam() {
  TIPCamCore& core = FCam->Core();
  // If the file can't be loaded, nothing connects and the buttons stay disabled.
  if (!FCam->Load(FCameraFile)) return;
  // These come after Load, so that the file's settings don't have the last word, and before
  // Connect, so that the connection starts with them off.
  core.SetEnableRecording(false);
  core.SetMotionDetection(false);
  core.SetUseMaxSceneAge(false);
  core.SetUseMaxCameraUsedDiskSpace(false);
  core.SetUseMinDiskFreeSpace(false);
  core.Connect();
  LayoutCamera();
}

// The enabled state of AFullScreen also serves as the page's "connected" mark: the double click
// and UpdateCounters read it, so it must change together with the others.
void TfrmLiveVideo::SetActionsState(bool Enabled) {
  for (QAction* a : {AFullScreen, AKeepAspectRatio, ARotate90, ARotate180, ARotate270, AReflectV, AReflectH, ARec,
                     APause, ASaveFrame, APrint})
    a->setEnabled(Enabled);
}

void TfrmLiveVideo::ChangeFrameSize() {
  LayoutCamera();
  const TIPCamCore& core = FCam->Core();
  stbrInfo[2]->setText(Utf8("Размер: ") + QString::number(core.OriginalImageWidth()) + QLatin1Char('x') +
                       QString::number(core.OriginalImageHeight()));
}

void TfrmLiveVideo::LayoutCamera() {
  const int a = FCam->Core().OriginalImageWidth(), b = FCam->Core().OriginalImageHeight();
  // Remembered so that UpdateCounters can tell whether the picture's size has changed since this
  // layout.
  FLaidOut = QSize(a, b);
  const int W = pnlVideo->width(), H = pnlVideo->height();
  QRect place;
  if (AFullScreen->isChecked()) {
    place = QRect(0, 0, W, H);
    if (AKeepAspectRatio->isChecked()) {
      int width = a, height = b;
      // With no picture size yet the ratio would divide by zero; width and height then stay as a
      // and b.
      if (a > 0 && b > 0) {
        const double r = double(a) / double(b);
        // A wide picture is fitted to the panel's width first, then to its height if that is too
        // tall. For 800x400 in a 1000x300 panel, r is 2, the first try gives 1000x500, and the
        // second 600x300, placed at x 200, y 0.
        if (a > b) {
          width = W;
          height = int(W / r);
          if (H < height) {
            width = int(r * H);
            height = H;
          }
        } else {
          // Tall and square pictures try the height first. For 400x800 in a 200x600 panel, r is
          // 0.5, the first try gives 300x600, and the second 200x400, placed at y 100.
          width = int(r * H);
          height = H;
          if (W < width) {
            width = W;
            height = int(W / r);
          }
        }
      }
      place = QRect((W - width) / 2, (H - height) / 2, width, height);
    }
  } else {
    // At its own size the picture is centred, but never starts left of or above 0, where scrolling
    // could not reach it.
    place = QRect(std::max(0, (W - a) / 2), std::max(0, (H - b) / 2), a, b);
  }
  // QRect's right() and bottom() are the last pixel inside, hence the +1. A 640x300 picture in a
  // 500x400 panel sits at y 50 and gives a canvas of 640x400, which scrolls sideways only.
  FCanvas->resize(std::max(W, place.right() + 1), std::max(H, place.bottom() + 1));
  FCam->setGeometry(place);
}

bool TfrmLiveVideo::eventFilter(QObject* Watched, QEvent* Event) {
  if (!FCam) return QWidget::eventFilter(Watched, Event);  // the page is still being built
  if (Watched == pnlVideo && Event->type() == QEvent::Resize) {
    LayoutCamera();
    FScroll->setGeometry(pnlVideo->rect());
  } else if (Watched == FCam && Event->type() == QEvent::MouseButtonDblClick) {
    // Before the camera has connected the fit action is disabled: nothing.
    if (AFullScreen->isEnabled()) AFullScreen->toggle();
    // The double click is consumed even while the action is disabled, so the camera control
    // doesn't handle it itself.
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

void TfrmLiveVideo::UpdateCounters() {
  const TIPCamCore& core = FCam->Core();
  // A camera whose first picture of a connection was dropped (it came within
  // the frame pause) is connected without raising OnConnect or a frame-size
  // change: the page would stay disabled and unplaced. The tick catches up.
  if (core.IsConnected() && !AFullScreen->isEnabled()) SetActionsState(true);
  // ChangeFrameSize runs LayoutCamera, which updates FLaidOut, so this happens once per change and
  // not at each tick.
  if (core.OriginalImageWidth() != FLaidOut.width() || core.OriginalImageHeight() != FLaidOut.height())
    ChangeFrameSize();
  // Captions are UTF-8 literals and go through Utf8, while the formatting helpers return strings
  // in the program's code page and need AnsiToQString.
  stbrInfo1[1]->setText(Utf8("Получено: ") + QString::number(core.ConnectionFrameCount()) + Utf8(" кадров"));
  stbrInfo1[2]->setText(Utf8("Отброшено: ") + QString::number(core.ConnectionDropFramesCount()) + Utf8(" кадров"));
  stbrInfo1[3]->setText(Utf8("Записано: ") + QString::number(core.RecordFramesCount()) + Utf8(" кадров"));
  stbrInfo[0]->setText(Utf8("Получено: ") + AnsiToQString(FormatSize(core.ConnectionTrafCount())));
  stbrInfo[1]->setText(QStringLiteral("FPS: ") + AnsiToQString(FloatToStrGeneral(core.Fps())) + Utf8(" кадр/сек"));
  stbrInfo[3]->setText(Utf8("Скорость: ") + AnsiToQString(FormatSize(core.ConnectionSpeed())) + Utf8("/сек"));
}

void TfrmLiveVideo::SaveFrameAsked() {
  // The milliseconds in the name keep two frames saved within the same second apart.
  QString name = AnsiToQString(FormatDateTime("dd-mm-yyyy-hh-nn-ss(zzz)", Now()));
  bool bmp = true;
  if (!AskSaveFileName(name, bmp)) return;
  // The extension follows the filter chosen.
  const std::string chosen = QStringToAnsi(name);
  // With the JPEG filter, a chosen "shots/gate.png" is written as "shots/gate.jpg".
  SaveFrame(ExtractFilePath(chosen) + ExtractNameOnly(chosen) + (bmp ? ".bmp" : ".jpg"), bmp);
}

// The failure message is shown here, so SaveFrameAsked can ignore the result.
bool TfrmLiveVideo::SaveFrame(const std::string& FileName, bool Bmp) {
  TCamImage& picture = FCam->Core().Bitmap();
  const bool saved = Bmp ? picture.SaveToBmpFile(FileName) : picture.SaveToJpegFile(FileName, 100);
  if (!saved) {
    ShowMessage(this, Utf8("Не удалось сохранить кадр в файл ") + AnsiToQString(FileName),
                Utf8("Ошибка"), QMessageBox::Critical);
  }
  return saved;
}

void TfrmLiveVideo::PrintFrame() {
  QPrinter printer;
  if (!RunPrintDialog(printer)) return;
  QPainter painter;
  // If the printer can't be started, printing ends here without a message.
  if (!painter.begin(&printer)) return;
  const TCamImage& picture = FCam->Core().Bitmap();
  // A whole-number scale from screen pixels to printer dots: 600 dpi over 96 gives 6, so a picture
  // 640 pixels wide is drawn 3840 dots wide. The max keeps the divisor from being zero.
  const int sx = printer.logicalDpiX() / std::max(logicalDpiX(), 1);
  const int sy = printer.logicalDpiY() / std::max(logicalDpiY(), 1);
  picture.StretchDraw(painter, 0, 0, picture.Width() * sx, picture.Height() * sy);
  painter.end();
}
