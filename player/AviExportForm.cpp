/*
 * Builds the export dialog and runs the export from it, moving the player from frame to frame and
 * handing its bitmap to the writer. Codec, quality and pixel format go to the writer as the user
 * picks them, while size, frame time and the scale and on-the-fly boxes are copied when the export
 * starts. A run calls BeginVideo, AppendFrame for each position, EndFrames and SaveVideo, in that
 * order. It blocks the UI thread except for the events handled between frames, and that is how
 * Cancel reaches the loop, through a flag. SetFileName has to come before the start, which refuses
 * an empty name.
 */
#include "AviExportForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QUrl>

#include <algorithm>

#include "CamImage.h"
#include "Encoding.h"
#include "FilesUtils.h"
#include "MJpegPlayer.h"
#include "Texts.h"
#include "WidgetUtils.h"

namespace {

QString Utf8(const char* Text) { return QString::fromUtf8(Text); }

struct TDepthItem {
  const char* Text;
  TPixelFormat Format;
};
// The combo box is filled from this table in order, and its row number is the index used to look
// the format up again, so rows may not be sorted or filtered on their own. The constructor
// preselects row 3, 24 Bit.
const TDepthItem kDepths[] = {{"  1 Bit ", TPixelFormat::pf1bit},
                              {"  4 Bit  ", TPixelFormat::pf4bit},
                              {"  8 Bit", TPixelFormat::pf8bit},
                              {"24 Bit", TPixelFormat::pf24bit},
                              {"32 Bit", TPixelFormat::pf32bit}};

struct TQualityItem {
  const char* Text;
  int Quality;
};
// Looked up by row number like the depths; the constructor preselects row 2, High.
const TQualityItem kQualities[] = {
    {"Highest", 10000}, {"Very High", 9000}, {"High", 8000}, {"Medium", 6000}, {"Low", 4000}};

// The range is set before the value, because a QSpinBox clamps its value to the current range,
// which starts as 0 to 99.
QSpinBox* SpinBox(QWidget* Parent, const char* Name, int Min, int Max, int Value) {
  auto* box = new QSpinBox(Parent);
  box->setObjectName(QString::fromLatin1(Name));
  box->setRange(Min, Max);
  box->setValue(Value);
  return box;
}

// Returns the widget with its own type, so that it can be created, named and stored in one
// expression.
template <class T>
T* Named(T* Widget, const char* Name) {
  Widget->setObjectName(QString::fromLatin1(Name));
  return Widget;
}

}  // namespace

std::pair<int, int> ExportRange(int StartField, int EndField, int NumFrames) {
  // With 100 frames, the fields 120 and 0 become 100 and 1, then swap to 1 and 100. The inner max
  // keeps the upper limit at 1 for an empty scene, which gives the range 1 to 1.
  const auto limit = [NumFrames](int V) { return std::min(std::max(V, 1), std::max(NumFrames, 1)); };
  int start = limit(StartField), end = limit(EndField);
  if (end < start) std::swap(start, end);
  return {start, end};
}

// The window flags ask for a title bar without the usual system buttons. All widgets exist before
// UpdateCompressorList runs at the end, since it reads and fills several of them.
TfrmAviExport::TfrmAviExport(TMJpegPlayer& Player, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FPlayer(Player),
      FWriter(std::make_unique<TAviWriter_2>()) {
  setObjectName(QStringLiteral("frmAviExport"));
  setWindowTitle(Utf8(kExportCaption));
  QFont font = this->font();
  AssignSystemFont(font);
  setFont(font);

  spnWidth = SpinBox(this, "spnWidth", 4, 10000, 4);
  spnHeight = SpinBox(this, "spnHeight", 4, 10000, 4);
  spnFrameTime = SpinBox(this, "spnFrameTime", 5, 10000, 50);
  cboxPixelFormat = Named(new QComboBox(this), "cboxPixelFormat");
  for (const TDepthItem& d : kDepths) cboxPixelFormat->addItem(QString::fromLatin1(d.Text));
  cboxPixelFormat->setCurrentIndex(3);
  cboxCodec = Named(new QComboBox(this), "cboxCodec");
  cboxQuality = Named(new QComboBox(this), "cboxQuality");
  for (const TQualityItem& q : kQualities) cboxQuality->addItem(QString::fromLatin1(q.Text));
  cboxQuality->setCurrentIndex(2);
  btnCompressOptions = Named(new QPushButton(Utf8(kExportCompressOptions), this), "btnCompressOptions");
  spnedtStartFrame = SpinBox(this, "spnedtStartFrame", 1, 1000000000, 1);
  spnedtEndFrame = SpinBox(this, "spnedtEndFrame", 1, 1000000000, 1);
  cbxOnFly = Named(new QCheckBox(Utf8(kExportOnFly), this), "cbxOnFly");
  cbxOnFly->setChecked(true);
  cbxScale = Named(new QCheckBox(Utf8(kExportScale), this), "cbxScale");
  cbxScale->setChecked(true);
  lblProgress = Named(new QLabel(Utf8(kExportProgress), this), "lblProgress");
  ProgressBar = Named(new QProgressBar(this), "ProgressBar");
  ProgressBar->setTextVisible(false);
  ProgressBar->setValue(0);
  cbxShow = Named(new QCheckBox(Utf8(kExportShow), this), "cbxShow");
  cbxShow->setChecked(true);
  btnStart = Named(new QPushButton(Utf8(kExportStart), this), "btnStart");
  btnStart->setDefault(true);
  btnCancel = Named(new QPushButton(Utf8(kCancel), this), "btnCancel");

  // Labels stand in the even rows and their fields in the odd rows below, down to the range fields
  // in row 5.
  auto* grid = new QGridLayout(this);
  grid->setHorizontalSpacing(12);
  const auto label = [this](const char* Text) { return new QLabel(Utf8(Text), this); };
  grid->addWidget(label(kExportWidth), 0, 0);
  grid->addWidget(label(kExportHeight), 0, 1);
  grid->addWidget(label(kExportFrameTime), 0, 2);
  grid->addWidget(label(kExportPixelFormat), 0, 3);
  grid->addWidget(spnWidth, 1, 0);
  grid->addWidget(spnHeight, 1, 1);
  grid->addWidget(spnFrameTime, 1, 2);
  grid->addWidget(cboxPixelFormat, 1, 3);
  grid->addWidget(label(kExportCodec), 2, 0, 1, 2);
  grid->addWidget(label(kExportQuality), 2, 2);
  grid->addWidget(cboxCodec, 3, 0, 1, 2);
  grid->addWidget(cboxQuality, 3, 2);
  grid->addWidget(btnCompressOptions, 3, 3);
  grid->addWidget(label(kExportStartFrame), 4, 0, 1, 2);
  grid->addWidget(label(kExportEndFrame), 4, 2, 1, 2);
  grid->addWidget(spnedtStartFrame, 5, 0, 1, 2);
  grid->addWidget(spnedtEndFrame, 5, 2, 1, 2);
  grid->addWidget(cbxOnFly, 6, 0, 1, 2);
  grid->addWidget(cbxScale, 6, 2, 1, 2);
  grid->addWidget(lblProgress, 7, 0, 1, 4);
  grid->addWidget(ProgressBar, 8, 0, 1, 4);
  grid->addWidget(cbxShow, 9, 0, 1, 4);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnStart);
  buttons->addWidget(btnCancel);
  grid->addLayout(buttons, 10, 0, 1, 4);
  // Each label close over its field, a gap between the pairs.
  grid->setVerticalSpacing(3);
  // These rows start a new group, so they get the extra space on top. A widget that spans columns
  // is found once for each column, and setting the same margins again changes nothing.
  for (int row : {2, 4, 6, 7})
    for (int column = 0; column < 4; ++column)
      if (QLayoutItem* item = grid->itemAtPosition(row, column); item && item->widget())
        item->widget()->setContentsMargins(0, 6, 0, 0);
  buttons->setContentsMargins(0, 8, 0, 0);
  for (QPushButton* b : {btnCompressOptions, btnStart, btnCancel})
    b->setMinimumWidth(b->sizeHint().width() + 16);
  grid->setSizeConstraint(QLayout::SetFixedSize);  // a fixed-size dialog

  ShowMessage = [this](QMessageBox::Icon Icon, const QString& Text, QMessageBox::StandardButtons Buttons) {
    QMessageBox box(Icon, Utf8(kProductName), Text, Buttons, this);
    return static_cast<QMessageBox::StandardButton>(box.exec());
  };
  OpenFile = [](const QString& Path) { QDesktopServices::openUrl(QUrl::fromLocalFile(Path)); };

  // Only the user's choices change the writer.
  connect(cboxCodec, &QComboBox::activated, this, [this] { cboxCodecChange(); });
  connect(cboxQuality, &QComboBox::activated, this, [this] { cboxQualityChange(); });
  connect(cboxPixelFormat, &QComboBox::activated, this, [this] { cboxPixelFormatChange(); });
  connect(btnCompressOptions, &QPushButton::clicked, this, [this] { btnCompressOptionsClick(); });
  connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

  UpdateCompressorList();
  // The range offered runs from the frame the player shows now to the last one.
  spnedtStartFrame->setValue(FPlayer.Position());
  spnedtEndFrame->setValue(FPlayer.NumFrames());
}

TfrmAviExport::~TfrmAviExport() = default;

void TfrmAviExport::SetFileName(const std::string& FileName) {
  FWriter->filename = FileName;
  const std::string name = ExtractFileName(FileName);
  // The folder part is joined as it is, so it has to end with its separator.
  FWriter->TempFileName = ExtractFilePath(FileName) + "~AWTemp" + name;
  setWindowTitle(Utf8(kExportCaptionPrefix) + AnsiToQString(name));
  // The spin boxes hold 4 to 10000, so a picture outside that range is offered at the nearest
  // limit.
  spnWidth->setValue(FPlayer.Bitmap().Width());
  spnHeight->setValue(FPlayer.Bitmap().Height());
}

// Refills the list for the writer's present pixel format. The row number is kept, not the name,
// and falls back to row 0, which stands for no compressor, when the new list is too short.
void TfrmAviExport::UpdateCompressorList() {
  std::vector<std::string> list;
  FWriter->ListCompressors(list);
  // Read before clear(), which resets the row to -1.
  const int selected = cboxCodec->currentIndex();
  cboxCodec->clear();
  for (const std::string& item : list) cboxCodec->addItem(QString::fromStdString(item));
  cboxCodec->setCurrentIndex(selected >= 0 && selected < cboxCodec->count() ? selected : 0);
  // The writer compresses with what the list shows: a compressor that the new
  // depth does not offer is no longer chosen.
  const std::string shown = cboxCodec->currentIndex() > 0 ? cboxCodec->currentText().left(4).toStdString() : "";
  if (shown != FWriter->CompressorCode()) FWriter->SelectCompressor(shown);
  UpdateOptionsButton();
}

// The first four characters of a row's text are the compressor's code; row 0 passes an empty code.
// When the writer refuses the choice, the user sees its message and the list returns to row 0.
void TfrmAviExport::cboxCodecChange() {
  const int index = cboxCodec->currentIndex();
  try {
    FWriter->SelectCompressor(index > 0 ? cboxCodec->currentText().left(4).toStdString() : "");
  } catch (const std::exception& e) {
    ShowMessage(QMessageBox::Critical, QString::fromStdString(e.what()), QMessageBox::Ok);
    cboxCodec->setCurrentIndex(0);
  }
  UpdateOptionsButton();
}

// Depends on the writer's current compressor and on FRunning, so it has to be called after either
// changes.
void TfrmAviExport::UpdateOptionsButton() {
  btnCompressOptions->setEnabled(!FRunning && !CompressorOptions(FWriter->CompressorCode()).empty());
}

// Cancel stays enabled to end the run, and cbxShow because it is read only after the last frame.
// Disabling Start also keeps a click handled between frames from starting a second export inside
// the first.
void TfrmAviExport::SetRunning(bool Running) {
  FRunning = Running;
  // The settings stay as they are while frames are written: a depth or a
  // compressor changed half-way would mix two kinds of frames in one file.
  for (QWidget* w : std::initializer_list<QWidget*>{spnWidth, spnHeight, spnFrameTime, cboxPixelFormat, cboxCodec,
                                                    cboxQuality, spnedtStartFrame, spnedtEndFrame, cbxOnFly, cbxScale,
                                                    btnStart})
    w->setEnabled(!Running);
  UpdateOptionsButton();
}

void TfrmAviExport::cboxQualityChange() {
  const int index = cboxQuality->currentIndex();
  // Without a selected row the best quality is used.
  FWriter->SetQuality(index >= 0 ? kQualities[index].Quality : 10000);
}

void TfrmAviExport::cboxPixelFormatChange() {
  const int index = std::max(cboxPixelFormat->currentIndex(), 0);
  // The format is set first, because the list rebuilt next depends on it.
  FWriter->SetPixelFormat(kDepths[index].Format);
  UpdateCompressorList();
}

void TfrmAviExport::btnCompressOptionsClick() {
  if (cboxCodec->currentIndex() > 0) FWriter->ConfigureCompressor(this);
}

// Common end of a failed run. Removed is false when BeginVideo itself failed; later failures pass
// true, which discards the output and says so in the message. The controls come back last and the
// dialog stays open, so the user can change the settings and try again.
void TfrmAviExport::Failed(const char* Text, bool Removed) {
  if (Removed) FWriter->Discard();
  ShowMessage(QMessageBox::NoIcon, Utf8(Text) + (Removed ? "\n" + Utf8(kExportRemoved) : QString()),
              QMessageBox::Ok);
  SetRunning(false);
}

// The returns before SetRunning(true) leave the controls enabled; after it, each path ends in
// Failed or in SetRunning(false).
void TfrmAviExport::btnStartClick() {
  FCancel = false;
  TAviWriter_2& w = *FWriter;
  if (w.filename.empty()) {
    ShowMessage(QMessageBox::NoIcon, Utf8(kExportNoFileName), QMessageBox::Ok);
    return;
  }
  const QString output = AnsiToQString(w.filename);
  if (QFileInfo::exists(output) &&
      ShowMessage(QMessageBox::Warning, Utf8(kExportReplace), QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  // The frames come from the player itself: playback would move it meanwhile.
  FPlayer.Stop();
  w.Width = spnWidth->value();
  w.Height = spnHeight->value();
  w.FrameTime = spnFrameTime->value();
  w.WavFileName.clear();
  w.Stretch = cbxScale->isChecked();
  w.OnTheFly = cbxOnFly->isChecked();

  SetRunning(true);
  // The bar and the label count positions in the whole scene, not in the range: exporting frames
  // 50 to 60 of 100 moves the bar from 50 to 60.
  ProgressBar->setMaximum(FPlayer.NumFrames());
  ProgressBar->setValue(1);
  lblProgress->setText(Utf8(kExportInitialising));
  // Drawn at once, since no events are handled before the first frame is written.
  lblProgress->repaint();
  try {
    w.BeginVideo();
  } catch (const std::exception&) {
    return Failed(kExportInitError, false);
  }
  lblProgress->setText(Utf8(kExportAdding));
  const auto [start, end] = ExportRange(spnedtStartFrame->value(), spnedtEndFrame->value(), FPlayer.NumFrames());
  // The flag is checked before each frame, so a frame already begun is finished.
  for (int position = start; position <= end && !FCancel; ++position) {
    // Positions count from 1. The move has to come before AppendFrame, which takes the picture the
    // player holds then.
    FPlayer.SetPosition(position);
    try {
      w.AppendFrame(FPlayer.Bitmap());
    } catch (const std::exception&) {
      return Failed(kExportFrameError, true);
    }
    lblProgress->setText(Utf8(kExportAdding) + QString(" [%1/%2]").arg(position).arg(FPlayer.NumFrames()));
    ProgressBar->setValue(position);
    // Lets the window redraw and a click on Cancel arrive; that click sets FCancel, and the loop
    // ends at its next check.
    QApplication::processEvents();
  }
  // Also reached after a cancel, so the frames written so far are completed into a file.
  w.EndFrames();
  lblProgress->setText(Utf8(kExportWriting));
  lblProgress->repaint();
  try {
    w.SaveVideo();
  } catch (const std::exception&) {
    return Failed(kExportWriteError, true);
  }
  lblProgress->setText(Utf8(kExportDone));
  ProgressBar->setValue(0);
  SetRunning(false);
  // A cancelled export keeps its file but does not open it.
  if (cbxShow->isChecked() && !FCancel) OpenFile(output);
  accept();
}

// Also closes the dialog when no export runs. The result is Accepted here as after a full export,
// so a caller tells the two apart by Cancelled().
void TfrmAviExport::btnCancelClick() {
  FCancel = true;
  done(QDialog::Accepted);
}

// The base version would close the dialog without setting FCancel, and a running loop would go on.
void TfrmAviExport::reject() { btnCancelClick(); }

void TfrmAviExport::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Taking half the dialog's size from the centre of the free screen area gives its top left
  // corner: in 1920 x 1040 at the origin, a 400 x 300 dialog goes to 760, 370.
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}
